#include "foundation/ColorTransform.h"

namespace {

inline uint32_t ApplyChannel(uint32_t c, int32_t mul, int32_t add) {
  const int32_t v = add + ((static_cast<int32_t>(c) * mul) >> 8);
  return v < 0 ? 0u : (v > 255 ? 255u : static_cast<uint32_t>(v));
}

inline uint32_t AddChannel(uint32_t c, int32_t add) {
  const int32_t v = static_cast<int32_t>(c) + add;
  return v < 0 ? 0u : (v > 255 ? 255u : static_cast<uint32_t>(v));
}

int16_t Saturate16(int64_t v) {
  if (v > INT16_MAX) return INT16_MAX;
  if (v < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(v);
}

// Concatenates one channel: the outer multiplier scales the inner adder.
void ConcatChannel(int16_t& mul, int16_t& add, int16_t firstMul, int16_t firstAdd) {
  const int64_t newAdd = add + ((static_cast<int64_t>(mul) * firstAdd) >> 8);
  const int64_t newMul = (static_cast<int64_t>(mul) * firstMul) >> 8;
  add = Saturate16(newAdd);
  mul = Saturate16(newMul);
}

}  // namespace

void ColorTransform::UpdateFlags() {
  int32_t f = 0;
  if (alphaMul != 256 || redMul != 256 || greenMul != 256 || blueMul != 256) f |= kHasMul;
  if (alphaAdd != 0 || redAdd != 0 || greenAdd != 0 || blueAdd != 0) f |= kHasAdd;
  flags = f;
}

PackedRGBA ColorTransform::ApplyToColor(PackedRGBA color) const {
  if (flags == 0) return color;
  const uint32_t r = ApplyChannel(color & 0xFF, redMul, redAdd);
  const uint32_t g = ApplyChannel((color >> 8) & 0xFF, greenMul, greenAdd);
  const uint32_t b = ApplyChannel((color >> 16) & 0xFF, blueMul, blueAdd);
  const uint32_t a = ApplyChannel(color >> 24, alphaMul, alphaAdd);
  return r | g << 8 | b << 16 | a << 24;
}

void ColorTransform::ApplyToColorTable(uint8_t* table, size_t tableBytes) const {
  if (flags == 0 || table == nullptr || tableBytes == 0) return;
  constexpr size_t kFirstEntry = 12;
  size_t count = table[0];
  const size_t room = tableBytes > kFirstEntry ? (tableBytes - kFirstEntry) / 4 : 0;
  if (count > room) count = room;
  for (size_t i = 0; i < count; i++) {
    uint8_t* e = table + kFirstEntry + 4 * i;
    e[0] = static_cast<uint8_t>(ApplyChannel(e[0], redMul, redAdd));
    e[1] = static_cast<uint8_t>(ApplyChannel(e[1], greenMul, greenAdd));
    e[2] = static_cast<uint8_t>(ApplyChannel(e[2], blueMul, blueAdd));
    e[3] = static_cast<uint8_t>(ApplyChannel(e[3], alphaMul, alphaAdd));
  }
}

void ColorTransform::ApplyToSpan(Color16* pixels, int32_t n) const {
  if (flags == 0 || pixels == nullptr) return;
  if (flags & kHasMul) {
    for (int32_t i = 0; i < n; i++) {
      Color16& p = pixels[i];
      p.blue = static_cast<uint16_t>(ApplyChannel(p.blue, blueMul, blueAdd));
      p.green = static_cast<uint16_t>(ApplyChannel(p.green, greenMul, greenAdd));
      p.red = static_cast<uint16_t>(ApplyChannel(p.red, redMul, redAdd));
      p.alpha = static_cast<uint16_t>(ApplyChannel(p.alpha, alphaMul, alphaAdd));
    }
  } else {
    for (int32_t i = 0; i < n; i++) {
      Color16& p = pixels[i];
      p.blue = static_cast<uint16_t>(AddChannel(p.blue, blueAdd));
      p.green = static_cast<uint16_t>(AddChannel(p.green, greenAdd));
      p.red = static_cast<uint16_t>(AddChannel(p.red, redAdd));
      p.alpha = static_cast<uint16_t>(AddChannel(p.alpha, alphaAdd));
    }
  }
}

void ColorTransform::Concat(const ColorTransform& first) {
  if (first.flags == 0) return;
  if (flags == 0) {
    *this = first;
    return;
  }
  ConcatChannel(alphaMul, alphaAdd, first.alphaMul, first.alphaAdd);
  ConcatChannel(redMul, redAdd, first.redMul, first.redAdd);
  ConcatChannel(greenMul, greenAdd, first.greenMul, first.greenAdd);
  ConcatChannel(blueMul, blueAdd, first.blueMul, first.blueAdd);
  UpdateFlags();
}

bool ColorTransform::Equals(const ColorTransform& other) const {
  return flags == other.flags && alphaMul == other.alphaMul && alphaAdd == other.alphaAdd &&
         redMul == other.redMul && redAdd == other.redAdd && greenMul == other.greenMul &&
         greenAdd == other.greenAdd && blueMul == other.blueMul && blueAdd == other.blueAdd;
}
