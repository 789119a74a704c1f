/*
 * Checks the upper and lower case tables and the lookups built on them. The tables are first
 * tested for size, order and end keys, then selected characters are converted, and finally each
 * 16-bit unit is compared with an independent binary search of the same table. That search relies
 * on the strict ordering tested earlier. Outside Windows, the last test also regenerates the table
 * source with a Python script and compares it with the stored file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/TextEncoding.h"

namespace {

#if !defined(_WIN32)
// Binary mode keeps line endings as they are for an exact comparison. An unreadable file yields an
// empty string, the same as an empty one, so the caller checks for that.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool FileExists(const std::string& path) {
  return std::ifstream(path).good();
}
#endif

// Strict order also rules out duplicate keys. The array reference lets N be deduced, and a failed
// ASSERT leaves only this helper, so the calling test goes on.
template <size_t N>
void ExpectStrictlySorted(const CasePair (&table)[N]) {
  for (size_t i = 1; i < N; ++i) ASSERT_LT(table[i - 1].from, table[i].from) << i;
}

}  // namespace

TEST(CaseTablesTest, SizesAndOrder) {
  static_assert(sizeof(kUpperCaseTable) / sizeof(kUpperCaseTable[0]) == 707);
  static_assert(sizeof(kLowerCaseTable) / sizeof(kLowerCaseTable[0]) == 697);
  ExpectStrictlySorted(kUpperCaseTable);
  ExpectStrictlySorted(kLowerCaseTable);
  EXPECT_EQ(kUpperCaseTable[0].from, 0x0061);
  EXPECT_EQ(kUpperCaseTable[kUpperCaseCount - 1].from, 0xFF5A);
  EXPECT_EQ(kLowerCaseTable[0].from, 0x0041);
  EXPECT_EQ(kLowerCaseTable[kLowerCaseCount - 1].from, 0xFF3A);
}

TEST(CaseTablesTest, Samples) {
  // Several pairs go one way only: 0x0131 becomes plain 'I' (0x0049), whose lower case is 'i'.
  // Units without a mapping, such as 0x00DF, return themselves.
  const std::pair<char16_t, char16_t> upper[] = {
      {0x00B5, 0x039C}, {0x00FF, 0x0178}, {0x0131, 0x0049}, {0x017F, 0x0053}, {0x03C2, 0x03A3},
      {0x03F2, 0x03A3}, {0x1F80, 0x1F88}, {0x00E9, 0x00C9}, {0x00DF, 0x00DF}, {0x0041, 0x0041},
  };
  for (auto [from, to] : upper) EXPECT_EQ(UnicodeToUpper(from), to) << std::hex << int{from};
  const std::pair<char16_t, char16_t> lower[] = {
      {0x0130, 0x0069}, {0x0178, 0x00FF}, {0x1F88, 0x1F80}, {0x00C9, 0x00E9}, {0x0061, 0x0061},
  };
  for (auto [from, to] : lower) EXPECT_EQ(UnicodeToLower(from), to) << std::hex << int{from};
  // Georgian letters had no case pairs then.
  for (char16_t u = 0x10A0; u <= 0x10FF; ++u) {
    EXPECT_EQ(UnicodeToUpper(u), u);
    EXPECT_EQ(UnicodeToLower(u), u);
  }
}

TEST(CaseTablesTest, LookupFindsEveryKeyAndOnlyKeys) {
  // The counter is wider than 16 bits because a char16_t would wrap from 0xFFFF to 0 and the loop
  // would never end.
  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    auto unit = static_cast<char16_t>(u);
    auto byFrom = [](const CasePair& p, char16_t key) { return p.from < key; };
    const CasePair* up = std::lower_bound(kUpperCaseTable, kUpperCaseTable + kUpperCaseCount, unit, byFrom);
    // The end test must come first: units above the last key, 0xFF5A, leave the search at the end,
    // where no entry may be read.
    bool inUpper = up != kUpperCaseTable + kUpperCaseCount && up->from == unit;
    ASSERT_EQ(UnicodeToUpper(unit), inUpper ? up->to : unit) << u;
    const CasePair* low = std::lower_bound(kLowerCaseTable, kLowerCaseTable + kLowerCaseCount, unit, byFrom);
    bool inLower = low != kLowerCaseTable + kLowerCaseCount && low->from == unit;
    ASSERT_EQ(UnicodeToLower(unit), inLower ? low->to : unit) << u;
  }
}

// The committed tables are what the generator makes from the Unicode data.
TEST(CaseTablesTest, MatchesGenerator) {
#if defined(_WIN32)
  GTEST_SKIP() << "the generator runs on the build machine only";
#else
  const std::string source = QVX_SOURCE_DIR;
  const std::string script = source + "/tools/gen-case-tables";
  if (!FileExists(script) || !FileExists("/usr/share/unicode/UnicodeData.txt") ||
      !FileExists("/usr/share/unicode/DerivedAge.txt"))
    GTEST_SKIP() << "generator or Unicode data files missing";
  if (std::system("python3 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
  const std::string output = testing::TempDir() + "CaseTables.generated.cpp";
  // The single quotes keep paths with spaces in one argument.
  const std::string command = "python3 '" + script + "' --output '" + output + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::string generated = ReadFile(output);
  // Removed before the assertions, so a mismatch leaves no file behind.
  std::remove(output.c_str());
  ASSERT_FALSE(generated.empty());
  EXPECT_EQ(generated, ReadFile(source + "/foundation/CaseTables.cpp"));
#endif
}
