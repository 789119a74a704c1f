// The strings of pushed texts made once: a string taken from the cache must
// equal one made afresh, and the kept 8-bit text must be what converting the
// string gives, for every version and kind of bytes, across code-page changes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "foundation/ChunkAllocator.h"
#include "foundation/CodePageService.h"
#include "foundation/WideString.h"
#include "script/LiteralStrings.h"
#include "script/ScriptAtom.h"
#include "support/FakeCodePage.h"

namespace {

std::string Text(char* t) {
  std::string s = t ? t : "<null>";
  FreeMem(t);
  return s;
}

// Checks one push of text through the cache against a fresh string.
void ExpectSameAsFresh(LiteralStrings& cache, const std::string& text, int32_t version) {
  ScriptAtom cached;
  cache.SetString(&cached, text.c_str(), static_cast<uint32_t>(text.size()), version);
  ScriptAtom fresh;
  fresh.SetString(text.c_str(), version);
  ASSERT_EQ(cached.type, fresh.type) << text;
  if (fresh.type != kAtomString) return;
  EXPECT_TRUE(cached.string->Equals(*fresh.string)) << text << " v" << version;
  EXPECT_EQ(cached.string->fromOldVersion, fresh.string->fromOldVersion);
  if (const char* kept = cache.TextOf(cached.string)) {
    EXPECT_EQ(std::string(kept), Text(fresh.DupString()));
  }
}

}  // namespace

TEST(LiteralStrings, SharedStringsEqualFreshOnesOnRandomTexts) {
  LiteralStrings cache;
  std::mt19937 random(7);
  const std::string alphabet[] = {"a",        "i",    "_x",   ".", "\xC3\xA9", "\xE3\x81\x82",
                                  "\x82\xA0", "\xFF", "\x80", "9"};
  for (int32_t round = 0; round < 3000; ++round) {
    std::string text;
    const int32_t n = static_cast<int32_t>(random() % 5);
    for (int32_t i = 0; i < n; ++i) text += alphabet[random() % std::size(alphabet)];
    const int32_t version = 4 + static_cast<int32_t>(random() % 3);
    ExpectSameAsFresh(cache, text, version);
  }
}

TEST(LiteralStrings, RepeatedTextsShareOneStringAndKeepItsText) {
  LiteralStrings cache;
  ScriptAtom a, b;
  const char one[] = "name";
  const char two[] = "name";  // the same text at another address
  cache.SetString(&a, one, 4, 6);
  cache.SetString(&b, two, 4, 6);
  ASSERT_EQ(a.type, kAtomString);
  EXPECT_EQ(a.string, b.string);
  ASSERT_NE(cache.TextOf(a.string), nullptr);
  EXPECT_STREQ(cache.TextOf(a.string), "name");
  // Another version makes another string.
  ScriptAtom c;
  cache.SetString(&c, one, 4, 5);
  EXPECT_NE(c.string, a.string);
  EXPECT_EQ(c.string->fromOldVersion, 1);
}

TEST(LiteralStrings, OldVersionBytesFollowTheCodePage) {
  // Below 6 the bytes are packed by the current code page: a non-ASCII text
  // pushed after the page changed must pack by the new page.
  FakeCodePage page(1252);
  SetCodePageService(&page);
  LiteralStrings cache;
  const std::string text = "\x82\xA0z";
  ExpectSameAsFresh(cache, text, 5);
  page.SetACP(932);
  ExpectSameAsFresh(cache, text, 5);
  page.SetACP(1252);
  ExpectSameAsFresh(cache, text, 5);
  cache.Clear();
  SetCodePageService(nullptr);
}
