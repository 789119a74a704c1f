/*
 * Builds, measures, splits and converts quadratic segments, with a flag that lets straight ones
 * skip the curve tests. Where an input may also be the output, the code works from a local copy.
 * Crossings drives Bounds and SplitHalf recursively, narrowing a curve around the point until a
 * chord can replace it.
 */
#include "foundation/QuadCurve.h"

using geometry_detail::WrapAdd;
using geometry_detail::WrapSub;

namespace {

// (a + b) >> 1 without the overflow of a 32-bit sum.
int32_t Half(int32_t a, int32_t b) {
  // The shift rounds down, not towards zero: 3 and 0 give 1, but -3 and 0 give -2.
  return static_cast<int32_t>((static_cast<int64_t>(a) + b) >> 1);
}

Point HalfPoint(const Point& p, const Point& q) {
  return Point{Half(p.x, q.x), Half(p.y, q.y)};
}

Point Sub(const Point& p, const Point& q) {
  return Point{WrapSub(p.x, q.x), WrapSub(p.y, q.y)};
}

Point Add(const Point& p, const Point& q) {
  return Point{WrapAdd(p.x, q.x), WrapAdd(p.y, q.y)};
}

// Subdividing stops here even if the pieces are still large.
constexpr int32_t kMaxCrossingDepth = 12;

}  // namespace

void QuadCurve::Set(const Point& anchor1, const Point& control, const Point& anchor2, QuadCurve& out) {
  out.anchor1 = anchor1;
  out.control = control;
  out.anchor2 = anchor2;
  out.isLine = 0;
}

void QuadCurve::MakeLine(const Point& anchor1, const Point& anchor2, QuadCurve& out) {
  // The arguments may be references into out, so both are copied before the first write.
  const Point a = anchor1;
  const Point b = anchor2;
  out.anchor1 = a;
  out.anchor2 = b;
  out.control = HalfPoint(a, b);
  out.isLine = 1;
}

void QuadCurve::Bounds(const QuadCurve& curve, Rect& out) {
  Rect r;
  RectFromCorners(curve.anchor1.x, curve.anchor1.y, curve.anchor2.x, curve.anchor2.y, r);
  // A quadratic stays inside the triangle of its three points, so this box holds the curve but may
  // be larger. With anchors at y = 0 and the control at y = 100, ymax is 100 though the curve only
  // reaches 50.
  if (!curve.isLine) {
    const Point& c = curve.control;
    if (c.x < r.xmin) {
      r.xmin = c.x;
    } else if (c.x > r.xmax) {
      r.xmax = c.x;
    }
    if (c.y < r.ymin) {
      r.ymin = c.y;
    } else if (c.y > r.ymax) {
      r.ymax = c.y;
    }
  }
  out = r;
}

int32_t QuadCurve::Flatness(const QuadCurve& curve) {
  if (curve.isLine) return 0;
  return PointLengthApprox(Sub(HalfPoint(curve.anchor1, curve.anchor2), curve.control));
}

bool QuadCurve::NeedsSplit(const QuadCurve& curve) {
  if (curve.isLine) return false;
  const int32_t d = PointDistanceApprox(curve.control, HalfPoint(curve.anchor1, curve.anchor2));
  // Splits when twice the control's distance exceeds the chord: for d = 7 a chord of 13 splits and
  // one of 14 does not. At d = 6 or less the piece is left whole, however short its chord.
  return d > 6 && static_cast<int64_t>(PointDistanceApprox(curve.anchor1, curve.anchor2)) <
                      2 * static_cast<int64_t>(d);
}

void QuadCurve::SplitHalf(const QuadCurve& curve, QuadCurve& left, QuadCurve& right) {
  const QuadCurve q = curve;
  const Point c1 = HalfPoint(q.anchor1, q.control);
  const Point c2 = HalfPoint(q.control, q.anchor2);
  // Both halves get this same m, so rounding cannot open a gap between them.
  const Point m = HalfPoint(c1, c2);
  left = QuadCurve{q.anchor1, c1, m, q.isLine};
  right = QuadCurve{m, c2, q.anchor2, q.isLine};
}

void QuadCurve::SplitAt(const QuadCurve& curve, int32_t t, QuadCurve& left, QuadCurve& right) {
  const QuadCurve q = curve;
  Point c1, c2, m;
  // In all three calls the point nearer anchor2 comes first; t must weigh the same end each time.
  PointLerp(q.control, q.anchor1, t, c1);
  PointLerp(q.anchor2, q.control, t, c2);
  PointLerp(c2, c1, t, m);
  left = QuadCurve{q.anchor1, c1, m, q.isLine};
  right = QuadCurve{m, c2, q.anchor2, q.isLine};
}

void QuadCurve::Reverse(const QuadCurve& curve, QuadCurve& out) {
  const QuadCurve q = curve;
  if (&out == &curve) {
    out.anchor1 = q.anchor2;
    out.anchor2 = q.anchor1;
    return;
  }
  out = QuadCurve{q.anchor2, q.control, q.anchor1, q.isLine};
}

int32_t QuadCurve::Crossings(const QuadCurve& curve, const Point& point, int32_t depth) {
  Rect b;
  Bounds(curve, b);
  // The upper y limit is excluded here just as in the chord test below.
  if (b.xmax < point.x || point.y < b.ymin || point.y >= b.ymax) return 0;
  // Only a box around the point needs splitting. For a piece wholly to the right, the chord and
  // the curve cross the ray equally often modulo two.
  if (RectContainsPoint(b, point) && depth < kMaxCrossingDepth && RectDiagonal(b) > 4) {
    QuadCurve left, right;
    SplitHalf(curve, left, right);
    return Crossings(left, point, depth + 1) + Crossings(right, point, depth + 1);
  }
  // Close enough (or wholly to the right): the chord stands in for the piece.
  const int32_t y1 = curve.anchor1.y;
  const int32_t y2 = curve.anchor2.y;
  if (y1 == y2) return 0;
  const int32_t lo = y1 < y2 ? y1 : y2;
  const int32_t hi = y1 < y2 ? y2 : y1;
  // For pieces from y = 0 to 10 and from 10 to 20, a ray at y = 10 misses the first and counts in
  // the second.
  return lo <= point.y && point.y < hi ? 1 : 0;
}

void QuadCurve::ToCubic(const QuadCurve& curve, CubicCurve& out) {
  // Two thirds in 16.16 fixed point: 43690 / 65536 is about 0.66666. Each cubic control lies that
  // far from its anchor towards the quadratic control, which keeps the shape.
  constexpr int32_t kTwoThirds = 43690;
  const QuadCurve q = curve;
  const Point arm1 = Sub(q.control, q.anchor1);
  const Point arm2 = Sub(q.control, q.anchor2);
  out.anchor1 = q.anchor1;
  out.control1 = Add(q.anchor1, Point{FixedMul(arm1.x, kTwoThirds), FixedMul(arm1.y, kTwoThirds)});
  out.control2 = Add(q.anchor2, Point{FixedMul(arm2.x, kTwoThirds), FixedMul(arm2.y, kTwoThirds)});
  out.anchor2 = q.anchor2;
}

void QuadCurve::Refit(const QuadCurve& curve, const Point& newAnchor1, const Point& newAnchor2,
                      QuadCurve& out) {
  const QuadCurve q = curve;
  const Point n1 = newAnchor1;
  const Point n2 = newAnchor2;
  const int32_t length = PointDistance(q.anchor1, q.anchor2);
  // A closed or empty chord has no ratio to divide by, so the arm keeps its size.
  const int32_t s = length <= 0 ? kFixedOne : FixedDiv(PointDistance(n1, n2), length);
  const Point arm1 = Sub(q.control, q.anchor1);
  const Point arm2 = Sub(q.control, q.anchor2);
  Point scaled;
  Point control;
  // The arm is scaled but not turned. If the chord grows from 100 to 200, the longer arm doubles
  // and is laid off from its own new anchor; equal arms use the second.
  if (PointLengthApprox(arm2) < PointLengthApprox(arm1)) {
    PointScale(arm1, s, scaled);
    control = Add(n1, scaled);
  } else {
    PointScale(arm2, s, scaled);
    control = Add(n2, scaled);
  }
  out = QuadCurve{n1, control, n2, 0};
}
