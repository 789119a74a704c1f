/*
 * Checks 16.16 fixed-point arithmetic, integer points, rectangles with inclusive edges, 2x3
 * matrices and interpolation. Edge cases and rounding are pinned by tables of worked values.
 * Broader coverage comes from running the fast integer routines beside slower models: a 128-bit
 * division, a grid of covered cells and plain double arithmetic. Random inputs come from
 * generators with fixed seeds, created inside each test, so the tests share no state and can run
 * in any order.
 */
#include "foundation/Geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// 1.0 in 16.16 fixed point. It also serves as the unit for angles, so 90 * kOne means 90 degrees,
// and as the end point t = 1 of an interpolation.
constexpr int32_t kOne = 0x10000;

TEST(GeometryFixed, FixedMulTable) {
  struct Case {
    int32_t a, b, expected;
  };
  // The product is rounded by adding half a unit and shifting down, so halves go toward plus
  // infinity. For -3 * 0x8000 that is -98304 + 32768 = -65536, and the shift by 16 gives -1.
  const Case cases[] = {
      {kOne, 12345, 12345},
      {kOne, -7, -7},
      {kOne, INT32_MIN, INT32_MIN},
      {1, 0x8000, 1},    // +0.5 rounds up
      {-1, 0x8000, 0},   // -0.5 rounds up too
      {-3, 0x8000, -1},  // -1.5 -> -1
      {3, 0x8000, 2},    // 1.5 -> 2
      {0x18000, 0x18000, 0x24000},
      {-0x18000, 0x18000, -0x24000},
      {0, INT32_MIN, 0},
      {INT32_MIN, INT32_MIN, 0},                                  // 2^46 truncated to 32 bits
      {0x7FFF0000, 2 * kOne, static_cast<int32_t>(0xFFFE0000u)},  // wraps, no saturation
  };
  for (const Case& c : cases) EXPECT_EQ(FixedMul(c.a, c.b), c.expected) << c.a << " * " << c.b;
}

TEST(GeometryFixed, FixedDivTable) {
  struct Case {
    int32_t a, b, expected;
  };
  // Division rounds halves away from zero, unlike FixedMul, so changing the sign of an operand
  // changes just the sign of the result. 2/3 is 131072 / 3 = 43690.67, which gives 43691, and -2/3
  // gives -43691. With a zero divisor the sign of the dividend picks the limit, and 0 counts as
  // positive.
  const Case cases[] = {
      {1, 3, 21845},
      {2, 3, 43691},
      {-2, 3, -43691},
      {2, -3, -43691},
      {-2, -3, 43691},
      {0, 5, 0},
      {0, -5, 0},
      {5, 0, INT32_MAX},
      {0, 0, INT32_MAX},
      {-5, 0, INT32_MIN},
      {0x8000, 1, INT32_MAX},
      {-0x8000, 1, INT32_MIN},
      {0x7FFF, 1, 0x7FFF0000},
      {kOne, 2 * kOne, 0x8000},
      {INT32_MIN, INT32_MIN, kOne},  // both magnitudes count as INT32_MAX
  };
  for (const Case& c : cases) EXPECT_EQ(FixedDiv(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

// The quotient a * 2^s / b rounded half away from zero, computed exactly.
int32_t ReferenceDivShift(int32_t a, int32_t b, int32_t s) {
  if (b == 0) return a >= 0 ? INT32_MAX : INT32_MIN;
  const bool negative = (a < 0) != (b < 0);
  // INT32_MIN is treated as -INT32_MAX, so INT32_MIN / 1 with s = 0 gives -INT32_MAX and not
  // INT32_MIN. Replacing this with the true magnitude 2^31 would make the reference disagree with
  // the expected table entry for INT32_MIN.
  auto magnitude = [](int32_t v) -> __int128 {
    if (v == INT32_MIN) return INT32_MAX;
    return v < 0 ? -static_cast<__int128>(v) : v;
  };
  // With s up to 31 the numerator stays below 2^62, and doubling it below still fits easily in 128
  // bits, so nothing is lost before the division.
  const __int128 num = magnitude(a) << s;
  const __int128 den = magnitude(b);
  // Working on magnitudes turns floor(x + 1/2) into rounding away from zero once the sign is put
  // back. For 2/3 with s = 16 this is (262144 + 3) / 6 = 43691.
  const __int128 q = (2 * num + den) / (2 * den);  // floor(num/den + 1/2)
  // Saturation is decided on the magnitude before the narrowing cast. A negative quotient of
  // exactly 2^31 also lands here and gives INT32_MIN, which is its exact value.
  if (q >= (static_cast<__int128>(1) << 31)) return negative ? INT32_MIN : INT32_MAX;
  return static_cast<int32_t>(negative ? -q : q);
}

TEST(GeometryFixed, FixedDivShiftMatchesExactReference) {
  std::vector<int32_t> values = {0,          1,         -1,         2,          3,          -3,
                                 0x7FFF,     0x8000,    -0x8000,    0xFFFF,     kOne,       -kOne,
                                 0x7FFFFFFF, INT32_MIN, -INT32_MAX, 0x40000000, 0x3FFFFFFF, 46341};
  std::mt19937 rng(1234);
  for (int i = 0; i < 200; i++) {
    // Picking the number of significant bits first spreads the samples over small and large
    // magnitudes. With bits = 4 the arithmetic shift by 28 leaves a value from -8 to 7, while raw
    // 32-bit draws would nearly all be huge.
    const int bits = 1 + static_cast<int>(rng() % 31);
    values.push_back(static_cast<int32_t>(rng()) >> (32 - bits));
  }
  for (int32_t s : {0, 1, 8, 15, 16, 17, 20, 31}) {
    for (int32_t a : values) {
      for (int32_t b : values) {
        ASSERT_EQ(FixedDivShift(a, b, s), ReferenceDivShift(a, b, s)) << a << " / " << b << " s=" << s;
      }
    }
  }
  for (int i = 0; i < 200000; i++) {
    const int32_t a = static_cast<int32_t>(rng());
    // The shift of 0 to 31 makes divisors of all sizes, including 0 and -1, so ordinary, saturated
    // and zero-divisor results all come up in this loop.
    const int32_t b = static_cast<int32_t>(rng()) >> (rng() % 32);
    ASSERT_EQ(FixedDiv(a, b), ReferenceDivShift(a, b, 16)) << a << " / " << b;
  }
}

TEST(GeometryPoint, LengthTable) {
  for (int i = 0; i <= 64; i++) {
    // Entry i is the length of a vector whose larger component is 1 and whose smaller one is i/64,
    // scaled by 2^20. At i = 64 it is sqrt(2) * 1048576 = 1482910.4, stored as 0x16A09E.
    const double exact = std::sqrt(1.0 + (i / 64.0) * (i / 64.0)) * 1048576.0;
    EXPECT_EQ(kPointLengthTable[i], static_cast<uint32_t>(std::lround(exact))) << i;
  }
  EXPECT_EQ(kPointLengthTable[0], 0x100000u);
  EXPECT_EQ(kPointLengthTable[64], 0x16A09Eu);
  // The extra entry repeats the last one. Interpolating between entries i and i + 1 at a ratio of
  // exactly 1 then has a neighbour to read, and the difference to it is zero.
  EXPECT_EQ(kPointLengthTable[65], kPointLengthTable[64]);
}

TEST(GeometryPoint, Lengths) {
  EXPECT_EQ(PointLength(3 * kOne, 4 * kOne), 5 * kOne);
  EXPECT_EQ(PointLength(-3, 4), 5);
  EXPECT_EQ(PointLength(0, 0), 0);
  EXPECT_EQ(PointLength(0, -77), 77);
  EXPECT_EQ(PointLength(1000, 1000), 1414);
  // The estimate adds both magnitudes and takes off half the smaller one, with the half rounded
  // down: 3 + 4 - (3 >> 1) = 6, where the true length is 5.
  EXPECT_EQ(PointLengthApprox(Point{3, 4}), 6);
  EXPECT_EQ(PointLengthApprox(Point{-10, 4}), 12);
  EXPECT_EQ(PointDistance(Point{10, 20}, Point{13, 24}), 5);
  EXPECT_EQ(PointDistanceApprox(Point{10, 20}, Point{13, 24}), 6);

  // Linear interpolation between entries 1/64 apart is good to h^2/8 relative.
  std::mt19937 rng(99);
  for (int i = 0; i < 20000; i++) {
    const int32_t x = static_cast<int32_t>(rng() % 2000001) - 1000000;
    const int32_t y = static_cast<int32_t>(rng() % 2000001) - 1000000;
    const double exact = std::hypot(static_cast<double>(x), static_cast<double>(y));
    // With h = 1/64 the interpolation error is at most 1/32768, about 3.05e-5 of the length. The
    // factor 4e-5 leaves a margin above that, and the constant 2 absorbs integer rounding, which
    // dominates for short vectors.
    ASSERT_NEAR(PointLength(x, y), exact, exact * 4e-5 + 2) << x << "," << y;
  }
}

TEST(GeometryPoint, ExtremeVectorsDoNotOverflow) {
  // INT32_MIN counts as INT32_MAX; lengths beyond INT32_MAX saturate.
  EXPECT_EQ(PointLength(INT32_MIN, 0), INT32_MAX);
  EXPECT_EQ(PointLength(0, INT32_MIN), INT32_MAX);
  EXPECT_EQ(PointLength(INT32_MIN, INT32_MIN), INT32_MAX);
  EXPECT_EQ(PointLength(INT32_MAX, INT32_MAX), INT32_MAX);
  EXPECT_EQ(PointLengthApprox(Point{INT32_MIN, INT32_MIN}), INT32_MAX);
  // A vector on an axis uses table entry 0, which is exactly 1.0, so 2^30 must come back
  // unchanged. Saturation may affect just the results that do not fit.
  EXPECT_EQ(PointLength(0x40000000, 0), 0x40000000);
}

// The octagonal estimate as first written, through unsigned magnitudes and a
// two-sided saturation, against the inline form on every size of input.
TEST(GeometryPoint, LengthApproxMatchesReference) {
  auto reference = [](int32_t x, int32_t y) {
    // Negating in unsigned arithmetic gives 2^31 for INT32_MIN, where a signed negation would
    // overflow. The clamp at the end brings such lengths back to INT32_MAX.
    const uint32_t ax = x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
    const uint32_t ay = y < 0 ? 0u - static_cast<uint32_t>(y) : static_cast<uint32_t>(y);
    const int64_t m = std::min<int64_t>(ax, ay);
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{ax} + ay - (m >> 1), INT32_MIN, INT32_MAX));
  };
  std::mt19937 rng(77);
  const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
  for (int32_t x : extremes) {
    for (int32_t y : extremes) ASSERT_EQ(PointLengthApprox(Point{x, y}), reference(x, y)) << x << "," << y;
  }
  for (int i = 0; i < 200000; i++) {
    const int32_t x = static_cast<int32_t>(rng()) >> (rng() % 32);
    const int32_t y = static_cast<int32_t>(rng()) >> (rng() % 32);
    ASSERT_EQ(PointLengthApprox(Point{x, y}), reference(x, y)) << x << "," << y;
    const Point q{static_cast<int32_t>(rng()) >> (rng() % 32), static_cast<int32_t>(rng()) >> (rng() % 32)};
    // The differences wrap modulo 2^32, and PointDistanceApprox is held to the same result. For x
    // = INT32_MAX and q.x = -1 the difference becomes INT32_MIN, whose magnitude then saturates. A
    // distance computed in 64 bits would disagree for far-apart points.
    const int32_t dx = static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(q.x));
    const int32_t dy = static_cast<int32_t>(static_cast<uint32_t>(y) - static_cast<uint32_t>(q.y));
    ASSERT_EQ(PointDistanceApprox(Point{x, y}, q), reference(dx, dy));
  }
}

TEST(GeometryPoint, ScaleLerpNormalize) {
  Point out;
  PointScale(Point{100, -100}, 0x8000, out);
  EXPECT_EQ(out.x, 50);
  EXPECT_EQ(out.y, -50);

  // The result is from + (to - from) * t, so y is 40 + 160 / 4 = 80. Swapping the two points would
  // give 75 and 160, which this case tells apart.
  PointLerp(Point{100, 200}, Point{0, 40}, 0x4000, out);  // to, from
  EXPECT_EQ(out.x, 25);
  EXPECT_EQ(out.y, 80);

  // A zero vector has no direction to scale, so it must stay zero whatever length is asked for.
  Point zero{0, 0};
  PointNormalize(zero, 1000);
  EXPECT_EQ(zero.x, 0);
  EXPECT_EQ(zero.y, 0);

  Point v{30, 40};
  PointNormalize(v, 1000);
  EXPECT_EQ(v.x, 600);
  EXPECT_EQ(v.y, 800);
}

TEST(GeometryPoint, PolarAndAngle) {
  Point out;
  // A null origin stands for (0, 0). With an origin the offset is added to it, as in 10 - 1000 =
  // -990 below.
  PointFromPolar(1000, 90 * kOne, nullptr, out);
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.y, 1000);
  const Point origin{10, 20};
  PointFromPolar(1000, 180 * kOne, &origin, out);
  EXPECT_EQ(out.x, -990);
  EXPECT_EQ(out.y, 20);

  EXPECT_EQ(PointAngle(Point{0, 5}), 90 * kOne);
  EXPECT_EQ(PointAngle(Point{-5, 0}), 180 * kOne);
  EXPECT_EQ(PointAngle(Point{15, 25}, &origin), 45 * kOne);
}

// Rectangles against a model that lists the integer cells they cover.
struct CellModel {
  // The grid spans -4 to 4. Random rectangles stay within -3 to 3 and random points within -4 to
  // 4, which leaves a border cell on every side for points outside a rectangle. Widening those
  // draws means widening this range too.
  static constexpr int kLo = -4, kHi = 4, kSize = kHi - kLo + 1;
  bool cell[kSize][kSize] = {};

  static CellModel Of(const Rect& r) {
    CellModel m;
    if (RectIsEmpty(r)) return m;
    // Both limits are included, so a rectangle with xmin == xmax still covers one column.
    // Subtracting kLo maps -4 to index 0; there is no bounds check, so a non-empty rectangle has
    // to lie within the grid.
    for (int x = r.xmin; x <= r.xmax; x++)
      for (int y = r.ymin; y <= r.ymax; y++) m.cell[x - kLo][y - kLo] = true;
    return m;
  }
  bool Empty() const {
    for (auto& col : cell)
      for (bool c : col)
        if (c) return false;
    return true;
  }
  // The bounding rectangle of the covered cells.
  Rect Bounds() const {
    Rect r;
    // With no covered cell the result keeps the form RectSetEmpty gives, which is what SameRect
    // later compares against.
    RectSetEmpty(r);
    for (int x = kLo; x <= kHi; x++)
      for (int y = kLo; y <= kHi; y++)
        if (cell[x - kLo][y - kLo]) {
          if (RectIsEmpty(r)) {
            // Rect lists xmin, xmax, ymin, ymax, not corner by corner. The first cell found
            // becomes a one-cell rectangle, and later cells stretch it.
            r = Rect{x, x, y, y};
          } else {
            r.xmin = std::min(r.xmin, x);
            r.xmax = std::max(r.xmax, x);
            r.ymin = std::min(r.ymin, y);
            r.ymax = std::max(r.ymax, y);
          }
        }
    return r;
  }
};

bool SameRect(const Rect& a, const Rect& b) {
  // Empty rectangles get no special treatment here. An operation with an empty result therefore
  // passes only if its four fields equal those of RectSetEmpty.
  return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

TEST(GeometryRect, OperationsMatchCellModel) {
  std::mt19937 rng(5);
  auto randomRect = [&rng]() {
    Rect r;
    // About one rectangle in six is empty. The others get their corners in random order, so
    // RectFromCorners has to sort them.
    if (rng() % 6 == 0) return RectSetEmpty(r);
    const int32_t x1 = static_cast<int32_t>(rng() % 7) - 3, x2 = static_cast<int32_t>(rng() % 7) - 3;
    const int32_t y1 = static_cast<int32_t>(rng() % 7) - 3, y2 = static_cast<int32_t>(rng() % 7) - 3;
    return RectFromCorners(x1, y1, x2, y2, r);
  };
  for (int i = 0; i < 5000; i++) {
    const Rect r1 = randomRect();
    const Rect r2 = randomRect();
    const CellModel m1 = CellModel::Of(r1), m2 = CellModel::Of(r2);
    CellModel both, either;
    bool overlap = false;
    for (int x = 0; x < CellModel::kSize; x++)
      for (int y = 0; y < CellModel::kSize; y++) {
        both.cell[x][y] = m1.cell[x][y] && m2.cell[x][y];
        either.cell[x][y] = m1.cell[x][y] || m2.cell[x][y];
        overlap = overlap || both.cell[x][y];
      }
    Rect out;
    RectIntersect(r1, r2, out);
    EXPECT_TRUE(SameRect(out, both.Bounds()));
    RectUnion(r1, r2, out);
    // A union is compared with the bounding box of the combined cells, since two separate
    // rectangles also enclose cells that neither covers. An intersection of two rectangles is
    // itself a rectangle, so its box is exact.
    EXPECT_TRUE(SameRect(out, either.Bounds()));
    // An empty second rectangle is not tested specially; keep to the cases
    // where the answer is the geometric one.
    if (!RectIsEmpty(r2)) {
      EXPECT_EQ(RectsOverlap(r1, r2), overlap);
    }
    const Point p{static_cast<int32_t>(rng() % 9) - 4, static_cast<int32_t>(rng() % 9) - 4};
    if (!RectIsEmpty(r1)) {
      EXPECT_EQ(RectContainsPoint(r1, p), m1.cell[p.x - CellModel::kLo][p.y - CellModel::kLo]);
    }
    Rect grown = r1;
    // When r1 is empty the model holds just the cell of p, so adding a point to an empty rectangle
    // must give the one-cell rectangle at that point.
    RectAddPoint(p, grown);
    CellModel withPoint = m1;
    withPoint.cell[p.x - CellModel::kLo][p.y - CellModel::kLo] = true;
    EXPECT_TRUE(SameRect(grown, withPoint.Bounds()));
  }
}

TEST(GeometryRect, SharedEdgesAndEmptiness) {
  // Edges are inclusive: a and b share the column x = 10 and so overlap, while c starts one unit
  // later at 11 and does not touch a.
  Rect a{0, 10, 0, 10}, b{10, 20, 0, 10}, c{11, 20, 0, 10}, e, out;
  RectSetEmpty(e);
  RectIntersect(a, b, out);
  EXPECT_TRUE(SameRect(out, Rect{10, 10, 0, 10}));
  RectIntersect(a, c, out);
  EXPECT_TRUE(RectIsEmpty(out));
  EXPECT_TRUE(RectsOverlap(a, b));
  EXPECT_FALSE(RectsOverlap(a, c));
  EXPECT_FALSE(RectsOverlap(e, a));
  RectUnion(e, a, out);
  EXPECT_TRUE(SameRect(out, a));
  RectUnion(a, e, out);
  EXPECT_TRUE(SameRect(out, a));

  // Two empty rectangles match at tolerance 0, but an empty one does not match a real one even at
  // tolerance 1000. For real rectangles a difference equal to the tolerance still passes.
  EXPECT_TRUE(RectsNearlyEqual(e, e, 0));
  EXPECT_FALSE(RectsNearlyEqual(e, a, 1000));
  EXPECT_TRUE(RectsNearlyEqual(a, Rect{1, 9, -1, 11}, 1));
  EXPECT_FALSE(RectsNearlyEqual(a, Rect{2, 10, 0, 10}, 1));

  Rect r = e;
  RectOffset(5, 5, r);
  EXPECT_TRUE(RectIsEmpty(r));
  RectInflate(5, r);
  EXPECT_TRUE(RectIsEmpty(r));
  r = a;
  RectOffset(5, -5, r);
  EXPECT_TRUE(SameRect(r, Rect{5, 15, -5, 5}));
  r = a;
  RectInset(5, r);
  EXPECT_TRUE(SameRect(r, Rect{5, 5, 5, 5}));  // a line is still a rectangle
  // Insetting the point-sized rectangle by 1 gives xmin = 6 and xmax = 4, and crossed edges must
  // be reported as empty. Inflating by -6 below crosses them in the same way.
  RectInset(1, r);
  EXPECT_TRUE(RectIsEmpty(r));
  r = a;
  RectInflate(-6, r);
  EXPECT_TRUE(RectIsEmpty(r));
  r = a;
  RectInflate(2, r);
  EXPECT_TRUE(SameRect(r, Rect{-2, 12, -2, 12}));
}

TEST(GeometryRect, AnchorsDiagonalDistance) {
  const Rect r{-10, 21, 4, 9};
  // Anchors 0 to 3 are the corners, starting at (xmin, ymax) and passing through (xmax, ymax),
  // (xmax, ymin) and (xmin, ymin). Then come the middles of the ymax, xmax, ymin and xmax-opposite
  // edges, and 8 is the centre. The middles round down: (-10 + 21) >> 1 = 5 and (4 + 9) >> 1 = 6.
  const Point expected[9] = {{-10, 9}, {21, 9}, {21, 4}, {-10, 4}, {5, 9}, {21, 6}, {5, 4}, {-10, 6}, {5, 6}};
  for (int32_t anchor = 0; anchor < 9; anchor++) {
    Point p;
    RectAnchorPoint(r, anchor, p);
    EXPECT_EQ(p.x, expected[anchor].x) << anchor;
    EXPECT_EQ(p.y, expected[anchor].y) << anchor;
  }
  Point p;
  RectAnchorPoint(Rect{-3, 0, -3, 0}, 8, p);  // arithmetic shift rounds down
  EXPECT_EQ(p.x, -2);
  EXPECT_EQ(RectDiagonal(Rect{0, 30, 0, 40}), 50);
  // The gap is measured per axis, 13 - 10 = 3 and 14 - 10 = 4, and combined to 5. Where the ranges
  // overlap on one axis, that axis adds 0, so the next but one case is just 30 - 10 = 20.
  EXPECT_EQ(RectDistance(Rect{0, 10, 0, 10}, Rect{13, 20, 14, 20}), 5);
  EXPECT_EQ(RectDistance(Rect{13, 20, 14, 20}, Rect{0, 10, 0, 10}), 5);
  EXPECT_EQ(RectDistance(Rect{0, 10, 0, 10}, Rect{5, 20, 30, 40}), 20);
  EXPECT_EQ(RectDistance(Rect{0, 10, 0, 10}, Rect{10, 20, 10, 40}), 0);
}

Matrix FromDoubles(double a, double b, double c, double d, int32_t tx, int32_t ty) {
  // The linear entries are scaled to 16.16 and rounded to nearest, while tx and ty stay plain
  // integers.
  auto fx = [](double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); };
  return Matrix{fx(a), fx(b), fx(c), fx(d), tx, ty};
}

TEST(GeometryMatrix, TransformPoint) {
  const Matrix m{2 * kOne, 0, 0, kOne / 2, 10, -10};
  Point p{5, 7};
  // x becomes a*x + c*y + tx and y becomes b*x + d*y + ty. As input and output are the same point,
  // both old coordinates are needed before either is overwritten.
  MatrixTransformPoint(m, p, p);  // in place
  EXPECT_EQ(p.x, 20);
  EXPECT_EQ(p.y, -6);  // 3.5 rounds up to 4
  Matrix rot;
  MatrixRotate(90 * kOne, rot);
  EXPECT_EQ(rot.a, 0);
  EXPECT_EQ(rot.b, kOne);
  EXPECT_EQ(rot.c, -kOne);
  EXPECT_EQ(rot.d, 0);
  Point q;
  MatrixTransformPoint(rot, Point{100, 0}, q);
  EXPECT_EQ(q.x, 0);
  EXPECT_EQ(q.y, 100);
  Point v;
  MatrixTransformVector(m, Point{5, 7}, v);
  EXPECT_EQ(v.x, 10);
  EXPECT_EQ(v.y, 4);

  Rect r, empty;
  // The quarter turn maps (x, y) to (-y, x), so the y range 0 to 20 becomes x from -20 to 0.
  // Minimum and maximum swap, and the result must be ordered again.
  MatrixTransformRect(rot, Rect{0, 10, 0, 20}, r);
  EXPECT_TRUE(SameRect(r, Rect{-20, 0, 0, 10}));
  MatrixTransformRect(rot, RectSetEmpty(empty), r);
  EXPECT_TRUE(RectIsEmpty(r));
}

TEST(GeometryMatrix, TransformDistance) {
  Matrix id;
  MatrixIdentity(id);
  EXPECT_EQ(MatrixTransformDistance(id, 1000), 1000);
  const Matrix tiny{1, 0, 0, 1, 0, 0};
  EXPECT_EQ(MatrixTransformDistance(tiny, 1), 1);  // never 0 for a positive distance
  EXPECT_EQ(MatrixTransformDistance(tiny, 0), 0);
  const Matrix twice{2 * kOne, 0, 0, 2 * kOne, 0, 0};
  EXPECT_NEAR(MatrixTransformDistance(twice, 1000), 2000, 1);
}

TEST(GeometryMatrix, ConcatMatchesDoubles) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  std::uniform_int_distribution<int32_t> t(-20000, 20000);
  for (int i = 0; i < 2000; i++) {
    // The order in which function arguments are evaluated is unspecified, so the same seed may
    // give other matrices under another compiler. The checks below do not depend on particular
    // values.
    const Matrix m1 = FromDoubles(u(rng), u(rng), u(rng), u(rng), t(rng), t(rng));
    const Matrix m2 = FromDoubles(u(rng), u(rng), u(rng), u(rng), t(rng), t(rng));
    Matrix out;
    MatrixConcat(m1, m2, out);
    auto f = [](int32_t v) { return v / 65536.0; };
    // m1 followed by m2: each product rounded separately, so two units at most.
    EXPECT_NEAR(out.a, (f(m1.a) * f(m2.a) + f(m1.b) * f(m2.c)) * 65536.0, 2);
    EXPECT_NEAR(out.b, (f(m1.a) * f(m2.b) + f(m1.b) * f(m2.d)) * 65536.0, 2);
    EXPECT_NEAR(out.c, (f(m1.c) * f(m2.a) + f(m1.d) * f(m2.c)) * 65536.0, 2);
    EXPECT_NEAR(out.d, (f(m1.c) * f(m2.b) + f(m1.d) * f(m2.d)) * 65536.0, 2);
    // The translation of m1 passes through the linear part of m2 before m2's own is added, which
    // fixes the order as m1 first.
    EXPECT_NEAR(out.tx, m1.tx * f(m2.a) + m1.ty * f(m2.c) + m2.tx, 2);
    EXPECT_NEAR(out.ty, m1.tx * f(m2.b) + m1.ty * f(m2.d) + m2.ty, 2);
    Matrix alias = m1;
    // Writing the result over an input must give exactly the same matrix, hence the tolerance of
    // 0.
    MatrixConcat(alias, m2, alias);
    EXPECT_TRUE(MatricesNearlyEqual(alias, out, 0));
  }
}

TEST(GeometryMatrix, InvertEdgeCases) {
  Matrix out;
  // A singular matrix yields the full identity, and its translation of 5, 5 is dropped as well.
  MatrixInvert(Matrix{kOne, kOne, kOne, kOne, 5, 5}, out);  // singular
  EXPECT_TRUE(MatricesNearlyEqual(out, Matrix{kOne, 0, 0, kOne, 0, 0}, 0));
  // The determinant is 0 here too, yet the result is not the identity: with b and c zero, the
  // reciprocal of a = 0 saturates to INT32_MAX.
  MatrixInvert(Matrix{0, 0, 0, kOne, 0, 0}, out);
  EXPECT_EQ(out.a, INT32_MAX);
  MatrixInvert(Matrix{2 * kOne, 0, 0, 2 * kOne, 100, -60}, out);
  EXPECT_TRUE(MatricesNearlyEqual(out, Matrix{0x8000, 0, 0, 0x8000, -50, 30}, 0));
  Matrix rot, inv, prod;
  MatrixRotate(30 * kOne, rot);
  rot.tx = 1234;
  rot.ty = -567;
  MatrixInvert(rot, inv);
  MatrixConcat(rot, inv, prod);
  EXPECT_TRUE(MatricesNearlyEqual(prod, Matrix{kOne, 0, 0, kOne, 0, 0}, 4));
  // Entries of 2^29 and more are defined too (no shift by 32).
  MatrixInvert(Matrix{0x40000000, 0x20000000, 0x10000000, 0x40000000, 0, 0}, out);
  // No result is compared for these two calls; they just have to run without an invalid shift or
  // signed overflow, which a sanitizer build would report.
  MatrixInvert(Matrix{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MIN}, out);
}

TEST(GeometryMatrix, InvertThenConcatIsIdentity) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> angle(0, 6.283185307179586), scale(0.25, 8.0), shear(-0.5, 0.5);
  std::uniform_int_distribution<int32_t> t(-100000, 100000);
  for (int i = 0; i < 5000; i++) {
    // rotation * scale * shear keeps the condition number bounded.
    const double th = angle(rng), sx = scale(rng), sy = scale(rng), sh = shear(rng);
    // Shear cancels out of the determinant, which is sx * sy and so lies between 1/16 and 64. No
    // generated matrix comes close to singular.
    const double a = std::cos(th) * sx, b = std::sin(th) * sx;
    const double c = (-std::sin(th) + sh * std::cos(th)) * sy, d = (std::cos(th) + sh * std::sin(th)) * sy;
    const Matrix m = FromDoubles(a, b, c, d, t(rng), t(rng));
    Matrix inv, prod;
    MatrixInvert(m, inv);
    MatrixConcat(m, inv, prod);
    // Entries of up to 8 with inverses of up to 4 (plus shear): a few units of 2^-16 in the
    // linear part, and translations of 10^5 twips through it.
    ASSERT_TRUE(MatricesNearlyEqual(prod, Matrix{kOne, 0, 0, kOne, 0, 0}, 48))
        << prod.a << " " << prod.b << " " << prod.c << " " << prod.d << " " << prod.tx << " " << prod.ty;
    Matrix alias = m;
    MatrixInvert(alias, alias);
    ASSERT_TRUE(MatricesNearlyEqual(alias, inv, 0));
  }
}

TEST(GeometryMatrix, RectToRectAndSimple) {
  Matrix m;
  MatrixRectToRect(Rect{0, 100, 0, 200}, Rect{10, 60, 20, 420}, m);
  EXPECT_TRUE(MatricesNearlyEqual(m, Matrix{0x8000, 0, 0, 2 * kOne, 10, 20}, 0));
  // y is anchored at ymax: ty = 50 - round(107 / 2).
  MatrixRectToRect(Rect{5, 105, 7, 107}, Rect{0, 50, 0, 50}, m);
  EXPECT_EQ(m.ty, 50 - 54);
  // The scale is 0.5, and 5 * 0.5 = 2.5 rounds up to 3 before it is subtracted from the target's
  // xmin.
  EXPECT_EQ(m.tx, 0 - 3);
  // A zero-width source divides by 1.
  MatrixRectToRect(Rect{0, 0, 0, 0}, Rect{0, 3, 0, 3}, m);
  EXPECT_EQ(m.a, 3 * kOne);

  struct Case {
    Matrix m;
    bool simple;
  };
  // Off-diagonal entries of up to 16 units either way are tolerated, and 17 is not. The INT32_MIN
  // entry catches a magnitude test that negates it and gets a negative number back.
  const Case cases[] = {
      {{kOne, 0, 0, kOne, 0, 0}, true},
      {{kOne, 16, -16, kOne, 9, 9}, true},
      {{kOne, 17, 0, kOne, 0, 0}, false},
      {{kOne, 0, -17, kOne, 0, 0}, false},
      {{0, 0, 0, kOne, 0, 0}, false},
      {{kOne, 0, 0, -1, 0, 0}, false},
      {{kOne, INT32_MIN, 0, kOne, 0, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatrixIsSimple(c.m), c.simple);
}

TEST(GeometryInterpolate, AllForms) {
  Rect r;
  InterpolateRect(Rect{0, 100, -100, 0}, Rect{100, 300, 100, 1}, 0x8000, r);
  EXPECT_TRUE(SameRect(r, Rect{50, 200, 0, 1}));  // 0.5 rounds up

  const Matrix from{kOne, 0, 0, kOne, 0, 0}, to{3 * kOne, kOne, -kOne, kOne, 200, -200};
  Matrix m;
  InterpolateMatrix(from, to, 0, m);
  EXPECT_TRUE(MatricesNearlyEqual(m, from, 0));
  InterpolateMatrix(from, to, kOne, m);
  EXPECT_TRUE(MatricesNearlyEqual(m, to, 0));
  InterpolateMatrix(from, to, 0x4000, m);
  EXPECT_TRUE(MatricesNearlyEqual(m, Matrix{0x18000, 0x4000, -0x4000, kOne, 50, -50}, 0));

  Color16 c;
  InterpolateColor16(Color16{0, 255, 10, 255}, Color16{255, 0, 20, 128}, 0x8000, c);
  // One channel rises and the other falls through 127.5, and both give 128, so halves round upward
  // regardless of direction.
  EXPECT_EQ(c.blue, 128);
  EXPECT_EQ(c.green, 128);  // 127.5 rounds up
  EXPECT_EQ(c.red, 15);
  EXPECT_EQ(c.alpha, 192);  // 191.5 rounds up

  PackedRGBA out = 0;
  InterpolateRGBA(0x00000000u, 0xFF804020u, 0x8000, out);
  EXPECT_EQ(out, 0x80402010u);
  // Outside 0 to kOne the colour is held at the nearer end. Extrapolating could push a channel
  // beyond its 8 bits and into its neighbour.
  for (int32_t t : {0, -1, INT32_MIN}) {
    InterpolateRGBA(0x11223344u, 0xFF804020u, t, out);
    EXPECT_EQ(out, 0x11223344u);
  }
  for (int32_t t : {kOne, kOne + 1, INT32_MAX}) {
    InterpolateRGBA(0x11223344u, 0xFF804020u, t, out);
    EXPECT_EQ(out, 0xFF804020u);
  }
}

}  // namespace
