// The instructions, one table row per case: the list in assembler text, the
// movie version it runs as, and the values it leaves on the stack (bottom
// first; strings quoted). Expected values follow from the instruction
// definitions, not from running the code.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ClipTree.h"
#include "InterpreterFixture.h"
#include "ScriptTestSupport.h"
#include "tools/moviebuild/MovieBuilder.h"
#include "tools/moviebuild/Opcodes.h"

using vmtest::ScriptHost;

namespace {

struct OpCase {
  // Part of the case because the same list can end differently: 1 divided by 0 leaves Infinity in
  // versions 5 and 6 but the string '#ERROR#' in version 4.
  int32_t version;
  const char* text;
  std::vector<std::string> stack;
};

class OpcodeCases : public ::testing::TestWithParam<OpCase> {};

// Each row gets its own host, so variables and registers set by one row can't reach another. The
// whole stack is compared, so a surplus value fails too.
TEST_P(OpcodeCases, LeavesExpectedStack) {
  const OpCase& c = GetParam();
  ScriptHost host(c.version);
  host.Run(c.text);
  EXPECT_EQ(host.StackTexts(), c.stack) << "version " << c.version << ":\n" << c.text;
}

// Some results are easy to misread. The accented letter takes two bytes in UTF-8, so the same text
// has length 5 in version 6 and 6 in version 5. Shift counts use their low five bits: 33 acts as
// 1, so 1 becomes 2. 4294967297 is 2^32 + 1 and wraps to 1. StringExtract counts from 1, so 2, 3
// on abcdef gives bcd. Popping an empty stack is no error and yields undefined. A pool index past
// the end, 5 in a pool of two, gives the first entry, but without a pool the result is undefined.
const OpCase kCases[] = {
    // Arithmetic: a is the value below, b the top one.
    {6, "Push 7, 2\nSubtract", {"5"}},
    {6, "Push 7, 2\nDivide", {"3.5"}},
    {6, "Push 1, 0\nDivide", {"Infinity"}},
    {6, "Push -1, 0\nDivide", {"-Infinity"}},
    {6, "Push 0, 0\nDivide", {"NaN"}},
    {5, "Push 1, 0\nDivide", {"Infinity"}},
    {4, "Push 1, 0\nDivide", {"'#ERROR#'"}},
    {4, "Push 1, NaN\nDivide", {"'#ERROR#'"}},
    {6, "Push 7, 3\nModulo", {"1"}},
    {6, "Push 7, 0\nModulo", {"NaN"}},
    {6, "Push 2, 3\nMultiply", {"6"}},
    {6, "Push 4\nIncrement\nPush 4\nDecrement", {"5", "3"}},
    // Comparisons.
    {6, "Push 1, 1\nEquals", {"true"}},
    {6, "Push NaN, NaN\nEquals", {"false"}},
    {6, "Push 1, 2\nLess", {"true"}},
    {6, "Push 2, 1\nLess", {"false"}},
    {6, "Push NaN, 1\nLess", {"true"}},
    {6, "Push 1, 2\nLess2", {"true"}},
    {6, "Push NaN, 1\nLess2", {"undefined"}},
    {6, "Push 2, 1\nGreater", {"true"}},
    {6, "Push 1, NaN\nGreater", {"undefined"}},
    {6, "Push 1, \"1\"\nStrictEquals", {"false"}},
    {6, "Push 1, 1\nStrictEquals", {"true"}},
    {6, "Push 1, 0\nAnd\nPush 1, 0\nOr\nPush 0\nNot", {"false", "true", "true"}},
    // Strings.
    {6, "Push \"ab\", \"ab\"\nStringEquals", {"true"}},
    {6, "Push \"a\", \"b\"\nStringLess\nPush \"a\", \"b\"\nStringGreater", {"true", "false"}},
    {6, "Push \"ab\", \"cd\"\nStringAdd", {"'abcd'"}},
    {6, "Push \"h\\xC3\\xA9llo\"\nStringLength", {"5"}},
    {5, "Push \"h\\xC3\\xA9llo\"\nStringLength", {"6"}},
    {6, "Push \"abcdef\", 2, 3\nStringExtract", {"'bcd'"}},
    {6, "Push \"A\"\nCharToAscii\nPush 66\nAsciiToChar", {"65", "'B'"}},
    {5, "Push \"\"\nCharToAscii", {"0"}},
    {6, "Push 1, \"2\"\nAdd2\nPush 1, 2\nAdd2", {"'12'", "3"}},
    {6, "Push \"h\\xC3\\xA9\", \"\\xE2\\x82\\xAC!\"\nAdd2\nStringLength", {"4"}},
    {6, "Push \"\", \"ab\"\nAdd2\nPush \"ab\", \"\"\nAdd2", {"'ab'", "'ab'"}},
    {5, "Push \"h\\xC3\\xA9\", \"x\"\nAdd2\nStringLength", {"4"}},
    {6, "Push \"12\"\nToNumber\nPush 12\nToString", {"12", "'12'"}},
    // Integers.
    {6, "Push -2.7\nToInteger\nPush 4294967297.0\nToInteger\nPush NaN\nToInteger", {"-2", "1", "0"}},
    {6, "Push 12, 10\nBitAnd\nPush 12, 10\nBitOr\nPush 12, 10\nBitXor", {"8", "14", "6"}},
    {6, "Push 1, 31\nBitLShift\nPush -16, 2\nBitRShift", {"-2147483648", "-4"}},
    {6, "Push -1, 28\nBitURShift\nPush -1, 0\nBitURShift\nPush 1, 33\nBitLShift", {"15", "4294967295", "2"}},
    // Types.
    {6,
     "Push 1\nTypeOf\nPush \"s\"\nTypeOf\nPush undefined\nTypeOf\nPush null\nTypeOf",
     {"'number'", "'string'", "'undefined'", "'null'"}},
    // Stack.
    {6, "Push 5\nPushDuplicate", {"5", "5"}},
    {6, "PushDuplicate", {"undefined"}},
    {6, "Push 1, 2\nStackSwap", {"2", "1"}},
    {6, "Push 1, 2\nPop", {"1"}},
    {6, "Pop\nPop\nAdd", {"0"}},  // undefined counts as 0 before version 7
    // Registers.
    {6, "Push 9\nStoreRegister 1\nPop\nPush r:1", {"9"}},
    {6, "Push 9\nStoreRegister 4\nPop\nPush r:4", {"undefined"}},
    // Push entries.
    {6, "Push null, undefined, true, f:1.5, d:1.5, i:-1", {"null", "undefined", "true", "1.5", "1.5", "-1"}},
    {6, "Bytes 96 09 00 06 00 00 F8 3F 00 00 00 00", {"1.5"}},
    {6, "Push 7, type:12", {"7", "7"}},
    {6, "Push type:12", {"undefined"}},
    {6, "ConstantPool \"a\", \"b\"\nPush pool:1, pool:0, pool:5", {"'b'", "'a'", "'a'"}},
    {6, "Push pool:0", {"undefined"}},
    {6, "Bytes 96 04 00 00 61 62 63", {"undefined"}},  // string without its NUL
    // Objects.
    {6, "Push \"c\", \"b\", \"a\", 3\nInitArray\nPush \"0\"\nGetMember", {"'a'"}},
    {6, "Push \"c\", \"b\", \"a\", 3\nInitArray\nPush \"length\"\nGetMember", {"3"}},
    {6, "Push 1, -1\nInitArray", {"1", "undefined"}},
    {6, "Push \"a\", 1, \"b\", 2, 2\nInitObject\nPush \"b\"\nGetMember", {"2"}},
    // The last pair is taken first, so "b" is the first member.
    {6, "Push \"a\", 1, \"b\", 2, 2\nInitObject\nEnumerate2", {"null", "'b'", "'a'"}},
    {6,
     "Push \"o\", \"a\", 1, 1\nInitObject\nSetVariable\nPush \"o\"\nGetVariable\nPush \"a\"\nDelete\n"
     "Push \"o\"\nGetVariable\nPush \"a\"\nGetMember",
     {"true", "undefined"}},
    {6,
     "Push \"o\", 0\nInitObject\nSetVariable\nPush \"o\"\nGetVariable\nPush \"k\", 7\nSetMember\n"
     "Push \"o\"\nGetVariable\nPush \"k\"\nGetMember",
     {"7"}},
    {6, "Push 1, \"x\"\nGetMember", {"undefined"}},
    {6, "Push \"x\", 5\nSetVariable\nPush \"x\"\nEnumerate", {"null"}},
    // Variables.
    {6,
     "Push \"x\", 3\nSetVariable\nPush \"x\"\nGetVariable\nPush \"x\"\nDelete2\nPush \"x\"\nGetVariable",
     {"3", "true", "undefined"}},
    {6, "Push \"y\"\nDefineLocal2\nPush \"y\"\nGetVariable\nPush \"y\"\nTypeOf", {"undefined", "'string'"}},
    // Control flow.
    {6, "Push 1\nIf yes\nPush \"no\"\nyes:\nPush \"yes\"", {"'yes'"}},
    {6, "Push 0\nIf yes\nPush \"no\"\nyes:\nPush \"yes\"", {"'no'", "'yes'"}},
    {6, "Jump over\nPush 1\nover:\nPush 2", {"2"}},
    {6, "Push 1\nEnd\nPush 2", {"1"}},
    {6, "Push 3\nReturn\nPush 4", {}},  // a queued list drops its returned value
    // No operation: skipped by length, nothing popped.
    {6, "Push 1\nOp 0x01\nOp 0xA5 01 02 03\nOp 0x38", {"1", "0"}},
    {6, "Push 2, 3\nAdd\nOp 0x38", {"5", "5"}},
    {6, "StrictMode 1\nPush undefined\nToString", {"'undefined'"}},
    // Nothing of the movie is loaded here: WaitForFrame skips.
    {6, "WaitForFrame 5, 1\nPush 1\nPush 2", {"2"}},
    {6, "Push 5\nWaitForFrame2 1\nPush 1\nPush 2", {"2"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, OpcodeCases, ::testing::ValuesIn(kCases));

// Independent stack effects: with a sentinel below and three zero operands
// pushed, each instruction must pop and push exactly this much.
struct Effect {
  uint8_t code;
  // No more than 3, since that's how many operands lie above the sentinel.
  int32_t pops;
  // Values left in place of the popped ones. The size check sees only pushes minus pops, so 2 and
  // 2 expects the same size as 0 and 0.
  int32_t pushes;
  const char* data;  // hex data for opcodes from 0x80
};

// Instructions that take a variable number of values are listed with what they pop when their
// count operand is 0, for instance 2 for 0x3D, CallFunction: a name and the count. A new row has
// to hold for operands that are all zero.
const Effect kEffects[] = {
    {0x0A, 2, 1, nullptr}, {0x0B, 2, 1, nullptr}, {0x0C, 2, 1, nullptr}, {0x0D, 2, 1, nullptr},
    {0x0E, 2, 1, nullptr}, {0x0F, 2, 1, nullptr}, {0x10, 2, 1, nullptr}, {0x11, 2, 1, nullptr},
    {0x12, 1, 1, nullptr}, {0x13, 2, 1, nullptr}, {0x14, 1, 1, nullptr}, {0x15, 3, 1, nullptr},
    {0x17, 1, 0, nullptr}, {0x18, 1, 1, nullptr}, {0x1C, 1, 1, nullptr}, {0x1D, 2, 0, nullptr},
    {0x20, 1, 0, nullptr}, {0x21, 2, 1, nullptr}, {0x22, 2, 1, nullptr}, {0x23, 3, 0, nullptr},
    {0x24, 3, 0, nullptr}, {0x25, 1, 0, nullptr}, {0x26, 1, 0, nullptr}, {0x27, 3, 0, nullptr},
    {0x28, 0, 0, nullptr}, {0x29, 2, 1, nullptr}, {0x30, 1, 1, nullptr}, {0x31, 1, 1, nullptr},
    {0x32, 1, 1, nullptr}, {0x33, 1, 1, nullptr}, {0x34, 0, 1, nullptr}, {0x35, 3, 1, nullptr},
    {0x36, 1, 1, nullptr}, {0x37, 1, 1, nullptr}, {0x38, 0, 1, nullptr}, {0x3A, 2, 1, nullptr},
    {0x3B, 1, 1, nullptr}, {0x3C, 2, 0, nullptr}, {0x3D, 2, 1, nullptr}, {0x3F, 2, 1, nullptr},
    {0x40, 2, 1, nullptr}, {0x41, 1, 0, nullptr}, {0x42, 1, 1, nullptr}, {0x43, 1, 1, nullptr},
    {0x44, 1, 1, nullptr}, {0x45, 1, 1, nullptr}, {0x46, 1, 1, nullptr}, {0x47, 2, 1, nullptr},
    {0x48, 2, 1, nullptr}, {0x49, 2, 1, nullptr}, {0x4A, 1, 1, nullptr}, {0x4B, 1, 1, nullptr},
    {0x4C, 0, 1, nullptr}, {0x4D, 2, 2, nullptr}, {0x4E, 2, 1, nullptr}, {0x4F, 3, 0, nullptr},
    {0x50, 1, 1, nullptr}, {0x51, 1, 1, nullptr}, {0x52, 3, 1, nullptr}, {0x53, 3, 1, nullptr},
    {0x54, 2, 1, nullptr}, {0x55, 1, 1, nullptr}, {0x60, 2, 1, nullptr}, {0x61, 2, 1, nullptr},
    {0x62, 2, 1, nullptr}, {0x63, 2, 1, nullptr}, {0x64, 2, 1, nullptr}, {0x65, 2, 1, nullptr},
    {0x66, 2, 1, nullptr}, {0x67, 2, 1, nullptr}, {0x68, 2, 1, nullptr}, {0x8D, 1, 0, "00"},
    {0x94, 1, 0, "00 00"}, {0x9D, 1, 0, "00 00"}, {0x9E, 1, 0, nullptr}, {0x9F, 1, 0, "00"},
    {0x87, 0, 0, "00"},    {0x89, 0, 0, "00"},    {0x99, 0, 0, "00 00"}, {0x08, 0, 0, nullptr},
    {0x09, 0, 0, nullptr}, {0x01, 0, 0, nullptr}, {0x5A, 0, 0, nullptr}, {0xC0, 0, 0, "01 02"},
};

TEST(InstructionStackEffects, MatchTheIndependentTable) {
  for (const Effect& e : kEffects) {
    // A fresh host per row: an instruction may change the target, the variables or the playing
    // state, and none of that may carry over to the next row.
    ScriptHost host(6);
    char line[64];
    if (e.code >= 0x80) {
      std::snprintf(line, sizeof line, "Op 0x%02X %s", e.code, e.data ? e.data : "");
    } else {
      std::snprintf(line, sizeof line, "Op 0x%02X", e.code);
    }
    // The sentinel first, then three operands of 0 (a zero count asks for
    // no further values, a zero constrain flag for no rectangle).
    host.Run(std::string("Push \"S\", 0, 0, 0\n") + line);
    const std::vector<std::string> stack = host.StackTexts();
    // 4 is the sentinel plus the three zeros. A row with 3 pops and 1 push expects 4 - 3 + 1 = 2;
    // one with 0 pops and 1 push expects 5.
    const int32_t expected = 4 - e.pops + e.pushes;
    // Has to be fatal: the next check reads the bottom element, which an empty stack doesn't have.
    // The code is widened to int because a uint8_t would print as a character.
    ASSERT_EQ(static_cast<int32_t>(stack.size()), expected) << "opcode 0x" << std::hex << int{e.code};
    // Catches errors that cancel out in the size. Popping 4 and pushing 2 instead of 3 and 1 also
    // leaves 2 values, but the sentinel is gone.
    EXPECT_EQ(stack[0], "'S'") << "opcode 0x" << std::hex << int{e.code};
  }
}

TEST(InstructionStackEffects, DescriptorsAgreeWithTheInstructionTable) {
  int count = 0;
  const OpcodeInfo* table = OpcodeTable(&count);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(ActionOperandDescriptor(table[i].code, 6), table[i].descriptor)
        << "opcode 0x" << std::hex << int{table[i].code};
  }
  // The lookup takes the movie version too, and the loop covers only version 6, so a version 5
  // answer is checked separately.
  EXPECT_EQ(ActionOperandDescriptor(Ops::kEquals2, 5), 0x1055);
  EXPECT_EQ(ActionOperandDescriptor(0xA0, 6), 0);
}

}  // namespace

// ---- URL requests ----

namespace {

struct UrlCase {
  const char* text;
  // 0 means the request is dropped; the fields after it are then ignored.
  int32_t count;
  const char* url;
  const char* target;
  // The flags as queued, not as written in the list: 0x40 goes in and 0 comes out, while 1, 2 and
  // 0x80 stay.
  int32_t flags;
  const char* post;  // null: none
};

class UrlRequests : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlRequests, AreRewrittenAndQueued) {
  const UrlCase& c = GetParam();
  ScriptHost host(6);
  // Sets a to 1 on the root timeline first, so that requests which send variables have a=1 to
  // send.
  host.Run(std::string("Push \"a\", 1\nSetVariable\n") + c.text);
  ScriptURLQueue& queue = host.actionHost->requests;
  ASSERT_EQ(queue.Count(), c.count) << c.text;
  if (!c.count) return;
  const ScriptURLQueue::Record* r = queue.Head();
  EXPECT_STREQ(r->url, c.url) << c.text;
  EXPECT_STREQ(r->target, c.target) << c.text;
  EXPECT_EQ(r->flags, c.flags) << c.text;
  // Both directions are checked: a row without post text requires a null pointer, so an empty
  // string wouldn't pass.
  if (c.post) {
    ASSERT_NE(r->postData, nullptr) << c.text;
    EXPECT_STREQ(r->postData, c.post) << c.text;
  } else {
    EXPECT_EQ(r->postData, nullptr) << c.text;
  }
}

// The separator depends on the address: x?b=2 becomes x?b=2&a=1, while an address without a query
// gets a question mark. With flag 2 the address stays as it is and a=1 goes into the post data.
// The mailto row keeps flag 2 but has no post data.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlRequests,
    ::testing::Values(
        UrlCase{"GetURL \"u\", \"w\"", 1, "u", "w", 0, nullptr},
        UrlCase{"Push \"u\", \"_blank\"\nGetURL2 0", 1, "u", "_blank", 0, nullptr},
        // A level target clears the timeline-path flag and stays.
        UrlCase{"Push \"u\", \"_level1\"\nGetURL2 0x40", 1, "u", "_level1", 0, nullptr},
        UrlCase{"Push \"u\", \"/\"\nGetURL2 0x40", 1, "u", "_level0", 0, nullptr},
        // A timeline target that names nothing drops the request.
        UrlCase{"Push \"u\", \"nosuch\"\nGetURL2 0x40", 0, "", "", 0, nullptr},
        // GET appends the timeline's variables; a bare host gets "/".
        UrlCase{"Push \"http://h.com\", \"\"\nGetURL2 1", 1, "http://h.com/?a=1", "", 1, nullptr},
        UrlCase{"Push \"http://h.com/x?b=2\", \"\"\nGetURL2 1", 1, "http://h.com/x?b=2&a=1", "", 1, nullptr},
        UrlCase{"Push \"http://h.com/x\", \"\"\nGetURL2 2", 1, "http://h.com/x", "", 2, "a=1"},
        UrlCase{"Push \"mailto:x@y\", \"\"\nGetURL2 2", 1, "mailto:x@y", "", 2, nullptr},
        UrlCase{"Push \"u\", \"w\"\nGetURL2 0x80", 1, "u", "w", 0x80, nullptr}));

// ---- Movies: frames, frame calls, tracing ----

std::vector<uint8_t> ThreeFrameMovie(const char* frame0, const char* frame1, const char* frame2) {
  MovieBuilder movie(6);
  const char* frames[3] = {frame0, frame1, frame2};
  for (const char* f : frames) {
    // A null text gives a frame without actions. ShowFrame is still called for it, so the movie
    // has three frames whatever is passed, and the frame indices used by the tests stay fixed.
    if (f) movie.DoAction(AssembleText(f));
    movie.ShowFrame();
  }
  return movie.Build();
}

TEST(MovieActions, FrameActionsRunOnTheFrameStep) {
  ScriptHost host(6);
  ASSERT_TRUE(host.ShowMovie(ThreeFrameMovie("Stop\nPush \"hello\"\nTrace", nullptr, nullptr)));
  host.Tick(1000);
  EXPECT_EQ(host.traces, (std::vector<std::string>{"hello"}));
}

// Two numberings meet here. Call takes a frame number from 1, so "3" is the last frame; GotoFrame
// counts from 0, so 1 is the second, and currentFrame ends as 1. Call finishes before the next
// instruction: the variable r it sets is read back and traced right after.
TEST(MovieActions, GotoFrameAndCallRunOnTheTimeline) {
  ScriptHost host(6);
  ASSERT_TRUE(
      host.ShowMovie(ThreeFrameMovie("Stop\nPush \"3\"\nCall\nPush \"r\"\nGetVariable\nTrace\nGotoFrame 1",
                                     "Stop\nPush \"second\"\nTrace", "Push \"r\", \"called\"\nSetVariable")));
  host.Tick(1000);
  host.Tick(1000);
  EXPECT_EQ(host.traces, (std::vector<std::string>{"called", "second"}));
  EXPECT_EQ(host.rootMovie.currentFrame, 1);
}

TEST(MovieActions, CallFrameRunsOneFrameNow) {
  ScriptHost host(6);
  ASSERT_TRUE(host.ShowMovie(ThreeFrameMovie("Stop", "Push \"frame one\"\nTrace", nullptr)));
  host.Tick(1000);
  // CallFrame counts from 0, and the trace is checked with no Tick in between, so the actions must
  // run inside the call.
  EXPECT_TRUE(host.CallFrame(&host.rootMovie, 1));
  EXPECT_EQ(host.traces, (std::vector<std::string>{"frame one"}));
  // With three frames the valid indices are 0 to 2; an index above or below that range is refused
  // with false.
  EXPECT_FALSE(host.CallFrame(&host.rootMovie, 7));
  EXPECT_FALSE(host.CallFrame(&host.rootMovie, -1));
}

TEST(ClipInstructions, EnumerateListsNamedChildrenFirstAndTargetPathNamesTheClip) {
  ScriptHost host(6);
  scripttest::ClipTree tree(host);
  tree.Clip(tree.level0, "kid1");
  tree.Clip(tree.level0, "kid2");
  // Enumerate2 pushes null first as the end mark, so it lies at the bottom with the names above
  // it.
  host.Run("Push \"_root\"\nGetVariable\nEnumerate2");
  std::vector<std::string> stack = host.StackTexts();
  ASSERT_GE(stack.size(), 3u);
  // Only the first three are compared, since the root may list further names after its children.
  EXPECT_EQ(std::vector<std::string>(stack.begin(), stack.begin() + 3),
            (std::vector<std::string>{"null", "'kid1'", "'kid2'"}));
  host.Stack().Clear();
  host.Run("Push \"kid2\"\nGetVariable\nTargetPath\nPush 5\nTargetPath");
  EXPECT_EQ(host.StackTexts(), (std::vector<std::string>{"'_level0.kid2'", "undefined"}));
}

TEST(ClipInstructions, SetTargetChangesTheActionTimeline) {
  ScriptHost host(6);
  scripttest::ClipTree tree(host);
  DisplayObject* kid = tree.Clip(tree.level0, "kid");
  scripttest::RecordingSink sink;
  host.debugSink = &sink;
  host.Run(
      "SetTarget \"kid\"\nPush \"v\", 1\nSetVariable\nSetTarget \"\"\nPush \"v\", 2\nSetVariable\n"
      "SetTarget \"nosuch\"\nPush \"w\", 3\nSetVariable");
  ScriptAtom v;
  // Read from the clip's own timeline: the first v went there, and the 2 written after SetTarget
  // with an empty name must not have replaced it.
  host.GetVariable(kid->timeline, "v", &v, nullptr, 0);
  EXPECT_EQ(host.Describe(v), "1");
  EXPECT_EQ(host.Variable("v"), "2");
  // The one error comes from SetTarget with a name that finds nothing; the assignment to w after
  // it adds no second one.
  EXPECT_EQ(sink.errors, (std::vector<int32_t>{0}));
  // The sink is declared after the host and so is destroyed first; it has to be detached before
  // that.
  host.debugSink = nullptr;
}

}  // namespace
