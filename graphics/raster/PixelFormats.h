// Target pixel formats: readers (target pixels to Color16), writers (Color16
// to target pixels), the three converters from Color16 to palette indices and
// the solid span writers that store a fill's 4x4 pattern.
//
// The Rasterizer composes in Color16 and never touches target pixels itself;
// it reaches every format through these routines, which work on the current
// row described by a PixelContext.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/ChunkAllocator.h"
#include "foundation/Color16.h"
#include "graphics/raster/PaletteCache.h"

struct FillRecord;
struct PixelContext;

// Target formats: 0 1-bit, 1 2-bit, 2 4-bit, 3 8-bit palette, 4 16-bit 5-5-5,
// 5 16-bit 5-6-5, 6 24-bit, 7 and 8 32-bit (bytes blue, green, red, alpha).
enum : int32_t {
  kTarget1Bit = 0,
  kTarget2Bit,
  kTarget4Bit,
  kTarget8Bit,
  kTarget555,
  kTarget565,
  kTarget24Bit,
  kTarget32Bit,
  kTarget32BitAlt,
  kTargetFormatCount
};

// All run routines work on columns x0 < x1 of the context's current row.
using PixelReader = void (*)(PixelContext* context, int32_t x0, int32_t x1, Color16* buffer);
using PixelWriter = void (*)(PixelContext* context, int32_t x0, int32_t x1, const Color16* buffer);
using IndexConverter = void (*)(PixelContext* context, int32_t x0, int32_t x1, const Color16* buffer,
                                uint8_t* indices);
// A fill's span routine: paints x0..x1 of the owner's current row.
using FillSpanRoutine = void (*)(FillRecord* fill, int32_t x0, int32_t x1);
// A fill's compose routine: writes or blends the fill over buffer[0 .. x1 - x0).
using FillComposeRoutine = void (*)(FillRecord* fill, int32_t x0, int32_t x1, Color16* buffer);

// What the pixel routines and the fills read of the Rasterizer that drives
// them. The Rasterizer keeps one current: the target facts at Attach, the row
// pointer and device y at every PrepareRow, the modes when the stage sets them.
struct PixelContext {
  // Target facts; `attached` is false while there is no target.
  bool attached = false;
  int32_t format = kTarget32Bit;
  int32_t width = 0;
  const PaletteEntry* targetPalette = nullptr;

  // The row being painted.
  uint8_t* row = nullptr;
  int32_t deviceY = 0;

  // Modes set by the stage: 8-bit conversion (0 plain, 1 ordered 8x8, 2 error
  // diffusion; non-zero also dithers 16-bit writers), solid pattern dither,
  // smoothed bitmap sampling.
  int32_t conversionMode = 1;
  int32_t ditherEnabled = 1;
  bool smoothingAllowed = false;

  // Selected routines (SelectRoutines fills them from the format and mode).
  PixelReader reader = nullptr;
  PixelWriter writer = nullptr;
  IndexConverter converter = nullptr;

  // Pools of the Rasterizer for gradient ramps (1028 bytes) and colour
  // transform tables (1025 bytes); null: fills go without.
  ChunkPool* rampPool = nullptr;
  ChunkPool* colorTablePool = nullptr;

  // Error diffusion: two rows of (width + 2) x 3 int32 (red, green, blue) with
  // one spare entry at each end; entry x + 1 belongs to column x.
  int32_t* errorRows = nullptr;
  int32_t* errorCurrent = nullptr;
  int32_t* errorNext = nullptr;
  int32_t errorWidth = 0;

  // Picks reader, writer and converter for the current format and mode.
  void SelectRoutines();
  // Allocates the error rows when missing (cleared); false when that fails.
  bool EnsureErrorRows();
  // At the start of a device row: swaps the rows and clears the new next row.
  void AdvanceErrorRows();
  void FreeErrorRows();
};

// Fixed tables.
extern const uint8_t kExpand5To8[32];        // E[k]; E[12] = 95 and E[28] = 223 are kept on purpose
extern const uint32_t kExpand5To8Red[32];    // E[k] << 16 | 0xFF000000
extern const uint32_t kExpand5To8Green[32];  // E[k] << 8
extern const uint8_t kDither4x4[16];         // D4, index (y & 3) * 4 + (x & 3)
extern const uint8_t kDither8x8[64];         // D8, index (y & 7) * 8 + (x & 7)
extern const uint8_t kNoise8x8[64];          // N8 (0 or 7), indexed like D8
// kPartialMask[bits][k]: pixels from position k to the end of a 32-bit word of
// a row with `bits` per pixel (1, 2, 4, 8 -> index 0..3), in the row's byte order.
uint32_t PartialWordMask(int32_t bitsPerPixel, int32_t k);

// Routine lookups; null for formats or modes out of range.
PixelReader ReaderForFormat(int32_t format);
PixelWriter WriterForFormat(int32_t format);
IndexConverter ConverterForMode(int32_t mode);
FillSpanRoutine SolidSpanWriterForFormat(int32_t format);
// Reads everything as opaque-less white (every lane 255, alpha 0): the
// reader while the target holds no pixels yet.
void ReadWhiteBackground(PixelContext* context, int32_t x0, int32_t x1, Color16* buffer);

// Bits per pixel of a target format (0 for an invalid one).
int32_t TargetBitsPerPixel(int32_t format);

// "Over" for premultiplied lanes: dst = src + (dst * (256 - src.alpha) >> 8).
inline Color16 BlendOver(Color16 src, Color16 dst) {
  const uint32_t k = src.alpha >= 256 ? 0u : 256u - src.alpha;
  Color16 out;
  out.blue = static_cast<uint16_t>(src.blue + ((dst.blue * k) >> 8));
  out.green = static_cast<uint16_t>(src.green + ((dst.green * k) >> 8));
  out.red = static_cast<uint16_t>(src.red + ((dst.red * k) >> 8));
  out.alpha = static_cast<uint16_t>(src.alpha + ((dst.alpha * k) >> 8));
  return out;
}
// out[i] = BlendOver(src[i], dst[i]) for a run; out may be src or dst.
void BlendRunOver(const Color16* src, const Color16* dst, Color16* out, int32_t n);
// buffer[i] = BlendOver(src, buffer[i]) for a run.
void BlendColorRunOver(Color16 src, Color16* buffer, int32_t n);
// A solid fill's compose routine: its colour blended over the buffer.
void ComposeSolidOver(FillRecord* fill, int32_t x0, int32_t x1, Color16* buffer);
