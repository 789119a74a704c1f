// The per-channel linear colour change carried by placements, buttons, the
// Color script object and the view. A channel value c becomes
// clamp(add + ((c * mul) >> 8)) with mul in 8.8 fixed point (256 = 1.0) and
// the result clamped to 0..255. Display objects concatenate the transforms of
// their ancestors; the rasterizer applies the result to colours, palettes and
// pixel spans.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/Color16.h"

struct ColorTransform {
  // A multiplier differs from 256.
  static constexpr int32_t kHasMul = 0x1;
  // An adder differs from 0.
  static constexpr int32_t kHasAdd = 0x2;

  int32_t flags = 0;  // kHasMul | kHasAdd; 0 is the identity
  int16_t alphaMul = 256;
  int16_t alphaAdd = 0;
  int16_t redMul = 256;
  int16_t redAdd = 0;
  int16_t greenMul = 256;
  int16_t greenAdd = 0;
  int16_t blueMul = 256;
  int16_t blueAdd = 0;

  // Recomputes flags from the eight fields; run it after writing them.
  void UpdateFlags();
  // Every channel of a PackedRGBA by the multiply-and-add rule.
  PackedRGBA ApplyToColor(PackedRGBA color) const;
  // A colour table: entry count in byte 0, 4-byte red, green, blue, alpha
  // entries from byte 12. Only entries that lie inside tableBytes are touched.
  void ApplyToColorTable(uint8_t* table, size_t tableBytes) const;
  // n Color16 pixels (lanes 0..255). Without multipliers only the adders are
  // applied, clamp(c + add).
  void ApplyToSpan(Color16* pixels, int32_t n) const;
  // Makes this transform `first` followed by this one. Products that do not
  // fit 16 bits saturate.
  void Concat(const ColorTransform& first);
  bool Equals(const ColorTransform& other) const;
};
