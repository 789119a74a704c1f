// Strokes as fill outlines. Strokes at most 3 AA units wide become a thin
// band between two copies of the path shifted along the minor axis of each
// chord, joined and capped by straight edges; wider ones become offset curves
// on both sides with round joins and caps. Each outline runs forward on the
// right side and backward on the left, so the pieces of one stroke wind the
// same way and the non-zero winding rule fills their union without holes.
//
// At AA factors 2 and 4 long horizontal and vertical lines of a few common
// widths are moved onto device pixels first, so they stay crisp.
#include <algorithm>
#include <cstdlib>

#include "foundation/FixedTrig.h"
#include "foundation/QuadCurve.h"
#include "graphics/raster/EdgeBuilder.h"

namespace {

using geometry_detail::WrapAdd;
using geometry_detail::WrapSub;

constexpr int32_t kFullTurn = 360 << 16;
constexpr int32_t kOneDegree = 1 << 16;
constexpr int32_t kHalfTurn = 180 << 16;
constexpr int32_t kArcDegrees = 45 << 16;
// Wide segments bending sharply are halved at most this often before offsetting.
constexpr int32_t kMaxWideSplitDepth = 5;
// Halving a thin curve converges long before this; the bound only guards
// against a curve that never flattens.
constexpr int32_t kMaxThinSplits = 40;

Point Add(const Point& p, const Point& q) {
  return Point{WrapAdd(p.x, q.x), WrapAdd(p.y, q.y)};
}
Point Sub(const Point& p, const Point& q) {
  return Point{WrapSub(p.x, q.x), WrapSub(p.y, q.y)};
}
bool Same(const Point& p, const Point& q) {
  return p.x == q.x && p.y == q.y;
}

// (b.y - a.y, a.x - b.x): the travel direction a -> b turned to the left side.
Point LeftNormal(const Point& a, const Point& b) {
  return Point{WrapSub(b.y, a.y), WrapSub(a.x, b.x)};
}

int64_t Abs64(int64_t v) {
  return v < 0 ? -v : v;
}

// v scaled to length h. PointNormalize measures lengths in whole units, so a
// short vector such as (1, 1) would come out 41% too long; scaling it up
// first (which keeps its direction) makes the length exact to a unit.
Point OffsetOfLength(Point v, int32_t h) {
  int64_t m = std::max(Abs64(v.x), Abs64(v.y));
  if (m == 0) return v;
  while (m < (1 << 14)) {
    v.x *= 2;
    v.y *= 2;
    m *= 2;
  }
  PointNormalize(v, h);
  return v;
}

// Whether a leg runs mostly along x.
bool MostlyHorizontal(const Point& from, const Point& to) {
  return Abs64(static_cast<int64_t>(to.x) - from.x) >= Abs64(static_cast<int64_t>(to.y) - from.y);
}

bool Between(int32_t a, int32_t v, int32_t b) {
  return (a <= v && v <= b) || (a >= v && v >= b);
}

}  // namespace

void EdgeBuilder::SetLineStyle(int32_t width, FillRecord* lineFill) {
  fill0 = lineFill;
  fill1 = nullptr;
  rule = 2;  // stroke outlines overlap themselves at joins: only non-zero winding fills them whole
  strokeWidth = std::max(width, minimumWidth);
  if (PassThrough()) {
    widthWord = static_cast<int16_t>(std::min<int32_t>(strokeWidth, INT16_MAX));
    return;
  }
  pending = false;
  wide = strokeWidth > 3;
  lastPoint = Point{kNoPoint, 0};
}

void EdgeBuilder::AddStrokeCurve(const QuadCurve& curve) {
  if (PassThrough()) {
    AddFillCurve(curve);
    return;
  }
  if (Same(curve.anchor1, curve.control) && Same(curve.control, curve.anchor2)) return;
  if (wide) {
    QuadCurve snapped = curve;
    SnapSegment(snapped);
    AddWideSegment(snapped);
  } else if (curve.isLine) {
    AddThinLine(curve);
  } else {
    AddThinCurve(curve, 0);
  }
  lastPoint = curve.anchor2;
}

void EdgeBuilder::SnapSegment(QuadCurve& c) const {
  if (!c.isLine) return;
  const int32_t factor = AntialiasFactor();
  int32_t minLength = 0;
  int32_t (*snap)(int32_t) = nullptr;
  // Coordinates are formed in 64 bits and wrapped back, which is defined.
  if (factor == 4 && (strokeWidth == 4 || strokeWidth == 12)) {
    // Odd device-pixel widths: centre on a device pixel.
    minLength = 12;
    snap = [](int32_t v) { return (v & ~3) | 2; };
  } else if (factor == 4 && strokeWidth == 8) {
    // Even widths: centre on a device pixel boundary.
    minLength = 12;
    snap = [](int32_t v) { return static_cast<int32_t>(static_cast<int64_t>(v) + 2) & ~3; };
  } else if (factor == 2 && strokeWidth == 6) {
    minLength = 6;
    snap = [](int32_t v) { return v | 1; };
  } else if (factor == 2 && strokeWidth == 4) {
    minLength = 6;
    snap = [](int32_t v) { return static_cast<int32_t>(static_cast<int64_t>(v) + 1) & ~1; };
  } else {
    return;
  }
  Point a = c.anchor1;
  Point b = c.anchor2;
  if (a.x == b.x && Abs64(static_cast<int64_t>(b.y) - a.y) > minLength) {
    a.x = b.x = snap(a.x);
  } else if (a.y == b.y && Abs64(static_cast<int64_t>(b.x) - a.x) > minLength) {
    a.y = b.y = snap(a.y);
  } else {
    return;
  }
  QuadCurve::MakeLine(a, b, c);
}

void EdgeBuilder::AddWideSegment(const QuadCurve& c) {
  if (QuadCurve::NeedsSplit(c) && depth < kMaxWideSplitDepth) {
    QuadCurve left, right;
    QuadCurve::SplitHalf(c, left, right);
    depth += 1;
    AddWideSegment(left);
    AddWideSegment(right);
    depth -= 1;
    return;
  }
  const int32_t h = strokeWidth / 2;
  const Point& start = c.anchor1;
  const Point& end = c.anchor2;
  // A line's control is its rounded midpoint; the chord gives its direction exactly.
  const bool chordAtStart = c.isLine || Same(c.control, start);
  const Point n0 = OffsetOfLength(chordAtStart ? LeftNormal(start, end) : LeftNormal(start, c.control), h);
  Point n1 = n0;
  if (!c.isLine) {
    n1 = OffsetOfLength(Same(c.control, end) ? LeftNormal(start, end) : LeftNormal(c.control, end), h);
  }
  const Point l0 = Add(start, n0);
  const Point r0 = Sub(start, n0);
  const Point l1 = Add(end, n1);
  const Point r1 = Sub(end, n1);

  if (c.isLine) {
    AddFillLine(l1, l0);
    AddFillLine(r0, r1);
  } else {
    QuadCurve side;
    QuadCurve::Refit(c, l0, l1, side);
    QuadCurve::Reverse(side, side);
    AddFillCurve(side);
    QuadCurve::Refit(c, r0, r1, side);
    AddFillCurve(side);
  }

  if (pending) {
    AddRoundJoin(l0, lastEndLeft, lastEndCentre);
    AddRoundJoin(lastEndRight, r0, lastEndCentre);
  } else {
    firstStartLeft = l0;
    firstStartCentre = start;
    firstStartRight = r0;
    pending = true;
  }
  lastEndLeft = l1;
  lastEndCentre = end;
  lastEndRight = r1;
}

void EdgeBuilder::AddRoundJoin(const Point& p1, const Point& p2, const Point& centre) {
  if (PointDistanceApprox(p1, p2) > 4) {
    int32_t a = PointAngle(Sub(p1, centre));
    const int32_t b = PointAngle(Sub(p2, centre));
    while (a < b) a += kFullTurn;  // both lie in (-180, 180], so at most once
    const int32_t sweep = a - b;
    // The arc runs from p1 clockwise in angle to p2; beyond half a turn this
    // is the inner side of the bend, which the straight line closes.
    if (sweep > kOneDegree && sweep <= kHalfTurn) {
      const int32_t count = (sweep + (44 << 16)) / kArcDegrees;
      const int32_t step = sweep / count;
      // Each piece's control lies where the tangents at its ends meet.
      const int32_t r = FixedDiv(strokeWidth / 2, FixedCos(-step / 2, 16, 16));
      Point control;
      PointFromPolar(r, a - step / 2, &centre, control);
      Point from = p1;
      for (int32_t k = 0; k < count; ++k) {
        Point to = p2;
        Point nextControl;
        if (k + 1 < count) {
          PointFromPolar(r, a - step / 2 - (k + 1) * step, &centre, nextControl);
          to = Point{static_cast<int32_t>((static_cast<int64_t>(control.x) + nextControl.x) >> 1),
                     static_cast<int32_t>((static_cast<int64_t>(control.y) + nextControl.y) >> 1)};
        }
        AddFillCurve(QuadCurve{from, control, to, 0});
        from = to;
        control = nextControl;
      }
      return;
    }
  }
  AddFillLine(p1, p2);
}

void EdgeBuilder::AddThinLine(const QuadCurve& c) {
  AddThinBand(c);
}

void EdgeBuilder::AddThinCurve(const QuadCurve& c, int32_t splits) {
  // Halve while a piece bends across the axes, so that one shift direction
  // suits each piece.
  if (splits < kMaxThinSplits && QuadCurve::Flatness(c) > 2) {
    const bool legsDiffer = MostlyHorizontal(c.anchor1, c.control) != MostlyHorizontal(c.control, c.anchor2);
    const bool monotonic =
        Between(c.anchor1.y, c.control.y, c.anchor2.y) && Between(c.anchor1.x, c.control.x, c.anchor2.x);
    if (legsDiffer || !monotonic) {
      QuadCurve left, right;
      QuadCurve::SplitHalf(c, left, right);
      AddThinCurve(left, splits + 1);
      AddThinCurve(right, splits + 1);
      return;
    }
  }
  AddThinBand(c);
}

void EdgeBuilder::AddThinBand(const QuadCurve& c) {
  const bool horizontal = MostlyHorizontal(c.anchor1, c.anchor2);
  int32_t s;
  if (horizontal) {
    s = c.anchor1.x < c.anchor2.x ? -1 : (c.anchor1.x == c.anchor2.x ? 0 : 1);
  } else {
    s = c.anchor2.y < c.anchor1.y ? -1 : (c.anchor2.y == c.anchor1.y ? 0 : 1);
  }
  int32_t shiftA = 0;
  int32_t shiftB = 0;
  switch (strokeWidth) {
    case 1: {
      const bool shiftsB = horizontal ? c.anchor1.x < c.anchor2.x : c.anchor2.y < c.anchor1.y;
      (shiftsB ? shiftB : shiftA) = 1;
      break;
    }
    case 2:
      shiftA = s;
      shiftB = -s;
      break;
    default:  // 3
      shiftA = s;
      shiftB = -2 * s;
      break;
  }
  auto shifted = [horizontal](const Point& p, int32_t d) {
    return horizontal ? Point{p.x, WrapAdd(p.y, d)} : Point{WrapAdd(p.x, d), p.y};
  };
  const Point a1 = shifted(c.anchor1, shiftA);
  const Point a2 = shifted(c.anchor2, shiftA);
  const Point b1 = shifted(c.anchor1, shiftB);
  const Point b2 = shifted(c.anchor2, shiftB);

  if (c.isLine) {
    AddFillLine(a2, a1);
    AddFillLine(b1, b2);
  } else {
    AddFillCurve(QuadCurve{a2, shifted(c.control, shiftA), a1, 0});
    AddFillCurve(QuadCurve{b1, shifted(c.control, shiftB), b2, 0});
  }

  if (pending) {
    AddFillLine(a1, lastEndLeft);
    AddFillLine(lastEndRight, b1);
  } else {
    firstStartLeft = a1;
    firstStartCentre = c.anchor1;
    firstStartRight = b1;
    pending = true;
  }
  lastEndLeft = a2;
  lastEndCentre = c.anchor2;
  lastEndRight = b2;
}

void EdgeBuilder::EndStroke() {
  if (PassThrough() || !pending) return;
  // A second EndStroke (a move right after the end of a stroke) must not add
  // the caps again: unmatched cap edges would flood the rest of the row.
  pending = false;
  if (Same(lastEndCentre, firstStartCentre)) {
    if (wide) {
      AddRoundJoin(firstStartLeft, lastEndLeft, lastEndCentre);
      AddRoundJoin(lastEndRight, firstStartRight, lastEndCentre);
    } else {
      AddFillLine(firstStartLeft, lastEndLeft);
      AddFillLine(lastEndRight, firstStartRight);
    }
  } else if (wide) {
    AddRoundJoin(firstStartLeft, firstStartRight, firstStartCentre);
    AddRoundJoin(lastEndRight, lastEndLeft, lastEndCentre);
  } else {
    AddFillLine(firstStartLeft, firstStartRight);
    AddFillLine(lastEndRight, lastEndLeft);
  }
}
