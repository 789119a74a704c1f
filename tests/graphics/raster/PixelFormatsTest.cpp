/*
 * Tests the routines that move runs of pixels between device rows and 16-bit-per-lane colours, for
 * true-colour, 16-bit and palette targets. Most tests set up a target and its context, select a
 * row, call a routine through the context and compare raw bytes or colours read back with values
 * computed here. Palette targets also need an inverse table, which turns a colour into an index.
 * Runs are given as a start and an exclusive end in device pixels, while colour buffers are
 * indexed from 0.
 */
#include "graphics/raster/PixelFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "PixelTestTarget.h"
#include "graphics/raster/FillRecord.h"

namespace {

// Colours are listed as blue, green, red, alpha. The inverse table is built last because it is
// derived from the count and the entries.
PaletteEntry MakeEntry(std::initializer_list<std::array<uint8_t, 4>> colors) {
  PaletteEntry entry;
  entry.palette.count = static_cast<int32_t>(colors.size());
  int i = 0;
  for (const auto& c : colors) {
    for (int k = 0; k < 4; ++k) entry.palette.entries[i][k] = c[k];
    ++i;
  }
  PaletteEntry::BuildInverseTable(entry.palette, entry.inverseTable);
  return entry;
}

// Low byte first, whatever the byte order of the host.
uint16_t Load16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void Store16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

TEST(PixelFormats, ExpansionTableKeepsItsTwoOddEntries) {
  EXPECT_EQ(kExpand5To8[0], 0);
  for (int k = 1; k < 32; ++k) {
    // The two odd entries repeat their lower neighbours: 12 gives 95 = 8 * 11 + 7, and 28 gives
    // 223 = 8 * 27 + 7. The red table also carries the opaque alpha bits, the green one only its
    // own lane.
    const int expected = k == 12 ? 95 : k == 28 ? 223 : 8 * k + 7;
    EXPECT_EQ(kExpand5To8[k], expected) << k;
    EXPECT_EQ(kExpand5To8Red[k], static_cast<uint32_t>(expected) << 16 | 0xFF000000u);
    EXPECT_EQ(kExpand5To8Green[k], static_cast<uint32_t>(expected) << 8);
  }
}

TEST(PixelFormats, Read555RedBits12And28) {
  PixelTestTarget t(kTarget555, 2, 1);
  Store16(t.Row(0), 12 << 10);
  Store16(t.Row(0) + 2, 28 << 10 | 3 << 5 | 1);
  Color16 out[2];
  t.context.reader(&t.context, 0, 2, out);
  EXPECT_TRUE(SameColor(out[0], C16(0, 0, 95)));
  EXPECT_TRUE(SameColor(out[1], C16(15, 31, 223)));
}

TEST(PixelFormats, Read565Green) {
  PixelTestTarget t(kTarget565, 3, 1);
  Store16(t.Row(0), 0);
  Store16(t.Row(0) + 2, 1 << 5);  // green 1 -> 4 | 3
  Store16(t.Row(0) + 4, 0xFFFF);
  Color16 out[3];
  t.context.reader(&t.context, 0, 3, out);
  EXPECT_TRUE(SameColor(out[0], C16(0, 0, 0)));
  EXPECT_TRUE(SameColor(out[1], C16(0, 7, 0)));
  EXPECT_TRUE(SameColor(out[2], C16(255, 255, 255)));
}

// The dither offset must neither carry white past the top of a channel nor lift black off zero, at
// each of the 16 positions of the 4x4 pattern.
TEST(PixelFormats, WhiteAndBlackOn16BitForEveryDither) {
  for (int32_t format : {kTarget555, kTarget565}) {
    PixelTestTarget t(format, 4, 4);
    t.context.conversionMode = 1;
    for (int32_t y = 0; y < 4; ++y) {
      t.SelectRow(y);
      const Color16 white[4] = {C16(255, 255, 255), C16(255, 255, 255), C16(255, 255, 255),
                                C16(255, 255, 255)};
      t.context.writer(&t.context, 0, 4, white);
      for (int x = 0; x < 4; ++x) EXPECT_EQ(Load16(t.Row(y) + 2 * x), format == kTarget555 ? 0x7FFF : 0xFFFF);
      const Color16 black[4] = {C16(0, 0, 0), C16(0, 0, 0), C16(0, 0, 0), C16(0, 0, 0)};
      t.context.writer(&t.context, 0, 4, black);
      for (int x = 0; x < 4; ++x) EXPECT_EQ(Load16(t.Row(y) + 2 * x), 0);
    }
    EXPECT_TRUE(t.CanariesIntact());
  }
}

TEST(PixelFormats, DitheredWritersFollowTheFormulas) {
  for (int32_t format : {kTarget555, kTarget565}) {
    PixelTestTarget t(format, 64, 4);
    t.context.conversionMode = 1;
    for (int32_t y = 0; y < 4; ++y) {
      t.SelectRow(y);
      for (int v0 = 0; v0 < 256; v0 += 64) {
        Color16 in[64];
        for (int x = 0; x < 64; ++x)
          in[x] = C16((v0 + x * 3) & 255, (v0 + x) & 255, 255 - ((v0 + x * 5) & 255));
        t.context.writer(&t.context, 0, 64, in);
        for (int x = 0; x < 64; ++x) {
          // The offset depends on the device position modulo 4, which is why the row must be
          // selected before writing.
          const int d = kDither4x4[(y & 3) * 4 + (x & 3)];
          const int r = in[x].red, g = in[x].green, b = in[x].blue;
          int expected;
          if (format == kTarget555) {
            // With an offset of 5, a value of 100 becomes 105 >> 3 = 13 instead of 12. The minimum
            // keeps sums of 256 and more at 31.
            auto c5 = [d](int c) { return std::min((c + d) >> 3, 31); };
            expected = c5(r) << 10 | c5(g) << 5 | c5(b);
          } else {
            const int rr = r + d > 254 ? 31 : (r + d) >> 3;
            // Green has six bits and steps of 4 instead of 8, so it takes half the offset.
            const int gg = g + (d >> 1) > 254 ? 63 : (g + (d >> 1)) >> 2;
            const int bb = b + d > 254 ? 31 : (b + d) >> 3;
            expected = rr << 11 | gg << 5 | bb;
          }
          ASSERT_EQ(Load16(t.Row(y) + 2 * x), expected) << format << " " << x << "," << y;
        }
      }
    }
  }
}

TEST(PixelFormats, SixteenBitRoundTripWithoutDither) {
  // Reading then writing (plain truncation) gives the pixel back, except for
  // the channel values 12 and 28 that the expansion table folds onto 11 and 27.
  for (int32_t format : {kTarget555, kTarget565}) {
    PixelTestTarget t(format, 256, 1);
    // Blocks of 256 pixels cover each of the 65536 possible values once.
    for (uint32_t base = 0; base < 65536; base += 256) {
      for (int x = 0; x < 256; ++x) Store16(t.Row(0) + 2 * x, static_cast<uint16_t>(base + x));
      Color16 buffer[256];
      t.context.reader(&t.context, 0, 256, buffer);
      t.context.writer(&t.context, 0, 256, buffer);
      for (int x = 0; x < 256; ++x) {
        uint32_t v = base + x;
        // The top bit of a 555 pixel holds no colour and does not survive the round trip.
        if (format == kTarget555) v &= 0x7FFF;
        const uint32_t r = format == kTarget555 ? (v >> 10) & 31 : v >> 11;
        const uint32_t b = v & 31;
        if (r == 12 || r == 28 || b == 12 || b == 28) continue;
        // Only 555 needs this for green; 565 has six green bits and does not use the 5-bit
        // expansion for them.
        if (format == kTarget555 && (((v >> 5) & 31) == 12 || ((v >> 5) & 31) == 28)) continue;
        ASSERT_EQ(Load16(t.Row(0) + 2 * x), v) << format;
      }
    }
  }
}

TEST(PixelFormats, TrueColourRoundTripsAndClamps) {
  PixelTestTarget t24(kTarget24Bit, 3, 1), t32(kTarget32Bit, 3, 1), t8(kTarget32BitAlt, 3, 1);
  const Color16 in[3] = {C16(1, 2, 3, 4), C16(250, 128, 7, 255), C16(300, 0, 999, 256)};
  const Color16 clamped[3] = {C16(1, 2, 3, 4), C16(250, 128, 7, 255), C16(255, 0, 255, 255)};
  for (PixelTestTarget* t : {&t24, &t32, &t8}) {
    t->context.writer(&t->context, 0, 3, in);
    Color16 out[3];
    t->context.reader(&t->context, 0, 3, out);
    for (int i = 0; i < 3; ++i) {
      Color16 e = clamped[i];
      // 24-bit pixels store no alpha, so reading gives 255 whatever was written.
      if (t == &t24) e.alpha = 255;
      EXPECT_TRUE(SameColor(out[i], e)) << i;
    }
    EXPECT_TRUE(t->CanariesIntact());
  }
  // Pixel 1 starts at byte 4: blue comes first and alpha last, at byte 7.
  EXPECT_EQ(t32.Row(0)[4], 250);
  EXPECT_EQ(t32.Row(0)[7], 255);
}

TEST(PixelFormats, PaletteFormatsRoundTripEveryIndex) {
  const PaletteEntry two = MakeEntry({{0, 0, 0, 255}, {255, 255, 255, 255}});
  const PaletteEntry four =
      MakeEntry({{0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 255, 255}, {255, 0, 0, 255}});
  PaletteEntry sixteen;
  sixteen.palette.count = 16;
  // Bits 0 to 2 of the index choose blue, green and red, and bit 3 changes only the alpha. Entries
  // 8 to 15 thus repeat the colours of 0 to 7, which is why just 8 distinct colours are tried
  // below.
  for (int i = 0; i < 16; ++i) {
    sixteen.palette.entries[i][0] = (i & 1) ? 255 : 0;
    sixteen.palette.entries[i][1] = (i & 2) ? 255 : 0;
    sixteen.palette.entries[i][2] = (i & 4) ? 255 : 0;
    sixteen.palette.entries[i][3] = (i & 8) ? 255 : 128;
  }
  PaletteEntry::BuildInverseTable(sixteen.palette, sixteen.inverseTable);
  PaletteEntry cube;
  Palette::MakeColorCube(&cube.palette);
  PaletteEntry::BuildInverseTable(cube.palette, cube.inverseTable);

  struct Case {
    int32_t format;
    const PaletteEntry* entry;
    int32_t colors;  // distinct colours to try
  } cases[] = {
      {kTarget1Bit, &two, 2}, {kTarget2Bit, &four, 4}, {kTarget4Bit, &sixteen, 8}, {kTarget8Bit, &cube, 216}};
  for (const Case& c : cases) {
    for (int32_t mode : {0, 1}) {
      // An odd width, so that the row of a packed format ends in the middle of a byte.
      const int32_t width = 37;
      PixelTestTarget t(c.format, width, 1, c.entry);
      t.context.conversionMode = mode;
      // The routines are chosen again after the mode has changed; otherwise the run could still
      // use those of the earlier mode.
      t.context.SelectRoutines();
      Color16 in[width];
      for (int x = 0; x < width; ++x) {
        // Stepping by 7, which shares no factor with 2, 4, 8 or 216, visits the colours without
        // early repeats. The 37 pixels reach each colour of the small palettes and 37 different
        // ones of the cube.
        const uint8_t* e = c.entry->palette.entries[(x * 7) % c.colors];
        in[x] = C16(e[0], e[1], e[2], e[3]);
      }
      t.context.writer(&t.context, 0, width, in);
      Color16 out[width];
      t.context.reader(&t.context, 0, width, out);
      for (int x = 0; x < width; ++x) {
        // Mode 1 may dither a channel up by less than one step of 16; the
        // palettes here are spaced far wider, so the colours come back.
        EXPECT_EQ(out[x].red, in[x].red) << c.format << " " << x;
        EXPECT_EQ(out[x].green, in[x].green);
        EXPECT_EQ(out[x].blue, in[x].blue);
      }
      EXPECT_TRUE(t.CanariesIntact());
    }
  }
}

TEST(PixelFormats, PackedPixelsUseTheHighBitsFirst) {
  const PaletteEntry four =
      MakeEntry({{0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 255, 255}, {255, 0, 0, 255}});
  PixelTestTarget t(kTarget2Bit, 4, 1, &four);
  const Color16 in[4] = {C16(255, 0, 0), C16(0, 0, 255), C16(255, 255, 255), C16(0, 0, 0)};
  t.context.writer(&t.context, 0, 4, in);
  // Indices 3, 2, 1, 0 pack to 0xE4, with pixel 0 in the top two bits.
  EXPECT_EQ(t.Row(0)[0], 3 << 6 | 2 << 4 | 1 << 2 | 0);
  // A write of one pixel keeps the others of its byte.
  const Color16 one = C16(0, 0, 0);
  t.context.writer(&t.context, 1, 2, &one);
  EXPECT_EQ(t.Row(0)[0], 3 << 6 | 0 << 4 | 1 << 2 | 0);
}

TEST(PixelFormats, OrderedConverterNibbles) {
  PixelTestTarget t(kTarget8Bit, 8, 8);
  PaletteEntry entry;
  t.context.targetPalette = &entry;
  t.context.conversionMode = 1;
  t.context.SelectRoutines();
  const Color16 in[8] = {C16(0, 0, 0),       C16(250, 250, 250), C16(9, 100, 200), C16(15, 16, 17),
                         C16(120, 121, 122), C16(240, 241, 242), C16(8, 7, 1),     C16(255, 128, 64)};
  // The converter returns one byte per pixel but looks it up by a 12-bit cell of red, green and
  // blue nibbles. Filling the table with parts of its own index makes that cell visible in two
  // passes.
  for (int pass = 0; pass < 2; ++pass) {
    // One table reports (g4, b4), the other r4, so every nibble is checked.
    for (int cell = 0; cell < 4096; ++cell)
      entry.inverseTable[cell] = pass == 0 ? (cell & 0xFF) : (cell >> 8);
    for (int32_t y = 0; y < 8; ++y) {
      t.SelectRow(y);
      uint8_t out[8];
      t.context.converter(&t.context, 0, 8, in, out);
      for (int x = 0; x < 8; ++x) {
        const int d = kDither8x8[(y & 7) * 8 + (x & 7)];
        // The sum can leave the 4-bit range: 250 with an offset of 6 gives 256 >> 4 = 16, which is
        // held at 15.
        auto n = [d](int c) { return std::min((c + d) >> 4, 15); };
        const int expected = pass == 0 ? (n(in[x].green) << 4 | n(in[x].blue)) : n(in[x].red);
        EXPECT_EQ(out[x], expected) << x << "," << y;
      }
    }
  }
}

TEST(PixelFormats, ErrorDiffusionCarriesHalfRightAndQuarterBelow) {
  // With a single palette entry the chosen index must be 0, and the error is known in advance.
  const PaletteEntry red = MakeEntry({{0, 0, 255, 255}});
  PixelTestTarget t(kTarget8Bit, 8, 2, &red);
  t.context.conversionMode = 2;
  t.context.SelectRoutines();
  const Color16 in = C16(0, 0, 225);  // red error 225 - 255 = -30
  uint8_t index = 99;
  t.context.converter(&t.context, 3, 4, &in, &index);
  EXPECT_EQ(index, 0);
  ASSERT_NE(t.context.errorCurrent, nullptr);
  const int32_t* cur = t.context.errorCurrent;
  const int32_t* next = t.context.errorNext;
  // Error rows hold three values per pixel, red first, and pixel x sits in slot x + 1. The spare
  // slot in front gives the below-left neighbour of pixel 0 a place. Pixel 4 is therefore slot 5.
  EXPECT_EQ(cur[3 * (3 + 2)], -15);    // right neighbour, red
  // A quarter of -30 is -7.5, and the expected value is rounded down to -8, not towards zero to
  // -7.
  EXPECT_EQ(next[3 * (2 + 1)], -8);    // below-left
  EXPECT_EQ(next[3 * (3 + 1)], -8);    // below
  EXPECT_EQ(cur[3 * (3 + 2) + 1], 0);  // green had no error
  // The next device row starts from the carried errors and a cleared next row.
  t.context.AdvanceErrorRows();
  EXPECT_EQ(t.context.errorCurrent[3 * (3 + 1)], -8);
  // Ten slots: the eight pixels and one spare at each end.
  for (int i = 0; i < 3 * 10; ++i) EXPECT_EQ(t.context.errorNext[i], 0);
}

TEST(PixelFormats, SolidSpanOn1BitTouchesOnlyTheRun) {
  for (uint8_t background : {uint8_t{0x00}, uint8_t{0xFF}}) {
    PixelTestTarget t(kTarget1Bit, 64, 1);
    t.Fill(background);
    FillRecord fill;
    fill.Init(&t.context);
    // The run is drawn in the opposite of the background, so a bit wrongly set or wrongly cleared
    // shows up.
    const uint32_t word = background ? 0u : 0xFFFFFFFFu;
    for (auto& row : fill.solid.pattern) row[0] = word;
    SolidSpanWriterForFormat(kTarget1Bit)(&fill, 5, 40);
    const uint8_t* r = t.Row(0);
    // Pixels 5 to 39: the low three bits of byte 0, then bytes 1 to 4 whole, as 40 falls on a byte
    // boundary.
    const uint8_t set[8] = {0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r[i], background ? static_cast<uint8_t>(~set[i]) : set[i]) << i;
    EXPECT_TRUE(t.CanariesIntact());
    // An empty run stores nothing.
    SolidSpanWriterForFormat(kTarget1Bit)(&fill, 9, 9);
    EXPECT_EQ(r[1], background ? 0x00 : 0xFF);
  }
}

TEST(PixelFormats, SolidSpanWritersPickPatternEntries) {
  struct Case {
    int32_t format;
    int32_t bytes;
  } cases[] = {{kTarget555, 2}, {kTarget565, 2}, {kTarget24Bit, 3}, {kTarget32Bit, 4}, {kTarget32BitAlt, 4}};
  for (const Case& c : cases) {
    for (int32_t mode : {0, 2}) {
      PixelTestTarget t(c.format, 11, 4);
      FillRecord fill;
      fill.Init(&t.context);
      fill.highlightMode = mode;
      // Each row and column of the pattern gets a different value, so a wrong entry is noticed.
      for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 4; ++k) fill.solid.pattern[row][k] = 0x01020304u * (row + 1) + 0x1111u * k;
      for (int32_t y = 0; y < 4; ++y) {
        t.SelectRow(y);
        SolidSpanWriterForFormat(c.format)(&fill, 1, 10);
        for (int x = 0; x < 11; ++x) {
          uint32_t v = 0;
          for (int b = 0; b < c.bytes; ++b) v |= uint32_t{t.Row(y)[x * c.bytes + b]} << (8 * b);
          uint32_t expected = 0;
          if (x >= 1 && x < 10) {
            // In mode 0, 16-bit targets alternate between two entries, 24-bit ones cycle through
            // four and 32-bit ones use entry 0 alone. In mode 2 each format cycles through four,
            // counted from device x and not from the start of the run.
            const int k = mode != 0 ? (x & 3) : (c.bytes == 2 ? (x & 1) : c.bytes == 3 ? (x & 3) : 0);
            // The entry is cut to the pixel's size. Four bytes are handled apart because shifting
            // a 32-bit value by 32 is undefined.
            expected = fill.solid.pattern[y][k] & (c.bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * c.bytes)) - 1);
          }
          EXPECT_EQ(v, expected) << c.format << " mode " << mode << " " << x << "," << y;
        }
      }
      EXPECT_TRUE(t.CanariesIntact());
    }
  }
}

TEST(PixelFormats, WhiteBackgroundReader) {
  Color16 out[3];
  // This reader must work without a context, and it writes from the start of the buffer although
  // the run begins at 4. The white it gives has alpha 0.
  ReadWhiteBackground(nullptr, 4, 7, out);
  for (const Color16& c : out) EXPECT_TRUE(SameColor(c, C16(255, 255, 255, 0)));
}

TEST(PixelFormats, PartialWordMasks) {
  // The mask covers what is left of a 32-bit word after the given number of pixels, counted from
  // the high end. Five 1-bit pixels leave the low 27 bits; fifteen 2-bit pixels leave two, 0x3.
  EXPECT_EQ(PartialWordMask(1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(PartialWordMask(1, 5), 0x07FFFFFFu);
  EXPECT_EQ(PartialWordMask(2, 15), 0x3u);
  EXPECT_EQ(PartialWordMask(4, 1), 0x0FFFFFFFu);
  EXPECT_EQ(PartialWordMask(8, 3), 0xFFu);
  // Four 8-bit pixels use up the word. The result must be 0, which a plain shift by 32 would not
  // guarantee.
  EXPECT_EQ(PartialWordMask(8, 4), 0u);
}

TEST(PixelFormats, LookupsRefuseUnknownFormats) {
  EXPECT_EQ(ReaderForFormat(9), nullptr);
  EXPECT_EQ(WriterForFormat(-1), nullptr);
  EXPECT_EQ(ConverterForMode(3), nullptr);
  EXPECT_EQ(SolidSpanWriterForFormat(9), nullptr);
  // Conversely, each format below the count must have a reader, a writer and a solid span writer,
  // so a newly added format fails here until it has them.
  for (int32_t f = 0; f < kTargetFormatCount; ++f) {
    EXPECT_NE(ReaderForFormat(f), nullptr);
    EXPECT_NE(WriterForFormat(f), nullptr);
    EXPECT_NE(SolidSpanWriterForFormat(f), nullptr);
  }
}

}  // namespace
