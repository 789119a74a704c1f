/*
 * Pins down the C string helpers: hex digits, ASCII case, prefix matching, comparison, number
 * parsing, and allocating or copying text. Many tests run a table of inputs with exact results,
 * including the sign and size of comparison differences, so a change in byte signedness or folding
 * shows up. Strings returned by the allocating helpers belong to the caller, and the tests pass
 * them through one function that copies and frees them. Null input and exhausted memory are
 * covered as well.
 */
#include "foundation/CString.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "foundation/ChunkAllocator.h"

namespace {

// Ties the allocation failure hook to a scope; passing -1 on exit turns it off again.
struct FailAfter {
  explicit FailAfter(int64_t n) { AllocFailAfter(n); }
  ~FailAfter() { AllocFailAfter(-1); }
};

// Takes ownership of an AllocMem string and returns it as std::string.
std::string Take(char* s) {
  // EXPECT does not stop the function, so a null is reported here and then read as "". Without
  // this check a failed allocation would pass where "" is expected.
  EXPECT_NE(s, nullptr);
  std::string out = s ? s : "";
  FreeMem(s);
  return out;
}

TEST(CStringTest, HexDigitAndValue) {
  EXPECT_EQ(HexDigit(0), '0');
  EXPECT_EQ(HexDigit(9), '9');
  EXPECT_EQ(HexDigit(10), 'A');
  EXPECT_EQ(HexDigit(15), 'F');
  EXPECT_EQ(HexDigit(0x1E), 'E');  // only the low 4 bits count
  const char* digits = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(HexValue(digits[i]), i);
    EXPECT_EQ(HexValue(static_cast<char>(std::tolower(digits[i]))), i);
  }
  // These include the direct neighbours of the valid ranges: '/' and ':' around the digits, '@'
  // and 'G' around A to F, '`' and 'g' around a to f.
  for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\xE9'}) EXPECT_EQ(HexValue(c), -1) << int(c);
}

TEST(CStringTest, AsciiCaseOnly) {
  // Bytes from 128 up must come back unchanged and count as no letter, whether char is signed or
  // not.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool upper = b >= 'A' && b <= 'Z';
    const bool lower = b >= 'a' && b <= 'z';
    EXPECT_EQ(IsUpperAscii(c), upper) << b;
    EXPECT_EQ(IsLowerAscii(c), lower) << b;
    EXPECT_EQ(IsAlphaAscii(c), upper || lower) << b;
    EXPECT_EQ(ToUpperAscii(c), lower ? static_cast<char>(b - 32) : c) << b;
    EXPECT_EQ(ToLowerAscii(c), upper ? static_cast<char>(b + 32) : c) << b;
  }
}

TEST(CStringTest, SkipPrefixNoCase) {
  const char* s = "Content-Type";
  // The result points just behind the prefix, here at "Type", so a caller can go on parsing from
  // it.
  EXPECT_EQ(SkipPrefixNoCase(s, "content-"), s + 8);
  EXPECT_EQ(SkipPrefixNoCase(s, ""), s);
  EXPECT_EQ(SkipPrefixNoCase(s, "Content-Type"), s + 12);
  EXPECT_EQ(SkipPrefixNoCase(s, "Content-Types"), nullptr);
  // Six letters match before 'd' meets 't'; a partial match gives null, not a pointer to the
  // mismatch.
  EXPECT_EQ(SkipPrefixNoCase(s, "Contend"), nullptr);
  EXPECT_EQ(SkipPrefixNoCase(nullptr, "a"), nullptr);
  EXPECT_EQ(SkipPrefixNoCase(s, nullptr), nullptr);
  // '[' and '{' differ by 32 like letters, but are not letters.
  EXPECT_EQ(SkipPrefixNoCase("[", "{"), nullptr);
}

TEST(CStringTest, StrEqualNoCase) {
  EXPECT_TRUE(StrEqualNoCase("Content", "CONTENT"));
  EXPECT_TRUE(StrEqualNoCase("", ""));
  EXPECT_FALSE(StrEqualNoCase("\xE9", "\xC9"));  // é / É in Windows-1252
  EXPECT_FALSE(StrEqualNoCase("abc", "ab"));
  EXPECT_FALSE(StrEqualNoCase("ab", "abc"));
  EXPECT_FALSE(StrEqualNoCase(nullptr, "a"));
  EXPECT_FALSE(StrEqualNoCase("a", nullptr));
  // Null equals nothing, not even another null.
  EXPECT_FALSE(StrEqualNoCase(nullptr, nullptr));
}

TEST(CStringTest, Compare) {
  struct Case {
    const char* a;
    const char* b;
    int cmp;        // StrCompare: signed bytes
    int cmpNoCase;  // StrCompareNoCase: folded, unsigned bytes
  };
  // The results are differences between the first unequal bytes, not just signs. For "ab" against
  // "abc" the terminator meets 'c', giving 0 - 99 = -99. For "a[" against "A{" the plain compare
  // stops at 97 - 65 = 32, while the folded one passes the letters and yields 91 - 123 = -32.
  const Case cases[] = {
      {"abc", "abc", 0, 0},
      {"abc", "abd", 'c' - 'd', 'c' - 'd'},
      {"ab", "abc", -'c', -'c'},
      {"abc", "ab", 'c', 'c'},
      {"ABC", "abc", 'A' - 'a', 0},
      {"a[", "A{", 'a' - 'A', '[' - '{'},
      {"\xE9", "a", -23 - 'a', 0xE9 - 'a'},  // 0xE9 is -23 as a signed byte
      {"\xC9", "\xE9", 0xC9 - 0xE9, 0xC9 - 0xE9},
      {"", "", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrCompare(c.a, c.b), c.cmp) << c.a << " " << c.b;
    EXPECT_EQ(StrCompareNoCase(c.a, c.b), c.cmpNoCase) << c.a << " " << c.b;
  }
  EXPECT_EQ(StrNCompare("abcx", "abcy", 3), 0);
  EXPECT_EQ(StrNCompare("abcx", "abcy", 4), 'x' - 'y');
  EXPECT_EQ(StrNCompare("a", "b", 0), 0);
  EXPECT_EQ(StrNCompare("ab", "ab", 10), 0);  // stops at the NUL
}

TEST(CStringTest, StrFindChar) {
  const char* s = "a=b=c";
  EXPECT_EQ(StrFindChar(s, '='), s + 1);
  EXPECT_EQ(StrFindChar(s, 'c'), s + 4);
  EXPECT_EQ(StrFindChar(s, 'x'), nullptr);
  // Unlike strchr, the search does not find the terminator.
  EXPECT_EQ(StrFindChar(s, '\0'), nullptr);
}

TEST(CStringTest, StrToInt) {
  struct Case {
    const char* s;
    int32_t value;
  };
  // Only a leading '-' is accepted, and parsing ends at the first non-digit. Overflow wraps modulo
  // 2^32: 4294967297 is 2^32 + 1 and gives 1, and -4294967295 is also 1 above a multiple of 2^32.
  const Case cases[] = {
      {"-42px", -42},
      {"+5", 0},
      {" 5", 0},
      {"", 0},
      {"-", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", INT32_MIN},  // 2^31 wraps
      {"4294967296", 0},          // 2^32 wraps to 0
      {"4294967297", 1},
      {"-4294967295", 1},
      {"12a34", 12},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToInt(c.s), c.value) << c.s;
}

TEST(CStringTest, CreateAndConcat) {
  EXPECT_EQ(Take(CreateStr("hello")), "hello");
  EXPECT_EQ(Take(CreateStr("")), "");
  EXPECT_EQ(CreateStr(nullptr), nullptr);
  EXPECT_EQ(Take(CreateStrN("hello", 3)), "hel");
  EXPECT_EQ(Take(CreateStrN("hello", 0)), "");
  EXPECT_EQ(CreateStrN(nullptr, 3), nullptr);
  // Stops at the NUL: reading on would run past this 3-byte array.
  const char shortText[3] = {'a', 'b', '\0'};
  EXPECT_EQ(Take(CreateStrN(shortText, 100)), "ab");
  EXPECT_EQ(Take(ConcatStr("ab", "cd")), "abcd");
  EXPECT_EQ(Take(ConcatStr("", "")), "");
  EXPECT_EQ(ConcatStr(nullptr, "a"), nullptr);
  EXPECT_EQ(ConcatStr("a", nullptr), nullptr);
}

TEST(CStringTest, CreateReturnsNullWhenMemoryRunsOut) {
  // With a count of 0 the first allocation already fails, and so do those after it.
  FailAfter fail(0);
  EXPECT_EQ(CreateStr("x"), nullptr);
  EXPECT_EQ(CreateStrN("x", 1), nullptr);
  EXPECT_EQ(ConcatStr("x", "y"), nullptr);
}

TEST(CStringTest, StrCopyPaddedWritesExactlyN) {
  char dst[8];
  std::memset(dst, 'x', sizeof dst);
  // Two characters and three NULs make up the five bytes; the last three keep their 'x'.
  StrCopyPadded(dst, "ab", 5);
  EXPECT_EQ(0, std::memcmp(dst, "ab\0\0\0xxx", 8));
  std::memset(dst, 'x', sizeof dst);
  StrCopyPadded(dst, "abcdef", 3);
  EXPECT_EQ(0, std::memcmp(dst, "abcxxxxx", 8));  // no terminator beyond n
  // A count of 0 writes nothing, so dst[0] is still the 'a' from the call before.
  StrCopyPadded(dst, "abc", 0);
  EXPECT_EQ(dst[0], 'a');
}

TEST(CStringTest, MemMoveOverlaps) {
  char a[] = "0123456789";
  // A forward copy would reread bytes it had just written and leave "0101010789".
  MemMove(a + 2, a, 5);  // destination inside the source: copied backwards
  EXPECT_STREQ(a, "0101234789");
  char b[] = "0123456789";
  MemMove(b, b + 2, 5);
  EXPECT_STREQ(b, "2345656789");
  MemMove(b, b, 0);
  EXPECT_STREQ(b, "2345656789");
}

TEST(CStringTest, StrLengthAndCopy) {
  EXPECT_EQ(StrLength(nullptr), 0u);
  EXPECT_EQ(StrLength("abc"), 3u);
  char dst[4] = "zzz";
  StrCopy(dst, "ab");
  EXPECT_STREQ(dst, "ab");
  // A null source is copied as an empty string, so dst still ends up terminated.
  StrCopy(dst, nullptr);
  EXPECT_STREQ(dst, "");
}

}  // namespace
