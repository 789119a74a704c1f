/*
 * Feeds lines and curves to EdgeBuilder as strokes and checks the outline edges it leaves in a
 * linked list. A stroke sets its line style, adds segments in path order, then calls EndStroke for
 * the caps or the closing join. Most checks sample winding numbers at points and compare them with
 * the distance to the path; others look at edge coordinates directly. Thin strokes are also
 * compared edge by edge with a second implementation that drives the same builder through its fill
 * calls. Random cases use fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "EdgeTestSupport.h"
#include "foundation/QuadCurve.h"
#include "graphics/raster/EdgeBuilder.h"

namespace {

// This file only passes and compares the address and never reads a fill record through it.
alignas(16) unsigned char lineFillStorage[16];
FillRecord* const kLineFill = reinterpret_cast<FillRecord*>(lineFillStorage);

// One stroke with its own context and edge list. The builder is given the addresses of context and
// head, so both are declared before it and the object must stay where it was built.
struct Stroke {
  TestEdgeContext context;
  RasterEdge* head = nullptr;
  EdgeBuilder builder;
  Stroke(int32_t factor, int32_t width, bool passThrough = false)
      : context(factor, passThrough), builder(&context, &head) {
    builder.SetLineStyle(width, kLineFill);
  }
  // n points give n - 1 segments, and fewer than two give none. EndStroke is left to the caller,
  // so tests can count edges before the caps or the closing join are added.
  void Polyline(const std::vector<Point>& points) {
    for (size_t i = 0; i + 1 < points.size(); ++i)
      builder.AddStrokeCurve(Line(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y));
  }
  std::vector<const RasterEdge*> Edges() const { return EdgesOf(head); }
  size_t Count() const { return Edges().size(); }
};

// The half-open run [lo, hi) of cells inside the outline along a row (or a
// column); -1, -1 when none, and hi = -2 when the inside is not one run.
std::pair<int32_t, int32_t> InsideRun(const std::vector<const RasterEdge*>& edges, bool alongRow,
                                      double fixed, int32_t from, int32_t to) {
  // A negative lo means that nothing has been found yet, so the scan has to start at zero or
  // above.
  int32_t lo = -1, hi = -1;
  for (int32_t cell = from; cell < to; ++cell) {
    // Sampling at the cell's centre keeps the test point off edges that lie on whole coordinates.
    const double v = cell + 0.5;
    const bool inside = alongRow ? WindingAt(edges, v, fixed) != 0 : WindingAt(edges, fixed, v) != 0;
    if (inside) {
      // hi is one past the last inside cell, so a different value here means a gap. With cells 3
      // and 5 inside, cell 3 sets lo = 3 and hi = 4, then cell 5 differs from 4 and the result is
      // {3, -2}.
      if (lo < 0) {
        lo = cell;
      } else if (hi != cell) {
        return {lo, -2};
      }
      hi = cell + 1;
    }
  }
  return {lo, hi};
}

TEST(StrokerTest, LineStyleWidthsAndState) {
  struct Case {
    int32_t factor, width, strokeWidth;
    bool wide;
  };
  // The stroke width is never below the factor: factor 2 with width 1 gives 2, and factor 1 with
  // width -5 gives 1. In these rows a stroke is wide once that result reaches 4.
  const Case cases[] = {
      {1, 1, 1, false}, {1, 3, 3, false}, {1, 4, 4, true}, {2, 1, 2, false},
      {4, 1, 4, true},  {4, 0, 4, true},  {4, 9, 9, true}, {1, -5, 1, false},
  };
  for (const Case& c : cases) {
    TestEdgeContext context(c.factor);
    RasterEdge* head = nullptr;
    EdgeBuilder b(&context, &head);
    // Values that SetLineStyle must overwrite, so a setting left over from an earlier path would
    // be noticed.
    b.rule = 1;
    b.pending = true;
    b.SetLineStyle(c.width, kLineFill);
    EXPECT_EQ(b.strokeWidth, c.strokeWidth) << c.factor << " " << c.width;
    EXPECT_EQ(b.wide, c.wide);
    EXPECT_FALSE(b.pending);
    EXPECT_EQ(b.fill0, kLineFill);
    EXPECT_EQ(b.fill1, nullptr);
    EXPECT_EQ(b.rule, 2);
    EXPECT_EQ(b.lastPoint.x, EdgeBuilder::kNoPoint);
    EXPECT_EQ(b.widthWord, 0);
  }
}

// In this mode no band is built: the single edge has the path's own coordinates and carries the
// width, here 2 raised to the factor 4. The horizontal line is kept as well, although it spans no
// rows.
TEST(StrokerTest, PassThroughKeepsThePathAndWidth) {
  Stroke s(4, 2, true);
  EXPECT_EQ(s.builder.strokeWidth, 4);
  EXPECT_EQ(s.builder.widthWord, 4);
  s.builder.AddStrokeCurve(Line(0, 10, 50, 10));
  s.builder.EndStroke();
  auto edges = s.Edges();
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0]->x1, 0);
  EXPECT_EQ(edges[0]->x2, 50);
  EXPECT_EQ(edges[0]->y1, 10);
  EXPECT_EQ(edges[0]->width, 4);
  EXPECT_EQ(edges[0]->fill0, kLineFill);
}

TEST(StrokerTest, DegenerateSegmentIsIgnored) {
  Stroke s(1, 10);
  s.builder.AddStrokeCurve(Curve(5, 5, 5, 5, 5, 5));
  s.builder.EndStroke();
  EXPECT_EQ(s.head, nullptr);
  // The skipped point must not count as a previous segment, so lastPoint still holds its marker
  // until the real line arrives.
  EXPECT_EQ(s.builder.lastPoint.x, EdgeBuilder::kNoPoint);
  s.builder.AddStrokeCurve(Line(5, 5, 30, 5));
  EXPECT_EQ(s.builder.lastPoint.x, 30);
  EXPECT_EQ(s.builder.lastPoint.y, 5);
}

// Wide straight lines at factors 2 and 4 land on device pixels.
TEST(StrokerTest, SnappingOfLongStraightLines) {
  struct Case {
    int32_t factor, width, at, length, lo, hi;
  };
  // Widths of one, two or three device pixels are snapped. An odd number centres on a pixel:
  // factor 4, width 12 at 101 moves to 102 and covers 96 to 108. An even number centres on a
  // boundary: width 8 at 101 moves to 100 and covers 96 to 104. Ties go up, so 98 also becomes
  // 100. Unsnapped lines use the truncated half width: width 5 gives 2 on each side, 99 to 103.
  const Case cases[] = {
      {4, 4, 101, 400, 100, 104},  // centred on the device pixel 100..104
      {4, 4, 98, 400, 96, 100},   {4, 12, 101, 400, 96, 108},
      {4, 8, 101, 400, 96, 104},  // centred on the nearest device pixel boundary
      {4, 8, 98, 400, 96, 104},   {2, 6, 100, 400, 98, 104},
      {2, 4, 101, 400, 100, 104}, {2, 4, 99, 400, 98, 102},
      {4, 4, 101, 12, 99, 103},   // too short to snap
      {4, 5, 101, 400, 99, 103},  // other widths are not snapped
      {1, 8, 101, 400, 97, 105},  // nor at factor 1
      {2, 8, 101, 400, 97, 105},
  };
  for (const Case& c : cases) {
    // Both directions must snap alike, so one row of numbers serves for x and for y.
    for (bool vertical : {true, false}) {
      Stroke s(c.factor, c.width);
      if (vertical) {
        s.builder.AddStrokeCurve(Line(c.at, 0, c.at, c.length));
      } else {
        s.builder.AddStrokeCurve(Line(0, c.at, c.length, c.at));
      }
      s.builder.EndStroke();
      // Halfway along the line the caps play no part, and the extra 0.5 keeps the sample between
      // whole rows: length 400 gives 200.5.
      const double middle = c.length / 2.0 + 0.5;
      const auto run = InsideRun(s.Edges(), vertical, middle, c.at - 20, c.at + 20);
      EXPECT_EQ(run.first, c.lo) << c.factor << "/" << c.width << " at " << c.at << (vertical ? " v" : " h");
      EXPECT_EQ(run.second, c.hi) << c.factor << "/" << c.width << " at " << c.at << (vertical ? " v" : " h");
    }
  }
}

// The ends stop exactly at 0 and 400, so this one-pixel line has flat caps where wider strokes get
// round ones.
TEST(StrokerTest, SnappedWidth4LineIsTwoVerticalEdges) {
  Stroke s(4, 4);
  s.builder.AddStrokeCurve(Line(101, 0, 101, 400));
  s.builder.EndStroke();
  auto edges = s.Edges();
  ASSERT_EQ(edges.size(), 2u);  // the flat caps are horizontal and need no edge
  std::vector<int32_t> xs;
  for (const RasterEdge* e : edges) {
    EXPECT_EQ(e->x1, e->x2);
    EXPECT_EQ(e->y1, 0);
    EXPECT_EQ(e->y2, 400);
    xs.push_back(e->x1);
  }
  // Which side comes first in the list is not part of the check.
  std::sort(xs.begin(), xs.end());
  EXPECT_EQ(xs, (std::vector<int32_t>{100, 104}));
}

// Thin bands, at factor 1: which rows (columns) each width and direction covers.
TEST(StrokerTest, ThinBandsByWidthAndDirection) {
  struct Case {
    int32_t width;
    bool forward;  // left to right, or downward
    int32_t lo, hi;
    bool vertical;
  };
  // Width 3 cannot be centred on whole coordinates, so the direction decides which side gets the
  // extra unit. Along y = 20 it covers 19 to 22 going right and 18 to 21 going left. Widths 1 and
  // 2 cover the same cells both ways.
  const Case cases[] = {
      {1, true, 20, 21, false},  {1, false, 20, 21, false}, {2, true, 19, 21, false},
      {2, false, 19, 21, false}, {3, true, 19, 22, false},  {3, false, 18, 21, false},
      {1, true, 20, 21, true},   {1, false, 20, 21, true},  {2, true, 19, 21, true},
      {2, false, 19, 21, true},  {3, true, 18, 21, true},   {3, false, 19, 22, true},
  };
  for (const Case& c : cases) {
    Stroke s(1, c.width);
    QuadCurve line = c.vertical ? Line(20, 10, 20, 50) : Line(10, 20, 50, 20);
    // Source and result are the same object here, so Reverse must not read a point it has already
    // overwritten.
    if (!c.forward) QuadCurve::Reverse(line, line);
    s.builder.AddStrokeCurve(line);
    s.builder.EndStroke();
    const auto edges = s.Edges();
    // 30.5 is near the middle of the segment, which runs from 10 to 50.
    const auto run = InsideRun(edges, c.vertical, 30.5, 10, 30);
    EXPECT_EQ(run.first, c.lo) << c.width << (c.forward ? " forward" : " back") << (c.vertical ? " v" : " h");
    EXPECT_EQ(run.second, c.hi) << c.width << (c.forward ? " forward" : " back")
                                << (c.vertical ? " v" : " h");
    // The band ends at the segment's ends.
    const bool along = !c.vertical;
    // Now the scan runs along the segment, inside the band's first row or column.
    const auto length = InsideRun(edges, along, c.lo + 0.5, 0, 60);
    EXPECT_EQ(length.first, 10);
    EXPECT_EQ(length.second, 50);
  }
}

TEST(StrokerTest, RightAngleJoinIsTwoArcsOutsideAndALineInside) {
  Stroke s(1, 40);
  const Point centre{100, 0};
  // Seen from the centre, this goes from (20, 0) to (0, -20), cross product -400. The inner case
  // below goes from (0, 20) to (-20, 0), product +400. The sense of the turn selects arcs or a
  // line.
  s.builder.AddRoundJoin(Point{120, 0}, Point{100, -20}, centre);
  auto edges = s.Edges();
  ASSERT_EQ(edges.size(), 2u);
  for (const RasterEdge* e : edges) {
    EXPECT_EQ(e->isLine, 0);
    for (int i = 0; i <= 16; ++i) {
      const RealPoint p = CurveAt(e->x1, e->y1, e->cx, e->cy, e->x2, e->y2, i / 16.0);
      // The radius is half of 40. The tolerance covers end and control points rounded to whole
      // units.
      EXPECT_NEAR(std::hypot(p.x - centre.x, p.y - centre.y), 20.0, 0.8);
      // These two limits hold the arcs in the quarter between the two points, so a join going the
      // long way round fails.
      EXPECT_GE(p.x, 100 - 0.5);
      EXPECT_LE(p.y, 0.5);
    }
  }
  // The pieces meet at 45 degrees.
  const double meet = 20 / std::sqrt(2.0);
  // Edges run towards larger y, so the end of the upper one is where the two arcs meet, at about
  // 20 / sqrt(2) = 14.1 above the centre.
  const RasterEdge* upper = edges[0]->y1 < edges[1]->y1 ? edges[0] : edges[1];
  EXPECT_NEAR(upper->y2, -meet, 1.0);
  // The inner side of the same turn: one straight edge.
  Stroke inner(1, 40);
  inner.builder.AddRoundJoin(Point{100, 20}, Point{80, 0}, centre);
  edges = inner.Edges();
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0]->isLine, 1);
  // Points too close for an arc.
  Stroke close(1, 40);
  // The cross product is -40, the same sense as the outer turn, so it is the short distance alone
  // that replaces the arcs with one line.
  close.builder.AddRoundJoin(Point{100, 20}, Point{102, 22}, centre);
  EXPECT_EQ(close.Count(), 1u);
}

TEST(StrokerTest, ClosedRectangleGetsJoinsNotCaps) {
  Stroke s(1, 40);
  s.Polyline({{0, 0}, {200, 0}, {200, 100}, {0, 100}, {0, 0}});
  // The three other corners were joined as their segments were added. Counting here leaves only
  // what EndStroke adds for the corner at (0, 0), and the indexing below relies on new edges
  // coming last in the list.
  const size_t before = s.Count();
  s.builder.EndStroke();
  auto edges = s.Edges();
  ASSERT_EQ(edges.size() - before, 3u);  // the outer quarter circle in two pieces, the inner line
  EXPECT_EQ(edges[before]->isLine, 0);
  EXPECT_EQ(edges[before + 1]->isLine, 0);
  EXPECT_EQ(edges[before + 2]->isLine, 1);
  // Inside the rectangle's hole nothing is filled, the band is.
  EXPECT_EQ(WindingAt(edges, 100, 50.5), 0);
  // With half width 20, the top side covers y from -20 to 20: 10.5 and -15.5 are inside, -25.5 is
  // outside, and 50.5 lies in the hole.
  EXPECT_NE(WindingAt(edges, 100, 10.5), 0);
  EXPECT_NE(WindingAt(edges, 100, -15.5), 0);
  EXPECT_EQ(WindingAt(edges, 100, -25.5), 0);
  // A second EndStroke adds nothing.
  s.builder.EndStroke();
  EXPECT_EQ(s.Count(), edges.size());
}

TEST(StrokerTest, OpenPolylineGetsTwoRoundCaps) {
  Stroke s(1, 40);
  s.Polyline({{0, 0}, {100, 0}, {100, 100}, {200, 100}});
  const size_t before = s.Count();
  s.builder.EndStroke();
  auto edges = s.Edges();
  ASSERT_EQ(edges.size() - before, 8u);  // two half circles of four pieces
  for (size_t i = before; i < edges.size(); ++i) EXPECT_EQ(edges[i]->isLine, 0);
  // Round ends: filled along the axis beyond the end, not at the square corner.
  EXPECT_NE(WindingAt(edges, -18, 0.5), 0);
  // (-17, -17.5) is about 24.4 from the end point, beyond the radius of 20, yet a square cap would
  // cover it.
  EXPECT_EQ(WindingAt(edges, -17, -17.5), 0);
  EXPECT_NE(WindingAt(edges, 218, 100.5), 0);
  EXPECT_EQ(WindingAt(edges, 217, 117.5), 0);
}

// Projects the point on the segment's line and clamps t to 0..1, so beyond an end the distance is
// to that end. For equal end points t stays 0, which avoids dividing by zero and measures to a.
double DistanceToSegment(double px, double py, const Point& a, const Point& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

// Takes the nearest of 2001 points on the curve. The result can be slightly too large but not too
// small, apart from floating-point rounding, and callers leave a margin for it.
double DistanceToCurve(double px, double py, const QuadCurve& c) {
  double best = 1e30;
  for (int i = 0; i <= 2000; ++i) {
    const RealPoint p =
        CurveAt(c.anchor1.x, c.anchor1.y, c.control.x, c.control.y, c.anchor2.x, c.anchor2.y, i / 2000.0);
    best = std::min(best, std::hypot(p.x - px, p.y - py));
  }
  return best;
}

// A wide polyline with round joins and caps fills exactly the points within
// half the width of the path (up to rounding of the offsets).
void ExpectRoundedBand(const std::vector<Point>& points, int32_t factor, int32_t width, std::mt19937& rng) {
  Stroke s(factor, width);
  s.Polyline(points);
  s.builder.EndStroke();
  // The builder's depth counter has to be back at zero after a finished stroke.
  EXPECT_EQ(s.builder.depth, 0);
  const auto edges = s.Edges();
  Rect box;
  RectSetEmpty(box);
  for (const Point& p : points) RectAddPoint(p, box);
  // Widening the box by the full width, twice the band's reach, gives samples on both sides of the
  // outline.
  std::uniform_real_distribution<double> sx(box.xmin - width, box.xmax + width);
  std::uniform_real_distribution<double> sy(box.ymin - width, box.ymax + width);
  // The integer division is intended: the offsets use the truncated half, so width 61 reaches 30
  // and not 30.5.
  const double h = width / 2;
  int inside = 0;
  for (int k = 0; k < 1500; ++k) {
    // Path points have whole coordinates, so rows at .5 avoid vertices and horizontal edges.
    const double px = sx(rng), py = std::floor(sy(rng)) + 0.5;
    double d = 1e30;
    for (size_t i = 0; i + 1 < points.size(); ++i)
      d = std::min(d, DistanceToSegment(px, py, points[i], points[i + 1]));
    // Too close to the outline to tell which side rounding puts the sample on.
    if (std::fabs(d - h) < 1.6) continue;
    const bool filled = WindingAt(edges, px, py) != 0;
    inside += filled;
    ASSERT_EQ(filled, d < h) << "width " << width << " at " << px << "," << py << " distance " << d;
  }
  // Without this, a run whose samples all fell outside would pass without testing the fill.
  EXPECT_GT(inside, 0);
}

TEST(StrokerTest, WidePolylinesFillTheRoundedBand) {
  std::mt19937 rng(99);
  const std::vector<std::vector<Point>> fixed = {
      {{0, 0}, {200, 0}, {60, 0}},               // doubling back
      {{0, 0}, {200, 0}, {0, 10}},               // a very acute turn
      {{0, 0}, {200, 0}, {203, 2}, {205, 150}},  // a segment shorter than the width
      {{0, 0}, {100, 100}, {200, 0}, {0, 0}},    // closed triangle
      {{50, 50}, {50, 250}, {250, 250}, {250, 50}, {50, 50}},
  };
  for (const auto& points : fixed) {
    for (int32_t width : {6, 24, 61}) {
      SCOPED_TRACE(width);
      ExpectRoundedBand(points, 1, width, rng);
    }
  }
  std::uniform_int_distribution<int32_t> coord(0, 600);
  std::uniform_int_distribution<int32_t> widthOf(6, 80);
  std::uniform_int_distribution<int32_t> countOf(2, 6);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // Gives 3 to 7 points. Neighbours may coincide or lie closer together than the width, which
    // the stroker has to handle.
    std::vector<Point> points(countOf(rng) + 1);
    for (Point& p : points) p = Point{coord(rng), coord(rng)};
    if (round % 4 == 1) points.back() = points.front();  // closed
    const int32_t width = widthOf(rng);
    // The smallest width drawn is 6, so raising it to factor 4 never changes it and the expected
    // radius stays width / 2.
    ExpectRoundedBand(points, round % 3 == 0 ? 4 : 1, width, rng);
  }
}

// Thin curves are halved where they bend across the axes; the band stays
// next to the curve and follows all of it.
TEST(StrokerTest, ThinCurvesStayNearTheCurve) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int32_t> coord(0, 300);
  std::uniform_real_distribution<double> sample(-20, 320);
  for (int round = 0; round < 24; ++round) {
    const int32_t width = 1 + round % 3;
    Stroke s(1, width);
    const QuadCurve c = Curve(coord(rng), coord(rng), coord(rng), coord(rng), coord(rng), coord(rng));
    s.builder.AddStrokeCurve(c);
    s.builder.EndStroke();
    const auto edges = s.Edges();
    for (const RasterEdge* e : edges) {
      // Each edge must go strictly down, with its control point between its ends in y, so a curve
      // meets a given row only once.
      EXPECT_LT(e->y1, e->y2);
      EXPECT_LE(e->y1, e->cy);
      EXPECT_LE(e->cy, e->y2);
    }
    for (int k = 0; k < 600; ++k) {
      const double px = sample(rng), py = std::floor(sample(rng)) + 0.5;
      // Only filling too far out is an error here. Gaps are looked for in the loop below.
      if (DistanceToCurve(px, py, c) > width + 2.5) {
        ASSERT_EQ(WindingAt(edges, px, py), 0) << round << " at " << px << "," << py;
      }
    }
    // Along the curve the band is never more than a couple of units away.
    for (int i = 0; i <= 40; ++i) {
      const RealPoint p =
          CurveAt(c.anchor1.x, c.anchor1.y, c.control.x, c.control.y, c.anchor2.x, c.anchor2.y, i / 40.0);
      // Counts filled cells in the 7 x 7 block around the point. One is enough, since a thin band
      // lies beside the curve and need not cover it.
      int32_t near = 0;
      for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx)
          near += WindingAt(edges, std::floor(p.x) + dx + 0.5, std::floor(p.y) + dy + 0.5) != 0;
      }
      EXPECT_GT(near, 0) << round << " t " << i;
    }
  }
  // A quarter-circle-like bend changes the dominant axis of its legs: split.
  Stroke s(1, 1);
  // The first leg is horizontal and the second vertical. An unsplit band would have just its two
  // long sides, since EndStroke is not called and adds nothing to the count.
  s.builder.AddStrokeCurve(Curve(0, 0, 100, 0, 100, 100));
  EXPECT_GT(s.Count(), 2u);
}

// Thin polylines never fill anything farther than their width from the path.
TEST(StrokerTest, ThinPolylinesStayNearThePath) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> coord(0, 300);
  std::uniform_real_distribution<double> sample(-20, 320);
  for (int round = 0; round < 30; ++round) {
    const int32_t width = 1 + round % 3;
    Stroke s(1, width);
    std::vector<Point> points(5);
    for (Point& p : points) p = Point{coord(rng), coord(rng)};
    // Odd rounds close the path, so the end join is tested as well as the open ends.
    if (round % 2) points.back() = points.front();
    s.Polyline(points);
    s.builder.EndStroke();
    const auto edges = s.Edges();
    for (int k = 0; k < 1500; ++k) {
      const double px = sample(rng), py = std::floor(sample(rng)) + 0.5;
      double d = 1e30;
      for (size_t i = 0; i + 1 < points.size(); ++i)
        d = std::min(d, DistanceToSegment(px, py, points[i], points[i + 1]));
      // A band of width 3 reaches 2 units to one side, so the limit uses the whole width and not
      // half of it.
      if (d > width + 1.5) {
        ASSERT_EQ(WindingAt(edges, px, py), 0) << round << " at " << px << "," << py;
      }
    }
    // Every vertex's row is filled right at the vertex.
    for (const Point& p : points) {
      int32_t near = 0;
      // Looks three cells each way down the column and then along the row, because a band may lie
      // on either side of its vertex.
      for (int dy = -3; dy <= 3; ++dy) near += WindingAt(edges, p.x + 0.5, p.y + dy + 0.5) != 0;
      for (int dx = -3; dx <= 3; ++dx) near += WindingAt(edges, p.x + dx + 0.5, p.y + 0.5) != 0;
      EXPECT_GT(near, 0) << round;
    }
  }
}

// Offset curves follow the stroked curve; the band's edge may stray by a
// few units where the refitted offsets approximate the true ones.
TEST(StrokerTest, WideCurvesFillTheBandAroundTheCurve) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int32_t> coord(0, 400);
  std::uniform_real_distribution<double> sample(-50, 450);
  for (int round = 0; round < 12; ++round) {
    // Widths run from 10 to 76, so the slack below grows from 2.5 to 5.8 along with the half
    // width.
    const int32_t width = 10 + 6 * round;
    Stroke s(1, width);
    const QuadCurve c = Curve(coord(rng), coord(rng), coord(rng), coord(rng), coord(rng), coord(rng));
    s.builder.AddStrokeCurve(c);
    s.builder.EndStroke();
    const auto edges = s.Edges();
    const double h = width / 2;
    const double slack = 2 + 0.1 * h;
    for (int k = 0; k < 500; ++k) {
      const double px = sample(rng), py = std::floor(sample(rng)) + 0.5;
      const double d = DistanceToCurve(px, py, c);
      if (std::fabs(d - h) < slack) continue;
      ASSERT_EQ(WindingAt(edges, px, py) != 0, d < h) << "round " << round << " at " << px << "," << py;
    }
  }
}

}  // namespace

namespace {

// Thin bands as first written: two shifted copies of the whole segment,
// added through the builder's public fill entry points. The stroker's own
// bands must give the same edges.
bool ReferenceHorizontal(const Point& from, const Point& to) {
  // Widening to 64 bits keeps the difference of two far-apart coordinates from overflowing. A tie
  // counts as horizontal, so a 45 degree segment is shifted in y.
  return std::abs(static_cast<int64_t>(to.x) - from.x) >= std::abs(static_cast<int64_t>(to.y) - from.y);
}

// Shifts copy a to one side and copy bb to the other, across the segment's main direction. Adding
// a backwards and bb forwards makes the two sides run in opposite directions around the band. The
// end points are then stored in the builder's own fields, because the test calls the builder's
// EndStroke to finish the reference stroke.
void ReferenceBand(EdgeBuilder& b, const QuadCurve& c) {
  const bool horizontal = ReferenceHorizontal(c.anchor1, c.anchor2);
  const int32_t s = horizontal ? (c.anchor1.x < c.anchor2.x ? -1 : (c.anchor1.x == c.anchor2.x ? 0 : 1))
                               : (c.anchor2.y < c.anchor1.y ? -1 : (c.anchor2.y == c.anchor1.y ? 0 : 1));
  int32_t shiftA = 0, shiftB = 0;
  // For width 1 one copy stays on the path and the other moves by one unit. The direction picks
  // which copy moves, so the covered cells are the same both ways.
  if (b.strokeWidth == 1) {
    const bool shiftsB = horizontal ? c.anchor1.x < c.anchor2.x : c.anchor2.y < c.anchor1.y;
    (shiftsB ? shiftB : shiftA) = 1;
  } else {
    shiftA = s;
    // Going right along y = 20 with width 3, s is -1, so a moves by -1 to 19 and bb by +2 to 22,
    // the rows that ThinBandsByWidthAndDirection expects.
    shiftB = b.strokeWidth == 2 ? -s : -2 * s;
  }
  QuadCurve a = c, bb = c;
  for (auto [q, d] : {std::pair<QuadCurve*, int32_t>{&a, shiftA}, {&bb, shiftB}}) {
    for (Point* p : {&q->anchor1, &q->control, &q->anchor2}) {
      int32_t& v = horizontal ? p->y : p->x;
      // Unsigned addition wraps at the ends of the range, where signed addition would be
      // undefined.
      v = static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d));
    }
  }
  if (c.isLine) {
    b.AddFillLine(a.anchor2, a.anchor1);
    b.AddFillLine(bb.anchor1, bb.anchor2);
  } else {
    QuadCurve reversed;
    QuadCurve::Reverse(a, reversed);
    b.AddFillCurve(reversed);
    b.AddFillCurve(bb);
  }
  // A previous segment exists, so both sides are tied to its ends. The left line runs back towards
  // the earlier segment and the right one runs forward, matching the directions of a and bb.
  if (b.pending) {
    b.AddFillLine(a.anchor1, b.lastEndLeft);
    b.AddFillLine(b.lastEndRight, bb.anchor1);
  } else {
    // The first segment has nothing to connect to. Its start is kept so that EndStroke can finish
    // the path once the last end is known.
    b.firstStartLeft = a.anchor1;
    b.firstStartCentre = c.anchor1;
    b.firstStartRight = bb.anchor1;
    b.pending = true;
  }
  b.lastEndLeft = a.anchor2;
  b.lastEndCentre = c.anchor2;
  b.lastEndRight = bb.anchor2;
}

// Halves the curve until a piece is nearly flat, or until both legs share a main direction and the
// control point lies between the ends on both axes. For (0, 0), (100, 0), (100, 100) the legs
// differ, so it splits. The left half (0, 0), (50, 0), (75, 25) has legs (50, 0) and (25, 25),
// both horizontal by the tie rule, and stops there.
void ReferenceThinCurve(EdgeBuilder& b, const QuadCurve& c, int32_t splits) {
  auto between = [](int32_t lo, int32_t v, int32_t hi) { return (lo <= v && v <= hi) || (lo >= v && v >= hi); };
  // The limit of 40 bounds the recursion for a curve that never meets the other conditions.
  if (splits < 40 && QuadCurve::Flatness(c) > 2) {
    const bool legsDiffer =
        ReferenceHorizontal(c.anchor1, c.control) != ReferenceHorizontal(c.control, c.anchor2);
    const bool monotonic = between(c.anchor1.y, c.control.y, c.anchor2.y) &&
                           between(c.anchor1.x, c.control.x, c.anchor2.x);
    if (legsDiffer || !monotonic) {
      QuadCurve left, right;
      QuadCurve::SplitHalf(c, left, right);
      // Left before right keeps the pieces in path order, which the connecting lines in
      // ReferenceBand depend on.
      ReferenceThinCurve(b, left, splits + 1);
      ReferenceThinCurve(b, right, splits + 1);
      return;
    }
  }
  ReferenceBand(b, c);
}

}  // namespace

TEST(StrokerTest, ThinBandsMatchTheReference) {
  std::mt19937 rng(4242);
  auto coordinate = [&] { return static_cast<int32_t>(rng() % 801) - 400; };
  for (int32_t i = 0; i < 3000; ++i) {
    const int32_t factor = 1 + static_cast<int32_t>(rng() % 2);  // at factor 4 every stroke is wide
    // Factor 1 gives widths 1 to 3 and factor 2 gives 2 or 3, so the width stays under 4, where
    // strokes turn wide.
    const int32_t width = factor + static_cast<int32_t>(rng() % (4 - factor));
    Stroke real(factor, width);
    Stroke ref(factor, width);
    ASSERT_FALSE(real.builder.wide);
    Point p{coordinate(), coordinate()};
    const int32_t count = 1 + static_cast<int32_t>(rng() % 4);
    for (int32_t k = 0; k < count; ++k) {
      Point q{coordinate(), coordinate()};
      // Forces level and upright segments, which random points would seldom give. When both lines
      // apply, q equals p, which can produce a lone point.
      if (rng() % 4 == 0) q.y = p.y;
      if (rng() % 4 == 0) q.x = p.x;
      QuadCurve seg = rng() % 2 ? Line(p.x, p.y, q.x, q.y) : Curve(p.x, p.y, coordinate(), coordinate(), q.x, q.y);
      real.builder.AddStrokeCurve(seg);
      // The control point has to coincide too: a curve that returns to its start still covers
      // ground.
      const bool point = seg.anchor1.x == seg.anchor2.x && seg.anchor1.y == seg.anchor2.y &&
                         seg.control.x == seg.anchor1.x && seg.control.y == seg.anchor1.y;
      if (point) {
        // a lone point adds nothing
      } else if (seg.isLine) {
        ReferenceBand(ref.builder, seg);
      } else {
        ReferenceThinCurve(ref.builder, seg, 0);
      }
      // Moves on even after a lone point, so the next segment continues the same path.
      p = q;
    }
    real.builder.EndStroke();
    ref.builder.EndStroke();
    const auto got = real.Edges();
    const auto want = ref.Edges();
    // The loop below indexes both lists by the same k, so a difference in length has to stop the
    // test here.
    ASSERT_EQ(got.size(), want.size()) << i;
    for (size_t k = 0; k < got.size(); ++k) {
      const RasterEdge& g = *got[k];
      const RasterEdge& w = *want[k];
      // Edges must agree exactly and in the same order, direction included, and not merely fill
      // the same area.
      ASSERT_TRUE(g.x1 == w.x1 && g.y1 == w.y1 && g.cx == w.cx && g.cy == w.cy && g.x2 == w.x2 && g.y2 == w.y2 &&
                  g.direction == w.direction && g.isLine == w.isLine)
          << i << " edge " << k;
    }
  }
}
