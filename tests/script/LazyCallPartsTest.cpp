// A call object's "arguments" and "super" are made the first time they are
// looked at. Every way a script can reach them must see what the eager
// reference path (fast paths off) builds at the call: the same values,
// flags, identity and lifetime.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ClipTree.h"
#include "InterpreterFixture.h"
#include "script/GarbageCollector.h"

using vmtest::ScriptHost;

namespace {

using Stack = std::vector<std::string>;

// One script program with the stack it must leave. The same entry is run with the fast paths off
// and on, so a program may not depend on which of the two builds the call's parts.
struct Case {
  // Printed through SCOPED_TRACE when a comparison fails, so it should name the behaviour under
  // test and be unique enough to find in the table.
  const char* what;
  // Handed to the ScriptHost constructor. It matters to the outcome: the version 5 entry about
  // "super" expects it to be undefined, while version 6 entries expect an object.
  int32_t version;
  const char* program;
  // Stack texts from bottom to top, so the results of several calls appear in call order. Strings
  // carry single quotes and numbers do not: '15' is a joined text, 33 a sum.
  Stack expected;
};

// Shared set-up: o = {tag: "!"}.
const char* const kPrelude = "Push \"o\", \"tag\", \"!\", 1\nInitObject\nSetVariable\n";

// In these programs CallFunction finds the name on top of the stack, the argument count below it
// and then the first argument. "Push 30, 20, 10, 3" followed by the name therefore passes 10, 20,
// 30: arguments[2] is 30, and adding the length 3 gives the expected 33. CallMethod takes the
// method name first, then the object, then the count. Writing arguments in source order reverses
// them for the function.
const Case kCases[] = {
    {"arguments keeps the value passed after the parameter is reassigned", 6,
     "DefineFunction \"f\", \"a\"\nPush \"a\", 5\nSetVariable\n"
     "Push \"arguments\"\nGetVariable\nPush \"0\"\nGetMember\nPush \"a\"\nGetVariable\nStringAdd\nReturn\n"
     "EndFunction\nPush 1, 1, \"f\"\nCallFunction",
     {"'15'"}},
    {"fewer arguments than parameters", 6,
     "DefineFunction \"f\", \"a\", \"b\"\nPush \"arguments\"\nGetVariable\nPush \"length\"\nGetMember\n"
     "Push \"b\"\nGetVariable\nTypeOf\nAdd2\nReturn\nEndFunction\nPush 7, 1, \"f\"\nCallFunction",
     {"'1undefined'"}},
    {"more arguments than parameters", 5,
     "DefineFunction \"f\", \"a\"\nPush \"arguments\"\nGetVariable\nPush \"2\"\nGetMember\n"
     "Push \"arguments\"\nGetVariable\nPush \"length\"\nGetMember\nAdd\nReturn\nEndFunction\n"
     "Push 30, 20, 10, 3, \"f\"\nCallFunction",
     {"33"}},
    {"the same arguments object on every read", 6,
     "DefineFunction \"f\"\nPush \"arguments\"\nGetVariable\nPush \"arguments\"\nGetVariable\nStrictEquals\n"
     "Push \"arguments\"\nGetVariable\nPush \"x\", 4\nSetMember\n"
     "Push \"arguments\"\nGetVariable\nPush \"x\"\nGetMember\nStringAdd\nReturn\nEndFunction\n"
     "Push 0, \"f\"\nCallFunction",
     {"'true4'"}},
    {"callee is the function, caller the calling function or null", 6,
     "DefineFunction \"g\"\nPush \"arguments\"\nGetVariable\nPush \"caller\"\nGetMember\nReturn\nEndFunction\n"
     "DefineFunction \"h\"\nPush 0, \"g\"\nCallFunction\nPush \"h\"\nGetVariable\nStrictEquals\nReturn\nEndFunction\n"
     "DefineFunction \"k\"\nPush \"arguments\"\nGetVariable\nPush \"callee\"\nGetMember\nPush \"k\"\nGetVariable\n"
     "StrictEquals\nReturn\nEndFunction\n"
     "Push 0, \"h\"\nCallFunction\nPush 0, \"g\"\nCallFunction\nPush 0, \"k\"\nCallFunction",
     {"true", "null", "true"}},
    {"arguments, callee and caller are not enumerated", 6,
     "DefineFunction \"f\"\nPush \"n\", 0\nSetVariable\nPush \"arguments\"\nEnumerate\n"
     "L0:\nPush null\nEquals2\nIf L1\nPush \"n\", \"n\"\nGetVariable\nIncrement\nSetVariable\nJump L0\n"
     "L1:\nPush \"n\"\nGetVariable\nReturn\nEndFunction\nPush \"a\", \"b\", 2, \"f\"\nCallFunction",
     {"2"}},
    {"arguments and super cannot be deleted", 6,
     "DefineFunction \"f\"\nPush \"arguments\"\nDelete2\nPush \"super\"\nDelete2\nStringAdd\n"
     "Push \"arguments\"\nGetVariable\nTypeOf\nStringAdd\nPush \"super\"\nGetVariable\nTypeOf\nStringAdd\n"
     "Return\nEndFunction\nPush 0, \"f\"\nCallFunction",
     {"'falsefalseobjectobject'"}},
    {"arguments assigned in the body", 6,
     "DefineFunction \"f\"\nPush \"arguments\", 3\nSetVariable\nPush \"arguments\"\nGetVariable\nReturn\n"
     "EndFunction\nPush 0, \"f\"\nCallFunction",
     {"3"}},
    {"arguments redeclared as a local", 6,
     "DefineFunction \"f\", \"a\"\nPush \"arguments\", 9\nDefineLocal\nPush \"arguments\"\nGetVariable\nReturn\n"
     "EndFunction\nPush 1, 1, \"f\"\nCallFunction",
     {"9"}},
    {"a parameter named arguments", 6,
     "DefineFunction \"f\", \"Arguments\"\nPush \"arguments\"\nGetVariable\nReturn\nEndFunction\n"
     "Push 8, 1, \"f\"\nCallFunction",
     {"8"}},
    {"a parameter named super", 6,
     "DefineFunction \"f\", \"super\"\nPush \"super\"\nGetVariable\nReturn\nEndFunction\n"
     "Push 8, 1, \"f\"\nCallFunction",
     // "super" is set after the parameters and replaces the value.
     {"object"}},
    {"a repeated parameter takes the later argument", 6,
     "DefineFunction \"f\", \"a\", \"a\"\nPush \"a\"\nGetVariable\nPush \"arguments\"\nGetVariable\n"
     "Push \"0\"\nGetMember\nStringAdd\nReturn\nEndFunction\nPush 2, 1, 2, \"f\"\nCallFunction",
     {"'21'"}},
    {"arguments through a With block", 6,
     "DefineFunction \"f\"\nPush \"o\"\nGetVariable\nWith\nPush \"arguments\"\nGetVariable\n"
     "Push \"length\"\nGetMember\nPush \"tag\"\nGetVariable\nAdd2\nReturn\nEndWith\nEndFunction\n"
     "Push 5, 6, 2, \"f\"\nCallFunction",
     {"'2!'"}},
    {"arguments by a computed name and by a path", 6,
     "DefineFunction \"f\"\nPush \"argu\", \"ments\"\nStringAdd\nGetVariable\nPush \"1\"\nGetMember\n"
     "Push \"arguments.length\"\nGetVariable\nStringAdd\nReturn\nEndFunction\nPush 5, 6, 2, \"f\"\nCallFunction",
     {"'52'"}},
    {"super in a method stands for this", 6,
     "Push \"o\"\nGetVariable\nPush \"m\"\n"
     "DefineFunction \"\"\nPush \"super\"\nGetVariable\nTypeOf\nPush \"super\"\nGetVariable\n"
     "Push \"super\"\nGetVariable\nStrictEquals\nStringAdd\nReturn\nEndFunction\nSetMember\n"
     "Push 0, \"o\"\nGetVariable\nPush \"m\"\nCallMethod",
     {"'objecttrue'"}},
    {"a local shadows the timeline's variable, a With object shadows the local", 6,
     "Push \"tag\", \"t\"\nSetVariable\n"
     "DefineFunction \"f\"\nPush \"tag\", 1\nDefineLocal\nPush \"tag\"\nGetVariable\n"
     "Push \"o\"\nGetVariable\nWith\nPush \"tag\"\nGetVariable\nStringAdd\nReturn\nEndWith\nEndFunction\n"
     "Push 0, \"f\"\nCallFunction\nPush \"tag\"\nGetVariable",
     {"'1!'", "'t'"}},
    {"a parameter left undefined still hides the timeline's variable", 6,
     "Push \"a\", 5\nSetVariable\nDefineFunction \"f\", \"a\"\nPush \"a\"\nGetVariable\nReturn\nEndFunction\n"
     "Push 0, \"f\"\nCallFunction\nPush \"a\"\nGetVariable",
     {"undefined", "5"}},
    {"a closure sees the outer call's super after the call returned", 6,
     // o.outer = function() { return function() { return super; }; }
     // function run() { var h = o.outer(); return typeof h(); }
     "Push \"o\"\nGetVariable\nPush \"outer\"\n"
     "DefineFunction \"\"\nDefineFunction \"\"\nPush \"super\"\nGetVariable\nReturn\nEndFunction\nReturn\n"
     "EndFunction\nSetMember\n"
     "DefineFunction \"run\"\nPush \"h\", 0, \"o\"\nGetVariable\nPush \"outer\"\nCallMethod\nDefineLocal\n"
     "Push 0, \"h\"\nCallFunction\nTypeOf\nReturn\nEndFunction\n"
     "Push 0, \"run\"\nCallFunction",
     {"'object'"}},
    {"a closure keeps the outer call's arguments alive", 6,
     // function outer(x) { return function() {}; }  keep = outer({}); then collect.
     "DefineFunction \"outer\", \"x\"\nDefineFunction \"\"\nEndFunction\nReturn\nEndFunction\n"
     "Push \"keep\", 0\nInitObject\nPush 1, \"outer\"\nCallFunction\nSetVariable\n"
     "Push \"keep\"\nGetVariable\nTypeOf",
     {"'function'"}},
    {"no super below version 6", 5,
     "DefineFunction \"f\"\nPush \"super\"\nGetVariable\nTypeOf\nPush \"arguments\"\nGetVariable\n"
     "Push \"length\"\nGetMember\nStringAdd\nReturn\nEndFunction\nPush 4, 1, \"f\"\nCallFunction",
     {"'undefined1'"}},
    {"constructor sees arguments and super", 6,
     "DefineFunction \"C\", \"a\"\nPush \"this\"\nGetVariable\nPush \"n\"\nPush \"arguments\"\nGetVariable\n"
     "Push \"0\"\nGetMember\nSetMember\nPush \"this\"\nGetVariable\nPush \"s\"\nPush \"super\"\nGetVariable\n"
     "TypeOf\nSetMember\nEndFunction\n"
     "Push \"c\", 6, 1, \"C\"\nNewObject\nSetVariable\n"
     "Push \"c\"\nGetVariable\nPush \"n\"\nGetMember\nPush \"c\"\nGetVariable\nPush \"s\"\nGetMember",
     {"6", "'object'"}},
    // Locals kept in slots until something needs the call object.
    {"a closure defined after locals were set sees their current values", 6,
     // function f(a) { var l = 2; a = 5; var c = function() { return a + l; }; l = 3; return c(); }
     "DefineFunction \"f\", \"a\"\nPush \"l\", 2\nDefineLocal\nPush \"a\", 5\nSetVariable\n"
     "Push \"c\"\nDefineFunction \"\"\nPush \"a\"\nGetVariable\nPush \"l\"\nGetVariable\nAdd2\nReturn\n"
     "EndFunction\nDefineLocal\nPush \"l\", 3\nSetVariable\nPush 0, \"c\"\nCallFunction\nReturn\nEndFunction\n"
     "Push 1, 1, \"f\"\nCallFunction",
     {"8"}},
    {"a nested function defined in a loop", 6,
     // function f() { var i = 0; var s = ""; while (i < 3) { var g = function() { return i; };
     // s = s + g(); i = i + 1; } return s; }
     "DefineFunction \"f\"\nPush \"i\", 0\nDefineLocal\nPush \"s\", \"\"\nDefineLocal\n"
     "L0:\nPush \"i\"\nGetVariable\nPush 3\nLess2\nNot\nIf L1\n"
     "Push \"g\"\nDefineFunction \"\"\nPush \"i\"\nGetVariable\nReturn\nEndFunction\nDefineLocal\n"
     "Push \"s\", \"s\"\nGetVariable\nPush 0, \"g\"\nCallFunction\nStringAdd\nSetVariable\n"
     "Push \"i\", \"i\"\nGetVariable\nIncrement\nSetVariable\nJump L0\n"
     "L1:\nPush \"s\"\nGetVariable\nReturn\nEndFunction\nPush 0, \"f\"\nCallFunction",
     {"'012'"}},
    {"a parameter can be deleted, a declared local cannot", 6,
     // After the delete, "a" is the timeline's again.
     "Push \"a\", \"t\"\nSetVariable\nDefineFunction \"f\", \"a\"\nPush \"l\", 1\nDefineLocal\n"
     "Push \"a\"\nDelete2\nPush \"a\"\nGetVariable\nStringAdd\nPush \"l\"\nDelete2\nStringAdd\nReturn\n"
     "EndFunction\nPush 1, 1, \"f\"\nCallFunction",
     {"'truetfalse'"}},
    {"DefineLocal of a parameter sets the parameter, which stays deletable", 6,
     "DefineFunction \"f\", \"a\"\nPush \"A\", 9\nDefineLocal\nPush \"a\"\nGetVariable\n"
     "Push \"arguments\"\nGetVariable\nPush \"0\"\nGetMember\nAdd2\nPush \"a\"\nDelete2\nStringAdd\n"
     "Return\nEndFunction\nPush 1, 1, \"f\"\nCallFunction",
     {"'10true'"}},
    {"undeclared names fall through to the timeline", 5,
     "Push \"u\", 4\nSetVariable\nDefineFunction \"f\", \"a\"\nPush \"u\"\nGetVariable\n"
     "Push \"nope\"\nGetVariable\nTypeOf\nStringAdd\nPush \"w\", 3\nSetVariable\nReturn\nEndFunction\n"
     "Push 0, \"f\"\nCallFunction\nPush \"w\"\nGetVariable",
     {"'4undefined'", "3"}},
    {"this is a local, read by any case", 6,
     "Push \"o\"\nGetVariable\nPush \"m\"\nDefineFunction \"\", \"x\"\nPush \"THIS\"\nGetVariable\n"
     "Push \"tag\"\nGetMember\nPush \"X\"\nGetVariable\nStringAdd\nReturn\nEndFunction\nSetMember\n"
     "Push 2, 1, \"o\"\nGetVariable\nPush \"m\"\nCallMethod",
     {"'!2'"}},
    {"more locals than slots", 6,
     // Nine declared locals, then the first and the last read back.
     "DefineFunction \"f\", \"a\"\nPush \"b\", 2\nDefineLocal\nPush \"c\", 3\nDefineLocal\n"
     "Push \"d\", 4\nDefineLocal\nPush \"e\", 5\nDefineLocal\nPush \"g\", 6\nDefineLocal\n"
     "Push \"h\", 7\nDefineLocal\nPush \"i\", 8\nDefineLocal\nPush \"j\", 9\nDefineLocal\n"
     "Push \"k\", 10\nDefineLocal\nPush \"a\"\nGetVariable\nPush \"b\"\nGetVariable\nAdd2\n"
     "Push \"k\"\nGetVariable\nAdd2\nReturn\nEndFunction\nPush 1, 1, \"f\"\nCallFunction",
     {"13"}},
};

// Runs one case on a host of its own, so variables, kept literals and objects from one mode cannot
// influence the other.
Stack RunCase(const Case& c, bool fast) {
  ScriptHost host(c.version);
  // The mode has to be chosen before Run, because the calls that build "arguments" and "super"
  // happen inside it.
  host.Scripts()->SetFastPaths(fast);
  // The prelude goes into the same action list as the program, so the variable o exists by the
  // time the first call is made.
  host.Run(std::string(kPrelude) + c.program);
  Stack out = host.StackTexts();
  // The texts are already copied into out, so this collection cannot change the result. It sends
  // the objects each case leaves behind, including closures over finished calls, through the
  // collector in both modes.
  host.CollectGarbageNow();
  return out;
}

// Two comparisons are needed. Eager against lazy shows that both modes agree, but would also pass
// if both were wrong in the same way; lazy against the table pins the value itself. Both are
// EXPECT checks, so one failing case does not hide the ones after it.
TEST(LazyCallParts, EveryObservationMatchesTheEagerPath) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const Stack eager = RunCase(c, false);
    const Stack lazy = RunCase(c, true);
    EXPECT_EQ(eager, lazy);
    EXPECT_EQ(lazy, c.expected);
  }
}

// Number of objects the collector's registry holds, or 0 when the host has no registry. The tests
// below compare it before and after a step, so it means something only right after
// CollectGarbageNow; otherwise garbage waiting to be collected is counted too.
int32_t ObjectCount(ScriptHost& host) {
  return host.objectRegistry ? host.objectRegistry->ObjectCount() : 0;
}

// o.f = a closure made in a call that got o as its argument: o -> closure ->
// the call object -> its arguments -> o. Unreachable once o's variable is
// cleared, whether or not "arguments" was ever made.
TEST(LazyCallParts, CycleThroughArgumentsIsCollected) {
  // The empty body never looks at "arguments", so with the fast paths on the cycle has to be found
  // without that array. The second body reads it once and drops it, which forces it into being and
  // adds it to the cycle.
  const char* const bodies[] = {"", "Push \"arguments\"\nGetVariable\nPop\n"};
  for (bool fast : {false, true}) {
    for (const char* body : bodies) {
      // The label describes what the body does: on the reference path "never made" only means that
      // the script never reads "arguments", since that path builds it at the call anyway.
      SCOPED_TRACE(std::string(fast ? "fast " : "reference ") + (*body ? "made" : "never made"));
      ScriptHost host(6);
      host.Scripts()->SetFastPaths(fast);
      // Only defines the function, which in source form is make(x) { x.f = function() {}; }.
      // Running the definition apart from the call lets its own objects settle into the baseline
      // count.
      host.Run("DefineFunction \"make\", \"x\"\n" + std::string(body) +
               "Push \"x\"\nGetVariable\nPush \"f\"\nDefineFunction \"\"\nEndFunction\nSetMember\nEndFunction\n");
      host.CollectGarbageNow();
      // Baseline with make defined and collected. The test ends by demanding exactly this number
      // again, so anything that lives as long as the host has to exist by now.
      const int32_t before = ObjectCount(host);
      // Creates an empty object in o and passes it to make, which hangs the closure on it. The Pop
      // drops the call's undefined result, leaving the stack empty and the variable o as the
      // script's way to the cycle.
      host.Run(
          "Push \"o\", 0\nInitObject\nSetVariable\n"
          "Push \"o\"\nGetVariable\nPush 1, \"make\"\nCallFunction\nPop\n");
      // The variable still holds o here, so this collection must keep the whole cycle.
      host.CollectGarbageNow();
      // o, its closure and that closure's prototype, the call object; the
      // arguments array once made.
      EXPECT_GE(ObjectCount(host), before + 4);
      // Reads o.f first, to show that the closure survived the collection, then clears the
      // variable. TypeOf turns the function into a text before it stays on the stack; the function
      // itself lying there would keep the cycle alive and spoil the final count.
      host.Run("Push \"o\"\nGetVariable\nPush \"f\"\nGetMember\nTypeOf\nPush \"o\", undefined\nSetVariable");
      EXPECT_EQ(host.StackTexts(), (Stack{"'function'"}));
      host.CollectGarbageNow();
      // Equality, not an upper bound: one object left over from the cycle, or one of the baseline
      // objects freed by mistake, fails the test.
      EXPECT_EQ(ObjectCount(host), before);
    }
  }
}

// Collects at every Trace, in the middle of the running code.
class CollectingHost : public ScriptHost {
 public:
  explicit CollectingHost(int32_t version) : ScriptHost(version) {}
  // The base class handles the text first, then the collection runs while the Trace action is
  // still being executed. The locals of the calling function are in use at that moment, so the
  // collector must find them as roots.
  void TraceText(const char* text) override {
    ScriptHost::TraceText(text);
    CollectGarbageNow();
  }
};

// A collection during a call keeps what only the call's locals hold (its
// argument, a parameter and a declared local), then frees them with the call.
TEST(LazyCallParts, CollectionInACallKeepsItsLocals) {
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "reference");
    CollectingHost host(6);
    host.Scripts()->SetFastPaths(fast);
    // Source form: f(a) { var l = {tag: "L"}; trace("x"); return a.tag + l.tag + arguments[0].tag;
    // }. The trace comes after l is set and before anything is read, so every read afterwards
    // depends on the objects having survived the collection.
    host.Run("DefineFunction \"f\", \"a\"\nPush \"l\", \"tag\", \"L\", 1\nInitObject\nDefineLocal\n"
             "Push \"x\"\nTrace\nPush \"a\"\nGetVariable\nPush \"tag\"\nGetMember\n"
             "Push \"l\"\nGetVariable\nPush \"tag\"\nGetMember\nStringAdd\n"
             "Push \"arguments\"\nGetVariable\nPush \"0\"\nGetMember\nPush \"tag\"\nGetMember\nStringAdd\n"
             "Return\nEndFunction\n");
    host.CollectGarbageNow();
    const int32_t before = ObjectCount(host);
    // The argument object is built directly on the stack and never stored in a variable, so once
    // the call has taken it, nothing but the call can keep it alive.
    host.Run("Push \"tag\", \"A\", 1\nInitObject\nPush 1, \"f\"\nCallFunction");
    // The three letters come from the three places checked: A through the parameter, L through the
    // declared local, and A again through arguments[0].
    EXPECT_EQ(host.StackTexts(), (Stack{"'ALA'"}));
    // Emptied before the collection so that no leftover stack entry can act as a root when the
    // count is compared with the baseline.
    host.Stack().Clear();
    host.CollectGarbageNow();
    EXPECT_EQ(ObjectCount(host), before);
  }
}

// SetTarget in a function body moves the clip entry of the scope to the
// target's clip, under the call's locals (below version 6 the scope is the
// global object and the clip, above it also the queued actions' locals).
TEST(LazyCallParts, SetTargetInACallReadsTheTargetsVariables) {
  // The four runs cover both modes in both versions: 0 is version 5 reference, 1 version 5 fast, 2
  // version 6 reference and 3 version 6 fast.
  for (int32_t run = 0; run < 4; ++run) {
    const bool fast = run % 2 != 0;
    const int32_t version = run < 2 ? 5 : 6;
    SCOPED_TRACE(std::string(fast ? "fast v" : "reference v") + std::to_string(version));
    ScriptHost host(version);
    scripttest::ClipTree tree(host);
    // The child clip must exist before the script runs, because the script selects it by name with
    // SetTarget.
    tree.Clip(tree.level0, "kid");
    host.Scripts()->SetFastPaths(fast);
    // The set-up leaves v as 2 on the main timeline and 1 on kid. In f(5) the first read of v
    // happens with kid as target and gives 1, the parameter a still gives 5, and after SetTarget
    // with an empty name v gives 2 again. Joined as texts that is 152. A read taken from the wrong
    // clip, or a local hidden by the change of target, alters one digit.
    host.Run(
        "Push \"v\", 2\nSetVariable\nSetTarget \"kid\"\nPush \"v\", 1\nSetVariable\nSetTarget \"\"\n"
        "DefineFunction \"f\", \"a\"\nSetTarget \"kid\"\nPush \"v\"\nGetVariable\nPush \"a\"\nGetVariable\n"
        "StringAdd\nPush \"w\", 3\nSetVariable\nSetTarget \"\"\nPush \"v\"\nGetVariable\nStringAdd\nReturn\n"
        "EndFunction\nPush 5, 1, \"f\"\nCallFunction");
    EXPECT_EQ(host.StackTexts(), (Stack{"'152'"}));
    // w was assigned while kid was the target, so it must not turn up among the variables that
    // host.Variable reads.
    EXPECT_EQ(host.Variable("w"), "undefined");
  }
}

// Each call deeper than the limit stops the scripts where they stand; the
// deepest call that ran set d. The first call is made at depth 1 (the queued
// actions' context), so the calls at depths 1 to 255 run.
TEST(LazyCallParts, RecursionStopsAtTheSameDepth) {
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "reference");
    // A new host for each mode is essential: passing the depth limit aborts the scripts, and an
    // aborted host runs no further actions until it is reset.
    ScriptHost host(6);
    host.Scripts()->SetFastPaths(fast);
    // Source form: f(n) { var l = n; d = l; return f(n + 1); }, started with n = 1. d is assigned
    // before the recursive call, since nothing after that call runs once the limit stops the
    // scripts. Passing n through the local l also checks that each depth reads its own local.
    host.Run(
        "DefineFunction \"f\", \"n\"\nPush \"l\"\nPush \"n\"\nGetVariable\nDefineLocal\n"
        "Push \"d\"\nPush \"l\"\nGetVariable\nSetVariable\n"
        "Push \"n\"\nGetVariable\nIncrement\nPush 1, \"f\"\nCallFunction\nReturn\nEndFunction\n"
        "Push 1, 1, \"f\"\nCallFunction");
    // n equals the depth at which the call is made, so the last call that ran leaves 255 in d. An
    // off-by-one in either mode's depth count would show as 254 or 256.
    EXPECT_EQ(host.Variable("d"), "255");
  }
}

}  // namespace

namespace {

// Random bodies that read and write the parameters, "arguments" and its
// members and "super" in any order, called with any number of arguments as
// a function, a method and a constructor: the traces must not depend on
// when "arguments" and "super" are made.
std::string RandomCallProgram(std::mt19937& random) {
  const char* const values[] = {"1", "\"s\"", "null", "undefined", "true", "2.5"};
  // Returns a std::string rather than the bare pointer, so the pieces below can be joined with +
  // even when the other operand is a literal.
  auto value = [&] { return std::string(values[random() % std::size(values)]); };
  // Between 0 and 3 parameters, named p0 to p2 at most. The body picks from p0 to p3, so p3 is
  // always undeclared and the others sometimes are; such names are looked up outside the call's
  // parameters.
  const int32_t params = static_cast<int32_t>(random() % 4);
  std::string s = std::string(kPrelude) + "DefineFunction \"f\"";
  for (int32_t p = 0; p < params; ++p) s += ", \"p" + std::to_string(p) + "\"";
  s += "\n";
  const int32_t ops = 1 + static_cast<int32_t>(random() % 8);
  for (int32_t i = 0; i < ops; ++i) {
    // Both draws are made for every operation, even when the chosen one uses neither. Adding,
    // removing or reordering a draw shifts the generator and so changes all programs that follow.
    const std::string index = std::to_string(random() % 4);
    const std::string param = "\"p" + std::to_string(random() % 4) + "\"";
    switch (random() % 11) {
      case 0:
        s += "Push \"arguments\"\nGetVariable\nPush \"" + index + "\"\nGetMember\nTrace\n";
        break;
      case 1:
        s += "Push \"arguments\"\nGetVariable\nPush \"length\"\nGetMember\nTrace\n";
        break;
      case 2:
        s += "Push " + param + "\nGetVariable\nTrace\n";
        break;
      case 3:
        // Together with the reads of arguments members, this checks that writing a parameter
        // leaves the passed value in "arguments" alone, even if that object is first looked at
        // after the write.
        s += "Push " + param + ", " + value() + "\nSetVariable\n";
        break;
      case 4:
        s += "Push \"arguments\"\nGetVariable\nPush \"" + index + "\", " + value() + "\nSetMember\n";
        break;
      case 5:
        s += "Push \"super\"\nGetVariable\nTypeOf\nTrace\n";
        break;
      case 6:
        s += "Push \"arguments\"\nGetVariable\nPush \"callee\"\nGetMember\nPush \"f\"\nGetVariable\n"
             "StrictEquals\nTrace\n";
        break;
      case 7:
        s += "Push \"arguments\"\nGetVariable\nPush \"caller\"\nGetMember\nTypeOf\nTrace\n";
        break;
      case 8:
        // The result of the delete is traced, so both modes must agree on whether it succeeded.
        // The std::string around the choice is required, since two character pointers cannot be
        // added.
        s += std::string(random() % 2 ? "Push \"arguments\"\n" : "Push \"super\"\n") + "Delete2\nTrace\n";
        break;
      case 9:
        // Replaces "arguments" with a plain value. Operations drawn later in the same body then
        // work on that value instead of the object, and must still agree in both modes.
        s += "Push \"arguments\", " + value() + "\nDefineLocal\n";
        break;
      default:
        s += "Push \"arguments\"\nGetVariable\nPush \"arguments\"\nGetVariable\nStrictEquals\nTrace\n";
        break;
    }
  }
  // Every body ends by returning "arguments", so it is read at least once even when no operation
  // touched it, and what it holds outlives the call.
  s += "Push \"arguments\"\nGetVariable\nReturn\nEndFunction\n";
  for (int32_t call = 0; call < 3; ++call) {
    // 0 to 4 arguments against 0 to 3 parameters gives calls with too few, the right number and
    // too many.
    const int32_t argc = static_cast<int32_t>(random() % 5);
    std::string args;
    for (int32_t a = 0; a < argc; ++a) args += value() + ", ";
    // The count goes last, on top of the arguments. With two arguments the list may read 1, null,
    // 2, which passes null first and 1 second; with none it is just 0.
    args += std::to_string(argc);
    switch (random() % 3) {
      case 0:
        s += "Push " + args + ", \"f\"\nCallFunction\n";
        break;
      case 1:
        // Stores f as o.m and calls it as a method. The function is fetched before the name "m" is
        // pushed, so StackSwap is needed to give SetMember its order of object, name, value.
        s += "Push " + args + "\nPush \"o\"\nGetVariable\nPush \"f\"\nGetVariable\nPush \"m\"\nStackSwap\n"
             "SetMember\nPush " + args + "\nPush \"o\"\nGetVariable\nPush \"m\"\nCallMethod\n";
        break;
      default:
        s += "Push " + args + ", \"f\"\nNewObject\n";
        break;
    }
    // Reduces each call's result to its type name and takes it off the stack. It also gives every
    // program at least three traces, on which the check for empty traces in the test below relies.
    s += "TypeOf\nTrace\n";
  }
  return s;
}

TEST(LazyCallParts, RandomBodiesTraceTheSameEitherWay) {
  // The seed is fixed and the sequence of std::mt19937 is set by the C++ standard, so each run
  // tests the same 300 programs. The generator carries on from round to round, so a later program
  // cannot be produced without the earlier ones.
  std::mt19937 random(20261231);
  for (int32_t round = 0; round < 300; ++round) {
    const std::string program = RandomCallProgram(random);
    // Prints the whole script on a failure, which is enough to run it again by itself.
    SCOPED_TRACE(program);
    // Index 0 holds the reference run and index 1 the run with fast paths.
    std::vector<std::string> traces[2];
    Stack stacks[2];
    for (int32_t fast = 0; fast < 2; ++fast) {
      ScriptHost host(6);
      host.Scripts()->SetFastPaths(fast != 0);
      host.Run(program);
      traces[fast] = host.traces;
      stacks[fast] = host.StackTexts();
      host.CollectGarbageNow();
    }
    // ASSERT ends the test at the first program that differs, instead of repeating the same
    // disagreement for many rounds.
    ASSERT_EQ(traces[0], traces[1]);
    ASSERT_EQ(stacks[0], stacks[1]);
    // Two runs that did nothing would compare equal, for instance if the program stopped before
    // its first call. Requiring a trace rules that out.
    ASSERT_FALSE(traces[1].empty());
  }
}

}  // namespace

TEST(LazyCallParts, CallPartNamesMatchInEitherCase) {
  // The call's own members, ASCII case folded; near names and others are not.
  const struct {
    // The odd entries guard the case folding. The control byte 0x14 and the digit 4 (0x34) share
    // their low five bits with t (0x74) and T (0x54), so a comparison that looked at those bits
    // alone would take both for "this". The bytes 0x01 and 0x13 stand in the same relation to A
    // and S.
    const char* name;
    bool part;
  } cases[] = {{"this", true},      {"THIS", true},       {"tHiS", true},    {"arguments", true},
               {"Arguments", true}, {"ARGUMENTS", true},  {"super", true},   {"SUPER", true},
               {"sUpEr", true},     {"thi", false},       {"thiss", false},  {"argument", false},
               {"supers", false},   {"", false},          {"fib", false},    {"n", false},
               {"\x14his", false},  {"\x01rguments", false}, {"\x13uper", false}, {"4his", false}};
  for (const auto& c : cases) EXPECT_EQ(IsCallPartName(c.name), c.part) << c.name;
  // A missing name is a permitted input and must give false, just as the empty name does.
  EXPECT_FALSE(IsCallPartName(nullptr));
}
