#include "foundation/QuadCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

QuadCurve Curve(int32_t x1, int32_t y1, int32_t cx, int32_t cy, int32_t x2, int32_t y2) {
  QuadCurve q;
  QuadCurve::Set(Point{x1, y1}, Point{cx, cy}, Point{x2, y2}, q);
  return q;
}

QuadCurve Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  QuadCurve q;
  QuadCurve::MakeLine(Point{x1, y1}, Point{x2, y2}, q);
  return q;
}

bool Same(const Point& a, const Point& b) {
  return a.x == b.x && a.y == b.y;
}

bool Same(const QuadCurve& a, const QuadCurve& b) {
  return Same(a.anchor1, b.anchor1) && Same(a.control, b.control) && Same(a.anchor2, b.anchor2) &&
         a.isLine == b.isLine;
}

TEST(QuadCurve, MakeLineAndBounds) {
  const QuadCurve line = Line(-3, 5, 0, 10);
  EXPECT_EQ(line.isLine, 1);
  EXPECT_EQ(line.control.x, -2);  // arithmetic shift rounds down
  EXPECT_EQ(line.control.y, 7);
  EXPECT_EQ(Curve(0, 0, 1, 1, 2, 2).isLine, 0);

  struct Case {
    QuadCurve curve;
    Rect bounds;
  };
  QuadCurve lineWithFarControl = Line(0, 0, 10, 10);
  lineWithFarControl.control = Point{500, -500};  // a line's control is not part of its box
  const Case cases[] = {
      {Curve(0, 0, 100, -50, 200, 0), {0, 200, -50, 0}},
      {Curve(200, 10, -30, 90, 0, 0), {-30, 200, 0, 90}},
      {Curve(0, 0, 50, 50, 100, 100), {0, 100, 0, 100}},
      {lineWithFarControl, {0, 10, 0, 10}},
  };
  for (const Case& c : cases) {
    Rect r;
    QuadCurve::Bounds(c.curve, r);
    EXPECT_EQ(r.xmin, c.bounds.xmin);
    EXPECT_EQ(r.xmax, c.bounds.xmax);
    EXPECT_EQ(r.ymin, c.bounds.ymin);
    EXPECT_EQ(r.ymax, c.bounds.ymax);
  }
}

TEST(QuadCurve, FlatnessAndNeedsSplit) {
  EXPECT_EQ(QuadCurve::Flatness(Line(0, 0, 1000, 0)), 0);
  EXPECT_EQ(QuadCurve::Flatness(Curve(0, 0, 100, 100, 200, 0)), 100);
  EXPECT_EQ(QuadCurve::Flatness(Curve(0, 0, 130, 40, 200, 0)), 40 + 30 - 15);

  EXPECT_FALSE(QuadCurve::NeedsSplit(Line(0, 0, 1000, 1000)));
  EXPECT_FALSE(QuadCurve::NeedsSplit(Curve(0, 0, 5, 6, 10, 0)));       // 6 from the chord midpoint
  EXPECT_TRUE(QuadCurve::NeedsSplit(Curve(0, 0, 5, 7, 10, 0)));        // 7, chord 10 < 14
  EXPECT_FALSE(QuadCurve::NeedsSplit(Curve(0, 0, 500, 7, 1000, 0)));   // long chord
  EXPECT_FALSE(QuadCurve::NeedsSplit(Curve(0, 0, 100, 100, 200, 0)));  // chord 200 is not < 200
  EXPECT_TRUE(QuadCurve::NeedsSplit(Curve(0, 0, 100, 150, 200, 0)));
}

TEST(QuadCurve, SplitHalf) {
  const QuadCurve q = Curve(0, 0, 100, 100, 200, 0);
  QuadCurve left, right;
  QuadCurve::SplitHalf(q, left, right);
  EXPECT_TRUE(Same(left, Curve(0, 0, 50, 50, 100, 50)));
  EXPECT_TRUE(Same(right, Curve(100, 50, 150, 50, 200, 0)));

  QuadCurve l2, r2;
  QuadCurve::SplitAt(q, 0x8000, l2, r2);
  EXPECT_TRUE(Same(l2, left));
  EXPECT_TRUE(Same(r2, right));

  QuadCurve line = Line(0, 0, 10, 20), a, b;
  QuadCurve::SplitHalf(line, a, b);
  EXPECT_EQ(a.isLine, 1);
  EXPECT_EQ(b.isLine, 1);

  // In place: the left half may overwrite the curve.
  QuadCurve self = q;
  QuadCurve::SplitHalf(self, self, right);
  EXPECT_TRUE(Same(self, left));
  EXPECT_TRUE(Same(right, Curve(100, 50, 150, 50, 200, 0)));
}

TEST(QuadCurve, SplitAtEndpoints) {
  std::mt19937 rng(4);
  std::uniform_int_distribution<int32_t> coord(-100000, 100000);
  std::uniform_int_distribution<int32_t> param(0, 0x10000);
  for (int i = 0; i < 2000; i++) {
    const QuadCurve q = Curve(coord(rng), coord(rng), coord(rng), coord(rng), coord(rng), coord(rng));
    const int32_t t = param(rng);
    QuadCurve left, right;
    QuadCurve::SplitAt(q, t, left, right);
    ASSERT_TRUE(Same(left.anchor1, q.anchor1));
    ASSERT_TRUE(Same(right.anchor2, q.anchor2));
    ASSERT_TRUE(Same(left.anchor2, right.anchor1));
    // The split point lies on the curve at t, to within rounding.
    const double u = t / 65536.0;
    auto at = [u](double a, double c, double b) {
      return (1 - u) * (1 - u) * a + 2 * u * (1 - u) * c + u * u * b;
    };
    ASSERT_NEAR(left.anchor2.x, at(q.anchor1.x, q.control.x, q.anchor2.x), 2.0);
    ASSERT_NEAR(left.anchor2.y, at(q.anchor1.y, q.control.y, q.anchor2.y), 2.0);
  }
  const QuadCurve q = Curve(10, 20, 300, -40, 70, 80);
  QuadCurve left, right;
  QuadCurve::SplitAt(q, 0, left, right);
  EXPECT_TRUE(Same(left.anchor2, q.anchor1));
  EXPECT_TRUE(Same(right, q));
  QuadCurve::SplitAt(q, 0x10000, left, right);
  EXPECT_TRUE(Same(left, q));
  EXPECT_TRUE(Same(right.anchor1, q.anchor2));
}

TEST(QuadCurve, ReverseAndCubic) {
  const QuadCurve q = Curve(1, 2, 3, 4, 5, 6);
  QuadCurve r, rr;
  QuadCurve::Reverse(q, r);
  EXPECT_TRUE(Same(r, Curve(5, 6, 3, 4, 1, 2)));
  QuadCurve::Reverse(r, rr);
  EXPECT_TRUE(Same(rr, q));
  QuadCurve self = q;
  QuadCurve::Reverse(self, self);
  QuadCurve::Reverse(self, self);
  EXPECT_TRUE(Same(self, q));

  CubicCurve c;
  QuadCurve::ToCubic(Line(0, 0, 300, 600), c);
  EXPECT_TRUE(Same(c.anchor1, Point{0, 0}));
  EXPECT_TRUE(Same(c.control1, Point{100, 200}));
  EXPECT_TRUE(Same(c.control2, Point{200, 400}));
  EXPECT_TRUE(Same(c.anchor2, Point{300, 600}));
}

TEST(QuadCurve, Refit) {
  // arm1 (0, 100) is shorter than arm2 (-100, 100): arm2 survives, doubled.
  QuadCurve out;
  QuadCurve::Refit(Curve(0, 0, 0, 100, 100, 0), Point{0, 0}, Point{200, 0}, out);
  EXPECT_TRUE(Same(out, Curve(0, 0, 0, 200, 200, 0)));
  // arm1 longer: it is kept, measured from the new first anchor.
  QuadCurve::Refit(Curve(0, 0, 300, 100, 100, 0), Point{10, 10}, Point{60, 10}, out);
  EXPECT_TRUE(Same(out, Curve(10, 10, 160, 60, 60, 10)));
  // A degenerate chord keeps the scale at 1; the result is always a curve.
  QuadCurve line = Line(5, 5, 5, 5);
  line.control = Point{8, 9};
  QuadCurve::Refit(line, Point{0, 0}, Point{100, 0}, out);
  EXPECT_TRUE(Same(out, Curve(0, 0, 103, 4, 100, 0)));
}

TEST(QuadCurve, CrossingsExamples) {
  const QuadCurve q = Curve(0, 0, 100, 100, 200, 0);
  EXPECT_EQ(QuadCurve::Crossings(q, Point{100, 25}, 0), 1);
  EXPECT_EQ(QuadCurve::Crossings(q, Point{250, 25}, 0), 0);
  EXPECT_EQ(QuadCurve::Crossings(q, Point{-50, 25}, 0), 0);  // horizontal chord
  EXPECT_EQ(QuadCurve::Crossings(Line(0, 0, 0, 100), Point{-5, 0}, 0), 1);
  EXPECT_EQ(QuadCurve::Crossings(Line(0, 0, 0, 100), Point{-5, 100}, 0), 0);  // half-open in y
  EXPECT_EQ(QuadCurve::Crossings(Line(0, 0, 100, 0), Point{-5, 0}, 0), 0);
}

// A closed outline of curves and lines, anchors on multiples of 10 so that
// grid rows run exactly through them. The rays through A1, A5 and A0 pass
// through the outline there; the one through A4 only touches it.
std::vector<QuadCurve> Outline() {
  return {
      Curve(100, 100, 500, -100, 900, 100),  // A0 -> A1, dips to y = 0
      Curve(900, 100, 1100, 500, 900, 900),  // A1 -> A2
      Line(900, 900, 500, 900),              // A2 -> A3, horizontal
      Curve(500, 900, 500, 500, 300, 600),   // A3 -> A4
      Curve(300, 600, 0, 700, 100, 400),     // A4 -> A5, rises first
      Line(100, 400, 100, 100),              // A5 -> A0
  };
}

struct Vec {
  double x, y;
};

std::vector<Vec> Flatten(const std::vector<QuadCurve>& outline, int steps) {
  std::vector<Vec> points;
  for (const QuadCurve& q : outline) {
    for (int i = 0; i < steps; i++) {
      const double u = static_cast<double>(i) / steps;
      const double w0 = (1 - u) * (1 - u), w1 = 2 * u * (1 - u), w2 = u * u;
      points.push_back({w0 * q.anchor1.x + w1 * q.control.x + w2 * q.anchor2.x,
                        w0 * q.anchor1.y + w1 * q.control.y + w2 * q.anchor2.y});
    }
  }
  return points;  // closed: the last point joins the first
}

double DistanceToPolygon(const std::vector<Vec>& poly, double px, double py) {
  double best = 1e300;
  for (size_t i = 0; i < poly.size(); i++) {
    const Vec& a = poly[i];
    const Vec& b = poly[(i + 1) % poly.size()];
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    best = std::min(best, std::hypot(a.x + t * dx - px, a.y + t * dy - py));
  }
  return best;
}

// Even-odd inside test on the polygon, crossings half-open in y.
bool InsidePolygon(const std::vector<Vec>& poly, double px, double py) {
  bool inside = false;
  for (size_t i = 0; i < poly.size(); i++) {
    const Vec& a = poly[i];
    const Vec& b = poly[(i + 1) % poly.size()];
    if ((a.y > py) != (b.y > py)) {
      const double x = a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y);
      if (x > px) inside = !inside;
    }
  }
  return inside;
}

TEST(QuadCurve, CrossingParityMatchesFlattenedOutline) {
  const std::vector<QuadCurve> outline = Outline();
  const std::vector<Vec> poly = Flatten(outline, 256);
  int checked = 0, checkedOnAnchorRows = 0, inside = 0;
  for (int32_t y = -50; y <= 1000; y += 10) {
    for (int32_t x = -50; x <= 1150; x += 10) {
      // Near the outline the chord of a small piece stands in for the curve.
      if (DistanceToPolygon(poly, x, y) < 16) continue;
      int32_t count = 0;
      for (const QuadCurve& q : outline) count += QuadCurve::Crossings(q, Point{x, y}, 0);
      const bool expected = InsidePolygon(poly, x, y);
      ASSERT_EQ((count & 1) == 1, expected) << "point " << x << "," << y << " crossings " << count;
      checked++;
      inside += expected;
      if (y == 100 || y == 400 || y == 600 || y == 900) checkedOnAnchorRows++;
    }
  }
  EXPECT_GT(checked, 10000);
  EXPECT_GT(inside, 3000);
  EXPECT_GT(checkedOnAnchorRows, 300);
}

}  // namespace
