// Fill edges: orientation, splitting at y extrema and into pieces at most 256
// units tall (so the rasterizer's forward differencing of 2 x height steps
// stays accurate), dropping of horizontal pieces, and far-off geometry.
//
// Coordinates reaching the builder may be anywhere in 32 bits; all
// differences are formed in 64 bits, and whatever still lies outside the
// 16-bit range when an edge is stored is clamped rather than wrapped.
#include "graphics/raster/EdgeBuilder.h"

#include <algorithm>

#include "foundation/QuadCurve.h"

namespace {

constexpr int32_t kFarLimit = 32000;   // beyond this a piece is clamped or split
constexpr int32_t kNearLimit = 16000;  // rows beyond this are never visible

int16_t ClampToInt16(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN + 1, INT16_MAX));
}

// t of the curve's extremum in y, (y1 - cy) / (y1 - 2cy + y2) in 16.16,
// rounded half away from zero like FixedDiv. Only called when cy lies
// outside [y1, y2], so numerator and denominator share their sign and the
// ratio lies in (0, 1); 64 bits keep far-off coordinates exact.
int32_t ExtremumT(const QuadCurve& c) {
  int64_t num = static_cast<int64_t>(c.anchor1.y) - c.control.y;
  int64_t den = num + (static_cast<int64_t>(c.anchor2.y) - c.control.y);
  if (num < 0) {
    num = -num;
    den = -den;
  }
  if (den <= 0) return kFixedOne / 2;
  int64_t q = (num << 16) / den;
  const int64_t r = (num << 16) % den;
  if (2 * r >= den) q += 1;
  return static_cast<int32_t>(std::clamp<int64_t>(q, 0, kFixedOne));
}

}  // namespace

EdgeBuilder::EdgeBuilder(EdgeBuildContext* context, RasterEdge** out) : renderContext(context), output(out) {
  minimumWidth = AntialiasFactor();
}

int32_t EdgeBuilder::AntialiasFactor() const {
  if (!renderContext) return 1;
  return std::max<int32_t>(1, renderContext->AntialiasFactor());
}

bool EdgeBuilder::PassThrough() const {
  return renderContext && renderContext->PassThrough();
}

void EdgeBuilder::AddFillLine(const Point& p1, const Point& p2) {
  // The control QuadCurve::MakeLine gives a line: its anchors' midpoint.
  const Point control{static_cast<int32_t>((static_cast<int64_t>(p1.x) + p2.x) >> 1),
                      static_cast<int32_t>((static_cast<int64_t>(p1.y) + p2.y) >> 1)};
  if (PassThrough()) {
    EmitPoints(p1, control, p2, true, 1, true);
    return;
  }
  if (!fill0 && !fill1) return;
  if (AddNearLine(p1, control, p2)) return;
  AddFillCurve(QuadCurve{p1, control, p2, 1});
}

bool EdgeBuilder::AddNearLine(const Point& p1, const Point& control, const Point& p2) {
  // A line needs no splitting at extrema or by height: it is oriented, and
  // bounded by its anchors alone.
  const bool down = p1.y <= p2.y;
  const Point& top = down ? p1 : p2;
  const Point& bottom = down ? p2 : p1;
  if (clipFlag) {
    if (bottom.y < -kNearLimit || top.y > kNearLimit) return true;
    if (top.y == bottom.y) return true;
    const int32_t xmin = std::min(p1.x, p2.x);
    const int32_t xmax = std::max(p1.x, p2.x);
    const bool near = xmin >= -kFarLimit && xmax <= kFarLimit && top.y >= -kFarLimit && bottom.y <= kFarLimit;
    if (!near) return false;
  } else if (top.y == bottom.y) {
    return true;
  }
  EmitPoints(top, control, bottom, true, down ? 1 : -1, false);
  return true;
}

void EdgeBuilder::MakeFarVerticalLine(QuadCurve& curve, int32_t x) {
  curve.anchor1.x = curve.control.x = curve.anchor2.x = x;
  curve.anchor1.y = std::max(curve.anchor1.y, -kFarLimit);
  curve.anchor2.y = std::min(curve.anchor2.y, kFarLimit);
  curve.control.y = static_cast<int32_t>((static_cast<int64_t>(curve.anchor1.y) + curve.anchor2.y) / 2);
  curve.isLine = 1;
}

void EdgeBuilder::AddSplitHalves(const QuadCurve& left, const QuadCurve& right) {
  depth += 1;
  if (depth > kMaxSplitDepth) {
    depth -= 1;
    return;
  }
  AddFillCurve(left);
  AddFillCurve(right);
  depth -= 1;
}

void EdgeBuilder::AddFillCurve(const QuadCurve& curve) {
  if (PassThrough()) {
    Emit(curve, 1, true);
    return;
  }
  // An edge without fills toggles nothing; the rasterizer's rules expect
  // fill 0 to be present.
  if (!fill0 && !fill1) return;

  if (clipFlag) {
    // Rows that can never be seen are dropped before any splitting: every
    // piece split off lies inside the curve's bounds, so all of them would be
    // dropped below anyway, after up to 2^16 halvings.
    Rect b;
    QuadCurve::Bounds(curve, b);
    if (b.ymax < -kNearLimit || b.ymin > kNearLimit) return;
  }

  QuadCurve c = curve;
  int8_t direction = 1;
  if (c.anchor1.y > c.anchor2.y) {
    std::swap(c.anchor1, c.anchor2);
    direction = -1;
  }
  // The oriented curve turned back to the given direction, so that pieces
  // split from it are oriented (and get their direction) again.
  auto asGiven = [&](QuadCurve oriented) {
    if (direction < 0) std::swap(oriented.anchor1, oriented.anchor2);
    return oriented;
  };

  if (!c.isLine) {
    const int64_t above = static_cast<int64_t>(c.anchor1.y) - c.control.y;
    const int64_t below = static_cast<int64_t>(c.control.y) - c.anchor2.y;
    if (above > 0 || below > 0) {
      if (above > 0 && above < 3) {
        c.control.y = c.anchor1.y;
      } else if (below > 0 && below < 3) {
        c.control.y = c.anchor2.y;
      } else {
        QuadCurve left, right;
        QuadCurve::SplitAt(curve, ExtremumT(curve), left, right);
        AddSplitHalves(left, right);
        return;
      }
    }
    if (static_cast<int64_t>(c.anchor2.y) - c.anchor1.y > kMaxCurveHeight) {
      QuadCurve left, right;
      QuadCurve::SplitHalf(asGiven(c), left, right);
      AddSplitHalves(left, right);
      return;
    }
  }

  if (c.anchor1.y == c.anchor2.y) return;

  if (clipFlag) {
    Rect b;
    QuadCurve::Bounds(c, b);
    if (b.ymax < -kNearLimit || b.ymin > kNearLimit) return;
    const bool near =
        b.xmin >= -kFarLimit && b.xmax <= kFarLimit && b.ymin >= -kFarLimit && b.ymax <= kFarLimit;
    if (!near) {
      if (b.xmax < -kNearLimit) {
        MakeFarVerticalLine(c, -kFarLimit);
      } else if (b.xmin > kNearLimit) {
        MakeFarVerticalLine(c, kFarLimit);
      } else if (depth < kMaxSplitDepth) {
        QuadCurve left, right;
        QuadCurve::SplitHalf(asGiven(c), left, right);
        depth += 1;
        AddFillCurve(left);
        AddFillCurve(right);
        depth -= 1;
        return;
      }
    }
  }
  Emit(c, direction, false);
}

// Kept out of line: the curve path calls it from several places, and its
// body is the bulk of EmitPoints.
[[gnu::noinline]] void EdgeBuilder::Emit(const QuadCurve& c, int8_t direction, bool passThrough) {
  EmitPoints(c.anchor1, c.control, c.anchor2, QuadCurve::Flatness(c) <= 1, direction, passThrough);
}

void EdgeBuilder::EmitPoints(const Point& top, const Point& control, const Point& bottom, bool straight,
                             int8_t direction, bool passThrough) {
  if (!renderContext || !output) return;
  FillRecord* f0 = fill0;
  FillRecord* f1 = fill1;
  if (!passThrough && !f0) std::swap(f0, f1);  // a lone fill 1 becomes fill 0

  const int16_t y1 = ClampToInt16(top.y);
  const int16_t y2 = ClampToInt16(bottom.y);
  // Pieces left beyond the 16-bit range (no clip flag, or the split depth
  // ran out) are clamped; one that collapses to a row is dropped, since the
  // rasterizer steps lines by dividing by their height.
  if (!passThrough && y1 == y2) return;

  RasterEdge* e = renderContext->NewRasterEdge();
  if (!e) return;  // pool exhausted: the piece is lost, drawing goes on
  e->bucketLink = nullptr;
  e->fill0 = f0;
  e->fill1 = f1;
  e->x1 = ClampToInt16(top.x);
  e->y1 = y1;
  e->cx = ClampToInt16(control.x);
  e->cy = ClampToInt16(control.y);
  e->x2 = ClampToInt16(bottom.x);
  e->y2 = y2;
  if (!passThrough) e->cy = std::clamp(e->cy, y1, y2);
  e->isLine = straight ? 1 : 0;
  e->rule = rule;
  e->direction = direction;
  e->width = widthWord;
  e->next = *output;
  *output = e;
}
