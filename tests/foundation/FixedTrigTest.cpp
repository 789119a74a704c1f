/*
 * Checks the fixed-point sine, cosine and arctangent functions in two ways. The first tests
 * measure accuracy against the double-precision math library, within one output unit for sine and
 * cosine and a few thousandths of a degree or less for random arctangents. The later tests demand
 * bit equality with the plain integer formulas in the reference namespace, which share kSineTable
 * and FixedDivShift with the tested code. An error in those shared parts would therefore not show
 * in the bit comparison, and the accuracy tests are what guards them.
 */
#include "foundation/FixedTrig.h"
#include "foundation/Geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>

namespace {

constexpr int32_t kOne = 0x10000;
constexpr double kPi = 3.14159265358979323846;

// sin and cos of an angle in 16.16 degrees, scaled to 16.16. The angle is
// reduced exactly first so large angles keep their precision.
double RefSin(int32_t angle) {
  const int64_t turn = 360LL * kOne;
  // The remainder keeps the sign of the dividend, so a turn is added and the remainder taken
  // again: -90 degrees becomes 270.
  const int64_t reduced = ((static_cast<int64_t>(angle) % turn) + turn) % turn;
  return std::sin(static_cast<double>(reduced) / kOne * kPi / 180.0) * kOne;
}
double RefCos(int32_t angle) {
  const int64_t turn = 360LL * kOne;
  const int64_t reduced = ((static_cast<int64_t>(angle) % turn) + turn) % turn;
  return std::cos(static_cast<double>(reduced) / kOne * kPi / 180.0) * kOne;
}

TEST(FixedTrig, SineTable) {
  for (int i = 0; i < 360; i++) {
    // floor(sin * 2^31); the reference may differ in its last bit, which is
    // far below one unit of the table.
    const double exact = std::sin(i * kPi / 720.0) * 2147483648.0;
    // Entries are a quarter degree apart, since i * pi / 720 radians is i / 4 degrees. Entry 120
    // is 30 degrees and entry 360 is 90.
    EXPECT_NEAR(static_cast<double>(kSineTable[i]), std::floor(exact), 1.0) << i;
  }
  EXPECT_EQ(kSineTable[0], 0u);
  EXPECT_EQ(kSineTable[120], 0x40000000u);  // sin 30 degrees is exactly 1/2
  EXPECT_EQ(kSineTable[360], 0x80000000u);
  // Interpolation reads the entry after the current one, so at exactly 90 degrees (index 360) it
  // needs entry 361. That one mirrors 359, as the sine falls again past 90.
  EXPECT_EQ(kSineTable[361], kSineTable[359]);
}

TEST(FixedTrig, SpecialValues) {
  EXPECT_NEAR(FixedSin(30 * kOne, 16, 16), 32768, 1);
  EXPECT_EQ(FixedSin(90 * kOne, 16, 16), 65536);
  EXPECT_EQ(FixedSin(-90 * kOne, 16, 16), -65536);
  // 765 degrees is two turns and 45 degrees.
  EXPECT_EQ(FixedSin(765 * kOne, 16, 16), FixedSin(45 * kOne, 16, 16));
  EXPECT_NEAR(FixedSin(13107, 16, 16), 229, 1);  // 0.2 degrees
  EXPECT_EQ(FixedSin(0, 16, 16), 0);
  EXPECT_EQ(FixedSin(-360 * kOne, 16, 16), 0);
  EXPECT_EQ(FixedCos(0, 16, 16), 65536);
  EXPECT_EQ(FixedCos(180 * kOne, 16, 16), -65536);
  EXPECT_EQ(FixedCos(270 * kOne, 16, 16), 0);
  EXPECT_EQ(FixedCos(-360 * kOne, 16, 16), 65536);
  EXPECT_EQ(FixedCos(360 * kOne, 16, 16), 65536);
  // Other fraction bits.
  EXPECT_EQ(FixedSin(90, 0, 16), 65536);
  // Input and output fractions are independent of 16: with 8 bits each, 30 degrees is 30 << 8 and
  // a sine of 1/2 is 128.
  EXPECT_EQ(FixedSin(30 << 8, 8, 8), 128);
  EXPECT_EQ(FixedCos(60 << 20, 20, 20), 1 << 19);
  EXPECT_EQ(SineKernel(90 * kOne, 16, 16), 65536);
  // The kernel clamps angles outside its quarter turn instead of reading
  // past the table.
  EXPECT_EQ(SineKernel(500 * kOne, 16, 16), 65536);
  EXPECT_EQ(SineKernel(-5, 16, 16), 0);
}

TEST(FixedTrig, SinCosEveryQuarterDegreeAndBetween) {
  for (int32_t q = -4 * 720; q <= 4 * 720; q++) {
    // Table entries are 16384 apart in 16.16, so these offsets run from an exact entry to one unit
    // before the next, where interpolation does its work.
    for (int32_t offset : {0, 1, 4096, 8191, 11111, 16383}) {
      const int32_t angle = q * (kOne / 4) + offset;
      ASSERT_NEAR(FixedSin(angle, 16, 16), RefSin(angle), 1.0) << angle;
      ASSERT_NEAR(FixedCos(angle, 16, 16), RefCos(angle), 1.0) << angle;
    }
  }
}

TEST(FixedTrig, ExtremeAngles) {
  // INT32_MIN is -32768 degrees, which 92 added turns bring to 352. Its negation does not fit in
  // int32_t, so a reduction that negates in 32 bits would break here.
  for (int32_t angle : {INT32_MIN, INT32_MIN + 1, INT32_MAX, -1, -(360 * kOne) - 1}) {
    EXPECT_NEAR(FixedSin(angle, 16, 16), RefSin(angle), 1.0) << angle;
    EXPECT_NEAR(FixedCos(angle, 16, 16), RefCos(angle), 1.0) << angle;
  }
}

double Degrees16(int32_t v) {
  return v / 65536.0;
}
double AtanDegrees(double x) {
  return std::atan(x) * 180.0 / kPi;
}

TEST(FixedTrig, Atan) {
  EXPECT_EQ(FixedAtan(kOne, 16, 16), 45 * kOne);
  EXPECT_EQ(FixedAtan(-kOne, 16, 16), -45 * kOne);
  EXPECT_EQ(FixedAtan(0, 16, 16), 0);
  EXPECT_NEAR(Degrees16(FixedAtan(kOne / 2, 16, 16)), 26.565051, 0.001);
  EXPECT_NEAR(Degrees16(FixedAtan(-3 * kOne, 16, 16)), -71.565051, 0.001);
  EXPECT_NEAR(Degrees16(FixedAtan(INT32_MAX, 16, 16)), AtanDegrees(INT32_MAX / 65536.0), 0.001);
  // The magnitude of INT32_MIN counts as INT32_MAX.
  EXPECT_NEAR(Degrees16(FixedAtan(INT32_MIN, 16, 16)), -AtanDegrees(INT32_MAX / 65536.0), 0.001);
  EXPECT_EQ(AtanKernel(kOne, 16, 16), 45 * kOne);
  EXPECT_EQ(AtanKernel(2 * kOne, 16, 16), 45 * kOne);  // clamped to 1

  // The polynomial is good to 0.001 degrees over 0..1 and, through
  // 90 - atan(1/x), everywhere else.
  for (int32_t x = 0; x <= kOne; x += 7) {
    ASSERT_NEAR(Degrees16(AtanKernel(x, 16, 16)), AtanDegrees(x / 65536.0), 0.001) << x;
  }
  std::mt19937 rng(8);
  for (int i = 0; i < 100000; i++) {
    // The arithmetic shift by 0 to 30 keeps the sign and spreads the inputs over all magnitudes;
    // unshifted values would nearly all lie far above 1.0 and seldom reach the direct polynomial.
    const int32_t x = static_cast<int32_t>(rng()) >> (rng() % 31);
    ASSERT_NEAR(Degrees16(FixedAtan(x, 16, 16)), AtanDegrees(x / 65536.0), 0.001) << x;
  }
}

TEST(FixedTrig, Atan2Quadrants) {
  struct Case {
    int32_t y, x;
    double degrees;
  };
  // A zero x gives plus or minus 90 by the sign of y, with y = 0 counted as positive, so (0, 0) is
  // 90. For the same reason (0, -1) is +180 and not -180.
  const Case cases[] = {
      {0, 0, 90},     {5, 0, 90},        {-5, 0, -90},          {0, 5, 0},    {0, -1, 180},
      {-1, -1, -135}, {1, 1, 45},        {1, -1, 135},          {-1, 1, -45}, {3, -3, 135},
      {-7, -7, -135}, {100, 173, 30.02}, {-100, -173, -149.98},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(Degrees16(FixedAtan2(c.y, c.x, 16, 16)), c.degrees, 0.01) << c.y << "," << c.x;
  }
  EXPECT_EQ(FixedAtan2(0, -1, 16, 16), 180 * kOne);
  EXPECT_EQ(FixedAtan2(-1, -1, 16, 16), -135 * kOne);
  EXPECT_EQ(FixedAtan2(0, 0, 16, 16), 90 * kOne);

  // The quotient y/x is rounded to 16 bits before the polynomial, which adds
  // up to about 0.001 degrees to its own error.
  std::mt19937 rng(21);
  for (int i = 0; i < 100000; i++) {
    const int32_t y = static_cast<int32_t>(rng() % 200001) - 100000;
    const int32_t x = static_cast<int32_t>(rng() % 200001) - 100000;
    if (x == 0) continue;
    const double exact = std::atan2(static_cast<double>(y), static_cast<double>(x)) * 180.0 / kPi;
    double got = Degrees16(FixedAtan2(y, x, 16, 16));
    // -180 and +180 are the same direction.
    if (y == 0 && x < 0) got = 180.0;
    ASSERT_NEAR(got, exact, 0.002) << y << "," << x;
  }
}

}  // namespace

namespace {

// The straightforward formulas the entry points were first written as, kept
// to check that their folded 16/16 paths and the shared sine/cosine reduction
// give the same bits.
namespace reference {

// Whole degrees with 20 fraction bits: 0x05A00000 is 90 << 20. Deg and DegOut shift them down to
// the fraction in use.
constexpr uint32_t k90 = 0x05A00000;
constexpr uint32_t k180 = 0x0B400000;
constexpr uint32_t k270 = 0x10E00000;
constexpr uint32_t k360 = 0x16800000;
constexpr int32_t kAtanStart = static_cast<int32_t>(0xFE34E3A5u);
// The nodes are subtracted from x25 and so have 25 fraction bits: 0x01000000 is 0.5.
constexpr int32_t kAtanNodes[10] = {0x01CCCCCC, 0x01666666, 0x01000000, 0x00999999, 0x00333333,
                                    0x00051EB8, 0x00008312, 0x00004189, 0x00000D1B, 0};
constexpr uint32_t kAtanCoefficients[10] = {0xFCEB901Au, 0x0A44F19D, 0xF59CAB63u, 0xF9C12219u, 0x16BC31BB,
                                            0x00440D74, 0xD9CD8811u, 0xFFFA2214u, 0x72977063, 0};

// Fractions outside 0 to 20 are pulled to the nearest end, so -3 acts as 0 and 25 as 20. The
// shifts by 20 - frac below rely on this range.
int32_t Clamp(int32_t f) {
  return f < 0 ? 0 : (f > 20 ? 20 : f);
}
// Dropping bits loses nothing, because the constants are whole degrees: 90 at 16 bits is 0x5A0000.
int32_t Deg(uint32_t v20, int32_t frac) {
  return static_cast<int32_t>(v20 >> (20 - frac));
}
int32_t DegOut(uint32_t v20, int32_t fracOut) {
  // At 20 bits there is nothing to round, and the line below would shift by 19 - 20, a negative
  // count.
  if (fracOut >= 20) return static_cast<int32_t>(v20 << (fracOut - 20));
  return static_cast<int32_t>((v20 + (1u << (19 - fracOut))) >> (20 - fracOut));
}
// Divides by 2^n and rounds halves up, by adding back the highest bit shifted out. With n = 2, 7
// gives 1 + 1 = 2, and -6 gives -2 + 1 = -1. Zero or negative n returns p as is, which Sine relies
// on when its d is negative.
int64_t RoundShift(int64_t p, int32_t n) {
  if (n <= 0) return p;
  return (p >> n) + ((p >> (n - 1)) & 1);
}
// Negates in unsigned arithmetic, where wrapping is defined.
int32_t Neg(int32_t v) {
  return static_cast<int32_t>(0u - static_cast<uint32_t>(v));
}
// Brings the angle into 0 to turn, working in 64 bits so that INT32_MIN can be negated. An exact
// negative multiple ends on turn itself rather than 0: -360 gives (360 / 360 + 1) * 360 - 360 =
// 360. Sin and Cos must accept that value.
int32_t Reduce(int32_t angle, int32_t turn) {
  int64_t a = angle;
  if (a >= turn) a %= turn;
  if (a < 0) a += (-a / turn + 1) * turn;
  return static_cast<int32_t>(a);
}

int32_t Sine(int32_t angle, int32_t fracIn, int32_t fracOut) {
  fracIn = Clamp(fracIn);
  fracOut = Clamp(fracOut);
  angle = std::clamp(angle, 0, Deg(k90, fracIn));
  // Two of the fraction bits select the quarter degree; the remaining d bits are the position
  // between two entries. At 16 bits, 13107 (about 0.2 degrees) gives index 0 and frac 13107, which
  // is 0.8 of the way to entry 1.
  const int32_t d = fracIn - 2;
  uint32_t index;
  int64_t frac;
  if (d >= 0) {
    index = (static_cast<uint32_t>(angle) >> d) & 0x1FF;
    frac = angle - static_cast<int64_t>(index << d);
  } else {
    // With 0 or 1 fraction bits the input is no finer than the table, so it lands exactly on an
    // entry and nothing is interpolated.
    index = (static_cast<uint32_t>(angle) << -d) & 0x1FF;
    frac = 0;
  }
  const uint32_t lo = kSineTable[index];
  const uint32_t hi = kSineTable[index + 1];
  // The smaller entry is subtracted from the larger so the unsigned difference cannot wrap. The
  // falling case occurs at index 360, whose successor mirrors 359.
  const uint32_t v = hi >= lo ? lo + static_cast<uint32_t>(RoundShift(static_cast<int64_t>(hi - lo) * frac, d))
                              : lo - static_cast<uint32_t>(RoundShift(static_cast<int64_t>(lo - hi) * frac, d));
  // Rounds from the table's 31 fraction bits to fracOut: at 16 bits the entry 2^31 for 90 degrees
  // becomes 65536.
  return static_cast<int32_t>((static_cast<uint64_t>(v) + (1u << (30 - fracOut))) >> (31 - fracOut));
}

int32_t Sin(int32_t angle, int32_t fracIn, int32_t fracOut) {
  fracIn = Clamp(fracIn);
  const int32_t reduced = Reduce(angle, Deg(k360, fracIn));
  int32_t f = reduced % Deg(k180, fracIn);
  // Folds the second quarter onto the first, since sin(180 - f) equals sin(f). The half turn
  // removed by the remainder returns as the sign: 270 gives f = 90 and a result of -1. A reduced
  // angle of a full turn gives f = 0, and negating 0 is harmless.
  if (f > Deg(k90, fracIn)) f = Deg(k180, fracIn) - f;
  const int32_t s = Sine(f, fracIn, fracOut);
  return reduced >= Deg(k180, fracIn) ? Neg(s) : s;
}

int32_t Cos(int32_t angle, int32_t fracIn, int32_t fracOut) {
  fracIn = Clamp(fracIn);
  const int32_t d90 = Deg(k90, fracIn);
  const int32_t reduced = Reduce(angle, Deg(k360, fracIn));
  // Each stretch becomes a sine within the first quarter: 90 - a below 90 degrees, the negated
  // sine of a - 90 up to 270, and a - 270 after that. A reduced angle of a full turn gives the
  // sine of 90, so cos(-360) is 1.
  if (reduced < d90) return Sine(d90 - reduced, fracIn, fracOut);
  if (reduced < Deg(k270, fracIn)) {
    int32_t g = reduced - d90;
    if (g > d90) g = Deg(k180, fracIn) - g;
    return Neg(Sine(g, fracIn, fracOut));
  }
  return Sine(reduced - Deg(k270, fracIn), fracIn, fracOut);
}

// Arctangent in degrees for x from 0 to 1; larger inputs are clamped to 1. The working value has
// 25 fraction bits, so an int32_t holds just under 64 degrees, enough for the 45 reached at x = 1.
int32_t AtanPoly(int32_t x, int32_t fracIn, int32_t fracOut) {
  fracIn = Clamp(fracIn);
  fracOut = Clamp(fracOut);
  x = std::clamp(x, 0, 1 << fracIn);
  const int32_t x25 = x << (25 - fracIn);
  int32_t d = kAtanStart;
  // Nested evaluation: each round multiplies by the distance from a node and adds the next
  // coefficient. The last node and coefficient are both 0, so the final round multiplies by x
  // itself and atan(0) is exactly 0.
  for (int i = 0; i < 10; i++) {
    const int64_t p = static_cast<int64_t>(d) * (x25 - kAtanNodes[i]);
    d = static_cast<int32_t>(static_cast<uint32_t>(RoundShift(p, 25)) + kAtanCoefficients[i]);
  }
  return static_cast<int32_t>((static_cast<int64_t>(d) + (1 << (24 - fracOut))) >> (25 - fracOut));
}

int32_t Atan(int32_t x, int32_t fracIn, int32_t fracOut) {
  fracIn = Clamp(fracIn);
  fracOut = Clamp(fracOut);
  const int32_t one = 1 << fracIn;
  // INT32_MIN has no positive counterpart in 32 bits, so INT32_MAX stands for its magnitude.
  const int32_t m = x == INT32_MIN ? INT32_MAX : (x < 0 ? -x : x);
  // The polynomial covers only 0 to 1, so larger values use 90 - atan(1/m). For 2.0 in 16.16 the
  // quotient is 32768, its angle about 26.565 and the result 63.435. Exactly 1 takes the direct
  // path.
  const int32_t result = m > one ? DegOut(k90, fracOut) - AtanPoly(FixedDivShift(one, m, fracIn), fracIn, fracOut)
                                 : AtanPoly(m, fracIn, fracOut);
  return x < 0 ? -result : result;
}

int32_t Atan2(int32_t y, int32_t x, int32_t fracIn, int32_t fracOut) {
  fracIn = Clamp(fracIn);
  fracOut = Clamp(fracOut);
  // Must come before the division by x.
  if (x == 0) return y >= 0 ? DegOut(k90, fracOut) : -DegOut(k90, fracOut);
  const int32_t t = Atan(FixedDivShift(y, x, fracIn), fracIn, fracOut);
  if (x > 0) return t;
  // With x negative the quotient loses the half turn, so 180 is put back on the side of y: (-1,
  // -1) gives 45 - 180 = -135, and (1, -1) gives -45 + 180 = 135.
  return y < 0 ? t - DegOut(k180, fracOut) : t + DegOut(k180, fracOut);
}

}  // namespace reference

// Random 32-bit values of every magnitude, from a few bits to all of them.
int32_t AnyMagnitude(std::mt19937& rng) {
  return static_cast<int32_t>(rng()) >> (rng() % 32);
}

}  // namespace

TEST(FixedTrig, SineAndCosineMatchReferenceOverTwoTurns) {
  // Every 16.16 angle in [-2, 2] turns would be slow under sanitizers; a step
  // prime to the table spacing still lands on every interpolation phase.
  for (int64_t a = -2 * 360LL * kOne - 5; a <= 2 * 360LL * kOne + 5; a += 37) {
    const int32_t angle = static_cast<int32_t>(a);
    int32_t s = 0;
    int32_t c = 0;
    FixedSinCos(angle, 16, 16, s, c);
    ASSERT_EQ(s, reference::Sin(angle, 16, 16)) << angle;
    ASSERT_EQ(c, reference::Cos(angle, 16, 16)) << angle;
    // The separate functions must also agree bit for bit with the combined one.
    ASSERT_EQ(FixedSin(angle, 16, 16), s) << angle;
    ASSERT_EQ(FixedCos(angle, 16, 16), c) << angle;
  }
  // The last step, 5898242, is 2 units past 90 degrees, so the upper clamp is compared too.
  for (int32_t a = 0; a <= 90 * kOne + 3; a += 7) ASSERT_EQ(SineKernel(a, 16, 16), reference::Sine(a, 16, 16)) << a;
}

TEST(FixedTrig, AllEntryPointsMatchReferenceForAnyFractionBits) {
  std::mt19937 rng(606);
  // -3 and 25 lie outside the supported 0 to 20 and check that both sides clamp alike.
  const int32_t fracs[] = {-3, 0, 1, 2, 3, 8, 12, 15, 16, 17, 20, 25};
  for (int i = 0; i < 300000; i++) {
    // Half the rounds use 16/16, which has its own folded path; the rest mix input and output
    // fractions at random.
    const bool common = i % 2 == 0;
    const int32_t fi = common ? 16 : fracs[rng() % std::size(fracs)];
    const int32_t fo = common ? 16 : fracs[rng() % std::size(fracs)];
    const int32_t a = i % 3 == 0 ? static_cast<int32_t>(rng()) : AnyMagnitude(rng);
    const int32_t b = AnyMagnitude(rng);
    int32_t s = 0;
    int32_t c = 0;
    FixedSinCos(a, fi, fo, s, c);
    ASSERT_EQ(s, reference::Sin(a, fi, fo)) << a << " " << fi << " " << fo;
    ASSERT_EQ(c, reference::Cos(a, fi, fo)) << a << " " << fi << " " << fo;
    ASSERT_EQ(FixedSin(a, fi, fo), s) << a << " " << fi << " " << fo;
    ASSERT_EQ(FixedCos(a, fi, fo), c) << a << " " << fi << " " << fo;
    ASSERT_EQ(SineKernel(a, fi, fo), reference::Sine(a, fi, fo)) << a << " " << fi << " " << fo;
    ASSERT_EQ(AtanKernel(a, fi, fo), reference::AtanPoly(a, fi, fo)) << a << " " << fi << " " << fo;
    ASSERT_EQ(FixedAtan(a, fi, fo), reference::Atan(a, fi, fo)) << a << " " << fi << " " << fo;
    ASSERT_EQ(FixedAtan2(a, b, fi, fo), reference::Atan2(a, b, fi, fo)) << a << " " << b << " " << fi << " " << fo;
  }
}

TEST(FixedTrig, AtanMatchesReferenceNearOne) {
  // Both sides of the 1/x fold, in 16.16, exhaustively over a wide band.
  for (int32_t x = -4 * kOne; x <= 4 * kOne; x++) {
    ASSERT_EQ(FixedAtan(x, 16, 16), reference::Atan(x, 16, 16)) << x;
  }
  for (int32_t x : {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1}) {
    ASSERT_EQ(FixedAtan(x, 16, 16), reference::Atan(x, 16, 16)) << x;
  }
}

TEST(FixedTrig, AtanMatchesReferenceAtEveryReciprocalStep) {
  // Past 1 the angle comes from 2^32 / x rounded to 16 bits. Check x where
  // that quotient changes (around 2^32 / (q + 1/2)) and where it divides
  // exactly, on both sides, for every 16-bit quotient q.
  for (int64_t q = 1; q < kOne; q++) {
    // For q = 4 this is 954437176: that x still rounds up to a quotient of 5, while the next one
    // gives 4. The neighbours on both sides catch a rounding that is off by one.
    const int64_t tie = (int64_t{1} << 33) / (2 * q + 1);
    const int64_t exact = (int64_t{1} << 32) / q;
    for (int64_t x : {tie - 1, tie, tie + 1, exact - 1, exact, exact + 1}) {
      // Up to 1.0 no reciprocal is taken, and for the smallest q the points exceed int32_t: with q
      // = 2 only exact - 1, which is INT32_MAX, remains of the exact group.
      if (x <= kOne || x > INT32_MAX) continue;
      const int32_t v = static_cast<int32_t>(x);
      ASSERT_EQ(FixedAtan(v, 16, 16), reference::Atan(v, 16, 16)) << v;
      ASSERT_EQ(FixedAtan(-v, 16, 16), reference::Atan(-v, 16, 16)) << v;
    }
  }
  // Neighbours of the powers of two from 2^17 to 2^30, where the bit length of the divisor
  // changes.
  for (int32_t shift = 17; shift < 31; shift++) {
    for (int32_t d = -2; d <= 2; d++) {
      const int32_t v = (1 << shift) + d;
      ASSERT_EQ(FixedAtan(v, 16, 16), reference::Atan(v, 16, 16)) << v;
    }
  }
}

TEST(FixedTrig, AtanPolynomialMatchesReferenceEverywhere) {
  // With 20 fraction bits every input the polynomial can see is reached
  // (other fractions only reach a subset of the same points).
  for (int32_t x = 0; x <= (1 << 20); x++) {
    ASSERT_EQ(AtanKernel(x, 20, 16), reference::AtanPoly(x, 20, 16)) << x;
  }
  for (int32_t x = 0; x <= (1 << 20); x += 13) {
    // Output fractions 20 and 0 are the two ends of the range, where the final rounding shifts by
    // 5 and by 25 bits.
    ASSERT_EQ(AtanKernel(x, 20, 20), reference::AtanPoly(x, 20, 20)) << x;
    ASSERT_EQ(AtanKernel(x, 20, 0), reference::AtanPoly(x, 20, 0)) << x;
  }
}
