// Stage geometry in integers: coordinates in twips, scale and rotation terms
// in 16.16 fixed point. Every result is bit-exact, because hit tests, dirty
// rectangles and cached render records compare values computed by different
// callers; nothing here touches floating point.
//
// Sums and differences of coordinates wrap in 32 bits like the rest of the
// engine's integer arithmetic; they are done on unsigned values so the wrap
// is defined behaviour.
#pragma once
#include <cstdint>

#include "foundation/Color16.h"

struct Point {
  int32_t x = 0;
  int32_t y = 0;
};

// Edges are inclusive: xmin == xmax is a non-empty line one unit wide. The
// empty rectangle has every field kRectEmpty; emptiness is tested on xmin.
struct Rect {
  int32_t xmin = 0;
  int32_t xmax = 0;
  int32_t ymin = 0;
  int32_t ymax = 0;
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty; a..d are 16.16, tx/ty twips.
struct Matrix {
  int32_t a = 0x10000;
  int32_t b = 0;
  int32_t c = 0;
  int32_t d = 0x10000;
  int32_t tx = 0;
  int32_t ty = 0;
};

constexpr int32_t kRectEmpty = INT32_MIN;
constexpr int32_t kFixedOne = 0x10000;

// Entry i (0..64) is round(sqrt(1 + (i/64)^2) * 2^20); entry 65 repeats 64 so
// the interpolation at ratio 1.0 stays inside the table.
extern const uint32_t kPointLengthTable[66];

namespace geometry_detail {
inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
}  // namespace geometry_detail

// (a*b) / 2^16 rounded half up (towards plus infinity), truncated to 32 bits.
inline int32_t FixedMul(int32_t a, int32_t b) {
  const int64_t p = static_cast<int64_t>(a) * b;
  return static_cast<int32_t>((p >> 16) + ((p >> 15) & 1));
}

// (a * 2^s) / b rounded half away from zero, saturating to INT32_MAX/INT32_MIN
// by the sign of the quotient; b == 0 saturates by the sign of a. The
// magnitude of INT32_MIN counts as INT32_MAX. s is meaningful in 0 < s < 32;
// other values are clamped into 0..31.
int32_t FixedDivShift(int32_t a, int32_t b, int32_t s);
inline int32_t FixedDiv(int32_t a, int32_t b) {
  return FixedDivShift(a, b, 16);
}

// Points. Lengths are in the units of the coordinates.
void PointScale(const Point& point, int32_t factor, Point& out);
// out = from + t*(to - from); note the argument order.
void PointLerp(const Point& to, const Point& from, int32_t t, Point& out);
// Octagonal estimate |x| + |y| - min(|x|, |y|)/2, saturated at INT32_MAX.
// Inline: curve flatness tests call it for every piece of every edge.
inline int32_t PointLengthApprox(const Point& v) {
  const int64_t ax = v.x < 0 ? -static_cast<int64_t>(v.x) : v.x;
  const int64_t ay = v.y < 0 ? -static_cast<int64_t>(v.y) : v.y;
  const int64_t m = ax < ay ? ax : ay;
  const int64_t length = ax + ay - (m >> 1);  // never negative
  return length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
}
// sqrt(x^2 + y^2) through the length table.
int32_t PointLength(const Point& v);
inline int32_t PointLength(int32_t x, int32_t y) {
  return PointLength(Point{x, y});
}
int32_t PointDistance(const Point& p, const Point& q);
inline int32_t PointDistanceApprox(const Point& p, const Point& q) {
  return PointLengthApprox(Point{geometry_detail::WrapSub(p.x, q.x), geometry_detail::WrapSub(p.y, q.y)});
}
// The direction of the vector (of vector - origin when one is given) in
// 16.16 degrees, (-180, 180].
int32_t PointAngle(const Point& v, const Point* origin = nullptr);
// length at angle (16.16 degrees), plus the origin when given.
void PointFromPolar(int32_t length, int32_t angle, const Point* origin, Point& out);
// Scales the vector to the target length; a zero vector is left unchanged.
void PointNormalize(Point& v, int32_t target);

// Rectangles.
Rect& RectFromCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Rect& out);
void RectFromPoint(const Point& point, Rect& out);
Rect& RectSetEmpty(Rect& rect);
inline bool RectIsEmpty(const Rect& rect) {
  return rect.xmin == kRectEmpty;
}
void RectOffset(int32_t dx, int32_t dy, Rect& rect);
void RectInset(int32_t d, Rect& rect);
void RectInflate(int32_t d, Rect& rect);
// Empties a rectangle whose maximum lies below its minimum on either axis.
void RectValidate(Rect& rect);
// 0 (xmin, ymax), 1 (xmax, ymax), 2 (xmax, ymin), 3 (xmin, ymin), 4 (midx, ymax),
// 5 (xmax, midy), 6 (midx, ymin), 7 (xmin, midy), anything else the centre.
void RectAnchorPoint(const Rect& rect, int32_t anchor, Point& out);
void RectUnion(const Rect& r1, const Rect& r2, Rect& out);
void RectAddPoint(const Point& point, Rect& rect);
// Rectangles that share only an edge intersect in a line.
void RectIntersect(const Rect& r1, const Rect& r2, Rect& out);
bool RectsOverlap(const Rect& r1, const Rect& r2);
// Inclusive on all four edges; an empty rectangle is not tested specially.
bool RectContainsPoint(const Rect& rect, const Point& point);
bool RectsNearlyEqual(const Rect& r1, const Rect& r2, int32_t tolerance);
int32_t RectDiagonal(const Rect& rect);
// Length of the gap between two rectangles, 0 when they overlap on both axes.
int32_t RectDistance(const Rect& r1, const Rect& r2);

// Matrices.
Matrix& MatrixIdentity(Matrix& matrix);
void MatrixScale(int32_t sx, int32_t sy, Matrix& out);
void MatrixRotate(int32_t angle, Matrix& out);

// point and out may be the same object.
inline Point& MatrixTransformPoint(const Matrix& m, const Point& point, Point& out) {
  using geometry_detail::WrapAdd;
  const int32_t x = point.x;
  const int32_t y = point.y;
  int32_t nx = FixedMul(m.a, x);
  if (m.c != 0) nx = WrapAdd(nx, FixedMul(m.c, y));
  int32_t ny = FixedMul(m.d, y);
  if (m.b != 0) ny = WrapAdd(ny, FixedMul(m.b, x));
  out.x = WrapAdd(nx, m.tx);
  out.y = WrapAdd(ny, m.ty);
  return out;
}
void MatrixTransformVector(const Matrix& m, const Point& v, Point& out);
// Bounding box of the four transformed corners; empty stays empty.
void MatrixTransformRect(const Matrix& m, const Rect& rect, Rect& out);
// A distance d mapped through the matrix's scale; a positive d never gives 0.
int32_t MatrixTransformDistance(const Matrix& m, int32_t d);
// out = m1 followed by m2; out may be either input.
void MatrixConcat(const Matrix& m1, const Matrix& m2, Matrix& out);
// A singular matrix inverts to the identity; out may be m.
void MatrixInvert(const Matrix& m, Matrix& out);
bool MatricesNearlyEqual(const Matrix& m1, const Matrix& m2, int32_t tolerance);
// Maps src onto dst, anchoring x at xmin and y at ymax.
void MatrixRectToRect(const Rect& src, const Rect& dst, Matrix& out);
// Unrotated with positive scales (shear terms of 16 or less are ignored).
bool MatrixIsSimple(const Matrix& m);

// Interpolation, t in 16.16 from 0 (from) to 0x10000 (to).
void InterpolateRect(const Rect& from, const Rect& to, int32_t t, Rect& out);
void InterpolateMatrix(const Matrix& from, const Matrix& to, int32_t t, Matrix& out);
void InterpolateColor16(const Color16& from, const Color16& to, int32_t t, Color16& out);
void InterpolateRGBA(PackedRGBA from, PackedRGBA to, int32_t t, PackedRGBA& out);
