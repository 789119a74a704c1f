// DoubleToUint32 against the definition: the truncated value modulo 2^32,
// 0 for NaN and the infinities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "script/NumberFormat.h"

namespace {

// The reference result: -1.0 stays -1 after trunc and fmod, then becomes 4294967295.
uint32_t Definition(double v) {
  // fmod of an infinity is NaN, and casting NaN to an integer is undefined.
  if (!std::isfinite(v)) return 0;
  double m = std::fmod(std::trunc(v), 4294967296.0);
  // fmod keeps the sign of its first argument, so a negative remainder is moved up into range.
  if (m < 0) m += 4294967296.0;
  return static_cast<uint32_t>(m);
}

}  // namespace

TEST(Uint32ConversionTest, BoundariesAndRandomValuesFollowTheDefinition) {
  const double inf = std::numeric_limits<double>::infinity();
  const double edges[] = {0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 2147483647.0, 2147483648.0, 4294967295.0,
                          4294967295.5, 4294967296.0, 4294967296.5, -4294967296.0, -4294967295.5, 1e300, -1e300,
                          std::nextafter(4294967296.0, 0.0), std::numeric_limits<double>::denorm_min(), inf, -inf,
                          std::numeric_limits<double>::quiet_NaN()};
  for (double v : edges) EXPECT_EQ(DoubleToUint32(v), Definition(v)) << v;
  // The fixed seed makes a rerun of the same build draw the same values.
  std::mt19937_64 rng(156);
  std::uniform_real_distribution<double> near(-1e10, 1e10);
  for (int32_t i = 0; i < 20000; ++i) {
    // Even rounds scale by a power of two from -40 to 39, reaching tiny fractions as well as
    // values far above 2^32.
    const double v = i % 2 ? near(rng) : std::ldexp(near(rng), static_cast<int32_t>(rng() % 80) - 40);
    ASSERT_EQ(DoubleToUint32(v), Definition(v)) << v;
  }
}
