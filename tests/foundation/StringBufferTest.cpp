/*
 * Drives StringBuffer through its public calls and checks text, length and capacity, keeping "no
 * text" (a null pointer) apart from an empty string throughout. Str and Formatted turn results
 * into std::string so that the two states compare differently. Failing allocations and a
 * substitute code page live outside the buffer, so scope guards install them and undo them before
 * later checks run.
 */
#include "foundation/StringBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/ChunkAllocator.h"
#include "foundation/CodePageService.h"

namespace {

// Uses need their own braces: the destructor's -1 must run before code that allocates again, such
// as the b.Set("abc") after the first failure block.
struct FailAfter {
  explicit FailAfter(int64_t n) { AllocFailAfter(n); }
  ~FailAfter() { AllocFailAfter(-1); }
};

// Building a std::string from a null pointer is undefined, so missing text becomes a visible
// marker instead.
std::string Str(const StringBuffer& b) {
  return b.Text() ? b.Text() : "<null>";
}

// The compiler does not check these variadic arguments, so each must have the type its format code
// reads.
std::string Formatted(const char* format, ...) {
  StringBuffer b;
  va_list args;
  va_start(args, format);
  b.FormatV(format, args);
  va_end(args);
  return Str(b);
}

TEST(StringBufferTest, SetCopiesExactly) {
  StringBuffer b;
  EXPECT_EQ(b.Text(), nullptr);
  b.Set("hello");
  EXPECT_EQ(Str(b), "hello");
  EXPECT_EQ(b.Length(), 5);
  // Capacity includes the terminator: 5 characters need 6 bytes.
  EXPECT_EQ(b.Capacity(), 6);
  b.Set(nullptr);
  EXPECT_EQ(Str(b), "");
  EXPECT_EQ(b.Capacity(), 1);
  b.Assign("xy");
  EXPECT_EQ(Str(b), "xy");
  b.SetN("abcdef", 3);
  EXPECT_EQ(Str(b), "abc");
  EXPECT_EQ(b.Length(), 3);
  EXPECT_EQ(b.Capacity(), 4);
  // The limit is only an upper bound; copying stops at the terminator, so asking for 10 yields 2
  // characters and capacity 3.
  b.SetN("ab", 10);
  EXPECT_EQ(Str(b), "ab");
  EXPECT_EQ(b.Capacity(), 3);
  StringBuffer c("hello world");
  // The source lies inside the buffer's own storage, so the old block has to stay readable until
  // "world" is copied.
  c.Set(c.Text() + 6);  // from its own text
  EXPECT_EQ(Str(c), "world");
}

TEST(StringBufferTest, CopyAndAssign) {
  StringBuffer a("abc");
  StringBuffer b(a);
  EXPECT_EQ(Str(b), "abc");
  EXPECT_NE(a.Text(), b.Text());
  StringBuffer& self = b;
  b = self;
  EXPECT_EQ(Str(b), "abc");
  StringBuffer empty;
  b = empty;  // a source without text empties the buffer
  EXPECT_EQ(b.Text(), nullptr);
  EXPECT_EQ(b.Length(), 0);
  EXPECT_EQ(b.Capacity(), 0);
  b += a;
  b += a;
  EXPECT_EQ(Str(b), "abcabc");
}

TEST(StringBufferTest, AppendGrowsFromNothing) {
  StringBuffer b;
  EXPECT_TRUE(b.AppendChar('a'));
  // Growing by append reserves 256 bytes for a single character, whereas Set allocates exactly.
  EXPECT_EQ(b.Capacity(), 256);
  EXPECT_TRUE(b.Append(nullptr));
  EXPECT_EQ(Str(b), "a");
  std::string expected = "a";
  // The 1000 extra characters outgrow the first 256 bytes, so text must survive reallocation.
  for (int i = 0; i < 1000; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    b.AppendChar(c);
    expected += c;
  }
  EXPECT_EQ(Str(b), expected);
  EXPECT_EQ(b.Length(), 1001);
  EXPECT_GT(b.Capacity(), b.Length());
}

TEST(StringBufferTest, AppendOwnText) {
  StringBuffer b("abc");
  b.Append(b.Text());  // must grow while reading its own text
  EXPECT_EQ(Str(b), "abcabc");
  b.Append(b.Text() + 4);
  EXPECT_EQ(Str(b), "abcabcbc");
  // Source and target are one object: the length to copy must be fixed at 8 before the buffer
  // grows to 16.
  b.AppendBuffer(b);
  EXPECT_EQ(Str(b), "abcabcbcabcabcbc");
}

TEST(StringBufferTest, OutOfMemoryLeavesBufferUnchanged) {
  StringBuffer b;
  {
    FailAfter fail(0);
    EXPECT_FALSE(b.AppendChar('x'));
  }
  EXPECT_EQ(b.Text(), nullptr);
  b.Set("abc");  // full: capacity is exactly length + 1
  {
    FailAfter fail(0);
    EXPECT_FALSE(b.AppendChar('d'));
    EXPECT_FALSE(b.Append("defg"));
    // These calls have their results ignored here; the unchanged text, length and capacity below
    // show that they failed without a partial append.
    b.AppendInt(12345, 10);
    b.AppendUrlEncoded("a b", 6, true, false);
  }
  EXPECT_EQ(Str(b), "abc");
  EXPECT_EQ(b.Length(), 3);
  EXPECT_EQ(b.Capacity(), 4);
  {
    FailAfter fail(0);
    b.Set("longer text");  // left to callers: no text
  }
  EXPECT_EQ(b.Text(), nullptr);
  EXPECT_EQ(b.Length(), 0);
}

TEST(StringBufferTest, AppendInt) {
  struct Case {
    int32_t n;
    int32_t radix;
    const char* text;
  };
  // INT32_MIN has no positive int32_t counterpart, so plain negation would overflow. In radix 2 it
  // also gives the longest result, a sign plus 32 digits. A radix outside 2 to 36 appends nothing.
  const Case cases[] = {
      {0, 10, "0"},
      {7, 10, "7"},
      {-7, 10, "-7"},
      {INT32_MIN, 10, "-2147483648"},
      {INT32_MAX, 10, "2147483647"},
      {255, 16, "ff"},
      {-255, 16, "-ff"},
      {5, 2, "101"},
      {35, 36, "z"},
      {36, 36, "10"},
      {5, 1, ""},
      {5, 37, ""},
      {0, 0, ""},
      {INT32_MIN, 2, "-10000000000000000000000000000000"},
  };
  for (const Case& c : cases) {
    StringBuffer b;
    b.AppendInt(c.n, c.radix);
    EXPECT_EQ(b.Text() ? b.Text() : "", std::string(c.text)) << c.n << " radix " << c.radix;
  }
}

TEST(StringBufferTest, AppendTwoDigits) {
  StringBuffer b;
  b.AppendTwoDigits(5);
  b.AppendTwoDigits(12);
  b.AppendTwoDigits(0);
  // Two digits is a minimum width, so 123 is written whole.
  b.AppendTwoDigits(123);
  EXPECT_EQ(Str(b), "051200123");
}

TEST(StringBufferTest, Equals) {
  StringBuffer a("x"), b("x"), c("y"), n1, n2, e("");
  EXPECT_TRUE(a.Equals(a));
  EXPECT_TRUE(a.Equals(b));
  EXPECT_FALSE(a.Equals(c));
  EXPECT_TRUE(n1.Equals(n2));
  EXPECT_FALSE(n1.Equals(e));
  EXPECT_FALSE(e.Equals(n1));
}

TEST(StringBufferTest, CaseChangeIsAscii) {
  // '[' directly follows 'Z' in ASCII, which checks the edge of the letter range.
  StringBuffer b("Ab\xE9\xC9z[");
  b.ToUpper();
  EXPECT_EQ(Str(b), "AB\xE9\xC9Z[");
  b.ToLower();
  EXPECT_EQ(Str(b), "ab\xE9\xC9z[");
  StringBuffer n;
  n.ToUpper();
  EXPECT_EQ(n.Text(), nullptr);
}

TEST(StringBufferTest, CharCodeAt) {
  // Bytes count as unsigned: 0xFE gives 254, not -2, even where char is signed.
  StringBuffer b("\xFE\xFF");
  EXPECT_EQ(b.CharCodeAt(0), 254.0);
  EXPECT_EQ(b.CharCodeAt(1), 255.0);
  EXPECT_TRUE(std::isnan(b.CharCodeAt(2)));
  EXPECT_TRUE(std::isnan(b.CharCodeAt(-1)));
  StringBuffer n;
  EXPECT_TRUE(std::isnan(n.CharCodeAt(0)));
}

TEST(StringBufferTest, Format) {
  // The unknown %q prints nothing and takes no argument, so %s still receives "a".
  EXPECT_EQ(Formatted("%d%%x%q%s", 7, "a"), "7xa");
  EXPECT_EQ(Formatted("%b %b", 0, 2), "f t");
  EXPECT_EQ(Formatted("%2:%2", 5, 12), "05:12");
  EXPECT_EQ(Formatted("[%c]", 'Q'), "[Q]");
  EXPECT_EQ(Formatted("%d", INT32_MIN), "-2147483648");
  EXPECT_EQ(Formatted("%3 %3.", "January", "ab"), "Jan ab.");
  EXPECT_EQ(Formatted("%s|%3", static_cast<const char*>(nullptr), static_cast<const char*>(nullptr)), "|");
  EXPECT_EQ(Formatted("end%"), "end");
  // A lone % appends nothing, so the buffer never gains text, unlike "end%".
  EXPECT_EQ(Formatted("%"), "<null>");
  StringBuffer b("old");
  b.Format(nullptr);
  EXPECT_EQ(b.Text(), nullptr);  // emptied, nothing appended
  b.Set("old");
  b.Format("%s-%s", b.Text(), "new");  // arguments from its own text
  EXPECT_EQ(Str(b), "old-new");
}

TEST(StringBufferTest, FormatThreeStopsAtNul) {
  // A 2-byte array: reading three bytes would run past it.
  const char shortText[2] = {'a', '\0'};
  EXPECT_EQ(Formatted("<%3>", shortText), "<a>");
}

TEST(StringBufferTest, UrlEncoded) {
  struct Case {
    const char* text;
    bool spaceAsPlus;
    const char* encoded;
  };
  // Only ASCII letters and digits pass through. A literal plus becomes %2B, which keeps it
  // distinct from an encoded space.
  const Case cases[] = {
      {"a b&c", true, "a+b%26c"},
      {"a b&c", false, "a%20b%26c"},
      {"+", true, "%2B"},
      {"\xE9", true, "%E9"},
      {"AZaz09-_.~", true, "AZaz09%2D%5F%2E%7E"},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    StringBuffer b;
    b.AppendUrlEncoded(c.text, 6, c.spaceAsPlus, false);
    EXPECT_EQ(b.Text() ? b.Text() : "", std::string(c.encoded)) << c.text;
  }
  StringBuffer b("x");
  b.AppendUrlEncoded(nullptr, 6, true, true);
  EXPECT_EQ(Str(b), "x");
}

// Converts UTF-8 "é" to its single 1252 byte; anything else fails (empty).
class TinyCodePage : public CodePageService {
 public:
  // Tells a skipped conversion from a failed one, since both leave the original bytes in the
  // output.
  int calls = 0;
  uint32_t GetACP() override { return 1252; }
  uint32_t MaxCharSize(uint32_t) override { return 1; }
  bool IsDBCSLeadByte(uint8_t) override { return false; }
  char* MultiByteToUtf8(const char*, size_t, int) override { return Make(""); }
  char* Utf8ToAnsi(const char* text, size_t len) override {
    ++calls;
    if (len == 3 && std::memcmp(text, "\xC3\xA9!", 3) == 0) return Make("\xE9!");
    return Make("");
  }

 private:
  static char* Make(const char* s) {
    char* out = static_cast<char*>(AllocMem(std::strlen(s) + 1));
    if (out) std::memcpy(out, s, std::strlen(s) + 1);
    return out;
  }
};

// The member initializer saves the current service before the body replaces it. Declare the
// substitute before this guard, so that reverse destruction restores the old service while the
// substitute still exists.
struct ScopedCodePage {
  explicit ScopedCodePage(CodePageService* s) : previous(&GetCodePageService()) { SetCodePageService(s); }
  ~ScopedCodePage() { SetCodePageService(previous); }
  CodePageService* previous;
};

TEST(StringBufferTest, UrlEncodedThroughCodePage) {
  TinyCodePage cp;
  ScopedCodePage scope(&cp);
  StringBuffer b;
  // The two bytes C3 A9 become the single byte E9 before escaping, hence one escape for the
  // letter.
  b.AppendUrlEncoded("\xC3\xA9!", 6, true, true);
  EXPECT_EQ(Str(b), "%E9%21");
  EXPECT_EQ(cp.calls, 1);
  b.Set("");
  b.AppendUrlEncoded("\xC3\xA9!", 5, true, true);  // version 5: no conversion
  EXPECT_EQ(Str(b), "%C3%A9%21");
  b.Set("");
  b.AppendUrlEncoded("\xC3\xA9!", 6, true, false);
  EXPECT_EQ(Str(b), "%C3%A9%21");
  EXPECT_EQ(cp.calls, 1);
  b.Set("");
  b.AppendUrlEncoded("\xE2\x82\xAC", 6, true, true);  // conversion yields nothing: original
  EXPECT_EQ(Str(b), "%E2%82%AC");
  EXPECT_EQ(cp.calls, 2);
}

}  // namespace
