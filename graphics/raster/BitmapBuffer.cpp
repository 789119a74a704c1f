/*
 * Stores a bitmap's pixels with an optional palette of its own, and reads them back as colour
 * samples whatever the format. Create validates the size, sets the fields and allocates, Free
 * releases both blocks, and Lock and Unlock count nested users of lockedPixels. The two fetch
 * functions bring coordinates inside the bitmap before they call PixelAt, which does no range
 * check. The bilinear fetch mixes four pixels with integer weights from a table built at compile
 * time.
 */
#include "graphics/raster/BitmapBuffer.h"

#include <cstring>
#include <new>

#include "foundation/ChunkAllocator.h"
#include "graphics/raster/PixelFormats.h"

namespace {
// Three fraction bits per axis; each weight rounded to eighths and the
// largest (the first of equals) corrected so the four always sum to 8.
struct WeightTable {
  // Wrapped in a struct because a function cannot return an array, and BilinearWeights is one.
  BilinearWeights w;
};
constexpr WeightTable MakeBilinearWeights() {
  WeightTable table = {};
  for (int fx = 0; fx < 8; ++fx) {
    for (int fy = 0; fy < 8; ++fy) {
      int32_t w[4] = {(8 - fx) * (8 - fy), fx * (8 - fy), (8 - fx) * fy, fx * fy};
      int32_t sum = 0;
      int largest = 0;
      for (int i = 0; i < 4; ++i) {
        // The strict comparison keeps the first of equal weights, and it must run before the
        // rounding below overwrites the exact products.
        if (w[i] > w[largest]) largest = i;
      }
      for (int i = 0; i < 4; ++i) {
        w[i] = (w[i] + 4) / 8;
        sum += w[i];
      }
      // For fx 4, fy 1 the products 28, 28, 4, 4 round to 4, 4, 1, 1, which sum to 10, so the
      // first weight drops to 2. Without this a flat area would change brightness when sampled.
      w[largest] += 8 - sum;
      for (int i = 0; i < 4; ++i) table.w[fx << 3 | fy][i] = w[i];
    }
  }
  return table;
}
constexpr WeightTable kBilinearWeights = MakeBilinearWeights();

constexpr BilinearWeightLanes MakeWeightLanes() {
  BilinearWeightLanes t = {};
  for (int e = 0; e < 64; ++e)
    for (int k = 0; k < 16; ++k) t.lanes[e][k] = static_cast<int16_t>(kBilinearWeights.w[e][k >> 2]);
  return t;
}
constexpr BilinearWeightLanes kWeightLanes = MakeWeightLanes();

// The caller must pass x and y inside the bitmap and non-null pixels. An unknown format, or an
// indexed one without a palette, yields the default colour.
Color16 PixelAt(const BitmapBuffer& bitmap, const uint8_t* pixels, int32_t x, int32_t y) {
  Color16 c;
  const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(bitmap.rowBytes);
  switch (bitmap.format) {
    case BitmapBuffer::kFormat1Bit:
    case BitmapBuffer::kFormat2Bit:
    case BitmapBuffer::kFormat4Bit:
    case BitmapBuffer::kFormat8Bit: {
      const int bits = 1 << bitmap.format;
      const int32_t bit = x * bits;
      // The leftmost pixel sits in the high bits. With 2 bits per pixel, x = 5 starts at bit 10,
      // so byte 1 is shifted right by 8 - 2 - 2 = 4 and masked with 3.
      const int index = (row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1 << bits) - 1);
      if (bitmap.palette) {
        const uint8_t* e = bitmap.palette->entries[index];
        c.blue = e[0];
        c.green = e[1];
        c.red = e[2];
        c.alpha = e[3];
      }
      break;
    }
    case BitmapBuffer::kFormat555: {
      // Low byte first; the top bit is ignored and the pixel is opaque.
      const uint32_t v = row[2 * x] | row[2 * x + 1] << 8;
      c.blue = kExpand5To8[v & 31];
      c.green = kExpand5To8[(v >> 5) & 31];
      c.red = kExpand5To8[(v >> 10) & 31];
      c.alpha = 255;
      break;
    }
    case BitmapBuffer::kFormat32Bit:
      c.blue = row[4 * x];
      c.green = row[4 * x + 1];
      c.red = row[4 * x + 2];
      c.alpha = row[4 * x + 3];
      break;
    default:
      break;
  }
  return c;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}
}  // namespace

const BilinearWeights& BilinearWeightTable() {
  return kBilinearWeights.w;
}

const BilinearWeightLanes& BilinearWeightLaneTable() {
  return kWeightLanes;
}

// Drops the pointers without freeing them, so it is for a buffer that owns nothing yet. Format and
// dimensions keep their values.
void BitmapBuffer::Init() {
  pixels = nullptr;
  lockedPixels = nullptr;
  palette = nullptr;
  lockCount = 0;
  paletteHasAlpha = false;
}

int32_t BitmapBuffer::RowBytes(int32_t format, int32_t width) {
  // The bound keeps 4 * width within 32 bits. Zero doubles as the failure value, which Create
  // refuses.
  if (width < 0 || width > 0x3FFFFFFF / 4) return 0;
  switch (format) {
    case kFormat1Bit:
      // Rows are padded to whole 4-byte units: 33 one-bit pixels give 64 >> 3 = 8 bytes.
      return ((width + 31) >> 3) & ~3;
    case kFormat2Bit:
      return ((width + 15) >> 2) & ~3;
    case kFormat4Bit:
      return ((width + 7) >> 1) & ~3;
    case kFormat8Bit:
      return (width + 3) & ~3;
    case kFormat555:
      return (2 * width + 3) & ~3;
    case kFormat32Bit:
      return 4 * width;
    default:
      return 0;
  }
}

size_t BitmapBuffer::PixelBytes() const {
  if (rowBytes <= 0 || height <= 0) return 0;
  return static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
}

bool BitmapBuffer::PaletteHasAlpha(const Palette* source) {
  if (!source) return false;
  // The count is clamped to the 256 entries the loop may read.
  const int32_t n = source->count < 0 ? 0 : (source->count > 256 ? 256 : source->count);
  for (int32_t i = 0; i < n; ++i)
    if (source->entries[i][3] < 255) return true;
  return false;
}

bool BitmapBuffer::Create(int32_t newFormat, int32_t newWidth, int32_t newHeight, const Palette* source) {
  // Dimensions come from movie data: refuse what cannot be addressed or would
  // be absurdly large instead of letting the size product wrap.
  const int32_t bytes = RowBytes(newFormat, newWidth);
  if (bytes <= 0 || newHeight <= 0) return false;
  if (static_cast<size_t>(bytes) * static_cast<size_t>(newHeight) > kMaxPixelBytes) return false;
  format = newFormat;
  width = newWidth;
  height = newHeight;
  rowBytes = bytes;
  paletteHasAlpha = PaletteHasAlpha(source);
  if (format <= kFormat8Bit) {
    if (!palette) {
      void* memory = AllocMem(sizeof(Palette));
      if (!memory) return false;
      palette = new (memory) Palette();
    }
    *palette = Palette{};
    if (source) {
      const int32_t n = source->count < 0 ? 0 : (source->count > 256 ? 256 : source->count);
      palette->count = n;
      std::memcpy(palette->entries, source->entries, static_cast<size_t>(n) * 4);
    }
  }
  // If this allocation fails, the fields and palette stay set until Free releases the palette.
  if (!pixels) pixels = static_cast<uint8_t*>(AllocMem(PixelBytes()));
  return pixels != nullptr;
}

// The dimensions survive, so PixelBytes still reports the old size, while the fetches see null
// pixels and return an empty colour.
void BitmapBuffer::Free() {
  FreeMem(palette);
  FreeMem(pixels);
  palette = nullptr;
  pixels = nullptr;
  lockedPixels = nullptr;
  lockCount = 0;
}

void BitmapBuffer::Lock() {
  if (lockCount++ == 0) lockedPixels = pixels;
}

void BitmapBuffer::Unlock() {
  // A surplus Unlock is ignored, so the count never goes negative here.
  if (lockCount <= 0) return;
  if (--lockCount == 0) lockedPixels = nullptr;
}

void BitmapBuffer::SwapPixelBytes(uint8_t* data, size_t byteCount, int32_t format) {
  if (!data || (format != kFormat555 && format != kFormat32Bit)) return;
  // Each group is two 16-bit pixels or one 32-bit pixel; up to three trailing bytes stay
  // untouched.
  for (size_t g = 0; g < byteCount / 4; ++g) {
    uint8_t* p = data + 4 * g;
    uint8_t t;
    if (format == kFormat555) {
      t = p[0], p[0] = p[1], p[1] = t;
      t = p[2], p[2] = p[3], p[3] = t;
    } else {
      t = p[0], p[0] = p[3], p[3] = t;
      t = p[1], p[1] = p[2], p[2] = t;
    }
  }
}

Color16 BitmapBuffer::FetchClamped(const BitmapBuffer& bitmap, int32_t x, int32_t y) {
  if (!bitmap.pixels || bitmap.width <= 0 || bitmap.height <= 0) return Color16{};
  return PixelAt(bitmap, bitmap.pixels, Clamp(x, 0, bitmap.width - 1), Clamp(y, 0, bitmap.height - 1));
}

Color16 BitmapBuffer::FetchBilinearClamped(const BitmapBuffer& bitmap, int32_t x, int32_t y,
                                           const BilinearWeights& weights) {
  if (!bitmap.pixels || bitmap.width <= 0 || bitmap.height <= 0) return Color16{};
  // Takes the top three fraction bits of each axis: x = 0x1C000 (1.75) gives fx = 6 and, away from
  // the border, columns 1 and 2.
  const int32_t* w = weights[((x >> 13) & 7) << 3 | ((y >> 13) & 7)];
  int32_t x0, x1, y0, y1;
  if (x < 0) {
    x0 = x1 = 0;
  } else if ((x >> 16) >= bitmap.width - 1) {
    // Equal columns make both weights fall on the border pixel, and x1 never passes the last
    // column.
    x0 = x1 = bitmap.width - 1;
  } else {
    x0 = x >> 16;
    x1 = x0 + 1;
  }
  if (y < 0) {
    y0 = y1 = 0;
  } else if ((y >> 16) >= bitmap.height - 1) {
    y0 = y1 = bitmap.height - 1;
  } else {
    y0 = y >> 16;
    y1 = y0 + 1;
  }
  const Color16 p[4] = {PixelAt(bitmap, bitmap.pixels, x0, y0), PixelAt(bitmap, bitmap.pixels, x1, y0),
                        PixelAt(bitmap, bitmap.pixels, x0, y1), PixelAt(bitmap, bitmap.pixels, x1, y1)};
  uint32_t b = 0, g = 0, r = 0, a = 0;
  for (int i = 0; i < 4; ++i) {
    b += w[i] * p[i].blue;
    g += w[i] * p[i].green;
    r += w[i] * p[i].red;
    a += w[i] * p[i].alpha;
  }
  Color16 c;
  // The weights sum to 8, so the shift restores the range: four samples of 255 give 2040 >> 3 =
  // 255.
  c.blue = static_cast<uint16_t>(b >> 3);
  c.green = static_cast<uint16_t>(g >> 3);
  c.red = static_cast<uint16_t>(r >> 3);
  c.alpha = static_cast<uint16_t>(a >> 3);
  return c;
}
