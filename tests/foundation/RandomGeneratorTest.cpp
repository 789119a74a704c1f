#include "foundation/RandomGenerator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "support/TestClock.h"

namespace {

// An independent model of the generator, written with 64-bit integers: every
// intermediate is brought back to its signed 32-bit value after each step.
int64_t Wrap32(int64_t v) {
  v &= 0xFFFFFFFFll;
  return v >= 0x80000000ll ? v - 0x100000000ll : v;
}

int64_t ModelMix(int64_t x) {
  const int64_t shifted = Wrap32(x * 8192);  // x << 13
  const int64_t sar = x >> 21;               // arithmetic on the signed value
  return Wrap32((x ^ shifted) - sar);
}

int32_t ModelHash(int32_t value) {
  int64_t x = ModelMix(value);
  const int64_t inner = Wrap32(Wrap32(Wrap32(x * x) * 15731) + 789221);
  const int64_t product = Wrap32(Wrap32(x * inner) - 771171059);
  x = Wrap32(x + (product & 0x7FFFFFFF));
  return static_cast<int32_t>(ModelMix(x));
}

struct Model {
  uint32_t state;
  int32_t Next() {
    const bool out = state & 1;
    state >>= 1;
    if (out) state ^= 0x48000000u;
    return ModelHash(static_cast<int32_t>(Wrap32(int64_t{state} * 71))) & 0x7FFFFFFF;
  }
};

TEST(RandomGeneratorTest, IntegerHashMatchesModel) {
  // Hand-worked: for 0, step 1 gives 0, step 2 gives -771171059 AND 0x7FFFFFFF
  // = 1376312589, and step 3 mixes that.
  EXPECT_EQ(IntegerHash(0), ModelHash(0));
  EXPECT_EQ(ModelMix(0), 0);
  EXPECT_EQ(static_cast<int32_t>(Wrap32(-771171059) & 0x7FFFFFFF), 1376312589);
  EXPECT_EQ(IntegerHash(0), static_cast<int32_t>(ModelMix(1376312589)));
  for (int32_t x : {1, -1, 2, 71, 12345, INT32_MAX, INT32_MIN, -123456789, 0x48000000,
                    -67108864})  // the last is 0x24000000 * 71 wrapped
    EXPECT_EQ(IntegerHash(x), ModelHash(x)) << x;
  uint32_t x = 1;
  for (int i = 0; i < 1000; ++i) {
    x = x * 1664525u + 1013904223u;
    const int32_t v = static_cast<int32_t>(x);
    ASSERT_EQ(IntegerHash(v), ModelHash(v)) << v;
  }
}

TEST(RandomGeneratorTest, SeededSequence) {
  RandomGenerator g;
  g.SetState(1);
  Model m{1};
  // By hand: 1 shifts out a 1, so the state becomes the mask; then it halves.
  EXPECT_EQ(g.Next(), m.Next());
  EXPECT_EQ(g.State(), 0x48000000u);
  EXPECT_EQ(g.Next(), m.Next());
  EXPECT_EQ(g.State(), 0x24000000u);
  g.SetState(3);
  m.state = 3;
  EXPECT_EQ(g.Next(), m.Next());
  EXPECT_EQ(g.State(), 0x48000001u);
  for (int i = 0; i < 5000; ++i) {
    const int32_t v = g.Next();
    ASSERT_EQ(v, m.Next()) << i;
    ASSERT_GE(v, 0);
    ASSERT_EQ(g.State(), m.state);
  }
}

TEST(RandomGeneratorTest, SeedsFromClockOnFirstUse) {
  TestClock clock(0x80000005u);  // the top bit is dropped: seed 5
  ScopedClock scope(&clock);
  RandomGenerator g;
  EXPECT_EQ(g.State(), 0u);
  Model m{5};
  EXPECT_EQ(g.Next(), m.Next());
  EXPECT_EQ(g.State(), 0x48000002u);  // 5 >> 1 = 2, a 1 shifted out
  clock.Set(999);
  EXPECT_EQ(g.Next(), m.Next());  // seeded once only
}

TEST(RandomGeneratorTest, Below) {
  TestClock clock(1234);
  clock.SetAutoStep(1);
  ScopedClock scope(&clock);
  RandomGenerator g;
  EXPECT_EQ(g.Below(0), 0);
  EXPECT_EQ(g.Below(-5), 0);
  EXPECT_EQ(g.State(), 0u);        // consumed no number and did not seed
  EXPECT_EQ(clock.Peek(), 1234u);  // nor read the clock
  g.SetState(77);
  Model m{77};
  for (int32_t n : {1, 2, 3, 10, 1000, INT32_MAX}) {
    for (int i = 0; i < 50; ++i) {
      const int32_t v = g.Below(n);
      ASSERT_EQ(v, m.Next() % n);
      ASSERT_GE(v, 0);
      ASSERT_LT(v, n);
    }
  }
  EXPECT_EQ(g.Below(0), 0);
  EXPECT_EQ(g.State(), m.state);
}

TEST(RandomGeneratorTest, SharedBetweenThreads) {
  RandomGenerator g;
  g.SetState(42);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&g] {
      for (int i = 0; i < 20000; ++i) {
        const int32_t v = g.Below(100);
        if (v < 0 || v >= 100) ADD_FAILURE() << v;
      }
    });
  }
  for (auto& th : threads) th.join();
}

}  // namespace
