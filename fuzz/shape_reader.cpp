// ShapeReader over arbitrary bytes into a sink that keeps nothing. The first
// byte picks RGB or RGBA colours, plain or morph style tables and a morph
// ratio; the rest is the shape data.
#include <cstddef>
#include <cstdint>

#include "movie/ShapeReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const uint8_t* shape = data + 1;
  const uint32_t n = size - 1 > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<uint32_t>(size - 1);

  Matrix matrix;
  matrix.a = 0x18000;
  matrix.b = (mode & 0x10) ? 0x4000 : 0;
  matrix.c = (mode & 0x10) ? -0x4000 : 0;
  matrix.tx = 1000;
  ColorTransform cx;
  if (mode & 0x20) {
    cx.alphaMul = 128;
    cx.redAdd = -40;
    cx.UpdateFlags();
  }
  NullShapeSink sink;
  ShapeReader reader(shape, n, matrix, &sink);
  reader.SetWithAlpha(mode & 1);
  reader.SetColorTransform(cx);
  reader.SetMorphRatio((mode >> 2 & 3) * 0x5555);
  const bool ok = (mode & 2) ? reader.ReadMorphStyles() : reader.ReadStyles();
  if (!ok) return 0;
  ShapeSegment segment;
  // Every record takes at least six bits, so this ends by itself; the bound
  // only guards against a regression turning into a hang.
  const uint64_t limit = uint64_t{n} * 8 / 6 + 2;
  for (uint64_t i = 0; i < limit; i++) {
    const int r = reader.ReadRecord(&segment);
    if (r == ShapeReader::kShapeEnd || r == ShapeReader::kShapeError) return 0;
  }
  __builtin_trap();
}
