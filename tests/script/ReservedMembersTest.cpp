// Members taken from a block an object reserved ahead (call objects) must
// behave as members allocated one by one: the same members, order, flags
// and values after any sequence of sets, appends, deletes and clears, and
// the block must live until its last member is gone, even a member deleted
// while its getter runs. (Leaks and stale reads show in the sanitizer build.)
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "ScriptTestSupport.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptPlayer.h"

using namespace scripttest;

namespace {

std::string Describe(ScriptObject* o) {
  std::string out;
  char line[160];
  for (ScriptMember* m = o->firstMember; m; m = m->next) {
    std::snprintf(line, sizeof line, "%s|%u|%d|%g;", m->name, static_cast<unsigned>(m->flags),
                  static_cast<int>(m->value.type), m->value.type == kAtomNumber ? m->value.number : 0.0);
    out += line;
  }
  std::snprintf(line, sizeof line, "count=%d length=%g", o->memberCount, o->GetLength());
  return out + line;
}

}  // namespace

TEST(ReservedMembersTest, SeededRandomOperationsMatchUnreservedObjects) {
  ScriptPlayer player;
  const char* names[] = {"this", "arguments", "super", "callee", "caller", "n", "x", "X", "length",
                         "a_parameter_name_longer_than_the_inline_buffer", "0", "1"};
  const int32_t nameCount = static_cast<int32_t>(sizeof names / sizeof names[0]);
  std::mt19937 rng(4102);
  for (int32_t round = 0; round < 300; ++round) {
    const bool array = round % 2 == 1;
    const int32_t reserve = static_cast<int32_t>(rng() % 12);  // 0 and 1 reserve nothing
    const int32_t steps = static_cast<int32_t>(rng() % 20);
    const uint32_t seed = static_cast<uint32_t>(rng());
    std::string described[2];
    for (int32_t pass = 0; pass < 2; ++pass) {
      ScriptAtom a;
      if (array) {
        a.SetNewArray(&player, pass == 1 ? reserve : 0);
      } else {
        a.SetNewObject(&player);
        if (pass == 1) a.object->ReserveMembers(reserve);
      }
      ASSERT_EQ(a.type, kAtomObject);
      ScriptObject* o = a.object;
      std::mt19937 ops(seed);
      std::string log;
      for (int32_t i = 0; i < steps; ++i) {
        const char* name = names[ops() % static_cast<uint32_t>(nameCount)];
        ScriptAtom value;
        value.SetNumber(static_cast<double>(i));
        switch (ops() % 6) {
          case 0:
          case 1:
            log += o->SetMember(name, value, false, 0) ? "s" : "-";
            break;
          case 2:
            log += o->SetFreshMember(name, value, kMemberDontEnum) ? "f" : "-";
            break;
          case 3:
            log += o->AppendNewIndexMember(static_cast<int32_t>(ops() % 4), value) ? "i" : "-";
            break;
          case 4:
            log += o->DeleteMember(name) ? "d" : "-";
            break;
          default:
            if (ops() % 4 == 0) {
              o->Clear();
              log += "c";
            } else {
              log += o->FindMember(name) ? "y" : "n";
            }
            break;
        }
      }
      described[pass] = log + "/" + Describe(o);
    }
    EXPECT_EQ(described[0], described[1]) << "round " << round << " reserve " << reserve;
  }
}

TEST(ReservedMembersTest, MoreMembersThanReservedAndMoreThanTheListHolds) {
  ScriptPlayer player;
  ScriptAtom a;
  a.SetNewObject(&player);
  a.object->ReserveMembers(3);
  a.object->ReserveMembers(5);  // cells already reserved: no effect
  for (int32_t i = 0; i < 20; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "m%d", i);
    ScriptAtom v;
    v.SetNumber(i);
    ASSERT_NE(a.object->SetMember(name, v, false, 0), nullptr);
  }
  EXPECT_EQ(a.object->memberCount, 20);
  for (int32_t i = 0; i < 20; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "M%d", i);
    ScriptMember* m = a.object->FindMember(name);
    ASSERT_NE(m, nullptr) << name;
    EXPECT_EQ(m->value.number, i);
  }
}

TEST(ReservedMembersTest, MemberDeletedWhileItsGetterRunsOutlivesItsObject) {
  ScriptPlayer player;
  ScriptAtom holder;
  holder.SetNewObject(&player);
  ScriptObject* o = holder.object;
  o->ReserveMembers(2);
  ScriptAtom getter, setter;
  // The getter drops the only reference to the object: the object goes,
  // while its busy member (in the reserved block) waits for the getter.
  MakeNative(&getter, &player, [&holder](NativeCallRecord& call) {
    holder.Clear();
    call.result->SetNumber(42);
  });
  MakeNative(&setter, &player, [](NativeCallRecord&) {});
  ASSERT_EQ(o->AddProperty("p", getter, setter), 1);
  ScriptAtom other;
  other.SetNumber(1);
  ASSERT_NE(o->SetMember("q", other, false, 0), nullptr);
  ScriptAtom out;
  ASSERT_TRUE(o->GetMemberValue("p", &out));
  EXPECT_EQ(holder.type, kAtomUndefined);
  EXPECT_EQ(out.number, 42);
}
