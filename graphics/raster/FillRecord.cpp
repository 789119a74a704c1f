// Fill preparation and the fills' span, compose and sample routines.
//
// Everything target-specific is resolved once in Prepare (pattern words,
// ramps, colour tables, sampler choice) so the per-pixel loops only look
// things up. Bitmap runs are split into clamped end pixels and an inside
// that the sampler can read without any bounds test.
#include "graphics/raster/FillRecord.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
// Decides at build time which smoothed routines exist. With 0, the Sse2 templates below are not
// compiled, SmoothedCopierTo32 returns null and the fills use PortableSmoothedSampler with the
// target's writer.
#define QVX_FILL_SSE2 1
#else
#define QVX_FILL_SSE2 0
#endif

namespace {
// Each entry is a 4x4 pixel mask, top row in the highest nibble, in which a set bit picks valueB
// and a clear bit picks valueA in PrepareSolid. Entry k has 16 - k bits set, so a larger index
// hands more of the 16 pixels to valueA.
constexpr uint16_t kPatterns[17] = {0xFFFF, 0x7FFF, 0x7FDF, 0x5FDF, 0x5F5F, 0x5B5F, 0x5B5E, 0x5A5E, 0x5A5A,
                                    0x1A5A, 0x1A4A, 0x0A4A, 0x0A0A, 0x020A, 0x0208, 0x0008, 0};

struct SquareTableData {
  uint16_t entries[258];
};
constexpr SquareTableData MakeSquares() {
  SquareTableData t = {};
  // 256 * 256 = 65536 does not fit 16 bits, so entries 256 and 257 saturate at 65535. The table
  // therefore never decreases, which the search in SampleGradient relies on.
  for (uint32_t j = 0; j < 258; ++j) t.entries[j] = static_cast<uint16_t>(j * j > 65535 ? 65535 : j * j);
  return t;
}
constexpr SquareTableData kSquares = MakeSquares();

// 65280 / alpha, so un-premultiplying costs no division per pixel.
struct ReciprocalTable {
  uint32_t entries[256];
};
constexpr ReciprocalTable MakeReciprocals() {
  ReciprocalTable t = {};
  // Entry 0 stays 0 because it has no reciprocal. ApplyColorTable leaves before using it, since
  // BuildColorTable maps alpha 0 to alpha 0. For alpha 128 the entry is 510, and a premultiplied
  // 64 becomes 64 * 510 >> 8 = 127.
  for (uint32_t a = 1; a < 256; ++a) t.entries[a] = 65280 / a;
  return t;
}
constexpr ReciprocalTable kReciprocals = MakeReciprocals();

// Bitmaps beyond this size cannot be addressed in 16.16 coordinates.
constexpr int32_t kMaxBitmapSide = 32767;

// Color16 channels are 16 bits wide and may hold more than 255. Code that shifts a channel into a
// packed value or uses it as a table index clamps it first, or it would spill into the
// neighbouring channel or past the table.
inline uint32_t Lane(uint32_t v) {
  return v > 255 ? 255u : v;
}

// A position beyond the 32-bit range sticks to the nearest end instead of wrapping, so it stays on
// its own side of the bitmap and clamps to the right edge pixel.
inline int32_t Saturate32(int64_t v) {
  return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v));
}

// Room for one piece of 256 pixels, left uninitialised: every routine
// writes a piece before reading it, and clearing 2 KB per run costs more
// than many short runs take.
struct RunBuffer {
  // Runs are cut to 256 pixels because of this size; raising a piece length elsewhere means
  // raising it here too. The alignment also gives the Color16 cast suitably aligned storage.
  alignas(16) unsigned char bytes[256 * sizeof(Color16)];
  Color16* pixels() { return reinterpret_cast<Color16*>(bytes); }
};

// Multiplies by a 16.16 factor and rounds to nearest by adding the highest bit that the shift
// drops. With a = 3 and b = 0x8000 the product is 0x18000, which gives 1 + 1 = 2 for the exact
// 1.5.
inline int64_t FixedMul64(int32_t a, int64_t b) {
  const int64_t p = a * b;
  return (p >> 16) + ((p >> 15) & 1);
}

// The % operator keeps the sign of v, so a negative remainder is moved up by m: -1 with m = 5
// gives 4. The result lies in 0..m-1 provided m is positive.
inline int64_t PositiveMod(int64_t v, int64_t m) {
  const int64_t r = v % m;
  return r < 0 ? r + m : r;
}

inline Color16 FromBytes(const uint8_t* p) {  // blue, green, red, alpha
  Color16 c;
  c.blue = p[0];
  c.green = p[1];
  c.red = p[2];
  c.alpha = p[3];
  return c;
}

// ---------------------------------------------------------------- solid

uint32_t InverseIndex(const PixelContext* c, const Color16& col) {
  // The inverse table is indexed by 12 bits, four per channel with red on top. Red 255, green 128
  // and blue 0 give 0xF80. Without a palette the index is 0.
  if (!c->targetPalette) return 0;
  return c->targetPalette
      ->inverseTable[(Lane(col.red) >> 4) << 8 | (Lane(col.green) >> 4) << 4 | (Lane(col.blue) >> 4)];
}

// Gives the colour as one target pixel: packed bits for the direct formats, a palette index for
// the others. In 555, red 255, green 128 and blue 8 become 31 << 10 | 16 << 5 | 1 = 0x7E01.
uint32_t PixelValue(const PixelContext* c, const Color16& col) {
  const uint32_t r = Lane(col.red), g = Lane(col.green), b = Lane(col.blue), a = Lane(col.alpha);
  switch (c->format) {
    case kTarget555:
      return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    case kTarget565:
      return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    case kTarget24Bit:
    case kTarget32Bit:
    case kTarget32BitAlt:
      return a << 24 | r << 16 | g << 8 | b;
    default:
      return InverseIndex(c, col);
  }
}

// Sum of the absolute channel differences, 0 for an exact match and at most 765. It reads
// targetPalette without a test, so callers must have checked it. Palette entries are stored blue
// first, hence p[2] for red.
int32_t PaletteDistance(const PixelContext* c, uint32_t index, const Color16& col) {
  const uint8_t* p = c->targetPalette->palette.entries[index & 255];
  auto d = [](int32_t x, int32_t y) { return x > y ? x - y : y - x; };
  return d(p[2], static_cast<int32_t>(Lane(col.red))) + d(p[1], static_cast<int32_t>(Lane(col.green))) +
         d(p[0], static_cast<int32_t>(Lane(col.blue)));
}

void FillBufferWithColor(FillRecord* fill, int32_t x0, int32_t x1, Color16* buffer) {
  for (int32_t x = x0; x < x1; ++x) *buffer++ = fill->color;
}

// Dither value 2: the colour goes through the format's writer instead of a pattern.
void SolidThroughWriter(FillRecord* fill, int32_t x0, int32_t x1) {
  PixelContext* c = fill->owner;
  if (!c->writer) return;
  RunBuffer run;
  Color16* buffer = run.pixels();
  while (x0 < x1) {
    // A run longer than the buffer goes out in pieces: 600 pixels are written as 256, 256 and 88.
    const int32_t n = x1 - x0 > 256 ? 256 : x1 - x0;
    FillBufferWithColor(fill, x0, x0 + n, buffer);
    c->writer(c, x0, x0 + n, buffer);
    x0 += n;
  }
}

// A routine that does nothing lets spanRoutine be called without a null test when a fill has
// nothing to draw or its format has no solid writer.
void NothingSpan(FillRecord*, int32_t, int32_t) {}
void NothingCompose(FillRecord*, int32_t, int32_t, Color16*) {}

// Sets the solid routines and pattern; false when the fill must stay unprepared.
bool PrepareSolid(FillRecord* fill) {
  // Reduces the fill to two target values and a 4x4 mask that chooses between them, then expands
  // these into solid.pattern. Highlights and dithering differ only in how they pick valueA and the
  // mask; valueB comes from the fill's own colour.
  PixelContext* c = fill->owner;
  fill->spanRoutine = SolidSpanWriterForFormat(c->format);
  fill->composeRoutine = ComposeSolidOver;
  if (!fill->spanRoutine) fill->spanRoutine = NothingSpan;
  const Color16 colorB = fill->color;
  Color16 colorA = colorB;
  uint32_t pattern = 0xFFFF;
  const Color16 inverted{static_cast<uint16_t>(Lane(colorB.blue) ^ 255),
                         static_cast<uint16_t>(Lane(colorB.green) ^ 255),
                         static_cast<uint16_t>(Lane(colorB.red) ^ 255), 255};
  // A highlight mixes a second colour into the fill through the mask. Mode 1 alternates white with
  // the fill colour like a checkerboard, mode 2 inverts 2 of every 16 pixels, and mode 3 has no
  // bit set, so every pixel takes the inverted colour.
  switch (fill->highlightMode) {
    case 1:
      colorA = Color16{255, 255, 255, 255};
      pattern = 0xA5A5;
      break;
    case 2:
      colorA = inverted;
      pattern = 0x7FDF;
      break;
    case 3:
      colorA = inverted;
      pattern = 0;
      break;
    default:
      if (c->ditherEnabled == 2) {
        fill->spanRoutine = SolidThroughWriter;
        // Returning here leaves solid.pattern unwritten, which is fine because SolidThroughWriter
        // reads only the colour. The false result keeps Prepare from setting prepared, so this
        // choice is made again at the next Prepare.
        return false;
      }
      break;
  }
  uint32_t valueB = PixelValue(c, colorB);
  uint32_t valueA = PixelValue(c, colorA);
  // Dithering is limited to fills without a highlight because both use the same mask, and the
  // dither pattern would replace the highlight's.
  const bool dither = fill->highlightMode == 0 && c->ditherEnabled != 0;
  if (c->format == kTarget1Bit && fill->highlightMode == 0) {
    valueB = c->targetPalette ? c->targetPalette->inverseTable[0] : 0;
    if (dither) {
      valueA = c->targetPalette ? c->targetPalette->inverseTable[0xFFF] : 1;
      // Brightness picks the share of the light entry. The added 3 lets white reach the last
      // pattern: (765 + 3) / 48 = 16, all valueA. Black gives 3 / 48 = 0, all valueB, and mid grey
      // gives (384 + 3) / 48 = 8, half of each.
      pattern = kPatterns[(Lane(colorB.red) + Lane(colorB.green) + Lane(colorB.blue) + 3) / 48];
    } else {
      valueA = valueB;
    }
  } else if (c->format >= kTarget2Bit && c->format <= kTarget8Bit && dither && c->targetPalette) {
    const int32_t err = PaletteDistance(c, valueB, colorB);
    // A palette colour this close is used alone, as mixing in a second one would only add visible
    // texture. It also keeps err + err2 above zero in the division below.
    if (err < 8) {
      valueA = valueB;
    } else {
      // Reflect the colour through itself past its nearest palette colour, so
      // the mix of the two indices averages back to it.
      const uint8_t* p = c->targetPalette->palette.entries[valueB & 255];
      // Mirrors one channel and clamps it to a byte. A wanted 100 whose nearest palette value is
      // 80 is mirrored to 120, and the average of 80 and 120 is 100 again.
      auto reflect = [](uint32_t v, int32_t pv) {
        const int32_t t = 2 * static_cast<int32_t>(v) - pv;
        return static_cast<uint16_t>(t < 0 ? 0 : (t > 255 ? 255 : t));
      };
      const Color16 reflected{reflect(Lane(colorB.blue), p[0]), reflect(Lane(colorB.green), p[1]),
                              reflect(Lane(colorB.red), p[2]), 255};
      valueA = InverseIndex(c, reflected);
      const int32_t err2 = PaletteDistance(c, valueA, colorB);
      // The closer colour gets more pixels. With err = 30 and err2 = 10, k is 30 * 16 / 40 = 12,
      // so 12 of 16 pixels take valueA. An exact valueA gives k = 16, which is cut to 15 so that
      // one pixel in 16 still shows valueB.
      const int32_t k = err * 16 / (err + err2);
      pattern = kPatterns[k > 15 ? 15 : k];
    }
  }
  const int32_t bits = TargetBitsPerPixel(c->format);
  for (int row = 0; row < 4; ++row) {
    // Row 0 uses the top nibble, and within a nibble the top bit is the leftmost pixel. For
    // 0x7FDF, row 0 is 0111, so only its first pixel takes valueA, and row 2 is 1101, so only its
    // third does.
    const uint32_t nibble = (pattern >> (12 - 4 * row)) & 0xF;
    uint32_t entries[4];
    for (int k = 0; k < 4; ++k) entries[k] = (nibble >> (3 - k)) & 1 ? valueB : valueA;
    if (bits > 0 && bits <= 8) {
      // The 4-pixel row repeated over a 32-bit word, first pixel in the top bits.
      uint32_t word = 0;
      const uint32_t mask = bits == 8 ? 0xFFu : (1u << bits) - 1;
      // At 4 bits a word holds 8 pixels and pixel 0 is shifted by 28; at 1 bit it holds 32 and
      // pixel 0 is shifted by 31. The mask keeps an oversized value from running into the pixel to
      // its left.
      for (int p = 0; p < 32 / bits; ++p) word |= (entries[p & 3] & mask) << (32 - bits * (p + 1));
      fill->solid.pattern[row][0] = word;
      fill->solid.pattern[row][1] = fill->solid.pattern[row][2] = fill->solid.pattern[row][3] = word;
    } else {
      // Formats wider than 8 bits keep one pixel value per column instead of a packed word, so the
      // meaning of solid.pattern depends on the target format.
      for (int k = 0; k < 4; ++k) fill->solid.pattern[row][k] = entries[k];
    }
  }
  return true;
}

// ---------------------------------------------------------------- gradient

void GradientSpan(FillRecord* fill, int32_t x0, int32_t x1) {
  PixelContext* c = fill->owner;
  if (!c->writer) return;
  RunBuffer run;
  Color16* buffer = run.pixels();
  while (x0 < x1) {
    const int32_t n = x1 - x0 > 256 ? 256 : x1 - x0;
    fill->SampleGradient(x0, c->deviceY, n, buffer);
    // The highlight follows sampling and receives the device column of the piece, so its 4-pixel
    // pattern continues unbroken from one piece to the next.
    if (fill->highlightMode) FillRecord::ApplyHighlight(fill->highlightMode, x0, c->deviceY, buffer, n);
    c->writer(c, x0, x0 + n, buffer);
    x0 += n;
  }
}

// An opaque gradient hides what the buffer held, so the samples are written straight over it. No
// temporary run is needed, and the length is not limited to 256.
void GradientComposeOpaque(FillRecord* fill, int32_t x0, int32_t x1, Color16* buffer) {
  if (x1 > x0) fill->SampleGradient(x0, fill->owner->deviceY, x1 - x0, buffer);
}

// Samples go to a separate run first, because the buffer still holds the colours underneath, which
// BlendRunOver needs as its second input. The buffer is both that input and the result.
void GradientComposeTransparent(FillRecord* fill, int32_t x0, int32_t x1, Color16* buffer) {
  RunBuffer run;
  Color16* samples = run.pixels();
  while (x0 < x1) {
    const int32_t n = x1 - x0 > 256 ? 256 : x1 - x0;
    fill->SampleGradient(x0, fill->owner->deviceY, n, samples);
    BlendRunOver(samples, buffer, buffer, n);
    buffer += n;
    x0 += n;
  }
}

// ---------------------------------------------------------------- samplers

inline Color16 BitmapPixel(const SamplerBlock* s, int32_t format, int32_t x, int32_t y) {
  // The row offset is computed in ptrdiff_t because 32767 rows of 32-bit pixels at full width come
  // to about 4 GB, more than a 32-bit product can hold.
  const uint8_t* row = s->pixels + static_cast<ptrdiff_t>(y) * s->rowBytes;
  Color16 c;
  switch (format) {
    case 3:
      if (s->palette) return FromBytes(s->palette + 4 * row[x]);
      return c;
    case 4: {
      // The 16-bit pixel is put together from bytes, low byte first, so the result does not depend
      // on the host's byte order. The top bit is ignored and the pixel counts as fully opaque.
      const uint32_t v = row[2 * x] | row[2 * x + 1] << 8;
      c.blue = kExpand5To8[v & 31];
      c.green = kExpand5To8[(v >> 5) & 31];
      c.red = kExpand5To8[(v >> 10) & 31];
      c.alpha = 255;
      return c;
    }
    default:
      return FromBytes(row + 4 * x);
  }
}

// Takes 64 bits so that positions which have run past the 32-bit range still clamp to the correct
// edge. n must be at least 1, as 0 would give index -1; Prepare turns away bitmaps with an empty
// side.
inline int32_t ClampIndex(int64_t v, int32_t n) {
  return v < 0 ? 0 : (v >= n ? n - 1 : static_cast<int32_t>(v));
}

// Reads one source pixel per output pixel at 16.16 positions, dropping the fraction rather than
// rounding: 0x1FFFF still reads column 1.
template <int kFormat>
void PointSampler(const SamplerBlock* s, int32_t bx, int32_t by, int32_t n, Color16* out) {
  int64_t x = bx, y = by;
  for (int32_t i = 0; i < n; ++i) {
    // The clamp is a guard only: callers pass coordinates inside the bitmap.
    *out++ = BitmapPixel(s, kFormat, ClampIndex(x >> 16, s->width), ClampIndex(y >> 16, s->height));
    x += s->stepX;
    y += s->stepY;
  }
}

// The plain form of bilinear sampling, which clamps every pixel and so accepts any position. The
// faster versions fall back to it for runs that leave the bitmap, so all of them must give the
// same results.
template <int kFormat, bool kOpaque>
void SmoothedSampler(const SamplerBlock* s, int32_t bx, int32_t by, int32_t n, Color16* out) {
  const BilinearWeights& weights = BilinearWeightTable();
  int64_t x = bx, y = by;
  for (int32_t i = 0; i < n; ++i) {
    // Only the top three bits of each fraction count, giving 8 steps per axis and 64 weight sets.
    // A position of 0x2C000 is column 2 with fraction step 6. The x step forms the upper half of
    // the index.
    const int32_t* w = weights[((x >> 13) & 7) << 3 | ((y >> 13) & 7)];
    const int32_t px = ClampIndex(x >> 16, s->width), py = ClampIndex(y >> 16, s->height);
    // The neighbours past the last column and row are the first ones (repeat).
    const int32_t qx = px + 1 >= s->width ? 0 : px + 1;
    const int32_t qy = py + 1 >= s->height ? 0 : py + 1;
    const Color16 p[4] = {BitmapPixel(s, kFormat, px, py), BitmapPixel(s, kFormat, qx, py),
                          BitmapPixel(s, kFormat, px, qy), BitmapPixel(s, kFormat, qx, qy)};
    uint32_t b = 0, g = 0, r = 0, a = 0;
    for (int k = 0; k < 4; ++k) {
      b += w[k] * p[k].blue;
      g += w[k] * p[k].green;
      r += w[k] * p[k].red;
      a += w[k] * p[k].alpha;
    }
    // The weights of a quad are scaled by 8, so shifting by 3 brings the sum back to the 0..255
    // range.
    out->blue = static_cast<uint16_t>(b >> 3);
    out->green = static_cast<uint16_t>(g >> 3);
    out->red = static_cast<uint16_t>(r >> 3);
    // Opaque fills ignore the bitmap's alpha, which may hold anything; later stages then see full
    // coverage.
    out->alpha = static_cast<uint16_t>(kOpaque ? 255 : a >> 3);
    ++out;
    x += s->stepX;
    y += s->stepY;
  }
}

// ---- fast smoothed samplers
//
// The same arithmetic as SmoothedSampler, reorganised: the run is checked
// once (its ends inside the bitmap means every pixel is, the steps being
// linear), then the loop fetches each pixel pair as packed 32-bit
// blue | green << 8 | red << 16 | alpha << 24 values without clamping, and
// rows that do not change (b == 0) are found once. The weights are 0..8 and
// the lanes 0..255, so every sum fits 16 bits and the lane arithmetic is
// exact in either the 64-bit word form or SSE2.

// Packed pixel x of a bitmap row.
template <int kFormat>
inline uint32_t PackedPixel(const SamplerBlock* s, const uint8_t* row, int32_t x) {
  // The palette is read without a test here, unlike in BitmapPixel. The samplers that lead here
  // check for a missing palette first and take the plain path instead.
  if (kFormat == 3) {
    const uint8_t* e = s->palette + 4 * row[x];
    return uint32_t{e[0]} | uint32_t{e[1]} << 8 | uint32_t{e[2]} << 16 | uint32_t{e[3]} << 24;
  }
  if (kFormat == 4) {
    const uint32_t v = row[2 * x] | row[2 * x + 1] << 8;
    return kExpand5To8[v & 31] | kExpand5To8Green[(v >> 5) & 31] | kExpand5To8Red[(v >> 10) & 31];
  }
  const uint8_t* p = row + 4 * x;
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Whether the run of n pixels from (bx, by) stays inside the bitmap; the
// fast loops rely on it and step in 32 bits, which sides up to 32767 allow.
[[gnu::always_inline]] inline bool RunInside(const SamplerBlock* s, int32_t bx, int32_t by, int32_t n) {
  // Tests the first and last pixel, hence n - 1 steps; n must be at least 1. With width 4, bx = 0
  // and a step of 0x10000, 4 pixels end at 0x30000 and pass, while 5 end at 0x40000 and fail. The
  // ends are computed in 64 bits so that a long run cannot wrap back into range.
  const int64_t ex = bx + int64_t{s->stepX} * (n - 1), ey = by + int64_t{s->stepY} * (n - 1);
  const int64_t W = int64_t{s->width} << 16, H = int64_t{s->height} << 16;
  return s->pixels && s->width <= 32767 && s->height <= 32767 && bx >= 0 && by >= 0 && ex >= 0 && ey >= 0 &&
         bx < W && ex < W && by < H && ey < H;
}

// Rows that do not change (b == 0) whose 3-bit fractions are 0 at every
// pixel of the run: the weights are then 8, 0, 0, 0 and each result is the
// top-left pixel itself (alpha 255 when opaque). True for unscaled runs at
// whole-pixel positions, also with a fractional offset below 1/8 pixel.
[[gnu::always_inline]] inline bool RunUnweighted(const SamplerBlock* s, int32_t bx, int32_t by, int32_t n) {
  if (s->stepY != 0 || ((by >> 13) & 7) != 0) return false;
  // stepX = q * 0x10000 + r with 0 <= r < 0x10000: the fraction of pixel i
  // is (bx's fraction + i * r) as long as that stays below 0x10000.
  const int64_t r = s->stepX & 0xFFFF;
  // 0x2000 is 1/8 of a pixel, the point where the 3-bit fraction becomes 1. With bx fraction
  // 0x1000 and step 0x10010, 256 pixels reach 0x1FF0 and pass, but 257 reach 0x2000 and fail. A
  // mirrored step of -0x10000 has r = 0 and passes too.
  return (bx & 0xFFFF) + r * (n - 1) < 0x2000;
}

// The run of RunUnweighted as packed pixels (blue | green << 8 | red << 16
// | alpha << 24), calling put(i, packed) for each.
template <int kFormat, bool kOpaque, class Put>
[[gnu::always_inline]] inline void UnweightedRun(const SamplerBlock* s, int32_t bx, int32_t by, int32_t n,
                                                 Put put) {
  // Only this row is read and no neighbours are fetched, since their weights would be 0. The
  // caller must have established both RunInside and RunUnweighted.
  const uint8_t* row = s->pixels + static_cast<ptrdiff_t>(by >> 16) * s->rowBytes;
  // OR-ing 0xFF into the top byte sets alpha to 255 whatever the bitmap holds; OR-ing 0 leaves it
  // alone, so the loop needs no branch.
  const uint32_t opaque = kOpaque ? 0xFF000000u : 0u;
  const int32_t sx = s->stepX;
  for (int32_t i = 0, x = bx; i < n; ++i, x += sx) put(i, PackedPixel<kFormat>(s, row, x >> 16) | opaque);
}

inline Color16 FromPacked(uint32_t v) {
  Color16 c;
  c.blue = static_cast<uint16_t>(v & 0xFF);
  c.green = static_cast<uint16_t>((v >> 8) & 0xFF);
  c.red = static_cast<uint16_t>((v >> 16) & 0xFF);
  c.alpha = static_cast<uint16_t>(v >> 24);
  return c;
}

// The four pixels around (x, y) inside the bitmap: top-left, top-right,
// bottom-left, bottom-right, with the neighbours past the last column and
// row taken from the first ones.
template <int kFormat>
inline void PixelQuad(const SamplerBlock* s, const uint8_t* row0, const uint8_t* row1, int32_t px,
                      uint32_t* q) {
  const int32_t qx = px + 1 >= s->width ? 0 : px + 1;
  q[0] = PackedPixel<kFormat>(s, row0, px);
  q[1] = PackedPixel<kFormat>(s, row0, qx);
  q[2] = PackedPixel<kFormat>(s, row1, px);
  q[3] = PackedPixel<kFormat>(s, row1, qx);
}

// Lanes blue, red, green, alpha at bits 0, 16, 32, 48.
inline uint64_t SpreadLanes(uint32_t p) {
  // Gives each 8-bit channel 16 bits of room so that one multiplication weighs all four.
  // 0xFF804020 becomes 0x00FF004000800020: blue 20, red 80, green 40, alpha FF from the bottom up.
  return (p & 0x00FF00FFu) | (uint64_t{p & 0xFF00FF00u} << 24);
}

template <bool kOpaque>
inline void WeighPortable(const uint32_t* q, const int32_t* w, Color16* out) {
  uint64_t sum =
      SpreadLanes(q[0]) * static_cast<uint32_t>(w[0]) + SpreadLanes(q[1]) * static_cast<uint32_t>(w[1]) +
      SpreadLanes(q[2]) * static_cast<uint32_t>(w[2]) + SpreadLanes(q[3]) * static_cast<uint32_t>(w[3]);
  // A lane holds at most 8 * 255 = 2040, so nothing carries into the next lane while adding. The
  // shift moves the low three bits of each lane into the top of the lane below, and the mask
  // removes them.
  sum = (sum >> 3) & 0x00FF00FF00FF00FFull;
  out->blue = static_cast<uint16_t>(sum);
  out->red = static_cast<uint16_t>(sum >> 16);
  out->green = static_cast<uint16_t>(sum >> 32);
  out->alpha = static_cast<uint16_t>(kOpaque ? 255 : sum >> 48);
}

// Picks the cheapest loop that gives SmoothedSampler's result: the plain sampler when the run
// leaves the bitmap, a copy when no weighting is needed, a loop with fixed rows when y does not
// change, and otherwise a full lookup per pixel.
template <int kFormat, bool kOpaque>
void PortableSmoothedSampler(const SamplerBlock* s, int32_t bx, int32_t by, int32_t n, Color16* out) {
  // This test must come before RunInside, which would look one step before the start for an empty
  // run.
  if (n <= 0) return;
  if (!RunInside(s, bx, by, n) || (kFormat == 3 && !s->palette)) {
    SmoothedSampler<kFormat, kOpaque>(s, bx, by, n, out);
    return;
  }
  if (RunUnweighted(s, bx, by, n)) {
    UnweightedRun<kFormat, kOpaque>(s, bx, by, n, [out](int32_t i, uint32_t v) { out[i] = FromPacked(v); });
    return;
  }
  const BilinearWeights& weights = BilinearWeightTable();
  const int32_t sx = s->stepX, sy = s->stepY;
  uint32_t q[4];
  // With no vertical step both row pointers and the y fraction hold for the whole run, so they are
  // worked out once.
  if (sy == 0) {
    const int32_t py = by >> 16, qy = py + 1 >= s->height ? 0 : py + 1;
    const uint8_t* row0 = s->pixels + static_cast<ptrdiff_t>(py) * s->rowBytes;
    const uint8_t* row1 = s->pixels + static_cast<ptrdiff_t>(qy) * s->rowBytes;
    const int32_t fy = (by >> 13) & 7;
    for (int32_t i = 0, x = bx; i < n; ++i, x += sx) {
      PixelQuad<kFormat>(s, row0, row1, x >> 16, q);
      WeighPortable<kOpaque>(q, weights[((x >> 13) & 7) << 3 | fy], out++);
    }
    return;
  }
  for (int32_t i = 0, x = bx, y = by; i < n; ++i, x += sx, y += sy) {
    const int32_t py = y >> 16, qy = py + 1 >= s->height ? 0 : py + 1;
    PixelQuad<kFormat>(s, s->pixels + static_cast<ptrdiff_t>(py) * s->rowBytes,
                       s->pixels + static_cast<ptrdiff_t>(qy) * s->rowBytes, x >> 16, q);
    WeighPortable<kOpaque>(q, weights[((x >> 13) & 7) << 3 | ((y >> 13) & 7)], out++);
  }
}

#if QVX_FILL_SSE2
// The weighted sums of one pixel's quad: the top pair (left, right) and the
// bottom pair of packed pixels as 16-bit lanes; the left and right halves of
// the result still need adding.
inline __m128i QuadSumsSse2(__m128i top, __m128i bottom, const int16_t* w) {
  // Interleaving with zero widens the bytes to 16-bit lanes. The 16 weights are read as two groups
  // of 8, the first for the top pair and the second for the bottom pair. _mm_load_si128 needs them
  // on a 16-byte boundary.
  const __m128i zero = _mm_setzero_si128();
  const __m128i* wv = reinterpret_cast<const __m128i*>(w);
  return _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(top, zero), _mm_load_si128(wv)),
                       _mm_mullo_epi16(_mm_unpacklo_epi8(bottom, zero), _mm_load_si128(wv + 1)));
}

template <bool kOpaque>
inline __m128i FinishSse2(__m128i sums) {
  sums = _mm_srli_epi16(sums, 3);
  // The register holds two pixels with alpha in lanes 3 and 7. After the shift those lanes are at
  // most 255, so the OR makes them exactly 255.
  if (kOpaque) sums = _mm_or_si128(sums, _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0));
  return sums;
}

// Pixels px and its right neighbour (column 0 past the last column; never
// needed when kNoWrap).
template <int kFormat, bool kNoWrap>
inline __m128i PixelPairSse2(const SamplerBlock* s, const uint8_t* row, int32_t px, int32_t width) {
  // For 32-bit pixels both neighbours come from one 8-byte load. That is allowed only when column
  // px + 1 exists, as the load would otherwise read past the row and miss the wrap to column 0.
  if (kFormat == 5 && (kNoWrap || px + 1 < width))
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * px));
  const int32_t qx = kNoWrap || px + 1 < width ? px + 1 : 0;
  return _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(PackedPixel<kFormat>(s, row, px))),
                            _mm_cvtsi32_si128(static_cast<int32_t>(PackedPixel<kFormat>(s, row, qx))));
}

// Stores one or two finished pixels: as Color16, or (kBytes) as 32-bit
// target pixels, which is what the 32-bit writer makes of lanes below 256.
template <bool kBytes>
inline uint8_t* StorePairSse2(__m128i v, uint8_t* out) {
  if (kBytes) {
    // Packing narrows the 16-bit lanes to bytes in blue, green, red, alpha order. v is passed
    // twice only to fill the register; the low 8 bytes hold the two pixels that are stored.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
    return out + 8;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
  return out + 2 * sizeof(Color16);
}
template <bool kBytes>
inline uint8_t* StoreOneSse2(__m128i v, uint8_t* out) {
  if (kBytes) {
    const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
    std::memcpy(out, &packed, 4);
    return out + 4;
  }
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v);
  return out + sizeof(Color16);
}

// Rows that do not change (b == 0): two pixels per step, four when writing
// target pixels.
template <int kFormat, bool kOpaque, bool kNoWrap, bool kBytes>
void Sse2SmoothedRow(const SamplerBlock* s, int32_t x, int32_t by, int32_t n, uint8_t* out) {
  // Handles runs whose y is fixed, going from four pixels per step to two and then one, so any
  // length n is covered without writing past its end.
  const int32_t width = s->width, sx = s->stepX;
  const int32_t py = by >> 16, qy = py + 1 >= s->height ? 0 : py + 1;
  const uint8_t* row0 = s->pixels + static_cast<ptrdiff_t>(py) * s->rowBytes;
  const uint8_t* row1 = s->pixels + static_cast<ptrdiff_t>(qy) * s->rowBytes;
  // Entry fx << 3 | fy of the weight lanes is column[fx << 3].
  const int16_t(*column)[16] = BilinearWeightLaneTable().lanes + ((by >> 13) & 7);
  auto sums = [&](int32_t u) {
    const int32_t px = u >> 16;
    return QuadSumsSse2(PixelPairSse2<kFormat, kNoWrap>(s, row0, px, width),
                        PixelPairSse2<kFormat, kNoWrap>(s, row1, px, width), column[((u >> 13) & 7) << 3]);
  };
  auto pair = [&](int32_t u) {
    const __m128i s0 = sums(u), s1 = sums(u + sx);
    // Each sum holds its pixel's left column in the low half and right column in the high half.
    // Unpacking gathers the two left halves and the two right halves, so a single addition
    // finishes both pixels.
    return FinishSse2<kOpaque>(_mm_add_epi16(_mm_unpacklo_epi64(s0, s1), _mm_unpackhi_epi64(s0, s1)));
  };
  int32_t i = 0;
  if (kBytes) {
    for (; i + 4 <= n; i += 4, x += 4 * sx, out += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pair(x), pair(x + 2 * sx)));
  }
  for (; i + 2 <= n; i += 2, x += 2 * sx) out = StorePairSse2<kBytes>(pair(x), out);
  if (i < n) {
    // An odd last pixel has no partner, so its right half is shifted down 8 bytes and added to its
    // own left half.
    const __m128i s0 = sums(x);
    StoreOneSse2<kBytes>(FinishSse2<kOpaque>(_mm_add_epi16(s0, _mm_srli_si128(s0, 8))), out);
  }
}

// A run of RunUnweighted: copied pixels, in either output form. Unscaled
// 32-bit runs are plain copies (alpha set for opaque fills).
template <int kFormat, bool kOpaque, bool kBytes>
void Sse2UnweightedRun(const SamplerBlock* s, int32_t bx, int32_t by, int32_t n, uint8_t* out) {
  int32_t i = 0;
  if (kFormat == 5 && s->stepX == 0x10000) {
    const uint8_t* p =
        s->pixels + static_cast<ptrdiff_t>(by >> 16) * s->rowBytes + 4 * static_cast<ptrdiff_t>(bx >> 16);
    if (kBytes && !kOpaque) {
      // Bitmap and target bytes have the same layout here and no alpha has to be set, so the whole
      // run is a single copy. RunInside guarantees that n pixels remain in the row.
      std::memcpy(out, p, 4 * static_cast<size_t>(n));
      return;
    }
    const __m128i alpha = _mm_set1_epi32(kOpaque ? static_cast<int32_t>(0xFF000000u) : 0);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4, p += 16) {
      const __m128i v = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), alpha);
      if (kBytes) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        out += 16;
      } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(v, zero));
        out += 4 * sizeof(Color16);
      }
    }
    // Moves the start past the pixels already done, at exactly one column each, so that the loop
    // below handles the 0 to 3 left over. For the other formats and steps i is 0 and it does the
    // whole run.
    bx += i * 0x10000;
  }
  // out is captured by reference because the vector loop may already have advanced it; the index
  // passed to the callback restarts at 0 and is ignored.
  UnweightedRun<kFormat, kOpaque>(s, bx, by, n - i, [&out](int32_t, uint32_t v) {
    if (kBytes) {
      std::memcpy(out, &v, 4);
      out += 4;
    } else {
      const Color16 c = FromPacked(v);
      std::memcpy(out, &c, sizeof c);
      out += sizeof c;
    }
  });
}

// The inside of a run (RunInside holds) in either output form.
template <int kFormat, bool kOpaque, bool kBytes>
void Sse2SmoothedInside(const SamplerBlock* s, int32_t bx, int32_t by, int32_t n, uint8_t* out) {
  const int32_t sx = s->stepX, sy = s->stepY, width = s->width;
  if (RunUnweighted(s, bx, by, n)) {
    Sse2UnweightedRun<kFormat, kOpaque, kBytes>(s, bx, by, n, out);
    return;
  }
  if (sy == 0) {
    // The run's rightmost column decides whether any right neighbour wraps.
    const int64_t ex = bx + int64_t{sx} * (n - 1);
    // In a bitmap 10 wide, a run whose rightmost column is 8 reads at most column 9 and needs no
    // wrap test. If it reaches column 9, the neighbour is column 0 and every pair has to be
    // checked. The larger end is used because the step may be negative.
    if (((ex > bx ? ex : bx) >> 16) + 1 < width)
      Sse2SmoothedRow<kFormat, kOpaque, true, kBytes>(s, bx, by, n, out);
    else
      Sse2SmoothedRow<kFormat, kOpaque, false, kBytes>(s, bx, by, n, out);
    return;
  }
  const int16_t(*lanes)[16] = BilinearWeightLaneTable().lanes;
  const uint8_t* pixels = s->pixels;
  const int32_t rowBytes = s->rowBytes, height = s->height;
  // When y changes, each pixel can lie on different rows, so the pixels are handled one at a time
  // and the row pointers are recomputed for each.
  for (int32_t i = 0, x = bx, y = by; i < n; ++i, x += sx, y += sy) {
    const int32_t px = x >> 16, py = y >> 16, qy = py + 1 >= height ? 0 : py + 1;
    const __m128i s0 = QuadSumsSse2(
        PixelPairSse2<kFormat, false>(s, pixels + static_cast<ptrdiff_t>(py) * rowBytes, px, width),
        PixelPairSse2<kFormat, false>(s, pixels + static_cast<ptrdiff_t>(qy) * rowBytes, px, width),
        lanes[((x >> 13) & 7) << 3 | ((y >> 13) & 7)]);
    out = StoreOneSse2<kBytes>(FinishSse2<kOpaque>(_mm_add_epi16(s0, _mm_srli_si128(s0, 8))), out);
  }
}

template <int kFormat, bool kOpaque>
void Sse2SmoothedSampler(const SamplerBlock* s, int32_t bx, int32_t by, int32_t n, Color16* out) {
  // As in the portable version, an empty run must leave before RunInside is asked.
  if (n <= 0) return;
  if (!RunInside(s, bx, by, n) || (kFormat == 3 && !s->palette)) {
    SmoothedSampler<kFormat, kOpaque>(s, bx, by, n, out);
    return;
  }
  Sse2SmoothedInside<kFormat, kOpaque, false>(s, bx, by, n, reinterpret_cast<uint8_t*>(out));
}

// Smoothed sampling straight into a 32-bit target row at column x.
template <int kFormat, bool kOpaque>
void Sse2SmoothedTo32(const SamplerBlock* s, int32_t bx, int32_t by, int32_t n, uint8_t* row, int32_t x,
                      int32_t) {
  if (n <= 0) return;
  uint8_t* out = row + 4 * static_cast<ptrdiff_t>(x);
  if (!RunInside(s, bx, by, n) || (kFormat == 3 && !s->palette)) {
    // Guard only (the walker passes insides): the plain sampler, written as
    // the 32-bit writer would.
    RunBuffer buffer;
    // The positions are kept in 64 bits across the pieces and saturated only for each call, so a
    // far-off run keeps clamping to the same edge instead of wrapping round.
    int64_t u = bx, v = by;
    while (n > 0) {
      const int32_t k = n > 256 ? 256 : n;
      SmoothedSampler<kFormat, kOpaque>(s, Saturate32(u), Saturate32(v), k, buffer.pixels());
      for (int32_t i = 0; i < k; ++i, out += 4) {
        const Color16& c = buffer.pixels()[i];
        out[0] = static_cast<uint8_t>(Lane(c.blue));
        out[1] = static_cast<uint8_t>(Lane(c.green));
        out[2] = static_cast<uint8_t>(Lane(c.red));
        out[3] = static_cast<uint8_t>(Lane(c.alpha));
      }
      u += int64_t{s->stepX} * k;
      v += int64_t{s->stepY} * k;
      n -= k;
    }
    return;
  }
  Sse2SmoothedInside<kFormat, kOpaque, true>(s, bx, by, n, out);
}
#endif

// Leaves the output untouched. It stands for formats 0 to 2, which are known but cannot be
// sampled, whereas a null sampler marks an unknown format.
void NothingSampler(const SamplerBlock*, int32_t, int32_t, int32_t, Color16*) {}

// ---------------------------------------------------------------- direct copiers

inline bool BlockCopyable(const SamplerBlock* s) {
  // Accepts steps within 255/65536 of one whole pixel. Over a piece of 256 pixels the drift is at
  // most 255 * 256 = 65280, still less than one column, so copying neighbouring pixels is close
  // enough.
  const int32_t da = s->stepX - 0x10000;
  return s->stepY == 0 && da > -256 && da < 256;
}

template <int kFormat>
void CopyTo8(const SamplerBlock* s, int32_t bx, int32_t by, int32_t n, uint8_t* row, int32_t x, int32_t y) {
  // The dither row and column follow the device position, not the bitmap, so the pattern stays
  // continuous between pieces and between neighbouring fills.
  const uint8_t* d8 = kDither8x8 + (y & 7) * 8;
  int64_t u = bx, v = by;
  for (int32_t i = 0; i < n; ++i, ++x) {
    const Color16 c = BitmapPixel(s, kFormat, ClampIndex(u >> 16, s->width), ClampIndex(v >> 16, s->height));
    const uint32_t d = d8[x & 7];
    auto nib = [d](uint32_t ch) {
      // Reduces a channel to 4 bits after adding the threshold. A channel of 100 gives 6 with a
      // threshold of 0 but 7 with 12, so an area averages out near the true value. The cap keeps
      // bright channels from overflowing into the next nibble.
      const uint32_t t = (Lane(ch) + d) >> 4;
      return t > 15 ? 15u : t;
    };
    row[x] = s->inverseTable ? s->inverseTable[nib(c.red) << 8 | nib(c.green) << 4 | nib(c.blue)] : 0;
    u += s->stepX;
    v += s->stepY;
  }
}

template <int kFormat, bool k565>
void CopyTo16(const SamplerBlock* s, int32_t bx, int32_t by, int32_t n, uint8_t* row, int32_t x, int32_t) {
  uint8_t* out = row + 2 * static_cast<ptrdiff_t>(x);
  // Only 555 to 555 can be copied as bytes; a 565 target needs the red and green bits moved.
  if (kFormat == 4 && !k565 && BlockCopyable(s)) {
    const int32_t px = ClampIndex(int64_t{bx} >> 16, s->width), py = ClampIndex(int64_t{by} >> 16, s->height);
    // The copy stops at the bitmap's last column. If pixels remain after it, bx and n are advanced
    // and the loop below finishes them, with its clamp repeating the edge column.
    const int32_t count = n < s->width - px ? n : s->width - px;
    std::memcpy(out, s->pixels + static_cast<ptrdiff_t>(py) * s->rowBytes + 2 * px,
                2 * static_cast<size_t>(count));
    out += 2 * count;
    bx += count * s->stepX;
    n -= count;
  }
  int64_t u = bx, v = by;
  for (int32_t i = 0; i < n; ++i, out += 2) {
    const int32_t px = ClampIndex(u >> 16, s->width), py = ClampIndex(v >> 16, s->height);
    uint32_t value;
    if (kFormat == 4) {
      const uint8_t* p = s->pixels + static_cast<ptrdiff_t>(py) * s->rowBytes + 2 * px;
      value = p[0] | p[1] << 8;
      // Blue keeps its 5 bits while green and red move up by one, leaving green's new lowest bit
      // 0: 0x7FFF becomes 0xFFDF. A set top bit of the source ends up above bit 15 and is dropped
      // when the bytes are stored.
      if (k565) value = (value & 0x1F) | (value >> 5) << 6;
    } else {
      const Color16 c = BitmapPixel(s, kFormat, px, py);
      value = k565 ? (c.red >> 3) << 11 | (c.green >> 2) << 5 | c.blue >> 3
                   : (c.red >> 3) << 10 | (c.green >> 3) << 5 | c.blue >> 3;
    }
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    u += s->stepX;
    v += s->stepY;
  }
}

template <int kFormat>
void CopyTo32(const SamplerBlock* s, int32_t bx, int32_t by, int32_t n, uint8_t* row, int32_t x, int32_t) {
  uint8_t* out = row + 4 * static_cast<ptrdiff_t>(x);
  // The same scheme as in CopyTo16: copy the pixels up to the last column as one block, then let
  // the loop below handle what is left.
  if (kFormat == 5 && BlockCopyable(s)) {
    const int32_t px = ClampIndex(int64_t{bx} >> 16, s->width), py = ClampIndex(int64_t{by} >> 16, s->height);
    const int32_t count = n < s->width - px ? n : s->width - px;
    std::memcpy(out, s->pixels + static_cast<ptrdiff_t>(py) * s->rowBytes + 4 * px,
                4 * static_cast<size_t>(count));
    out += 4 * count;
    bx += count * s->stepX;
    n -= count;
  }
  int64_t u = bx, v = by;
  for (int32_t i = 0; i < n; ++i, out += 4) {
    const Color16 c = BitmapPixel(s, kFormat, ClampIndex(u >> 16, s->width), ClampIndex(v >> 16, s->height));
    out[0] = static_cast<uint8_t>(c.blue);
    out[1] = static_cast<uint8_t>(c.green);
    out[2] = static_cast<uint8_t>(c.red);
    out[3] = static_cast<uint8_t>(c.alpha);
    u += s->stepX;
    v += s->stepY;
  }
}

// ---------------------------------------------------------------- bitmap runs

bool BitmapInside(const FillRecord& f, int64_t bx, int64_t by) {
  // Smoothing also reads the pixel to the right and the one below, so the last column and row
  // count as outside. A smoothed bitmap 10 wide has columns 0 to 8 inside, and one that is 1 wide
  // has none, so all its pixels are fetched singly.
  const int32_t lessOne = f.bitmap.smoothed ? 1 : 0;
  return bx >= 0 && by >= 0 && (bx >> 16) < f.bitmap.block.width - lessOne &&
         (by >> 16) < f.bitmap.block.height - lessOne;
}

Color16 BitmapClampedPixel(const FillRecord& f, int64_t bx, int64_t by) {
  // The returned pixel already has the colour table applied. Callers must not apply it again and
  // add only the highlight if there is one.
  const BitmapBuffer& bitmap = *f.bitmap.buffer;
  const int32_t x32 = bx < INT32_MIN ? INT32_MIN : (bx > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bx));
  const int32_t y32 = by < INT32_MIN ? INT32_MIN : (by > INT32_MAX ? INT32_MAX : static_cast<int32_t>(by));
  Color16 c = f.bitmap.smoothed ? BitmapBuffer::FetchBilinearClamped(bitmap, x32, y32, BilinearWeightTable())
                                : BitmapBuffer::FetchClamped(bitmap, x32 >> 16, y32 >> 16);
  if (f.bitmap.smoothed && !f.transparent) c.alpha = 255;
  if (f.bitmap.colorTable) FillRecord::ApplyColorTable(f.bitmap.colorTable, &c, 1);
  return c;
}

void BitmapStart(const FillRecord& f, int32_t x, int32_t y, int64_t* bx, int64_t* by) {
  // Maps the device pixel to its 16.16 bitmap position. The products are taken in 64 bits because
  // x * 65536 overflows 32 bits from x = 32768 on.
  const Matrix& m = f.bitmap.inverse;
  const int64_t X = int64_t{x} * 65536, Y = int64_t{y} * 65536;
  *bx = FixedMul64(m.a, X) + FixedMul64(m.c, Y) + m.tx;
  *by = FixedMul64(m.b, X) + FixedMul64(m.d, Y) + m.ty;
}

// Pixels the sampler may read starting at (bx, by) without wrapping.
int32_t PieceLength(int64_t pos, int64_t step, int64_t limit, int32_t n) {
  // pos must lie in 0..limit-1, so the result is at least 1 for a positive n and the walk always
  // advances. With pos 0x18000, step 0x10000 and limit 0x40000, k is 2 + 1 = 3: the third pixel is
  // at 0x38000 and a fourth would be at 0x48000.
  if (step > 0) {
    const int64_t k = (limit - 1 - pos) / step + 1;
    return k < n ? static_cast<int32_t>(k) : n;
  }
  if (step < 0) {
    // Going left, position 0 is still inside: pos 0x20000 with step -0x10000 gives 2 + 1 = 3
    // pixels, at columns 2, 1 and 0.
    const int64_t k = pos / -step + 1;
    return k < n ? static_cast<int32_t>(k) : n;
  }
  return n;
}

// Walks the run x0..x1 of device row y: clamped end pixels go to `single`,
// the inside goes to `inside` in pieces of at most 256 pixels that never wrap.
template <class Single, class Inside>
void WalkBitmapRun(const FillRecord& f, int32_t x0, int32_t x1, int32_t y, Single single, Inside inside) {
  // Clipped bitmaps repeat their edge pixels outside, the others are tiled. Both callbacks receive
  // the device column, and the 16.16 position is tracked in 64 bits until it is known to fit.
  const int32_t a = f.bitmap.inverse.a, b = f.bitmap.inverse.b;
  int64_t bx, by;
  BitmapStart(f, x0, y, &bx, &by);
  if (f.bitmap.flags & FillRecord::kBitmapClipped) {
    // Strips pixels from the left until one lies inside. When the run misses the bitmap entirely,
    // this loop uses it up and nothing below runs.
    while (x0 < x1 && !BitmapInside(f, bx, by)) {
      single(x0, BitmapClampedPixel(f, bx, by));
      ++x0;
      bx += a;
      by += b;
    }
    int64_t ex = bx + int64_t{a} * (x1 - 1 - x0), ey = by + int64_t{b} * (x1 - 1 - x0);
    // Strips the right end from the last pixel backwards. These calls come before the inside
    // pieces and in falling column order, so the callbacks must place pixels by column and not
    // rely on rising order.
    while (x1 > x0 && !BitmapInside(f, ex, ey)) {
      --x1;
      single(x1, BitmapClampedPixel(f, ex, ey));
      ex -= a;
      ey -= b;
    }
    // Both remaining ends are inside and the steps are linear, so every pixel between them is too
    // and the narrowing to 32 bits loses nothing.
    while (x0 < x1) {
      const int32_t n = x1 - x0 > 256 ? 256 : x1 - x0;
      inside(x0, static_cast<int32_t>(bx), static_cast<int32_t>(by), n);
      x0 += n;
      bx += int64_t{a} * n;
      by += int64_t{b} * n;
    }
    return;
  }
  const int64_t W = int64_t{f.bitmap.block.width} << 16, H = int64_t{f.bitmap.block.height} << 16;
  while (x0 < x1) {
    // Brings the position back into the first tile before each piece. PieceLength then ends the
    // piece where either coordinate would leave that tile, so a piece never crosses a tile border
    // in the steps it makes.
    bx = PositiveMod(bx, W);
    by = PositiveMod(by, H);
    int32_t n = x1 - x0 > 256 ? 256 : x1 - x0;
    n = PieceLength(bx, a, W, n);
    n = PieceLength(by, b, H, n);
    inside(x0, static_cast<int32_t>(bx), static_cast<int32_t>(by), n);
    x0 += n;
    bx += int64_t{a} * n;
    by += int64_t{b} * n;
  }
}

// Sends each piece by one of three ways: a direct copier, a smoothed copier, or sampler, colour
// table, highlight and writer in that order.
[[gnu::noinline]] void BitmapSpanWalk(FillRecord* fill, int32_t x0, int32_t x1) {
  PixelContext* c = fill->owner;
  const int32_t y = c->deviceY;
  const int32_t mode = fill->highlightMode;
  const uint8_t* table = fill->bitmap.colorTable;
  WalkBitmapRun(
      *fill, x0, x1, y,
      [&](int32_t x, Color16 color) {
        // Only the highlight is added here, as BitmapClampedPixel has already applied the colour
        // table.
        if (mode) FillRecord::ApplyHighlight(mode, x, y, &color, 1);
        c->writer(c, x, x + 1, &color);
      },
      [&](int32_t x, int32_t bx, int32_t by, int32_t n) {
        // A copier writes target pixels straight into the row, with neither colour table nor
        // highlight. Prepare sets one only when the fill has neither, and never sets both copiers
        // together.
        if (fill->bitmap.copier) {
          fill->bitmap.copier(&fill->bitmap.block, bx, by, n, c->row, x, y);
          return;
        }
        if (fill->bitmap.smoothedCopier) {
          fill->bitmap.smoothedCopier(&fill->bitmap.block, bx, by, n, c->row, x, y);
          return;
        }
        RunBuffer run;
        Color16* buffer = run.pixels();
        fill->bitmap.sampler(&fill->bitmap.block, bx, by, n, buffer);
        if (table) FillRecord::ApplyColorTable(table, buffer, n);
        if (mode) FillRecord::ApplyHighlight(mode, x, y, buffer, n);
        c->writer(c, x, x + n, buffer);
      });
}

// Takes the short path when a direct copier exists and the whole run is inside a clipped bitmap;
// everything else, including tiled bitmaps and runs that cross an edge, goes to BitmapSpanWalk.
void BitmapSpan(FillRecord* fill, int32_t x0, int32_t x1) {
  PixelContext* c = fill->owner;
  if (!c->writer || x0 >= x1) return;
  const int32_t y = c->deviceY;
  const DirectCopier copier = fill->bitmap.copier;
  if (copier && (fill->bitmap.flags & FillRecord::kBitmapClipped)) {
    // Mostly the whole run lies inside the bitmap: both ends inside means
    // every pixel is (the steps are linear), and the pieces go straight to
    // the copier. Pieces stay 256 long: a block copy starts afresh at each.
    int64_t bx, by;
    BitmapStart(*fill, x0, y, &bx, &by);
    const int32_t a = fill->bitmap.inverse.a, b = fill->bitmap.inverse.b;
    // Counts steps rather than pixels, so the test looks at the last pixel itself and not at the
    // one after it. It is 64-bit to make the products below 64-bit too.
    const int64_t last = x1 - 1 - x0;
    if (BitmapInside(*fill, bx, by) && BitmapInside(*fill, bx + a * last, by + b * last)) {
      while (x0 < x1) {
        const int32_t n = x1 - x0 > 256 ? 256 : x1 - x0;
        copier(&fill->bitmap.block, static_cast<int32_t>(bx), static_cast<int32_t>(by), n, c->row, x0, y);
        x0 += n;
        bx += int64_t{a} * n;
        by += int64_t{b} * n;
      }
      return;
    }
  }
  BitmapSpanWalk(fill, x0, x1);
}

// SampleBitmap cuts the run into pieces itself and ignores an empty one, so the buffer is simply
// overwritten.
void BitmapComposeOpaque(FillRecord* fill, int32_t x0, int32_t x1, Color16* buffer) {
  fill->SampleBitmap(x0, fill->owner->deviceY, x1 - x0, buffer);
}

void BitmapComposeTransparent(FillRecord* fill, int32_t x0, int32_t x1, Color16* buffer) {
  RunBuffer run;
  Color16* samples = run.pixels();
  while (x0 < x1) {
    const int32_t n = x1 - x0 > 256 ? 256 : x1 - x0;
    fill->SampleBitmap(x0, fill->owner->deviceY, n, samples);
    BlendRunOver(samples, buffer, buffer, n);
    buffer += n;
    x0 += n;
  }
}

// Drops PrepareSolid's result, since the caller decides whether the fill counts as prepared.
void MakeSolidFallback(FillRecord* fill) {
  PrepareSolid(fill);
}
}  // namespace

// ---------------------------------------------------------------- lookups

const uint16_t* SquareTable() {
  return kSquares.entries;
}

BitmapSampler PointSamplerForFormat(int32_t format) {
  switch (format) {
    case 0:
    case 1:
    case 2:
      return NothingSampler;
    case 3:
      return PointSampler<3>;
    case 4:
      return PointSampler<4>;
    case 5:
      return PointSampler<5>;
    default:
      return nullptr;
  }
}

namespace {
template <int kFormat, bool kOpaque>
BitmapSampler SmoothedVariant(int32_t variant) {
  // A null result means the variant was not built or is unknown, so a caller that asks for a
  // particular one has to test it.
  switch (variant) {
    case kSmoothedReference:
      return SmoothedSampler<kFormat, kOpaque>;
    case kSmoothedPortable:
      return PortableSmoothedSampler<kFormat, kOpaque>;
#if QVX_FILL_SSE2
    case kSmoothedSse2:
      return Sse2SmoothedSampler<kFormat, kOpaque>;
#endif
    default:
      return nullptr;
  }
}
}  // namespace

// Null means there is no direct route, either because SSE2 is not available or because of the
// format. The bitmap walk then samples into a buffer and uses the writer.
DirectCopier SmoothedCopierTo32(int32_t format, bool opaque) {
#if QVX_FILL_SSE2
  switch (format) {
    case 3:
      return opaque ? Sse2SmoothedTo32<3, true> : Sse2SmoothedTo32<3, false>;
    case 4:
      return opaque ? Sse2SmoothedTo32<4, true> : Sse2SmoothedTo32<4, false>;
    case 5:
      return opaque ? Sse2SmoothedTo32<5, true> : Sse2SmoothedTo32<5, false>;
    default:
      return nullptr;
  }
#else
  (void)format;
  (void)opaque;
  return nullptr;
#endif
}

BitmapSampler SmoothedSamplerVariant(int32_t format, bool opaque, int32_t variant) {
  switch (format) {
    case 0:
    case 1:
    case 2:
      return variant >= kSmoothedReference && variant <= kSmoothedSse2 ? NothingSampler : nullptr;
    case 3:
      return opaque ? SmoothedVariant<3, true>(variant) : SmoothedVariant<3, false>(variant);
    case 4:
      return opaque ? SmoothedVariant<4, true>(variant) : SmoothedVariant<4, false>(variant);
    case 5:
      return opaque ? SmoothedVariant<5, true>(variant) : SmoothedVariant<5, false>(variant);
    default:
      return nullptr;
  }
}

namespace {
template <bool opaque>
BitmapSampler SmoothedSamplerForFormat(int32_t format) {
  return SmoothedSamplerVariant(format, opaque, QVX_FILL_SSE2 ? kSmoothedSse2 : kSmoothedPortable);
}
}  // namespace

BitmapSampler SmoothedOpaqueSamplerForFormat(int32_t format) {
  return SmoothedSamplerForFormat<true>(format);
}

BitmapSampler SmoothedPremultipliedSamplerForFormat(int32_t format) {
  return SmoothedSamplerForFormat<false>(format);
}

DirectCopier DirectCopierFor(int32_t targetFormat, int32_t bitmapFormat) {
  // Null is an ordinary answer here: for other bitmap formats and for targets without a copier,
  // the walk falls back to the sampler and the target's writer.
  if (bitmapFormat < 3 || bitmapFormat > 5) return nullptr;
  switch (targetFormat) {
    case kTarget8Bit:
      return bitmapFormat == 3 ? CopyTo8<3> : bitmapFormat == 4 ? CopyTo8<4> : CopyTo8<5>;
    case kTarget555:
      return bitmapFormat == 3   ? CopyTo16<3, false>
             : bitmapFormat == 4 ? CopyTo16<4, false>
                                 : CopyTo16<5, false>;
    case kTarget565:
      return bitmapFormat == 3   ? CopyTo16<3, true>
             : bitmapFormat == 4 ? CopyTo16<4, true>
                                 : CopyTo16<5, true>;
    case kTarget32Bit:
      return bitmapFormat == 3 ? CopyTo32<3> : bitmapFormat == 4 ? CopyTo32<4> : CopyTo32<5>;
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------- FillRecord

void FillRecord::Init(PixelContext* rasterizer) {
  // Overwrites the cache pointers without giving anything back, so a record that is prepared must
  // go through ReleaseCache first, or its ramp, colour table and bitmap lock are lost. The colour
  // is not set here.
  owner = rasterizer;
  activeLink = nullptr;
  activePrev = nullptr;
  chainLink = nullptr;
  layerStamp = 0;
  clipLink = 0;
  transparent = false;
  activeState = 0;
  kind = kSolid;
  prepared = 0;
  highlightMode = 0;
  sampleKey = kNoSample;
  spanRoutine = nullptr;
  composeRoutine = nullptr;
  bitmap.flags = 0;
  bitmap.colorTable = nullptr;
  bitmap.sampler = nullptr;
  bitmap.copier = nullptr;
  bitmap.smoothedCopier = nullptr;
  gradient.ramp = nullptr;
}

void FillRecord::Prepare() {
  // Repeated calls cost nothing once the fill is prepared. A change to its kind, matrix or colours
  // therefore takes effect only after ReleaseCache clears the flag.
  if (prepared || !owner || !owner->attached) return;
  // The colour remembered by PixelColor may belong to the earlier state of the fill, so it is
  // forgotten.
  sampleKey = kNoSample;
  switch (kind) {
    case kSolid:
    case kClipMask:
      if (PrepareSolid(this)) prepared = 1;
      return;
    case kGradient: {
      if (gradient.stopCount <= 0) {
        // No stops: nothing to draw. Marked transparent so the Rasterizer
        // composes over what the target holds instead of an unset buffer.
        spanRoutine = NothingSpan;
        composeRoutine = NothingCompose;
        transparent = true;
        // Without a ramp, SampleGradient and PixelColor return this colour, so it is cleared to
        // keep them from giving an old one.
        color = Color16{};
        prepared = 1;
        return;
      }
      if (gradient.stopCount > kMaxStops) gradient.stopCount = kMaxStops;
      // BuildRamp fills 257 entries of 4 bytes, so a block from this pool must hold at least 1028
      // bytes.
      uint8_t* ramp = owner->rampPool ? static_cast<uint8_t*>(owner->rampPool->Alloc()) : nullptr;
      if (!ramp) {
        MakeSolidFallback(this);  // stays unprepared: tried again next update
        return;
      }
      gradient.ramp = ramp;
      BuildRamp(gradient, ramp);
      spanRoutine = GradientSpan;
      composeRoutine = transparent ? GradientComposeTransparent : GradientComposeOpaque;
      prepared = 1;
      return;
    }
    case kBitmap: {
      BitmapBuffer* buffer = bitmap.buffer;
      if (!buffer || !buffer->pixels || buffer->width <= 0 || buffer->height <= 0 ||
          buffer->width > kMaxBitmapSide || buffer->height > kMaxBitmapSide || buffer->format < 0 ||
          buffer->format > 5) {
        // The change of kind lasts: later calls treat the record as solid and do not look at the
        // bitmap again. Nothing has been locked yet, so ReleaseCache has nothing to undo.
        kind = kSolid;
        PrepareSolid(this);
        prepared = 1;
        return;
      }
      // Leaves before Lock and with the sampler still null, which is how ReleaseCache knows that
      // there is no lock to give back.
      if (buffer->format < 3) {
        // No sampler for packed palette bitmaps: draw nothing over the target.
        spanRoutine = NothingSpan;
        composeRoutine = NothingCompose;
        transparent = true;
        prepared = 1;
        return;
      }
      spanRoutine = BitmapSpan;
      composeRoutine = transparent ? BitmapComposeTransparent : BitmapComposeOpaque;
      // The lock must come before lockedPixels is read below. It is held for as long as the fill
      // stays prepared, because the sampler block keeps that pointer.
      buffer->Lock();
      SamplerBlock& s = bitmap.block;
      s.fill = this;
      // Moving one device pixel to the right changes the bitmap position by a and b, so these two
      // alone are the steps along a row; c and d matter only in BitmapStart.
      s.stepX = bitmap.inverse.a;
      s.stepY = bitmap.inverse.b;
      s.pixels = buffer->lockedPixels;
      s.rowBytes = buffer->rowBytes;
      s.palette = buffer->palette ? &buffer->palette->entries[0][0] : nullptr;
      s.width = buffer->width;
      s.height = buffer->height;
      s.inverseTable = owner->targetPalette ? owner->targetPalette->inverseTable : nullptr;
      bitmap.colorTable = nullptr;
      if (bitmap.colorTransform.flags != 0 && owner->colorTablePool) {
        // The table takes 1025 bytes: four channels of 256 entries and a flag at index 1024.
        bitmap.colorTable = static_cast<uint8_t*>(owner->colorTablePool->Alloc());
        if (bitmap.colorTable) BuildColorTable(bitmap.colorTransform, transparent, bitmap.colorTable);
      }
      const Matrix& m = bitmap.inverse;
      // Negated in 64 bits because the most negative 32-bit value has no positive counterpart in
      // 32 bits.
      const int64_t absA = m.a < 0 ? -int64_t{m.a} : int64_t{m.a};
      // Allows a horizontal scale from 15/65536 below one to 16/65536 above it, mirrored or not,
      // without rotation or skew. Smoothing would only blur such a bitmap, so it is point sampled.
      const bool oneToOne = absA >= 0xFFF1 && absA <= 0x10010 && m.b == 0 && m.c == 0;
      bitmap.smoothed = owner->smoothingAllowed && !(bitmap.flags & kBitmapNeverSmoothed) && !oneToOne;
      bitmap.copier = nullptr;
      bitmap.smoothedCopier = nullptr;
      if (bitmap.smoothed) {
        bitmap.sampler = transparent ? SmoothedPremultipliedSamplerForFormat(buffer->format)
                                     : SmoothedOpaqueSamplerForFormat(buffer->format);
        // The smoothed copier bypasses the highlight, the colour table and the writer, so it is
        // chosen only when the first two are absent and the target is a 32-bit one.
        if (highlightMode == 0 && !bitmap.colorTable &&
            (owner->format == kTarget32Bit || owner->format == kTarget32BitAlt))
          bitmap.smoothedCopier = SmoothedCopierTo32(buffer->format, !transparent);
      } else {
        bitmap.sampler = PointSamplerForFormat(buffer->format);
        // The same limits hold for the point copier. On an 8-bit target it always dithers as
        // CopyTo8 does, so conversion modes other than 0 and 1 are left to the writer.
        if (highlightMode == 0 && !bitmap.colorTable &&
            (owner->format != kTarget8Bit || owner->conversionMode == 0 || owner->conversionMode == 1))
          bitmap.copier = DirectCopierFor(owner->format, buffer->format);
      }
      prepared = 1;
      return;
    }
    default:
      return;
  }
}

void FillRecord::ReleaseCache() {
  // Undoes Prepare and may be called repeatedly. Without the flag nothing may be unlocked or
  // freed, as that would release things twice.
  if (!prepared) return;
  prepared = 0;
  if (kind == kBitmap) {
    // A sampler is set only after Lock, so it serves as the record that the buffer is locked. It
    // has to be tested before it is cleared below.
    if (bitmap.buffer && bitmap.sampler) bitmap.buffer->Unlock();
    bitmap.sampler = nullptr;
    bitmap.copier = nullptr;
    bitmap.smoothedCopier = nullptr;
    // The table goes back to the pool it came from, so owner and its pools must still exist when
    // the cache is released.
    if (bitmap.colorTable && owner && owner->colorTablePool) owner->colorTablePool->Free(bitmap.colorTable);
    bitmap.colorTable = nullptr;
  } else if (kind == kGradient) {
    if (gradient.ramp && owner && owner->rampPool) owner->rampPool->Free(gradient.ramp);
    gradient.ramp = nullptr;
  }
}

void FillRecord::BuildRamp(const Gradient& g, uint8_t* ramp) {
  const int32_t count = g.stopCount < 1 ? 1 : (g.stopCount > kMaxStops ? kMaxStops : g.stopCount);
  int32_t next = 1;
  int32_t curRatio = g.ratios[0];
  const uint8_t* cur = g.colors[0];
  int32_t prevRatio = 0;
  const uint8_t* prev = g.colors[0];
  // 256 is included because the gradient index runs from 0 to 256.
  for (int32_t j = 0; j <= 256; ++j) {
    // Moves on to the pair of stops around j, skipping several at once when their ratios lie close
    // together. Past the last stop both ends hold its colour and the limit becomes 256, so the
    // colour stays constant and the loop ends.
    while (j > curRatio) {
      prev = cur;
      prevRatio = curRatio;
      if (next < count) {
        curRatio = g.ratios[next];
        cur = g.colors[next];
        ++next;
      } else {
        curRatio = 256;
      }
    }
    int32_t ch[4];  // red, green, blue, alpha
    // Between ratio 51 with value 0 and ratio 153 with value 200 the span is 102, and j = 102
    // gives (0 * 51 + 200 * 51) / 102 = 100. The span is 0 at j = 0 when the first stop has ratio
    // 0; the previous colour is then used and no division takes place.
    const int32_t span = curRatio - prevRatio;
    for (int k = 0; k < 4; ++k)
      ch[k] = span <= 0 ? prev[k] : (prev[k] * (curRatio - j) + cur[k] * (j - prevRatio)) / span;
    const int32_t alpha = ch[3];
    if (alpha == 0) {
      ch[0] = ch[1] = ch[2] = 0;
    } else if (alpha < 255) {
      // Premultiplies the colour. Using alpha + 1 makes a shift do instead of a division by 255:
      // 255 at alpha 128 becomes 255 * 129 >> 8 = 128. Alpha 255 skips this, as it would change
      // nothing.
      for (int k = 0; k < 3; ++k) ch[k] = ch[k] * (alpha + 1) >> 8;
    }
    uint8_t* e = ramp + 4 * j;
    e[0] = static_cast<uint8_t>(ch[2]);
    e[1] = static_cast<uint8_t>(ch[1]);
    e[2] = static_cast<uint8_t>(ch[0]);
    e[3] = static_cast<uint8_t>(alpha);
  }
}

void FillRecord::BuildColorTable(const ColorTransform& t, bool transparentFill, uint8_t* table) {
  const int32_t mul[4] = {t.redMul, t.greenMul, t.blueMul, t.alphaMul};
  const int32_t add[4] = {t.redAdd, t.greenAdd, t.blueAdd, t.alphaAdd};
  for (int ch = 0; ch < 4; ++ch) {
    for (int32_t i = 0; i < 256; ++i) {
      // Multipliers count 256 as one, while the added part is in channel units. With a multiplier
      // of 128 and 10 added, 200 becomes (2560 + 25600) >> 8 = 110.
      const int32_t v = (add[ch] * 256 + i * mul[ch]) >> 8;
      table[256 * ch + i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
  // A fully transparent pixel has no colour to transform, so it stays transparent even when the
  // transform adds alpha.
  table[768] = 0;
  // Tells ApplyColorTable whether alpha may be below 255 before or after the transform. With 0,
  // the premultiplied and plain channel values are the same and can be mapped directly.
  table[1024] = (t.alphaMul < 256 || t.alphaAdd < 0 || transparentFill) ? 1 : 0;
}

void FillRecord::ApplyColorTable(const uint8_t* table, Color16* pixels, int32_t n) {
  // With the flag clear each channel is a single lookup, as no un-premultiplying is needed.
  if (!table[1024]) {
    for (int32_t i = 0; i < n; ++i, ++pixels) {
      pixels->red = table[Lane(pixels->red)];
      pixels->green = table[256 + Lane(pixels->green)];
      pixels->blue = table[512 + Lane(pixels->blue)];
      pixels->alpha = table[768 + Lane(pixels->alpha)];
    }
    return;
  }
  for (int32_t i = 0; i < n; ++i, ++pixels) {
    const uint32_t alpha = Lane(pixels->alpha);
    const uint32_t a = table[768 + alpha];
    if (a == 0) {
      *pixels = Color16{};
      continue;
    }
    // Un-premultiply, map, re-premultiply. A channel above its alpha (which
    // outside data can hold) is clamped to the top of the table.
    const uint32_t k = kReciprocals.entries[alpha];
    // With alpha 128 unchanged and a table that maps each value to itself, 64 is un-premultiplied
    // to 127 and comes back as 129 * 127 >> 8 = 63. Both steps round down, so a value can come out
    // one lower.
    auto map = [&](uint32_t v, int base) {
      uint32_t index = (Lane(v) * k) >> 8;
      if (index > 255) index = 255;
      return static_cast<uint16_t>(((a + 1) * table[base + index]) >> 8);
    };
    pixels->red = map(pixels->red, 0);
    pixels->green = map(pixels->green, 256);
    pixels->blue = map(pixels->blue, 512);
    pixels->alpha = static_cast<uint16_t>(a);
  }
}

void FillRecord::ApplyHighlight(int32_t mode, int32_t x0, int32_t y, Color16* pixels, int32_t n) {
  if (mode == 1) {
    for (int32_t i = 0; i < n; ++i, ++pixels) {
      // Moves each channel halfway to white: 0 becomes 128 and 255 stays 255. The pixel also
      // becomes opaque.
      pixels->blue = static_cast<uint16_t>(Lane(pixels->blue) / 2 + 128);
      pixels->green = static_cast<uint16_t>(Lane(pixels->green) / 2 + 128);
      pixels->red = static_cast<uint16_t>(Lane(pixels->red) / 2 + 128);
      pixels->alpha = 255;
    }
    return;
  }
  if (mode != 2 && mode != 3) return;
  // Each device row uses one nibble, row 0 the lowest, and a set bit leaves its pixel alone. In
  // mode 2 that changes column 1 of row 1 and column 3 of row 3, 2 pixels in 16; in mode 3 no bit
  // is set and every pixel changes.
  const uint32_t m = (mode == 2 ? 0x7FDFu : 0u) >> ((y & 3) * 4);
  for (int32_t i = 0; i < n; ++i, ++pixels) {
    if ((m >> ((x0 + i) & 3)) & 1) continue;
    // Moves the channel about three quarters of the way to white: 0 becomes 191 and 255 becomes 63
    // + 191 = 254.
    pixels->blue = static_cast<uint16_t>(Lane(pixels->blue) / 4 + 191);
    pixels->green = static_cast<uint16_t>(Lane(pixels->green) / 4 + 191);
    pixels->red = static_cast<uint16_t>(Lane(pixels->red) / 4 + 191);
    pixels->alpha = 255;
  }
}

int32_t FillRecord::GradientIndex(int32_t x, int32_t y) const {
  Point p{x * 256, y * 256};
  MatrixTransformPoint(gradient.matrix, p, p);
  // A linear gradient spans -0x400000 to 0x400000 and is centred on 0, which gives index 128.
  // 0x407FFF >> 15 is 128, giving 256, so the upper limit of 0x408000 is the first value that
  // would pass the end of the ramp.
  if (gradient.type != kRadialGradient) {
    if (p.x >= 0x408000) return 256;
    if (p.x < -0x400000) return 0;
    return (p.x >> 15) + 128;
  }
  const int32_t d = PointLength(p);
  if (d >= 0x404000) return 256;
  if (d < 0) return 0;
  // A radius of 0x400000 gives 256, and the limit above keeps anything larger at that last entry.
  return d >> 14;
}

void FillRecord::SampleGradient(int32_t x, int32_t y, int32_t n, Color16* out) const {
  if (n <= 0) return;
  if (!gradient.ramp) {
    // A gradient whose ramp could not be had is drawn in the fill's plain colour.
    for (int32_t i = 0; i < n; ++i) out[i] = color;
    return;
  }
  const uint8_t* ramp = gradient.ramp;
  Point p{x * 256, y * 256};
  MatrixTransformPoint(gradient.matrix, p, p);
  int64_t gx = p.x, gy = p.y;
  // Points carry 8 fraction bits and the matrix 16, so one pixel moves the position by 256 * a /
  // 65536, which is a >> 8. The low bits dropped here add up along a run, so each call starts
  // again from an exact point.
  const int64_t sx = gradient.matrix.a >> 8, sy = gradient.matrix.b >> 8;
  if (gradient.type != kRadialGradient) {
    for (int32_t i = 0; i < n; ++i, gx += sx) {
      const int32_t index =
          gx >= 0x408000 ? 256 : (gx < -0x400000 ? 0 : static_cast<int32_t>(gx >> 15) + 128);
      *out++ = FromBytes(ramp + 4 * index);
    }
    return;
  }
  // The first index is exact; the others are found by a short search in the
  // square table from the previous index plus the previous change.
  const uint16_t* square = kSquares.entries;
  int32_t index = GradientIndex(x, y);
  int32_t change = 0;
  *out++ = FromBytes(ramp + 4 * index);
  for (int32_t i = 1; i < n; ++i) {
    gx += sx;
    gy += sy;
    // Assumes that the index keeps changing at the pace of the previous pixel, and clamps the
    // guess so that the table lookups stay in range. If the pace holds, neither search loop has to
    // move.
    int32_t guess = index + change;
    guess = guess < 0 ? 0 : (guess > 256 ? 256 : guess);
    const int64_t qx = gx >> 14, qy = gy >> 14;
    // Comparing squared distances avoids a square root per pixel. From a guess of 10 with s = 130,
    // square[11] = 121 is below s, so the guess rises to 11; square[12] = 144 is not, so it stays
    // there.
    const int64_t s = qx * qx + qy * qy;
    while (guess > 0 && s < square[guess]) --guess;
    while (guess < 256 && square[guess + 1] < s) ++guess;
    change = guess - index;
    index = guess;
    *out++ = FromBytes(ramp + 4 * index);
  }
}

void FillRecord::SampleBitmap(int32_t x, int32_t y, int32_t n, Color16* out) const {
  // An unprepared bitmap or one without a sampler leaves the output as it was, so callers must not
  // count on it being filled.
  if (n <= 0 || !bitmap.sampler || !bitmap.buffer) return;
  WalkBitmapRun(
      *this, x, x + n, y, [&](int32_t col, Color16 c) { out[col - x] = c; },
      [&](int32_t col, int32_t bx, int32_t by, int32_t count) {
        bitmap.sampler(&bitmap.block, bx, by, count, out + (col - x));
        // Applied only to the inside pieces, as the clamped end pixels arrive already mapped. No
        // highlight is added here, unlike in BitmapSpanWalk.
        if (bitmap.colorTable) ApplyColorTable(bitmap.colorTable, out + (col - x), count);
      });
}

Color16 FillRecord::PixelColor(int32_t x) {
  if (!owner) return color;
  const int32_t y = owner->deviceY;
  // The key joins the low 16 bits of row and column, so asking again for the same pixel returns
  // the stored colour without sampling.
  const uint32_t key = static_cast<uint32_t>(y) << 16 | (static_cast<uint32_t>(x) & 0xFFFF);
  if (kind == kGradient && gradient.ramp) {
    if (key != sampleKey) {
      // The field color doubles as the one-pixel cache, so for gradients and bitmaps it holds the
      // last sampled colour rather than a property of the fill.
      color = FromBytes(gradient.ramp + 4 * GradientIndex(x, y));
      sampleKey = key;
    }
  } else if (kind == kBitmap && prepared && bitmap.sampler && bitmap.buffer) {
    if (key != sampleKey) {
      SampleBitmap(x, y, 1, &color);
      sampleKey = key;
    }
  }
  return color;
}
