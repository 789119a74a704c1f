// The two colour forms the foundation passes around: the rasterizer's wide
// pixel and the packed colour of movies and styles.
#pragma once
#include <cstdint>

// One pixel as four 16-bit lanes in the order blue, green, red, alpha, each
// holding 0..255 and premultiplied by alpha, so two lanes fit one 32-bit word
// under the mask 0x00FF00FF.
struct Color16 {
  uint16_t blue = 0;
  uint16_t green = 0;
  uint16_t red = 0;
  uint16_t alpha = 0;
};

// Red in the low byte, then green, blue and alpha in the top byte.
using PackedRGBA = uint32_t;
