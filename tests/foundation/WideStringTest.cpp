/*
 * Checks WideString, which holds text as 16-bit units together with a kind: version 5 text is
 * packed from code-page bytes, version 6 text is decoded from UTF-8. The kind is shared state that
 * runs through the tests, since it decides how ToText writes the units back and whether two
 * strings may be appended or compared. Make builds the inputs and Units16 reads the units out. A
 * fake code page has to be installed before a string is made from double-byte text. The last tests
 * cover the packing and ASCII helpers directly.
 */
#include "foundation/WideString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "foundation/ChunkAllocator.h"
#include "foundation/StringBuffer.h"
#include "support/FakeCodePage.h"

namespace {

// ToText and the packing helpers return blocks that must go back through FreeMem.
struct FreeMemDeleter {
  void operator()(void* p) const { FreeMem(p); }
};
using Text = std::unique_ptr<char, FreeMemDeleter>;
using Units = std::unique_ptr<char16_t, FreeMemDeleter>;

// Bounds the memory failure to a scope. The destructor restores normal allocation, so checks
// placed after the closing brace can allocate again.
struct FailAllocations {
  explicit FailAllocations(int64_t after) { AllocFailAfter(after); }
  ~FailAllocations() { AllocFailAfter(-1); }
};

// Null text stands for the empty string, so it is mapped to one before comparing.
std::u16string Units16(const WideString& s) {
  return s.text ? std::u16string(s.text) : std::u16string();
}

WideString Make(const char* text, int32_t version) {
  WideString s;
  EXPECT_TRUE(s.FromText(text, version));
  return s;
}

}  // namespace

TEST(WideStringTest, OldVersionTextIsPackedAndUnpackedUnchanged) {
  // Installed before Make, because packing asks the active page which bytes are lead bytes. On a
  // single-byte page 82 A0 would become two units.
  ScopedFakeCodePage scope(932);
  WideString s = Make("\x82\xA0\x41", 5);
  EXPECT_EQ(s.fromOldVersion, 1);
  // The lead byte goes in the high half: 0x82 << 8 | 0xA0 = 0x82A0, and 0x41 stays a unit by
  // itself. ToText takes them apart again, so the bytes come back unchanged.
  EXPECT_EQ(Units16(s), (std::u16string{0x82A0, 0x0041}));
  Text back(s.ToText());
  ASSERT_TRUE(back);
  EXPECT_EQ(std::string(back.get()), "\x82\xA0\x41");
}

TEST(WideStringTest, NewVersionTextIsDecoded) {
  WideString s = Make("\xC3\xA9", 6);
  EXPECT_EQ(s.fromOldVersion, 0);
  EXPECT_EQ(Units16(s), u"\u00E9");
  Text back(s.ToText());
  ASSERT_TRUE(back);
  EXPECT_EQ(std::string(back.get()), "\xC3\xA9");

  // The unit is 0x00E9 as in the version 6 string above, but ToText writes it back as the single
  // byte E9 because the kind is different.
  WideString old = Make("\xE9", 5);  // single-byte page: one unit per byte
  EXPECT_EQ(Units16(old), u"\u00E9");
  Text oldBack(old.ToText());
  EXPECT_EQ(std::string(oldBack.get()), "\xE9");
}

TEST(WideStringTest, Construction) {
  WideString empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.Length(), 0);
  // An empty string yields null, not an allocated empty text, so callers must test the pointer.
  EXPECT_EQ(empty.ToText(), nullptr);

  WideString units(u"abc", 5);
  EXPECT_EQ(units.fromOldVersion, 1);
  EXPECT_EQ(Units16(units), u"abc");
  WideString copy(units);
  EXPECT_EQ(copy.fromOldVersion, 1);
  EXPECT_EQ(Units16(copy), u"abc");
  // A copy owns its own block, so changing or destroying one string leaves the other alone. Its
  // reference count starts at 0.
  EXPECT_NE(copy.text, units.text);
  EXPECT_EQ(copy.refCount, 0);

  WideString fromEmpty = Make("", 5);
  EXPECT_EQ(fromEmpty.text, nullptr);
  // The kind is recorded even when there is no text to store.
  EXPECT_EQ(fromEmpty.fromOldVersion, 1);

  StringBuffer buffer("\xC3\xA9!");
  WideString fromBuffer(buffer, 6);
  EXPECT_EQ(Units16(fromBuffer), u"\u00E9!");
  WideString packedBuffer(buffer, 5);
  EXPECT_EQ(packedBuffer.fromOldVersion, 1);
  // Version 5 on a single-byte page packs one unit per byte, so the UTF-8 pair C3 A9 stays two
  // units. AssignUTF8Buffer then decodes the same bytes into one.
  EXPECT_EQ(Units16(packedBuffer), (std::u16string{0xC3, 0xA9, u'!'}));
  EXPECT_TRUE(packedBuffer.AssignUTF8Buffer(buffer));
  EXPECT_EQ(Units16(packedBuffer), u"\u00E9!");
  WideString fromNoText(StringBuffer(), 6);
  EXPECT_TRUE(fromNoText.IsEmpty());

  // The buffer form: a sequence cut by the end of the bytes ends the text.
  WideString cut;
  // The count of 4 takes in the last C3 but no continuation, so that byte is dropped and not
  // replaced by U+FFFD.
  EXPECT_TRUE(cut.FromBytes("a\xC3\xA9\xC3", 4, 6));
  EXPECT_EQ(Units16(cut), u"a\u00E9");
}

TEST(WideStringTest, AssignVariants) {
  WideString s = Make("x", 5);
  EXPECT_TRUE(s.AssignUTF8("\xE2\x82\xAC"));
  EXPECT_EQ(Units16(s), u"\u20AC");
  EXPECT_EQ(s.fromOldVersion, 1);  // the kind is unchanged
  // The count limits the source to its first byte although the literal goes on.
  EXPECT_TRUE(s.AssignUTF8Buffer("ab", 1));
  EXPECT_EQ(Units16(s), u"a");
  EXPECT_TRUE(s.AssignWide(u""));
  EXPECT_TRUE(s.IsEmpty());
  WideString other = Make("q", 6);
  EXPECT_TRUE(s.Assign(other));
  // Assign copies the kind along with the text, unlike the UTF-8 variants above, which keep the
  // target's.
  EXPECT_EQ(s.fromOldVersion, 0);
  EXPECT_EQ(Units16(s), u"q");
}

TEST(WideStringTest, OutOfMemory) {
  // Both strings are made before allocation is made to fail, since Make itself needs memory.
  WideString source = Make("abc", 6);
  WideString target = Make("xyz", 6);
  {
    FailAllocations fail(0);
    EXPECT_FALSE(target.Append(source));
    EXPECT_EQ(Units16(target), u"xyz");  // Append leaves it unchanged
    // Assign and Append differ on failure: Append keeps the old text, Assign has already given it
    // up. Code that needs the old value must keep a copy.
    EXPECT_FALSE(target.Assign(source));
    EXPECT_TRUE(target.IsEmpty());  // Assign leaves it empty
    WideString s;
    EXPECT_FALSE(s.FromText("abc", 6));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_FALSE(s.FromText("abc", 5));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(WideString::Create(), nullptr);
    EXPECT_EQ(source.ToText(), nullptr);
    EXPECT_EQ(PackBytesToWide("ab", 0, 2), nullptr);
    EXPECT_EQ(UnpackWideToBytes(u"ab", 0, 2), nullptr);
    // Works while allocations fail, because an empty text needs no block.
    WideString out = Make("", 6);
    EXPECT_FALSE(source.Substring(out, 0, 2));
    EXPECT_TRUE(out.IsEmpty());
  }
  EXPECT_EQ(Units16(source), u"abc");
}

// The result is the difference of the first units that differ, but two non-ASCII strings of
// different kinds give 1 in both directions. An empty string sorts after a non-empty one. Compare
// therefore can't order strings of mixed kinds.
TEST(WideStringTest, CompareAcrossVersions) {
  struct Case {
    const char* a;
    int32_t versionA;
    const char* b;
    int32_t versionB;
    int32_t expected;
  };
  const Case cases[] = {
      {"abc", 5, "abc", 6, 0},  // pure ASCII of either kind
      {"abc", 5, "abd", 6, 'c' - 'd'},
      {"\xE9", 5, "\xC3\xA9", 6, 1},        // both U+00E9, but of different kinds
      {"\xC3\xA9", 6, "\xE9", 5, 1},        // ... and 1 in both directions
      {"\xC3\xA9", 6, "z", 6, 0xE9 - 'z'},  // unsigned units
      {"\xE9", 5, "\xE9", 5, 0},
      {"", 6, "", 5, 0},
      {"", 6, "a", 6, 1},  // the empty string sorts last
      {"a", 6, "", 6, -1},
      {"a", 6, "ab", 6, -'b'},
  };
  for (const Case& c : cases) {
    WideString a = Make(c.a, c.versionA);
    WideString b = Make(c.b, c.versionB);
    EXPECT_EQ(a.Compare(b), c.expected) << c.a << " v" << c.versionA << " vs " << c.b << " v" << c.versionB;
    // Equals must agree with a zero result, so U+00E9 of version 5 is not equal to U+00E9 of
    // version 6.
    EXPECT_EQ(a.Equals(b), c.expected == 0);
  }
  WideString self = Make("\xE9", 5);
  EXPECT_EQ(self.Compare(self), 0);
}

TEST(WideStringTest, AppendKeepsTheKindsApart) {
  WideString old = Make("ab", 5);
  WideString utf16 = Make("cd", 6);
  // A refused Append returns false and leaves the target untouched. Mixing the kinds would leave
  // units that ToText could not write back with one rule.
  EXPECT_FALSE(old.Append(utf16));
  EXPECT_EQ(Units16(old), u"ab");

  WideString other = Make("cd", 5);
  EXPECT_TRUE(old.Append(other));
  EXPECT_EQ(Units16(old), u"abcd");
  // The source is the target, so its text must survive the growth of the block: "abcd" becomes
  // "abcdabcd".
  EXPECT_TRUE(old.Append(old));
  EXPECT_EQ(Units16(old), u"abcdabcd");

  WideString empty;
  // An empty target accepts either kind, and appending an empty string succeeds as well.
  EXPECT_TRUE(empty.Append(utf16));
  EXPECT_EQ(Units16(empty), u"cd");
  WideString nothing;
  EXPECT_TRUE(utf16.Append(nothing));
  EXPECT_EQ(Units16(utf16), u"cd");
}

TEST(WideStringTest, CharCodeAt) {
  WideString old = Make("abc", 5);
  WideString utf16 = Make("abc", 6);
  EXPECT_EQ(old.CharCodeAt(1), 98.0);
  EXPECT_EQ(utf16.CharCodeAt(2), 99.0);
  // Past the end old text gives 0 and new text gives NaN. The index equal to the length, 3,
  // already counts as past the end, and a negative index gives NaN for both.
  EXPECT_EQ(old.CharCodeAt(5), 0.0);
  EXPECT_EQ(old.CharCodeAt(3), 0.0);
  EXPECT_TRUE(std::isnan(utf16.CharCodeAt(5)));
  EXPECT_TRUE(std::isnan(old.CharCodeAt(-1)));
  EXPECT_TRUE(std::isnan(utf16.CharCodeAt(-1)));
}

TEST(WideStringTest, SubstringBounds) {
  struct Case {
    // The end is exclusive and -1 means up to the end of the text, so {1, -1} on "abc" gives "bc".
    // Another negative end, such as -5, gives an empty result.
    int32_t start, end;
    const char16_t* expected;
  };
  const Case cases[] = {
      {2, 2, u""},    {3, -1, u""}, {1, -1, u"bc"},
      {0, 3, u"abc"}, {0, 1, u"a"}, {2, 1, u""},  // start after end
      {1, 10, u"bc"},                             // end past the length
      {-2, 1, u"a"},                              // start before the text
      {5, 9, u""},    {0, -5, u""},
  };
  WideString s = Make("abc", 5);
  for (const Case& c : cases) {
    // Starts with text of the other kind, so a call that returns without replacing it is noticed.
    WideString out = Make("zz", 6);
    EXPECT_TRUE(s.Substring(out, c.start, c.end));
    EXPECT_EQ(Units16(out), c.expected) << c.start << ".." << c.end;
    // A non-empty result takes the kind of its source, 1 here; an empty one reports 0.
    EXPECT_EQ(out.fromOldVersion, out.IsEmpty() ? 0 : 1);
  }
  WideString empty;
  WideString out;
  EXPECT_TRUE(empty.Substring(out, 0, -1));
  EXPECT_TRUE(out.IsEmpty());

  WideString self = Make("hello", 6);
  // The result overwrites its own source, so the units 1 and 2 must be taken out before the old
  // text goes.
  EXPECT_TRUE(self.Substring(self, 1, 3));
  EXPECT_EQ(Units16(self), u"el");
}

TEST(WideStringTest, CaseChange) {
  WideString strasse = Make(
      "stra\xC3\x9F"
      "e",
      6);
  // The sharp s has no one-unit uppercase form and stays, which keeps the length unchanged.
  strasse.ToUpperCase();
  EXPECT_EQ(Units16(strasse), u"STRA\u00DFE");

  WideString ascii = Make("aBc1", 5);
  ascii.ToUpperCase();
  EXPECT_EQ(Units16(ascii), u"ABC1");
  EXPECT_EQ(ascii.fromOldVersion, 1);
  ascii.ToLowerCase();
  EXPECT_EQ(Units16(ascii), u"abc1");

  WideString accented = Make(
      "\xC3\xA9"
      "a",
      6);
  accented.ToUpperCase();
  EXPECT_EQ(Units16(accented), u"\u00C9A");
  accented.ToLowerCase();
  EXPECT_EQ(Units16(accented), u"\u00E9a");

  // Old-version text goes through the same tables whatever the kind.
  WideString old = Make("\xE9", 5);
  old.ToUpperCase();
  EXPECT_EQ(Units16(old), u"\u00C9");

  WideString empty;
  empty.ToUpperCase();
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(WideStringTest, ReferenceCounting) {
  WideString* shared = WideString::Create();
  ASSERT_NE(shared, nullptr);
  // Create starts the count at 0, so the creator must call AddRef to hold a reference; the first
  // call returns 1.
  EXPECT_EQ(shared->refCount, 0);
  EXPECT_TRUE(shared->FromText("abc", 6));
  EXPECT_EQ(shared->AddRef(), 1);
  EXPECT_EQ(shared->AddRef(), 2);
  EXPECT_EQ(shared->Release(), 1);
  EXPECT_EQ(Units16(*shared), u"abc");
  // The object is gone after this call, so the pointer must not be used again.
  EXPECT_EQ(shared->Release(), 0);  // frees it; the leak checker sees nothing left

  WideString embedded = Make("abc", 6);
  embedded.AddRef();
  // An object that did not come from Create is only emptied when the count reaches 0. Its storage
  // still belongs to the scope, and so it can be inspected afterwards.
  EXPECT_EQ(embedded.Release(), 0);
  EXPECT_TRUE(embedded.IsEmpty());
}

TEST(WideStringTest, PackingHelpers) {
  ScopedFakeCodePage scope(932);
  // Starts at byte 2 and takes four bytes: 82 A0 makes 0x82A0, 41 makes 0x0041, and the final 82
  // has no trail byte within the count.
  Units packed(PackBytesToWide("xx\x82\xA0\x41\x82", 2, 4));
  ASSERT_TRUE(packed);
  EXPECT_EQ(std::u16string(packed.get()), (std::u16string{0x82A0, 0x41}));  // the last lead byte is dropped
  Units stops(PackBytesToWide("\x41\x00\x42", 0, 3));
  EXPECT_EQ(std::u16string(stops.get()), u"A");
  // A null source gives an allocated empty string, so null remains the sign of a failed
  // allocation.
  Units none(PackBytesToWide(nullptr, 0, 4));
  ASSERT_TRUE(none);
  EXPECT_EQ(none.get()[0], 0);

  const char16_t units[] = {0x82A0, 0x41, 0xE9, 0};
  // A unit above 0xFF is written as two bytes, high half first, and a smaller one as a single
  // byte. Three units thus become the four bytes 82 A0 41 E9.
  Text bytes(UnpackWideToBytes(units, 0, 3));
  EXPECT_EQ(std::string(bytes.get()), "\x82\xA0\x41\xE9");
  Text middle(UnpackWideToBytes(units, 1, 1));
  EXPECT_EQ(std::string(middle.get()), "A");
  // The count is an upper limit: the NUL after unit 2 ends the copy long before 100.
  Text bounded(UnpackWideToBytes(units, 2, 100));
  EXPECT_EQ(std::string(bounded.get()), "\xE9");
}

TEST(WideStringTest, IsAsciiWide) {
  const char16_t units[] = {u'a', 0xE9, 0};
  EXPECT_TRUE(IsAsciiWide(nullptr, -1));
  EXPECT_TRUE(IsAsciiWide(units, 1));
  EXPECT_FALSE(IsAsciiWide(units, 2));
  // A length of -1 means up to the NUL, which takes in the 0xE9 that a length of 1 leaves out.
  EXPECT_FALSE(IsAsciiWide(units, -1));
  EXPECT_TRUE(IsAsciiWide(u"abc\u007F", -1));
}
