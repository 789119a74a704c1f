// A call fills its activation and "arguments" objects by appending members
// directly. Each append (or replacement of a repeated name) must leave
// exactly what SetMember leaves on a fresh object: the same members in the same order, with the same flags
// and values, the same array length, event mask and debugger reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptPlayer.h"

namespace {

// Reports member sets as text; ids are left out (the two objects differ).
class RecordingSink : public ScriptDebugSink {
 public:
  void MemberSet(int32_t, const char* name, const ScriptAtom& value, uint32_t flags) override {
    char line[128];
    std::snprintf(line, sizeof line, "%s:%d:%g:%u", name, static_cast<int>(value.type),
                  value.type == kAtomNumber ? value.number : 0.0, flags);
    lines.push_back(line);
  }
  std::vector<std::string> lines;
};

class EventPlayer : public ScriptPlayer {
 public:
  int32_t ClipEventIndexByName(const char* name) override {
    if (std::string(name) == "onPress") return 3;
    if (std::string(name) == "onData") return 9;
    return -1;
  }
};

// Name, flags, value type and number of every member, in order.
std::string Describe(ScriptObject* o) {
  std::string out;
  char line[160];
  for (ScriptMember* m = o->firstMember; m; m = m->next) {
    std::snprintf(line, sizeof line, "%s|%u|%d|%g;", m->name, static_cast<unsigned>(m->flags),
                  static_cast<int>(m->value.type), m->value.type == kAtomNumber ? m->value.number : 0.0);
    out += line;
  }
  std::snprintf(line, sizeof line, "count=%d mask=%u length=%g", o->memberCount, o->eventMask,
                o->GetLength());
  return out + line;
}

struct Step {
  const char* name;  // null: an index member
  uint32_t flags;
};

class FreshMemberTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    player.debugSink = &sink;
    player.buildingGlobals = GetParam();
  }
  EventPlayer player;
  RecordingSink sink;
};

}  // namespace

TEST_P(FreshMemberTest, AppendsMatchSetMemberOnSeededRandomObjects) {
  const char* names[] = {"this", "arguments", "super", "callee", "caller", "n", "onPress", "onData", "x",
                         "a_parameter_name_longer_than_the_inline_buffer",
                         // Names an array reads as an index or its length.
                         "length", "LENGTH", "5", " 7", "+3", "lastOne", "_x"};
  const uint32_t flagChoices[] = {0, kMemberDontEnum | kMemberDontDelete, kMemberBeforeVersion6Only,
                                  kMemberVersion6Only | kMemberDontEnum, kMemberReadOnly};
  std::mt19937 rng(4107);
  for (int32_t round = 0; round < 200; ++round) {
    const bool array = round % 3 == 0;
    const bool activation = round % 2 == 0;
    // Names, some repeated (a parameter named like an earlier member), with
    // index members mixed in for arrays, in rising order as a call adds them.
    std::vector<Step> steps;
    const int32_t count = static_cast<int32_t>(rng() % 12);
    for (int32_t i = 0; i < count; ++i) {
      if (array && rng() % 2) {
        steps.push_back(Step{nullptr, 0});
      } else {
        steps.push_back(Step{names[rng() % (sizeof names / sizeof names[0])], flagChoices[rng() % 5]});
      }
    }

    ScriptAtom general, fast;
    std::vector<std::string> generalLines, fastLines;
    std::vector<bool> results[2];
    for (int32_t pass = 0; pass < 2; ++pass) {
      ScriptAtom& a = pass == 0 ? general : fast;
      if (array) {
        a.SetNewArray(&player);
      } else {
        a.SetNewObject(&player);
      }
      ASSERT_EQ(a.type, kAtomObject);
      ScriptObject* o = a.object;
      o->activation = activation;
      if (round % 5 == 4) {
        // With a prototype the general path must be taken.
        ScriptAtom proto;
        proto.SetNewObject(&player);
        ASSERT_TRUE(o->SetProto(proto, 0));
      }
      sink.lines.clear();
      int32_t index = 6;  // above the index-like names of the pool: each is new
      for (size_t i = 0; i < steps.size(); ++i) {
        ScriptAtom value;
        if (i % 3 == 0) {
          value.SetNumber(static_cast<double>(i) + 0.5);
        } else if (i % 3 == 1) {
          value.SetString("text", 6);
        } else {
          value.SetNull();
        }
        if (steps[i].name) {
          // A read-only member refuses a second set: both must refuse alike.
          ScriptMember* m = pass == 0 ? o->SetMember(steps[i].name, value, false, steps[i].flags)
                                      : o->SetFreshMember(steps[i].name, value, steps[i].flags);
          results[pass].push_back(m != nullptr);
        } else {
          char indexName[16];
          std::snprintf(indexName, sizeof indexName, "%d", index);
          ScriptMember* m =
              pass == 0 ? o->SetMember(indexName, value, false, 0) : o->AppendNewIndexMember(index, value);
          ASSERT_NE(m, nullptr) << "pass " << pass << " round " << round << " index " << index;
          ++index;
        }
      }
      (pass == 0 ? generalLines : fastLines) = sink.lines;
    }
    ASSERT_EQ(Describe(general.object), Describe(fast.object)) << "round " << round;
    EXPECT_EQ(generalLines, fastLines) << "round " << round;
    EXPECT_EQ(results[0], results[1]) << "round " << round;
    EXPECT_EQ(general.object->lastHit == nullptr, fast.object->lastHit == nullptr);
  }
}

TEST_P(FreshMemberTest, EmptyNameAndNegativeIndexAreRefusedAsSetMemberRefuses) {
  ScriptAtom a;
  a.SetNewArray(&player);
  ScriptAtom value;
  value.SetNumber(1);
  EXPECT_EQ(a.object->SetMember("", value, false, 0), nullptr);
  EXPECT_EQ(a.object->AppendNewMember("", value, 0), nullptr);
  EXPECT_EQ(a.object->AppendNewIndexMember(-1, value), nullptr);
  // The array has only its length.
  EXPECT_EQ(a.object->memberCount, 1);
  EXPECT_EQ(a.object->GetLength(), 0.0);
}

TEST_P(FreshMemberTest, IndexNamesAreDecimal) {
  ScriptAtom a;
  a.SetNewArray(&player);
  ScriptAtom value;
  value.SetNumber(7);
  const int32_t indexes[] = {0, 9, 10, 123, 2147483646};
  for (int32_t index : indexes) ASSERT_NE(a.object->AppendNewIndexMember(index, value), nullptr);
  EXPECT_NE(a.object->FindMember("0"), nullptr);
  EXPECT_NE(a.object->FindMember("9"), nullptr);
  EXPECT_NE(a.object->FindMember("10"), nullptr);
  EXPECT_NE(a.object->FindMember("123"), nullptr);
  EXPECT_NE(a.object->FindMember("2147483646"), nullptr);
  EXPECT_EQ(a.object->GetLength(), 2147483647.0);
}

INSTANTIATE_TEST_SUITE_P(BuildingGlobals, FreshMemberTest, ::testing::Bool());
