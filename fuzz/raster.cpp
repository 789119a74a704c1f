// The rasterizer over arbitrary scenes: the bytes choose the target format,
// size, orientation, AA factor, conversion mode and clip, then fills (solid,
// gradient, masks with chained records), layers of line and curve edges with
// any coordinates, rules and clip links. The target is surrounded by canary
// bytes; touching one, or a pixel outside the clip, is a crash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "graphics/raster/FillRecord.h"
#include "graphics/raster/PaletteCache.h"
#include "graphics/raster/Rasterizer.h"

namespace {

// Once the input runs out every read gives 0, so the scene setup needs no length checks. Only the
// layer loop asks More().
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
  int16_t S16() { return int16_t(uint16_t(U8()) | uint16_t(U8()) << 8); }
  bool More() const { return pos_ < size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

constexpr uint8_t kCanary = 0xA5;
constexpr int32_t kPad = 8;

// Coordinates mostly near the target, sometimes anywhere in 16 bits.
int16_t Coordinate(Bytes& in, int32_t span) {
  // One mode value in sixteen takes a raw 16-bit number. The others spread a byte over -8..span +
  // 8: with span 48, 0 gives -8 and 255 gives 255 * 64 / 255 - 8 = 56.
  const uint8_t mode = in.U8();
  if (mode < 16) return in.S16();
  return int16_t(int32_t(in.U8()) * (span + 16) / 255 - 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const int32_t format = in.U8() % kTargetFormatCount;
  const int32_t width = 1 + in.U8() % 48;
  const int32_t height = 1 + in.U8() % 48;
  const uint8_t flags = in.U8();
  // The remainder binds tighter than the shift, so the low bits 0, 1, 2, 3 give factors 1, 2, 4,
  // 1.
  const int32_t factor = 1 << (flags & 3) % 3;
  const bool bottomUp = flags & 4;

  PaletteEntry palette;
  Palette::MakeColorCube(&palette.palette);
  PaletteEntry::BuildInverseTable(palette.palette, palette.inverseTable);

  const int32_t bits = TargetBitsPerPixel(format);
  // Rounds up to whole bytes: 5 pixels of 1 bit take (5 + 7) / 8 = 1 byte.
  const int32_t payload = (width * bits + 7) / 8;
  const int32_t stride = payload + 2 * kPad;
  // Each row has kPad canary bytes on both sides, and one whole canary row lies before the first
  // and after the last. The vector is not resized later, so target.pixels stays valid.
  std::vector<uint8_t> memory(size_t(stride) * size_t(height + 2), kCanary);
  RasterTarget target;
  target.format = format;
  target.palette = format <= kTarget8Bit ? &palette : nullptr;
  target.bottomUp = bottomUp;
  target.width = width;
  target.height = height;
  target.rowBytes = stride;
  target.pixels = memory.data() + stride + kPad;
  // The final checks compare with this copy, so it must be taken before anything paints.
  const std::vector<uint8_t> before = memory;

  // The clip starts anywhere from -1 to just past the last pixel and may be empty or reach beyond
  // the target: width 10 allows xmin -1..10 and xmax up to 21.
  Rect clip{in.U8() % (width + 2) - 1, 0, in.U8() % (height + 2) - 1, 0};
  clip.xmax = clip.xmin + in.U8() % (width + 2);
  clip.ymax = clip.ymin + in.U8() % (height + 2);
  const bool useClip = flags & 8;

  Rasterizer r;
  // The mode comes from the whole upper half of flags and so shares bits with the two settings
  // below: 0x50 gives 5 % 3 = 2 and also allows smoothing.
  r.conversionMode = (flags >> 4) % 3;
  r.ditherEnabled = 1;
  r.smoothingAllowed = flags & 0x40;
  r.targetHoldsPixels = flags & 0x80;
  if (!r.Attach(&target, useClip ? &clip : nullptr, factor)) __builtin_trap();

  // A deque keeps its elements in place as it grows at the end; edges, chain links and clip links
  // hold pointers to these records. The edges below rely on the same.
  std::deque<FillRecord> fills;
  const int32_t fillCount = 1 + in.U8() % 8;
  for (int32_t i = 0; i < fillCount; ++i) {
    fills.emplace_back();
    FillRecord& f = fills.back();
    f.Init(&r);
    const uint8_t kind = in.U8();
    const uint8_t alpha = in.U8();
    // Keeps each colour channel at or below alpha: 200 at alpha 127 becomes 200 * 128 >> 8 = 100,
    // and at alpha 0 it becomes 0.
    auto premultiply = [alpha](uint8_t v) { return uint16_t(alpha == 255 ? v : (v * (alpha + 1)) >> 8); };
    f.color.red = premultiply(in.U8());
    f.color.green = premultiply(in.U8());
    f.color.blue = premultiply(in.U8());
    f.color.alpha = alpha;
    f.transparent = alpha != 255;
    f.highlightMode = (kind >> 4) & 3;
    f.layerStamp = in.U8();
    // Values 2 and 3 both mean a gradient. Higher bits of kind are used too: bit 2 for radial, bit
    // 3 for transparent, bits 4 and 5 for the highlight.
    switch (kind & 3) {
      case 0:
        f.kind = FillRecord::kSolid;
        break;
      case 1:
        f.kind = FillRecord::kClipMask;
        break;
      default: {
        f.kind = FillRecord::kGradient;
        f.gradient.type = (kind & 4) ? FillRecord::kRadialGradient : 0;
        f.gradient.matrix.a = in.S16() * 16;
        f.gradient.matrix.b = in.S16();
        f.gradient.matrix.c = in.S16();
        f.gradient.matrix.d = in.S16() * 16;
        f.gradient.matrix.tx = in.S16() * 64;
        f.gradient.matrix.ty = in.S16() * 64;
        f.gradient.stopCount = in.U8() % 9;
        for (int32_t s = 0; s < FillRecord::kMaxStops; ++s) {
          f.gradient.ratios[s] = in.U8();
          for (int c = 0; c < 4; ++c) f.gradient.colors[s][c] = in.U8();
        }
        // Bit 3 can only add transparency; a gradient with alpha below 255 stays transparent
        // without it.
        f.transparent = f.transparent || (kind & 8);
        break;
      }
    }
  }
  // Masks may chain their records into unions.
  for (int32_t i = 0; i + 1 < fillCount; ++i)
    if (fills[i].kind == FillRecord::kClipMask && fills[i + 1].kind == FillRecord::kClipMask && (in.U8() & 1))
      fills[i].chainLink = &fills[i + 1];
  for (FillRecord& f : fills)
    if (f.kind != FillRecord::kClipMask) f.Prepare();

  r.AllocYIndex();
  std::deque<RasterEdge> edges;
  // Edge coordinates are in antialiasing subpixels: 10 pixels at factor 4 span 40 units. The clip
  // stays in whole pixels.
  const int32_t spanX = width * factor, spanY = height * factor;
  const int32_t layers = 1 + in.U8() % 6;
  for (int32_t layer = 0; layer < layers && in.More(); ++layer) {
    RasterEdge* chain = nullptr;
    // A count of 0 leaves chain null, so AddEdges also meets layers without edges.
    const int32_t count = in.U8() % 24;
    for (int32_t i = 0; i < count; ++i) {
      edges.emplace_back();
      RasterEdge& e = edges.back();
      const uint8_t shape = in.U8();
      // The ends are not sorted and curves need not be monotonic, so y1 may be greater than y2.
      e.x1 = Coordinate(in, spanX);
      e.y1 = Coordinate(in, spanY);
      e.x2 = Coordinate(in, spanX);
      e.y2 = Coordinate(in, spanY);
      e.isLine = shape & 1;
      if (e.isLine) {
        // The sum is taken in 32 bits: 30000 + 30000 would not fit in 16, while its half does.
        e.cx = int16_t((int32_t(e.x1) + e.x2) / 2);
        e.cy = int16_t((int32_t(e.y1) + e.y2) / 2);
      } else {
        e.cx = Coordinate(in, spanX);
        e.cy = Coordinate(in, spanY);
      }
      e.rule = (shape >> 1) % 4;  // 3 is invalid and must be ignored
      e.direction = (shape & 8) ? -1 : 1;
      const uint8_t which = in.U8();
      // The two fills are picked separately, so an edge may have both, one or neither. With 4
      // fills, 0x45 gives fill0 = 69 % 4 = 1 and fill1 = 8 % 4 = 0.
      e.fill0 = (which & 0x80) ? nullptr : &fills[which % fillCount];
      e.fill1 = (which & 0x40) ? &fills[(which >> 3) % fillCount] : nullptr;
      e.next = chain;
      chain = &e;
    }
    FillRecord* chainFills = &fills[in.U8() % fillCount];
    const uint8_t link = in.U8();
    uintptr_t clipLink = 0;
    if (link & 1) clipLink = Rasterizer::kMaskChainEnd;
    // Bit 1 wins over bit 0, and the record linked here may be of any kind, not just a mask.
    if (link & 2) clipLink = uintptr_t(&fills[(link >> 2) % fillCount]);
    // Fill chains must not repeat a record that is already in another chain
    // with a different successor; pass single records unless they are masks.
    if (chainFills->kind != FillRecord::kClipMask) chainFills->chainLink = nullptr;
    r.AddEdges(chain, chainFills, clipLink);
  }
  r.Paint();

  for (size_t i = 0; i < memory.size(); ++i) {
    // Turns the offset back into a row and column: with stride 20, byte 45 is row 2, column 5,
    // inside the left canary.
    const size_t row = i / size_t(stride), column = i % size_t(stride);
    const bool pixel =
        row >= 1 && row <= size_t(height) && column >= size_t(kPad) && column < size_t(kPad + payload);
    if (!pixel && memory[i] != before[i]) __builtin_trap();
  }
  if (useClip) {
    // Whole bytes of rows outside the clip stay as they were.
    for (int32_t y = 0; y < height; ++y) {
      if (y >= clip.ymin && y < clip.ymax) continue;
      // A bottom-up target keeps its top row last in memory: with height 10, y = 0 is memory row
      // 9, and the leading canary row makes that row 10 of the block.
      const int32_t memoryRow = bottomUp ? height - 1 - y : y;
      const size_t start = size_t(memoryRow + 1) * size_t(stride) + kPad;
      if (std::memcmp(&memory[start], &before[start], size_t(payload)) != 0) __builtin_trap();
    }
  }
  // Runs for masks too, although they were not prepared, and while the rasterizer they were
  // initialised with still exists.
  for (FillRecord& f : fills) f.ReleaseCache();
  return 0;
}
