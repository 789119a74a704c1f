// Helpers for the edge builder and stroker tests: a stage stand-in that hands
// out edge records, and an exact (double precision) evaluation of the
// winding number that a set of edges gives a point under the rasterizer's
// conventions (an edge covers the rows y1 <= y < y2).
#pragma once
#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/QuadCurve.h"
#include "graphics/raster/EdgeBuilder.h"

class TestEdgeContext : public EdgeBuildContext {
 public:
  explicit TestEdgeContext(int32_t factor = 1, bool passThrough = false)
      : factor_(factor), passThrough_(passThrough) {}
  int32_t AntialiasFactor() const override { return factor_; }
  bool PassThrough() const override { return passThrough_; }
  RasterEdge* NewRasterEdge() override {
    if (limit_ >= 0 && static_cast<int64_t>(edges_.size()) >= limit_) return nullptr;
    edges_.emplace_back();
    return &edges_.back();
  }
  void SetLimit(int64_t limit) { limit_ = limit; }
  size_t Handed() const { return edges_.size(); }

 private:
  int32_t factor_;
  bool passThrough_;
  int64_t limit_ = -1;
  std::deque<RasterEdge> edges_;
};

// The chain in the order the edges were emitted (the chain holds them newest first).
inline std::vector<const RasterEdge*> EdgesOf(const RasterEdge* head) {
  std::vector<const RasterEdge*> out;
  for (const RasterEdge* e = head; e; e = e->next) out.insert(out.begin(), e);
  return out;
}

struct RealPoint {
  double x = 0;
  double y = 0;
};

inline RealPoint CurveAt(double x1, double y1, double cx, double cy, double x2, double y2, double t) {
  const double u = 1 - t;
  return RealPoint{u * u * x1 + 2 * t * u * cx + t * t * x2, u * u * y1 + 2 * t * u * cy + t * t * y2};
}

// The parameter at which a curve monotonic in y reaches y (y between its ends).
inline double MonotonicCurveT(double y1, double cy, double y2, double y) {
  const double a = y1 - 2 * cy + y2;
  const double b = 2 * (cy - y1);
  const double c = y1 - y;
  if (std::fabs(a) < 1e-9) return b == 0 ? 0 : -c / b;
  const double disc = std::sqrt(std::fmax(0.0, b * b - 4 * a * c));
  const double t1 = (-b + disc) / (2 * a);
  const double t2 = (-b - disc) / (2 * a);
  return (t1 >= -1e-9 && t1 <= 1 + 1e-9) ? t1 : t2;
}

// Non-zero winding count at (px, py): the sum of the directions of the edges
// crossing row py to the left of px.
inline int32_t WindingAt(const std::vector<const RasterEdge*>& edges, double px, double py) {
  int32_t winding = 0;
  for (const RasterEdge* e : edges) {
    if (!(e->y1 <= py && py < e->y2)) continue;
    const double t = MonotonicCurveT(e->y1, e->cy, e->y2, py);
    const RealPoint p = CurveAt(e->x1, e->y1, e->cx, e->cy, e->x2, e->y2, t);
    if (p.x < px) winding += e->direction;
  }
  return winding;
}

inline QuadCurve Curve(int32_t x1, int32_t y1, int32_t cx, int32_t cy, int32_t x2, int32_t y2) {
  QuadCurve c;
  QuadCurve::Set(Point{x1, y1}, Point{cx, cy}, Point{x2, y2}, c);
  return c;
}

inline QuadCurve Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  QuadCurve c;
  QuadCurve::MakeLine(Point{x1, y1}, Point{x2, y2}, c);
  return c;
}
