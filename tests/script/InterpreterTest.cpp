// The dispatch loop: stack growth, operand conversion and result pushing,
// the boolean fusion with Not and If, bounds of malformed lists, the depth
// limits and the slow-script question.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "InterpreterFixture.h"
#include "ScriptTestSupport.h"

using vmtest::ScriptHost;

TEST(InterpreterValueStack, GrowsFrom128To256KeepingValues) {
  ValueStack s;
  for (int32_t i = 0; i < 129; ++i) {
    ScriptAtom a;
    a.SetNumber(i);
    ASSERT_TRUE(s.Push(a));
    if (i == 0) {
      EXPECT_EQ(s.Capacity(), 128);
    }
  }
  EXPECT_EQ(s.Capacity(), 256);
  for (int32_t i = 128; i >= 0; --i) {
    ScriptAtom a;
    s.Pop(&a);
    ASSERT_EQ(a.type, kAtomNumber);
    EXPECT_EQ(a.number, i);
  }
  ScriptAtom empty;
  empty.SetNumber(5);
  s.Pop(&empty);
  EXPECT_TRUE(empty.IsUndefined());
  EXPECT_FALSE(s.PopDiscard());
}

TEST(InterpreterBasics, ArithmeticLeavesResult) {
  ScriptHost host(6);
  host.Run("Push 2, 3\nAdd2\nPush 4\nMultiply");
  EXPECT_EQ(host.StackTexts(), (std::vector<std::string>{"20"}));
}

TEST(InterpreterBasics, VariablesAndTrace) {
  ScriptHost host(6);
  host.Run("Push \"x\", 41\nSetVariable\nPush \"x\"\nGetVariable\nIncrement\nTrace");
  EXPECT_EQ(host.traces, (std::vector<std::string>{"42"}));
  EXPECT_EQ(host.Variable("x"), "41");
}

// ---- Boolean fusion ----

namespace {

// The same comparison with and without something between it and the Not
// and If that consume its result: a no-op record defeats the fusion.
std::string FusionProgram(const std::string& a, const std::string& b, const char* cmp, bool fuse,
                          bool withNot, bool withIf) {
  const char* gap = fuse ? "" : "Op 0x01\n";
  std::string s = "Push " + a + ", " + b + "\n" + cmp + "\n";
  if (withNot) s += std::string(gap) + "Not\n";
  if (withIf) {
    s += std::string(gap) + "If yes\nPush \"n\"\nJump end\nyes:\nPush \"y\"\nend:\n";
  }
  return s;
}

}  // namespace

TEST(InterpreterFusion, ComparisonsBeforeNotAndIfAgreeWithUnfusedRuns) {
  const std::vector<std::string> operands = {"1",    "2",     "-0.0",  "NaN",     "undefined", "null",
                                             "true", "false", "\"1\"", "\"abc\"", "\"\"",      "\"2\""};
  const char* comparisons[] = {"Less2", "Equals2", "Greater", "Less", "Equals", "StringLess", "StrictEquals"};
  std::mt19937 random(12345);
  for (int32_t version : {5, 6}) {
    for (int32_t round = 0; round < 150; ++round) {
      const std::string& a = operands[random() % operands.size()];
      const std::string& b = operands[random() % operands.size()];
      const char* cmp = comparisons[random() % 7];
      for (int32_t shape = 1; shape < 4; ++shape) {
        const bool withNot = shape & 1;
        const bool withIf = shape & 2;
        ScriptHost fused(version);
        fused.Run(FusionProgram(a, b, cmp, true, withNot, withIf));
        ScriptHost plain(version);
        plain.Run(FusionProgram(a, b, cmp, false, withNot, withIf));
        ASSERT_EQ(fused.StackTexts(), plain.StackTexts())
            << "v" << version << " " << a << " " << cmp << " " << b << " not " << withNot << " if " << withIf;
      }
    }
  }
}

TEST(InterpreterFusion, BooleanBeforeIfIsNotPushed) {
  ScriptHost host(6);
  host.Run("Push \"S\", 1, 2\nLess2\nIf yes\nPush \"n\"\nyes:");
  EXPECT_EQ(host.StackTexts(), (std::vector<std::string>{"'S'"}));
  host.Run("Push 2, 1\nLess2\nNot\nIf yes\nPush \"n\"\nyes:");
  EXPECT_EQ(host.StackTexts(), (std::vector<std::string>{"'S'"}));
}

TEST(InterpreterVersions, Equals2ComparesNumbersBelowVersion6) {
  // Below 6 both sides become primitives with the number hint first; from 6
  // the values are compared as they are.
  ScriptHost v5(5);
  v5.Run("Push \"1\", 1\nEquals2\nPush null, undefined\nEquals2");
  ScriptHost v6(6);
  v6.Run("Push \"1\", 1\nEquals2\nPush null, undefined\nEquals2");
  EXPECT_EQ(v5.StackTexts()[0], "true");
  EXPECT_EQ(v6.StackTexts(), (std::vector<std::string>{"true", "true"}));
}

// ---- Malformed lists ----

struct Malformed {
  const char* name;
  std::vector<uint8_t> bytes;
  std::vector<std::string> stack;
};

class MalformedLists : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedLists, StopCleanly) {
  // The bytes sit in a block of exactly their size, so a read past the end
  // is caught by the address sanitizer.
  const Malformed& m = GetParam();
  ScriptHost host(6);
  host.RunBytes(m.bytes);
  EXPECT_EQ(host.StackTexts(), m.stack) << m.name;
  EXPECT_FALSE(host.abortScripts);
}

std::vector<uint8_t> Asm(const char* text) {
  return AssembleText(text);
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedLists,
    ::testing::Values(
        Malformed{"no end", Asm(".noend\nPush 1"), {"1"}},
        Malformed{"truncated header", Concat(Asm(".noend\nPush 1"), {0x96, 0x05}), {"1"}},
        Malformed{
            "length past the end", Concat(Asm(".noend\nPush 1"), {0x96, 0x05, 0x00, 0x07, 0x01}), {"1"}},
        Malformed{"huge length", Concat(Asm(".noend\nPush 1"), {0x96, 0xFF, 0xFF}), {"1"}},
        Malformed{"jump back out", Asm("Push 1\nJump -1000\nPush 2"), {"1"}},
        Malformed{"jump forward out", Asm("Push 1\nJump 1000\nPush 2"), {"1"}},
        Malformed{"if out", Asm("Push 1, 1\nIf 30000\nPush 2"), {"1"}},
        Malformed{"fused if out", Asm("Push 1, 2\nLess2\nIf 30000\nPush 2"), {}},
        Malformed{"function body past the end", Asm(".noend\nPush 1\nDefineFunction \"f\", size=200"), {"1"}},
        Malformed{"function name unterminated",
                  Concat(Asm(".noend\nPush 1"), {0x9B, 0x02, 0x00, 0x66, 0x67}),
                  {"1"}},
        Malformed{"push double cut short", {0x96, 0x05, 0x00, 0x06, 0x00, 0x00, 0xF8, 0x3F}, {"undefined"}},
        Malformed{"with block past the end",
                  Asm(".noend\nPush \"o\", 0\nInitObject\nWith size=500\nPush 3"),
                  {"'o'", "3"}},
        Malformed{"goto label unterminated", {0x8C, 0x02, 0x00, 0x61, 0x62}, {}},
        Malformed{"constant pool count beyond strings",
                  {0x88, 0x04, 0x00, 0x09, 0x00, 0x61, 0x00, 0x96, 0x02, 0x00, 0x08, 0x05, 0x00},
                  {"undefined"}}),
    [](const ::testing::TestParamInfo<Malformed>& info) {
      std::string n;
      for (const char* p = info.param.name; *p; ++p) n += (*p == ' ') ? '_' : *p;
      return n;
    });

TEST(InterpreterBounds, FunctionBodyEndsAtItsSize) {
  // Without a 0 at its end the body must still stop at its last record.
  ScriptHost host(6);
  host.Run(
      "DefineFunction \"f\"\nPush 5\nEndFunction\n"
      "Push 0, \"f\"\nCallFunction\nPush \"after\"");
  EXPECT_EQ(host.StackTexts(), (std::vector<std::string>{"5", "undefined", "'after'"}));
}

// ---- Limits ----

TEST(InterpreterLimits, EndlessRecursionStopsAtDepth256) {
  ScriptHost host(6);
  scripttest::RecordingSink sink;
  host.debugSink = &sink;
  host.Run("DefineFunction \"f\"\nPush 0, \"f\"\nCallFunction\nEndFunction\nPush 0, \"f\"\nCallFunction");
  EXPECT_TRUE(host.abortScripts);
  ASSERT_FALSE(sink.errors.empty());
  EXPECT_EQ(sink.errors[0], 1);
  EXPECT_EQ(host.Stack().Count(), 0);
  EXPECT_EQ(host.Scripts()->ContextDepth(), 0);
  // The stage's queues stay locked until a reset.
  EXPECT_TRUE(host.displayList.frameActionQueue.Locked());
  host.debugSink = nullptr;
}

TEST(InterpreterLimits, EndlessPushingHitsTheStackCap) {
  ScriptHost host(6);
  host.Run("top:\nPush 1\nJump top");
  EXPECT_TRUE(host.abortScripts);
  EXPECT_EQ(host.Stack().Count(), 0);
}

TEST(InterpreterLimits, SlowScriptQuestionNoThenYes) {
  ScriptHost host(6);
  host.abortAnswers = {false, true};
  // Each clock read moves the clock by 8 s; the check reads it once per
  // 65,536 actions, so the limit is passed at the second check.
  host.clock.SetAutoStep(8000);
  host.Run("top:\nJump top");
  host.clock.SetAutoStep(0);
  EXPECT_EQ(host.slowScriptQuestions, 2);
  EXPECT_TRUE(host.abortScripts);
  // No further actions run until the player is reset.
  host.Queue(AssembleText("Push 1"));
  host.RunActions(true);
  EXPECT_EQ(host.Stack().Count(), 0);
}

TEST(InterpreterLimits, ClockWrapDoesNotStopTheCheck) {
  ScriptHost host(6);
  host.abortAnswers = {true};
  // Start just below the 31-bit wrap: the difference must wrap with it.
  host.clock.Set(0x7FFFFFFFu - 100);
  host.clock.SetAutoStep(8000);
  host.Run("top:\nJump top");
  host.clock.SetAutoStep(0);
  EXPECT_EQ(host.slowScriptQuestions, 1);
  EXPECT_TRUE(host.abortScripts);
}

TEST(InterpreterRegisters, SharedByCallsOfOneRunAndClearedAfter) {
  ScriptHost host(6);
  host.Run(
      "DefineFunction \"f\"\nPush r:2\nReturn\nEndFunction\n"
      "Push 8\nStoreRegister 2\nPop\nPush 0, \"f\"\nCallFunction");
  EXPECT_EQ(host.StackTexts(), (std::vector<std::string>{"8"}));
  host.Run("Push r:2");
  EXPECT_EQ(host.StackTexts(), (std::vector<std::string>{"8", "undefined"}));
}
