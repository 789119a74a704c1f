/*
 * Checks the conversions between UTF-8, 16-bit units and code-page bytes, from single characters
 * up to whole texts, mostly by running tables of inputs against exact results. Inputs with a tight
 * bound are copied by Exact into blocks without slack, and returned blocks go into Text or Units,
 * which release them with FreeMem. Str turns a result into a comparable string in which null and
 * empty differ. Tests that need a double-byte page install a ScopedFakeCodePage first, because the
 * lead-byte and code-page conversions follow whichever page is active; the rest use the built-in
 * service.
 */
#include "foundation/TextEncoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ChunkAllocator.h"
#include "support/FakeCodePage.h"

namespace {

// The converters hand over blocks that are released with FreeMem, so the default deleter, which
// calls delete, must not be used on them.
struct FreeMemDeleter {
  void operator()(void* p) const { FreeMem(p); }
};
using Text = std::unique_ptr<char, FreeMemDeleter>;
using Units = std::unique_ptr<char16_t, FreeMemDeleter>;

// The argument is the number of allocations that still succeed, so 0 makes the first one fail. The
// destructor switches the failure off with -1, even when an ASSERT returns early; otherwise later
// tests would run out of memory too.
struct FailAllocations {
  explicit FailAllocations(int64_t after) { AllocFailAfter(after); }
  ~FailAllocations() { AllocFailAfter(-1); }
};

// Takes ints so that values such as 0xC3 can be listed without a narrowing error where char is
// signed. Zeros are kept as ordinary bytes, since push_back never looks for a terminator.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// A heap block of exactly the given bytes, so that AddressSanitizer sees any
// read past them.
std::unique_ptr<char[]> Exact(const std::string& bytes) {
  // No terminator is added: a case that wants a NUL has to list it. An empty string gives a
  // zero-length block, whose pointer is not null but must not be read.
  std::unique_ptr<char[]> block(new char[bytes.size()]);
  std::memcpy(block.get(), bytes.data(), bytes.size());
  return block;
}

// Building a std::string from null is undefined, so null becomes a visible marker. It also keeps a
// failed conversion from passing as an empty text.
std::string Str(const Text& t) {
  return t ? std::string(t.get()) : std::string("<null>");
}
std::u16string Str(const Units& u) {
  return u ? std::u16string(u.get()) : std::u16string(u"<null>");
}

}  // namespace

// The cases sit on both edges of each range: 0xDF still announces 2 bytes and 0xE0 already 3.
// Stray continuation bytes, 0x80 to 0xBF, count as 1 so that a scan over damaged text keeps
// moving, and 0xFE and 0xFF fall in with the 6-byte leads.
TEST(TextEncodingTest, SequenceLengthTable) {
  const std::pair<int, int> cases[] = {{0x00, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2},
                                       {0xDF, 2}, {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4},
                                       {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFF, 6}};
  for (auto [lead, length] : cases) EXPECT_EQ(UTF8SequenceLength(static_cast<uint8_t>(lead)), length) << lead;
}

TEST(TextEncodingTest, DecodeCharTable) {
  struct Case {
    std::string bytes;  // the whole buffer; decoding may read all of it and no more
    // The number of bytes the decoder may read. With SIZE_MAX the NUL in the buffer is what ends
    // an incomplete sequence.
    size_t avail;
    char16_t unit;
    // For a bad continuation this is still the full announced length: E2 41 82 gives U+FFFD and
    // consumes 3, so the 0x41 is swallowed. A sequence cut by the NUL or by the count consumes
    // just the bytes present.
    size_t consumed;
  };
  const size_t all = SIZE_MAX;
  // Worked example: E2 82 AC gives 2 << 12 | 2 << 6 | 0x2C = 0x20AC. E0 9F BF would give 0x7FF,
  // which fits in two bytes, so it is overlong and becomes U+FFFD, while E0 A0 80 gives 0x800, the
  // first value that needs three.
  const Case cases[] = {
      {Bytes({0x41, 0}), all, 0x41, 1},
      {Bytes({0x80, 0}), all, 0x80, 1},  // a stray continuation is a character of its own
      {Bytes({0xC3, 0xA9, 0}), all, 0xE9, 2},
      {Bytes({0xE2, 0x82, 0xAC, 0}), all, 0x20AC, 3},
      {Bytes({0xEF, 0xBF, 0xBF, 0}), all, 0xFFFF, 3},
      {Bytes({0xE0, 0xA0, 0x80, 0}), all, 0x0800, 3},
      {Bytes({0xC3, 0x41, 0}), all, 0xFFFD, 2},  // bad continuation
      {Bytes({0xE2, 0x41, 0x82, 0}), all, 0xFFFD, 3},
      // overlong forms
      {Bytes({0xC0, 0xAF, 0}), all, 0xFFFD, 2},
      {Bytes({0xC1, 0xBF, 0}), all, 0xFFFD, 2},
      {Bytes({0xE0, 0x80, 0xAF, 0}), all, 0xFFFD, 3},
      {Bytes({0xE0, 0x9F, 0xBF, 0}), all, 0xFFFD, 3},
      // three-byte surrogate forms decode to the surrogate
      {Bytes({0xED, 0xA0, 0xBD, 0}), all, 0xD83D, 3},
      {Bytes({0xED, 0xBF, 0xBF, 0}), all, 0xDFFF, 3},
      // four to six bytes
      {Bytes({0xF0, 0x9F, 0x98, 0x80, 0}), all, 0xFFFD, 4},
      {Bytes({0xF8, 0x88, 0x80, 0x80, 0x80, 0}), all, 0xFFFD, 5},
      {Bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80, 0}), all, 0xFFFD, 6},
      // truncated before the NUL: never steps over it
      {Bytes({0xC3, 0}), all, 0xFFFD, 1},
      {Bytes({0xE2, 0x82, 0}), all, 0xFFFD, 2},
      {Bytes({0xF0, 0x9F, 0}), all, 0xFFFD, 2},
      {Bytes({0xFC, 0x84, 0x80, 0}), all, 0xFFFD, 3},
      // truncated by the byte count
      {Bytes({0xE2, 0x82}), 2, 0xFFFD, 2},
      {Bytes({0xC3}), 1, 0xFFFD, 1},
      {Bytes({0xE2, 0x82, 0xAC}), 3, 0x20AC, 3},
  };
  for (const Case& c : cases) {
    auto block = Exact(c.bytes);
    // A preset that no case expects, so a decoder that leaves the unit unwritten is noticed.
    char16_t unit = 0x1234;
    EXPECT_EQ(UTF8DecodeChar(block.get(), c.avail, &unit), c.consumed) << testing::PrintToString(c.bytes);
    EXPECT_EQ(unit, c.unit) << testing::PrintToString(c.bytes);
  }
  char16_t unit = 0;
  // With no bytes available nothing is consumed, even though the pointer leads to a readable
  // character. A caller that loops on the result must treat 0 as the end.
  EXPECT_EQ(UTF8DecodeChar("A", size_t{0}, &unit), 0u);
}

TEST(TextEncodingTest, EncodeDecodeRoundTripOverEveryUnit) {
  // The counter is wider than a unit on purpose: a 16-bit one would wrap from 0xFFFF to 0 and the
  // loop would not end. Zero and the surrogates are part of the range.
  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    char buffer[3];
    size_t wrote = UTF8EncodeChar(static_cast<char16_t>(u), buffer, buffer + 3);
    // The length changes at 0x80 and 0x800: 0x7F takes 1 byte, 0x7FF takes 2 and 0x800 takes 3.
    // ASSERT stops at the first bad unit instead of reporting thousands.
    ASSERT_EQ(wrote, u < 0x80 ? 1u : u < 0x800 ? 2u : 3u) << u;
    char16_t back = 0;
    // The buffer has no NUL, so the written length has to serve as the read limit.
    ASSERT_EQ(UTF8DecodeChar(buffer, wrote, &back), wrote) << u;
    ASSERT_EQ(back, u);
  }
}

// The last argument points one past the end of the room. A character that doesn't fit returns 0:
// U+20AC needs 3 bytes and is refused with 2, U+00E9 needs 2 and is refused with 1. A lone
// surrogate such as 0xD800 is encoded like any other three-byte unit.
TEST(TextEncodingTest, EncodeCharFormsAndLimit) {
  char buffer[3];
  ASSERT_EQ(UTF8EncodeChar(0x20AC, buffer, buffer + 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), Bytes({0xE2, 0x82, 0xAC}));
  ASSERT_EQ(UTF8EncodeChar(0xD800, buffer, buffer + 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), Bytes({0xED, 0xA0, 0x80}));
  EXPECT_EQ(UTF8EncodeChar(0x20AC, buffer, buffer + 2), 0u);
  EXPECT_EQ(UTF8EncodeChar(0xE9, buffer, buffer + 1), 0u);
}

TEST(TextEncodingTest, WideToUTF8Buffer) {
  const char16_t units[] = {u'h', 0xE9, 0x20AC};
  // A null output only measures: 1 + 2 + 3 = 6 bytes, without the NUL. A caller must therefore
  // allocate one more, as the 7-byte array below does.
  EXPECT_EQ(WideToUTF8Buffer(units, 3, nullptr, 0), 6u);
  char out[7];
  EXPECT_EQ(WideToUTF8Buffer(units, 3, out, sizeof out), 6u);
  EXPECT_EQ(std::string(out), Bytes({'h', 0xC3, 0xA9, 0xE2, 0x82, 0xAC}));
  // Filled beforehand to prove that the failed call writes a NUL at the front. This direction
  // gives up when the text doesn't fit, whereas UTF8ToWideBuffer shortens it.
  char small[5] = "xxxx";
  EXPECT_EQ(WideToUTF8Buffer(units, 3, small, sizeof small), 0u);
  EXPECT_EQ(small[0], 0);
}

TEST(TextEncodingTest, UTF8ToWideBuffer) {
  // In the buffer form a sequence cut by the end is dropped, so these five bytes give 2 units. The
  // NUL-terminated UTF8ToWide turns such a tail into U+FFFD instead.
  std::string text = Bytes({'a', 0xC3, 0xA9, 0xE2, 0x82});  // the euro sign is cut by the end
  auto block = Exact(text);
  EXPECT_EQ(UTF8ToWideBuffer(block.get(), text.size(), nullptr, 0), 2u);
  char16_t out[8];
  EXPECT_EQ(UTF8ToWideBuffer(block.get(), text.size(), out, 8), 2u);
  EXPECT_EQ(std::u16string(out), u"a\u00E9");
  // The output size bounds the units, with room kept for the NUL.
  EXPECT_EQ(UTF8ToWideBuffer(block.get(), text.size(), out, 2), 1u);
  EXPECT_EQ(std::u16string(out), u"a");
}

TEST(TextEncodingTest, UTF8ToWideAndBack) {
  // Both an empty and a null source give an allocated empty string; a null result is what running
  // out of memory looks like.
  EXPECT_EQ(Str(Units(UTF8ToWide(""))), u"");
  EXPECT_EQ(Str(Units(UTF8ToWide(nullptr))), u"");
  EXPECT_EQ(Str(Units(UTF8ToWide("h\xC3\xA9llo"))), u"h\u00E9llo");
  // A four-byte sequence becomes one U+FFFD, not a surrogate pair, and decoding resumes right
  // after it at the exclamation mark.
  EXPECT_EQ(Str(Units(UTF8ToWide("\xF0\x9F\x98\x80!"))), u"\uFFFD!");
  auto truncated = Exact(Bytes({'h', 0xE2, 0x82, 0}));
  EXPECT_EQ(Str(Units(UTF8ToWide(truncated.get()))), u"h\uFFFD");

  EXPECT_EQ(Str(Text(WideToUTF8(u"", false))), "");
  EXPECT_EQ(Str(Text(WideToUTF8(nullptr, false))), "");
  EXPECT_EQ(Str(Text(WideToUTF8(u"A\u00E9\u20AC", false))), "A\xC3\xA9\xE2\x82\xAC");
  // Units with their bytes exchanged: with the flag set 0x4100 is read as 0x0041 and 0xE900 as
  // 0x00E9. The terminator is 0 in either order.
  const char16_t swapped[] = {0x4100, 0xE900, 0};
  EXPECT_EQ(Str(Text(WideToUTF8(swapped, true))), "A\xC3\xA9");
}

TEST(TextEncodingTest, ConvertersReturnNullWhenMemoryRunsOut) {
  // Must come before the calls, and it lasts until the end of the test.
  FailAllocations fail(0);
  EXPECT_EQ(UTF8ToWide("abc"), nullptr);
  EXPECT_EQ(WideToUTF8(u"abc", false), nullptr);
  EXPECT_EQ(ConvertTextToUTF8("abc", 3, kEncodingUtf8), nullptr);
  EXPECT_EQ(TextSubstring("abc", 0, 1, 6, false), nullptr);
}

// Version 6 counts UTF-8 characters and version 5 counts bytes when the multibyte flag is off, so
// the same six bytes measure 5 and 6.
TEST(TextEncodingTest, CharLengthAndSubstring) {
  const char* hello = "h\xC3\xA9llo";
  EXPECT_EQ(TextCharLength(hello, 6, false), 5);
  EXPECT_EQ(TextCharLength(hello, 5, false), 6);
  EXPECT_EQ(TextCharLength(nullptr, 6, false), 0);
  EXPECT_EQ(Str(Text(TextSubstring(hello, 1, 2, 6, false))), "\xC3\xA9l");
  // A negative start is moved to 0 and the count is not shortened for it. Next, a count of -1
  // takes the rest, and a start past the end gives an empty string, not null.
  EXPECT_EQ(Str(Text(TextSubstring(hello, -3, 1, 6, false))), "h");
  EXPECT_EQ(Str(Text(TextSubstring(hello, 2, -1, 6, false))), "llo");
  EXPECT_EQ(Str(Text(TextSubstring(hello, 9, 2, 6, false))), "");
  // Position 1 and count 2 are bytes here, which happen to be the two halves of the accented
  // letter.
  EXPECT_EQ(Str(Text(TextSubstring(hello, 1, 2, 5, false))), "\xC3\xA9");

  auto truncated = Exact(Bytes({'a', 0xE2, 0x82, 0}));
  EXPECT_EQ(TextCharLength(truncated.get(), 6, false), 2);
  // Asking for character 5 of a 2-character text stops on the NUL at offset 3. The cut sequence
  // must not carry the pointer over it.
  EXPECT_EQ(TextCharOffset(truncated.get(), 5, 6), truncated.get() + 3);
}

// A mark counts only when it is complete: EF BB without BF gives 6, the same as unmarked, empty or
// null input. The exact blocks show that short inputs are not read past their size.
TEST(TextEncodingTest, DetectTextEncoding) {
  struct Case {
    std::string bytes;
    int32_t code;
  };
  const Case cases[] = {
      {Bytes({0xFF, 0xFE, 0x41, 0x00}), 2},
      {Bytes({0xFE, 0xFF, 0x00, 0x41}), 1},
      {Bytes({0xEF, 0xBB, 0xBF, 0x41}), 0},
      {"<?xml", 6},
      {Bytes({0xEF, 0xBB}), 6},
      {"A", 6},
      {"", 6},
  };
  for (const Case& c : cases) {
    auto block = Exact(c.bytes);
    EXPECT_EQ(DetectTextEncoding(block.get(), c.bytes.size()), c.code) << testing::PrintToString(c.bytes);
  }
  EXPECT_EQ(DetectTextEncoding(nullptr, 4), 6);
}

TEST(TextEncodingTest, ConvertTextToUTF8) {
  // The bytes carry no terminator, so the size passed to the converter is the limit. Code 0 still
  // ends at an inner NUL, and codes 1 and 2 read pairs: 41 00 AC 20 under code 2 is 0x0041,
  // 0x20AC.
  struct Case {
    std::string bytes;
    int32_t code;
    std::string expected;
  };
  const Case cases[] = {
      {"abc", 0, "abc"},
      {Bytes({'a', 'b', 0, 'c'}), 0, "ab"},
      // the byte-order mark is converted with the text
      {Bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0xE9}), 1,
       "\xEF\xBB\xBF"
       "A\xC3\xA9"},
      {Bytes({0x41, 0x00, 0xAC, 0x20}), 2, "A\xE2\x82\xAC"},
      {Bytes({0x41, 0x00, 0xE9, 0x00, 0x42}), 2, "A\xC3\xA9"},  // odd length: the last byte is dropped
      {Bytes({0x41}), 2, ""},
      {Bytes({0x41, 0x00, 0x00, 0x00, 0x42, 0x00}), 2, "A"},  // ends at a NUL unit
      {Bytes({0x80, 0xE9}), 3, "\xE2\x82\xAC\xC3\xA9"},
      {Bytes({0x82, 0xA0}), 4, ""},  // the built-in service knows no 932
      {Bytes({0x9F}), 6, "\xC5\xB8"},
      {"abc", 7, ""},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    auto block = Exact(c.bytes);
    // Going through Str means that an expected empty string demands an allocated block; a null
    // would show up as the marker and fail.
    EXPECT_EQ(Str(Text(ConvertTextToUTF8(block.get(), c.bytes.size(), c.code))), c.expected)
        << testing::PrintToString(c.bytes) << " code " << c.code;
  }
}

TEST(TextEncodingTest, MovieTextInAndOut) {
  // Null stays null in the two movie text functions, while ConvertTextEncoding turns it into an
  // empty string.
  EXPECT_EQ(ConvertMovieTextIn(nullptr, 0, 6, 0), nullptr);
  // The conversion on the way in depends on the version: 5 leaves the byte E9 as it is, 6 turns it
  // into C3 A9. On the way out it is the reverse, with 5 converting and 6 passing the text
  // through.
  EXPECT_EQ(Str(Text(ConvertMovieTextIn("\xE9", 1, 5, 6))), "\xE9");
  EXPECT_EQ(Str(Text(ConvertMovieTextIn("\xE9", 1, 6, 6))), "\xC3\xA9");
  EXPECT_EQ(ConvertMovieTextOut(nullptr, 5, 1), nullptr);
  EXPECT_EQ(Str(Text(ConvertMovieTextOut("\xC3\xA9", 5, 1))), "\xE9");
  EXPECT_EQ(Str(Text(ConvertMovieTextOut("\xC3\xA9", 6, 1))), "\xC3\xA9");
  EXPECT_EQ(Str(Text(ConvertMovieTextOut("\xE3\x81\x82", 5, 1))), "?");  // not in 1252

  EXPECT_EQ(Str(Text(ConvertTextEncoding(nullptr, 6, true))), "");
  // With true the direction is UTF-8 to the code page and takes effect for version 5; with false
  // it is code page to UTF-8 and takes effect for version 6. The other combinations copy the text.
  EXPECT_EQ(Str(Text(ConvertTextEncoding("plain", 5, true))), "plain");
  EXPECT_EQ(Str(Text(ConvertTextEncoding("\xC3\xA9", 5, true))), "\xE9");
  EXPECT_EQ(Str(Text(ConvertTextEncoding("\xC3\xA9", 6, true))), "\xC3\xA9");
  EXPECT_EQ(Str(Text(ConvertTextEncoding("\xE9", 6, false))), "\xC3\xA9");
  EXPECT_EQ(Str(Text(ConvertTextEncoding("\xE9", 5, false))), "\xE9");

  EXPECT_TRUE(IsAsciiText(nullptr));
  // 0x7F is the last ASCII value and 0x80 the first beyond it, which is negative where char is
  // signed.
  EXPECT_TRUE(IsAsciiText("abc\x7F"));
  EXPECT_FALSE(IsAsciiText("ab\x80"));
}

TEST(TextEncodingTest, CodePage932ThroughTheFake) {
  ScopedFakeCodePage scope(932);
  EXPECT_TRUE(IsMultibyteCodePage());
  // Both edges of the two lead ranges, 0x81 to 0x9F and 0xE0 to 0xFC. The gap from 0xA0 to 0xDF
  // holds single-byte characters.
  const std::pair<int, bool> leads[] = {{0x41, false}, {0x80, false}, {0x81, true},
                                        {0x9F, true},  {0xA0, false}, {0xDF, false},
                                        {0xE0, true},  {0xFC, true},  {0xFD, false}};
  for (auto [byte, lead] : leads) EXPECT_EQ(IsLeadByte(static_cast<uint8_t>(byte)), lead) << byte;

  EXPECT_EQ(Str(Text(ConvertTextToUTF8("\x82\xA0\x41", 3, 4))),
            "\xE3\x81\x82"
            "A");
  // Code 6 follows the active page, so under 932 these four bytes are two characters of three
  // UTF-8 bytes each.
  EXPECT_EQ(Str(Text(ConvertTextToUTF8("\x93\xFA\x96\x7B", 4, 6))), "\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(Str(Text(ConvertTextToUTF8("\xE9", 1, 3))), "\xC3\xA9");  // code 3 is 1252 whatever the page
  EXPECT_EQ(Str(Text(ConvertMovieTextOut("\xE3\x81\x82"
                                         "A",
                                         5, 1))),
            "\x82\xA0"
            "A");

  // A lead byte and its trail count as one character; a lead byte before the
  // NUL counts as one.
  auto text = Exact(Bytes({0x82, 0xA0, 0x41, 0x82, 0}));
  EXPECT_EQ(TextCharLength(text.get(), 5, true), 3);
  EXPECT_EQ(TextCharLength(text.get(), 5, false), 4);
  // The text ends in a lone lead byte. Stepping over it as a pair would jump the NUL at offset 4,
  // so the walk has to stop there.
  EXPECT_EQ(TextCharOffset(text.get(), 9, 5), text.get() + 4);
  EXPECT_EQ(Str(Text(TextSubstring(text.get(), 1, 1, 5, true))), "A");
  EXPECT_EQ(Str(Text(TextSubstring(text.get(), 0, 1, 5, true))), "\x82\xA0");
  // With the flag off the cut is made by bytes and splits the double-byte character.
  EXPECT_EQ(Str(Text(TextSubstring(text.get(), 0, 1, 5, false))), "\x82");

  // The change shows at once in both queries, so neither may keep an answer from the earlier page.
  scope.fake().SetACP(1252);
  EXPECT_FALSE(IsMultibyteCodePage());
  EXPECT_FALSE(IsLeadByte(0x82));
}

// The exact difference is expected, not just its sign. Version 6 subtracts unsigned units, giving
// 0xE9 - 0x7A = 111; version 5 subtracts signed values, and the same byte gives -23 - 122 = -145,
// so the order of the two strings flips.
TEST(TextEncodingTest, CompareText) {
  struct Case {
    std::string a, b;
    int32_t version;
    uint32_t codePage;
    int32_t expected;
  };
  const Case cases[] = {
      {"abc", "abc", 6, 1252, 0},
      {"a", "b", 6, 1252, -1},
      {"\xC3\xA9", "z", 6, 1252, 0xE9 - 0x7A},  // by unsigned units
      {"\xEF\xBF\xBF", "\xC3\xA9", 6, 1252, 0xFFFF - 0xE9},
      {"ab", "abc", 6, 1252, -'c'},
      {"\xE9", "z", 5, 1252, -23 - 0x7A},  // by signed bytes
      {"\xE9", "z", 5, 932, -23 - 0x7A},   // E9 leads, but its trail is the NUL
      // two double-byte characters that differ in their lead byte only
      {"\x82\xA0", "\x83\xA0", 5, 932, static_cast<int16_t>(0x82A0) - static_cast<int16_t>(0x83A0)},
      {"\x82\xA0", "\x82\xA0", 5, 932, 0},
      {"\xA1", "A", 5, 932, -95 - 0x41},  // half-width katakana is a single byte, sign-extended
      {"A", "A\xA1", 5, 932, 95},         // a ends: minus b's byte as a signed value
      {"A\x82\xA0", "A", 5, 932, static_cast<int16_t>(0x82A0)},
  };
  for (const Case& c : cases) {
    // Built anew for each case and removed at the end of the pass, so no page leaks into the next
    // one.
    ScopedFakeCodePage scope(c.codePage);
    EXPECT_EQ(CompareText(c.a.c_str(), c.b.c_str(), c.version), c.expected)
        << testing::PrintToString(c.a) << " vs " << testing::PrintToString(c.b) << " v" << c.version << " cp"
        << c.codePage;
  }
  ScopedFakeCodePage scope(932);
  // The difference is -256, whose low byte is zero: a result cut down to 8 bits would call these
  // strings equal.
  EXPECT_NE(CompareText("\x82\xA0", "\x83\xA0", 5), 0);
}

TEST(TextEncodingTest, WideStringHelpers) {
  char16_t buffer[16];
  WideStrCopy(buffer, u"ab");
  WideStrCat(buffer, u"cd");
  EXPECT_EQ(std::u16string(buffer), u"abcd");
  EXPECT_EQ(WideStrLen(buffer), 4u);
  // Copies exactly two units and adds no NUL, which is why the old tail "cd" remains.
  WideStrCopyN(buffer, u"XYZ", 2);
  EXPECT_EQ(std::u16string(buffer), u"XYcd");
  EXPECT_EQ(WideStrCompare(u"abc", u"abc"), 0);
  EXPECT_EQ(WideStrCompare(u"ab", u"abc"), -'c');
  EXPECT_EQ(WideStrCompare(u"\uFFFF", u"A"), 0xFFFF - 0x41);

  EXPECT_EQ(UnicodeToUpper(0xE9), 0xC9);
  // The sharp s has no uppercase form of one unit, so it maps to itself. Case changes work in
  // place and rely on the length staying the same.
  EXPECT_EQ(UnicodeToUpper(0xDF), 0xDF);
  // An array, not a pointer to a literal, because the two calls below write into it.
  char16_t mixed[] = u"stra\u00DFe \u00E9\u03C3";
  WideStrToUpper(mixed);
  EXPECT_EQ(std::u16string(mixed), u"STRA\u00DFE \u00C9\u03A3");
  WideStrToLower(mixed);
  EXPECT_EQ(std::u16string(mixed), u"stra\u00DFe \u00E9\u03C3");
}

TEST(TextEncodingTest, BuiltInCodePage1252) {
  CodePageService& service = GetCodePageService();
  EXPECT_EQ(service.GetACP(), 1252u);
  EXPECT_EQ(service.MaxCharSize(1252), 1u);
  EXPECT_FALSE(IsMultibyteCodePage());
  // Every byte goes to UTF-8 and back to itself.
  for (int b = 1; b < 256; ++b) {
    char byte = static_cast<char>(b);
    // The loop starts at 1 because a zero byte would end the UTF-8 text and leave nothing to
    // convert back.
    Text utf8(service.MultiByteToUtf8(&byte, 1, 3));
    ASSERT_TRUE(utf8);
    Text back(service.Utf8ToAnsi(utf8.get(), std::strlen(utf8.get())));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back.get()), std::string(1, byte)) << b;
  }
  EXPECT_EQ(Str(Text(service.MultiByteToUtf8("\x80\x9F\xA0", 3, 5))), "\xE2\x82\xAC\xC5\xB8\xC2\xA0");
  // A page the service doesn't know gives an empty string, not null.
  EXPECT_EQ(Str(Text(service.MultiByteToUtf8("\x82\xA0", 2, 4))), "");
}
