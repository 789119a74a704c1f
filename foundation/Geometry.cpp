#include "foundation/Geometry.h"

#include "foundation/FixedTrig.h"

using geometry_detail::WrapAdd;
using geometry_detail::WrapSub;

const uint32_t kPointLengthTable[66] = {
    0x00100000, 0x00100080, 0x00100200, 0x0010047F, 0x001007FE, 0x00100C7B, 0x001011F6, 0x0010186D,
    0x00101FE0, 0x0010284D, 0x001031B3, 0x00103C0F, 0x00104761, 0x001053A5, 0x001060DB, 0x00106EFF,
    0x00107E0F, 0x00108E0A, 0x00109EEB, 0x0010B0B0, 0x0010C358, 0x0010D6DD, 0x0010EB3F, 0x00110078,
    0x00111688, 0x00112D69, 0x00114519, 0x00115D95, 0x001176D9, 0x001190E2, 0x0011ABAC, 0x0011C735,
    0x0011E378, 0x00120072, 0x00121E20, 0x00123C7E, 0x00125B89, 0x00127B3E, 0x00129B98, 0x0012BC96,
    0x0012DE33, 0x0013006C, 0x0013233E, 0x001346A5, 0x00136A9F, 0x00138F28, 0x0013B43D, 0x0013D9DC,
    0x00140000, 0x001426A7, 0x00144DCF, 0x00147574, 0x00149D93, 0x0014C62A, 0x0014EF36, 0x001518B5,
    0x001542A2, 0x00156CFE, 0x001597C3, 0x0015C2F1, 0x0015EE85, 0x00161A7C, 0x001646D4, 0x0016738B,
    0x0016A09E, 0x0016A09E,
};

namespace {

// |v| as an unsigned value; INT32_MIN gives 0x80000000.
uint32_t Abs32(int32_t v) {
  return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// Lengths and magnitudes that do not fit saturate instead of turning negative.
int32_t Saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t Negate(int32_t v) {
  return static_cast<int32_t>(0u - static_cast<uint32_t>(v));
}

int32_t Lerp(int32_t from, int32_t to, int32_t t) {
  return WrapAdd(from, FixedMul(t, WrapSub(to, from)));
}

int32_t Min(int32_t a, int32_t b) {
  return a < b ? a : b;
}
int32_t Max(int32_t a, int32_t b) {
  return a > b ? a : b;
}

// Midpoint rounded down, without the overflow of a 32-bit sum.
int32_t Mid(int32_t low, int32_t high) {
  return static_cast<int32_t>((static_cast<int64_t>(low) + high) >> 1);
}

}  // namespace

int32_t FixedDivShift(int32_t a, int32_t b, int32_t s) {
  if (s < 0) s = 0;
  if (s > 31) s = 31;
  const bool negative = (a < 0) != (b < 0);
  const int32_t saturated = negative ? INT32_MIN : INT32_MAX;
  if (b == 0) return a >= 0 ? INT32_MAX : INT32_MIN;
  const uint32_t ma = a == INT32_MIN ? 0x7FFFFFFFu : Abs32(a);
  const uint32_t mb = b == INT32_MIN ? 0x7FFFFFFFu : Abs32(b);
  // ma / mb >= 2^(31 - s) exactly when ma / 2^(31 - s) >= mb, without dividing.
  if ((ma >> (31 - s)) >= mb) return saturated;
  const uint64_t dividend = static_cast<uint64_t>(ma) << s;
  uint64_t q;
  uint64_t r;
  if (dividend <= UINT32_MAX) {
    // The common small case: a 32-bit division is cheaper.
    const uint32_t d32 = static_cast<uint32_t>(dividend);
    q = d32 / mb;
    r = d32 % mb;
  } else {
    q = dividend / mb;
    r = dividend % mb;
  }
  if (2 * r >= mb) q++;
  if (q & 0x80000000u) return saturated;
  const int32_t result = static_cast<int32_t>(q);
  return negative ? -result : result;
}

void PointScale(const Point& point, int32_t factor, Point& out) {
  out.x = FixedMul(point.x, factor);
  out.y = FixedMul(point.y, factor);
}

void PointLerp(const Point& to, const Point& from, int32_t t, Point& out) {
  const Point a = to;
  const Point b = from;
  out.x = Lerp(b.x, a.x, t);
  out.y = Lerp(b.y, a.y, t);
}

int32_t PointLength(const Point& v) {
  // The magnitude of INT32_MIN counts as INT32_MAX, as in FixedDiv.
  const uint32_t ax = v.x == INT32_MIN ? 0x7FFFFFFFu : Abs32(v.x);
  const uint32_t ay = v.y == INT32_MIN ? 0x7FFFFFFFu : Abs32(v.y);
  const int32_t big = static_cast<int32_t>(ax > ay ? ax : ay);
  const int32_t small = static_cast<int32_t>(ax > ay ? ay : ax);
  if (big == 0) return 0;
  const uint32_t ratio = static_cast<uint32_t>(FixedDiv(small, big));  // 0..0x10000
  const uint32_t i = ratio >> 10;
  const uint32_t f = ratio & 0x3FF;
  const uint64_t k = ((1024 - f) * static_cast<uint64_t>(kPointLengthTable[i]) +
                      f * static_cast<uint64_t>(kPointLengthTable[i + 1])) >>
                     14;
  // FixedMul, kept in 64 bits so that lengths beyond INT32_MAX saturate.
  const int64_t p = static_cast<int64_t>(big) * static_cast<int64_t>(k);
  return Saturate((p >> 16) + ((p >> 15) & 1));
}

int32_t PointDistance(const Point& p, const Point& q) {
  return PointLength(Point{WrapSub(p.x, q.x), WrapSub(p.y, q.y)});
}

int32_t PointAngle(const Point& v, const Point* origin) {
  int32_t x = v.x;
  int32_t y = v.y;
  if (origin) {
    x = WrapSub(x, origin->x);
    y = WrapSub(y, origin->y);
  }
  return FixedAtan2(y, x, 16, 16);
}

void PointFromPolar(int32_t length, int32_t angle, const Point* origin, Point& out) {
  int32_t sine;
  int32_t cosine;
  FixedSinCos(angle, 16, 16, sine, cosine);
  int32_t x = FixedMul(length, cosine);
  int32_t y = FixedMul(length, sine);
  if (origin) {
    x = WrapAdd(x, origin->x);
    y = WrapAdd(y, origin->y);
  }
  out.x = x;
  out.y = y;
}

void PointNormalize(Point& v, int32_t target) {
  const int32_t length = PointLength(v);
  if (length <= 0) return;
  const int32_t f = FixedDiv(target, length);
  v.x = FixedMul(f, v.x);
  v.y = FixedMul(f, v.y);
}

Rect& RectFromCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Rect& out) {
  out.xmin = Min(x1, x2);
  out.xmax = Max(x1, x2);
  out.ymin = Min(y1, y2);
  out.ymax = Max(y1, y2);
  return out;
}

void RectFromPoint(const Point& point, Rect& out) {
  const Point p = point;
  out.xmin = out.xmax = p.x;
  out.ymin = out.ymax = p.y;
}

Rect& RectSetEmpty(Rect& rect) {
  rect.xmin = rect.xmax = rect.ymin = rect.ymax = kRectEmpty;
  return rect;
}

void RectOffset(int32_t dx, int32_t dy, Rect& rect) {
  if (RectIsEmpty(rect)) return;
  rect.xmin = WrapAdd(rect.xmin, dx);
  rect.xmax = WrapAdd(rect.xmax, dx);
  rect.ymin = WrapAdd(rect.ymin, dy);
  rect.ymax = WrapAdd(rect.ymax, dy);
}

void RectInset(int32_t d, Rect& rect) {
  if (RectIsEmpty(rect)) return;
  rect.xmin = WrapAdd(rect.xmin, d);
  rect.xmax = WrapSub(rect.xmax, d);
  rect.ymin = WrapAdd(rect.ymin, d);
  rect.ymax = WrapSub(rect.ymax, d);
  RectValidate(rect);
}

void RectInflate(int32_t d, Rect& rect) {
  if (RectIsEmpty(rect)) return;
  rect.xmin = WrapSub(rect.xmin, d);
  rect.xmax = WrapAdd(rect.xmax, d);
  rect.ymin = WrapSub(rect.ymin, d);
  rect.ymax = WrapAdd(rect.ymax, d);
  RectValidate(rect);
}

void RectValidate(Rect& rect) {
  if (rect.xmax < rect.xmin || rect.ymax < rect.ymin) RectSetEmpty(rect);
}

void RectAnchorPoint(const Rect& rect, int32_t anchor, Point& out) {
  const Rect r = rect;
  switch (anchor) {
    case 0:
      out = {r.xmin, r.ymax};
      break;
    case 1:
      out = {r.xmax, r.ymax};
      break;
    case 2:
      out = {r.xmax, r.ymin};
      break;
    case 3:
      out = {r.xmin, r.ymin};
      break;
    case 4:
      out = {Mid(r.xmin, r.xmax), r.ymax};
      break;
    case 5:
      out = {r.xmax, Mid(r.ymin, r.ymax)};
      break;
    case 6:
      out = {Mid(r.xmin, r.xmax), r.ymin};
      break;
    case 7:
      out = {r.xmin, Mid(r.ymin, r.ymax)};
      break;
    default:
      out = {Mid(r.xmin, r.xmax), Mid(r.ymin, r.ymax)};
      break;
  }
}

void RectUnion(const Rect& r1, const Rect& r2, Rect& out) {
  if (RectIsEmpty(r1)) {
    out = r2;
  } else if (RectIsEmpty(r2)) {
    out = r1;
  } else {
    out = Rect{Min(r1.xmin, r2.xmin), Max(r1.xmax, r2.xmax), Min(r1.ymin, r2.ymin), Max(r1.ymax, r2.ymax)};
  }
}

void RectAddPoint(const Point& point, Rect& rect) {
  if (RectIsEmpty(rect)) {
    RectFromPoint(point, rect);
    return;
  }
  if (point.x < rect.xmin) {
    rect.xmin = point.x;
  } else if (point.x > rect.xmax) {
    rect.xmax = point.x;
  }
  if (point.y < rect.ymin) {
    rect.ymin = point.y;
  } else if (point.y > rect.ymax) {
    rect.ymax = point.y;
  }
}

void RectIntersect(const Rect& r1, const Rect& r2, Rect& out) {
  if (RectIsEmpty(r1) || RectIsEmpty(r2)) {
    RectSetEmpty(out);
    return;
  }
  out = Rect{Max(r1.xmin, r2.xmin), Min(r1.xmax, r2.xmax), Max(r1.ymin, r2.ymin), Min(r1.ymax, r2.ymax)};
  RectValidate(out);
}

bool RectsOverlap(const Rect& r1, const Rect& r2) {
  if (RectIsEmpty(r1)) return false;
  return !(r2.xmax < r1.xmin || r1.xmax < r2.xmin || r2.ymax < r1.ymin || r1.ymax < r2.ymin);
}

bool RectContainsPoint(const Rect& rect, const Point& point) {
  return rect.xmin <= point.x && point.x <= rect.xmax && rect.ymin <= point.y && point.y <= rect.ymax;
}

bool RectsNearlyEqual(const Rect& r1, const Rect& r2, int32_t tolerance) {
  const bool e1 = RectIsEmpty(r1);
  const bool e2 = RectIsEmpty(r2);
  if (e1 || e2) return e1 && e2;
  auto near = [tolerance](int32_t u, int32_t v) {
    const int64_t diff = static_cast<int64_t>(u) - v;
    return (diff < 0 ? -diff : diff) <= tolerance;
  };
  return near(r1.xmin, r2.xmin) && near(r1.xmax, r2.xmax) && near(r1.ymin, r2.ymin) && near(r1.ymax, r2.ymax);
}

int32_t RectDiagonal(const Rect& rect) {
  return PointLength(WrapSub(rect.xmax, rect.xmin), WrapSub(rect.ymax, rect.ymin));
}

int32_t RectDistance(const Rect& r1, const Rect& r2) {
  int32_t dx = 0;
  if (r2.xmax < r1.xmin) {
    dx = WrapSub(r1.xmin, r2.xmax);
  } else if (r1.xmax < r2.xmin) {
    dx = WrapSub(r2.xmin, r1.xmax);
  }
  int32_t dy = 0;
  if (r2.ymax < r1.ymin) {
    dy = WrapSub(r1.ymin, r2.ymax);
  } else if (r1.ymax < r2.ymin) {
    dy = WrapSub(r2.ymin, r1.ymax);
  }
  return PointLength(dx, dy);
}

Matrix& MatrixIdentity(Matrix& matrix) {
  matrix = Matrix{kFixedOne, 0, 0, kFixedOne, 0, 0};
  return matrix;
}

void MatrixScale(int32_t sx, int32_t sy, Matrix& out) {
  out = Matrix{sx, 0, 0, sy, 0, 0};
}

void MatrixRotate(int32_t angle, Matrix& out) {
  int32_t sine;
  int32_t cosine;
  FixedSinCos(angle, 16, 16, sine, cosine);
  out = Matrix{cosine, sine, Negate(sine), cosine, 0, 0};
}

void MatrixTransformVector(const Matrix& m, const Point& v, Point& out) {
  const int32_t x = v.x;
  const int32_t y = v.y;
  int32_t nx = FixedMul(m.a, x);
  if (m.c != 0) nx = WrapAdd(nx, FixedMul(m.c, y));
  int32_t ny = FixedMul(m.d, y);
  if (m.b != 0) ny = WrapAdd(ny, FixedMul(m.b, x));
  out.x = nx;
  out.y = ny;
}

void MatrixTransformRect(const Matrix& m, const Rect& rect, Rect& out) {
  if (RectIsEmpty(rect)) {
    RectSetEmpty(out);
    return;
  }
  const Rect r = rect;
  Rect box;
  RectSetEmpty(box);
  for (int32_t anchor = 0; anchor < 4; anchor++) {
    Point corner;
    RectAnchorPoint(r, anchor, corner);
    MatrixTransformPoint(m, corner, corner);
    RectAddPoint(corner, box);
  }
  out = box;
}

int32_t MatrixTransformDistance(const Matrix& m, int32_t d) {
  Point v;
  MatrixTransformVector(m, Point{d, d}, v);
  const int32_t r = FixedMul(PointLength(v), 46341);  // 46341 / 65536 ~ 1/sqrt(2)
  if (d > 0 && r <= 0) return 1;
  return r;
}

void MatrixConcat(const Matrix& m1, const Matrix& m2, Matrix& out) {
  const Matrix p = m1;
  const Matrix q = m2;
  Matrix r;
  if (p.b == 0 && p.c == 0 && q.b == 0 && q.c == 0) {
    r.a = FixedMul(p.a, q.a);
    r.d = FixedMul(p.d, q.d);
    r.b = r.c = 0;
    r.tx = WrapAdd(FixedMul(p.tx, q.a), q.tx);
    r.ty = WrapAdd(FixedMul(p.ty, q.d), q.ty);
  } else {
    r.a = WrapAdd(FixedMul(p.a, q.a), FixedMul(p.b, q.c));
    r.b = WrapAdd(FixedMul(p.a, q.b), FixedMul(p.b, q.d));
    r.c = WrapAdd(FixedMul(p.c, q.a), FixedMul(p.d, q.c));
    r.d = WrapAdd(FixedMul(p.c, q.b), FixedMul(p.d, q.d));
    r.tx = WrapAdd(WrapAdd(FixedMul(p.tx, q.a), FixedMul(p.ty, q.c)), q.tx);
    r.ty = WrapAdd(WrapAdd(FixedMul(p.tx, q.b), FixedMul(p.ty, q.d)), q.ty);
  }
  out = r;
}

void MatrixInvert(const Matrix& matrix, Matrix& out) {
  const Matrix m = matrix;
  Matrix r;
  if (m.b == 0 && m.c == 0) {
    r.a = FixedDiv(kFixedOne, m.a);
    r.d = FixedDiv(kFixedOne, m.d);
    r.b = r.c = 0;
    r.tx = Negate(FixedMul(r.a, m.tx));
    r.ty = Negate(FixedMul(r.d, m.ty));
    out = r;
    return;
  }
  uint32_t v = Abs32(m.a) | Abs32(m.b) | Abs32(m.c) | Abs32(m.d);
  if (v == 0) {
    MatrixIdentity(out);
    return;
  }
  // Scale the determinant so its terms keep as many bits as 64-bit products
  // allow: n counts the free leading bits of the largest entry.
  int32_t n = 0;
  while ((v & 0xFF000000u) == 0) {
    v <<= 6;
    n += 6;
  }
  while ((v & 0xE0000000u) == 0) {
    v <<= 1;
    n += 1;
  }
  int32_t s = 2 * (16 - n);
  int32_t det;
  if (s <= 0) {
    det = static_cast<int32_t>(static_cast<uint32_t>(m.a) * static_cast<uint32_t>(m.d) -
                               static_cast<uint32_t>(m.b) * static_cast<uint32_t>(m.c));
    s = 0;
  } else {
    // s reaches 32 for entries of 2^29 and more; a 64-bit shift handles it.
    auto rounded = [s](int32_t u, int32_t w) {
      const int64_t p = static_cast<int64_t>(u) * w;
      return (p >> s) + ((p >> (s - 1)) & 1);
    };
    det = static_cast<int32_t>(rounded(m.a, m.d) - rounded(m.b, m.c));
  }
  if (det == 0) {
    MatrixIdentity(out);
    return;
  }
  const int32_t k = 16 - s;
  auto scaled = [k](int32_t u) {
    return k >= 0 ? static_cast<int32_t>(static_cast<uint32_t>(u) << k) : u >> -k;
  };
  r.a = FixedDiv(scaled(m.d), det);
  r.b = Negate(FixedDiv(scaled(m.b), det));
  r.c = Negate(FixedDiv(scaled(m.c), det));
  r.d = FixedDiv(scaled(m.a), det);
  r.tx = r.ty = 0;
  Point t;
  MatrixTransformVector(r, Point{m.tx, m.ty}, t);
  r.tx = Negate(t.x);
  r.ty = Negate(t.y);
  out = r;
}

bool MatricesNearlyEqual(const Matrix& m1, const Matrix& m2, int32_t tolerance) {
  auto near = [tolerance](int32_t u, int32_t v) {
    const int64_t diff = static_cast<int64_t>(u) - v;
    return (diff < 0 ? -diff : diff) <= tolerance;
  };
  return near(m1.a, m2.a) && near(m1.b, m2.b) && near(m1.c, m2.c) && near(m1.d, m2.d) && near(m1.tx, m2.tx) &&
         near(m1.ty, m2.ty);
}

void MatrixRectToRect(const Rect& src, const Rect& dst, Matrix& out) {
  const int32_t srcWidth = WrapSub(src.xmax, src.xmin);
  const int32_t srcHeight = WrapSub(src.ymax, src.ymin);
  Matrix r;
  r.a = FixedDiv(WrapSub(dst.xmax, dst.xmin), Max(srcWidth, 1));
  r.d = FixedDiv(WrapSub(dst.ymax, dst.ymin), Max(srcHeight, 1));
  r.b = r.c = 0;
  r.tx = WrapSub(dst.xmin, FixedMul(src.xmin, r.a));
  r.ty = WrapSub(dst.ymax, FixedMul(src.ymax, r.d));
  out = r;
}

bool MatrixIsSimple(const Matrix& m) {
  return Abs32(m.b) <= 16 && Abs32(m.c) <= 16 && m.a > 0 && m.d > 0;
}

void InterpolateRect(const Rect& from, const Rect& to, int32_t t, Rect& out) {
  out = Rect{Lerp(from.xmin, to.xmin, t), Lerp(from.xmax, to.xmax, t), Lerp(from.ymin, to.ymin, t),
             Lerp(from.ymax, to.ymax, t)};
}

void InterpolateMatrix(const Matrix& from, const Matrix& to, int32_t t, Matrix& out) {
  out = Matrix{Lerp(from.a, to.a, t), Lerp(from.b, to.b, t),   Lerp(from.c, to.c, t),
               Lerp(from.d, to.d, t), Lerp(from.tx, to.tx, t), Lerp(from.ty, to.ty, t)};
}

void InterpolateColor16(const Color16& from, const Color16& to, int32_t t, Color16& out) {
  auto lane = [t](uint16_t f, uint16_t e) { return static_cast<uint16_t>(Lerp(f, e, t)); };
  out = Color16{lane(from.blue, to.blue), lane(from.green, to.green), lane(from.red, to.red),
                lane(from.alpha, to.alpha)};
}

void InterpolateRGBA(PackedRGBA from, PackedRGBA to, int32_t t, PackedRGBA& out) {
  if (t <= 0) {
    out = from;
    return;
  }
  if (t >= kFixedOne) {
    out = to;
    return;
  }
  PackedRGBA result = 0;
  for (int32_t shift = 0; shift < 32; shift += 8) {
    const int32_t f = static_cast<int32_t>((from >> shift) & 0xFF);
    const int32_t e = static_cast<int32_t>((to >> shift) & 0xFF);
    result |= (static_cast<uint32_t>(Lerp(f, e, t)) & 0xFF) << shift;
  }
  out = result;
}
