// Helpers for the rasterizer tests: in-memory targets of every format with
// canary bytes around every row and above and below the image, solid fills,
// and polygons turned into line edges in AA units.
#pragma once
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "graphics/raster/FillRecord.h"
#include "graphics/raster/PaletteCache.h"
#include "graphics/raster/Rasterizer.h"

namespace rastertest {

constexpr uint8_t kCanaryByte = 0xA5;
constexpr int32_t kCanaryBytes = 16;

// A target whose memory rows are padded on both sides by canary bytes, with a
// canary row above and below.
class TestTarget {
 public:
  TestTarget(int32_t format, int32_t width, int32_t height, PaletteEntry* palette = nullptr,
             bool bottomUp = false)
      : width_(width), height_(height) {
    const int32_t bits = TargetBitsPerPixel(format);
    payload_ = (width * bits + 7) / 8;
    stride_ = payload_ + 2 * kCanaryBytes;
    memory_.assign(size_t(stride_) * size_t(height + 2), kCanaryByte);
    target.format = format;
    target.palette = palette;
    target.bottomUp = bottomUp;
    target.width = width;
    target.height = height;
    target.rowBytes = stride_;
    target.pixels = memory_.data() + stride_ + kCanaryBytes;
    pristine_ = memory_;
  }

  // Sets every pixel byte (not the canaries) and takes a new snapshot.
  void FillPixels(uint8_t value) {
    for (int32_t r = 0; r < height_; ++r)
      std::memset(target.pixels + size_t(r) * stride_, value, size_t(payload_));
    pristine_ = memory_;
  }
  void Fill32(uint32_t value) {
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x)
        std::memcpy(target.pixels + size_t(y) * stride_ + x * 4, &value, 4);
    pristine_ = memory_;
  }

  // Whether every byte outside the pixel payload still holds the canary.
  bool CanariesIntact() const {
    for (size_t i = 0; i < memory_.size(); ++i) {
      const size_t rowIndex = i / size_t(stride_);
      const size_t column = i % size_t(stride_);
      const bool payload = rowIndex >= 1 && rowIndex <= size_t(height_) && column >= size_t(kCanaryBytes) &&
                           column < size_t(kCanaryBytes + payload_);
      if (!payload && memory_[i] != kCanaryByte) return false;
    }
    return true;
  }

  // The bits of pixel (x, y) of image row y (memory row flipped when bottom-up).
  uint32_t Pixel(int32_t x, int32_t y) const { return PixelIn(target.pixels, x, y); }
  uint32_t PristinePixel(int32_t x, int32_t y) const {
    return PixelIn(pristine_.data() + stride_ + kCanaryBytes, x, y);
  }
  // Bits of a padding pixel position past the width in the last byte(s).
  uint32_t PaddingBits(int32_t y, bool pristine) const {
    const int32_t bits = TargetBitsPerPixel(target.format);
    const int32_t used = width_ * bits;
    if (used % 8 == 0) return 0;
    const uint8_t* base = pristine ? pristine_.data() + stride_ + kCanaryBytes : target.pixels;
    const int32_t r = target.bottomUp ? height_ - 1 - y : y;
    return base[size_t(r) * stride_ + size_t(used / 8)] & ((1u << (8 - used % 8)) - 1);
  }
  uint32_t Pixel32(int32_t x, int32_t y) const { return Pixel(x, y); }

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

  RasterTarget target;

 private:
  uint32_t PixelIn(const uint8_t* base, int32_t x, int32_t y) const {
    const int32_t r = target.bottomUp ? height_ - 1 - y : y;
    const uint8_t* row = base + size_t(r) * size_t(stride_);
    const int32_t bits = TargetBitsPerPixel(target.format);
    if (bits < 8) {
      const int32_t bit = x * bits;
      const int32_t shift = 8 - bits - bit % 8;
      return (row[bit / 8] >> shift) & ((1u << bits) - 1);
    }
    uint32_t v = 0;
    std::memcpy(&v, row + size_t(x) * size_t(bits / 8), size_t(bits / 8));
    return v;
  }

  int32_t width_;
  int32_t height_;
  int32_t payload_ = 0;
  int32_t stride_ = 0;
  std::vector<uint8_t> memory_;
  std::vector<uint8_t> pristine_;
};

// A palette entry with black, white and a small colour cube.
inline std::unique_ptr<PaletteEntry> MakeTestPalette() {
  auto entry = std::make_unique<PaletteEntry>();
  Palette::MakeColorCube(&entry->palette);
  PaletteEntry::BuildInverseTable(entry->palette, entry->inverseTable);
  return entry;
}

inline Color16 Premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  Color16 c;
  auto mul = [a](uint8_t v) { return uint16_t(a == 255 ? v : (v * (a + 1)) >> 8); };
  c.red = mul(r);
  c.green = mul(g);
  c.blue = mul(b);
  c.alpha = a;
  return c;
}

// Owns fills and edges for one test.
class Scene {
 public:
  explicit Scene(Rasterizer& r) : r_(r) {}

  FillRecord* Solid(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255) {
    fills_.emplace_back();
    FillRecord* f = &fills_.back();
    f->Init(&r_);
    f->kind = FillRecord::kSolid;
    f->color = Premultiplied(red, green, blue, alpha);
    f->transparent = alpha != 255;
    return f;
  }
  FillRecord* Mask() {
    fills_.emplace_back();
    FillRecord* f = &fills_.back();
    f->Init(&r_);
    f->kind = FillRecord::kClipMask;
    return f;
  }
  void PrepareAll() {
    for (FillRecord& f : fills_)
      if (f.kind != FillRecord::kClipMask) f.Prepare();
  }

  // A closed polygon in AA units; each edge carries the fills and the rule.
  RasterEdge* Polygon(const std::vector<std::pair<int32_t, int32_t>>& points, FillRecord* fill0,
                      FillRecord* fill1 = nullptr, uint8_t rule = 1, RasterEdge* chain = nullptr) {
    for (size_t i = 0; i < points.size(); ++i) {
      auto [ax, ay] = points[i];
      auto [bx, by] = points[(i + 1) % points.size()];
      chain = Line(ax, ay, bx, by, fill0, fill1, rule, chain);
    }
    return chain;
  }
  RasterEdge* Rectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, FillRecord* fill, uint8_t rule = 1,
                        RasterEdge* chain = nullptr) {
    return Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, fill, nullptr, rule, chain);
  }
  RasterEdge* Line(int32_t ax, int32_t ay, int32_t bx, int32_t by, FillRecord* fill0, FillRecord* fill1,
                   uint8_t rule, RasterEdge* chain) {
    if (ay == by) return chain;
    edges_.emplace_back();
    RasterEdge* e = &edges_.back();
    int8_t direction = 1;
    if (ay > by) {
      std::swap(ax, bx);
      std::swap(ay, by);
      direction = -1;
    }
    e->x1 = int16_t(ax);
    e->y1 = int16_t(ay);
    e->x2 = int16_t(bx);
    e->y2 = int16_t(by);
    e->cx = int16_t((ax + bx) / 2);
    e->cy = int16_t((ay + by) / 2);
    e->isLine = 1;
    e->rule = rule;
    e->direction = direction;
    e->fill0 = fill0;
    e->fill1 = fill1;
    e->next = chain;
    return e;
  }
  RasterEdge* Curve(int32_t ax, int32_t ay, int32_t cx, int32_t cy, int32_t bx, int32_t by, FillRecord* fill,
                    uint8_t rule, RasterEdge* chain) {
    edges_.emplace_back();
    RasterEdge* e = &edges_.back();
    int8_t direction = 1;
    if (ay > by) {
      std::swap(ax, bx);
      std::swap(ay, by);
      direction = -1;
    }
    e->x1 = int16_t(ax);
    e->y1 = int16_t(ay);
    e->cx = int16_t(cx);
    e->cy = int16_t(cy);
    e->x2 = int16_t(bx);
    e->y2 = int16_t(by);
    e->isLine = 0;
    e->rule = rule;
    e->direction = direction;
    e->fill0 = fill;
    e->next = chain;
    return e;
  }

 private:
  Rasterizer& r_;
  std::deque<FillRecord> fills_;
  std::deque<RasterEdge> edges_;
};

// 32-bit pixel lanes.
inline uint32_t Blue(uint32_t p) {
  return p & 0xFF;
}
inline uint32_t Green(uint32_t p) {
  return (p >> 8) & 0xFF;
}
inline uint32_t Red(uint32_t p) {
  return (p >> 16) & 0xFF;
}
inline uint32_t Alpha(uint32_t p) {
  return p >> 24;
}

}  // namespace rastertest
