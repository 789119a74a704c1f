// The one pixel container shared by bitmap definitions, JPEG and video
// decoding, the drawing code and the Rasterizer's bitmap fills.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/Color16.h"
#include "graphics/raster/PaletteCache.h"

// Bilinear weights: entry (fx << 3 | fy) for three fraction bits per axis
// holds w00, w10, w01, w11 summing to 8.
using BilinearWeights = int32_t[64][4];
const BilinearWeights& BilinearWeightTable();
// The same weights as 16-bit lanes for the vector samplers: entry (fx << 3 |
// fy) holds w00 four times, then w10, w01 and w11 four times each.
struct alignas(16) BilinearWeightLanes {
  int16_t lanes[64][16];
};
const BilinearWeightLanes& BilinearWeightLaneTable();

struct BitmapBuffer {
  // Formats: 0 1-bit, 1 2-bit, 2 4-bit, 3 8-bit palette indices (first pixel
  // in the high bits of a byte), 4 16-bit 5-5-5, 5 32-bit premultiplied
  // (bytes blue, green, red, alpha).
  enum : int32_t { kFormat1Bit = 0, kFormat2Bit, kFormat4Bit, kFormat8Bit, kFormat555, kFormat32Bit };
  // Largest pixel block Create accepts; dimensions come from outside input.
  static constexpr size_t kMaxPixelBytes = size_t{1} << 28;

  uint8_t* pixels = nullptr;
  uint8_t* lockedPixels = nullptr;
  Palette* palette = nullptr;
  int32_t format = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowBytes = 0;
  int32_t lockCount = 0;
  bool paletteHasAlpha = false;

  void Init();
  // Sets the fields, copies the palette for formats 0..3 and allocates the
  // pixels unless they exist. False when the format or size is invalid or
  // memory runs out (a palette format without a palette block fails before
  // the pixels are allocated); true when pixels exist.
  bool Create(int32_t format, int32_t width, int32_t height, const Palette* source);
  void Free();
  void Lock();
  void Unlock();
  // Row bytes x height; 0 when the buffer has no valid size.
  size_t PixelBytes() const;

  static int32_t RowBytes(int32_t format, int32_t width);
  static bool PaletteHasAlpha(const Palette* palette);
  // Reverses 16-bit (format 4) or 32-bit (format 5) pixels' bytes, over
  // byteCount / 4 groups of four bytes.
  static void SwapPixelBytes(uint8_t* data, size_t byteCount, int32_t format);
  // The pixel at (x, y) clamped to the bitmap.
  static Color16 FetchClamped(const BitmapBuffer& bitmap, int32_t x, int32_t y);
  // Bilinear sample at 16.16 coordinates with the weights folded onto the
  // border pixels outside the bitmap.
  static Color16 FetchBilinearClamped(const BitmapBuffer& bitmap, int32_t x, int32_t y,
                                      const BilinearWeights& weights);
};
