/*
 * Checks the pixel buffer from its row layout and allocation through locking and byte swapping to
 * the clamped and bilinear pixel reads. A buffer goes through Init, then Create, then Free, after
 * which Create may be called again without another Init. The bilinear test takes FetchClamped and
 * the weight table as its reference, and these have their own tests before it, so a fault in
 * either shows there first.
 */
#include "graphics/raster/BitmapBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "PixelTestTarget.h"
#include "foundation/ChunkAllocator.h"
#include "graphics/raster/PixelFormats.h"

namespace {

// Rows are rounded up to whole groups of 4 bytes. In format 1, with 2 bits per pixel, 16 pixels
// fill 4 bytes exactly, and the 17th brings it to 34 bits and so to 8 bytes. Unknown formats and
// widths below 1 give 0.
TEST(BitmapBuffer, RowBytesTable) {
  struct Case {
    int32_t format, width, bytes;
  } cases[] = {{0, 1, 4}, {0, 32, 4}, {0, 33, 8},  {1, 16, 4}, {1, 17, 8}, {2, 8, 4},
               {2, 9, 8}, {3, 5, 8},  {3, 4, 4},   {4, 3, 8},  {4, 2, 4},  {5, 3, 12},
               {5, 0, 0}, {6, 10, 0}, {-1, 10, 0}, {3, -4, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(BitmapBuffer::RowBytes(c.format, c.width), c.bytes) << c.format << " " << c.width;
}

TEST(BitmapBuffer, CreateCopiesThePaletteAndAllocates) {
  Palette source;
  source.count = 2;
  source.entries[0][3] = 255;
  source.entries[1][0] = 9;
  source.entries[1][3] = 200;
  source.entries[2][0] = 77;  // beyond the count: not copied
  BitmapBuffer b;
  b.Init();
  ASSERT_TRUE(b.Create(BitmapBuffer::kFormat8Bit, 5, 3, &source));
  EXPECT_EQ(b.rowBytes, 8);
  // The two counted entries have alpha 255 and 200, and the second of them is what sets the flag.
  EXPECT_TRUE(b.paletteHasAlpha);
  ASSERT_NE(b.palette, nullptr);
  EXPECT_EQ(b.palette->count, 2);
  EXPECT_EQ(b.palette->entries[1][0], 9);
  EXPECT_EQ(b.palette->entries[2][0], 0);
  // Padding is included: 8 bytes per row times 3 rows, not 5 times 3.
  EXPECT_EQ(b.PixelBytes(), 24u);
  b.Free();

  ASSERT_TRUE(b.Create(BitmapBuffer::kFormat32Bit, 3, 2, nullptr));
  EXPECT_EQ(b.palette, nullptr);
  EXPECT_FALSE(b.paletteHasAlpha);
  b.Free();
}

TEST(BitmapBuffer, CreateRefusesBadSizes) {
  BitmapBuffer b;
  b.Init();
  // The size is 65535 * 4 * 65535, about 17 billion bytes, which overflows 32-bit arithmetic, so
  // the check has to use a wider type.
  EXPECT_FALSE(b.Create(BitmapBuffer::kFormat32Bit, 65535, 65535, nullptr));  // 16 GB
  EXPECT_FALSE(b.Create(BitmapBuffer::kFormat32Bit, 0, 10, nullptr));
  EXPECT_FALSE(b.Create(BitmapBuffer::kFormat32Bit, 10, -1, nullptr));
  EXPECT_FALSE(b.Create(7, 10, 10, nullptr));
  EXPECT_EQ(b.pixels, nullptr);
}

TEST(BitmapBuffer, CreateFailsCleanlyWithoutMemory) {
  Palette source;
  source.count = 1;
  BitmapBuffer b;
  b.Init();
  // The failure is switched on by hand here, without a scope object. The checks in between are
  // EXPECT, since an ASSERT would return before the reset and disturb later tests.
  AllocFailAfter(0);  // the palette block fails: no pixels are tried
  EXPECT_FALSE(b.Create(BitmapBuffer::kFormat8Bit, 4, 4, &source));
  AllocFailAfter(-1);
  EXPECT_EQ(b.palette, nullptr);
  EXPECT_EQ(b.pixels, nullptr);
  AllocFailAfter(1);  // the palette succeeds, the pixels fail
  EXPECT_FALSE(b.Create(BitmapBuffer::kFormat8Bit, 4, 4, &source));
  AllocFailAfter(-1);
  EXPECT_EQ(b.pixels, nullptr);
  // The palette was allocated before the pixels failed, so Free is called to leave nothing behind.
  b.Free();
}

TEST(BitmapBuffer, LockExposesPixelsWhileLocked) {
  BitmapBuffer b;
  b.Init();
  ASSERT_TRUE(b.Create(BitmapBuffer::kFormat555, 2, 2, nullptr));
  EXPECT_EQ(b.lockedPixels, nullptr);
  b.Lock();
  // Locks nest: the pointer stays visible until the second Unlock brings the count back to 0. An
  // extra Unlock must not push it below 0, or the next Lock would not expose the pixels.
  b.Lock();
  EXPECT_EQ(b.lockedPixels, b.pixels);
  b.Unlock();
  EXPECT_EQ(b.lockedPixels, b.pixels);
  b.Unlock();
  EXPECT_EQ(b.lockedPixels, nullptr);
  b.Unlock();  // unbalanced: stays at 0
  EXPECT_EQ(b.lockCount, 0);
  b.Free();
}

TEST(BitmapBuffer, SwapPixelBytes) {
  uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  BitmapBuffer::SwapPixelBytes(data, 10, BitmapBuffer::kFormat555);
  // The 16-bit swap works on groups of 4 bytes, exchanging within each pair, so 10 bytes hold two
  // groups and the last two stay as they were.
  const uint8_t swapped16[10] = {2, 1, 4, 3, 6, 5, 8, 7, 9, 10};  // the trailing pair is not a full group
  EXPECT_EQ(std::memcmp(data, swapped16, 10), 0);
  uint8_t data32[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  BitmapBuffer::SwapPixelBytes(data32, 8, BitmapBuffer::kFormat32Bit);
  const uint8_t swapped32[8] = {4, 3, 2, 1, 8, 7, 6, 5};
  EXPECT_EQ(std::memcmp(data32, swapped32, 8), 0);
  // Formats of up to 8 bits have no byte order to change; this call must leave the data alone.
  BitmapBuffer::SwapPixelBytes(data32, 8, BitmapBuffer::kFormat8Bit);
  EXPECT_EQ(std::memcmp(data32, swapped32, 8), 0);
}

TEST(BitmapBuffer, FetchClamped) {
  Palette pal;
  pal.count = 4;
  // The tens give the entry and the units the channel, so a wrong index or exchanged channels can
  // be read from the value.
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) pal.entries[i][k] = static_cast<uint8_t>(10 * i + k);
  BitmapBuffer b;
  b.Init();
  ASSERT_TRUE(b.Create(BitmapBuffer::kFormat2Bit, 5, 2, &pal));
  // Pixels are packed from the high bits down. Five pixels take 2 bytes, padded to 4, which is why
  // row 1 begins at byte 4.
  b.pixels[0] = 0b00011011;  // pixels 0..3 = 0, 1, 2, 3
  b.pixels[1] = 0b01000000;  // pixel 4 = 1
  b.pixels[4] = 0b11000000;  // row 1 pixel 0 = 3
  EXPECT_TRUE(SameColor(BitmapBuffer::FetchClamped(b, 2, 0), C16(20, 21, 22, 23)));
  // Coordinates are moved to the nearest edge: (99, -5) reads pixel (4, 0), index 1, and (-1, 7)
  // below reads (0, 1), index 3.
  EXPECT_TRUE(SameColor(BitmapBuffer::FetchClamped(b, 99, -5), C16(10, 11, 12, 13)));
  EXPECT_TRUE(SameColor(BitmapBuffer::FetchClamped(b, -1, 7), C16(30, 31, 32, 33)));
  b.Free();

  ASSERT_TRUE(b.Create(BitmapBuffer::kFormat555, 1, 1, nullptr));
  // Little-endian word 0x059C, with the 5-bit fields 28, 12 and 1 from the low end up. The middle
  // field straddles the two bytes, so 12 << 5 loses its upper bits here and 12 >> 3 supplies them
  // in the next byte.
  b.pixels[0] = static_cast<uint8_t>(12 << 5 | 28);
  b.pixels[1] = static_cast<uint8_t>(1 << 2 | 12 >> 3);
  EXPECT_TRUE(SameColor(BitmapBuffer::FetchClamped(b, 0, 0), C16(223, 95, 15, 255)));
  b.Free();
}

TEST(BitmapBuffer, BilinearWeightTable) {
  const BilinearWeights& w = BilinearWeightTable();
  // Each set must sum to exactly 8, because the blend divides by 8 with a shift. Any other sum
  // would brighten or darken flat areas.
  for (int e = 0; e < 64; ++e) EXPECT_EQ(w[e][0] + w[e][1] + w[e][2] + w[e][3], 8) << e;
  // (2, 2): 36, 12, 12, 4 sixty-fourths round to 5, 2, 2, 1; the largest
  // takes the excess of 2.
  const int32_t e10[4] = {7, 1, 0, 0}, e31[4] = {4, 3, 1, 0}, e44[4] = {2, 2, 2, 2}, e00[4] = {8, 0, 0, 0};
  const int32_t e22[4] = {3, 2, 2, 1}, e77[4] = {0, 1, 1, 6};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(w[2 << 3 | 2][k], e22[k]);
    EXPECT_EQ(w[7 << 3 | 7][k], e77[k]);
    EXPECT_EQ(w[1 << 3 | 0][k], e10[k]);
    EXPECT_EQ(w[3 << 3 | 1][k], e31[k]);
    EXPECT_EQ(w[4 << 3 | 4][k], e44[k]);
    EXPECT_EQ(w[0][k], e00[k]);
  }
}

Color16 Weighted(const Color16 p[4], const int32_t w[4]) {
  // One channel, chosen by a member pointer. The products are summed in full before the shift, so
  // rounding down happens once, not four times.
  auto lane = [&](uint16_t Color16::*m) {
    return static_cast<uint16_t>(
        (w[0] * (p[0].*m) + w[1] * (p[1].*m) + w[2] * (p[2].*m) + w[3] * (p[3].*m)) >> 3);
  };
  return Color16{lane(&Color16::blue), lane(&Color16::green), lane(&Color16::red), lane(&Color16::alpha)};
}

TEST(BitmapBuffer, FetchBilinearClampedFoldsAtTheBorders) {
  BitmapBuffer b;
  b.Init();
  ASSERT_TRUE(b.Create(BitmapBuffer::kFormat32Bit, 3, 2, nullptr));
  // Rows of 3 pixels at 4 bytes need no padding, so 4 * i + k runs straight on from row 0 into row
  // 1. The largest value, 209, still fits a byte.
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 4; ++k) b.pixels[4 * i + k] = static_cast<uint8_t>(40 * i + 3 * k);
  auto px = [&](int x, int y) { return BitmapBuffer::FetchClamped(b, x, y); };
  const BilinearWeights& w = BilinearWeightTable();
  struct Case {
    int32_t x, y;  // 16.16
    // The two columns and two rows that should be blended after clamping. At a border both are the
    // same, so the edge pixel is used twice.
    int cx0, cx1, cy0, cy1;
  } cases[] = {
      {0x08000, 0x04000, 0, 1, 0, 1},   // inside
      {0x18000, 0x02000, 1, 2, 0, 1},   // inside, next to the last column
      {-0x08000, 0x04000, 0, 0, 0, 1},  // left of the bitmap: column 0 twice
      {0x24000, 0x04000, 2, 2, 0, 1},   // on the last column
      {0x08000, 0x1C000, 0, 1, 1, 1},   // on the last row
      {0x08000, -0x30000, 0, 1, 0, 0},  // above
  };
  for (const Case& c : cases) {
    const Color16 p[4] = {px(c.cx0, c.cy0), px(c.cx1, c.cy0), px(c.cx0, c.cy1), px(c.cx1, c.cy1)};
    // The top three fraction bits pick the weights: x = 0x08000 gives 4 and y = 0x04000 gives 2,
    // so entry 34. For x = -0x08000 the shift gives -4, and & 7 makes it 4, the distance from
    // column -1.
    const Color16 expected = Weighted(p, w[((c.x >> 13) & 7) << 3 | ((c.y >> 13) & 7)]);
    EXPECT_TRUE(SameColor(BitmapBuffer::FetchBilinearClamped(b, c.x, c.y, w), expected)) << c.x << "," << c.y;
  }
  b.Free();
  // A single pixel uses only itself.
  ASSERT_TRUE(b.Create(BitmapBuffer::kFormat32Bit, 1, 1, nullptr));
  b.pixels[0] = 10, b.pixels[1] = 20, b.pixels[2] = 30, b.pixels[3] = 255;
  // The four samples are the same pixel, and weights that sum to 8 give it back exactly: 8 * 30 >>
  // 3 = 30.
  EXPECT_TRUE(SameColor(BitmapBuffer::FetchBilinearClamped(b, 0x8000, 0xC000, w), C16(10, 20, 30, 255)));
  b.Free();
}

}  // namespace
