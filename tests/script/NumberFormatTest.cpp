/*
 * Checks conversions between numbers and text in both directions, mostly through tables of literal
 * inputs and expected results, with one seeded round trip through both directions. Formatters
 * return a text the caller must free, so those results pass through Take. Parsers that report
 * success by their return value have that flag checked for each row, and the parsed value only
 * where success is expected.
 */
#include "script/NumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "foundation/ChunkAllocator.h"

namespace {

// Takes ownership of the text: it is copied before FreeMem releases it. Null becomes "<null>", so
// a missing result fails as a readable mismatch and stays distinct from an empty text.
std::string Take(char* text) {
  std::string s = text ? text : "<null>";
  FreeMem(text);
  return s;
}

struct FormatCase {
  double value;
  const char* text;
};

// At most fifteen significant digits are kept. Plain notation covers 0.00001 and 1e14, while
// 0.000001 and 1e15 take an exponent. Rounding does not move a value to the other form:
// 999999999999999.9 lies below 1e15 and stays plain, although it rounds up to sixteen digits.
TEST(NumberToStringTest, Table) {
  const FormatCase cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.333333333333333"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1e+15"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {-2.5, "-2.5"},
      {1.0, "1"},
      {100.0, "100"},
      {1e14, "100000000000000"},
      {123.456, "123.456"},
      {0.5, "0.5"},
      {1e21, "1e+21"},
      {1.5e-7, "1.5e-7"},
      {-1e-7, "-1e-7"},
      {2.0 / 3.0, "0.666666666666667"},
      // Largest double below 10^16: fifteen nines round up into the exponent.
      {9999999999999998.0, "1e+16"},
      {-9999999999999998.0, "-1e+16"},
      // Fifteen nines and a fraction carry into a sixteenth integer digit.
      {999999999999999.9, "1000000000000000"},
      {0.099999999999999999, "0.1"},
      {NAN, "NaN"},
      {INFINITY, "Infinity"},
      {-INFINITY, "-Infinity"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(Take(NumberToString(c.value)), c.text) << c.text;
}

// The exponents span 600 powers of ten, so the error is judged as a ratio. Rounding to fifteen
// digits moves a value by at most 5 parts in 10^15, which the 1e-14 tolerance covers. Odd rounds
// are negative.
TEST(NumberToStringTest, RoundTripWithinFifteenDigits) {
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-300, 300);
  for (int i = 0; i < 2000; ++i) {
    const double v = mantissa(rng) * std::pow(10.0, exponent(rng)) * (i % 2 ? -1 : 1);
    const std::string text = Take(NumberToString(v));
    double back = 0;
    ASSERT_TRUE(StringToNumber(text.c_str(), &back, true)) << text;
    EXPECT_NEAR(back / v, 1.0, 1e-14) << text;
  }
}

// INT32_MIN has no positive counterpart in 32 bits, so negating it as an int32_t would overflow.
// Radixes outside 2 to 36 give an empty text, not null, which Take would show as "<null>".
TEST(IntToStringTest, Radixes) {
  EXPECT_EQ(Take(IntToString(INT32_MIN, 10)), "-2147483648");
  EXPECT_EQ(Take(IntToString(255, 16)), "ff");
  EXPECT_EQ(Take(IntToString(-35, 36)), "-z");
  EXPECT_EQ(Take(IntToString(5, 1)), "");
  EXPECT_EQ(Take(IntToString(5, 37)), "");
}

struct IntCase {
  const char* text;
  int32_t radix;
  bool strict;
  bool ok;
  int32_t value;
};

// Overflow wraps instead of failing: 4294967297 is 2^32 + 1 and gives 1, and 2147483648 becomes
// INT32_MIN. Without strict, trailing characters are ignored, but at least one digit is still
// needed.
TEST(ParseIntegerTest, Table) {
  const IntCase cases[] = {
      {"  -12", 10, true, true, -12},
      {"12ab", 10, true, false, 0},
      {"12ab", 10, false, true, 12},
      {"ab", 10, false, false, 0},
      {"", 10, false, false, 0},
      {"-", 10, false, false, 0},
      {"+7", 10, true, true, 7},
      {"ff", 16, true, true, 255},
      {"FF", 16, true, true, 255},
      {"777", 8, true, true, 511},
      {"8", 8, true, false, 0},
      {"4294967297", 10, true, true, 1},  // wraps modulo 2^32
      {"2147483648", 10, true, true, INT32_MIN},
      {"-2147483648", 10, true, true, INT32_MIN},
      {"99999999999999999999", 10, true, true, static_cast<int32_t>(1661992959u)},
      {"1", 1, true, false, 0},
      {"1", 37, true, false, 0},
  };
  for (const IntCase& c : cases) {
    // No row expects -999, so a parser that reports success without storing a value is caught.
    int32_t out = -999;
    EXPECT_EQ(ParseInteger(c.text, &out, c.radix, c.strict), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.value) << c.text;
    }
  }
}

// The result is a double, so ten f digits give 2^40 - 1 in full. Parsing stops at the first
// character that is no digit of the radix; if none was read, the result is NaN, which needs isnan
// because it equals nothing.
TEST(ParseRadixNumberTest, Table) {
  EXPECT_EQ(ParseRadixNumber("ff", 16), 255);
  EXPECT_EQ(ParseRadixNumber("z", 36), 35);
  EXPECT_TRUE(std::isnan(ParseRadixNumber("9", 8)));
  EXPECT_EQ(ParseRadixNumber("  -ff", 16), -255);
  EXPECT_EQ(ParseRadixNumber("12xyz", 10), 12);
  EXPECT_EQ(ParseRadixNumber("ffffffffff", 16), 1099511627775.0);  // no 32-bit wrap
  EXPECT_TRUE(std::isnan(ParseRadixNumber("1", 37)));
  EXPECT_TRUE(std::isnan(ParseRadixNumber("", 10)));
}

struct NumberCase {
  const char* text;
  bool strict;
  bool ok;
  double value;
};

// Strict parsing skips leading white space but rejects a trailing space, and accepts an "e" with
// no digits after it. "0e400" must stay 0, since multiplying zero by an infinite power would give
// NaN. The last exponent does not fit in 32 bits and must still end at minus infinity.
TEST(StringToNumberTest, Table) {
  const NumberCase cases[] = {
      {".5", true, true, 0.5},         {"1e", true, true, 1},      {"1.5E+2", true, true, 150},
      {".", true, false, 0},           {"", true, false, 0},       {"e5", true, false, 0},
      {"12ab", true, false, 0},        {"12ab", false, true, 12},  {"  +3.25", true, true, 3.25},
      {"123", true, true, 123},        {"1e-2", true, true, 0.01}, {"25e-1", true, true, 2.5},
      {"\t\r\n 7", true, true, 7},     {"7 ", true, false, 0},     {"0e400", true, true, 0},
      {"1e400", true, true, INFINITY}, {"1e-400", true, true, 0},  {"-1e99999999999", true, true, -INFINITY},
  };
  for (const NumberCase& c : cases) {
    double out = -999;
    EXPECT_EQ(StringToNumber(c.text, &out, c.strict), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.value) << c.text;
    }
  }
  // -0.0 compares equal to 0, so only the sign bit can show that the minus survived.
  double negZero = 1;
  ASSERT_TRUE(StringToNumber("-0", &negZero, true));
  EXPECT_TRUE(std::signbit(negZero));
}

TEST(NumberTextTest, Prefixes) {
  EXPECT_TRUE(IsHexPrefix("0x1A"));
  EXPECT_TRUE(IsHexPrefix("-0x10"));
  EXPECT_FALSE(IsHexPrefix("0X1A"));
  EXPECT_FALSE(IsHexPrefix(" 0x1A"));
  EXPECT_TRUE(IsOctalText("010"));
  EXPECT_TRUE(IsOctalText("0"));
  EXPECT_TRUE(IsOctalText("-07"));
  EXPECT_FALSE(IsOctalText("019"));
  EXPECT_FALSE(IsOctalText(""));
  EXPECT_FALSE(IsOctalText("10"));
}

// The exponent comes first: (3, 2) means 2 * 10^3. DoubleToUint32 drops the fraction and then
// wraps modulo 2^32, so -4294967297 gives 2^32 - 1. A double near 1e300 is a multiple of 2^32, so
// its remainder is 0.
TEST(NumberTextTest, ScaleAndChecks) {
  EXPECT_EQ(ScaleByPowerOfTen(0, 3.5), 3.5);
  EXPECT_EQ(ScaleByPowerOfTen(3, 2), 2000);
  EXPECT_EQ(ScaleByPowerOfTen(-2, 5), 0.05);
  EXPECT_EQ(ScaleByPowerOfTen(INT32_MIN, 1), 0);
  EXPECT_EQ(DigitValue('7'), 7);
  EXPECT_EQ(DigitValue('Z'), 35);
  EXPECT_EQ(DigitValue('.'), -1);
  EXPECT_EQ(DoubleToUint32(-1), 4294967295u);
  EXPECT_EQ(DoubleToUint32(4294967297.0), 1u);
  EXPECT_EQ(DoubleToUint32(-4294967297.0), 4294967295u);
  EXPECT_EQ(DoubleToUint32(2147483648.7), 2147483648u);
  EXPECT_EQ(DoubleToUint32(NAN), 0u);
  EXPECT_EQ(DoubleToUint32(INFINITY), 0u);
  EXPECT_EQ(DoubleToUint32(-INFINITY), 0u);
  EXPECT_EQ(DoubleToUint32(1e300), static_cast<uint32_t>(std::fmod(1e300, 4294967296.0)));
  EXPECT_EQ(DoubleToInt32(-0.5), 0);
}

}  // namespace
