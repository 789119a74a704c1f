// Strokes and fills built by the edge builder, painted by the rasterizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "EdgeTestSupport.h"
#include "RasterTestSupport.h"
#include "graphics/raster/EdgeBuilder.h"
#include "graphics/raster/Rasterizer.h"

using namespace rastertest;

namespace {

constexpr uint32_t kUntouched = 0x00FFFFFF;  // white, alpha 0
constexpr uint32_t kBlack = 0xFF000000;

struct Painter {
  Rasterizer r;
  TestTarget t;
  Scene scene{r};
  TestEdgeContext context;
  RasterEdge* head = nullptr;
  EdgeBuilder builder{&context, &head};
  FillRecord* black = nullptr;

  Painter(int32_t factor, int32_t width, int32_t height) : t(7, width, height), context(factor) {
    t.Fill32(kUntouched);
    black = scene.Solid(0, 0, 0);
    EXPECT_TRUE(r.Attach(&t.target, nullptr, factor));
    scene.PrepareAll();
    r.AllocYIndex();
  }
  void Paint() {
    r.AddEdges(head, black, 0);
    r.Paint();
    EXPECT_TRUE(t.CanariesIntact());
  }
};

TEST(EdgeRasterTest, SnappedStrokeIsExactlyOneDevicePixelWide) {
  Painter p(4, 40, 110);
  p.builder.SetLineStyle(4, p.black);
  p.builder.AddStrokeCurve(Line(101, 0, 101, 400));
  p.builder.EndStroke();
  p.Paint();
  for (int32_t y = 0; y < 110; ++y) {
    for (int32_t x = 0; x < 40; ++x) {
      const uint32_t expected = (x == 25 && y < 100) ? kBlack : kUntouched;
      ASSERT_EQ(p.t.Pixel32(x, y), expected) << x << "," << y;
    }
  }
}

TEST(EdgeRasterTest, HairlineAtFactor1IsOneRow) {
  Painter p(1, 60, 40);
  p.builder.SetLineStyle(1, p.black);
  p.builder.AddStrokeCurve(Line(50, 20, 10, 20));
  p.builder.EndStroke();
  p.Paint();
  for (int32_t y = 0; y < 40; ++y) {
    for (int32_t x = 0; x < 60; ++x) {
      const uint32_t expected = (y == 20 && x >= 10 && x < 50) ? kBlack : kUntouched;
      ASSERT_EQ(p.t.Pixel32(x, y), expected) << x << "," << y;
    }
  }
}

double DistanceToPolyline(double px, double py, const std::vector<Point>& points) {
  double best = 1e30;
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const Point& a = points[i];
    const Point& b = points[i + 1];
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    best = std::min(best, std::hypot(px - (a.x + t * dx), py - (a.y + t * dy)));
  }
  return best;
}

// Device pixels well inside a wide stroke are painted solid, pixels well
// outside are untouched: the outline pieces close up under the rasterizer's
// winding rule, including at joins, caps and the closing join.
TEST(EdgeRasterTest, WideStrokesPaintTheirBandOnly) {
  const std::vector<std::vector<Point>> paths = {
      {{40, 40}, {300, 40}, {300, 200}, {40, 200}, {40, 40}},  // closed
      {{30, 30}, {320, 60}, {60, 90}, {300, 220}},             // acute turns
      {{200, 30}, {60, 220}, {330, 150}},
  };
  for (int32_t factor : {1, 2, 4}) {
    for (const auto& path : paths) {
      for (int32_t width : {8, 30}) {
        SCOPED_TRACE(testing::Message() << "factor " << factor << " width " << width);
        const int32_t size = 360 / factor + 4;
        Painter p(factor, size, size);
        p.builder.SetLineStyle(width, p.black);
        for (size_t i = 0; i + 1 < path.size(); ++i) {
          p.builder.AddStrokeCurve(Line(path[i].x, path[i].y, path[i + 1].x, path[i + 1].y));
        }
        p.builder.EndStroke();
        p.Paint();
        const double h = width / 2;
        const double halfPixel = factor * 0.7072 + 1.5;  // half diagonal of a pixel, plus rounding
        for (int32_t y = 0; y < size; ++y) {
          for (int32_t x = 0; x < size; ++x) {
            const double d = DistanceToPolyline((x + 0.5) * factor, (y + 0.5) * factor, path);
            const uint32_t pixel = p.t.Pixel32(x, y);
            if (d + halfPixel < h) {
              ASSERT_EQ(pixel, kBlack) << x << "," << y;
            } else if (d - halfPixel > h) {
              ASSERT_EQ(pixel, kUntouched) << x << "," << y;
            }
          }
        }
      }
    }
  }
}

// A curved outline built by the edge builder (split at extrema and into short
// pieces) paints like its polygon approximation.
TEST(EdgeRasterTest, FilledCurveMatchesItsGeometry) {
  Painter p(1, 120, 120);
  p.builder.fill0 = p.black;
  p.builder.rule = 1;
  // A lens: two curves bulging past their ends' rows.
  p.builder.AddFillCurve(Curve(10, 60, 60, -40, 110, 60));
  p.builder.AddFillCurve(Curve(110, 60, 60, 160, 10, 60));
  p.Paint();
  for (int32_t y = 0; y < 120; ++y) {
    for (int32_t x = 0; x < 120; ++x) {
      // y(x) of the upper curve: x = 10 + 100t, y = 60 - 200t(1-t).
      const double t = (x + 0.5 - 10) / 100.0;
      const double edge = 200 * t * (1 - t);
      const double dy = std::fabs(y - 60.0);
      const uint32_t pixel = p.t.Pixel32(x, y);
      if (t > 0.02 && t < 0.98 && dy + 1.5 < edge) {
        ASSERT_EQ(pixel, kBlack) << x << "," << y;
      } else if (t < -0.02 || t > 1.02 || dy - 1.5 > edge) {
        ASSERT_EQ(pixel, kUntouched) << x << "," << y;
      }
    }
  }
}

}  // namespace
