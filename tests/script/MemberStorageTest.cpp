// Members of small objects are found by searching the list and those of
// larger ones through the table: both must behave as one table would, across
// the change from one to the other, deletions and long names.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "ScriptTestSupport.h"
#include "foundation/CoreGlobals.h"
#include "script/GarbageCollector.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"

namespace {

std::string Folded(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

class MemberStorageTest : public ::testing::Test {
 protected:
  ScriptAtom NewObject() {
    ScriptAtom a;
    a.SetNewObject(&player);
    return a;
  }
  ScriptPlayer player;
};

}  // namespace

TEST_F(MemberStorageTest, RandomSetsAndDeletesMatchAModel) {
  // Names from a small pool in mixed case (some longer than the in-member
  // buffer), so that sets replace, deletes hit, and objects grow past and
  // shrink below the size at which the table is built.
  const char* pool[] = {"a", "B", "ab", "Ab", "length2", "x1", "X1", "onPress", "__x",
                        "a_name_that_is_clearly_longer_than_the_buffer", "A_NAME_THAT_IS_CLEARLY_LONGER_THAN_THE_BUFFER",
                        "k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9", "\xC3\xA9t\xC3\xA9"};
  const int32_t poolSize = static_cast<int32_t>(sizeof(pool) / sizeof(pool[0]));
  std::mt19937 rng(4107);
  for (int32_t round = 0; round < 20; ++round) {
    ScriptAtom a = NewObject();
    ScriptObject* o = a.object;
    std::map<std::string, double> model;  // folded name -> value
    std::map<std::string, std::string> firstSpelling;
    for (int32_t step = 0; step < 300; ++step) {
      const char* name = pool[rng() % poolSize];
      const std::string key = Folded(name);
      if (rng() % 4 == 0) {
        EXPECT_EQ(o->DeleteMember(name), model.erase(key) ? 1 : 0);
        firstSpelling.erase(key);
      } else {
        const double v = static_cast<double>(step);
        ASSERT_TRUE(o->SetNumberMember(name, v, false));
        model[key] = v;
        firstSpelling.emplace(key, name);
      }
      // Every name of the pool, present or not.
      for (int32_t i = 0; i < poolSize; ++i) {
        ScriptMember* m = o->FindMember(pool[i]);
        auto it = model.find(Folded(pool[i]));
        if (it == model.end()) {
          EXPECT_EQ(m, nullptr) << pool[i];
        } else {
          ASSERT_NE(m, nullptr) << pool[i];
          EXPECT_EQ(m->value.number, it->second) << pool[i];
          // The member keeps the spelling it was made with.
          EXPECT_EQ(std::string(m->name), firstSpelling[Folded(pool[i])]);
        }
      }
      // The list holds exactly the model's members.
      size_t listed = 0;
      for (ScriptMember* m = o->firstMember; m; m = m->next) ++listed;
      EXPECT_EQ(listed, model.size());
      EXPECT_EQ(o->memberCount, static_cast<int32_t>(model.size()));
    }
  }
}

TEST_F(MemberStorageTest, ManyMembersKeepTheirOrderAndAreFound) {
  ScriptAtom a = NewObject();
  ScriptObject* o = a.object;
  char name[32];
  for (int32_t i = 0; i < 100; ++i) {
    std::snprintf(name, sizeof name, "m%d", i);
    ASSERT_TRUE(o->SetNumberMember(name, i, false));
  }
  int32_t i = 0;
  for (ScriptMember* m = o->firstMember; m; m = m->next, ++i) {
    std::snprintf(name, sizeof name, "m%d", i);
    EXPECT_STREQ(m->name, name);
  }
  EXPECT_EQ(i, 100);
  for (i = 0; i < 100; ++i) {
    std::snprintf(name, sizeof name, "M%d", i);
    ScriptMember* m = o->FindMember(name);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->value.number, i);
  }
  EXPECT_EQ(o->FindMember("m100"), nullptr);
}

TEST(ObjectRegistryTest, RegistersOnceAndForgetsDestroyedObjects) {
  CoreGlobals globals;
  ObjectRegistry registry(&globals);
  ScriptObject* a = ScriptObject::Create(&globals);
  ScriptObject* b = ScriptObject::Create(&globals);
  ScriptObject* c = ScriptObject::Create(&globals);
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(registry.Register(a));
  EXPECT_TRUE(registry.Register(b));
  EXPECT_TRUE(registry.Register(c));
  EXPECT_TRUE(registry.Register(b));  // already there: nothing changes
  EXPECT_EQ(registry.ObjectCount(), 3);
  {
    ObjectRegistry other(&globals);
    EXPECT_FALSE(other.Register(a));  // one registry per object
    EXPECT_EQ(other.ObjectCount(), 0);
  }
  // The middle one, then the newest: the links around them stay sound.
  registry.Unregister(b);
  registry.Unregister(b);
  EXPECT_EQ(registry.ObjectCount(), 2);
  b->AddRef();
  b->Release();  // freed now: it has no owner and no references
  // An object freed while still registered leaves the registry too.
  c->AddRef();
  c->Release();
  EXPECT_EQ(registry.ObjectCount(), 1);
  int32_t visited = 0;
  registry.ForEach([](uintptr_t object, void* data) {
    EXPECT_NE(object, 0u);
    ++*static_cast<int32_t*>(data);
  }, &visited);
  EXPECT_EQ(visited, 1);
  // The registry frees what is left (a) when it goes.
}
