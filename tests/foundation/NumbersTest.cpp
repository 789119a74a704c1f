/*
 * Checks number handling against fixed results and the C library: special values, script-style
 * division and powers, rounding, elementary functions, argument reduction and the decision to use
 * SSE. Exact cases go through a comparison that also tells the two zeros apart, while approximate
 * ones allow a small distance in units in the last place. The final test replaces the processor
 * features seen by HasSse and has to remove the override again before it ends.
 */
#include "foundation/Numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "foundation/AngleReduction.h"
#include "foundation/ProcessorFeatures.h"

namespace {

const double kNaN = std::nan("");
const double kInf = HUGE_VAL;
constexpr double kPi = std::numbers::pi;

uint64_t Bits(double x) {
  // Comparing the representation pins down which NaN is returned, which a floating-point
  // comparison cannot do because NaN is unequal to itself.
  return std::bit_cast<uint64_t>(x);
}

// Distance in units in the last place between two finite doubles of the same sign.
uint64_t UlpDistance(double a, double b) {
  auto ordered = [](double x) {
    const int64_t i = std::bit_cast<int64_t>(x);
    // Negative doubles grow in magnitude as their bit pattern grows, so they are mirrored to make
    // the integers ascend with the values. Both zeros map to 0, and the smallest negative
    // subnormal maps to -1.
    return i < 0 ? INT64_MIN - i : i;
  };
  const int64_t ia = ordered(a), ib = ordered(b);
  return ia > ib ? static_cast<uint64_t>(ia - ib) : static_cast<uint64_t>(ib - ia);
}

// Results of libm differ in the last bits between runtimes.
void ExpectNear(double got, double want, uint64_t ulps = 4) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << got;
  } else if (std::isinf(want) || want == 0.0) {
    // Infinity and zero must be hit exactly. By bit distance DBL_MAX is just one step from
    // infinity, so an overflow missed by the code would otherwise pass.
    EXPECT_EQ(got, want);
  } else {
    EXPECT_LE(UlpDistance(got, want), ulps) << got << " vs " << want;
  }
}

// Same value, NaN matching NaN, and the same sign of zero.
void ExpectSame(double got, double want) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << got;
  } else {
    EXPECT_EQ(got, want);
    // 0.0 == -0.0 is true, so the sign is compared separately.
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << got;
  }
}

TEST(NumbersTest, SpecialValues) {
  EXPECT_EQ(Bits(NaNValue()), 0x7FF8000000000000ull);
  EXPECT_EQ(Bits(InfinityValue()), 0x7FF0000000000000ull);
  EXPECT_EQ(InfinitySign(kInf), 1);
  EXPECT_EQ(InfinitySign(-kInf), -1);
  // NaN and finite values both give 0, so a result of 0 does not mean that x is finite.
  for (double x : {0.0, -0.0, 1.0, DBL_MAX, -DBL_MAX, kNaN}) EXPECT_EQ(InfinitySign(x), 0) << x;
  EXPECT_TRUE(IsNaN(NaNValue()));
  EXPECT_TRUE(IsNaN(std::bit_cast<double>(0xFFF8000000000000ull)));
  // The smallest NaN payload differs from infinity in a single bit, so a check of the exponent
  // alone would confuse the two.
  EXPECT_TRUE(IsNaN(std::bit_cast<double>(0x7FF0000000000001ull)));  // signalling
  EXPECT_FALSE(IsNaN(kInf));
  EXPECT_FALSE(IsNaN(-kInf));
  EXPECT_FALSE(IsNaN(DBL_MAX));
}

TEST(NumbersTest, NumbersEqual) {
  EXPECT_FALSE(NumbersEqual(kNaN, kNaN));
  EXPECT_FALSE(NumbersEqual(kNaN, 1.0));
  EXPECT_TRUE(NumbersEqual(kInf, kInf));
  EXPECT_TRUE(NumbersEqual(-kInf, -kInf));
  EXPECT_FALSE(NumbersEqual(kInf, -kInf));
  EXPECT_FALSE(NumbersEqual(kInf, DBL_MAX));
  EXPECT_TRUE(NumbersEqual(0.0, -0.0));
  EXPECT_TRUE(NumbersEqual(1.5, 1.5));
  EXPECT_FALSE(NumbersEqual(1.5, 2.5));
}

TEST(NumbersTest, DivideAndModulo) {
  struct Case {
    double a, b, quotient, remainder;
  };
  // A zero or NaN divisor gives an infinity with the sign of the dividend, or NaN if the dividend
  // is 0 or NaN. So -1 / -0.0 is minus infinity here, where IEEE division gives plus infinity.
  // Remainders take the sign of the dividend: -5 and 3 give -2.
  const Case cases[] = {
      {1, 0, kInf, kNaN},      {-1, 0, -kInf, kNaN},  {0, 0, kNaN, kNaN},
      {1, kNaN, kInf, kNaN},  // as scripts expect, not IEEE
      {-3, kNaN, -kInf, kNaN}, {kNaN, 0, kNaN, kNaN}, {kNaN, kNaN, kNaN, kNaN},
      {1, -0.0, kInf, kNaN},  // the divisor's sign does not count
      {-1, -0.0, -kInf, kNaN}, {6, 3, 2, 0},          {-5, 3, -5.0 / 3.0, -2},
      {5, -3, 5.0 / -3.0, 2},  {5.5, 2, 2.75, 1.5},   {5, kInf, 0, 5},
      {kInf, 2, kInf, kNaN},   {-0.0, 3, -0.0, -0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    ExpectSame(NumberDivide(c.a, c.b), c.quotient);
    ExpectSame(NumberModulo(c.a, c.b), c.remainder);
  }
}

TEST(NumbersTest, TruncateAndRound) {
  ExpectSame(TruncateNumber(-2.7), -2.0);
  ExpectSame(TruncateNumber(2.7), 2.0);
  ExpectSame(TruncateNumber(-0.5), -0.0);
  ExpectSame(TruncateNumber(kInf), kInf);
  ExpectSame(TruncateNumber(kNaN), kNaN);
  // Halves round toward plus infinity: -2.5 goes to -2 and 2.5 to 3.
  ExpectSame(RoundNumber(-2.5), -2.0);
  ExpectSame(RoundNumber(2.5), 3.0);
  ExpectSame(RoundNumber(-2.6), -3.0);
  // Adding 0.5 in double arithmetic would round the sum to 1.0, and its floor would be 1.
  ExpectSame(RoundNumber(0.49999999999999994), 0.0);  // floor(x + 0.5) taken exactly
  // This is 2^52 + 1, where neighbouring doubles are 1 apart. Adding 0.5 would tie and round to
  // the even 2^52 + 2, changing a number that is already whole.
  ExpectSame(RoundNumber(4503599627370497.0), 4503599627370497.0);
  ExpectSame(RoundNumber(kNaN), kNaN);
  ExpectSame(RoundNumber(-kInf), -kInf);
}

TEST(NumbersTest, PowSpecialCases) {
  const double two40 = 1099511627776.0;  // an integer beyond 32 bits
  struct Case {
    double x, y, result;
  };
  // Several results differ from the C library's pow: 1 raised to an infinite power is NaN, not 1.
  // A negative base needs a whole exponent, and its parity sets the sign even beyond 32 bits, as
  // two40 and two40 + 1 show. 2^-1075 is half the smallest subnormal and rounds to the even
  // neighbour 0.
  const Case cases[] = {
      {-8, 1.0 / 3.0, kNaN},
      {-2, 3, -8},
      {2, -2, 0.25},
      {1, kInf, kNaN},
      {-1, -kInf, kNaN},
      {0.5, kInf, 0},
      {0.5, -kInf, kInf},
      {2, kInf, kInf},
      {2, -kInf, 0},
      {-3, kInf, kInf},
      {kNaN, 0, 1},
      {kNaN, -0.0, 1},
      {2, kNaN, kNaN},
      {kNaN, kNaN, kNaN},
      {kNaN, kInf, 0},  // NaN counts as |x| < 1, as stated
      {kNaN, -kInf, kInf},
      {kNaN, 3, kNaN},
      {kNaN, 0.5, kNaN},
      {kNaN, two40, kNaN},  // left without a result; NaN
      {-2, two40, kInf},
      {-2, two40 + 1, -kInf},
      {-0.5, two40 + 1, -0.0},
      {-0.5, two40, 0.0},
      {4, 0.5, 2},
      {0, 0.5, 0},
      {0, -0.5, kInf},
      {-0.0, 0.5, 0},
      {0, 3, 0},
      {-0.0, 3, -0.0},
      {0, -1, kInf},
      {-0.0, -1, -kInf},
      {2, 1023, std::ldexp(1.0, 1023)},
      {2, 1024, kInf},
      {2, -1074, std::ldexp(1.0, -1074)},
      {2, -1075, 0},
      {10, 2147483648.0, kInf},
      {kInf, 0.5, kInf},
      {kInf, -0.5, 0},
      {-kInf, 3, -kInf},
      {std::ldexp(1.0, -1074), 0.5, std::ldexp(1.0, -537)},  // subnormal x
      {std::ldexp(1.0, -1074), -0.5, std::ldexp(1.0, 537)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pow(" << c.x << ", " << c.y << ")");
    ExpectSame(MathPow(c.x, c.y), c.result);
  }
}

TEST(NumbersTest, IntPow) {
  ExpectSame(MathIntPow(3, 0), 1);
  ExpectSame(MathIntPow(3, 5), 243);
  ExpectSame(MathIntPow(-2, 7), -128);
  ExpectSame(MathIntPow(2, -3), 0.125);
  // 1e22 is the largest power of ten that a double holds exactly, so the repeated multiplication
  // must get there without any rounding error.
  ExpectSame(MathIntPow(10, 22), 1e22);
  // INT32_MIN has no positive counterpart in 32 bits, so its magnitude cannot be formed by plain
  // negation. The next two cases check that its even parity and the odd parity of INT32_MAX are
  // kept.
  ExpectSame(MathIntPow(2, INT32_MIN), 0);
  ExpectSame(MathIntPow(-1, INT32_MIN), 1);
  ExpectSame(MathIntPow(-1, INT32_MAX), -1);
  ExpectSame(MathIntPow(1, INT32_MAX), 1);
  ExpectSame(MathIntPow(kNaN, 2), kNaN);
  ExpectNear(MathIntPow(1.1, 10), std::pow(1.1, 10.0), 1);
  ExpectNear(MathIntPow(0.7, -37), std::pow(0.7, -37.0), 2);
}

TEST(NumbersTest, ExpAndLog) {
  ExpectSame(MathExp(-kInf), 0);
  ExpectSame(MathExp(kInf), kInf);
  ExpectSame(MathExp(0), 1);
  ExpectSame(MathExp(kNaN), kNaN);
  // The largest finite result is reached near x = 709.78, so 710 must overflow to infinity. At
  // -800 the result is below the smallest subnormal and becomes 0.
  ExpectSame(MathExp(710), kInf);
  ExpectSame(MathExp(-800), 0);
  for (double x : {1.0, -1.0, 0.5, 10.0, -10.0, 100.0, 700.0, -700.0, 1e-10})
    ExpectNear(MathExp(x), std::exp(x));
  ExpectSame(MathLog(1), 0);
  ExpectSame(MathLog(0), -kInf);
  ExpectSame(MathLog(-1), kNaN);
  ExpectSame(MathLog(kInf), kInf);
  for (double x : {2.0, 0.5, 10.0, 1e300, 1e-300, 4.9e-324}) ExpectNear(MathLog(x), std::log(x));
}

TEST(NumbersTest, PowAgainstLibm) {
  const double xs[] = {0.1, 0.5, 1.5, 2.0, 3.7, 10.0, 1e10, 1e-10};
  // A large exponent magnifies errors in the logarithm. For 10^100.5 a relative error of 2^-53 in
  // the product y * log2(x) would shift the result by over a hundred units in the last place, far
  // beyond the 4 allowed.
  const double ys[] = {0.5, -0.5, 1.5, 2.25, -3.3, 7.7, 100.5, -100.5, 1e10 + 0.5};
  for (double x : xs)
    for (double y : ys) {
      SCOPED_TRACE(testing::Message() << "pow(" << x << ", " << y << ")");
      ExpectNear(MathPow(x, y), std::pow(x, y));
    }
  ExpectNear(MathPow(-2, 5e9 + 1), std::pow(-2.0, 5e9 + 1));
}

TEST(NumbersTest, Trigonometry) {
  // sin(1e22) needs exact range reduction.
  ExpectNear(MathSin(1e22), -0.8522008497671888, 1);
  // The double kPi lies slightly below pi, and its sine is that small gap. Reducing with a pi of
  // just double precision would return 0 instead.
  ExpectNear(MathSin(kPi), 1.2246467991473532e-16, 1);
  ExpectSame(MathSin(0), 0);
  ExpectSame(MathCos(0), 1);
  ExpectNear(MathCos(kPi), -1, 1);
  ExpectNear(MathTan(kPi / 4), 1, 1);
  ExpectSame(MathSin(kInf), kNaN);
  ExpectNear(MathAtan(1), kPi / 4, 1);
  ExpectNear(MathAtan(kInf), kPi / 2, 1);
  // The arguments are y, then x. Both signs are needed to find the quadrant, since 1 / -1 alone
  // could also mean -pi/4.
  ExpectNear(MathAtan2(1, -1), 3 * kPi / 4, 1);
  ExpectNear(MathAtan2(-1, -1), -3 * kPi / 4, 1);
  ExpectSame(MathAtan2(0, 1), 0);
  ExpectNear(MathAsin(1), kPi / 2, 1);
  ExpectNear(MathAsin(-1), -kPi / 2, 1);
  ExpectNear(MathAsin(0.5), kPi / 6, 2);
  ExpectSame(MathAsin(2), kNaN);
  ExpectNear(MathAcos(-1), kPi, 1);
  ExpectSame(MathAcos(1), 0);
  ExpectNear(MathAcos(0.5), kPi / 3, 2);
  ExpectSame(MathAcos(-1.5), kNaN);
  for (double x : {0.1, 0.3, 0.7, 0.9, -0.99}) {
    ExpectNear(MathAsin(x), std::asin(x));
    ExpectNear(MathAcos(x), std::acos(x));
  }
}

TEST(NumbersTest, TwoOverPiBits) {
  // 2/pi = 0.A2F9836E4E441529FC2757D1F534DDC0DB6295993C439041FE5163ABDEBBC561B7246E3A...
  const uint32_t expected[] = {0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599,
                               0x3C439041, 0xFE5163AB, 0xDEBBC561, 0xB7246E3A};
  const uint32_t* bits = TwoOverPiBits();
  // The words run from the most significant bits down: 0xA2F9836E / 2^32 is about 0.6366. Nine
  // words check the first 288 bits of the fraction.
  for (size_t i = 0; i < sizeof expected / sizeof expected[0]; ++i) EXPECT_EQ(bits[i], expected[i]) << i;
}

TEST(NumbersTest, ReduceHalfPi) {
  long double r = 1;
  EXPECT_EQ(ReduceHalfPi(0.5, &r), 0);
  EXPECT_EQ(r, 0.5L);
  // The return value is the nearest multiple of pi/2, taken modulo 4, and r receives what is left
  // over. Here that is the gap between the double and the real pi, and it needs more precision
  // than a double subtraction offers.
  EXPECT_EQ(ReduceHalfPi(kPi, &r), 2);
  EXPECT_NEAR(static_cast<double>(r), -1.2246467991473532e-16, 1e-30);  // the double pi lies below pi
  // The multiple is -1, which wraps to 3 so that the quadrant stays within 0 to 3 for negative
  // angles.
  EXPECT_EQ(ReduceHalfPi(-kPi / 2, &r), 3);
  EXPECT_EQ(ReduceHalfPi(3.0 * kPi / 2, &r), 3);
  EXPECT_EQ(ReduceHalfPi(10.0, &r), 2);  // 10 = 6 pi/2 + 0.575...: 6 mod 4
  EXPECT_NEAR(static_cast<double>(r), 10.0 - 3 * kPi, 1e-15);
}

#if !defined(_WIN32)
// glibc reduces exactly, so its results serve as a reference here; the
// Windows runtime's do not.
TEST(NumbersTest, TrigonometryAgainstLibm) {
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 20000; ++i) {
    // Unsigned arithmetic wraps modulo 2^64, so this generator yields the same arguments on every
    // platform.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const int exponent = static_cast<int>((seed >> 11) % 1100) - 60;  // 2^-60 to 2^1039 (capped)
    // The upper 52 bits divided by 2^52 give a fraction below 1, so the mantissa lies in [1, 2)
    // and is exact. The lowest bit, not used here, later picks the sign.
    const double mantissa = 1.0 + static_cast<double>(seed >> 12) / 4503599627370496.0;
    double x = std::ldexp(mantissa, exponent > 1023 ? 1023 : exponent);
    if (seed & 1) x = -x;
    SCOPED_TRACE(testing::Message() << std::hexfloat << x);
    ExpectNear(MathSin(x), std::sin(x), 2);
    ExpectNear(MathCos(x), std::cos(x), 2);
    ExpectNear(MathTan(x), std::tan(x), 2);
  }
  // The hexadecimal constants are the doubles nearest to pi/2, pi and 2 pi, where sine or cosine
  // is almost 0 and the result rests entirely on the reduced remainder.
  for (double x :
       {DBL_MAX, -DBL_MAX, 1e300, 0x1.921fb54442d18p+0, 0x1.921fb54442d18p+1, 0x1.921fb54442d18p+2}) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << x);
    ExpectNear(MathSin(x), std::sin(x), 2);
    ExpectNear(MathCos(x), std::cos(x), 2);
    ExpectNear(MathTan(x), std::tan(x), 2);
  }
}
#endif

TEST(NumbersTest, TrigonometryNearMultipleOfHalfPi) {
  // The double closest to a multiple of pi/2: 6381956970095103 * 2^797 lies
  // 4.6871659242546276111e-19 from one. Reference values from 2000-bit arithmetic.
  const double x = 6381956970095103.0 * 0x1p797;
  // A remainder this small means that about 61 leading bits cancel in the reduction. Those bits
  // must be carried in addition to the 53 of the result, or the cosine and tangent lose their
  // accuracy. The sine, close to 1, would hardly show it.
  ExpectNear(MathCos(x), -4.6871659242546276111e-19, 1);
  ExpectNear(MathTan(x), -2133485385753703843.7, 1);
  ExpectNear(MathSin(x), 1.0, 1);
  ExpectNear(MathSin(-x), -1.0, 1);
}

TEST(NumbersTest, Rounding) {
  ExpectSame(MathFloor(-1.5), -2);
  ExpectSame(MathCeil(-1.5), -1);
  ExpectSame(MathCeil(-0.5), -0.0);
  ExpectSame(MathAbs(-0.0), 0);
  ExpectSame(MathAbs(-kInf), kInf);
  ExpectSame(MathSqrt(2.25), 1.5);
  ExpectSame(MathSqrt(-1), kNaN);
  ExpectSame(MathFmod(7, 2.5), 2);
  ExpectSame(MathFmod(-7, 2.5), -2);
}

TEST(NumbersTest, Frexp) {
  struct Case {
    double x, mantissa;
    int32_t exponent;
  };
  // The mantissa's magnitude lies in [0.5, 1), so 8 is 0.5 * 2^4. Zeros, infinities and NaN come
  // back unchanged with exponent 0. Subnormals have no exponent of their own in the encoding and
  // must be normalised first: 2^-1074 becomes 0.5 with exponent -1073.
  const Case cases[] = {
      {8, 0.5, 4},
      {-3, -0.75, 2},
      {1, 0.5, 1},
      {0.5, 0.5, 0},
      {0, 0, 0},
      {-0.0, -0.0, 0},
      {kInf, kInf, 0},
      {-kInf, -kInf, 0},
      {kNaN, kNaN, 0},
      {std::ldexp(1.0, -1074), 0.5, -1073},
      {-std::ldexp(3.0, -1070), -0.75, -1068},
      {DBL_MAX, 1.0 - std::ldexp(1.0, -53), 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "frexp(" << c.x << ")");
    // A starting value that no case expects shows up if the exponent is not written, above all
    // where 0 is the right answer.
    int32_t e = 99;
    ExpectSame(MathFrexp(c.x, &e), c.mantissa);
    EXPECT_EQ(e, c.exponent);
  }
}

TEST(ProcessorFeaturesTest, DecideSse) {
  ProcessorIdentity id;
  // The baseline meets every condition for SSE. The copies that follow change one condition at a
  // time, so a failure points at the check concerned.
  id.identificationAvailable = true;
  id.highestLeaf = 1;
  std::memcpy(id.vendor, "GenuineIntel", 13);
  id.signature = 0x673;
  id.featureWord = 1u << 25;
  id.osSupportsSse = true;
  EXPECT_TRUE(DecideSse(id));

  ProcessorIdentity noId = id;
  noId.identificationAvailable = false;
  EXPECT_FALSE(DecideSse(noId));
  ProcessorIdentity leafZero = id;
  leafZero.highestLeaf = 0;
  EXPECT_FALSE(DecideSse(leafZero));
  ProcessorIdentity noBit = id;
  // Setting all bits but 25 shows that no other feature bit is taken for the SSE one.
  noBit.featureWord = ~(1u << 25);
  EXPECT_FALSE(DecideSse(noBit));
  ProcessorIdentity noOs = id;
  noOs.osSupportsSse = false;
  EXPECT_FALSE(DecideSse(noOs));
  ProcessorIdentity cyrix = id;
  std::memcpy(cyrix.vendor, "CyrixInstead", 13);
  // Ignoring the lowest digit and the leading 1 leaves 0x52, which is refused for this vendor
  // although the feature bit is set. 0x53 below is accepted.
  cyrix.signature = 0x1524;  // only the family and model bits count
  EXPECT_FALSE(DecideSse(cyrix));
  cyrix.signature = 0x530;
  EXPECT_TRUE(DecideSse(cyrix));
}

TEST(ProcessorFeaturesTest, OverrideAndDetection) {
#if defined(__x86_64__)
  EXPECT_TRUE(HasSse());  // every 64-bit x86 processor has it
  EXPECT_TRUE(GetProcessorFeatures().mmx);
#endif
  ProcessorFeatures none;
  SetProcessorFeatures(&none);
  EXPECT_FALSE(HasSse());
  ProcessorFeatures sse;
  sse.sse = true;
  SetProcessorFeatures(&sse);
  EXPECT_TRUE(HasSse());
  // Null lifts the override while the two local records still exist, and the detected features
  // answer again.
  SetProcessorFeatures(nullptr);
#if defined(__x86_64__)
  EXPECT_TRUE(HasSse());
#endif
}

}  // namespace
