#include "foundation/FixedTrig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

constexpr int32_t kOne = 0x10000;
constexpr double kPi = 3.14159265358979323846;

// sin and cos of an angle in 16.16 degrees, scaled to 16.16. The angle is
// reduced exactly first so large angles keep their precision.
double RefSin(int32_t angle) {
  const int64_t turn = 360LL * kOne;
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
    EXPECT_NEAR(static_cast<double>(kSineTable[i]), std::floor(exact), 1.0) << i;
  }
  EXPECT_EQ(kSineTable[0], 0u);
  EXPECT_EQ(kSineTable[120], 0x40000000u);  // sin 30 degrees is exactly 1/2
  EXPECT_EQ(kSineTable[360], 0x80000000u);
  EXPECT_EQ(kSineTable[361], kSineTable[359]);
}

TEST(FixedTrig, SpecialValues) {
  EXPECT_NEAR(FixedSin(30 * kOne, 16, 16), 32768, 1);
  EXPECT_EQ(FixedSin(90 * kOne, 16, 16), 65536);
  EXPECT_EQ(FixedSin(-90 * kOne, 16, 16), -65536);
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
    for (int32_t offset : {0, 1, 4096, 8191, 11111, 16383}) {
      const int32_t angle = q * (kOne / 4) + offset;
      ASSERT_NEAR(FixedSin(angle, 16, 16), RefSin(angle), 1.0) << angle;
      ASSERT_NEAR(FixedCos(angle, 16, 16), RefCos(angle), 1.0) << angle;
    }
  }
}

TEST(FixedTrig, ExtremeAngles) {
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
    const int32_t x = static_cast<int32_t>(rng()) >> (rng() % 31);
    ASSERT_NEAR(Degrees16(FixedAtan(x, 16, 16)), AtanDegrees(x / 65536.0), 0.001) << x;
  }
}

TEST(FixedTrig, Atan2Quadrants) {
  struct Case {
    int32_t y, x;
    double degrees;
  };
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
