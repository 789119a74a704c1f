// The interpreter's shortcuts for the common instructions against the
// table-driven path: random programs over numbers, booleans, strings, null and
// undefined, with registers, fused and unfused Not/If, forward jumps and calls
// of script functions by pushed names, must leave the same values (bit for
// bit), the same registers, the same last numeric result and the same count of
// actions run either way.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ClipTree.h"
#include "InterpreterFixture.h"

using vmtest::ScriptHost;

namespace {

const char* const kValues[] = {"0",         "1",     "-1",     "2",        "7",     "0.5",     "-0.0",
                               "NaN",       "1e308", "-1e308", "d:1e-320", "true",  "false",   "null",
                               "undefined", "\"1\"", "\"\"",   "\"abc\"",  "\"2\"", "\"-3.5\""};
const char* const kOps[] = {"Add", "Subtract", "Multiply", "Equals", "Less", "Modulo", "Add2", "Less2",
                            "Equals2", "StrictEquals", "Greater", "Increment", "Decrement", "Pop", "Not",
                            "PushDuplicate", "Divide", "If", "Jump", "StoreRegister", "PushRegister",
                            "PushOne", "PushOne", "Push", "Push", "RegisterStep", "RegisterStep", "CompareIf",
                            "CompareIf", "PushMany", "PushMany",
                            // Comparisons straight before a Not (fused), with NaN likely.
                            "PushNaN Less2\nNot", "PushNaN Greater\nNot", "Less2\nNot", "Equals2\nNot",
                            // Variables by pushed names (and by a computed one).
                            "Push \"v\"\nGetVariable", "Push \"v\"\nStackSwap\nSetVariable",
                            "Push \"w\"\nPush \"\"\nStringAdd\nGetVariable",
                            // Names read straight from the code, and names that are not plain
                            // ASCII (set by a computed name first), a path and an empty name.
                            "Push \"v\"\nGetVariable\nPush \"o\"\nGetVariable",
                            "Push \"\\xe9\", 3\nSetVariable\nPush \"\\xe9\"\nGetVariable",
                            "Push \"/:v\"\nGetVariable", "Push \"\"\nGetVariable",
                            // Members of an object by pushed names, on a value that may be no object.
                            "Push \"o\"\nGetVariable\nPush \"a\"\nGetMember", "Push \"a\"\nGetMember",
                            "Push \"o\"\nGetVariable\nStackSwap\nPush \"a\"\nStackSwap\nSetMember",
                            // Calls by pushed names: counts of 0-2 taking whatever is below,
                            // a count that is no number, a nested call, a missing function.
                            "Push 1, \"f\"\nCallFunction", "Push 0, \"g\"\nCallFunction",
                            "Push 2, \"h\"\nCallFunction", "Push \"f\"\nCallFunction",
                            "Push 1, \"none\"\nCallFunction", "Push \"1\", \"f\"\nCallFunction",
                            // The same with the name pushed by a record of its own.
                            "Push 1\nPush \"f\"\nCallFunction", "Push 2\nPush \"h\"\nCallFunction",
                            "Push \"1\"\nPush \"f\"\nCallFunction", "Push -1\nPush \"g\"\nCallFunction",
                            "Push 1\nPush \"\\xe9\"\nCallFunction"};

std::string RandomProgram(std::mt19937& random) {
  constexpr int32_t kItems = 40;
  // Labels are bound in order; every jump goes forward to one not yet bound.
  std::vector<int32_t> labelAt;
  std::string s =
      "Push \"o\", 0\nInitObject\nSetVariable\n"
      "DefineFunction \"f\", \"a\"\nPush \"a\"\nGetVariable\nPush 1\nAdd2\nReturn\nEndFunction\n"
      "DefineFunction \"g\"\nPush \"v\"\nGetVariable\nPop\nEndFunction\n"
      "DefineFunction \"h\", \"a\", \"b\"\nPush \"b\"\nGetVariable\nPush \"a\"\nGetVariable\n"
      "Push 2, \"f\"\nCallFunction\nReturn\nEndFunction\n";
  for (int32_t r = 0; r < 4; ++r) {
    s += "Push " + std::string(kValues[random() % std::size(kValues)]) + "\nStoreRegister " +
         std::to_string(r) + "\nPop\n";
  }
  for (int32_t i = 0; i < kItems; ++i) {
    for (size_t l = 0; l < labelAt.size(); ++l)
      if (labelAt[l] == i) s += "L" + std::to_string(l) + ":\n";
    const std::string op = kOps[random() % std::size(kOps)];
    if (op.rfind("PushNaN ", 0) == 0) {
      s += "Push NaN, " + std::string(kValues[random() % std::size(kValues)]) + "\n" + op.substr(8) + "\n";
    } else if (op == "Push") {
      s += "Push " + std::string(kValues[random() % std::size(kValues)]) + ", " +
           kValues[random() % std::size(kValues)] + "\n";
    } else if (op == "PushMany") {
      // One record of several entries, registers and singles among them.
      static const char* const kExtra[] = {"r:0", "r:2", "r:4", "f:0.5", "f:NaN"};
      const int32_t count = 2 + static_cast<int32_t>(random() % 3);
      s += "Push ";
      for (int32_t k = 0; k < count; ++k) {
        const size_t pick = random() % (std::size(kValues) + std::size(kExtra));
        s += std::string(k ? ", " : "") +
             (pick < std::size(kValues) ? kValues[pick] : kExtra[pick - std::size(kValues)]);
      }
      s += "\n";
    } else if (op == "PushOne") {
      s += "Push " + std::to_string(static_cast<int32_t>(random() % 7) - 3) + "\n";
    } else if (op == "PushRegister") {
      s += "Push r:" + std::to_string(random() % 5) + "\n";  // register 4 is ignored
    } else if (op == "RegisterStep") {
      // r:m = r:n + 1 (or - 1) as one statement; register 4 is ignored.
      s += "Push r:" + std::to_string(random() % 5) + (random() % 2 ? "\nIncrement" : "\nDecrement") +
           "\nStoreRegister " + std::to_string(random() % 5) + "\nPop\n";
    } else if (op == "StoreRegister") {
      s += "StoreRegister " + std::to_string(random() % 5) + "\n";
    } else if (op == "CompareIf") {
      // Two pushed numbers (or registers of any value) compared for an If,
      // with or without a Not between; Add2 is no comparison.
      static const char* const kCompare[] = {"Less2",  "Greater", "Equals2", "StrictEquals",
                                             "Equals", "Less",    "Add2"};
      static const char* const kOperand[] = {"0", "1", "-2", "1000000", "r:0", "r:1", "r:2", "r:3", "r:4"};
      for (int32_t k = 0; k < 2; ++k)
        s += "Push " + std::string(kOperand[random() % std::size(kOperand)]) + "\n";
      s += std::string(kCompare[random() % std::size(kCompare)]) + (random() % 2 ? "\nNot\n" : "\n");
      labelAt.push_back(i + 1 + static_cast<int32_t>(random() % 6));
      s += "If L" + std::to_string(labelAt.size() - 1) + "\n";
    } else if (op == "If" || op == "Jump") {
      labelAt.push_back(i + 1 + static_cast<int32_t>(random() % 6));
      s += op + " L" + std::to_string(labelAt.size() - 1) + "\n";
    } else {
      s += op + "\n";
    }
  }
  for (size_t l = 0; l < labelAt.size(); ++l)
    if (labelAt[l] >= kItems) s += "L" + std::to_string(l) + ":\n";
  s += "Push r:0, r:1, r:2, r:3, \"v\"\nGetVariable\nPush \"o\"\nGetVariable\nPush \"a\"\nGetMember\n";
  return s;
}

// The stack bottom first, numbers by their bits.
std::vector<std::string> Values(ScriptHost& host) {
  std::vector<std::string> out;
  ValueStack& stack = host.Stack();
  for (int32_t i = stack.Count() - 1; i >= 0; --i) {
    const ScriptAtom& a = *stack.FromTop(i);
    if (a.type == kAtomNumber) {
      uint64_t bits;
      std::memcpy(&bits, &a.number, 8);
      out.push_back("n" + std::to_string(bits));
    } else {
      out.push_back(host.Describe(a));
    }
  }
  return out;
}

uint64_t Bits(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return bits;
}

}  // namespace

TEST(InterpreterFastPaths, AgreeWithTheTableDrivenPath) {
  std::mt19937 random(20261231);
  for (int32_t version : {4, 5, 6}) {
    for (int32_t round = 0; round < 300; ++round) {
      const std::string program = RandomProgram(random);
      ScriptHost fast(version);
      fast.Run(program);
      ScriptHost reference(version);
      reference.Scripts()->SetFastPaths(false);
      reference.Run(program);
      ASSERT_EQ(Values(fast), Values(reference)) << "v" << version << "\n" << program;
      ASSERT_EQ(Bits(fast.Scripts()->LastNumber()), Bits(reference.Scripts()->LastNumber()))
          << "v" << version << "\n"
          << program;
      ASSERT_EQ(fast.Scripts()->ActionCounter(), reference.Scripts()->ActionCounter())
          << "v" << version << "\n"
          << program;
    }
  }
}

namespace {

// Records where the loop stood when the time check asked the question.
class CountingHost : public ScriptHost {
 public:
  CountingHost() : ScriptHost(6) {}
  bool AskAbortSlowScript() override {
    ScriptAtom* r = Scripts()->Registers();
    askedAt = r && r[1].type == kAtomNumber ? r[1].number : -1;
    depthWhenAsked = Stack().Count();
    return ScriptHost::AskAbortSlowScript();
  }
  double askedAt = -2;
  int32_t depthWhenAsked = -1;
};

}  // namespace

TEST(InterpreterFastPaths, CountActionsAsTheTableDrivenPath) {
  // The time check comes every 65,536 actions, also inside runs of actions
  // that the shortcuts take together (consecutive pushes, StoreRegister and
  // Pop): the loop must stand at the same place when it is asked, wherever
  // in the loop the 65,536th action falls (moved by no-op actions before it).
  struct Loop {
    const char* text;
    double askedAt;  // r:1 and the stack depth when asked without a shift
    int32_t depth;
  };
  const Loop loops[] = {
      // 3 actions before the loop and 12 per turn: the 65,536th action is
      // the first push of the turn after 5461 whole turns.
      {"Push 0\nStoreRegister 1\nPop\n"
       "top:\nPush r:1\nPush 1\nAdd2\nStoreRegister 1\nPop\n"
       "Push r:1\nPush 1\nPush 2\nPop\nPop\nPop\nJump top",
       5461.0, 1},
      // 9 per turn: 65,533 = 7281 * 9 + 4, the Pop after the 7282nd store.
      {"Push 0\nStoreRegister 1\nPop\n"
       "top:\nPush r:1\nIncrement\nStoreRegister 1\nPop\n"
       "Push r:1\nPush 2\nPop\nPop\nJump top",
       7282.0, 0},
      // 8 per turn: 65,533 = 8191 * 8 + 5, the Increment after 8191 stores
      // (a variable read by a name from the code before it).
      {"Push 0\nStoreRegister 1\nPop\n"
       "top:\nPush \"v\"\nGetVariable\nPop\nPush r:1\nIncrement\nStoreRegister 1\nPop\nJump top",
       8191.0, 1},
      // 8 per turn (Not and If ride on Less2): 65,533 = 8191 * 8 + 5, the
      // Increment after 8191 stores.
      {"Push 0\nStoreRegister 1\nPop\n"
       "top:\nPush r:1\nPush 100000000\nLess2\nNot\nIf end\n"
       "Push r:1\nIncrement\nStoreRegister 1\nPop\nJump top\nend:\nPush 0",
       8191.0, 1},
      // Inside a call, a parameter read by a name from the code: 6 actions
      // before the loop and 8 per turn, 65,530 = 8191 * 8 + 2, the read
      // after 8191 stores.
      {"Push 0\nStoreRegister 1\nPop\n"
       "DefineFunction \"g\", \"v\"\n"
       "top:\nPush \"v\"\nGetVariable\nPop\nPush r:1\nIncrement\nStoreRegister 1\nPop\nJump top\n"
       "EndFunction\nPush 5, 1, \"g\"\nCallFunction",
       8191.0, 1},
  };
  for (const Loop& loop : loops) {
    for (int32_t shift = 0; shift < 12; ++shift) {
      std::string program;
      for (int32_t i = 0; i < shift; ++i) program += "Op 0x01\n";
      program += loop.text;
      double at[2];
      int32_t depth[2];
      for (int32_t fast = 0; fast < 2; ++fast) {
        CountingHost host;
        host.Scripts()->SetFastPaths(fast != 0);
        host.abortAnswers = {true};
        host.clock.SetAutoStep(16000);
        host.Run(program);
        host.clock.SetAutoStep(0);
        EXPECT_EQ(host.slowScriptQuestions, 1);
        at[fast] = host.askedAt;
        depth[fast] = host.depthWhenAsked;
      }
      if (shift == 0) {
        EXPECT_EQ(at[0], loop.askedAt);
        EXPECT_EQ(depth[0], loop.depth);
      }
      EXPECT_EQ(at[1], at[0]) << "shift " << shift;
      EXPECT_EQ(depth[1], depth[0]) << "shift " << shift;
    }
  }
}

namespace {

// Records the position of every action it is asked about.
class PositionSink : public ScriptDebugSink {
 public:
  DebugStepResult CheckAction(const QueuedAction& entry, const uint8_t* position) override {
    offsets.push_back(static_cast<int32_t>(position - entry.action));
    return kDebugContinue;
  }
  std::vector<int32_t> offsets;
};

}  // namespace

TEST(InterpreterFastPaths, AttachedDebuggerIsAskedAtTheSameActions) {
  // Runs of shortcuts one after another (pushes, StoreRegister and Pop,
  // fused comparisons, jumps): with a debugger attached each is asked about
  // on its own, as on the table-driven path.
  const std::string program =
      "Push 0\nStoreRegister 1\nPop\n"
      "top:\nPush r:1\nPush 3\nLess2\nNot\nIf done\n"
      "Push r:1\nIncrement\nStoreRegister 1\nPop\nPush 1, 2\nAdd2\nPop\nJump top\n"
      "done:\nPush r:1";
  std::vector<int32_t> offsets[2];
  std::vector<std::string> stacks[2];
  for (int32_t fast = 0; fast < 2; ++fast) {
    ScriptHost host(6);
    PositionSink sink;
    sink.attached = true;
    host.debugSink = &sink;
    host.Scripts()->SetFastPaths(fast != 0);
    host.Run(program);
    offsets[fast] = sink.offsets;
    stacks[fast] = host.StackTexts();
    host.debugSink = nullptr;
  }
  EXPECT_EQ(stacks[1], (std::vector<std::string>{"3"}));
  EXPECT_EQ(stacks[1], stacks[0]);
  // 3 actions before the loop, 11 asked about per turn (Not and If ride on
  // Less2), 3 turns, then the last test, the push and the end.
  EXPECT_EQ(offsets[1].size(), 3u + 3u * 11u + 3u + 2u);
  EXPECT_EQ(offsets[1], offsets[0]);
}

TEST(InterpreterFastPaths, WithBlocksEndAmidShortcuts) {
  // The block ends between two shortcuts; the name after it must come from
  // outside the block again. Also for a block left by a jump out of it.
  const char* const programs[] = {
      "Push \"x\", \"outer\"\nSetVariable\nPush \"x\", \"inner\", 1\nInitObject\n"
      "With\nPush 1\nPush 2\nAdd2\nPop\nPush \"x\"\nGetVariable\nEndWith\n"
      "Push 1\nPush 2\nAdd2\nPop\nPush \"x\"\nGetVariable",
      "Push \"x\", \"outer\"\nSetVariable\nPush \"x\", \"inner\", 1\nInitObject\n"
      "With\nPush \"x\"\nGetVariable\nPush 1\nJump out\nPush 2\nEndWith\n"
      "out:\nPush 3\nPop\nPop\nPush \"x\"\nGetVariable",
  };
  for (const char* program : programs) {
    std::vector<std::string> stacks[2];
    for (int32_t fast = 0; fast < 2; ++fast) {
      ScriptHost host(6);
      host.Scripts()->SetFastPaths(fast != 0);
      host.Run(program);
      stacks[fast] = host.StackTexts();
    }
    EXPECT_EQ(stacks[1], (std::vector<std::string>{"'inner'", "'outer'"})) << program;
    EXPECT_EQ(stacks[1], stacks[0]) << program;
  }
}

namespace {

// A function body over its parameters, declared locals and the timeline's
// variables, read and written by pushed and computed names, declared,
// deleted, seen through nested functions, "arguments" and With blocks.
// Calls keep these in slots on the fast paths until something needs the
// call object; the reference path makes it at the call.
std::string RandomLocalsProgram(std::mt19937& random, int32_t version) {
  const char* const values[] = {"1", "\"s\"", "null", "undefined", "true", "2.5"};
  const char* const names[] = {"p0", "p1", "p2", "l0", "l1", "P0", "L1", "v", "this", "nope"};
  auto value = [&] { return std::string(values[random() % std::size(values)]); };
  auto name = [&] { return "\"" + std::string(names[random() % std::size(names)]) + "\""; };
  const int32_t params = static_cast<int32_t>(random() % 4);
  std::string s = "Push \"o\", \"tag\", \"!\", 1\nInitObject\nSetVariable\nPush \"v\", 7\nSetVariable\n";
  s += "DefineFunction \"k\"";
  for (int32_t p = 0; p < params; ++p) s += ", \"p" + std::to_string(p) + "\"";
  s += "\n";
  const int32_t ops = 1 + static_cast<int32_t>(random() % 10);
  for (int32_t i = 0; i < ops; ++i) {
    const std::string n = name();
    switch (random() % 14) {
      case 0:
      case 1:
        s += "Push " + n + "\nGetVariable\nTrace\n";
        break;
      case 2:
        s += "Push " + n + ", " + value() + "\nSetVariable\n";
        break;
      case 3:
        s += "Push " + n + ", " + value() + "\nDefineLocal\n";
        break;
      case 4:
        s += "Push " + n + "\nDefineLocal2\n";
        break;
      case 5:
        // A computed name: not a text of the code.
        s += std::string("Push \"") + (random() % 2 ? "p" : "l") + "\", \"" + std::to_string(random() % 2) +
             "\"\nStringAdd\nGetVariable\nTrace\n";
        break;
      case 6:
        s += "Push " + n + "\nDelete2\nTrace\n";
        break;
      case 7:
        // A nested function reading the name now and after a later change.
        s += "DefineFunction \"in\"\nPush " + n + "\nGetVariable\nReturn\nEndFunction\n"
             "Push 0, \"in\"\nCallFunction\nTrace\n";
        break;
      case 8:
        s += "Push \"arguments\"\nGetVariable\nPush \"length\"\nGetMember\nTrace\n";
        break;
      case 9:
        s += "Push \"o\"\nGetVariable\nWith\nPush " + n + "\nGetVariable\nTrace\nPush \"tag\"\nGetVariable\n"
             "Trace\nEndWith\n";
        break;
      case 10:
        s += "Push \"this\"\nGetVariable\nTypeOf\nTrace\n";
        break;
      case 11:
        // A closure kept in a local, called after the locals changed.
        s += "Push \"c\"\nDefineFunction \"\"\nPush " + n + "\nGetVariable\nReturn\nEndFunction\nDefineLocal\n"
             "Push " + n + ", " + value() + "\nSetVariable\nPush 0, \"c\"\nCallFunction\nTrace\n";
        break;
      case 12:
        if (random() % 2) {
          s += "Push \"p0.tag\"\nGetVariable\nTrace\n";
        } else {
          // Written and declared by computed names.
          s += std::string("Push \"") + (random() % 2 ? "p" : "l") + "\", \"" + std::to_string(random() % 2) +
               "\"\nStringAdd\nPush " + value() + (random() % 2 ? "\nSetVariable\n" : "\nDefineLocal\n");
        }
        break;
      default:
        s += "Push " + n + ", " + value() + ", 1, \"f\"\nCallFunction\nSetVariable\n";
        break;
    }
  }
  s += "Push " + name() + "\nGetVariable\nReturn\nEndFunction\n";
  s += "DefineFunction \"f\", \"a\"\nPush \"a\"\nGetVariable\nReturn\nEndFunction\n";
  for (int32_t call = 0; call < 3; ++call) {
    const int32_t argc = static_cast<int32_t>(random() % 5);
    std::string args;
    for (int32_t a = 0; a < argc; ++a) args += (a == 0 && random() % 2 ? "\"o\"" : value()) + ", ";
    args += std::to_string(argc);
    if (version >= 6 && random() % 2) {
      s += "Push " + args + "\nPush \"o\"\nGetVariable\nPush \"k\"\nGetVariable\nPush \"m\"\nStackSwap\n"
           "SetMember\nPush " + args + "\nPush \"o\"\nGetVariable\nPush \"m\"\nCallMethod\n";
    } else {
      s += "Push " + args + ", \"k\"\nCallFunction\n";
    }
    s += "Trace\nPush \"p0\"\nGetVariable\nTrace\nPush \"l0\"\nGetVariable\nTrace\n";
  }
  return s;
}

// Runs the program with the fast paths and on the reference path: the same
// traces (at least minTraces), values and action count, and both collect
// cleanly after.
void RunBothWays(const std::string& program, int32_t version, size_t minTraces) {
  ScriptHost fast(version);
  fast.Run(program);
  ScriptHost reference(version);
  reference.Scripts()->SetFastPaths(false);
  reference.Run(program);
  ASSERT_EQ(fast.traces, reference.traces) << "v" << version << "\n" << program;
  ASSERT_EQ(Values(fast), Values(reference)) << "v" << version << "\n" << program;
  ASSERT_EQ(fast.Scripts()->ActionCounter(), reference.Scripts()->ActionCounter())
      << "v" << version << "\n"
      << program;
  ASSERT_GE(fast.traces.size(), minTraces);
  fast.CollectGarbageNow();
  reference.CollectGarbageNow();
}

}  // namespace

TEST(InterpreterFastPaths, CallLocalsAgreeWithTheReferencePath) {
  std::mt19937 random(20261231);
  for (int32_t version : {5, 6}) {
    for (int32_t round = 0; round < 400; ++round) {
      ASSERT_NO_FATAL_FAILURE(RunBothWays(RandomLocalsProgram(random, version), version, 1));
    }
  }
}

namespace {

// A recursive function called by name from its own body while its caller's
// locals are in slots, where the name is found on the timeline after the
// locals: the lookup is remembered on the fast paths. The body changes what
// the name finds mid-recursion (the timeline member replaced, by another
// function or a number, restored, deleted; a local of that name or its other
// case; an object in a With block holding it), adds unrelated variables, and
// makes the call object (so the chain changes) by "arguments" or a nested
// function.
std::string RandomCalledNamesProgram(std::mt19937& random) {
  static const char* const kOps[] = {
      "",
      "",
      "",
      "Push \"r\"\nPush \"q\"\nGetVariable\nSetVariable\n",
      "Push \"r\", 5\nSetVariable\n",
      "Push \"r\"\nPush \"keep\"\nGetVariable\nSetVariable\n",
      "Push \"r\"\nPush \"keep\"\nGetVariable\nSetVariable\n",
      "Push \"this\"\nGetVariable\nPush \"r\"\nDelete\nPop\n",
      "Push \"r\"\nDelete2\nPop\n",
      "Push \"r\"\nPush \"q\"\nGetVariable\nDefineLocal\n",
      "Push \"R\", 1\nDefineLocal\n",
      "Push \"o\"\nGetVariable\nWith\nPush 0, 1, \"r\"\nCallFunction\nTrace\nEndWith\n",
      "Push \"o\"\nGetVariable\nPush \"r\"\nPush \"q\"\nGetVariable\nSetMember\n",
      "Push \"z\"\nPush \"n\"\nGetVariable\nSetVariable\n",
      "Push \"o\"\nGetVariable\nPush \"n\"\nGetVariable\nPush 1\nSetMember\n",
      "Push \"arguments\"\nGetVariable\nPop\n",
      "DefineFunction \"in\"\nEndFunction\n",
      "Push 0, 1, \"r\", \"\"\nStringAdd\nCallFunction\nTrace\n",
      "Push 0, 1, \"R\"\nCallFunction\nTrace\n",
      "Push \"keep\"\nGetVariable\nTypeOf\nTrace\n",
  };
  auto op = [&] { return std::string(kOps[random() % std::size(kOps)]); };
  std::string s =
      "Push \"o\", 0\nInitObject\nSetVariable\n"
      "DefineFunction \"q\", \"n\"\nPush \"n\"\nGetVariable\nPush 10\nMultiply\nReturn\nEndFunction\n"
      "DefineFunction \"r\", \"n\"\nPush \"n\"\nGetVariable\nTrace\n";
  s += op();
  s += "Push \"n\"\nGetVariable\nPush 1\nLess2\nIf L0\n";
  s += "Push \"n\"\nGetVariable\nPush 1\nSubtract\nPush 1, \"r\"\nCallFunction\nTrace\n";
  s += op();
  s += "Push \"n\"\nGetVariable\nPush 2\nSubtract\nPush 1\nPush \"r\"\nCallFunction\nTrace\n";
  s += op();
  s += "L0:\nPush \"n\"\nGetVariable\nReturn\nEndFunction\n";
  s += "Push \"keep\"\nPush \"r\"\nGetVariable\nSetVariable\n";
  for (int32_t call = 0; call < 3; ++call) {
    s += "Push " + std::to_string(2 + random() % 3) + ", 1, \"r\"\nCallFunction\nTrace\n";
    s += "Push \"r\"\nGetVariable\nTypeOf\nTrace\n";
  }
  return s;
}

}  // namespace

TEST(InterpreterFastPaths, CalledNamesAgreeWithTheReferencePath) {
  std::mt19937 random(20270101);
  for (int32_t version : {5, 6}) {
    for (int32_t round = 0; round < 300; ++round) {
      ASSERT_NO_FATAL_FAILURE(RunBothWays(RandomCalledNamesProgram(random), version, 7));
    }
  }
}

namespace {

// The traces of `define` run on a clip "a", then of `after` run on a new
// clip "a" that took the first one's place.
std::vector<std::string> TracesAcrossAReplacedClip(int32_t version, bool fast, const std::string& define,
                                                   const std::string& after) {
  ScriptHost host(version);
  scripttest::ClipTree tree(host);
  host.Scripts()->SetFastPaths(fast);
  DisplayObject* a = tree.Clip(tree.level0, "a");
  host.Queue(AssembleText(define), a->timeline);
  host.RunActions(true);
  tree.Remove(a);
  DisplayObject* again = tree.Clip(tree.level0, "a");
  host.Queue(AssembleText(after), again->timeline);
  host.RunActions(true);
  return host.traces;
}

}  // namespace

TEST(InterpreterFastPaths, RememberedNamesFollowARemovedClip) {
  // A function defined on a clip, kept in _global, reads a variable of its
  // clip by name; the clip goes and a new one of the same name takes its
  // place: the function's calls read the new clip's variable, as the
  // reference path does, also right after a read the fast paths remembered.
  const std::string define =
      "Push \"v\", 1\nSetVariable\n"
      "DefineFunction \"r\", \"n\"\nPush \"v\"\nGetVariable\nTrace\nPush \"n\"\nGetVariable\nPush 1\n"
      "Less2\nIf L0\nPush \"n\"\nGetVariable\nPush 1\nSubtract\nPush 1, \"r\"\nCallFunction\nPop\n"
      "L0:\nEndFunction\n"
      "Push \"_global\"\nGetVariable\nPush \"keep\"\nPush \"r\"\nGetVariable\nSetMember\n"
      "Push 2, 1, \"r\"\nCallFunction\nPop\nPush \"v\"\nGetVariable\nTrace\n";
  const std::string after =
      "Push 1, 1, \"keep\"\nCallFunction\nPop\nPush \"v\", 5\nSetVariable\n"
      "Push 1, 1, \"keep\"\nCallFunction\nPop\nPush \"v\"\nGetVariable\nTrace\n";
  const std::vector<std::string> seen[2] = {TracesAcrossAReplacedClip(6, false, define, after),
                                            TracesAcrossAReplacedClip(6, true, define, after)};
  EXPECT_EQ(seen[1], seen[0]);
  // r(2) on the first clip reads 1 at each depth, then the clip's own read;
  // on the new clip the body finds no "r" to recurse into, and its console
  // text of undefined is empty.
  const std::vector<std::string> expected = {"1", "1", "1", "1", "", "5", "5"};
  EXPECT_EQ(seen[1], expected);
}

TEST(InterpreterFastPaths, CallsOnAReplacedClipRunOnTheSameTimeline) {
  // A function defined on a clip runs on that clip's timeline: called by
  // name from the clip (`this` the very clip its defining chain holds), and
  // through _global (`this` no clip). Then the clip goes, a new one of the
  // same name takes its place and holds the function under the old name:
  // `this` is the new clip while the defining chain finds it by its path.
  // The body's timeline and reads agree with the reference path's.
  const std::string body =
      "DefineFunction \"r\", \"n\"\nPush \"\", 11\nGetProperty\nTrace\nPush \"v\"\nGetVariable\nTrace\n"
      "Push \"n\"\nGetVariable\nPush 1\nLess2\nIf L0\nPush \"n\"\nGetVariable\nPush 1\nSubtract\n"
      "Push 1, \"keep\"\nCallFunction\nPop\nL0:\nEndFunction\n";
  const std::string define =
      "Push \"v\", 1\nSetVariable\n" + body +
      "Push \"_global\"\nGetVariable\nPush \"keep\"\nPush \"r\"\nGetVariable\nSetMember\n"
      "Push 1, 1, \"r\"\nCallFunction\nPop\n";
  const std::string after =
      "Push \"v\", 5\nSetVariable\nPush \"r\"\nPush \"keep\"\nGetVariable\nSetVariable\n"
      "Push 1, 1, \"r\"\nCallFunction\nPop\nPush 0, 1, \"keep\"\nCallFunction\nPop\n";
  for (int32_t version : {5, 6}) {
    const std::vector<std::string> seen[2] = {TracesAcrossAReplacedClip(version, false, define, after),
                                              TracesAcrossAReplacedClip(version, true, define, after)};
    EXPECT_EQ(seen[1], seen[0]) << "v" << version;
    if (version == 6) {
      // r(1) then keep(0) on the first clip, both reading its 1; on the new
      // clip r(1), keep(0), then keep(0) alone, reading its 5.
      const std::vector<std::string> expected = {"/a", "1", "/a", "1", "/a", "5", "/a", "5", "/a", "5"};
      EXPECT_EQ(seen[1], expected);
    }
  }
}
