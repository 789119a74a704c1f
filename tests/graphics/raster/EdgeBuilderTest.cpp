/*
 * Feeds lines and quadratic curves to the edge builder and checks the chain of raster edges that
 * comes out, then checks the antialias scaling of rectangles, points and matrices. A builder test
 * sets fields such as the fills and the clip flag first, adds geometry next, and reads the chain
 * through its head pointer last. Fixed examples pin down dropping, reversing, splitting, clamping
 * and pass-through. Two randomized tests compare against independent models: one counts winding on
 * the original curves in double precision, the other handles straight lines by plain recursion and
 * must agree edge for edge.
 */
#include "graphics/raster/EdgeBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "EdgeTestSupport.h"
#include "foundation/QuadCurve.h"
#include "graphics/raster/AntialiasScale.h"

namespace {

// Fills are only named by the builder, never read: distinct addresses will do.
alignas(16) unsigned char fillStorage[2][16];
FillRecord* const kFillA = reinterpret_cast<FillRecord*>(fillStorage[0]);
FillRecord* const kFillB = reinterpret_cast<FillRecord*>(fillStorage[1]);

struct Built {
  TestEdgeContext context;
  RasterEdge* head = nullptr;
  // Must stay declared after the context and the head: members are initialised in declaration
  // order, and the builder takes both addresses and already reflects the context's factor when its
  // constructor returns.
  EdgeBuilder builder;
  explicit Built(int32_t factor = 1, bool passThrough = false)
      : context(factor, passThrough), builder(&context, &head) {
    // Without a fill, a builder that is not in pass-through mode drops its input, so the default
    // fixture names one.
    builder.fill0 = kFillA;
  }
  // Yields edges in the order they were added, although the chain itself holds the newest first.
  // Tests rely on this when they index the result.
  std::vector<const RasterEdge*> Edges() const { return EdgesOf(head); }
};

// With cy between y1 and y2, y cannot turn back along the curve, so each row is crossed once. The
// ends must differ strictly because level pieces are dropped. The 256-row limit applies to curves;
// lines may be taller.
void ExpectMonotonicAndShort(const RasterEdge* e) {
  EXPECT_LT(e->y1, e->y2);
  EXPECT_LE(e->y1, e->cy);
  EXPECT_LE(e->cy, e->y2);
  if (!e->isLine) {
    EXPECT_LE(e->y2 - e->y1, 256);
  }
}

TEST(EdgeBuilderTest, ConstructorDefaults) {
  TestEdgeContext context(4);
  RasterEdge* head = nullptr;
  EdgeBuilder b(&context, &head);
  EXPECT_EQ(b.rule, 2);
  EXPECT_FALSE(b.clipFlag);
  EXPECT_EQ(b.fill0, nullptr);
  EXPECT_EQ(b.fill1, nullptr);
  EXPECT_EQ(b.widthWord, 0);
  EXPECT_EQ(b.depth, 0);
  EXPECT_EQ(b.minimumWidth, 4);
  // The minimum width equals the context's factor, 4 above, and falls back to 1 when there is no
  // context to ask.
  EdgeBuilder alone(nullptr, &head);
  EXPECT_EQ(alone.minimumWidth, 1);
  alone.fill0 = kFillA;
  alone.AddFillLine(Point{0, 0}, Point{0, 10});  // no context: nowhere to take edges from
  EXPECT_EQ(head, nullptr);
}

TEST(EdgeBuilderTest, HorizontalLineIsDropped) {
  Built b;
  b.builder.AddFillLine(Point{10, 20}, Point{90, 20});
  EXPECT_EQ(b.head, nullptr);
}

// Edges are stored with y1 above y2, so the ends trade places: the line drawn from (10,50) to
// (20,10) starts at (20,10). Direction -1 keeps the drawn sense, which the winding count needs.
TEST(EdgeBuilderTest, UpwardLineIsReversed) {
  Built b;
  b.builder.fill1 = kFillB;
  b.builder.rule = 0;
  b.builder.AddFillLine(Point{10, 50}, Point{20, 10});
  auto edges = b.Edges();
  ASSERT_EQ(edges.size(), 1u);
  const RasterEdge* e = edges[0];
  EXPECT_EQ(e->x1, 20);
  EXPECT_EQ(e->y1, 10);
  EXPECT_EQ(e->x2, 10);
  EXPECT_EQ(e->y2, 50);
  EXPECT_EQ(e->direction, -1);
  EXPECT_EQ(e->isLine, 1);
  EXPECT_EQ(e->rule, 0);
  EXPECT_EQ(e->fill0, kFillA);
  EXPECT_EQ(e->fill1, kFillB);
  EXPECT_EQ(e->width, 0);
  EXPECT_EQ(e->bucketLink, nullptr);
}

TEST(EdgeBuilderTest, NewEdgesGoInFrontOfTheChain) {
  Built b;
  b.builder.AddFillLine(Point{0, 0}, Point{0, 10});
  b.builder.AddFillLine(Point{5, 0}, Point{5, 10});
  ASSERT_NE(b.head, nullptr);
  EXPECT_EQ(b.head->x1, 5);
  ASSERT_NE(b.head->next, nullptr);
  EXPECT_EQ(b.head->next->x1, 0);
  EXPECT_EQ(b.head->next->next, nullptr);
}

// An overshoot of 2 units would put an extremum just inside the curve, and splitting there would
// yield a tiny extra piece. Only cy is pulled to the nearer end; cx stays 20. The third case is
// reversed first, so its ends match the others.
TEST(EdgeBuilderTest, ControlSlightlyOutsideIsClampedNotSplit) {
  struct Case {
    QuadCurve curve;
    int16_t cy;
  };
  const Case cases[] = {
      {Curve(0, 10, 20, 8, 40, 50), 10},   // 2 above the upper end
      {Curve(0, 10, 20, 52, 40, 50), 50},  // 2 below the lower end
      {Curve(40, 50, 20, 8, 0, 10), 10},   // the same, drawn upward
  };
  for (const Case& c : cases) {
    Built b;
    b.builder.AddFillCurve(c.curve);
    auto edges = b.Edges();
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges[0]->cy, c.cy);
    EXPECT_EQ(edges[0]->cx, 20);
    EXPECT_EQ(edges[0]->y1, 10);
    EXPECT_EQ(edges[0]->y2, 50);
  }
}

TEST(EdgeBuilderTest, CurveThroughAnExtremumIsSplitThere) {
  // Peak of y = 50 at t = 0.5, x = 50.
  Built b;
  b.builder.AddFillCurve(Curve(0, 0, 50, 100, 100, 0));
  auto edges = b.Edges();
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0]->direction, 1);
  EXPECT_EQ(edges[1]->direction, -1);
  for (const RasterEdge* e : edges) {
    ExpectMonotonicAndShort(e);
    EXPECT_EQ(e->y1, 0);
    EXPECT_EQ(e->y2, 50);
  }
  EXPECT_EQ(edges[0]->x2, 50);
  EXPECT_EQ(edges[1]->x2, 50);  // the rising half, reversed
  EXPECT_EQ(edges[1]->x1, 100);
  // Far beyond the end: split, both halves monotonic.
  Built c;
  // The turning point is at t = (10 + 30) / (10 + 60 + 50) = 1/3, where y is about -3.3. The curve
  // first runs up from 10 to there, giving direction -1, then down to 50, giving 1.
  c.builder.AddFillCurve(Curve(0, 10, 20, -30, 40, 50));
  edges = c.Edges();
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0]->direction, -1);
  EXPECT_EQ(edges[1]->direction, 1);
  for (const RasterEdge* e : edges) ExpectMonotonicAndShort(e);
}

TEST(EdgeBuilderTest, TallCurveIsHalvedUntilShort) {
  for (int dirSign : {1, -1}) {
    Built b;
    QuadCurve c = Curve(0, 0, 300, 300, 0, 600);
    if (dirSign < 0) QuadCurve::Reverse(c, c);
    b.builder.AddFillCurve(c);
    auto edges = b.Edges();
    // Three is the fewest pieces of at most 256 rows that can span 600. Here y = 600t, so halving
    // gives 300 and then 150 rows. The sum below shows that no rows are lost or doubled at the
    // joints.
    EXPECT_GE(edges.size(), 3u);
    int32_t covered = 0;
    for (const RasterEdge* e : edges) {
      ExpectMonotonicAndShort(e);
      EXPECT_EQ(e->direction, dirSign);
      covered += e->y2 - e->y1;
    }
    EXPECT_EQ(covered, 600);
    EXPECT_EQ(b.builder.depth, 0);
  }
}

// 20000 rows is far over the limit for curves but still fits 16 bits, and with the clip flag off
// there is no range to split for either.
TEST(EdgeBuilderTest, StraightLinesAreNeverSplit) {
  Built b;
  b.builder.AddFillLine(Point{0, 0}, Point{30, 20000});
  EXPECT_EQ(b.Edges().size(), 1u);
}

TEST(EdgeBuilderTest, SplittingStopsAtTheDepthLimit) {
  // 2^28 units tall: after 16 halvings the pieces are still 4096 tall, so
  // every piece is dropped and the depth comes back to 0.
  Built b;
  // The control point halfway down makes y linear in t, so each halving cuts the height exactly in
  // two and all pieces reach the limit equally tall.
  b.builder.AddFillCurve(Curve(0, 0, 10, 1 << 27, 20, 1 << 28));
  EXPECT_EQ(b.head, nullptr);
  EXPECT_EQ(b.builder.depth, 0);
}

TEST(EdgeBuilderTest, FlatCurvesAreMarkedAsLines) {
  struct Case {
    QuadCurve curve;
    uint8_t isLine;
  };
  const Case cases[] = {
      {Curve(0, 0, 11, 10, 20, 20), 1},  // control 1 from the chord midpoint
      {Curve(0, 0, 12, 10, 20, 20), 0},  // 2 from it
      {Line(0, 0, 20, 20), 1},
  };
  for (const Case& c : cases) {
    Built b;
    b.builder.AddFillCurve(c.curve);
    auto edges = b.Edges();
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges[0]->isLine, c.isLine);
  }
}

TEST(EdgeBuilderTest, EdgesWithoutFillsAreDropped) {
  Built b;
  b.builder.fill0 = nullptr;
  b.builder.AddFillLine(Point{0, 0}, Point{0, 10});
  EXPECT_EQ(b.head, nullptr);
  EXPECT_EQ(b.context.Handed(), 0u);
  // A lone second fill moves into the first place.
  b.builder.fill1 = kFillB;
  b.builder.AddFillLine(Point{0, 0}, Point{0, 10});
  auto edges = b.Edges();
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0]->fill0, kFillB);
  EXPECT_EQ(edges[0]->fill1, nullptr);
}

TEST(EdgeBuilderTest, ExhaustedPoolLosesPiecesOnly) {
  Built b;
  // The curve needs at least three pieces, so the pool runs dry in the middle of the recursion.
  // Pieces already linked must remain, and depth must still unwind to 0 or later curves would
  // start with part of their split allowance used up.
  b.context.SetLimit(2);
  b.builder.AddFillCurve(Curve(0, 0, 300, 300, 0, 600));
  EXPECT_EQ(b.Edges().size(), 2u);
  EXPECT_EQ(b.builder.depth, 0);
}

// In this mode the usual edge rules do not hold: y1 may equal or exceed y2, cy may lie outside
// both, and direction stays 1 even for upward input. Code that reads such a chain must not assume
// ordered ends.
TEST(EdgeBuilderTest, PassThroughEmitsSegmentsUnchanged) {
  Built b(1, true);
  b.builder.widthWord = 7;
  b.builder.AddFillLine(Point{10, 20}, Point{90, 20});      // horizontal
  b.builder.AddFillCurve(Curve(10, 50, 40, -100, 20, 10));  // upward, far outside its ends
  b.builder.fill0 = nullptr;
  b.builder.AddFillLine(Point{1, 2}, Point{3, 4});  // no fills: kept too
  auto edges = b.Edges();
  ASSERT_EQ(edges.size(), 3u);
  EXPECT_EQ(edges[0]->y1, 20);
  EXPECT_EQ(edges[0]->y2, 20);
  EXPECT_EQ(edges[0]->width, 7);
  const RasterEdge* e = edges[1];
  EXPECT_EQ(e->x1, 10);
  EXPECT_EQ(e->y1, 50);
  EXPECT_EQ(e->cx, 40);
  EXPECT_EQ(e->cy, -100);
  EXPECT_EQ(e->x2, 20);
  EXPECT_EQ(e->y2, 10);
  for (const RasterEdge* x : edges) EXPECT_EQ(x->direction, 1);
}

// Geometry left of the view cannot just be dropped, because it still counts towards the winding of
// points to its right in the rows it spans. Its exact x no longer matters, so it moves to -32000
// and its rows are limited to -32000 to 32000.
TEST(EdgeBuilderTest, FarLeftGeometryBecomesAVerticalLine) {
  Built b;
  b.builder.clipFlag = true;
  b.builder.AddFillLine(Point{-40000, -50000}, Point{-41000, 50000});
  auto edges = b.Edges();
  ASSERT_EQ(edges.size(), 1u);
  const RasterEdge* e = edges[0];
  EXPECT_EQ(e->x1, -32000);
  EXPECT_EQ(e->cx, -32000);
  EXPECT_EQ(e->x2, -32000);
  EXPECT_EQ(e->y1, -32000);
  EXPECT_EQ(e->y2, 32000);
  EXPECT_EQ(e->isLine, 1);
  EXPECT_EQ(e->direction, 1);

  Built right;
  right.builder.clipFlag = true;
  right.builder.AddFillLine(Point{40000, 100}, Point{41000, -200});
  edges = right.Edges();
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0]->x1, 32000);
  EXPECT_EQ(edges[0]->y1, -200);
  EXPECT_EQ(edges[0]->y2, 100);
  EXPECT_EQ(edges[0]->direction, -1);
}

TEST(EdgeBuilderTest, FarCurveOverVisibleRowsBecomesVerticalEdges) {
  Built b;
  b.builder.clipFlag = true;
  b.builder.AddFillCurve(Curve(-40000, -20000, -60000, 0, -41000, 20000));
  auto edges = b.Edges();
  ASSERT_FALSE(edges.empty());
  int32_t top = INT32_MAX, bottom = INT32_MIN, covered = 0;
  for (const RasterEdge* e : edges) {
    EXPECT_EQ(e->x1, -32000);
    EXPECT_EQ(e->x2, -32000);
    EXPECT_EQ(e->direction, 1);
    top = std::min<int32_t>(top, e->y1);
    bottom = std::max<int32_t>(bottom, e->y2);
    covered += e->y2 - e->y1;
  }
  // Pieces wholly beyond row 16000 are gone; the rest cover the visible rows without gaps.
  EXPECT_LE(top, -16000);
  EXPECT_GE(bottom, 16000);
  EXPECT_EQ(covered, bottom - top);
}

TEST(EdgeBuilderTest, GeometryFarAboveOrBelowDisappears) {
  Built b;
  b.builder.clipFlag = true;
  // The smallest y is 16001, one past the last row kept, so the whole curve can go. Rows above or
  // below the view affect no visible winding, unlike geometry to the left.
  b.builder.AddFillCurve(Curve(0, 16001, 500, 16500, 100, 17000));
  b.builder.AddFillLine(Point{0, -40000}, Point{10, -16001});
  EXPECT_EQ(b.head, nullptr);
  // Without the clip flag the same pieces are kept.
  Built n;
  n.builder.AddFillLine(Point{0, -20000}, Point{10, -16001});
  EXPECT_EQ(n.Edges().size(), 1u);
}

TEST(EdgeBuilderTest, LongLineAcrossTheStageIsSplitToFit) {
  Built b;
  b.builder.clipFlag = true;
  // By the rules in ReferenceLine, the upper half from -100000 to 0 splits at -50000 and again at
  // -25000. The two outer pieces lie wholly above row -16000 and vanish; the piece from -25000 to
  // 0 fits and is kept.
  b.builder.AddFillLine(Point{-100000, -100000}, Point{100000, 100000});
  auto edges = b.Edges();
  ASSERT_FALSE(edges.empty());
  // The visible rows are covered and every piece is on the diagonal.
  for (int32_t y = -15000; y <= 15000; y += 500) {
    int32_t hits = 0;
    for (const RasterEdge* e : edges) {
      // The lower end is excluded, so a row where two pieces meet belongs to just one of them.
      // Otherwise the check for exactly one hit would fail at joints.
      if (e->y1 <= y && y < e->y2) {
        ++hits;
        const double t = MonotonicCurveT(e->y1, e->cy, e->y2, y);
        EXPECT_NEAR(CurveAt(e->x1, e->y1, e->cx, e->cy, e->x2, e->y2, t).x, y, 2.0);
      }
    }
    EXPECT_EQ(hits, 1) << y;
  }
  EXPECT_EQ(b.builder.depth, 0);
}

TEST(EdgeBuilderTest, CoordinatesBeyond16BitsAreClampedNotWrapped) {
  Built b;
  // Plain truncation to 16 bits would turn 40000 into -25536 and flip the line upward. Clamping
  // gives 32767 for both x2 and y2.
  b.builder.AddFillLine(Point{0, 0}, Point{100000, 40000});
  b.builder.AddFillLine(Point{5, 40000}, Point{5, 50000});  // collapses onto the last row
  auto edges = b.Edges();
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0]->x2, 32767);
  EXPECT_EQ(edges[0]->y2, 32767);
}

// Reference winding of closed curves in double precision. margin receives
// how close the point comes to deciding differently: the distance in x to the
// nearest crossing of its row, or in y to the nearest end of a monotonic piece.
int32_t ReferenceWinding(const std::vector<QuadCurve>& curves, double px, double py, double& margin) {
  int32_t winding = 0;
  margin = 1e30;
  for (const QuadCurve& c : curves) {
    const double x1 = c.anchor1.x, y1 = c.anchor1.y, cx = c.control.x, cy = c.control.y;
    const double x2 = c.anchor2.x, y2 = c.anchor2.y;
    std::vector<double> ts = {0};
    const double den = y1 - 2 * cy + y2;
    // When this is zero, y is linear in t and has no turning point inside the curve, and the
    // division below would be by zero. Otherwise y'(t) = 0 at (y1 - cy) / den, and only a root
    // strictly between the ends splits the curve.
    if (den != 0) {
      const double t = (y1 - cy) / den;
      if (t > 0 && t < 1) ts.push_back(t);
    }
    ts.push_back(1);
    for (size_t i = 0; i + 1 < ts.size(); ++i) {
      const RealPoint a = CurveAt(x1, y1, cx, cy, x2, y2, ts[i]);
      const RealPoint b = CurveAt(x1, y1, cx, cy, x2, y2, ts[i + 1]);
      // Taken before the row test, so a piece that just misses the row still lowers the margin.
      margin = std::min({margin, std::fabs(a.y - py), std::fabs(b.y - py)});
      const double lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
      if (!(lo <= py && py < hi)) continue;
      // Bisection on the monotonic piece.
      double t0 = ts[i], t1 = ts[i + 1];
      const bool down = b.y > a.y;
      for (int k = 0; k < 60; ++k) {
        const double tm = (t0 + t1) / 2;
        const double ym = CurveAt(x1, y1, cx, cy, x2, y2, tm).y;
        // Where y grows with t, a midpoint above the row means the crossing comes later; where y
        // shrinks, it means the crossing is already passed. Comparing with down covers both.
        if ((ym < py) == down) {
          t0 = tm;
        } else {
          t1 = tm;
        }
      }
      const double x = CurveAt(x1, y1, cx, cy, x2, y2, t0).x;
      margin = std::min(margin, std::fabs(x - px));
      // Counts crossings to the left of the point, +1 for downward and -1 for upward, the same
      // signs as an edge's direction.
      if (x < px) winding += down ? 1 : -1;
    }
  }
  return winding;
}

// Random closed contours: the edges give every point the winding of the
// original curves (points next to a curve are skipped, where the splits'
// rounding may decide).
TEST(EdgeBuilderTest, EdgesKeepTheWindingOfClosedContours) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 12; ++round) {
    // The last four rounds use coordinates up to 60000 to exercise clipping; the first eight stay
    // small and unclipped.
    const bool clip = round >= 8;
    const int32_t span = clip ? 60000 : 900;
    std::uniform_int_distribution<int32_t> coord(-span, span);
    std::uniform_int_distribution<int32_t> count(3, 7);
    std::vector<QuadCurve> curves;
    const int32_t n = count(rng);
    std::vector<Point> anchors(n);
    for (Point& p : anchors) p = Point{coord(rng), coord(rng)};
    for (int32_t i = 0; i < n; ++i) {
      const Point& a = anchors[i];
      const Point& b = anchors[(i + 1) % n];
      if (i % 3 == 2) {
        QuadCurve l;
        QuadCurve::MakeLine(a, b, l);
        curves.push_back(l);
      } else {
        QuadCurve c;
        QuadCurve::Set(a, Point{coord(rng), coord(rng)}, b, c);
        curves.push_back(c);
      }
    }
    Built b;
    b.builder.clipFlag = clip;
    for (const QuadCurve& c : curves) b.builder.AddFillCurve(c);
    EXPECT_EQ(b.builder.depth, 0);
    auto edges = b.Edges();
    // Kept inside the 16000 limit, beyond which clipping may discard geometry and the winding need
    // not survive.
    const double view = clip ? 15000 : 1000;
    std::uniform_real_distribution<double> sample(-view, view);
    int checked = 0;
    for (int k = 0; k < 400; ++k) {
      // Edge ends are whole numbers, so a half-row sample never falls exactly on one.
      const double px = sample(rng), py = std::floor(sample(rng)) + 0.5;
      double margin;
      const int32_t expected = ReferenceWinding(curves, px, py, margin);
      if (margin < (clip ? 40.0 : 3.0)) continue;
      ++checked;
      ASSERT_EQ(WindingAt(edges, px, py), expected) << "round " << round << " at " << px << "," << py;
    }
    // Guards against an empty success: if the margin filter skipped nearly every sample, the
    // comparison above would prove nothing.
    EXPECT_GT(checked, 100);
  }
}

TEST(AntialiasScaleTest, RectsAndPoints) {
  // Fields are in the order xmin, xmax, ymin, ymax. Rounding down would give -2 and -3 for the
  // negative values instead of -1 and -2.
  Rect r{-5, 7, 9, -11};
  AntialiasScale::DivideRect(4, r);
  EXPECT_EQ(r.xmin, -1);  // toward zero
  EXPECT_EQ(r.xmax, 1);
  EXPECT_EQ(r.ymin, 2);
  EXPECT_EQ(r.ymax, -2);
  Rect s{1, 2, 3, 4};
  AntialiasScale::ScaleRect(4, s);
  EXPECT_EQ(s.xmin, 4);
  EXPECT_EQ(s.xmax, 8);
  EXPECT_EQ(s.ymin, 12);
  EXPECT_EQ(s.ymax, 16);
  Rect empty;
  RectSetEmpty(empty);
  // The empty marker must pass through unscaled, or the rectangle would stop being recognised as
  // empty.
  AntialiasScale::ScaleRect(4, empty);
  EXPECT_TRUE(RectIsEmpty(empty));
  EXPECT_EQ(empty.ymax, kRectEmpty);
  AntialiasScale::DivideRect(2, empty);
  EXPECT_TRUE(RectIsEmpty(empty));
  // 0x40000000 * 4 is 2^32, which would wrap to 0 in 32 bits.
  Rect huge{0, 0x40000000, 0, 3};
  AntialiasScale::ScaleRect(4, huge);
  EXPECT_EQ(huge.xmax, INT32_MAX);  // saturates
  Point p{-7, 9};
  AntialiasScale::ScalePoint(2, p);
  EXPECT_EQ(p.x, -14);
  EXPECT_EQ(p.y, 18);
  Point q{-7, 9};
  AntialiasScale::DividePoint(2, q);
  EXPECT_EQ(q.x, -3);
  EXPECT_EQ(q.y, 4);
  Point same{-7, 9};
  AntialiasScale::DividePoint(1, same);
  EXPECT_EQ(same.x, -7);
}

TEST(AntialiasScaleTest, MatrixDown) {
  Matrix view;
  view.a = 4 * 0x10000;
  view.d = 2 * 0x10000;
  view.b = 0x8000;
  view.tx = 400;
  view.ty = -80;
  // Translation is divided along with the linear part: tx 400 / 4 = 100, and b 0x8000 / 4 =
  // 0x2000.
  const Matrix m = AntialiasScale::ScaleMatrixDown(4, view);
  EXPECT_EQ(m.a, 0x10000);
  EXPECT_EQ(m.d, 0x8000);
  EXPECT_EQ(m.b, 0x2000);
  EXPECT_EQ(m.c, 0);
  EXPECT_EQ(m.tx, 100);
  EXPECT_EQ(m.ty, -20);
  const Matrix one = AntialiasScale::ScaleMatrixDown(1, view);
  EXPECT_EQ(one.a, view.a);
  EXPECT_EQ(one.b, view.b);
  EXPECT_EQ(one.tx, view.tx);
  Matrix inPlace = view;
  AntialiasScale::ScaleMatrixDownInPlace(2, inPlace);
  EXPECT_EQ(inPlace.a, 2 * 0x10000);
  EXPECT_EQ(inPlace.tx, 200);
  const Matrix device = AntialiasScale::DeviceMatrix(4, view);
  EXPECT_EQ(device.a, m.a);
  EXPECT_EQ(device.ty, m.ty);
}

}  // namespace

namespace {

// Lines as the builder handled them before it took them on a path of their
// own: the general curve path restricted to straight input, kept as the
// reference the shortcut must match edge for edge.
struct ReferenceEdge {
  int16_t x1, y1, cx, cy, x2, y2;
  int8_t direction;
  bool operator==(const ReferenceEdge&) const = default;
};

int16_t ReferenceClamp(int32_t v) {
  // The range is symmetric, -32767 to 32767, so INT16_MIN itself is never produced.
  return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN + 1, INT16_MAX));
}

void ReferenceEmit(const QuadCurve& c, int8_t direction, bool passThrough, std::vector<ReferenceEdge>& out) {
  const int16_t y1 = ReferenceClamp(c.anchor1.y);
  const int16_t y2 = ReferenceClamp(c.anchor2.y);
  // Tested after clamping, since different rows can collapse: 40000 and 50000 both become 32767.
  if (!passThrough && y1 == y2) return;
  int16_t cy = ReferenceClamp(c.control.y);
  // std::clamp requires y1 <= y2, which holds because ReferenceLine orders the ends first.
  // Pass-through input may run upward, so it must skip this.
  if (!passThrough) cy = std::clamp(cy, y1, y2);
  out.push_back(ReferenceEdge{ReferenceClamp(c.anchor1.x), y1, ReferenceClamp(c.control.x), cy,
                              ReferenceClamp(c.anchor2.x), y2, direction});
}

void ReferenceLine(const QuadCurve& line, bool clip, int32_t depth, std::vector<ReferenceEdge>& out) {
  Rect b;
  if (clip) {
    QuadCurve::Bounds(line, b);
    if (b.ymax < -16000 || b.ymin > 16000) return;
  }
  QuadCurve c = line;
  int8_t direction = 1;
  if (c.anchor1.y > c.anchor2.y) {
    std::swap(c.anchor1, c.anchor2);
    direction = -1;
  }
  if (c.anchor1.y == c.anchor2.y) return;
  if (clip) {
    QuadCurve::Bounds(c, b);
    if (b.ymax < -16000 || b.ymin > 16000) return;
    const bool near = b.xmin >= -32000 && b.xmax <= 32000 && b.ymin >= -32000 && b.ymax <= 32000;
    if (!near) {
      if (b.xmax < -16000) {
        EdgeBuilder::MakeFarVerticalLine(c, -32000);
      } else if (b.xmin > 16000) {
        EdgeBuilder::MakeFarVerticalLine(c, 32000);
      } else if (depth < EdgeBuilder::kMaxSplitDepth) {
        // Restores the drawn order before halving. Each recursive call works out the direction
        // anew, so halves of a reordered upward line would come out as 1 instead of -1, and in the
        // opposite sequence.
        if (direction < 0) std::swap(c.anchor1, c.anchor2);
        QuadCurve left, right;
        QuadCurve::SplitHalf(c, left, right);
        ReferenceLine(left, clip, depth + 1, out);
        ReferenceLine(right, clip, depth + 1, out);
        return;
      }
    }
  }
  ReferenceEmit(c, direction, false, out);
}

int32_t DifferentialCoordinate(std::mt19937& rng) {
  static constexpr int32_t kEdges[] = {0, 16000, 16001, 32000, 32001, 32767, 32768, 100000, INT32_MAX};
  switch (rng() % 4) {
    case 0:
      return static_cast<int32_t>(rng() % 401) - 200;
    case 1: {
      // Lands on a limit or up to two below it, with either sign, so 32001 yields 31999 to 32001
      // and covers both sides of the 32000 test.
      const int32_t v = kEdges[rng() % std::size(kEdges)] - static_cast<int32_t>(rng() % 3);
      return rng() % 2 ? v : -v;
    }
    case 2:
      return static_cast<int32_t>(rng() % 240001) - 120000;
    default:
      return static_cast<int32_t>(rng());
  }
}

}  // namespace

TEST(EdgeBuilderTest, LinesMatchTheGeneralPath) {
  std::mt19937 rng(20270101);
  for (int32_t i = 0; i < 40000; ++i) {
    const bool passThrough = i % 16 == 15;
    Built b(1, passThrough);
    b.builder.clipFlag = rng() % 2 != 0;
    b.builder.widthWord = 7;
    // Values 0 to 4 give fill 0 alone, 5 gives both, 6 gives fill 1 alone and 7 gives none.
    const int32_t fills = static_cast<int32_t>(rng() % 8);  // mostly fill 0 only
    b.builder.fill0 = fills >= 6 ? nullptr : kFillA;
    b.builder.fill1 = fills == 5 || fills == 6 ? kFillB : nullptr;  // 7: no fill at all
    Point p1{DifferentialCoordinate(rng), DifferentialCoordinate(rng)};
    Point p2{DifferentialCoordinate(rng), DifferentialCoordinate(rng)};
    // Level lines would hardly ever arise from independent random rows, so one in eight is forced.
    if (rng() % 8 == 0) p2.y = p1.y;
    QuadCurve line;
    QuadCurve::MakeLine(p1, p2, line);
    const bool asCurve = rng() % 2 != 0;
    // The input is still marked as a line, but its control point is now arbitrary. The comparison
    // includes cx and cy, so the builder must treat that point as the reference does.
    if (asCurve && rng() % 2) line.control = Point{DifferentialCoordinate(rng), DifferentialCoordinate(rng)};

    std::vector<ReferenceEdge> expected;
    if (passThrough) {
      ReferenceEmit(line, 1, true, expected);
    } else if (b.builder.fill0 || b.builder.fill1) {
      ReferenceLine(line, b.builder.clipFlag, 0, expected);
    }
    if (asCurve) {
      b.builder.AddFillCurve(line);
    } else {
      b.builder.AddFillLine(p1, p2);
    }
    std::vector<ReferenceEdge> got;
    for (const RasterEdge* e : b.Edges()) {
      got.push_back(ReferenceEdge{e->x1, e->y1, e->cx, e->cy, e->x2, e->y2, e->direction});
      EXPECT_EQ(e->isLine, 1);
      EXPECT_EQ(e->rule, 2);
      EXPECT_EQ(e->width, 7);
      // Outside pass-through a lone second fill moves to the first place. With no fills at all
      // there are no edges, so this loop does not run.
      const bool lone1 = !passThrough && b.builder.fill0 == nullptr;
      EXPECT_EQ(e->fill0, lone1 ? kFillB : b.builder.fill0);
      EXPECT_EQ(e->fill1, lone1 ? nullptr : b.builder.fill1);
    }
    // Vector equality also compares order, so split pieces must be added in the same sequence as
    // the reference recursion, not merely form the same set.
    ASSERT_EQ(got, expected) << i << ": " << p1.x << "," << p1.y << " -> " << p2.x << "," << p2.y;
    EXPECT_EQ(b.builder.depth, 0);
  }
}
