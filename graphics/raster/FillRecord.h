// What an edge names on each of its sides: a solid colour, a linear or radial
// gradient, a bitmap (repeated or clipped, smoothed or not) or a clip mask.
//
// Prepare turns the description into the target's terms once per update: a
// 4x4 pattern of target pixels for solid colours, a 257-entry premultiplied
// ramp for gradients, a sampler, an optional colour-transform table and an
// optional direct copier for bitmaps. The Rasterizer then calls the span
// routine (paints a run straight into the target) or the compose routine
// (writes or blends over a Color16 buffer).
#pragma once
#include <cstdint>

#include "foundation/Color16.h"
#include "foundation/ColorTransform.h"
#include "foundation/Geometry.h"
#include "graphics/raster/BitmapBuffer.h"
#include "graphics/raster/PixelFormats.h"

struct FillRecord;

// What samplers and copiers read of a bitmap fill.
struct SamplerBlock {
  FillRecord* fill = nullptr;
  int32_t stepX = 0;                // change of the bitmap x (16.16) per device pixel (matrix a)
  int32_t stepY = 0;                // change of the bitmap y per device pixel (matrix b)
  const uint8_t* pixels = nullptr;  // locked
  int32_t rowBytes = 0;
  const uint8_t* palette = nullptr;  // entries of 4 bytes (blue, green, red, alpha), or null
  int32_t width = 0;
  int32_t height = 0;
  const uint8_t* inverseTable = nullptr;  // the target palette's, or null
};

// Reads n bitmap pixels from (bx, by) in 16.16, stepping by the block's steps.
// Smoothed samplers expect coordinates already reduced into the bitmap.
using BitmapSampler = void (*)(const SamplerBlock* block, int32_t bx, int32_t by, int32_t n, Color16* out);
// Copies n bitmap pixels straight into a target row at column x of device row y.
using DirectCopier = void (*)(const SamplerBlock* block, int32_t bx, int32_t by, int32_t n, uint8_t* row,
                              int32_t x, int32_t y);

BitmapSampler PointSamplerForFormat(int32_t bitmapFormat);
BitmapSampler SmoothedOpaqueSamplerForFormat(int32_t bitmapFormat);
BitmapSampler SmoothedPremultipliedSamplerForFormat(int32_t bitmapFormat);
// The smoothed sampler implementations, all with the same results: the plain
// per-pixel formula, the portable fast one and the SSE2 one (null where it
// is not built). The two lookups above pick the fastest.
enum : int32_t { kSmoothedReference = 0, kSmoothedPortable = 1, kSmoothedSse2 = 2 };
BitmapSampler SmoothedSamplerVariant(int32_t bitmapFormat, bool opaque, int32_t variant);
// Smoothed sampling into 32-bit target pixels (bitmap format 3..5), or null
// where no such routine is built.
DirectCopier SmoothedCopierTo32(int32_t bitmapFormat, bool opaque);
// For (target format 3, 4, 5, 7; bitmap format 3..5); null elsewhere.
DirectCopier DirectCopierFor(int32_t targetFormat, int32_t bitmapFormat);

// Entry j = min(j * j, 65535), j = 0..257 (radial gradients).
const uint16_t* SquareTable();

struct FillRecord {
  enum : uint8_t { kSolid = 0, kBitmap = 1, kGradient = 2, kClipMask = 3 };
  // Bitmap flags.
  enum : uint8_t { kBitmapClipped = 1, kBitmapNeverSmoothed = 2 };
  static constexpr uint8_t kRadialGradient = 18;
  static constexpr uint32_t kNoSample = 0x80008000u;
  static constexpr int32_t kMaxStops = 8;
  static constexpr uint32_t kRampBytes = 1028;
  static constexpr uint32_t kColorTableBytes = 1025;

  PixelContext* owner = nullptr;
  FillRecord* activeLink = nullptr;
  FillRecord* chainLink = nullptr;
  // High part from the Rasterizer's layer counter, low 16 bits from the
  // caller; 64 bits so the layer order never wraps.
  uint64_t layerStamp = 0;
  // 0: not clipped; 1: end of a clip chain; otherwise the mask FillRecord.
  uintptr_t clipLink = 0;
  bool transparent = false;
  int32_t activeState = 0;
  uint8_t kind = kSolid;
  uint8_t prepared = 0;
  FillSpanRoutine spanRoutine = nullptr;
  FillComposeRoutine composeRoutine = nullptr;
  // Premultiplied; for bitmap and gradient fills also the last single-pixel sample.
  Color16 color;
  int32_t highlightMode = 0;
  uint32_t sampleKey = kNoSample;

  struct Solid {
    // Four pattern rows (device y & 3). Targets below 16 bits: word 0 is the
    // row's 4-pixel pattern repeated over 32 bits, first pixel in the top
    // bits (the row's byte order when stored big-end first). 16-, 24- and
    // 32-bit targets: the four entries are pixel values (low bytes first).
    uint32_t pattern[4][4] = {};
  } solid;

  struct Bitmap {
    uint8_t flags = 0;
    uint8_t smoothed = 0;
    BitmapBuffer* buffer = nullptr;
    // Device pixel (16.16) to bitmap pixel (16.16).
    Matrix inverse;
    ColorTransform colorTransform;
    uint8_t* colorTable = nullptr;  // from the owner's pool, or null
    BitmapSampler sampler = nullptr;
    DirectCopier copier = nullptr;
    SamplerBlock block;
    // Smoothed sampling written straight into a 32-bit target row, when the
    // sampler's pixels would go to the writer unchanged (no colour table, no
    // highlight); the same pixels as sampler and writer. Null otherwise.
    DirectCopier smoothedCopier = nullptr;
  } bitmap;

  struct Gradient {
    uint8_t type = 0;  // kRadialGradient or linear
    // Device coordinates x 256 to gradient space.
    Matrix matrix;
    int32_t stopCount = 0;
    uint8_t ratios[kMaxStops] = {};
    uint8_t colors[kMaxStops][4] = {};  // red, green, blue, alpha
    uint8_t* ramp = nullptr;            // 257 x (blue, green, red, alpha), from the owner's pool
  } gradient;

  // The fill before this one on the active list, kept only by the logged
  // crossings (their paints change the list nowhere else). Last, so the
  // fields every walk reads keep their places.
  FillRecord* activePrev = nullptr;
  // The one-fill chains added since the Rasterizer's last AllocYIndex are
  // linked here, each once (its generation is the Rasterizer's then).
  FillRecord* paintLink = nullptr;
  uint64_t paintGeneration = 0;

  // The Rasterizer passes itself (it keeps the PixelContext the fills read).
  void Init(PixelContext* rasterizer);
  void Prepare();
  void ReleaseCache();

  // The fill's colour at column x of the owner's current row (solid: the
  // colour; bitmap and gradient: sampled, and cached by sample key).
  Color16 PixelColor(int32_t x);

  // Building blocks, exposed for the Rasterizer and the tests.
  static void BuildRamp(const Gradient& gradient, uint8_t* ramp);
  static void BuildColorTable(const ColorTransform& transform, bool transparent, uint8_t* table);
  static void ApplyColorTable(const uint8_t* table, Color16* pixels, int32_t n);
  // Modes 1..3 on a run starting at column x0 of device row y.
  static void ApplyHighlight(int32_t mode, int32_t x0, int32_t y, Color16* pixels, int32_t n);
  // Gradient ramp index (0..256) of device pixel (x, y).
  int32_t GradientIndex(int32_t x, int32_t y) const;
  // n gradient samples from (x, y) along the row.
  void SampleGradient(int32_t x, int32_t y, int32_t n, Color16* out) const;
  // n bitmap samples of the row (after the colour table, before highlights).
  void SampleBitmap(int32_t x, int32_t y, int32_t n, Color16* out) const;
};
