// Calls of script functions whose bodies the loop runs in place (the callee
// started and the caller resumed without going back to the run's queue
// loop) against the reference path, where every call goes that way: random
// programs of nested, recursive and method calls, Returns inside loops,
// bodies ending without Return (leaving values behind), constructors, calls
// of what is no function and recursion into the depth limit must give the
// same traces, stack, action count and context depth; so must runs that the
// slow-script question interrupts in the middle of a recursion.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "InterpreterFixture.h"

using vmtest::ScriptHost;

namespace {

// r(n): n > 0 ? r(n - 1) + 1 : 0. lr(a): counts a down in a loop and returns
// "three" from inside it when a reaches 3, else a. nr(a): v = a, leaves
// "left" on the stack and ends without Return. o.m(x): this.tag + x. ns(a):
// calls the others in turn, one of them as a method, and returns r(a).
const char kFunctions[] =
    "Push \"o\", \"tag\", \"T\", 1\nInitObject\nSetVariable\n"
    "DefineFunction \"r\", \"n\"\nPush \"n\"\nGetVariable\nPush 0\nGreater\nNot\nIf rbase\n"
    "Push \"n\"\nGetVariable\nPush 1\nSubtract\nPush 1, \"r\"\nCallFunction\nPush 1\nAdd2\nReturn\n"
    "rbase:\nPush 0\nReturn\nEndFunction\n"
    "DefineFunction \"lr\", \"a\"\nlrtop:\nPush \"a\"\nGetVariable\nPush 0\nGreater\nNot\nIf lrout\n"
    "Push \"a\", \"a\"\nGetVariable\nPush 1\nSubtract\nSetVariable\n"
    "Push \"a\"\nGetVariable\nPush 3\nEquals2\nIf lrthree\nJump lrtop\n"
    "lrthree:\nPush \"three\"\nReturn\nlrout:\nPush \"a\"\nGetVariable\nReturn\nEndFunction\n"
    "DefineFunction \"nr\", \"a\"\nPush \"v\", \"a\"\nGetVariable\nSetVariable\nPush \"left\"\nEndFunction\n"
    "Push \"o\"\nGetVariable\nPush \"m\"\nDefineFunction \"\", \"x\"\nPush \"this\"\nGetVariable\n"
    "Push \"tag\"\nGetMember\nPush \"x\"\nGetVariable\nAdd2\nReturn\nEndFunction\nSetMember\n"
    "DefineFunction \"ns\", \"a\"\n"
    "Push \"a\"\nGetVariable\nPush 1, \"lr\"\nCallFunction\nTrace\n"
    "Push \"a\"\nGetVariable\nPush 1, \"nr\"\nCallFunction\nTrace\n"
    "Push \"a\"\nGetVariable\nPush 1, \"o\"\nGetVariable\nPush \"m\"\nCallMethod\nTrace\n"
    "Push \"a\"\nGetVariable\nPush 1, \"r\"\nCallFunction\nReturn\nEndFunction\n";

std::string RandomCallsProgram(std::mt19937& random) {
  const char* const args[] = {"0", "1", "2", "5", "7", "\"x\"", "undefined", "null", "-1"};
  // Rarely deep enough to reach the depth limit (or just short of it).
  const char* const depths[] = {"20", "250", "252", "253", "254", "260"};
  auto arg = [&] { return std::string(args[random() % std::size(args)]); };
  std::string s = kFunctions;
  const int32_t statements = 4 + static_cast<int32_t>(random() % 10);
  for (int32_t i = 0; i < statements; ++i) {
    const std::string label = std::to_string(i);
    switch (random() % 13) {
      case 0:
        s += "Push " + arg() + ", 1, \"r\"\nCallFunction\nTrace\n";
        break;
      case 1:
        s += "Push " + std::string(random() % 4 ? arg() : depths[random() % std::size(depths)]) +
             ", 1, \"r\"\nCallFunction\nTrace\n";
        break;
      case 2:
        s += "Push " + arg() + ", 1, \"lr\"\nCallFunction\nTrace\n";
        break;
      case 3:
        s += "Push " + arg() + ", 1, \"nr\"\nCallFunction\nTrace\nPush \"v\"\nGetVariable\nTrace\n";
        break;
      case 4:
        s += "Push " + arg() + ", 1, \"o\"\nGetVariable\nPush \"m\"\nCallMethod\nTrace\n";
        break;
      case 5:
        s += "Push " + arg() + ", 1, \"ns\"\nCallFunction\nTrace\n";
        break;
      case 6:
        // A constructor, a missing function, something that is no function.
        s += std::string(random() % 3 == 0   ? "Push 2, 1, \"nr\"\nNewObject\nTypeOf\nTrace\n"
                         : random() % 2 == 0 ? "Push 1, 1, \"none\"\nCallFunction\nTrace\n"
                                             : "Push 1, \"o\"\nCallFunction\nTrace\n");
        break;
      case 7:
        // Fewer and more arguments than parameters.
        s += random() % 2 ? "Push 0, \"r\"\nCallFunction\nTrace\n"
                          : "Push 9, 8, 3, 3, \"lr\"\nCallFunction\nTrace\n";
        break;
      case 8:
        // Calls in a loop of the caller, by registers.
        s += "Push 0\nStoreRegister 1\nPop\nt" + label + ":\nPush r:1, 4\nLess2\nNot\nIf e" + label +
             "\nPush r:1, 1, \"" + (random() % 2 ? "r" : "lr") +
             "\"\nCallFunction\nTrace\nPush r:1\nIncrement\nStoreRegister 1\nPop\nJump t" + label + "\ne" +
             label + ":\n";
        break;
      case 9:
        // A call inside a With block of the caller.
        s += "Push \"o\"\nGetVariable\nWith\nPush " + arg() +
             ", 1, \"r\"\nCallFunction\nTrace\nPush \"tag\"\nGetVariable\nTrace\nEndWith\n";
        break;
      case 10:
        // A result used by the next call's arguments.
        s += "Push " + arg() + ", 1, \"lr\"\nCallFunction\nPush 1, \"r\"\nCallFunction\nTrace\n";
        break;
      case 11:
        // A function defined by a call's body, then called.
        s += "DefineFunction \"d\", \"q\"\nDefineFunction \"e\"\nPush "
             "\"q\"\nGetVariable\nReturn\nEndFunction\n"
             "Push 0, \"e\"\nCallFunction\nReturn\nEndFunction\nPush " +
             arg() + ", 1, \"d\"\nCallFunction\nTrace\n";
        break;
      default:
        s += "Push " + arg() + ", " + arg() + ", 2, \"ns\"\nCallFunction\nPop\n";
        break;
    }
  }
  return s;
}

// The program with every called name pushed by a record of its own
// ("Push 2, 1, "r"" becomes "Push 2, 1" and "Push "r"").
std::string NamesApart(const std::string& program) {
  static const std::regex call(", (\"[a-z]+\")\n(CallFunction|NewObject)");
  return std::regex_replace(program, call, "\nPush $1\n$2");
}

// The stack, bottom first, as texts.
std::vector<std::string> Values(ScriptHost& host) {
  return host.StackTexts();
}

struct Outcome {
  std::vector<std::string> traces;
  std::vector<std::string> stack;
  uint16_t actions = 0;
  int32_t contexts = 0;
  bool aborted = false;
};

Outcome RunOnce(const std::string& program, int32_t version, bool fast) {
  ScriptHost host(version);
  host.Scripts()->SetFastPaths(fast);
  host.Run(program);
  Outcome out;
  out.traces = host.traces;
  out.stack = Values(host);
  out.actions = host.Scripts()->ActionCounter();
  out.contexts = host.Scripts()->ContextDepth();
  out.aborted = host.abortScripts;
  host.CollectGarbageNow();
  return out;
}

}  // namespace

TEST(CallFrames, AgreeWithTheReferencePath) {
  std::mt19937 random(20261231);
  int32_t aborted = 0;
  for (int32_t version : {5, 6}) {
    for (int32_t round = 0; round < 150; ++round) {
      const std::string program =
          round % 2 ? NamesApart(RandomCallsProgram(random)) : RandomCallsProgram(random);
      const Outcome fast = RunOnce(program, version, true);
      const Outcome reference = RunOnce(program, version, false);
      ASSERT_EQ(fast.traces, reference.traces) << "v" << version << "\n" << program;
      ASSERT_EQ(fast.stack, reference.stack) << "v" << version << "\n" << program;
      ASSERT_EQ(fast.actions, reference.actions) << "v" << version << "\n" << program;
      ASSERT_EQ(fast.contexts, reference.contexts) << "v" << version << "\n" << program;
      ASSERT_EQ(fast.aborted, reference.aborted) << "v" << version << "\n" << program;
      aborted += fast.aborted ? 1 : 0;
    }
  }
  // The depth limit was reached by some programs and not by most.
  EXPECT_GT(aborted, 0);
  EXPECT_LT(aborted, 150);
}

TEST(CallFrames, ResultsOfTheFixedCalls) {
  // The expected values by hand: r counts its depth, lr returns "three"
  // from inside its loop for a above 3, nr leaves "left" below its result
  // (undefined, traced as an empty text).
  const struct {
    const char* call;
    std::vector<std::string> traces;
    std::vector<std::string> stack;
  } cases[] = {
      {"Push 5, 1, \"r\"\nCallFunction\nTrace", {"5"}, {}},
      {"Push 7, 1, \"lr\"\nCallFunction\nTrace", {"three"}, {}},
      {"Push 2, 1, \"lr\"\nCallFunction\nTrace", {"0"}, {}},
      {"Push 4, 1, \"nr\"\nCallFunction\nTrace\nPush \"v\"\nGetVariable\nTrace", {"", "4"}, {"'left'"}},
      {"Push 1, 1, \"o\"\nGetVariable\nPush \"m\"\nCallMethod\nTrace", {"T1"}, {}},
      {"Push 6, 1, \"ns\"\nCallFunction\nTrace", {"three", "", "T6", "6"}, {"'left'"}},
      // 255 contexts fit above the one of the queued actions; one more stops all.
      {"Push 254, 1, \"r\"\nCallFunction\nTrace", {"254"}, {}},
      {"Push 255, 1, \"r\"\nCallFunction\nTrace", {}, {}},
  };
  ASSERT_NE(NamesApart(kFunctions).find("1\nPush \"r\"\nCallFunction"), std::string::npos);
  for (const auto& c : cases) {
    for (int32_t run = 0; run < 4; ++run) {
      const bool fast = run % 2 != 0;
      ScriptHost host(6);
      host.Scripts()->SetFastPaths(fast);
      const std::string program = std::string(kFunctions) + c.call;
      host.Run(run < 2 ? program : NamesApart(program));
      EXPECT_EQ(host.traces, c.traces) << c.call << " fast " << fast;
      EXPECT_EQ(host.StackTexts(), c.stack) << c.call << " fast " << fast;
      EXPECT_EQ(host.Scripts()->ContextDepth(), 0) << c.call;
    }
  }
}

namespace {

// Records where the run stood when the time check asked.
class AskingHost : public ScriptHost {
 public:
  AskingHost() : ScriptHost(6) {}
  bool AskAbortSlowScript() override {
    askedAt.push_back({Stack().Count(), Scripts()->ContextDepth(), static_cast<int32_t>(traces.size())});
    return ScriptHost::AskAbortSlowScript();
  }
  std::vector<std::vector<int32_t>> askedAt;
};

}  // namespace

TEST(CallFrames, TimeCheckFallsAtTheSameAction) {
  // 400 calls of r(40) in a loop: about 17 actions per call level, so the
  // 65,536-action checks fall deep inside recursions. Continue at the
  // first question, stop at the second.
  const std::string program = std::string(kFunctions) +
                              "Push 0\nStoreRegister 1\nPop\ntop:\nPush r:1, 400\nLess2\nNot\nIf end\n"
                              "Push 40, 1, \"r\"\nCallFunction\nTrace\nPush r:1\nIncrement\nStoreRegister 1\n"
                              "Pop\nJump top\nend:\nPush \"done\"\nTrace";
  for (int32_t apart = 0; apart < 2; ++apart) {
    std::vector<std::vector<int32_t>> asked[2];
    size_t traced[2];
    int32_t depth[2];
    for (int32_t fast = 0; fast < 2; ++fast) {
      AskingHost host;
      host.Scripts()->SetFastPaths(fast != 0);
      host.abortAnswers = {false, true};
      host.clock.SetAutoStep(16000);
      host.Run(apart ? NamesApart(program) : program);
      host.clock.SetAutoStep(0);
      asked[fast] = host.askedAt;
      traced[fast] = host.traces.size();
      depth[fast] = host.Scripts()->ContextDepth();
    }
    ASSERT_EQ(asked[1].size(), 2u);
    // Asked inside a recursion, the second time it stopped the run.
    EXPECT_GT(asked[1][0][1], 1);
    EXPECT_GT(traced[1], 0u);
    EXPECT_LT(traced[1], 400u);
    EXPECT_EQ(asked[1], asked[0]);
    EXPECT_EQ(traced[1], traced[0]);
    EXPECT_EQ(depth[1], depth[0]);
  }
}
