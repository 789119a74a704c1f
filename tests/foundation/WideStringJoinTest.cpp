// AssignJoined against Assign then Append, and the length a string keeps
// across the operations that change its text.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "foundation/ChunkAllocator.h"
#include "foundation/TextEncoding.h"
#include "foundation/WideString.h"

namespace {

// An empty WideString holds a null text pointer, which must not reach the std::u16string
// constructor.
std::u16string Units(const WideString& s) {
  return s.text ? std::u16string(s.text) : std::u16string();
}

// The two-step reference: the result, the text and the kind it leaves.
struct Joined {
  bool ok;
  std::u16string units;
  int32_t kind;
};

Joined Reference(const WideString& first, const WideString& second) {
  WideString out;
  // The && matters: when Assign fails Append is not tried, and AssignJoined has to leave the same
  // state behind.
  const bool ok = out.Assign(first) && out.Append(second);
  return {ok, Units(out), out.fromOldVersion};
}

void ExpectJoinMatches(const WideString& first, const WideString& second) {
  const Joined want = Reference(first, second);
  WideString out;
  out.FromText("stale", 6);  // whatever it held before is replaced
  EXPECT_EQ(out.AssignJoined(first, second), want.ok);
  EXPECT_EQ(Units(out), want.units);
  EXPECT_EQ(out.fromOldVersion, want.kind);
  // Compares the reported length with the units actually found before the NUL, so a length that
  // went stale during the join is caught.
  EXPECT_EQ(out.Length(), static_cast<int32_t>(want.units.size()));
}

// Returns the string by value; a failed conversion is reported, but the test goes on with whatever
// FromText left.
WideString Make(const char* text, int32_t version) {
  WideString s;
  EXPECT_TRUE(s.FromText(text, version));
  return s;
}

}  // namespace

TEST(WideStringJoinTest, MatchesAssignThenAppend) {
  struct Case {
    const char* a;
    int32_t va;
    const char* b;
    int32_t vb;
    const char16_t* expected;
    // False when the two kinds can't be joined. The first text is still in place then: "ab" of
    // version 6 joined with "cd" of version 5 gives false and leaves "ab".
    bool ok;
  };
  const Case cases[] = {
      {"ab", 6, "cd", 6, u"abcd", true},
      {"", 6, "cd", 6, u"cd", true},
      {"ab", 6, "", 6, u"ab", true},
      {"", 6, "", 6, u"", true},
      {"ab", 5, "cd", 5, u"abcd", true},
      {"ab", 6, "cd", 5, u"ab", false},  // kinds stay apart: the text is dropped
      {"", 5, "cd", 6, u"", false},
      {"ab", 5, "", 6, u"ab", true},  // nothing to append: no refusal
      {"\xC3\xA9", 6, "x", 6, u"\u00E9x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " + " + c.b);
    const WideString a = Make(c.a, c.va);
    const WideString b = Make(c.b, c.vb);
    WideString out;
    EXPECT_EQ(out.AssignJoined(a, b), c.ok);
    EXPECT_EQ(Units(out), std::u16string(c.expected));
    ExpectJoinMatches(a, b);
  }
}

TEST(WideStringJoinTest, EitherSideMayBeTheStringItself) {
  WideString s = Make("ab", 6);
  const WideString t = Make("cd", 6);
  // The target is also a source, so its old text has to be read before it is replaced or released.
  EXPECT_TRUE(s.AssignJoined(s, t));
  EXPECT_EQ(Units(s), u"abcd");
  // After Assign(t) the string is "cd", so appending itself doubles it.
  EXPECT_TRUE(s.AssignJoined(t, s));
  EXPECT_EQ(Units(s), u"cdcd");
  EXPECT_TRUE(s.AssignJoined(s, s));
  EXPECT_EQ(Units(s), u"cdcdcdcd");
  EXPECT_EQ(s.Length(), 8);

  // The same self-append done in two steps: Assign makes r "cd" and Append doubles it to "cdcd".
  // The join on q must agree, and must not give "cdab".
  WideString r = Make("ab", 6);
  ASSERT_TRUE(r.Assign(t));
  ASSERT_TRUE(r.Append(r));
  WideString q = Make("ab", 6);
  EXPECT_TRUE(q.AssignJoined(t, q));
  EXPECT_EQ(Units(q), Units(r));
}

TEST(WideStringJoinTest, SeededRandomPairsMatch) {
  // The seed is fixed and the draws use plain remainders of mt19937, whose sequence the standard
  // defines, so a failing index can be replayed on another platform.
  std::mt19937 rng(20261231);
  const char* pieces[] = {"", "a", "Zz", "\xC3\xA9", "\xE2\x82\xAC", "0123456789", "\xE6\x97\xA5\xE6\x9C\xAC"};
  for (int32_t i = 0; i < 400; ++i) {
    std::string ta, tb;
    // Zero to three pieces, so empty texts turn up regularly on either side.
    for (int32_t k = static_cast<int32_t>(rng() % 4); k > 0; --k) ta += pieces[rng() % 7];
    for (int32_t k = static_cast<int32_t>(rng() % 4); k > 0; --k) tb += pieces[rng() % 7];
    // Version 6 comes up about two times in three, which gives pairs of equal and of mixed kinds,
    // and so both accepted and refused joins.
    const WideString a = Make(ta.c_str(), rng() % 3 ? 6 : 5);
    const WideString b = Make(tb.c_str(), rng() % 3 ? 6 : 5);
    SCOPED_TRACE(i);
    ExpectJoinMatches(a, b);
  }
}

TEST(WideStringJoinTest, LengthFollowsEveryChange) {
  // Bytes with a NUL inside: the text ends at the NUL.
  WideString s;
  ASSERT_TRUE(s.FromBytes("ab\0cd", 5, 6));
  EXPECT_EQ(s.Length(), 2);
  ASSERT_TRUE(s.Append(Make("xyz", 6)));
  EXPECT_EQ(Units(s), u"abxyz");
  EXPECT_EQ(s.Length(), 5);

  WideString part;
  ASSERT_TRUE(s.Substring(part, 1, 4));
  EXPECT_EQ(part.Length(), 3);
  // Source and result are the same object. Units 3 to the end of "abxyz" are "yz", and the length
  // must drop from 5 to 2.
  ASSERT_TRUE(s.Substring(s, 3, -1));
  EXPECT_EQ(Units(s), u"yz");
  EXPECT_EQ(s.Length(), 2);

  // The literal is split because "e" is a hex digit and would otherwise be taken into the escape
  // before it.
  WideString upper = Make("stra\xC3\x9F" "e", 6);  // non-ASCII: through the case tables
  const std::u16string before = Units(upper);
  upper.ToUpperCase();
  EXPECT_EQ(upper.Length(), static_cast<int32_t>(Units(upper).size()));
  EXPECT_EQ(Units(upper).size(), before.size());

  WideString copy(upper);
  EXPECT_EQ(copy.Length(), upper.Length());
  copy.Clear();
  EXPECT_EQ(copy.Length(), 0);
  ASSERT_TRUE(copy.AssignWide(u"four"));
  EXPECT_EQ(copy.Length(), 4);
  ASSERT_TRUE(copy.AssignUTF8("\xE2\x82\xAC\xE2\x82\xAC"));
  EXPECT_EQ(copy.Length(), 2);
  ASSERT_TRUE(copy.FromText("\x82\xA0", 5));
  // No number is written here because the packing depends on the code page: 82 A0 is one unit on a
  // double-byte page and two on a single-byte one.
  EXPECT_EQ(copy.Length(), static_cast<int32_t>(Units(copy).size()));
}

TEST(WideStringJoinTest, AsciiShortcutsMatchTheCodecs) {
  std::mt19937 rng(7);
  for (int32_t i = 0; i < 300; ++i) {
    // Mostly ASCII (NUL included), sometimes one byte above it.
    std::string bytes;
    // Up to 11 bytes: about one in eight is NUL and a few are 0xC3. A 0xC3 before an ASCII byte is
    // a broken sequence and one at the end is a cut one, so both leave the ASCII path.
    for (int32_t k = static_cast<int32_t>(rng() % 12); k > 0; --k)
      bytes += static_cast<char>(rng() % 8 == 0 ? 0 : rng() % 16 == 0 ? 0xC3 : 1 + rng() % 127);
    SCOPED_TRACE(i);
    WideString s;
    ASSERT_TRUE(s.FromBytes(bytes.data(), bytes.size(), 6));
    // One byte yields at most one unit, so this size always has room for the result and its NUL,
    // and it is 1 even for an empty input.
    std::u16string want(bytes.size() + 1, u'\0');
    UTF8ToWideBuffer(bytes.data(), bytes.size(), want.data(), want.size());
    EXPECT_EQ(Units(s), std::u16string(want.c_str()));
    EXPECT_EQ(s.Length(), static_cast<int32_t>(std::u16string(want.c_str()).size()));

    char* text = s.ToText();
    char* reference = s.IsEmpty() ? nullptr : WideToUTF8(s.text, false);  // ToText gives null when empty
    EXPECT_EQ(text ? std::string(text) : std::string("<null>"),
              reference ? std::string(reference) : std::string("<null>"));
    // Both blocks belong to the caller. For an empty string both pointers are null here.
    FreeMem(text);
    FreeMem(reference);
  }
}
