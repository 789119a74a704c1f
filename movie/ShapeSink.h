// What a ShapeReader hands on while it reads shape records: the fill and line
// styles it meets (with the colour transform already applied) and every
// segment in device coordinates. The renderer's fill-record builder and edge
// builder sit behind this; tests and fuzzers record or drop the calls.
#pragma once
#include <cstdint>

#include "foundation/ColorTransform.h"
#include "foundation/Geometry.h"

// A fill as the shape describes it.
struct FillStyle {
  enum Kind : uint8_t { kSolid = 0, kBitmap = 1, kGradient = 2 };
  static constexpr int kMaxStops = 8;

  Kind kind = kSolid;
  uint8_t type = 0;  // the style's type byte: 0x10 linear, 0x12 radial, 0x40..0x43 bitmap flags
  bool transparent = false;
  // Solid fills: the colour after the colour transform, premultiplied by alpha.
  Color16 color{};
  // Gradient and bitmap fills: the style's own matrix, and the same followed
  // by the shape's matrix (style space to device coordinates).
  Matrix styleMatrix{};
  Matrix matrix{};
  // Gradient fills: at most kMaxStops stops (further stops in the data are
  // skipped), colours after the colour transform, not premultiplied.
  int32_t stopCount = 0;
  uint8_t ratios[kMaxStops] = {};
  PackedRGBA colors[kMaxStops] = {};
  // Bitmap fills: the character id (which may name no bitmap at all) and the
  // colour transform the bitmap is drawn with.
  uint16_t bitmapId = 0;
  ColorTransform colorTransform{};
};

struct LineStyle {
  int32_t width = 0;  // device units
  FillStyle fill;     // always solid
};

// One edge. Straight edges have their control point at the midpoint.
struct ShapeSegment {
  Point start{};
  Point control{};
  Point end{};
  bool straight = true;
  // Style numbers (style base + index into the current tables); 0 = none.
  int32_t fill0 = 0;
  int32_t fill1 = 0;
  int32_t line = 0;
};

class ShapeSink {
 public:
  virtual ~ShapeSink() = default;
  // A style table entry; `index` counts from 1 and includes the style base.
  // Returning false (no memory for the fill) makes the shape fail.
  virtual bool FillStyleMade(int32_t index, const FillStyle& fill) = 0;
  virtual bool LineStyleMade(int32_t index, const LineStyle& line) = 0;
  // New style tables begin; styles numbered from base + 1 follow.
  virtual void NewStyles(int32_t styleBase) = 0;
  virtual void MoveTo(const Point& device) = 0;
  virtual void Segment(const ShapeSegment& segment) = 0;
};

// Accepts everything and keeps nothing.
class NullShapeSink : public ShapeSink {
 public:
  bool FillStyleMade(int32_t, const FillStyle&) override { return true; }
  bool LineStyleMade(int32_t, const LineStyle&) override { return true; }
  void NewStyles(int32_t) override {}
  void MoveTo(const Point&) override {}
  void Segment(const ShapeSegment&) override {}
};
