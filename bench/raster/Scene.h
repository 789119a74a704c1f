// Device-space scenes shared by every renderer of the raster benchmark: paths
// of lines and quadratic curves in device pixels, each filled or stroked with
// one paint, optionally inside a mask made of other paths. Coordinates lie on
// a quarter-pixel grid, so the rasterizer at factor 4 receives exactly the
// geometry the other renderers get (at factor 1 it rounds to whole pixels,
// as the stage does).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace rasterbench {

struct Vec {
  double x = 0;
  double y = 0;
};

// One segment: a line to `to`, or a quadratic with control `control`.
struct Segment {
  bool curve = false;
  Vec control;
  Vec to;
};

struct Contour {
  Vec start;
  std::vector<Segment> segments;
  bool closed = true;
};

// Straight colour, not premultiplied.
struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct GradientStop {
  // 0..255: position ratio / 256 along the gradient, except that 255 is the
  // end (the ramp repeats its last entry, so both mean the same colours).
  uint8_t ratio = 0;
  Rgba color;
};

// A 32-bit premultiplied BGRA bitmap (the rasterizer's bitmap format 5 and
// the other renderers' ARGB32).
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // rowBytes = width * 4
};

struct Paint {
  enum Kind { kSolid, kLinear, kRadial, kBitmap } kind = kSolid;
  Rgba color;
  // Linear: from p0 (ratio 0) to p1 (ratio 256). Radial: centre p0, radius.
  Vec p0, p1;
  double radius = 0;
  std::vector<GradientStop> stops;
  // Bitmap: device = forward * bitmap pixel; sampled bilinearly unless 1:1.
  const Image* image = nullptr;
  double forward[6] = {1, 0, 0, 1, 0, 0};  // a b c d tx ty: x' = a x + c y + tx, y' = b x + d y + ty
  bool smoothed = false;
};

struct Item {
  std::vector<Contour> contours;
  Paint paint;
  double strokeWidth = 0;  // 0: filled (non-zero winding); else stroked, in device pixels
  bool masked = false;     // drawn only inside the scene's mask
};

struct Scene {
  std::string name;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<Item> items;
  std::vector<Contour> mask;  // union of these contours (non-zero), used by masked items
  std::vector<Image> images;  // owned bitmaps the paints point at
  size_t EdgeCount() const;
};

// The scene names in table order.
const std::vector<std::string>& SceneNames();
// Builds the named scene at the given size from a fixed seed.
Scene MakeScene(const std::string& name, int32_t width, int32_t height);

// Opaque white, the background every frame starts from.
constexpr uint32_t kBackground = 0xFFFFFFFFu;

// Whether this project's stroker draws a stroke `width` device pixels wide
// at AA factor `factor` as a thin band (straight ends and bends) instead of
// an outline with round caps and joins: strokes at most 3 AA units wide, and
// none is drawn narrower than one pixel. The comparators draw the outline
// ours draws at the factor they are compared with.
bool ThinStroke(double width, int32_t factor);

}  // namespace rasterbench
