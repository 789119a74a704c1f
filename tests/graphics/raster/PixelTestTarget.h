// An in-memory target for the pixel-format and fill tests: rows with canary
// bytes on both sides and canary rows above and below, and a PixelContext
// pointed at one of its rows.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/raster/PaletteCache.h"
#include "graphics/raster/PixelFormats.h"

// Builds zeroed pixel rows inside a canary-filled block and attaches a PixelContext to row 0. A
// test moves the context with SelectRow, lets the code under test write through it, then reads Row
// and asks CanariesIntact whether a write strayed. The block is sized once, so row pointers stay
// valid for the object's life.
class PixelTestTarget {
 public:
  static constexpr uint8_t kCanary = 0xA7;
  static constexpr int32_t kPad = 8;

  PixelTestTarget(int32_t format, int32_t width, int32_t height, const PaletteEntry* palette = nullptr)
      : format_(format), width_(width), height_(height) {
    const int32_t bits = TargetBitsPerPixel(format);
    // Rounds the row up to whole 32-bit words: 5 pixels of 8 bits give (40 + 31) / 32 * 4 = 8
    // bytes. The 3 spare bytes count as row, not canary.
    rowBytes_ = static_cast<int32_t>((int64_t{width} * bits + 31) / 32 * 4);
    stride_ = rowBytes_ + 2 * kPad;
    memory_.assign(static_cast<size_t>(stride_) * (height + 2), kCanary);
    for (int32_t y = 0; y < height; ++y) std::memset(Row(y), 0, rowBytes_);
    context.attached = true;
    context.format = format;
    context.width = width;
    context.targetPalette = palette;
    context.conversionMode = 0;
    context.SelectRoutines();
    SelectRow(0);
  }
  ~PixelTestTarget() { context.FreeErrorRows(); }

  // The + 1 skips the upper canary row, so y = -1 and y = height_ land in canary rows.
  uint8_t* Row(int32_t y) { return memory_.data() + static_cast<size_t>(stride_) * (y + 1) + kPad; }
  void SelectRow(int32_t y) {
    context.row = Row(y);
    context.deviceY = y;
  }
  void Fill(uint8_t value) {
    for (int32_t y = 0; y < height_; ++y) std::memset(Row(y), value, rowBytes_);
  }
  // Every byte outside the rows' pixel bytes still holds the canary.
  bool CanariesIntact() const {
    for (size_t i = 0; i < memory_.size(); ++i) {
      // Signed, so that bytes before the first row or left of a row come out negative: i = 0 gives
      // row -1, col -8.
      const int64_t row = static_cast<int64_t>(i / stride_) - 1;
      const int64_t col = static_cast<int64_t>(i % stride_) - kPad;
      const bool inside = row >= 0 && row < height_ && col >= 0 && col < rowBytes_;
      if (!inside && memory_[i] != kCanary) return false;
    }
    return true;
  }
  int32_t RowBytes() const { return rowBytes_; }

  PixelContext context;

 private:
  int32_t format_, width_, height_, rowBytes_ = 0, stride_ = 0;
  std::vector<uint8_t> memory_;
};

// Arguments run blue, green, red, and are stored unscaled, without multiplying by alpha.
inline Color16 C16(int b, int g, int r, int a = 255) {
  return Color16{static_cast<uint16_t>(b), static_cast<uint16_t>(g), static_cast<uint16_t>(r),
                 static_cast<uint16_t>(a)};
}

inline bool SameColor(const Color16& x, const Color16& y) {
  return x.blue == y.blue && x.green == y.green && x.red == y.red && x.alpha == y.alpha;
}
