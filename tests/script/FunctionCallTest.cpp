// Function calls: arguments and parameters, "arguments", return values,
// constructors, closures, natives, methods, With and the scope rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InterpreterFixture.h"
#include "ScriptTestSupport.h"

using vmtest::ScriptHost;

namespace {

using Stack = std::vector<std::string>;

TEST(FunctionCall, FewerArgumentsLeaveParametersUndefined) {
  ScriptHost host(6);
  host.Run(
      "DefineFunction \"f\", \"a\", \"b\"\nPush \"b\"\nGetVariable\nTypeOf\nReturn\nEndFunction\n"
      "Push 1, 1, \"f\"\nCallFunction");
  EXPECT_EQ(host.StackTexts(), (Stack{"'undefined'"}));
}

TEST(FunctionCall, ExtraArgumentsAreOnlyInArguments) {
  ScriptHost host(6);
  host.Run(
      "DefineFunction \"f\", \"a\"\n"
      "Push \"arguments\"\nGetVariable\nPush \"length\"\nGetMember\n"
      "Push \"arguments\"\nGetVariable\nPush \"2\"\nGetMember\n"
      "Push \"a\"\nGetVariable\nAdd2\nAdd2\nReturn\nEndFunction\n"
      // f(10, 20, 30): arguments last first, then the count and the name.
      "Push 30, 20, 10, 3, \"f\"\nCallFunction");
  // length 3 + (arguments[2] 30 + a 10)
  EXPECT_EQ(host.StackTexts(), (Stack{"43"}));
}

TEST(FunctionCall, WithoutReturnGivesUndefined) {
  ScriptHost host(6);
  host.Run("DefineFunction \"f\"\nPush 1\nPop\nEndFunction\nPush 0, \"f\"\nCallFunction");
  EXPECT_EQ(host.StackTexts(), (Stack{"undefined"}));
}

TEST(FunctionCall, CallingANonFunctionDropsArgumentsAndGivesUndefined) {
  ScriptHost host(6);
  host.Run("Push \"S\", 3, 2, 2, \"nothing\"\nCallFunction");
  EXPECT_EQ(host.StackTexts(), (Stack{"'S'", "undefined"}));
}

TEST(FunctionCall, ConstructorReturningAnotherValueStillGivesTheNewObject) {
  ScriptHost host(6);
  host.Run(
      "DefineFunction \"C\"\nPush \"this\"\nGetVariable\nPush \"x\", 1\nSetMember\nPush "
      "5\nReturn\nEndFunction\n"
      "Push \"o\", 0, \"C\"\nNewObject\nSetVariable\n"
      "Push \"o\"\nGetVariable\nPush \"x\"\nGetMember\n"
      "Push \"o\"\nGetVariable\nTypeOf\n"
      "Push \"o\"\nGetVariable\nPush \"C\"\nGetVariable\nInstanceOf");
  EXPECT_EQ(host.StackTexts(), (Stack{"1", "'object'", "true"}));
}

TEST(FunctionCall, ClosureSeesTheOuterLocalsAfterTheOuterCallReturned) {
  ScriptHost host(6);
  host.Run(
      "DefineFunction \"outer\"\n"
      "  Push \"v\", 7\n  DefineLocal\n"
      "  DefineFunction \"inner\"\n    Push \"v\"\n    GetVariable\n    Return\n  EndFunction\n"
      "  Push \"inner\"\n  GetVariable\n  Return\n"
      "EndFunction\n"
      "Push \"g\", 0, \"outer\"\nCallFunction\nSetVariable\n"
      "Push 0, \"g\"\nCallFunction\n"
      // The local did not leak into the timeline.
      "Push \"v\"\nGetVariable");
  EXPECT_EQ(host.StackTexts(), (Stack{"7", "undefined"}));
}

TEST(FunctionCall, MethodCallSetsThis) {
  ScriptHost host(6);
  host.Run(
      "Push \"o\", \"k\", 4, 1\nInitObject\nSetVariable\n"
      "Push \"o\"\nGetVariable\nPush \"m\"\n"
      "DefineFunction \"\"\nPush \"this\"\nGetVariable\nPush \"k\"\nGetMember\nReturn\nEndFunction\n"
      "SetMember\n"
      "Push 0, \"o\"\nGetVariable\nPush \"m\"\nCallMethod\n"
      // A method of something that is no object: undefined.
      "Push 0, undefined, \"m\"\nCallMethod");
  EXPECT_EQ(host.StackTexts(), (Stack{"4", "undefined"}));
}

TEST(FunctionCall, NativeGetsArgumentsFirstFirst) {
  ScriptHost host(6);
  std::vector<std::string> seen;
  ScriptAtom native;
  scripttest::MakeNative(&native, &host, [&](NativeCallRecord& call) {
    for (int32_t i = 0; i < call.argc; ++i) seen.push_back(host.Describe(call.args[i]));
    call.result->SetNumber(99);
  });
  host.SetVariable(&host.rootMovie, "nat", native, false);
  host.Run("Push \"S\", \"c\", \"b\", \"a\", 3, \"nat\"\nCallFunction");
  EXPECT_EQ(seen, (Stack{"'a'", "'b'", "'c'"}));
  EXPECT_EQ(host.StackTexts(), (Stack{"'S'", "99"}));
}

TEST(FunctionCall, ArgumentCountIsClampedToTheStack) {
  ScriptHost host(6);
  int32_t argc = -1;
  ScriptAtom native;
  scripttest::MakeNative(&native, &host, [&](NativeCallRecord& call) { argc = call.argc; });
  host.SetVariable(&host.rootMovie, "nat", native, false);
  host.Run(
      "Push 1, 1000000000, \"nat\"\nCallFunction\nPush 1000000000\nInitArray\nPush \"length\"\nGetMember");
  // The call takes the one value there is; the array then takes the one
  // value left (the call's undefined result).
  EXPECT_EQ(argc, 1);
  EXPECT_EQ(host.StackTexts(), (Stack{"1"}));
}

TEST(FunctionCall, NativeCallsBackIntoScript) {
  // A native that calls a script function and uses its result (as
  // toString, watchers and getters do).
  ScriptHost host(6);
  ScriptAtom native;
  scripttest::MakeNative(&native, &host, [&](NativeCallRecord& call) {
    ScriptAtom fn;
    host.GetVariable(&host.rootMovie, "twice", &fn, nullptr, 0);
    ScriptAtom arg;
    arg.SetNumber(21);
    ScriptAtom result;
    host.CallFunction(fn.object, nullptr, 1, &arg, &result, false);
    call.result->Copy(result, false);
  });
  host.SetVariable(&host.rootMovie, "nat", native, false);
  host.Run(
      "DefineFunction \"twice\", \"x\"\nPush \"x\"\nGetVariable\nPush 2\nMultiply\nReturn\nEndFunction\n"
      "Push \"S\", 0, \"nat\"\nCallFunction");
  EXPECT_EQ(host.StackTexts(), (Stack{"'S'", "42"}));
}

TEST(FunctionCall, Version5FunctionsUseTheTimelineForNames) {
  ScriptHost host(5);
  host.Run(
      "DefineFunction \"f\"\nPush \"t\", 3\nSetVariable\nEndFunction\n"
      "Push 0, \"f\"\nCallFunction\nPop\nPush \"t\"\nGetVariable");
  EXPECT_EQ(host.StackTexts(), (Stack{"3"}));
}

TEST(FunctionCall, DefiningMoviesVersionRunsTheBody) {
  // A function made by version-6 code keeps version-6 rules (here: strings
  // count UTF-8 characters) when code of a version-5 movie calls it.
  ScriptHost host(6);
  host.Run("DefineFunction \"len\", \"s\"\nPush \"s\"\nGetVariable\nStringLength\nReturn\nEndFunction");
  host.rootMovie.version = 5;
  host.Run("Push \"h\\xC3\\xA9\", 1, \"len\"\nCallFunction\nPush \"h\\xC3\\xA9\"\nStringLength");
  EXPECT_EQ(host.StackTexts(), (Stack{"2", "3"}));
}

// ---- Scope and With ----

TEST(ScopeRules, WithFindsMembersAndEndsWithItsBlock) {
  ScriptHost host(6);
  host.Run(
      "Push \"x\", \"outer\"\nSetVariable\n"
      "Push \"x\", \"inner\", 1\nInitObject\n"
      "With\nPush \"x\"\nGetVariable\nEndWith\n"
      "Push \"x\"\nGetVariable");
  EXPECT_EQ(host.StackTexts(), (Stack{"'inner'", "'outer'"}));
}

TEST(ScopeRules, WithOnANonObjectSkipsItsBlock) {
  scripttest::RecordingSink sink;
  ScriptHost host(6);
  host.debugSink = &sink;
  host.Run("Push 3\nWith\nPush \"in\"\nEndWith\nPush \"after\"");
  EXPECT_EQ(host.StackTexts(), (Stack{"'after'"}));
  EXPECT_EQ(sink.errors, (std::vector<int32_t>{2}));
  host.debugSink = nullptr;
}

TEST(ScopeRules, WithNestingStopsWhenTheChainIsFull) {
  // A frame script's chain starts with three entries (_global, the clip,
  // the activation object); With blocks fill the rest of the 16, and the
  // next block is skipped whole.
  std::string text = "Push \"x\", 0\nSetVariable\n";
  const int32_t depth = kMaxScopeEntries - 3 + 1;
  for (int32_t i = 0; i < depth; ++i) text += "Push 0\nInitObject\nWith\n";
  text += "Push \"x\"\nPush \"x\"\nGetVariable\nIncrement\nSetVariable\n";
  for (int32_t i = 0; i < depth; ++i) text += "EndWith\n";
  text += "Push \"x\"\nGetVariable";
  scripttest::RecordingSink sink;
  ScriptHost host(6);
  host.debugSink = &sink;
  host.Run(text);
  EXPECT_EQ(host.StackTexts(), (Stack{"0"}));
  EXPECT_EQ(sink.errors, (std::vector<int32_t>{2}));
  host.debugSink = nullptr;
}

}  // namespace

namespace {

TEST(HandlerEntries, CallTheClipsMethodByEventName) {
  ScriptHost host(6);
  host.Run(
      "Push \"onEnterFrame\"\nDefineFunction \"\"\nPush \"ran\", 1\nSetVariable\nEndFunction\nSetVariable");
  // Handler id 1 is "onEnterFrame".
  ASSERT_TRUE(host.displayList.frameActionQueue.Add(nullptr, nullptr, &host.rootMovie, 1, &host.domain,
                                                    &host.rootMovie));
  host.RunActions(true);
  EXPECT_EQ(host.Variable("ran"), "1");
  EXPECT_EQ(host.Stack().Count(), 0);
}

}  // namespace

namespace {

TEST(FunctionCall, SuperFindsTheMethodOfTheClassAboveWithTheSameThis) {
  ScriptHost host(6);
  host.Run(
      // function A() {}  A.prototype.m = function() { return "A" + this.tag; }
      "DefineFunction \"A\"\nEndFunction\n"
      "Push \"A\"\nGetVariable\nPush \"prototype\"\nGetMember\nPush \"m\"\n"
      "DefineFunction \"\"\nPush \"A\", \"this\"\nGetVariable\nPush "
      "\"tag\"\nGetMember\nAdd2\nReturn\nEndFunction\n"
      "SetMember\n"
      // function B() {}  B.prototype = new A();  B.prototype.m = function() { return "B" + super.m(); }
      "DefineFunction \"B\"\nEndFunction\n"
      "Push \"B\"\nGetVariable\nPush \"prototype\", 0, \"A\"\nNewObject\nSetMember\n"
      "Push \"B\"\nGetVariable\nPush \"prototype\"\nGetMember\nPush \"m\"\n"
      "DefineFunction \"\"\nPush \"B\", 0, \"super\"\nGetVariable\nPush "
      "\"m\"\nCallMethod\nAdd2\nReturn\nEndFunction\n"
      "SetMember\n"
      // b = new B(); b.tag = "!"; b.m()
      "Push \"b\", 0, \"B\"\nNewObject\nSetVariable\n"
      "Push \"b\"\nGetVariable\nPush \"tag\", \"!\"\nSetMember\n"
      "Push 0, \"b\"\nGetVariable\nPush \"m\"\nCallMethod");
  EXPECT_EQ(host.StackTexts(), (Stack{"'BA!'"}));
}

}  // namespace
