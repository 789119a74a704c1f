// The guarded JPEG decode over arbitrary bytes: the first byte says where a
// separate tables stream ends (0: none), the rest is the image. Broken data
// must fail the bitmap without leaking or reading outside the input.
#include <cstddef>
#include <cstdint>

#include "graphics/raster/SilentJpegErrors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t split = data[0];
  ++data, --size;
  if (split > size) split = size;
  BitmapBuffer bitmap;
  const bool ok = DecodeJpegToBitmap(split ? data : nullptr, split, data + split, size - split, &bitmap);
  if (ok && (!bitmap.pixels || bitmap.width <= 0 || bitmap.height <= 0)) __builtin_trap();
  if (!ok && bitmap.pixels) __builtin_trap();
  bitmap.Free();
  return 0;
}
