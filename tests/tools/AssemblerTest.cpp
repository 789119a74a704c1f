/*
 * Pins the action assembler from both ends: source text goes through AssembleText and is compared
 * with byte lists, and bytes go through Disassemble and back into AssembleText. The hand-worked
 * byte tables fix the encoding itself, while the round trips show that the two directions agree,
 * so a mistake shared by both directions is caught by the tables alone. Further tests drive the
 * Assembler and ActionWriter classes directly, push offsets and sizes to their limits, match error
 * messages, compare the opcode table with a list of gaps, and find assembled actions again inside
 * a built movie.
 */
#include "tools/moviebuild/Assembler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "movie/MovieHeader.h"
#include "movie/StreamReader.h"
#include "tools/moviebuild/ActionWriter.h"
#include "tools/moviebuild/Disassembler.h"
#include "tools/moviebuild/MovieBuilder.h"
#include "tools/moviebuild/Opcodes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Formats bytes for failure messages, as in "96 0C ". The buffer holds exactly two hex digits, the
// space and the terminating NUL.
std::string Hex(const Bytes& b) {
  std::string s;
  char buf[4];
  for (uint8_t c : b) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    s += buf;
  }
  return s;
}

// Byte-exact output, worked out by hand from the record layout: opcode, and
// from 0x80 a u16 length and the data; offsets count from the next record.
TEST(AssemblerTest, HandCheckedEncodings) {
  // A zero byte closes the assembled list unless the text says .noend, so most rows end in 0x00. A
  // function's body is not counted in its record length: for "f" the length is 8 (name 2,
  // parameter count 2, "x" 2, body size 2), and the body size, also 8, covers the Push record of 6
  // bytes plus GetVariable and Return.
  struct Case {
    const char* text;
    Bytes bytes;
  } cases[] = {
      // A double is stored high word first: 1.5 = 0x3FF8000000000000.
      {"Push \"a\", 1.5",
       {0x96, 0x0C, 0x00, 0x00, 'a', 0x00, 0x06, 0x00, 0x00, 0xF8, 0x3F, 0, 0, 0, 0, 0x00}},
      // If back to offset 0 from the end of the If record at 12; Jump forward by 0.
      {"top:\nPush \"i\"\nGetVariable\nIf top\nJump out\nout:",
       {0x96, 0x03, 0x00, 0x00, 'i', 0x00, 0x1C, 0x9D, 0x02, 0x00, 0xF4, 0xFF, 0x99, 0x02, 0x00, 0x00, 0x00,
        0x00}},
      {"DefineFunction \"f\", \"x\"\n  Push \"x\"\n  GetVariable\n  Return\nEndFunction",
       {0x9B, 0x08, 0x00, 'f',  0x00, 0x01, 0x00, 'x',  0x00, 0x08,
        0x00, 0x96, 0x03, 0x00, 0x00, 'x',  0x00, 0x1C, 0x3E, 0x00}},
      {"Push \"o\"\nGetVariable\nWith\n  Stop\nEndWith",
       {0x96, 0x03, 0x00, 0x00, 'o', 0x00, 0x1C, 0x94, 0x02, 0x00, 0x01, 0x00, 0x07, 0x00}},
      // Two actions lie between the wait and its label.
      {"WaitForFrame 3, done\nPlay\nStop\ndone: NextFrame",
       {0x8A, 0x03, 0x00, 0x03, 0x00, 0x02, 0x06, 0x07, 0x04, 0x00}},
      {"Push 5\nWaitForFrame2 L\nPlay\nL:",
       {0x96, 0x05, 0x00, 0x07, 0x05, 0x00, 0x00, 0x00, 0x8D, 0x01, 0x00, 0x01, 0x06, 0x00}},
      {".autopool\nPush \"x\", \"y\"\nPush \"x\"",
       {0x88, 0x06, 0x00, 0x02, 0x00, 'x',  0x00, 'y',  0x00, 0x96, 0x04,
        0x00, 0x08, 0x00, 0x08, 0x01, 0x96, 0x02, 0x00, 0x08, 0x00, 0x00}},
      // float 1.5 = 0x3FC00000; pool16 300 = 0x012C.
      {"Push r:1, true, null, undefined, f:1.5, pool16:300",
       {0x96, 0x0E, 0x00, 0x04, 0x01, 0x05, 0x01, 0x02, 0x03, 0x01, 0x00, 0x00, 0xC0, 0x3F, 0x09, 0x2C, 0x01,
        0x00}},
      {"GotoFrame2 0x03, 10\nGetURL \"u\", \"t\"\nStoreRegister 1\nCall",
       {0x9F, 0x03, 0x00, 0x03, 0x0A, 0x00, 0x83, 0x04, 0x00, 'u', 0x00,
        't',  0x00, 0x87, 0x01, 0x00, 0x01, 0x9E, 0x00, 0x00, 0x00}},
      {"GotoFrame 258\nGotoLabel \"l\"\nSetTarget \"\"\nStrictMode 1\nGetURL2 0x42",
       {0x81, 0x02, 0x00, 0x02, 0x01, 0x8C, 0x02, 0x00, 'l',  0x00, 0x8B, 0x01,
        0x00, 0x00, 0x89, 0x01, 0x00, 0x01, 0x9A, 0x01, 0x00, 0x42, 0x00}},
      {"ConstantPool \"a\"\nPush pool:0, i:-1",
       {0x88, 0x04, 0x00, 0x01, 0x00, 'a', 0x00, 0x96, 0x07, 0x00, 0x08, 0x00, 0x07, 0xFF, 0xFF, 0xFF, 0xFF,
        0x00}},
      // Raw forms: an unnamed opcode, unknown data, bytes with a lying length.
      {"Op 0x38\nOp 0xA0 01 02\nEnd\nBytes 96 FF\n.noend",
       {0x38, 0xA0, 0x02, 0x00, 0x01, 0x02, 0x00, 0x96, 0xFF}},
      {"Push d:0x7FF8000000000001, -0.0, bool:2, type:12",
       {0x96, 0x15, 0x00, 0x06, 0x00, 0x00, 0xF8, 0x7F, 0x01, 0x00, 0x00, 0x00, 0x06,
        0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x05, 0x02, 0x0C, 0x00}},
  };
  for (const Case& c : cases) {
    Bytes got = AssembleText(c.text);
    // Disassembling the actual bytes in the message shows which instruction differs, which is hard
    // to see from hex alone.
    EXPECT_EQ(got, c.bytes) << c.text << "\n got " << Hex(got) << "\nwant " << Hex(c.bytes) << "\n"
                            << Disassemble(got);
  }
}

TEST(AssemblerTest, CallHelpersPushArgumentsLastFirst) {
  Assembler as;
  // The arguments go out in reverse, then their count, in a single Push: "s", 1, 2. Its length
  // 0x0D is 3 bytes for the string and 5 for each of the two integers. The function name follows
  // in a Push of its own.
  as.CallFunction("f", {PushValue::Int(1), PushValue::Str("s")});
  Bytes want = {0x96, 0x0D, 0x00, 0x00, 's',  0x00, 0x07, 0x01, 0x00, 0x00, 0x00, 0x07,
                0x02, 0x00, 0x00, 0x00, 0x96, 0x03, 0x00, 0x00, 'f',  0x00, 0x3D, 0x00};
  EXPECT_EQ(as.Finish(), want);

  // An empty argument list still pushes the count 0, because the call takes a count from the
  // stack. The object is given by name and fetched with GetVariable before the method name is
  // pushed.
  Assembler m;
  m.CallMethod("o", "m", {});
  EXPECT_EQ(Disassemble(m.Finish()), "  Push 0\n  Push \"o\"\n  GetVariable\n  Push \"m\"\n  CallMethod\n");
}

TEST(AssemblerTest, AutoPoolSwitchesToWideIndices) {
  Assembler as;
  as.SetAutoPool(true);
  std::vector<PushValue> values;
  // 300 strings go past the 256 that a one-byte index can reach, so s0 to s255 take the byte form
  // (type 8) and s256 to s299 need the u16 form (type 9).
  for (int i = 0; i < 300; i++) values.push_back(PushValue::Str("s" + std::to_string(i)));
  as.Push(values);
  as.Push({PushValue::Str("s0"), PushValue::Str("s299")});
  // Passing false leaves off the closing zero byte, so the list ends with the second Push and the
  // tail can be cut by counting back from the end.
  Bytes b = as.Finish(false);
  // The pool record comes first and holds every string once.
  ASSERT_EQ(b[0], Ops::kConstantPool);
  // Little-endian u16; the shift binds tighter than the OR. Here it is 1392: 2 for the count, then
  // 10 strings of 3 bytes, 90 of 4 and 200 of 5, NULs included.
  size_t poolLen = b[1] | b[2] << 8;
  EXPECT_EQ(b[3] | b[4] << 8, 300);
  // First byte after the pool record: 3 bytes of opcode and length, then its data.
  size_t last = 3 + poolLen;
  // The second push: s0 by byte index, s299 by u16 index.
  Bytes tail(b.end() - 8, b.end());
  // 3 header bytes, 2 for s0 and 3 for s299 make the 8 bytes taken above; 299 is 0x012B, stored as
  // 2B 01.
  EXPECT_EQ(tail, (Bytes{0x96, 0x05, 0x00, 0x08, 0x00, 0x09, 0x2B, 0x01}));
  EXPECT_GT(b.size(), last);
}

TEST(AssemblerTest, ActionWriterRawEscape) {
  // U8 and U16 append bytes as given, with no check against the length claimed. Action writes a
  // lone byte for 0x07, but for 0x9E, which is 0x80 or above, it adds a zero u16 length. Take adds
  // no closing zero.
  ActionWriter w;
  w.U8(0x96);
  w.U16(100);  // claims more data than follows
  w.U8(0x00);
  w.Action(0x07);
  w.Action(0x9E);
  EXPECT_EQ(w.Take(), (Bytes{0x96, 0x64, 0x00, 0x00, 0x07, 0x9E, 0x00, 0x00}));
  ActionWriter big;
  // The start value from BeginAction must be handed to EndAction, which settles the record length.
  // 0x10000 data bytes are one more than a u16 can state, so closing the record throws.
  size_t start = big.BeginAction(0x96);
  big.Bytes(Bytes(0x10000, 0));
  EXPECT_THROW(big.EndAction(start), std::length_error);
  uint8_t f64[8];
  ActionWriter d;
  // Each 32-bit word is little-endian, but the high word comes first, so C0 lands in the fourth
  // byte and not the last. ReadF64 must undo the same swap.
  d.F64(-2.0);  // 0xC000000000000000
  std::memcpy(f64, d.Data().data(), 8);
  EXPECT_EQ(d.Data(), (Bytes{0x00, 0x00, 0x00, 0xC0, 0, 0, 0, 0}));
  EXPECT_EQ(ActionWriter::ReadF64(f64), -2.0);
}

// Text in the disassembler's own layout comes back unchanged, and assembling
// the disassembly gives the same bytes.
TEST(AssemblerTest, RoundTripTextBytesText) {
  // The rows must already be in the disassembler's exact layout: two-space indents, labels
  // numbered L1, L2 and so on, and 3.0 with its point so that it stays a double. NaNs with other
  // bit patterns are written as d:0x... to keep their bits. Text after a semicolon is a note that
  // assembles to nothing, and an index the pool does not hold is noted as "?".
  const char* programs[] = {
      "  Push \"a\", 1.5, 7, -3, f:0.25, true, false, null, undefined, r:3\n"
      "  Push 1e+16, -0.0, 3.0, NaN, -Infinity, Infinity, d:0x7FF0000000000001, f:NaN, bool:9, type:200\n"
      "  Add\n  Subtract\n  Equals2\n  StrictEquals\n  Trace\n",
      "L1:\n  Push \"i\"\n  GetVariable\n  Increment\n  Not\n  If L2\n  Jump L1\nL2:\n  Stop\n",
      "  ConstantPool \"x\", \"say \\\"hi\\\"\\n\", \"\\x01\\xC3\\xA9\"\n"
      "  Push pool:0, pool:1, pool16:2, pool:7 ; pool:0 \"x\", pool:1 \"say \\\"hi\\\"\\n\", pool16:2 "
      "\"\\x01\\xC3\\xA9\", pool:7 ?\n",
      "  DefineFunction \"outer\", \"a\", \"b\"\n    DefineFunction \"\"\n      Return\n    EndFunction\n"
      "    Push \"o\"\n    GetVariable\n    With\n      Play\n    EndWith\n  EndFunction\n  Pop\n",
      "  WaitForFrame 7, 1\n  GotoFrame 0\n  Push 2\n  WaitForFrame2 0\n  GotoFrame2 0x02, 3\n  GotoFrame2 "
      "0x01\n"
      "  GetURL \"http://h/\", \"_level1\"\n  GetURL2 0xC2\n  SetTarget \"/a\"\n  GotoLabel \"x\"\n  "
      "StoreRegister 0\n"
      "  StrictMode 0\n  Call\n",
      "  Op 0x01\n  Op 0x38\n  Op 0xA0 01 02\n  End\n  Op 0x95\n",
      "  DefineFunction \"f\"\n  EndFunction\n  With\n  EndWith\nL1:\n  Jump L1\n",
      ".noend\n  Play\n",
  };
  for (const char* text : programs) {
    Bytes b = AssembleText(text);
    std::string back = Disassemble(b);
    // Equal text checks the spelling; equal bytes on the next line check that the printed text
    // loses nothing.
    EXPECT_EQ(back, text);
    EXPECT_EQ(AssembleText(back), b) << back;
  }
}

// Lists the assembler would not write still disassemble into text that
// assembles to the same bytes.
TEST(AssemblerTest, MalformedListsDisassembleExactly) {
  // What cannot be shown as a normal instruction falls back to Op with raw data, to Bytes, or to
  // an explicit size= or offset. In the With row the function body is 6 bytes, 5 for the With
  // record and 1 for Play, yet the With block claims 2 and so takes in the Stop after the
  // function. In the Jump row the record ends at 5, so offset 1 points to 6, inside the GotoFrame
  // record at 5 to 9, where no label can stand.
  struct Case {
    Bytes bytes;
    const char* text;
  } cases[] = {
      {{0x96, 0x05, 0x00, 0x00, 'a'}, ".noend\n  Bytes 96 05 00 00 61\n"},
      {{0x96, 0x02, 0x00, 0x00, 'a', 0x00}, "  Op 0x96 00 61\n"},            // string without its NUL
      {{0x96, 0x03, 0x00, 0x06, 0x00, 0x00, 0x00}, "  Op 0x96 06 00 00\n"},  // short double
      {{0x9B, 0x05, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00}, "  DefineFunction \"\", size=16\n"},
      // A body ending inside the Push record.
      {{0x9B, 0x05, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x96, 0x02, 0x00, 0x02, 0x03, 0x00},
       "  DefineFunction \"\", size=2\n  Push null, undefined\n"},
      // A With whose block runs past its function's body.
      {{0x9B, 0x05, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x94, 0x02, 0x00, 0x02, 0x00, 0x06, 0x07, 0x00},
       "  DefineFunction \"\"\n    With size=2\n    Play\n  EndFunction\n  Stop\n"},
      // A jump into the middle of a record keeps its raw offset.
      {{0x99, 0x02, 0x00, 0x01, 0x00, 0x81, 0x02, 0x00, 0x01, 0x00, 0x00}, "  Jump 1\n  GotoFrame 1\n"},
      {{0x9E, 0x01, 0x00, 0x05, 0x9F, 0x02, 0x00, 0x01, 0x02}, ".noend\n  Op 0x9E 05\n  Op 0x9F 01 02\n"},
      {{0x88, 0x02, 0x00, 0x02, 0x00, 0x00}, "  Op 0x88 02 00\n"},  // pool count beyond its strings
      {{0x00, 0x00}, "  End\n"},
      {{}, ".noend\n"},
  };
  for (const Case& c : cases) {
    std::string text = Disassemble(c.bytes);
    EXPECT_EQ(text, c.text) << Hex(c.bytes);
    // The printed text must be valid input too, so damaged lists can be edited as text without
    // changing their other bytes.
    EXPECT_EQ(AssembleText(text), c.bytes) << text;
  }
}

TEST(AssemblerTest, OffsetsOption) {
  Bytes b = AssembleText("Push 1\nPop");
  DisassembleOptions o;
  o.offsets = true;
  // Pop is at 8 because Push 1 takes 3 header bytes, a type byte and a 4-byte integer.
  EXPECT_EQ(Disassemble(b, o), "  Push 1 ; @0\n  Pop ; @8\n");
}

TEST(AssemblerTest, ErrorsNameTheirLine) {
  // Messages are matched as substrings. Errors found at a given statement carry its line number;
  // the rows for a missing EndFunction and for a label before its wait check the wording alone.
  // 4294967296 is 2 to the 32nd, the first value too large for 32 bits.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"Play\nJump nowhere", "line 2: undefined label nowhere"},
      {"Add 1", "line 1: Add takes 0 operands"},
      {"Frobnicate", "line 1: unknown mnemonic Frobnicate"},
      {"EndWith", "line 1: EndWith without its block"},
      {"With\nEndFunction", "line 2: EndFunction without its block"},
      {"DefineFunction \"f\"", "DefineFunction without EndFunction"},
      {"Push \"abc", "line 1: unterminated string"},
      {"Push \"\\q\"", "line 1: unknown escape"},
      {"Push 4294967296", "line 1: integer beyond 32 bits"},
      {"Push r:256", "line 1: register out of range"},
      {"StoreRegister 256", "line 1: byte out of range"},
      {"x:\nx:", "line 2: label x already defined on line 1"},
      {"Op 0x10 01", "line 1: opcodes below 0x80 carry no data"},
      {"Push 1,", "line 1: empty operand"},
      {"L: Stop\nWaitForFrame2 L", "skip label before its wait"},
  };
  for (const Case& c : cases) {
    try {
      AssembleText(c.text);
      // Reached only if nothing was thrown. An exception of another type is not caught here, and
      // GoogleTest reports it as a failure.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const AssemblyError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(AssemblerTest, RangeLimits) {
  {
    Assembler as;
    Assembler::Label l = as.NewLabel();
    as.Jump(l);
    // Each Op(0x07) is one byte, so the count of actions equals the jump distance. 32767 is the
    // largest signed 16-bit offset; the next block uses one more and must fail.
    for (int i = 0; i < 32767; i++) as.Op(0x07);
    as.Bind(l);
    Bytes b = as.Finish();
    EXPECT_EQ(b[3] | b[4] << 8, 32767);
  }
  {
    Assembler as;
    Assembler::Label l = as.NewLabel();
    as.Jump(l);
    for (int i = 0; i < 32768; i++) as.Op(0x07);
    as.Bind(l);
    // Bind comes before this line, outside the check, so the range error has to come from Finish,
    // where the distance is resolved.
    EXPECT_THROW(as.Finish(), AssemblyError);
  }
  {
    Assembler as;
    Assembler::Label l = as.NewLabel();
    as.WaitForFrame2(l);
    // The skip is stored as one byte and counts actions, so 255 is the most it can hold and 256
    // must fail.
    for (int i = 0; i < 256; i++) as.Op(0x07);
    as.Bind(l);
    EXPECT_THROW(as.Finish(), AssemblyError);
  }
  {
    Assembler as;
    as.BeginFunction("f");
    // Raw appends straight into the open function. 0x10000 bytes are one too many for the u16 body
    // size, and the error comes at EndFunction without waiting for Finish.
    as.Raw().Bytes(Bytes(0x10000, 0x07));
    EXPECT_THROW(as.EndFunction(), AssemblyError);
  }
}

// The table has an entry for exactly the opcodes with an operation, plus 0.
TEST(AssemblerTest, OpcodeTableCoversTheInstructionSet) {
  // Codes that must have no entry. The loop below compares presence both ways, so adding an opcode
  // to the table also means removing it from this set.
  std::set<int> without = {0x01, 0x02, 0x03, 0x16, 0x19, 0x1A, 0x1B, 0x1E, 0x1F,
                           0x39, 0x82, 0x84, 0x85, 0x86, 0x95, 0x97, 0x98, 0x9C};
  for (int c = 0x2A; c <= 0x2F; c++) without.insert(c);
  for (int c = 0x56; c <= 0x5F; c++) without.insert(c);
  for (int c = 0x69; c <= 0x80; c++) without.insert(c);
  for (int c = 0x8E; c <= 0x93; c++) without.insert(c);
  for (int c = 0xA0; c <= 0xFF; c++) without.insert(c);
  for (int c = 0; c < 256; c++)
    EXPECT_EQ(FindOpcode(static_cast<uint8_t>(c)) == nullptr, without.count(c) == 1) << c;
  int count = 0;
  const OpcodeInfo* table = OpcodeTable(&count);
  std::set<std::string> names;
  for (int i = 0; i < count; i++) {
    // Rows without a mnemonic are gaps in the table, with no name to look up.
    if (!table[i].mnemonic) continue;
    EXPECT_TRUE(names.insert(table[i].mnemonic).second) << table[i].mnemonic;
    std::string lower = table[i].mnemonic;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Comparing addresses shows that the lookup ignores case and returns the table's own row, not
    // merely one with equal content.
    EXPECT_EQ(FindOpcodeByName(lower), &table[i]);
    // Instructions with data are exactly those from 0x80.
    EXPECT_EQ(table[i].form != OperandForm::kNone, table[i].code >= 0x80 && table[i].code != Ops::kCall)
        << table[i].mnemonic;
  }
}

TEST(AssemblerTest, ActionsGoIntoMovieTags) {
  Bytes frame = AssembleText("Push \"x\", 1\nSetVariable");
  Bytes init = AssembleText("Stop");
  MovieBuilder mb(6);
  // The id is stored little-endian in front of the actions, so 0x0102 becomes 02 01 in the body
  // checked below.
  mb.DoInitAction(0x0102, init);
  mb.DoAction(frame);
  mb.ShowFrame();
  Bytes movie = mb.Build();
  MovieHeader h;
  ASSERT_EQ(ParseMovieHeader(movie.data(), static_cast<uint32_t>(movie.size()), &h), HeaderStatus::kOk);
  StreamReader r(movie.data(), static_cast<uint32_t>(movie.size()));
  r.SetPosition(h.frameStart);
  std::vector<std::pair<int32_t, Bytes>> tags;
  // Collects code and body of each tag, the closing tag 0 included, which is why four tags are
  // expected from three calls. The jump to TagEnd is needed because reading the header leaves the
  // position at the start of the body.
  for (;;) {
    int32_t code = r.ReadTagHeader();
    ASSERT_GE(code, 0);
    uint32_t start = r.Position();
    tags.emplace_back(code, Bytes(movie.begin() + start, movie.begin() + r.TagEnd()));
    r.SetPosition(r.TagEnd());
    if (code == 0) break;
  }
  ASSERT_EQ(tags.size(), 4u);
  EXPECT_EQ(tags[0].first, 59);
  Bytes initBody = {0x02, 0x01};
  initBody.insert(initBody.end(), init.begin(), init.end());
  EXPECT_EQ(tags[0].second, initBody);
  EXPECT_EQ(tags[1].first, 12);
  EXPECT_EQ(tags[1].second, frame);
  EXPECT_EQ(tags[2].first, 1);
}

}  // namespace
