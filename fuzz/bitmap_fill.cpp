// Bitmap, gradient and solid fills over arbitrary descriptions: the bytes
// choose the target format, the bitmap (format, size, palette, pixels), the
// inverse matrix, the flags, smoothing, highlight, colour transform and the
// runs painted and composed. The target rows are surrounded by canary bytes;
// a touched canary is a crash, and the sanitizers catch any read outside the
// bitmap.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/raster/FillRecord.h"
#include "graphics/raster/PaletteCache.h"

namespace {
// Reads past the end give 0, so an empty or short input still yields a complete setup. The order
// of the reads is the input layout: adding, dropping or moving one changes what saved inputs mean.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Each byte is widened to unsigned first, as a byte of 0x80 or more shifted up 24 bits would not
  // fit in an int.
  int32_t S32() {
    return int32_t(uint32_t(U8()) | uint32_t(U8()) << 8 | uint32_t(U8()) << 16 | uint32_t(U8()) << 24);
  }
  int16_t S16() { return int16_t(uint16_t(U8()) | uint16_t(U8()) << 8); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};
constexpr uint8_t kCanary = 0x5C;
constexpr int32_t kPad = 8;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const int32_t format = in.U8() % kTargetFormatCount;
  const int32_t width = 1 + in.U8() % 64;
  // Rounds the row up to whole 4-byte units: 5 pixels of 8 bits give (40 + 31) / 32 * 4 = 8 bytes.
  const int32_t rowBytes = (width * TargetBitsPerPixel(format) + 31) / 32 * 4;
  std::vector<uint8_t> memory(static_cast<size_t>(rowBytes) + 2 * kPad, kCanary);
  std::memset(memory.data() + kPad, 0, rowBytes);

  PaletteEntry palette;
  Palette::MakeColorCube(&palette.palette);
  PaletteEntry::BuildInverseTable(palette.palette, palette.inverseTable);
  ChunkPool ramps, tables;
  ramps.Init(FillRecord::kRampBytes, 4, true, 1);
  tables.Init(FillRecord::kColorTableBytes, 4, true, 2);

  PixelContext context;
  context.attached = true;
  context.format = format;
  context.width = width;
  context.targetPalette = format <= kTarget8Bit ? &palette : nullptr;
  context.conversionMode = in.U8() % 3;
  context.ditherEnabled = in.U8() % 3;
  context.smoothingAllowed = in.U8() & 1;
  context.rampPool = &ramps;
  context.colorTablePool = &tables;
  context.SelectRoutines();
  // Pixel 0 sits just after the leading canary, at memory[8].
  context.row = memory.data() + kPad;
  context.deviceY = in.S16();

  BitmapBuffer bitmap;
  bitmap.Init();
  Palette source;
  source.count = in.U8();
  for (int32_t i = 0; i < source.count; ++i)
    for (int k = 0; k < 4; ++k) source.entries[i][k] = in.U8();
  const int32_t bitmapFormat = in.U8() % 7;  // 6: invalid
  // Either side can be 0. When Create refuses, the run goes on and the fill may still be given
  // this bitmap.
  const int32_t bw = in.U8() % 20, bh = in.U8() % 20;
  if (bitmap.Create(bitmapFormat, bw, bh, &source)) {
    for (size_t i = 0; i < bitmap.PixelBytes(); ++i) bitmap.pixels[i] = in.U8();
  }

  FillRecord fill;
  fill.Init(&context);
  fill.kind = in.U8() % 4;
  fill.transparent = in.U8() & 1;
  fill.highlightMode = in.U8() % 4;
  fill.color = Color16{in.U8(), in.U8(), in.U8(), in.U8()};
  fill.bitmap.flags = in.U8() & 3;
  fill.bitmap.buffer = (in.U8() & 7) ? &bitmap : nullptr;
  // The braces fix the reads in left-to-right order, so each matrix term keeps its place in the
  // input.
  fill.bitmap.inverse = Matrix{in.S32(), in.S32(), in.S32(), in.S32(), in.S32(), in.S32()};
  ColorTransform& ct = fill.bitmap.colorTransform;
  ct.alphaMul = in.S16(), ct.alphaAdd = in.S16(), ct.redMul = in.S16(), ct.redAdd = in.S16();
  ct.greenMul = in.S16(), ct.greenAdd = in.S16(), ct.blueMul = in.S16(), ct.blueAdd = in.S16();
  ct.UpdateFlags();
  fill.gradient.type = (in.U8() & 1) ? FillRecord::kRadialGradient : 0;
  fill.gradient.matrix = Matrix{in.S32(), in.S32(), in.S32(), in.S32(), in.S32(), in.S32()};
  fill.gradient.stopCount = in.U8() % 12;
  // All the stops are read whatever stopCount says, so the bytes that follow do not shift with it.
  for (int i = 0; i < FillRecord::kMaxStops; ++i) {
    fill.gradient.ratios[i] = in.U8();
    for (int k = 0; k < 4; ++k) fill.gradient.colors[i][k] = in.U8();
  }
  fill.Prepare();

  for (int pass = 0; pass < 4; ++pass) {
    // Both ends lie in 0..width and the span is half-open: with width 10, a drawn 7 and 3 become
    // 3..7.
    int32_t x0 = in.U8() % (width + 1), x1 = in.U8() % (width + 1);
    if (x0 > x1) {
      const int32_t t = x0;
      x0 = x1;
      x1 = t;
    }
    // Skipping empty spans also keeps x0 below width, which the PixelColor call relies on to name
    // a pixel in the row.
    if (x0 == x1) continue;
    if (fill.spanRoutine) fill.spanRoutine(&fill, x0, x1);
    // 64 entries match the largest width. Prefilling them gives composeRoutine defined values to
    // work on.
    Color16 buffer[64];
    for (auto& c : buffer) c = Color16{255, 255, 255, 255};
    if (fill.composeRoutine) fill.composeRoutine(&fill, x0, x1, buffer);
    (void)fill.PixelColor(x0);
  }
  // Done while the context and both pools are still alive; the pools are emptied last.
  fill.ReleaseCache();
  // Walks inward from both ends: i = 7 checks the two bytes that touch the row.
  for (int32_t i = 0; i < kPad; ++i)
    if (memory[i] != kCanary || memory[memory.size() - 1 - i] != kCanary) __builtin_trap();
  bitmap.Free();
  context.FreeErrorRows();
  ramps.FreeAll();
  tables.FreeAll();
  return 0;
}
