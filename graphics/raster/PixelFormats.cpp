// Portable scalar readers, writers and converters; they are the reference
// for any vectorised variant (the SSE2 loops of the 32-bit reader, writer,
// solid writer and run blends give the same bytes). Every writer clamps its
// lanes to 0..255 first, so an out-of-range lane never bleeds into a
// neighbouring channel.
#include "graphics/raster/PixelFormats.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
// The macro is 1 or 0 and never undefined, so the loops below test it with plain #if. _M_X64 is
// tested as well because MSVC defines no __SSE2__ for x64, where SSE2 is part of the base
// instruction set.
#define QVX_PIXEL_SSE2 1
#else
#define QVX_PIXEL_SSE2 0
#endif

#include "graphics/raster/FillRecord.h"

// The two odd entries (12 and 28) repeat their predecessors; the expansion is
// kept as it is so pixels read back as they always have.
const uint8_t kExpand5To8[32] = {0,   15,  23,  31,  39,  47,  55,  63,  71,  79,  87,
                                 95,  95,  111, 119, 127, 135, 143, 151, 159, 167, 175,
                                 183, 191, 199, 207, 215, 223, 223, 239, 247, 255};

namespace {
// A constexpr copy of kExpand5To8 that MakeShifted can read at compile time. The two lists must
// stay equal entry by entry, or the shifted tables would disagree with the 16-bit readers.
constexpr uint8_t kE[32] = {0,   15,  23,  31,  39,  47,  55,  63,  71,  79,  87,  95,  95,  111, 119, 127,
                            135, 143, 151, 159, 167, 175, 183, 191, 199, 207, 215, 223, 223, 239, 247, 255};
struct ShiftedTables {
  uint32_t red[32];
  uint32_t green[32];
};
// Red entries carry the opaque alpha byte, so OR-ing a red, a green and a plain blue entry gives a
// whole 32-bit pixel. For k = 1 the value 15 becomes 0xFF0F0000 in red and 0x00000F00 in green.
constexpr ShiftedTables MakeShifted() {
  ShiftedTables t = {};
  for (int k = 0; k < 32; ++k) {
    t.red[k] = uint32_t{kE[k]} << 16 | 0xFF000000u;
    t.green[k] = uint32_t{kE[k]} << 8;
  }
  return t;
}
constexpr ShiftedTables kShifted = MakeShifted();
}  // namespace

const uint32_t kExpand5To8Red[32] = {
#define R(k) kShifted.red[k]
    R(0),  R(1),  R(2),  R(3),  R(4),  R(5),  R(6),  R(7),  R(8),  R(9),  R(10),
    R(11), R(12), R(13), R(14), R(15), R(16), R(17), R(18), R(19), R(20), R(21),
    R(22), R(23), R(24), R(25), R(26), R(27), R(28), R(29), R(30), R(31)
#undef R
};
const uint32_t kExpand5To8Green[32] = {
#define G(k) kShifted.green[k]
    G(0),  G(1),  G(2),  G(3),  G(4),  G(5),  G(6),  G(7),  G(8),  G(9),  G(10),
    G(11), G(12), G(13), G(14), G(15), G(16), G(17), G(18), G(19), G(20), G(21),
    G(22), G(23), G(24), G(25), G(26), G(27), G(28), G(29), G(30), G(31)
#undef G
};

// Thresholds run from 0 to 7, less than the step of 8 between two 5-bit levels, so dithering
// raises a lane by at most one level.
const uint8_t kDither4x4[16] = {7, 0, 5, 1, 2, 6, 4, 3, 4, 3, 7, 2, 0, 6, 1, 5};

// Thresholds run from 0 to 15, less than the step of 16 between two 4-bit levels of the inverse
// table index.
const uint8_t kDither8x8[64] = {0, 8,  0,  8, 1, 9,  15, 7, 10, 6, 2,  14, 11, 7, 3, 13,  //
                                4, 14, 10, 2, 5, 15, 11, 1, 12, 4, 12, 6,  13, 3, 5, 9,   //
                                1, 9,  15, 7, 2, 10, 0,  6, 11, 7, 3,  13, 12, 8, 4, 12,  //
                                5, 15, 9,  1, 6, 14, 10, 0, 13, 3, 11, 5,  14, 2, 4, 8};

const uint8_t kNoise8x8[64] = {7, 0, 0, 7, 0, 7, 7, 0, 0, 7, 0, 7, 0, 7, 0, 7,  //
                               0, 7, 7, 0, 7, 0, 7, 7, 0, 7, 7, 0, 7, 0, 7, 7,  //
                               7, 0, 7, 0, 0, 7, 0, 7, 0, 7, 0, 7, 7, 0, 7, 0,  //
                               7, 7, 0, 7, 0, 7, 0, 0, 0, 7, 7, 0, 7, 0, 7, 7};

// Position 0 is the most significant end of the word. With 4 bits per pixel and k = 3 the shift is
// 12 and the mask 0x000FFFFF. Shifts of 32 or more are answered separately because shifting a
// 32-bit value that far is undefined in C++.
uint32_t PartialWordMask(int32_t bitsPerPixel, int32_t k) {
  const int32_t shift = k * bitsPerPixel;
  if (shift <= 0) return 0xFFFFFFFFu;
  if (shift >= 32) return 0;
  return 0xFFFFFFFFu >> shift;
}

int32_t TargetBitsPerPixel(int32_t format) {
  static constexpr int32_t kBits[kTargetFormatCount] = {1, 2, 4, 8, 16, 16, 24, 32, 32};
  return format >= 0 && format < kTargetFormatCount ? kBits[format] : 0;
}

namespace {
inline uint32_t Lane(uint16_t v) {
  return v > 255 ? 255u : v;
}

inline uint32_t Min31(uint32_t v) {
  return v > 31 ? 31 : v;
}

// Each argument must already be 0..15: the largest index, 15 << 8 | 15 << 4 | 15 = 4095, is the
// last table entry. Without a palette every colour maps to index 0.
inline uint8_t InverseIndex(const PixelContext* c, uint32_t r4, uint32_t g4, uint32_t b4) {
  return c->targetPalette ? c->targetPalette->inverseTable[r4 << 8 | g4 << 4 | b4] : 0;
}

// ---- readers ----

void ReadIndexed(PixelContext* c, int32_t x0, int32_t x1, Color16* out, int bits) {
  const uint8_t* row = c->row;
  const int mask = (1 << bits) - 1;
  for (int32_t x = x0; x < x1; ++x) {
    const int32_t bit = x * bits;
    // The leftmost pixel of a byte sits in its high bits. With 2 bits per pixel, x = 5 starts at
    // bit 10, which is byte 1 with a shift of 8 - 2 - 2 = 4. With 8 bits the shift is 0 and the
    // index is the whole byte.
    const int index = (row[bit >> 3] >> (8 - bits - (bit & 7))) & mask;
    Color16 p;
    if (c->targetPalette) {
      // The index is at most 255, so it stays inside the 256 entries even when it lies beyond the
      // palette's count.
      const uint8_t* e = c->targetPalette->palette.entries[index];
      p.blue = e[0];
      p.green = e[1];
      p.red = e[2];
      p.alpha = e[3];
    } else {
      p.alpha = 255;
    }
    *out++ = p;
  }
}

void Read1(PixelContext* c, int32_t x0, int32_t x1, Color16* out) {
  ReadIndexed(c, x0, x1, out, 1);
}
void Read2(PixelContext* c, int32_t x0, int32_t x1, Color16* out) {
  ReadIndexed(c, x0, x1, out, 2);
}
void Read4(PixelContext* c, int32_t x0, int32_t x1, Color16* out) {
  ReadIndexed(c, x0, x1, out, 4);
}
void Read8(PixelContext* c, int32_t x0, int32_t x1, Color16* out) {
  ReadIndexed(c, x0, x1, out, 8);
}

void Read555(PixelContext* c, int32_t x0, int32_t x1, Color16* out) {
  const uint8_t* p = c->row + 2 * static_cast<ptrdiff_t>(x0);
  for (int32_t x = x0; x < x1; ++x, p += 2) {
    // The pixel is put together from bytes, low byte first, so the result does not depend on the
    // host's byte order or on row alignment. Bit 15 is ignored in this format.
    const uint32_t v = p[0] | p[1] << 8;
    out->blue = kExpand5To8[v & 31];
    out->green = kExpand5To8[(v >> 5) & 31];
    out->red = kExpand5To8[(v >> 10) & 31];
    out->alpha = 255;
    ++out;
  }
}

void Read565(PixelContext* c, int32_t x0, int32_t x1, Color16* out) {
  const uint8_t* p = c->row + 2 * static_cast<ptrdiff_t>(x0);
  for (int32_t x = x0; x < x1; ++x, p += 2) {
    const uint32_t v = p[0] | p[1] << 8;
    out->blue = kExpand5To8[v & 31];
    out->red = kExpand5To8[v >> 11];
    // The six green bits move to bits 2..7 and the two low bits are filled with ones, except that
    // zero stays zero to keep black exact. Level 1 reads as 7 and level 63 as 255.
    out->green = static_cast<uint16_t>((v & 0x07E0) ? (((v >> 3) & 0xFC) | 3) : 0);
    out->alpha = 255;
    ++out;
  }
}

void Read24(PixelContext* c, int32_t x0, int32_t x1, Color16* out) {
  const uint8_t* p = c->row + 3 * static_cast<ptrdiff_t>(x0);
  for (int32_t x = x0; x < x1; ++x, p += 3) {
    out->blue = p[0];
    out->green = p[1];
    out->red = p[2];
    out->alpha = 255;
    ++out;
  }
}

void Read32(PixelContext* c, int32_t x0, int32_t x1, Color16* out) {
  const uint8_t* p = c->row + 4 * static_cast<ptrdiff_t>(x0);
  int32_t x = x0;
#if QVX_PIXEL_SSE2
  // Four pixels per step: each byte widened to its lane.
  const __m128i zero = _mm_setzero_si128();
  // Each step reads 16 row bytes and writes four Color16, so the bound keeps both inside the run.
  // Widening without a shuffle relies on the Color16 lanes lying in the row's order: blue, green,
  // red, alpha.
  for (; x + 4 <= x1; x += 4, p += 16, out += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), _mm_unpackhi_epi8(v, zero));
  }
#endif
  for (; x < x1; ++x, p += 4) {
    out->blue = p[0];
    out->green = p[1];
    out->red = p[2];
    out->alpha = p[3];
    ++out;
  }
}

// ---- 8-bit converters ----

void ConvertPlain(PixelContext* c, int32_t x0, int32_t x1, const Color16* in, uint8_t* out) {
  for (int32_t x = x0; x < x1; ++x, ++in)
    *out++ = InverseIndex(c, Lane(in->red) >> 4, Lane(in->green) >> 4, Lane(in->blue) >> 4);
}

void ConvertOrdered(PixelContext* c, int32_t x0, int32_t x1, const Color16* in, uint8_t* out) {
  // The pattern is tied to device y and column x, not to the start of the run, so neighbouring
  // runs painted separately join without a seam.
  const uint8_t* d8 = kDither8x8 + (c->deviceY & 7) * 8;
  for (int32_t x = x0; x < x1; ++x, ++in) {
    const uint32_t d = d8[x & 7];
    auto nibble = [d](uint16_t v) {
      // A lane of 100 gives level 6 with a threshold of 11 (111 >> 4) and level 7 with 12. A lane
      // of 250 plus 15 would reach 16 and spill into the next nibble of the index, hence the cap.
      const uint32_t n = (Lane(v) + d) >> 4;
      return n > 15 ? 15u : n;
    };
    *out++ = InverseIndex(c, nibble(in->red), nibble(in->green), nibble(in->blue));
  }
}

void ConvertDiffused(PixelContext* c, int32_t x0, int32_t x1, const Color16* in, uint8_t* out) {
  // Diffusion needs the colour actually chosen, so it needs a palette, and it needs the error
  // rows. If either is missing the run is still painted, with the ordered pattern.
  if (!c->targetPalette || !c->EnsureErrorRows()) {
    ConvertOrdered(c, x0, x1, in, out);
    return;
  }
  const uint8_t* n8 = kNoise8x8 + (c->deviceY & 7) * 8;
  int32_t* cur = c->errorCurrent;
  int32_t* next = c->errorNext;
  for (int32_t x = x0; x < x1; ++x, ++in) {
    // Columns outside the error rows have no entry, so they are matched plainly and neither take
    // nor leave an error.
    if (x < 0 || x >= c->errorWidth) {
      *out++ = InverseIndex(c, Lane(in->red) >> 4, Lane(in->green) >> 4, Lane(in->blue) >> 4);
      continue;
    }
    const int32_t noise = n8[x & 7];
    // Column 0 uses integers 3..5. The spare entries at both ends take the shares that fall left
    // of the first column and right of the last, so the writes below need no bounds test.
    const int32_t e = 3 * (x + 1);  // entry of column x
    const int32_t v[3] = {static_cast<int32_t>(Lane(in->red)) + cur[e],
                          static_cast<int32_t>(Lane(in->green)) + cur[e + 1],
                          static_cast<int32_t>(Lane(in->blue)) + cur[e + 2]};
    uint32_t nib[3];
    for (int k = 0; k < 3; ++k) {
      // The noise affects only which index is picked. The error below is measured from v without
      // it, so the noise itself is not carried along. Errors can be negative, which is why t is
      // tested against 0 before the unsigned shift.
      const int32_t t = v[k] + noise;
      nib[k] = t < 0 ? 0 : (t >= 256 ? 15 : static_cast<uint32_t>(t) >> 4);
    }
    const uint8_t index = InverseIndex(c, nib[0], nib[1], nib[2]);
    *out++ = index;
    const uint8_t* p = c->targetPalette->palette.entries[index];  // blue, green, red, alpha
    const int32_t pc[3] = {p[2], p[1], p[0]};
    for (int k = 0; k < 3; ++k) {
      // Half the error goes to the next column, a quarter to the column below on the left and a
      // quarter straight below. An error of 10 leaves 5, 2 and 2; the remainder is dropped. The
      // share to the right stays in the row between calls, so a run starting where the last one
      // ended carries on from it. Columns have to be converted left to right for that share to be
      // used.
      const int32_t err = v[k] - pc[k];
      cur[e + 3 + k] += err >> 1;
      next[e - 3 + k] += err >> 2;
      next[e + k] += err >> 2;
    }
  }
}

// The selected routine wins over the mode. The result is never null, because a mode out of range
// falls back to ConvertPlain.
IndexConverter CurrentConverter(PixelContext* c) {
  if (c->converter) return c->converter;
  IndexConverter f = ConverterForMode(c->conversionMode);
  return f ? f : ConvertPlain;
}

// ---- writers ----

void WriteIndexedBits(PixelContext* c, int32_t x0, int32_t x1, const Color16* in, int bits) {
  IndexConverter convert = CurrentConverter(c);
  uint8_t indices[256];
  const int mask = (1 << bits) - 1;
  while (x0 < x1) {
    // Runs are cut into pieces that fit the index buffer on the stack. Converters get absolute
    // columns, so the dither pattern and the diffused error continue across a cut.
    const int32_t n = x1 - x0 > 256 ? 256 : x1 - x0;
    convert(c, x0, x0 + n, in, indices);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t bit = (x0 + i) * bits;
      const int shift = 8 - bits - (bit & 7);
      uint8_t& byte = c->row[bit >> 3];
      // The byte is read, changed and stored so that the other pixels sharing it survive. With 4
      // bits, x = 3 is the low half of byte 1. An index too large for the format keeps only its
      // low bits: 18 is stored as 2.
      byte = static_cast<uint8_t>((byte & ~(mask << shift)) | ((indices[i] & mask) << shift));
    }
    x0 += n;
    in += n;
  }
}

void Write1(PixelContext* c, int32_t x0, int32_t x1, const Color16* in) {
  WriteIndexedBits(c, x0, x1, in, 1);
}
void Write2(PixelContext* c, int32_t x0, int32_t x1, const Color16* in) {
  WriteIndexedBits(c, x0, x1, in, 2);
}
void Write4(PixelContext* c, int32_t x0, int32_t x1, const Color16* in) {
  WriteIndexedBits(c, x0, x1, in, 4);
}

void Write8(PixelContext* c, int32_t x0, int32_t x1, const Color16* in) {
  if (x0 >= x1) return;
  // An index is exactly one byte here, so the converter writes straight into the row without an
  // intermediate buffer.
  CurrentConverter(c)(c, x0, x1, in, c->row + x0);
}

inline void Store16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Write555(PixelContext* c, int32_t x0, int32_t x1, const Color16* in) {
  uint8_t* p = c->row + 2 * static_cast<ptrdiff_t>(x0);
  const uint8_t* d4 = kDither4x4 + (c->deviceY & 3) * 4;
  const bool dither = c->conversionMode != 0;
  for (int32_t x = x0; x < x1; ++x, ++in, p += 2) {
    const uint32_t d = dither ? d4[x & 3] : 0;
    // A lane of 255 with threshold 7 gives 262 >> 3 = 32, which needs a sixth bit; Min31 keeps it
    // out of the neighbouring field.
    const uint32_t v = Min31((Lane(in->red) + d) >> 3) << 10 | Min31((Lane(in->green) + d) >> 3) << 5 |
                       Min31((Lane(in->blue) + d) >> 3);
    Store16(p, v);
  }
}

void Write565(PixelContext* c, int32_t x0, int32_t x1, const Color16* in) {
  uint8_t* p = c->row + 2 * static_cast<ptrdiff_t>(x0);
  const uint8_t* d4 = kDither4x4 + (c->deviceY & 3) * 4;
  const bool dither = c->conversionMode != 0;
  for (int32_t x = x0; x < x1; ++x, ++in, p += 2) {
    const uint32_t r = Lane(in->red), g = Lane(in->green), b = Lane(in->blue);
    uint32_t v;
    if (dither) {
      const uint32_t d = d4[x & 3];
      const uint32_t rr = r + d > 254 ? 31 : (r + d) >> 3;
      // Green has steps of 4 instead of 8, so its threshold is halved to 0..3. With g = 254 and d
      // = 7 the sum is 257, and 257 >> 2 = 64 would run into red; sums above 254 therefore take
      // the top level directly.
      const uint32_t gg = g + (d >> 1) > 254 ? 63 : (g + (d >> 1)) >> 2;
      const uint32_t bb = b + d > 254 ? 31 : (b + d) >> 3;
      v = rr << 11 | gg << 5 | bb;
    } else {
      v = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    }
    Store16(p, v);
  }
}

void Write24(PixelContext* c, int32_t x0, int32_t x1, const Color16* in) {
  uint8_t* p = c->row + 3 * static_cast<ptrdiff_t>(x0);
  for (int32_t x = x0; x < x1; ++x, ++in, p += 3) {
    p[0] = static_cast<uint8_t>(Lane(in->blue));
    p[1] = static_cast<uint8_t>(Lane(in->green));
    p[2] = static_cast<uint8_t>(Lane(in->red));
  }
}

void Write32(PixelContext* c, int32_t x0, int32_t x1, const Color16* in) {
  uint8_t* p = c->row + 4 * static_cast<ptrdiff_t>(x0);
  int32_t x = x0;
#if QVX_PIXEL_SSE2
  // Two pixels per step. x - max(x - 255, 0) is the unsigned clamp to 255,
  // which keeps the signed byte packing exact for lanes of any size.
  const __m128i top = _mm_set1_epi16(255);
  // Four pixels go through in two registers. A lane of 300 loses its excess of 45 and becomes 255.
  // Without the clamp a lane of 40000 would look negative to the packing instruction and be stored
  // as 0.
  for (; x + 4 <= x1; x += 4, in += 4, p += 16) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_packus_epi16(_mm_sub_epi16(v0, _mm_subs_epu16(v0, top)),
                                      _mm_sub_epi16(v1, _mm_subs_epu16(v1, top))));
  }
  // Fewer than four pixels are left, so this runs at most once. Only the low 8 bytes are stored,
  // which leaves the pixels after the pair untouched.
  for (; x + 2 <= x1; x += 2, in += 2, p += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i clamped = _mm_sub_epi16(v, _mm_subs_epu16(v, top));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(clamped, clamped));
  }
#endif
  for (; x < x1; ++x, ++in, p += 4) {
    p[0] = static_cast<uint8_t>(Lane(in->blue));
    p[1] = static_cast<uint8_t>(Lane(in->green));
    p[2] = static_cast<uint8_t>(Lane(in->red));
    p[3] = static_cast<uint8_t>(Lane(in->alpha));
  }
}

// ---- solid span writers ----

// Packed rows are stored byte by byte under a mask so that no byte outside
// the run is touched, even at the row's last partial word.
void SolidPacked(FillRecord* fill, int32_t x0, int32_t x1, int bits) {
  if (x0 >= x1) return;
  PixelContext* c = fill->owner;
  // One 32-bit word per pattern row repeats along the whole target row. Bit positions are 64-bit
  // so that column times bits cannot overflow.
  const uint32_t word = fill->solid.pattern[c->deviceY & 3][0];
  const int64_t b0 = int64_t{x0} * bits, b1 = int64_t{x1} * bits;  // bit range [b0, b1)
  for (int64_t byte = b0 >> 3; byte <= (b1 - 1) >> 3; ++byte) {
    const int64_t lo = byte * 8 > b0 ? byte * 8 : b0;
    const int64_t hi = byte * 8 + 8 < b1 ? byte * 8 + 8 : b1;
    // Bit 7 of a byte is its first pixel position.
    const uint32_t m = (0xFFu >> (lo - byte * 8)) & (0xFFu << (byte * 8 + 8 - hi)) & 0xFFu;
    // The word's top byte belongs to byte 0 of the row, the next to byte 1 and so on. Choosing by
    // row position rather than run position keeps the pattern aligned between runs.
    const uint32_t value = (word >> (24 - 8 * (byte & 3))) & 0xFFu;
    uint8_t& dst = c->row[byte];
    dst = static_cast<uint8_t>((dst & ~m) | (value & m));
  }
}

void Solid1(FillRecord* f, int32_t x0, int32_t x1) {
  SolidPacked(f, x0, x1, 1);
}
void Solid2(FillRecord* f, int32_t x0, int32_t x1) {
  SolidPacked(f, x0, x1, 2);
}
void Solid4(FillRecord* f, int32_t x0, int32_t x1) {
  SolidPacked(f, x0, x1, 4);
}
// 8-bit rows take the same path because one pattern word holds four of their indices; each byte of
// the run then has a full mask.
void Solid8(FillRecord* f, int32_t x0, int32_t x1) {
  SolidPacked(f, x0, x1, 8);
}

void Solid16(FillRecord* fill, int32_t x0, int32_t x1) {
  PixelContext* c = fill->owner;
  const uint32_t* entries = fill->solid.pattern[c->deviceY & 3];
  // Mode 0 stores the first two entries as one word per pixel pair.
  const int32_t mask = fill->highlightMode == 0 ? 1 : 3;
  uint8_t* p = c->row + 2 * static_cast<ptrdiff_t>(x0);
  // The low 16 bits are stored as they stand, so the entries must already be packed for the
  // target. That is why one routine serves both 5-5-5 and 5-6-5.
  for (int32_t x = x0; x < x1; ++x, p += 2) Store16(p, entries[x & mask]);
}

void Solid24(FillRecord* fill, int32_t x0, int32_t x1) {
  PixelContext* c = fill->owner;
  const uint32_t* entries = fill->solid.pattern[c->deviceY & 3];
  uint8_t* p = c->row + 3 * static_cast<ptrdiff_t>(x0);
  for (int32_t x = x0; x < x1; ++x, p += 3) {
    // All four entries of the pattern row are read whatever the highlight mode, so each has to be
    // filled for 24-bit targets. The top byte of an entry is ignored.
    const uint32_t v = entries[x & 3];
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
  }
}

void Solid32(FillRecord* fill, int32_t x0, int32_t x1) {
  PixelContext* c = fill->owner;
  const uint32_t* entries = fill->solid.pattern[c->deviceY & 3];
  // In mode 0 the mask makes every column use entry 0, which is what allows the wide stores below.
  const int32_t mask = fill->highlightMode == 0 ? 0 : 3;
  uint8_t* p = c->row + 4 * static_cast<ptrdiff_t>(x0);
  int32_t x = x0;
#if QVX_PIXEL_SSE2
  // At least four pixels are required because the closing store starts 16 bytes before the end and
  // would otherwise begin left of the run.
  if (mask == 0 && x1 - x0 >= 4) {
    // One value: four pixels per store, the last store overlapping the one
    // before it instead of a pixel-by-pixel tail.
    const __m128i v = _mm_set1_epi32(static_cast<int32_t>(entries[0]));
    uint8_t* const end = p + 4 * static_cast<ptrdiff_t>(x1 - x0);
    for (; end - p >= 32; p += 32) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), v);
    }
    if (end - p >= 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
      p += 16;
    }
    // For 7 pixels (28 bytes) one store covers bytes 0..15 and this one covers 12..27. Writing
    // bytes 12..15 twice is harmless since every pixel has the same value.
    if (p < end) _mm_storeu_si128(reinterpret_cast<__m128i*>(end - 16), v);
    return;
  }
#endif
  for (; x < x1; ++x, p += 4) {
    const uint32_t v = entries[x & mask];
    // The bytes are split out by shifts so that blue comes first on any host byte order.
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    std::memcpy(p, bytes, 4);
  }
}

// This table and the two after it are indexed by target format, so their order must follow the
// kTarget enum. Both 32-bit formats share their routines.
constexpr PixelReader kReaders[kTargetFormatCount] = {Read1,   Read2,  Read4,  Read8, Read555,
                                                      Read565, Read24, Read32, Read32};
constexpr PixelWriter kWriters[kTargetFormatCount] = {Write1,   Write2,  Write4,  Write8, Write555,
                                                      Write565, Write24, Write32, Write32};
constexpr FillSpanRoutine kSolidWriters[kTargetFormatCount] = {Solid1,  Solid2,  Solid4,  Solid8, Solid16,
                                                               Solid16, Solid24, Solid32, Solid32};
constexpr IndexConverter kConverters[3] = {ConvertPlain, ConvertOrdered, ConvertDiffused};
}  // namespace

#if QVX_PIXEL_SSE2
namespace {
// BlendOver on two pixels. The product dst * k can pass 16 bits for lanes
// above 255, so its bits 8..23 are put together from the low and high
// halves: exactly the scalar result truncated to 16 bits.
inline __m128i BlendOverSse2(__m128i src, __m128i dst, __m128i k) {
  // With dst = 300 and k = 256 the product is 0x12C00. The low half gives 0x2C, the high half
  // gives 0x100, and together they restore 300.
  const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(dst, k), 8);
  const __m128i hi = _mm_slli_epi16(_mm_mulhi_epu16(dst, k), 8);
  return _mm_add_epi16(src, _mm_or_si128(lo, hi));
}
// 256 - alpha of each pixel in all four lanes, 0 for alpha of 256 or more.
inline __m128i OverFactorsSse2(__m128i src) {
  // The shuffles copy lane 3 of each pixel over its four lanes, so alpha must be the last lane of
  // Color16. The saturating subtraction supplies the 0 for large alphas.
  const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, 0xFF), 0xFF);
  return _mm_subs_epu16(_mm_set1_epi16(256), alpha);
}
}  // namespace
#endif

void BlendRunOver(const Color16* src, const Color16* dst, Color16* out, int32_t n) {
  int32_t i = 0;
#if QVX_PIXEL_SSE2
  for (; i + 2 <= n; i += 2) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    // Both inputs are loaded before this store, so out may be the same array as src or dst.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), BlendOverSse2(s, d, OverFactorsSse2(s)));
  }
#endif
  for (; i < n; ++i) out[i] = BlendOver(src[i], dst[i]);
}

namespace {
[[gnu::always_inline]] inline void BlendColorRun(Color16 src, Color16* buffer, int32_t n) {
  if (n <= 0) return;
#if QVX_PIXEL_SSE2
  // Runs are mostly short: the set-up is kept to a few instructions and an
  // odd last pixel takes the same lane arithmetic on a half register.
  static_assert(sizeof(Color16) == 8, "Color16 is four 16-bit lanes");
  int64_t lanes;
  std::memcpy(&lanes, &src, sizeof lanes);
  const __m128i s = _mm_set1_epi64x(lanes);
  int32_t i = 0;
  // This case needs its own branch: k << 8 would be 65536, which wraps to 0 in a 16-bit lane and
  // would wipe the buffer. The source is still added, as its colour lanes may be non-zero even
  // with alpha 0.
  if (src.alpha == 0) {
    // k = 256: the buffer is kept whole under the colour.
    for (; i + 2 <= n; i += 2) {
      __m128i* p = reinterpret_cast<__m128i*>(buffer + i);
      _mm_storeu_si128(p, _mm_add_epi16(s, _mm_loadu_si128(p)));
    }
    if (i < n) {
      __m128i* p = reinterpret_cast<__m128i*>(buffer + i);
      _mm_storel_epi64(p, _mm_add_epi16(s, _mm_loadl_epi64(p)));
    }
    return;
  }
  // k = 0..255 for the whole run: (dst * k) >> 8 is the high half of
  // dst * (k << 8), below 65536 for any lane, so one multiply is exact.
  const uint32_t k = src.alpha >= 256 ? 0u : 256u - src.alpha;
  // For alpha 128, k is 128 and the factor 32768; a lane of 200 gives 200 * 32768 >> 16 = 100, the
  // same as 200 * 128 >> 8. The cast only keeps the bit pattern, since the multiply is unsigned.
  const __m128i k8 = _mm_set1_epi16(static_cast<int16_t>(k << 8));
  for (; i + 4 <= n; i += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(buffer + i);
    const __m128i d0 = _mm_loadu_si128(p), d1 = _mm_loadu_si128(p + 1);
    _mm_storeu_si128(p, _mm_add_epi16(s, _mm_mulhi_epu16(d0, k8)));
    _mm_storeu_si128(p + 1, _mm_add_epi16(s, _mm_mulhi_epu16(d1, k8)));
  }
  if (i + 2 <= n) {
    __m128i* p = reinterpret_cast<__m128i*>(buffer + i);
    _mm_storeu_si128(p, _mm_add_epi16(s, _mm_mulhi_epu16(_mm_loadu_si128(p), k8)));
    i += 2;
  }
  // The half-register load and store touch 8 bytes, so the pixel after the buffer is neither read
  // nor written.
  if (i < n) {
    __m128i* p = reinterpret_cast<__m128i*>(buffer + i);
    _mm_storel_epi64(p, _mm_add_epi16(s, _mm_mulhi_epu16(_mm_loadl_epi64(p), k8)));
  }
#else
  for (int32_t i = 0; i < n; ++i) buffer[i] = BlendOver(src, buffer[i]);
#endif
}
}  // namespace

void BlendColorRunOver(Color16 src, Color16* buffer, int32_t n) {
  BlendColorRun(src, buffer, n);
}

// buffer[0] stands for column x0. The colour is the same everywhere, so the columns serve only to
// give the length.
void ComposeSolidOver(FillRecord* fill, int32_t x0, int32_t x1, Color16* buffer) {
  BlendColorRun(fill->color, buffer, x1 - x0);
}

// The range test covers negative values too, so any integer may be passed. Callers have to handle
// the null result.
PixelReader ReaderForFormat(int32_t format) {
  return format >= 0 && format < kTargetFormatCount ? kReaders[format] : nullptr;
}
PixelWriter WriterForFormat(int32_t format) {
  return format >= 0 && format < kTargetFormatCount ? kWriters[format] : nullptr;
}
IndexConverter ConverterForMode(int32_t mode) {
  return mode >= 0 && mode < 3 ? kConverters[mode] : nullptr;
}
FillSpanRoutine SolidSpanWriterForFormat(int32_t format) {
  return format >= 0 && format < kTargetFormatCount ? kSolidWriters[format] : nullptr;
}

// The context is not looked at, so this works while the row pointer is null. It has the
// PixelReader signature so that it can take the place of a format's reader.
void ReadWhiteBackground(PixelContext*, int32_t x0, int32_t x1, Color16* buffer) {
  for (int32_t x = x0; x < x1; ++x) *buffer++ = Color16{255, 255, 255, 0};
}

// Call this again after changing format or conversionMode. The palette writers use the stored
// converter before they look at the mode, so a new mode alone would leave them on the old one,
// while the 16-bit writers read the mode directly.
void PixelContext::SelectRoutines() {
  reader = ReaderForFormat(format);
  writer = WriterForFormat(format);
  converter = ConverterForMode(conversionMode);
}

bool PixelContext::EnsureErrorRows() {
  // Rows of the right width are kept with the errors they hold. A change of width drops them, and
  // diffusion starts again from zero.
  if (errorRows && errorWidth == width) return true;
  FreeErrorRows();
  if (width <= 0) return false;
  // Both rows share one block. A width of 100 needs 102 * 3 = 306 integers per row, 612 in all.
  const size_t entries = (static_cast<size_t>(width) + 2) * 3;
  errorRows = static_cast<int32_t*>(AllocMem(2 * entries * sizeof(int32_t)));
  if (!errorRows) return false;
  std::memset(errorRows, 0, 2 * entries * sizeof(int32_t));
  // errorRows stays at the start of the block for freeing, while the other two pointers trade
  // places at each new row.
  errorCurrent = errorRows;
  errorNext = errorRows + entries;
  errorWidth = width;
  return true;
}

// Meant to run once between device rows: the errors collected for the row below become current.
// The spent row is cleared because ConvertDiffused adds to the next row and would otherwise pile
// new shares on old ones.
void PixelContext::AdvanceErrorRows() {
  if (!errorRows) return;
  int32_t* t = errorCurrent;
  errorCurrent = errorNext;
  errorNext = t;
  // The size comes from errorWidth, the width the rows were allocated for, since width may have
  // changed in the meantime.
  std::memset(errorNext, 0, (static_cast<size_t>(errorWidth) + 2) * 3 * sizeof(int32_t));
}

void PixelContext::FreeErrorRows() {
  FreeMem(errorRows);
  // The current and next pointers only point into the freed block, so they are reset with it. A
  // null errorRows makes the next EnsureErrorRows allocate again.
  errorRows = errorCurrent = errorNext = nullptr;
  errorWidth = 0;
}
