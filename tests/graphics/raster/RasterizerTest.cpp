/*
 * Paints small scenes into in-memory targets and compares the pixels with values worked out by
 * separate arithmetic, by a reference rendering or by hand. A test fills the target, creates fills
 * and edges through a Scene tied to the Rasterizer, then goes through Attach, PrepareAll,
 * AllocYIndex, AddEdges and Paint in that order; Render wraps that sequence for the common case.
 * Edge coordinates are in AA units, device pixels times the factor, while clips and pixel reads
 * are in device pixels. Each AddEdges call makes one layer above the earlier ones, and its last
 * argument names the mask the layer is seen through.
 */
#include "graphics/raster/Rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "EdgeTestSupport.h"
#include "RasterTestSupport.h"
#include "foundation/CoreGlobals.h"

using namespace rastertest;

namespace {

// A rasterizer whose targetHoldsPixels is still false blends over white with alpha 0. Filling the
// target with the same value lets painted, partly covered and untouched pixels be checked against
// one background, with the alpha lane showing the coverage directly.
constexpr uint32_t kClearWhite = 0x00FFFFFF;  // White, alpha 0.
// Spelled out because M_PI is not part of standard C++.
constexpr double kPi = 3.14159265358979323846;

// Attach, prepare the fills, collect what `add` adds, paint.
void Render(Rasterizer& r, TestTarget& t, int32_t factor, Scene& scene, const std::function<void()>& add,
            const Rect* clip = nullptr) {
  // A failed ASSERT_TRUE returns from Render alone, not from the test that called it. The caller
  // then goes on with an unpainted target and reports pixel mismatches too, so the Attach failure
  // is the one to look at first.
  ASSERT_TRUE(r.Attach(&t.target, clip, factor));
  scene.PrepareAll();
  r.AllocYIndex();
  // The callback runs between AllocYIndex and Paint, so it can both build edges and hand them
  // over. The order of AddEdges calls inside it is the stacking order, bottom layer first.
  add();
  r.Paint();
}

// Overlap of the half-open AA rectangle with device pixel (px, py).
int32_t Coverage(int32_t factor, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t px, int32_t py) {
  // The clamp to 0 is needed on both axes: without it a rectangle that misses the pixel in x and
  // in y would give two negative lengths and a positive product. For the rectangle 5, 2, 14, 11 at
  // factor 4, pixel (1, 0) gets min(14, 8) - max(5, 4) = 3 columns and min(11, 4) - max(2, 0) = 2
  // sub-rows, so 6 samples.
  const int32_t ox = std::max(0, std::min(x1, (px + 1) * factor) - std::max(x0, px * factor));
  const int32_t oy = std::max(0, std::min(y1, (py + 1) * factor) - std::max(y0, py * factor));
  return ox * oy;
}

// Black over transparent white with k of factor^2 samples covered.
uint32_t ExpectedBlackOverClearWhite(int32_t k, int32_t factor) {
  const int32_t full = factor * factor;
  // Both early returns agree with the formula below at its ends: alpha 0 gives a lane of 255, and
  // alpha 255 gives (255 * 1) >> 8 = 0.
  if (k == 0) return kClearWhite;
  if (k == full) return 0xFF000000;
  // Both divisions round down, and that must match the rasterizer bit for bit since the callers
  // compare exactly. With k = 6 at factor 4, alpha is 1530 / 16 = 95 and the lane is (255 * 161)
  // >> 8 = 160, which makes 0x5FA0A0A0.
  const uint32_t alpha = 255u * uint32_t(k) / uint32_t(full);
  const uint32_t lane = (255u * (256u - alpha)) >> 8;
  return alpha << 24 | lane << 16 | lane << 8 | lane;
}

// Joins every second corner of a regular pentagon (0, 2, 4, 1, 3), so the outline crosses itself
// and winds twice round its middle. That double winding is what tells the fill rules apart. The
// start angle of -90 degrees puts the first corner at the top, as y grows downwards: Star(50, 50,
// 40) begins at (50, 10).
std::vector<std::pair<int32_t, int32_t>> Star(double cx, double cy, double radius) {
  std::vector<std::pair<int32_t, int32_t>> points;
  for (int i = 0; i < 5; ++i) {
    const double angle = -kPi / 2 + (i * 2 % 5) * 2 * kPi / 5;
    points.emplace_back(int32_t(std::lround(cx + radius * std::cos(angle))),
                        int32_t(std::lround(cy + radius * std::sin(angle))));
  }
  return points;
}

// A half-open rectangle together with the factor its coordinates are scaled by. The coordinates
// may be negative or lie beyond the target, and Coverage still counts correctly because it looks
// at one pixel at a time.
struct RectCase {
  int32_t factor;
  int32_t x0, y0, x1, y1;  // AA units
};

class FractionalRectangle : public ::testing::TestWithParam<RectCase> {};

// Compares all 64 pixels exactly, so a sample too many or too few on any side shows up. Pixels
// outside the rectangle must keep the background, and the canaries catch writes beyond the pixel
// memory.
TEST_P(FractionalRectangle, HasExactCoverage) {
  const RectCase c = GetParam();
  TestTarget t(7, 8, 8);
  t.Fill32(kClearWhite);
  Rasterizer r;
  Scene scene(r);
  FillRecord* black = scene.Solid(0, 0, 0);
  Render(r, t, c.factor, scene,
         [&] { r.AddEdges(scene.Rectangle(c.x0, c.y0, c.x1, c.y1, black), black, 0); });
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const int32_t k = Coverage(c.factor, c.x0, c.y0, c.x1, c.y1, x, y);
      EXPECT_EQ(t.Pixel32(x, y), ExpectedBlackOverClearWhite(k, c.factor)) << "pixel " << x << "," << y;
    }
  }
  EXPECT_TRUE(t.CanariesIntact());
}

// The 8 by 8 target spans 32 AA units at factor 4, 16 at factor 2 and 8 at factor 1. The quarter
// column from 6 to 7 covers one sample in each of a pixel's four sub-rows, 4 of 16, for an alpha
// of 63. The rectangle ending at 7 gives pixel row 1 three of its four sub-rows, so 12 samples.
INSTANTIATE_TEST_SUITE_P(Rasterizer, FractionalRectangle,
                         ::testing::Values(RectCase{4, 5, 2, 14, 11},     // fractions on all sides
                                           RectCase{4, 1, 1, 3, 3},       // inside one pixel
                                           RectCase{4, 6, 0, 7, 32},      // a quarter column
                                           RectCase{4, 0, 0, 32, 32},     // the whole target
                                           RectCase{4, -10, -10, 50, 7},  // beyond the target
                                           RectCase{2, 1, 1, 8, 5}, RectCase{2, 3, 3, 4, 14},
                                           RectCase{1, 2, 3, 6, 7}, RectCase{1, -4, 6, 20, 100}));

TEST(Rasterizer, HalfCoveredPixelAtFactor4) {
  // Half covered horizontally, fully vertically: red over white.
  TestTarget t(7, 4, 1);
  t.Fill32(0xFFFFFFFF);
  Rasterizer r;
  // With this set, fills blend over the pixels already in the target rather than over white with
  // alpha 0.
  r.targetHoldsPixels = true;
  Scene scene(r);
  FillRecord* red = scene.Solid(255, 0, 0);
  Render(r, t, 4, scene, [&] { r.AddEdges(scene.Rectangle(2, 0, 4, 4, red), red, 0); });
  // Columns 2 and 3 of four are covered, 8 samples of 16, so alpha is 127. Green and blue keep
  // (255 * 129) >> 8 = 128 of the white, while red is 127 + 128 = 255, which is why red alone is
  // compared exactly.
  const uint32_t p = t.Pixel32(0, 0);
  EXPECT_EQ(Red(p), 255u);
  EXPECT_NEAR(double(Green(p)), 128, 1);
  EXPECT_NEAR(double(Blue(p)), 128, 1);
  EXPECT_EQ(t.Pixel32(1, 0), 0xFFFFFFFFu);
}

// The counterpart of the horizontal case: whole sub-rows are missing instead of columns. Sub-rows
// 2 and 3 add 4 samples each to both pixels, so the count of 8 is right only if coverage is summed
// across sub-rows before the pixel is written.
TEST(Rasterizer, TwoSubRowsOfFourGiveHalfCoverage) {
  TestTarget t(7, 2, 1);
  t.Fill32(0xFFFFFFFF);
  Rasterizer r;
  r.targetHoldsPixels = true;
  Scene scene(r);
  FillRecord* red = scene.Solid(255, 0, 0);
  Render(r, t, 4, scene, [&] { r.AddEdges(scene.Rectangle(0, 2, 8, 4, red), red, 0); });
  for (int x = 0; x < 2; ++x) {
    const uint32_t p = t.Pixel32(x, 0);
    EXPECT_EQ(Red(p), 255u);
    EXPECT_NEAR(double(Green(p)), 128, 1);
    EXPECT_NEAR(double(Blue(p)), 128, 1);
  }
}

// Two triangles split a square along its diagonal, and the samples of a pixel on that line must be
// divided between them without gap or overlap. Alpha 255 shows that no sample was lost, and green
// 0 that no white came through.
TEST(Rasterizer, SharedDiagonalEdgeLeavesNoSeam) {
  for (int32_t factor : {1, 2, 4}) {
    SCOPED_TRACE(factor);
    TestTarget t(7, 8, 8);
    t.Fill32(kClearWhite);
    Rasterizer r;
    Scene scene(r);
    FillRecord* red = scene.Solid(255, 0, 0);
    FillRecord* blue = scene.Solid(0, 0, 255);
    const int32_t lo = 1 * factor, hi = 7 * factor;
    Render(r, t, factor, scene, [&] {
      r.AddEdges(scene.Polygon({{lo, lo}, {hi, lo}, {hi, hi}}, red), red, 0);
      r.AddEdges(scene.Polygon({{lo, lo}, {hi, hi}, {lo, hi}}, blue), blue, 0);
    });
    // Rows and columns 1 to 6 are the inside of the square at every factor, because lo and hi are
    // scaled with it.
    for (int32_t y = 1; y < 7; ++y) {
      for (int32_t x = 1; x < 7; ++x) {
        const uint32_t p = t.Pixel32(x, y);
        EXPECT_EQ(Alpha(p), 255u) << x << "," << y;
        EXPECT_EQ(Green(p), 0u) << x << "," << y;
        // Red and blue are rounded down separately, so the sum can fall one short: a split of 10
        // and 6 samples would give 159 + 95 = 254.
        EXPECT_NEAR(double(Red(p) + Blue(p)), 255, 1) << x << "," << y;
      }
    }
  }
}

// At factor 4 the result must match factor 1 at four times the size, box
// filtered, for straight edges.
TEST(Rasterizer, Factor4MatchesBoxFilteredFactor1) {
  for (uint8_t rule : {uint8_t(1), uint8_t(2)}) {
    SCOPED_TRACE(int(rule));
    // The same coordinates serve both renderings. They are AA units for the small target, 24 * 4 =
    // 96, and plain pixels for the big one, so both sample identical edges at identical places.
    const auto star = Star(50, 47, 44);
    TestTarget small(7, 24, 24);
    TestTarget big(7, 96, 96);
    small.Fill32(kClearWhite);
    big.Fill32(kClearWhite);
    // Pass 0 paints the small target at factor 4, pass 1 the big one at factor 1. Each pass has
    // its own rasterizer and fill, so nothing kept from the first can influence the second.
    for (int pass = 0; pass < 2; ++pass) {
      Rasterizer r;
      Scene scene(r);
      FillRecord* red = scene.Solid(200, 30, 0);
      Render(r, pass ? big : small, pass ? 1 : 4, scene,
             [&] { r.AddEdges(scene.Polygon(star, red, nullptr, rule), red, 0); });
    }
    int32_t worst = 0;
    for (int32_t y = 0; y < 24; ++y) {
      for (int32_t x = 0; x < 24; ++x) {
        // Averages the block of 4 by 4 big pixels that lies under one small pixel, lane by lane.
        uint32_t sum[4] = {0, 0, 0, 0};
        for (int32_t j = 0; j < 4; ++j)
          for (int32_t i = 0; i < 4; ++i) {
            const uint32_t p = big.Pixel32(x * 4 + i, y * 4 + j);
            sum[0] += Blue(p), sum[1] += Green(p), sum[2] += Red(p), sum[3] += Alpha(p);
          }
        const uint32_t p = small.Pixel32(x, y);
        const uint32_t lanes[4] = {Blue(p), Green(p), Red(p), Alpha(p)};
        for (int k = 0; k < 4; ++k)
          worst = std::max(worst, std::abs(int32_t(lanes[k]) - int32_t(sum[k] / 16)));
      }
    }
    // The two paths round down at different steps, so a small difference per lane is allowed.
    // Keeping the worst difference gives one failure per rule instead of one per pixel.
    EXPECT_LE(worst, 2);
  }
}

TEST(Rasterizer, FillRulesOnStar) {
  struct Case {
    uint8_t rule;
    bool centreFilled;
  } cases[] = {{1, false}, {2, true}};
  for (const Case& c : cases) {
    TestTarget t(7, 100, 100);
    t.Fill32(kClearWhite);
    Rasterizer r;
    Scene scene(r);
    FillRecord* black = scene.Solid(0, 0, 0);
    Render(r, t, 1, scene,
           [&] { r.AddEdges(scene.Polygon(Star(50, 50, 40), black, nullptr, c.rule), black, 0); });
    // Pixel (50, 52) lies in the middle pentagon, which is wound twice: rule 1 leaves it open and
    // rule 2 fills it. The tip checked next is wound once and is filled under both.
    EXPECT_EQ(t.Pixel32(50, 52) == 0xFF000000, c.centreFilled) << int(c.rule);
    EXPECT_EQ(t.Pixel32(50, 15), 0xFF000000u);  // a tip
    EXPECT_EQ(t.Pixel32(5, 5), kClearWhite);
  }
}

// Rule 1 toggles at each crossing, so the inner square is a hole whichever way it runs. Rule 2
// adds directions: in the same direction the count inside is 1 + 1 = 2 and stays filled, reversed
// it is 1 - 1 = 0 and opens the hole.
TEST(Rasterizer, FillRulesOnShapeWithHole) {
  const std::vector<std::pair<int32_t, int32_t>> outer{{10, 10}, {90, 10}, {90, 90}, {10, 90}};
  const std::vector<std::pair<int32_t, int32_t>> innerSame{{30, 30}, {70, 30}, {70, 70}, {30, 70}};
  const std::vector<std::pair<int32_t, int32_t>> innerReversed{{30, 30}, {30, 70}, {70, 70}, {70, 30}};
  struct Case {
    uint8_t rule;
    bool reversed;
    bool holeFilled;
  } cases[] = {{1, false, false}, {1, true, false}, {2, false, true}, {2, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.rule) << " " << c.reversed);
    TestTarget t(7, 100, 100);
    t.Fill32(kClearWhite);
    Rasterizer r;
    Scene scene(r);
    FillRecord* black = scene.Solid(0, 0, 0);
    Render(r, t, 1, scene, [&] {
      RasterEdge* edges = scene.Polygon(outer, black, nullptr, c.rule);
      // Passing the outer list as the last argument chains both outlines into one list. They have
      // to reach AddEdges as a single layer; as two layers the inner square would just be painted
      // black on top of the outer one.
      edges = scene.Polygon(c.reversed ? innerReversed : innerSame, black, nullptr, c.rule, edges);
      r.AddEdges(edges, black, 0);
    });
    EXPECT_EQ(t.Pixel32(20, 50), 0xFF000000u);
    EXPECT_EQ(t.Pixel32(50, 50) == 0xFF000000, c.holeFilled);
    EXPECT_EQ(t.Pixel32(95, 50), kClearWhite);
  }
}

TEST(Rasterizer, BothFillsRuleSeparatesNeighbours) {
  // A ring of A around a square of B, the inner edges naming both fills, and
  // an edge with A on both sides through the ring that must not open it.
  TestTarget t(7, 100, 100);
  t.Fill32(kClearWhite);
  Rasterizer r;
  Scene scene(r);
  FillRecord* a = scene.Solid(255, 0, 0);
  FillRecord* b = scene.Solid(0, 0, 255);
  // The one AddEdges call below names only a, although its edges also bound b, so b is linked from
  // a.
  a->chainLink = b;
  Render(r, t, 1, scene, [&] {
    RasterEdge* edges = scene.Polygon({{10, 10}, {90, 10}, {90, 90}, {10, 90}}, a, nullptr, 0);
    edges = scene.Polygon({{30, 30}, {70, 30}, {70, 70}, {30, 70}}, a, b, 0, edges);
    edges = scene.Line(20, 10, 20, 90, a, a, 0, edges);
    r.AddEdges(edges, a, 0);
  });
  // Along row 50, A starts at x = 10, the A/A edge at 20 changes nothing, the edge at 30 swaps A
  // for B, the one at 70 swaps back, and A ends at 90. The pixels at 15 and 25 lie on either side
  // of the A/A edge.
  EXPECT_EQ(t.Pixel32(15, 50), 0xFFFF0000u);
  EXPECT_EQ(t.Pixel32(25, 50), 0xFFFF0000u);
  EXPECT_EQ(t.Pixel32(50, 50), 0xFF0000FFu);
  EXPECT_EQ(t.Pixel32(80, 50), 0xFFFF0000u);
  EXPECT_EQ(t.Pixel32(95, 50), kClearWhite);
}

TEST(Rasterizer, LaterLayersDrawOnTop) {
  struct Case {
    uint8_t alpha;
    uint32_t expected;  // inside the overlap, over opaque blue
  } cases[] = {
      {255, 0xFFFF0000},
      // Premultiplied red 128: 128 + 0, green 0, blue 0 + 255 * 128 / 256.
      {128, 0xFF800000u | 127u},
  };
  for (const Case& c : cases) {
    // Scaling the rectangles by the factor keeps both sampled pixels fully covered, so factor 1
    // and factor 4 have to give the same colour exactly. Pixel (10, 10) is in the overlap from 5
    // to 15, and (2, 2) is under blue alone.
    for (int32_t factor : {1, 4}) {
      SCOPED_TRACE(testing::Message() << int(c.alpha) << " factor " << factor);
      TestTarget t(7, 20, 20);
      t.Fill32(kClearWhite);
      Rasterizer r;
      Scene scene(r);
      FillRecord* blue = scene.Solid(0, 0, 255);
      FillRecord* red = scene.Solid(255, 0, 0, c.alpha);
      Render(r, t, factor, scene, [&] {
        r.AddEdges(scene.Rectangle(0, 0, 15 * factor, 15 * factor, blue), blue, 0);
        r.AddEdges(scene.Rectangle(5 * factor, 5 * factor, 20 * factor, 20 * factor, red), red, 0);
      });
      EXPECT_EQ(t.Pixel32(10, 10), c.expected);
      EXPECT_EQ(t.Pixel32(2, 2), 0xFF0000FFu);
    }
  }
}

// Opaque solids on 32-bit targets without antialiasing are painted straight
// from their colour only while every pattern row holds that colour packed;
// a fill whose rows say otherwise is painted from its rows.
TEST(Rasterizer, SolidFillIsPaintedFromItsPatternRows) {
  struct Case {
    int32_t format;
    uint32_t rowMask;  // the pattern rows given another value
  } cases[] = {{kTarget32Bit, 1u}, {kTarget32Bit, 0xAu}, {kTarget32BitAlt, 1u}, {kTarget32BitAlt, 0xEu},
               {kTarget32Bit, 0u}};
  constexpr uint32_t kColour = 0xFF1E140Au;  // red 30, green 20, blue 10
  constexpr uint32_t kOther = 0xFF6050A0u;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " rows " << c.rowMask);
    TestTarget t(c.format, 12, 10);
    t.Fill32(kClearWhite);
    Rasterizer r;
    Scene scene(r);
    FillRecord* fill = scene.Solid(30, 20, 10);
    ASSERT_TRUE(r.Attach(&t.target, nullptr, 1));
    scene.PrepareAll();
    // Checks that PrepareAll put the packed colour into the pattern. The rows are altered after
    // that and before Paint, so the loop below really makes them differ from the fill's colour.
    ASSERT_EQ(fill->solid.pattern[0][0], kColour);
    for (int32_t row = 0; row < 4; ++row)
      if (c.rowMask >> row & 1)
        for (uint32_t& v : fill->solid.pattern[row]) v = kOther;
    r.AllocYIndex();
    r.AddEdges(scene.Rectangle(2, 1, 10, 9, fill), fill, 0);
    r.Paint();
    for (int32_t y = 0; y < 10; ++y) {
      for (int32_t x = 0; x < 12; ++x) {
        const bool inside = x >= 2 && x < 10 && y >= 1 && y < 9;
        // The pattern repeats every four target rows, so y & 3 selects the row. With mask 0xA,
        // target row 5 uses pattern row 1, whose bit is set, and shows kOther, while row 4 uses
        // row 0 and keeps the colour. A mask of 0 is the control case in which the colour and the
        // rows agree.
        const uint32_t expected = !inside ? kClearWhite : (c.rowMask >> (y & 3) & 1) ? kOther : kColour;
        EXPECT_EQ(t.Pixel32(x, y), expected) << "pixel " << x << "," << y;
      }
    }
    EXPECT_TRUE(t.CanariesIntact());
  }
}

// Sub-rows log their changes at factors 2 and 4 when at least half the
// edges that take part bound a translucent fill; edges outside the clip do
// not take part.
TEST(Rasterizer, LogsPaintsWhoseEdgesMostlyBoundTranslucentFills) {
  struct Case {
    int32_t factor;
    int32_t opaque, translucent, translucentOutside;  // rectangles of two edges each
    bool logged;
  } cases[] = {
      {4, 1, 1, 0, true},   // 2 of 4 edges
      {4, 2, 1, 0, false},  // 2 of 6
      {4, 0, 3, 0, true},
      {4, 3, 0, 0, false},
      {4, 2, 1, 2, false},  // 2 of 6 take part (6 of 10 would log)
      {2, 1, 2, 0, true},
      {1, 0, 2, 0, false},  // never without antialiasing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "factor " << c.factor << " opaque " << c.opaque << " translucent "
                                    << c.translucent << " outside " << c.translucentOutside);
    TestTarget t(7, 20, 20);
    t.Fill32(kClearWhite);
    Rasterizer r;
    Scene scene(r);
    const int32_t f = c.factor;
    std::vector<FillRecord*> fills;
    // The first fills are opaque and the rest have alpha 128. The translucent ones placed outside
    // come last, which is what the index test in the loop below relies on.
    for (int32_t i = 0; i < c.opaque + c.translucent + c.translucentOutside; ++i)
      fills.push_back(scene.Solid(uint8_t(10 * i), 0, 255, i < c.opaque ? 255 : 128));
    Render(r, t, f, scene, [&] {
      for (int32_t i = 0; i < int32_t(fills.size()); ++i) {
        const bool outside = i >= c.opaque + c.translucent;
        // The target is 20 pixels high, so a rectangle starting at row 30 lies wholly below it.
        // The others are shifted by one pixel each, which makes them overlap while their edges
        // stay distinct.
        const int32_t y0 = outside ? 30 * f : i * f;
        r.AddEdges(scene.Rectangle(i * f, y0, (i + 6) * f, y0 + 10 * f, fills[size_t(i)]), fills[size_t(i)], 0);
      }
    });
    // The rasterizer is new for each case and paints once, so the count is either 0 or 1.
    EXPECT_EQ(r.LoggedPaintCount(), c.logged ? 1u : 0u);
  }
}

TEST(Rasterizer, TranslucentFillBlendsOverWhiteUntilTargetHoldsPixels) {
  // The target holds opaque black in both cases, so the first result proves that its contents are
  // ignored: red is 128 + 127 = 255, green and blue are 127, and alpha stays 128. In the second,
  // alpha becomes 128 + ((255 * 128) >> 8) = 255.
  struct Case {
    bool holdsPixels;
    uint32_t expected;
  } cases[] = {
      // Red 128 (premultiplied 255 * 129 >> 8), alpha 128, over white with alpha 0.
      {false, 0x80FF7F7F},
      // The same over the opaque black in the target.
      {true, 0xFF800000},
  };
  for (const Case& c : cases) {
    TestTarget t(7, 4, 4);
    t.Fill32(0xFF000000);
    Rasterizer r;
    r.targetHoldsPixels = c.holdsPixels;
    Scene scene(r);
    FillRecord* red = scene.Solid(255, 0, 0, 128);
    Render(r, t, 1, scene, [&] { r.AddEdges(scene.Rectangle(0, 0, 4, 4, red), red, 0); });
    EXPECT_EQ(t.Pixel32(1, 1), c.expected) << c.holdsPixels;
  }
}

TEST(Rasterizer, MasksShowContentOnlyInsideEveryMaskOfTheChain) {
  struct Case {
    const char* name;
    int32_t visibleFrom, visibleTo;
  };
  for (int32_t factor : {1, 4}) {
    // Single mask [20, 60).
    {
      TestTarget t(7, 100, 4);
      t.Fill32(kClearWhite);
      Rasterizer r;
      Scene scene(r);
      FillRecord* mask = scene.Mask();
      FillRecord* content = scene.Solid(0, 0, 0);
      Render(r, t, factor, scene, [&] {
        // A mask is added like any layer, before the content that refers to it. Content names its
        // mask by the address of the mask's fill, and kMaskChainEnd says that this mask is not
        // itself masked.
        r.AddEdges(scene.Rectangle(20 * factor, 0, 60 * factor, 4 * factor, mask), mask,
                   Rasterizer::kMaskChainEnd);
        r.AddEdges(scene.Rectangle(0, 0, 100 * factor, 4 * factor, content), content, uintptr_t(mask));
      });
      for (int32_t x = 0; x < 100; ++x)
        EXPECT_EQ(t.Pixel32(x, 1), x >= 20 && x < 60 ? 0xFF000000u : kClearWhite) << "single " << x;
    }
    // Nested: inner [40, 80) inside outer [20, 60).
    {
      TestTarget t(7, 100, 4);
      t.Fill32(kClearWhite);
      Rasterizer r;
      Scene scene(r);
      FillRecord* outer = scene.Mask();
      FillRecord* inner = scene.Mask();
      FillRecord* content = scene.Solid(0, 0, 0);
      Render(r, t, factor, scene, [&] {
        r.AddEdges(scene.Rectangle(20 * factor, 0, 60 * factor, 4 * factor, outer), outer,
                   Rasterizer::kMaskChainEnd);
        // The inner mask names the outer one, so the chain runs from content to inner to outer.
        // Content shows where both are active: [40, 80) and [20, 60) leave [40, 60).
        r.AddEdges(scene.Rectangle(40 * factor, 0, 80 * factor, 4 * factor, inner), inner, uintptr_t(outer));
        r.AddEdges(scene.Rectangle(0, 0, 100 * factor, 4 * factor, content), content, uintptr_t(inner));
      });
      for (int32_t x = 0; x < 100; ++x)
        EXPECT_EQ(t.Pixel32(x, 1), x >= 40 && x < 60 ? 0xFF000000u : kClearWhite) << "nested " << x;
    }
    // Union: two overlapping shapes [10, 30) and [20, 50) of one mask, plus a
    // third shape split by an edge with the mask on both sides.
    {
      TestTarget t(7, 100, 4);
      t.Fill32(kClearWhite);
      Rasterizer r;
      Scene scene(r);
      FillRecord* m1 = scene.Mask();
      FillRecord* m2 = scene.Mask();
      FillRecord* m3 = scene.Mask();
      // Linking the three fills makes them one mask, which the content then names by m1 alone.
      // This is a union, unlike the nested case, where the mask argument of AddEdges gives an
      // intersection.
      m1->chainLink = m2;
      m2->chainLink = m3;
      FillRecord* content = scene.Solid(0, 0, 0);
      Render(r, t, factor, scene, [&] {
        RasterEdge* edges = scene.Rectangle(10 * factor, 0, 30 * factor, 4 * factor, m1);
        edges = scene.Rectangle(20 * factor, 0, 50 * factor, 4 * factor, m2, 1, edges);
        edges = scene.Line(60 * factor, 0, 60 * factor, 4 * factor, m3, nullptr, 0, edges);
        // The edge at 70 has m3 on both sides and must not end the shape, so content stays visible
        // from 60 right through to 80. The overlap of m1 and m2 from 20 to 30 likewise must not
        // cancel out.
        edges = scene.Line(70 * factor, 0, 70 * factor, 4 * factor, m3, m3, 0, edges);
        edges = scene.Line(80 * factor, 0, 80 * factor, 4 * factor, m3, nullptr, 0, edges);
        r.AddEdges(edges, m1, Rasterizer::kMaskChainEnd);
        r.AddEdges(scene.Rectangle(0, 0, 100 * factor, 4 * factor, content), content, uintptr_t(m1));
      });
      for (int32_t x = 0; x < 100; ++x) {
        const bool inside = (x >= 10 && x < 50) || (x >= 60 && x < 80);
        EXPECT_EQ(t.Pixel32(x, 1), inside ? 0xFF000000u : kClearWhite)
            << "union " << x << " factor " << factor;
      }
    }
  }
}

TEST(Rasterizer, EmptyStackInsideMaskPaintsNothing) {
  // Content covers only part of the mask; where the mask alone is active
  // nothing is painted, and the mask's fractional edge gets true partial
  // coverage (no dark fringe).
  TestTarget t(7, 12, 2);
  t.Fill32(0xFFFFFFFF);
  Rasterizer r;
  r.targetHoldsPixels = true;
  Scene scene(r);
  FillRecord* mask = scene.Mask();
  FillRecord* red = scene.Solid(255, 0, 0);
  Render(r, t, 4, scene, [&] {
    r.AddEdges(scene.Rectangle(6, 0, 40, 8, mask), mask, Rasterizer::kMaskChainEnd);
    r.AddEdges(scene.Rectangle(0, 0, 24, 8, red), red, uintptr_t(mask));
  });
  for (int32_t y = 0; y < 2; ++y) {
    EXPECT_EQ(t.Pixel32(0, y), 0xFFFFFFFFu);
    // Pixel 1 spans AA columns 4 to 7 and the mask begins at 6, so half its samples show red over
    // the white target. Pixel 0 is under the red rectangle but outside the mask, and stays white.
    const uint32_t edge = t.Pixel32(1, y);  // half inside the mask
    EXPECT_EQ(Red(edge), 255u);
    EXPECT_NEAR(double(Green(edge)), 128, 1);
    EXPECT_EQ(t.Pixel32(3, y), 0xFFFF0000u);
    // Red ends at AA column 24, which is pixel 6, while the mask runs on to column 40. From there
    // up to pixel 9 the mask is active with nothing to show, and the target must keep its white.
    for (int32_t x = 6; x < 12; ++x) EXPECT_EQ(t.Pixel32(x, y), 0xFFFFFFFFu) << x;
  }
}

TEST(Rasterizer, PaintsOnlyTheClip) {
  // Rect takes both x bounds first and then both y bounds. It is given in device pixels and is not
  // scaled with the factor.
  const Rect clip{2, 6, 3, 7};  // half-open: columns 2..5, rows 3..6
  for (int32_t factor : {1, 2, 4}) {
    SCOPED_TRACE(factor);
    TestTarget full(7, 10, 10), clipped(7, 10, 10);
    full.Fill32(kClearWhite);
    clipped.Fill32(kClearWhite);
    // Pass 0 paints without a clip and serves as the reference; pass 1 paints the same star
    // clipped. Inside the clip the two must be identical, so starting at a later row or column may
    // not shift where edges are sampled.
    for (int pass = 0; pass < 2; ++pass) {
      Rasterizer r;
      Scene scene(r);
      FillRecord* fill = scene.Solid(10, 200, 90, 200);
      Render(
          r, pass ? clipped : full, factor, scene,
          [&] {
            r.AddEdges(scene.Polygon(Star(5 * factor, 5 * factor, 6 * factor), fill, nullptr, 2), fill, 0);
          },
          pass ? &clip : nullptr);
    }
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 10; ++x) {
        const bool inside = x >= 2 && x < 6 && y >= 3 && y < 7;
        EXPECT_EQ(clipped.Pixel32(x, y), inside ? full.Pixel32(x, y) : kClearWhite) << x << "," << y;
      }
    EXPECT_TRUE(clipped.CanariesIntact());
  }
}

TEST(Rasterizer, EdgesOutsideTheClipAndEdgesStartingAbove) {
  // Wholly above or below: nothing is added. Starting above: the visible
  // part is the same as when the clip starts at the top.
  TestTarget t(7, 10, 10);
  t.Fill32(kClearWhite);
  Rasterizer r;
  Scene scene(r);
  FillRecord* black = scene.Solid(0, 0, 0);
  Render(r, t, 1, scene, [&] {
    r.AddEdges(scene.Rectangle(0, -20, 10, -2, black), black, 0);
    r.AddEdges(scene.Rectangle(0, 12, 10, 30, black), black, 0);
    // A slanted left edge from (-30, -30) to (10, 10): x = y on visible rows.
    r.AddEdges(scene.Polygon({{-30, -30}, {20, -30}, {20, 10}, {10, 10}}, black), black, 0);
  });
  // The slanted edge has to be advanced to the first visible row without losing its position. At
  // row 4 it is 34 rows below its start, at -30 + 34 = 4, so pixels 4 to 9 are black.
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x)
      EXPECT_EQ(t.Pixel32(x, y), x >= y ? 0xFF000000u : kClearWhite) << x << "," << y;
}

TEST(Rasterizer, BottomUpTargetGetsRowZeroLast) {
  TestTarget t(7, 4, 4, nullptr, true);
  t.Fill32(kClearWhite);
  Rasterizer r;
  Scene scene(r);
  FillRecord* black = scene.Solid(0, 0, 0);
  Render(r, t, 1, scene, [&] { r.AddEdges(scene.Rectangle(0, 0, 4, 1, black), black, 0); });
  // Image row 0 is the last memory row.
  uint32_t last = 0, first = 0;
  // Reads the pixel memory directly, as the point is where the rows lie in memory. With four rows,
  // the last one starts at 3 * rowBytes.
  std::memcpy(&last, t.target.pixels + 3 * t.target.rowBytes, 4);
  std::memcpy(&first, t.target.pixels, 4);
  EXPECT_EQ(last, 0xFF000000u);
  EXPECT_EQ(first, kClearWhite);
}

TEST(Rasterizer, CurvedEdgeFollowsTheCurve) {
  // Between x = 0 and the curve x(t) = 10 + 100 t (1 - t), y = 100 t.
  for (int32_t factor : {1, 4}) {
    // The curve is the same 100 AA units high at both factors and reaches x = 35 at most, so the
    // target needs 100 rows at factor 1, 25 at factor 4, and 40 columns are enough for either.
    TestTarget t(7, 40 * factor / factor, 100 / factor);
    t.Fill32(kClearWhite);
    Rasterizer r;
    Scene scene(r);
    FillRecord* black = scene.Solid(0, 0, 0);
    Render(r, t, factor, scene, [&] {
      RasterEdge* edges = scene.Line(0, 100, 0, 0, black, nullptr, 1, nullptr);
      edges = scene.Curve(10, 0, 60, 50, 10, 100, black, 1, edges);
      r.AddEdges(edges, black, 0);
    });
    for (int32_t y = 0; y < 100 / factor; ++y) {
      // Coverage of the row in AA units, from the painted alpha.
      double covered = 0;
      // A pixel is factor AA units wide, so its alpha share times factor is its mean covered width
      // over the sub-rows. The sum across the row is the mean x of the curve there.
      for (int32_t x = 0; x < t.width(); ++x) covered += Alpha(t.Pixel32(x, y)) / 255.0 * factor;
      double expected = 0;
      for (int32_t j = 0; j < factor; ++j) {
        // Since y = 100 t, the AA row divided by 100 is the curve parameter. At factor 4, pixel
        // row 12 averages rows 48 to 51, about 34.98 units.
        const double tt = (y * factor + j) / 100.0;
        expected += 10 + 100 * tt * (1 - tt);
      }
      expected /= factor;
      EXPECT_NEAR(covered, expected, 1.0 + 0.5 * factor) << "row " << y << " factor " << factor;
    }
  }
}

TEST(Rasterizer, StackDeeperThanTwelveKeepsTheLastRecorded) {
  // Fourteen translucent layers over an opaque one: at factor 4 a run keeps
  // the top eleven and, in the twelfth place, the last one collected (the
  // opaque bottom).
  TestTarget t(7, 2, 2);
  t.Fill32(kClearWhite);
  Rasterizer r;
  Scene scene(r);
  std::vector<FillRecord*> layers;
  layers.push_back(scene.Solid(0, 0, 255));
  for (int i = 0; i < 14; ++i) layers.push_back(scene.Solid(uint8_t(10 * i), 100, 0, 40));
  Render(r, t, 4, scene, [&] {
    for (FillRecord* f : layers) r.AddEdges(scene.Rectangle(0, 0, 8, 8, f), f, 0);
  });
  // Mirrors what the run keeps: layer 0 at the bottom, then the last eleven of the fifteen,
  // indices 4 to 14. Layers 1 to 3 are left out, and composing them as well would give another
  // colour.
  Color16 expected = layers[0]->color;
  for (size_t i = layers.size() - 11; i < layers.size(); ++i)
    expected = BlendOver(layers[i]->color, expected);
  const uint32_t p = t.Pixel32(0, 0);
  EXPECT_NEAR(double(Red(p)), expected.red, 1);
  EXPECT_NEAR(double(Green(p)), expected.green, 1);
  EXPECT_NEAR(double(Blue(p)), expected.blue, 1);
}

class CountingMixer : public RasterMixerService {
 public:
  void Service() override { ++calls; }
  int calls = 0;
};

// Rows 0, 32, 64 and 96 of the 100 call the mixer, so 4 calls in all. While mixerServiceActive is
// not zero the rasterizer must not call it. That flag is reached through the globals passed to the
// constructor.
TEST(Rasterizer, ServicesTheMixerEvery32Scanlines) {
  CoreGlobals globals;
  CountingMixer mixer;
  SetRasterMixerService(&mixer);
  for (int32_t busy : {0, 1}) {
    mixer.calls = 0;
    globals.mixerServiceActive.store(busy);
    TestTarget t(7, 4, 100);
    Rasterizer r(&globals);
    Scene scene(r);
    FillRecord* black = scene.Solid(0, 0, 0);
    Render(r, t, 1, scene, [&] { r.AddEdges(scene.Rectangle(0, 0, 4, 100, black), black, 0); });
    EXPECT_EQ(mixer.calls, busy ? 0 : 4);  // rows 0, 32, 64, 96
  }
  // The service pointer outlives the test while mixer is a local variable, so it has to be cleared
  // before the function returns.
  SetRasterMixerService(nullptr);
}

TEST(Rasterizer, RefusesTargetsItCannotAddress) {
  // These 64 bytes are far fewer than the larger cases claim, so only Attach may be called here,
  // not Paint.
  uint8_t pixels[64] = {};
  auto palette = MakeTestPalette();
  // The size limit applies after scaling: width and height times factor may reach 32767. Hence
  // 8191 * 4 = 32764 passes, 8192 * 4 and 16384 * 2 are both 32768 and fail, and 32767 at factor 1
  // passes.
  struct Case {
    int32_t format, width, height, rowBytes, factor;
    bool withPixels, withPalette, accepted;
  } cases[] = {
      {7, 8191, 2, 8191 * 4, 4, true, false, true},
      {7, 8192, 2, 8192 * 4, 4, true, false, false},  // 32768 AA units
      {7, 2, 16384, 8, 2, true, false, false},
      {7, 32767, 1, 32767 * 4, 1, true, false, true},
      {9, 4, 4, 16, 1, true, false, false},
      {-1, 4, 4, 16, 1, true, false, false},
      {7, 4, 4, 16, 1, false, false, false},
      {3, 4, 4, 4, 1, true, false, false},  // palette format without a palette
      {3, 4, 4, 4, 1, true, true, true},
      {7, 4, 4, 15, 1, true, false, false},  // rows too short
      {7, 0, 4, 16, 1, true, false, false},
  };
  for (const Case& c : cases) {
    RasterTarget target;
    target.format = c.format;
    target.width = c.width;
    target.height = c.height;
    target.rowBytes = c.rowBytes;
    target.pixels = c.withPixels ? pixels : nullptr;
    target.palette = c.withPalette ? palette.get() : nullptr;
    Rasterizer r;
    EXPECT_EQ(r.Attach(&target, nullptr, c.factor), c.accepted)
        << c.format << " " << c.width << "x" << c.height;
    if (!c.accepted) {
      // A refused target must leave the rasterizer with no scanlines to paint.
      EXPECT_EQ(r.scanlineCount, 0);
    }
  }
}

TEST(Rasterizer, EmptyClipPaintsNothing) {
  TestTarget t(7, 4, 4);
  t.Fill32(kClearWhite);
  Rasterizer r;
  Scene scene(r);
  FillRecord* black = scene.Solid(0, 0, 0);
  // Columns and rows 10 to 19 lie wholly outside the 4 by 4 target. This is not an error: Render
  // asserts that Attach accepts it, and the paint then has no scanlines.
  const Rect outside{10, 20, 10, 20};
  Render(
      r, t, 1, scene, [&] { r.AddEdges(scene.Rectangle(0, 0, 4, 4, black), black, 0); }, &outside);
  EXPECT_EQ(r.scanlineCount, 0);
  EXPECT_EQ(t.Pixel32(1, 1), kClearWhite);
}

TEST(Rasterizer, EdgesWithoutFillsAreIgnored) {
  TestTarget t(7, 4, 4);
  t.Fill32(kClearWhite);
  Rasterizer r;
  Scene scene(r);
  FillRecord* black = scene.Solid(0, 0, 0);
  Render(r, t, 1, scene, [&] {
    // Edges with no fill on either side are dropped. The two lines after them carry black as
    // second fill only and must bound it from x = 1 to 3 as if it were the first.
    RasterEdge* edges = scene.Rectangle(0, 0, 4, 4, nullptr);
    // A lone second fill is taken as the first.
    edges = scene.Line(1, 0, 1, 4, nullptr, black, 1, edges);
    edges = scene.Line(3, 0, 3, 4, nullptr, black, 1, edges);
    r.AddEdges(edges, black, 0);
  });
  EXPECT_EQ(t.Pixel32(0, 1), kClearWhite);
  EXPECT_EQ(t.Pixel32(1, 1), 0xFF000000u);
  EXPECT_EQ(t.Pixel32(2, 1), 0xFF000000u);
  EXPECT_EQ(t.Pixel32(3, 1), kClearWhite);
}

// Every format, every factor: a scene reaching past the target and a clip
// touches nothing outside the clip, and no canary byte or padding bit.
TEST(Rasterizer, EveryFormatStaysInsideTheClip) {
  auto palette = MakeTestPalette();
  const Rect clip{1, 12, 2, 9};
  for (int32_t format = 0; format < kTargetFormatCount; ++format) {
    for (int32_t factor : {1, 2, 4}) {
      for (bool bottomUp : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << "format " << format << " factor " << factor << " bottomUp " << bottomUp);
        TestTarget t(format, 13, 10, format <= 3 ? palette.get() : nullptr, bottomUp);
        // Gives the pixels known contents to compare with afterwards, so any change outside the
        // clip is visible whatever the format.
        t.FillPixels(0x5A);
        Rasterizer r;
        r.conversionMode = factor == 1 ? 1 : 2;
        r.targetHoldsPixels = true;
        Scene scene(r);
        FillRecord* opaque = scene.Solid(200, 40, 90);
        FillRecord* translucent = scene.Solid(20, 240, 60, 100);
        Render(
            r, t, factor, scene,
            [&] {
              // The star reaches past the target on all four sides, and the rectangle past its
              // left and right. At factor 4 the rectangle runs from sub-row 13 to 27, so pixel
              // rows 3 and 6 are partly covered as well.
              r.AddEdges(scene.Polygon(Star(6 * factor, 5 * factor, 12 * factor), opaque, nullptr, 2), opaque,
                         0);
              r.AddEdges(scene.Rectangle(-5, 3 * factor + 1, 40 * factor, 7 * factor - 1, translucent),
                         translucent, 0);
            },
            &clip);
        EXPECT_TRUE(t.CanariesIntact());
        bool changedInside = false;
        for (int32_t y = 0; y < 10; ++y) {
          EXPECT_EQ(t.PaddingBits(y, false), t.PaddingBits(y, true)) << "row " << y;
          for (int32_t x = 0; x < 13; ++x) {
            const bool inside = x >= 1 && x < 12 && y >= 2 && y < 9;
            if (!inside) {
              EXPECT_EQ(t.Pixel(x, y), t.PristinePixel(x, y)) << x << "," << y;
            }
            if (inside && t.Pixel(x, y) != t.PristinePixel(x, y)) changedInside = true;
          }
        }
        // Without this check a rasterizer that painted nothing would pass all the comparisons
        // above.
        EXPECT_TRUE(changedInside);
      }
    }
  }
}

TEST(Rasterizer, SteadyStatePaintsMakeNoAllocations) {
  auto palette = MakeTestPalette();
  for (int32_t format : {3, 7}) {
    TestTarget t(format, 40, 40, format == 3 ? palette.get() : nullptr);
    Rasterizer r;
    r.conversionMode = 2;
    Scene scene(r);
    FillRecord* a = scene.Solid(200, 40, 90);
    FillRecord* b = scene.Solid(20, 240, 60, 100);
    // Both edge lists are built once and added in all three updates, so painting must leave them
    // usable. Attach and AllocYIndex, by contrast, are repeated before each paint.
    RasterEdge* star = scene.Polygon(Star(80, 80, 70), a, nullptr, 2);
    RasterEdge* box = scene.Rectangle(10, 30, 150, 90, b);
    uint32_t allocations = 0, chunks = 0;
    for (int update = 0; update < 3; ++update) {
      ASSERT_TRUE(r.Attach(&t.target, nullptr, 4));
      scene.PrepareAll();
      r.AllocYIndex();
      r.AddEdges(star, a, 0);
      r.AddEdges(box, b, 0);
      r.Paint();
      // The first update may allocate and sets the baseline. The counters must stand at the same
      // values after the other two, for a palette format and a 32-bit one.
      if (update == 0) {
        allocations = r.GeneralAllocationCount();
        chunks = r.PoolChunkCount();
      }
    }
    EXPECT_EQ(r.GeneralAllocationCount(), allocations) << format;
    EXPECT_EQ(r.PoolChunkCount(), chunks) << format;
  }
}

TEST(Rasterizer, FlushPaintsOnlyWhenEdgesWereAdded) {
  TestTarget t(7, 4, 4);
  t.Fill32(kClearWhite);
  Rasterizer r;
  Scene scene(r);
  FillRecord* black = scene.Solid(0, 0, 0);
  ASSERT_TRUE(r.Attach(&t.target, nullptr, 1));
  scene.PrepareAll();
  r.AllocYIndex();
  // With no edges added, Flush must leave targetHoldsPixels false. The second Flush does paint: it
  // sets the flag, so that later fills blend over the result, and clears edgesAdded.
  r.Flush();
  EXPECT_FALSE(r.targetHoldsPixels);
  r.AddEdges(scene.Rectangle(0, 0, 2, 4, black), black, 0);
  r.Flush();
  EXPECT_TRUE(r.targetHoldsPixels);
  EXPECT_FALSE(r.edgesAdded);
  EXPECT_EQ(t.Pixel32(0, 0), 0xFF000000u);
  EXPECT_EQ(t.Pixel32(3, 0), kClearWhite);
}

TEST(Rasterizer, LayerStampsKeepTheCallersLowBits) {
  TestTarget t(7, 4, 4);
  Rasterizer r;
  Scene scene(r);
  FillRecord* a = scene.Solid(0, 0, 0);
  a->layerStamp = 0xABCD1234;
  ASSERT_TRUE(r.Attach(&t.target, nullptr, 1));
  r.AllocYIndex();
  // AddEdges counts a layer even when both pointers are null. Numbering starts at 0, so the call
  // after these gets layer 70000.
  for (int i = 0; i < 70000; ++i) r.AddEdges(nullptr, nullptr, 0);  // more layers than 16 bits hold
  r.AddEdges(nullptr, a, 0);
  // The layer number goes above the low 16 bits, replacing 0xABCD and keeping 0x1234. 70000 is
  // 0x11170, so the stamp is 0x111701234, which needs more than 32 bits.
  EXPECT_EQ(a->layerStamp, (uint64_t(70000) << 16) | 0x1234);
}

TEST(Rasterizer, GradientEdgesBlendTheSampledColourByCoverage) {
  // A linear gradient across the target in a rectangle with fractional
  // edges: covered pixels take the colour the factor-1 rendering gives the
  // same pixel, partial ones that colour scaled by their coverage.
  auto makeGradient = [](Scene& scene) {
    // Turns a solid record into a gradient by hand. This has to happen before Render prepares the
    // fills.
    FillRecord* g = scene.Solid(0, 0, 0);
    g->kind = FillRecord::kGradient;
    g->gradient.type = 0;
    g->gradient.matrix = Matrix{0x10000000, 0, 0, 0, -0x400000, 0};  // x = 0..8 spans the ramp
    g->gradient.stopCount = 2;
    g->gradient.ratios[0] = 0;
    g->gradient.ratios[1] = 255;
    const uint8_t from[4] = {0, 40, 200, 255}, to[4] = {250, 180, 10, 255};
    std::memcpy(g->gradient.colors[0], from, 4);
    std::memcpy(g->gradient.colors[1], to, 4);
    return g;
  };
  TestTarget reference(7, 8, 8), t(7, 8, 8);
  reference.Fill32(kClearWhite);
  t.Fill32(kClearWhite);
  {
    Rasterizer r;
    Scene scene(r);
    FillRecord* g = makeGradient(scene);
    Render(r, reference, 1, scene, [&] { r.AddEdges(scene.Rectangle(0, 0, 8, 8, g), g, 0); });
  }
  const RectCase c{4, 5, 2, 27, 29};
  Rasterizer r;
  Scene scene(r);
  FillRecord* g = makeGradient(scene);
  Render(r, t, 4, scene, [&] { r.AddEdges(scene.Rectangle(c.x0, c.y0, c.x1, c.y1, g), g, 0); });
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      // Column 1 has 3 covered samples across and row 0 has 2 sub-rows, so pixel (1, 0) gets k =
      // 6. At the far corner, pixel (6, 7) gets 3 * 1 = 3.
      const uint32_t k = uint32_t(Coverage(4, c.x0, c.y0, c.x1, c.y1, x, y));
      const uint32_t colour = reference.Pixel32(x, y);
      uint32_t expected = kClearWhite;
      if (k == 16) {
        expected = colour;
      } else if (k > 0) {
        const uint32_t alpha = 255 * k / 16;
        // The share of the white background. Added to a full colour lane it cannot exceed 255, so
        // no lane carries into the next: with k = 6 it is 160, and 255 * 6 / 16 = 95 fills up the
        // rest.
        const uint32_t white = (255u * (256u - alpha)) >> 8;
        expected = alpha << 24 | (Red(colour) * k / 16 + white) << 16 |
                   (Green(colour) * k / 16 + white) << 8 | (Blue(colour) * k / 16 + white);
      }
      EXPECT_EQ(t.Pixel32(x, y), expected) << x << "," << y << " k " << k;
    }
  }
}

TEST(Rasterizer, CurvedOutlineFromTheEdgeBuilderHasItsArea) {
  // Eight quadratic arcs round a circle: the painted area (in device pixels,
  // coverage counted from alpha) matches the outline's exact area.
  const double radius = 40, centre = 48;
  const double half = kPi / 8;
  // The octagon is about 4525 and the eight arcs add about 518, so the expected area is about
  // 5043. That is slightly more than the true circle's 5027, because quadratic arcs bulge a little
  // beyond it.
  double exact = 8 * 0.5 * radius * radius * std::sin(2 * half);  // the octagon of the anchors
  const double chord = 2 * radius * std::sin(half);
  const double bulge = radius / std::cos(half) - radius * std::cos(half);
  exact += 8 * (2.0 / 3.0) * 0.5 * chord * bulge;  // each arc adds 2/3 of its control triangle
  for (int32_t factor : {1, 2, 4}) {
    SCOPED_TRACE(factor);
    TestTarget t(7, 96, 96);
    t.Fill32(kClearWhite);
    Rasterizer r;
    Scene scene(r);
    FillRecord* black = scene.Solid(0, 0, 0);
    TestEdgeContext context(factor);
    RasterEdge* head = nullptr;
    EdgeBuilder builder(&context, &head);
    builder.fill0 = black;
    builder.rule = 1;
    // Scales to AA units before rounding, so the shape covers the same device pixels at every
    // factor.
    auto at = [&](double angle, double distance) {
      return Point{int32_t(std::lround((centre + distance * std::cos(angle)) * factor)),
                   int32_t(std::lround((centre + distance * std::sin(angle)) * factor))};
    };
    for (int i = 0; i < 8; ++i) {
      QuadCurve arc;
      // The control point lies at radius / cos(half), where the tangents at both anchors meet. An
      // arc ends at the angle where the next begins and both round to the same point, so the
      // outline is closed.
      QuadCurve::Set(at(i * 2 * half, radius), at((i * 2 + 1) * half, radius / std::cos(half)),
                     at((i + 1) * 2 * half, radius), arc);
      builder.AddFillCurve(arc);
    }
    Render(r, t, factor, scene, [&] { r.AddEdges(head, black, 0); });
    double painted = 0;
    for (int32_t y = 0; y < 96; ++y)
      for (int32_t x = 0; x < 96; ++x) painted += Alpha(t.Pixel32(x, y)) / 255.0;
    // Forward differencing lags where an edge leaves a horizontal tangent
    // (the top of the circle); at factor 2 that costs about 0.8%.
    EXPECT_NEAR(painted, exact, exact * 0.01);
  }
}

TEST(Rasterizer, ComposesTranslucentFillsOverEveryKindOfBottom) {
  // Premultiplied red 128 with alpha 128 over each bottom: r' = 128 + r / 2,
  // g' = g / 2, b' = b / 2 (the lanes times 128 / 256).
  auto over = [](uint32_t bottom) {
    const uint32_t r = 128 + ((Red(bottom) * 128) >> 8), g = (Green(bottom) * 128) >> 8;
    const uint32_t b = (Blue(bottom) * 128) >> 8, a = 128 + ((Alpha(bottom) * 128) >> 8);
    return a << 24 | r << 16 | g << 8 | b;
  };
  // An opaque blue with highlight mode 1 becomes half white: 128, 128, 228.
  const uint32_t highlighted = 0xFF8080E4;
  for (int32_t factor : {1, 4}) {
    SCOPED_TRACE(factor);
    TestTarget t(7, 8, 2), reference(7, 8, 2);
    t.Fill32(kClearWhite);
    reference.Fill32(kClearWhite);
    auto gradient = [](Scene& scene) {
      FillRecord* g = scene.Solid(0, 0, 0);
      g->kind = FillRecord::kGradient;
      g->gradient.matrix = Matrix{0x10000000, 0, 0, 0, -0x400000, 0};
      g->gradient.stopCount = 2;
      g->gradient.ratios[1] = 255;
      const uint8_t from[4] = {0, 250, 0, 255}, to[4] = {250, 0, 90, 255};
      std::memcpy(g->gradient.colors[0], from, 4);
      std::memcpy(g->gradient.colors[1], to, 4);
      return g;
    };
    {
      Rasterizer r;
      Scene scene(r);
      FillRecord* g = gradient(scene);
      // Paints the gradient alone at factor 1, to learn the colour each pixel has before red goes
      // over it.
      Render(r, reference, 1, scene, [&] { r.AddEdges(scene.Rectangle(0, 0, 8, 2, g), g, 0); });
    }
    Rasterizer r;
    Scene scene(r);
    FillRecord* g = gradient(scene);
    FillRecord* lit = scene.Solid(0, 0, 200);
    lit->highlightMode = 1;
    FillRecord* red = scene.Solid(255, 0, 0, 128);
    const int32_t f = factor;
    Render(r, t, factor, scene, [&] {
      // The gradient covers columns 0 to 3 and the highlighted solid 4 to 7, with red across both.
      // All pixels are fully covered, so the results are exact at both factors.
      r.AddEdges(scene.Rectangle(0, 0, 4 * f, 2 * f, g), g, 0);
      r.AddEdges(scene.Rectangle(4 * f, 0, 8 * f, 2 * f, lit), lit, 0);
      r.AddEdges(scene.Rectangle(0, 0, 8 * f, 2 * f, red), red, 0);
    });
    for (int32_t x = 0; x < 8; ++x) {
      const uint32_t expected = over(x < 4 ? reference.Pixel32(x, 1) : highlighted);
      EXPECT_EQ(t.Pixel32(x, 1), expected) << x;
    }
  }
}

TEST(Rasterizer, SurvivesMemoryRunningOut) {
  // Every allocation from the n-th on fails: the bucket index, the active
  // edges or the coverage runs go missing; what is painted stays inside.
  for (int64_t n = 0; n < 24; ++n) {
    SCOPED_TRACE(n);
    TestTarget t(7, 12, 12);
    t.Fill32(kClearWhite);
    Rasterizer r;
    Scene scene(r);
    FillRecord* a = scene.Solid(200, 40, 90);
    FillRecord* b = scene.Solid(20, 240, 60, 100);
    ASSERT_TRUE(r.Attach(&t.target, nullptr, 4));
    scene.PrepareAll();
    // Switched on after Attach and PrepareAll, so those succeed and n counts from AllocYIndex on.
    // Small values hit the set-up, larger ones get further into adding edges and painting.
    AllocFailAfter(n);
    r.AllocYIndex();
    r.AddEdges(scene.Polygon(Star(24, 24, 22), a, nullptr, 2), a, 0);
    r.AddEdges(scene.Rectangle(-3, 10, 60, 30, b), b, 0);
    r.Paint();
    // Allocation has to work again before the next round sets up its own target and fills. What
    // was painted depends on n, so only the canaries are checked.
    AllocFailAfter(-1);
    EXPECT_TRUE(t.CanariesIntact());
  }
}

TEST(Rasterizer, TablesComeFromTheCoreGlobalsSlot) {
  RegisterRasterTablesSlot();
  CoreGlobals globals;
  globals.Init();
  // The slot is registered before Init, after which it must hold the tables. A rasterizer given
  // these globals must use that very object, not a copy.
  const void* slot = globals.Slot(CoreSlot::RasterTables);
  ASSERT_NE(slot, nullptr);
  Rasterizer r(&globals);
  EXPECT_EQ(static_cast<const void*>(r.tables), slot);
  for (int32_t format = 0; format < kTargetFormatCount; ++format) {
    EXPECT_NE(r.tables->readers[format], nullptr);
    EXPECT_NE(r.tables->writers[format], nullptr);
    EXPECT_NE(r.tables->solidSpanWriters[format], nullptr);
  }
  // Edge rules 0 to 2 are the values the edges in the tests above carry.
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_NE(r.tables->converters[i], nullptr);
    EXPECT_NE(r.tables->edgeRules[i], nullptr);
  }
  globals.Release();
  // Without globals the process-wide tables serve.
  Rasterizer plain;
  EXPECT_EQ(plain.tables, GetSpanRoutineTables(nullptr));
}

}  // namespace
