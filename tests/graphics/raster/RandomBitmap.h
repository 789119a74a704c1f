// A bitmap of random pixels and a random palette, locked, with the sampler
// block its fills read: the input of the fill differential tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "graphics/raster/BitmapBuffer.h"
#include "graphics/raster/FillRecord.h"

// The bitmap formats the fills sample.
constexpr int32_t kSampledFormats[3] = {BitmapBuffer::kFormat8Bit, BitmapBuffer::kFormat555,
                                        BitmapBuffer::kFormat32Bit};

struct RandomBitmap {
  RandomBitmap(std::mt19937& rng, int32_t format, int32_t w, int32_t h) {
    Palette source;
    source.count = 256;
    for (int i = 0; i < 256; ++i)
      for (int k = 0; k < 4; ++k) source.entries[i][k] = static_cast<uint8_t>(rng());
    buffer.Init();
    EXPECT_TRUE(buffer.Create(format, w, h, &source));
    for (size_t i = 0; i < buffer.PixelBytes(); ++i) buffer.pixels[i] = static_cast<uint8_t>(rng());
    buffer.Lock();
    block.stepX = block.stepY = 0;
    block.pixels = buffer.lockedPixels;
    block.rowBytes = buffer.rowBytes;
    block.palette = buffer.palette ? &buffer.palette->entries[0][0] : nullptr;
    block.width = w;
    block.height = h;
  }
  ~RandomBitmap() {
    buffer.Unlock();
    buffer.Free();
  }
  BitmapBuffer buffer;
  SamplerBlock block;
};
