// The sub-row curve step against the plain forward-difference loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "graphics/raster/CurveStep.h"

namespace {

// Curve set-up as the rasterizer does it: n = 2 (y2 - y1) steps of h = 2^24 / n,
// first differences h * 2 (c - p1), second differences (p1 + p2 - 2c) * 2 * h2.
ActiveEdge SetUpCurve(int64_t x1, int64_t y1, int64_t cx, int64_t cy, int64_t x2, int64_t y2) {
  ActiveEdge e{};
  const int64_t n = 2 * (y2 - y1);
  const int64_t h = 0x1000000 / n;
  const int64_t hh = h * h;
  const int64_t h2 = (hh >> 24) + ((hh >> 23) & 1);
  e.dx = h * 2 * (cx - x1);
  e.dy = h * 2 * (cy - y1);
  e.ddx = (x1 + x2 - 2 * cx) * 2 * h2;
  e.ddy = (y1 + y2 - 2 * cy) * 2 * h2;
  e.x16 = x1 * 65536;
  e.y16 = y1 * 65536;
  e.stepsLeft = static_cast<int32_t>(n);
  e.x = static_cast<int32_t>(x1);
  e.lastY = static_cast<int32_t>(y2);
  e.isLine = false;
  return e;
}

// The stepping rule written out: while y16 < a << 16 and steps are left.
void StepPlain(ActiveEdge* e, int32_t a) {
  while (e->y16 < int64_t(a) * 65536 && e->stepsLeft >= 0) {
    e->y16 += e->dy >> 8;
    e->dy += e->ddy;
    e->x16 += e->dx >> 8;
    e->dx += e->ddx;
    e->stepsLeft -= 1;
  }
  e->x = static_cast<int32_t>((e->x16 + 0x8000) >> 16);
}

void ExpectSame(const ActiveEdge& a, const ActiveEdge& b, int32_t curve, int32_t row) {
  ASSERT_EQ(a.x16, b.x16) << "curve " << curve << " row " << row;
  ASSERT_EQ(a.y16, b.y16) << "curve " << curve << " row " << row;
  ASSERT_EQ(a.dx, b.dx) << "curve " << curve << " row " << row;
  ASSERT_EQ(a.dy, b.dy) << "curve " << curve << " row " << row;
  ASSERT_EQ(a.stepsLeft, b.stepsLeft) << "curve " << curve << " row " << row;
  ASSERT_EQ(a.x, b.x) << "curve " << curve << " row " << row;
}

struct Span {
  int32_t extent;  // Coordinates within +-extent.
  int32_t height;  // Greatest y2 - y1.
  int32_t jump;    // Greatest rows skipped per step (0: every sub-row).
  bool monotonic;  // Control point between the ends in y, as the edge builder makes them.
};

TEST(CurveStep, SubRowStepMatchesThePlainLoop) {
  // Small and long curves, near the coordinate limits, with tangents flat at
  // either end (many steps per row) and steep ones (none), rows skipped so
  // targets lie several rows ahead, and curves that double back in y.
  const Span spans[] = {
      {64, 8, 0, true}, {2000, 200, 0, true}, {128000, 4000, 0, true},
      {2000, 200, 4, true}, {2000, 60, 0, false}, {2000, 60, 3, false},
  };
  std::mt19937 rng(0x5eed);
  int32_t curve = 0;
  for (const Span& s : spans) {
    std::uniform_int_distribution<int32_t> coord(-s.extent, s.extent);
    std::uniform_int_distribution<int32_t> tall(1, s.height);
    std::uniform_int_distribution<int32_t> skip(0, s.jump);
    for (int32_t i = 0; i < 400; ++i, ++curve) {
      const int64_t y1 = coord(rng) / 2;
      const int64_t y2 = y1 + tall(rng);
      int64_t cy = y1 + std::uniform_int_distribution<int64_t>(0, y2 - y1)(rng);
      if (i % 8 == 0) cy = y1;  // Flat at the start.
      if (i % 8 == 1) cy = y2;  // Flat at the end.
      if (!s.monotonic) cy = y1 + std::uniform_int_distribution<int64_t>(-3 * (y2 - y1), 3 * (y2 - y1))(rng);
      ActiveEdge fast = SetUpCurve(coord(rng), y1, coord(rng), cy, coord(rng), y2);
      ActiveEdge plain = fast;
      // Past y2 too, until the steps run out.
      for (int32_t row = int32_t(y1) + 1; row < int32_t(y2) + 4; row += 1 + skip(rng)) {
        StepCurveSubRow(&fast, row);
        StepPlain(&plain, row);
        ExpectSame(fast, plain, curve, row);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
