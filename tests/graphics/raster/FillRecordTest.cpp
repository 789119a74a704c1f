/*
 * Checks how a fill record turns a colour, gradient or bitmap into pixels, by comparing its output
 * with values worked out by hand or with a slower direct formula. A typical test ties a record to
 * a target's context with Init, sets its kind and inputs, and calls Prepare, which chooses the
 * span and compose routines and takes ramps, colour tables or bitmap locks. Pixels then come from
 * those routines or from the sampling methods. ReleaseCache gives the resources back and has to
 * run before the pools or bitmap behind them are freed. Random cases use fixed seeds, so a failing
 * trial number can be reproduced.
 */
#include "graphics/raster/FillRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "PixelTestTarget.h"

namespace {

// Owns the two block pools that a context borrows by pointer. Tests declare it ahead of the
// target, so it is destroyed after the target and the record that use it.
struct Pools {
  Pools() {
    ramps.Init(FillRecord::kRampBytes, 16, true, 0x52414D50);
    tables.Init(FillRecord::kColorTableBytes, 8, true, 0x43584654);
  }
  ~Pools() {
    ramps.FreeAll();
    tables.FreeAll();
  }
  void Attach(PixelContext& c) {
    c.rampPool = &ramps;
    c.colorTablePool = &tables;
  }
  ChunkPool ramps, tables;
};

// Assembles a pixel from its bytes, lowest first, so the result does not depend on the host's byte
// order. The top byte is widened to unsigned first because shifting 255 by 24 would overflow a
// signed int.
uint32_t Load32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
}

// ------------------------------------------------------------------ gradients

FillRecord::Gradient TwoStops(std::array<uint8_t, 4> c0, int r0, std::array<uint8_t, 4> c1, int r1) {
  FillRecord::Gradient g;
  g.stopCount = 2;
  // Ratios are passed as int for easy literals and narrowed here, so callers must stay within 0 to
  // 255.
  g.ratios[0] = static_cast<uint8_t>(r0);
  g.ratios[1] = static_cast<uint8_t>(r1);
  // Stop colours go in as red, green, blue, alpha, while the ramp built from them is read back as
  // blue, green, red, alpha.
  for (int k = 0; k < 4; ++k) {
    g.colors[0][k] = c0[k];
    g.colors[1][k] = c1[k];
  }
  return g;
}

// With black at 0 and white at 255, entry j should simply hold j. A ramp has 257 entries, so index
// 256 is valid and must be filled too.
TEST(FillRamp, BlackToWhite) {
  uint8_t ramp[FillRecord::kRampBytes];
  FillRecord::BuildRamp(TwoStops({0, 0, 0, 255}, 0, {255, 255, 255, 255}, 255), ramp);
  EXPECT_EQ(ramp[0], 0);
  EXPECT_EQ(ramp[4 * 128], 128);
  EXPECT_EQ(ramp[4 * 128 + 2], 128);
  EXPECT_EQ(ramp[4 * 255], 255);
  EXPECT_EQ(ramp[4 * 256], 255);  // past the last ratio the last colour holds
  EXPECT_EQ(ramp[4 * 256 + 3], 255);
  for (int j = 0; j <= 255; ++j) EXPECT_EQ(ramp[4 * j + 1], j * 255 / 255) << j;
}

TEST(FillRamp, PremultipliesAndZeroesTransparentStops) {
  uint8_t ramp[FillRecord::kRampBytes];
  // red, green, blue, alpha stops
  FillRecord::BuildRamp(TwoStops({200, 100, 50, 0}, 0, {200, 100, 50, 128}, 255), ramp);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(ramp[k], 0);  // alpha 0: all lanes 0
  const uint8_t* last = ramp + 4 * 256;
  // Premultiplying scales by alpha + 1 and drops the low 8 bits: red 200 at alpha 128 gives 25800
  // >> 8 = 100.
  EXPECT_EQ(last[3], 128);
  EXPECT_EQ(last[2], 200 * 129 >> 8);  // ramp entries are blue, green, red, alpha
  EXPECT_EQ(last[1], 100 * 129 >> 8);
  EXPECT_EQ(last[0], 50 * 129 >> 8);
}

TEST(FillRamp, OneStopAndStopsOutOfOrder) {
  uint8_t ramp[FillRecord::kRampBytes];
  FillRecord::Gradient one;
  one.stopCount = 1;
  // A lone stop in the middle of the range must colour the entries on both sides of it, not just
  // those from 90 upwards.
  one.ratios[0] = 90;
  one.colors[0][0] = 10, one.colors[0][1] = 20, one.colors[0][2] = 30, one.colors[0][3] = 255;
  FillRecord::BuildRamp(one, ramp);
  for (int j = 0; j <= 256; ++j) {
    EXPECT_EQ(ramp[4 * j + 2], 10);
    EXPECT_EQ(ramp[4 * j], 30);
  }
  // Falling ratios: every entry lies between the two colours.
  FillRecord::BuildRamp(TwoStops({0, 0, 0, 255}, 200, {100, 100, 100, 255}, 50), ramp);
  // Red is stored in a byte, so a negative or overshooting interpolation would wrap round and show
  // up as a value above 100.
  for (int j = 0; j <= 256; ++j) EXPECT_LE(ramp[4 * j + 2], 100);
  // Three stops: a step at ratio 100 where two stops meet.
  FillRecord::Gradient three;
  three.stopCount = 3;
  // Two stops share ratio 100. Entry 50 is halfway along the first segment (red 50), entry 100
  // still belongs to the earlier stop (100), and entry 101 already has the later one (200).
  const uint8_t ratios[3] = {0, 100, 100};
  const uint8_t reds[3] = {0, 100, 200};
  for (int i = 0; i < 3; ++i) {
    three.ratios[i] = ratios[i];
    three.colors[i][0] = reds[i];
    three.colors[i][3] = 255;
  }
  FillRecord::BuildRamp(three, ramp);
  EXPECT_EQ(ramp[4 * 50 + 2], 50);
  EXPECT_EQ(ramp[4 * 100 + 2], 100);
  EXPECT_EQ(ramp[4 * 101 + 2], 200);
}

// A ramp whose entry j encodes j, so sampled colours give their index back.
void IndexRamp(uint8_t* ramp) {
  for (int j = 0; j <= 256; ++j) {
    ramp[4 * j] = static_cast<uint8_t>(j);
    // Index 256 does not fit in a byte, so its ninth bit goes into green: 256 is stored as blue 0,
    // green 1.
    ramp[4 * j + 1] = static_cast<uint8_t>(j >> 8);
    ramp[4 * j + 2] = 0;
    ramp[4 * j + 3] = 255;
  }
}

TEST(FillGradient, LinearIndex) {
  PixelTestTarget t(kTarget32Bit, 4, 1);
  FillRecord f;
  f.Init(&t.context);
  f.kind = FillRecord::kGradient;
  f.gradient.type = 0;  // identity: gx = x * 256
  // The expected index is 128 + (x * 256 >> 15), clamped to 0..256, so one index spans 128 pixels.
  // For x = 128 this is 128 + 1 = 129, and for x = -1 the shift rounds down to -1, giving 127. The
  // larger values probe both clamps.
  struct Case {
    int32_t x, index;
  } cases[] = {{0, 128},     {127, 128},   {128, 129},   {-1, 127},   {-16384, 0}, {-16385, 0},
               {16415, 256}, {16416, 256}, {16383, 255}, {-20000, 0}, {30000, 256}};
  for (const Case& c : cases) EXPECT_EQ(f.GradientIndex(c.x, 0), c.index) << c.x;
}

TEST(FillGradient, RadialIndex) {
  PixelTestTarget t(kTarget32Bit, 4, 1);
  FillRecord f;
  f.Init(&t.context);
  f.kind = FillRecord::kGradient;
  // The radial index starts from 0 at the centre instead of 128, and depends on distance alone, so
  // a negative x far enough out clamps to 256 rather than 0.
  f.gradient.type = FillRecord::kRadialGradient;
  // d = 256 * 5000 = 1280000 in gradient units; index d >> 14 = 78.
  EXPECT_EQ(f.GradientIndex(3000, 4000), 78);
  EXPECT_EQ(f.GradientIndex(0, 0), 0);
  EXPECT_EQ(f.GradientIndex(-17000, 0), 256);
}

TEST(FillGradient, IncrementalSamplesMatchDirectIndex) {
  PixelTestTarget t(kTarget32Bit, 4, 1);
  uint8_t ramp[FillRecord::kRampBytes];
  IndexRamp(ramp);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> scale(-0x30000, 0x30000), shift(-0x500000, 0x500000),
      pos(-3000, 3000);
  for (uint8_t type : {uint8_t{0}, FillRecord::kRadialGradient}) {
    for (int trial = 0; trial < 200; ++trial) {
      FillRecord f;
      f.Init(&t.context);
      f.kind = FillRecord::kGradient;
      f.gradient.type = type;
      // The ramp is set by hand and Prepare is skipped, so no pool is needed. ReleaseCache is not
      // called on these records because the array lives on the stack.
      f.gradient.ramp = ramp;
      f.gradient.matrix = Matrix{scale(rng), scale(rng), scale(rng), scale(rng), shift(rng), shift(rng)};
      const int32_t x = pos(rng), y = pos(rng);
      Color16 out[256];
      f.SampleGradient(x, y, 256, out);
      for (int i = 0; i < 256; ++i) {
        // Undoes the encoding of IndexRamp: blue has the low 8 bits of the index and green the
        // ninth.
        const int32_t got = out[i].blue | out[i].green << 8;
        // The radial search squares gx >> 14 and gy >> 14, which round
        // negative coordinates away from zero, so it may sit up to 2 above
        // the direct length; the linear step drifts by under one index.
        ASSERT_LE(std::abs(got - f.GradientIndex(x + i, y)), type == 0 ? 1 : 2)
            << int(type) << " trial " << trial << " pixel " << i << " got " << got << " direct "
            << f.GradientIndex(x + i, y);
      }
    }
  }
}

TEST(FillGradient, PrepareTakesARampAndReleasesIt) {
  Pools pools;
  PixelTestTarget t(kTarget32Bit, 8, 1);
  // Pools have to be attached before Prepare, which takes the ramp block from them. Without a ramp
  // pool the record falls back to its plain colour.
  pools.Attach(t.context);
  FillRecord f;
  f.Init(&t.context);
  f.kind = FillRecord::kGradient;
  f.gradient = TwoStops({0, 0, 0, 255}, 0, {255, 255, 255, 255}, 255);
  f.gradient.stopCount = 20;  // clamped to the 8 stored stops
  f.Prepare();
  EXPECT_EQ(f.gradient.stopCount, 8);
  ASSERT_TRUE(f.prepared);
  ASSERT_NE(f.gradient.ramp, nullptr);
  // Span: x = 0..7 with the identity matrix all map to index 128.
  f.spanRoutine(&f, 0, 8);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(Load32(t.Row(0) + 4 * x), 0xFF808080u) << x;
  EXPECT_TRUE(SameColor(f.PixelColor(3), C16(128, 128, 128)));
  // The key of the cached sample holds the row in the upper 16 bits and x in the lower ones. On
  // row 0 it is therefore just 3.
  EXPECT_EQ(f.sampleKey, 3u);
  f.ReleaseCache();
  EXPECT_EQ(f.gradient.ramp, nullptr);
  EXPECT_FALSE(f.prepared);
  // Chunks can be dropped only once their blocks are back, so a count of zero shows that
  // ReleaseCache returned the ramp.
  pools.ramps.FreeEmptyChunks();
  EXPECT_EQ(pools.ramps.ChunkCount(), 0u);
}

TEST(FillGradient, NoStopsDrawNothingAndNoRampFallsBackToSolid) {
  PixelTestTarget t(kTarget32Bit, 8, 1);
  t.Fill(0x33);
  FillRecord f;
  f.Init(&t.context);
  f.kind = FillRecord::kGradient;
  f.gradient.stopCount = 0;
  // A gradient without stops still gets usable routines. They do nothing, so the caller may run
  // them without a special case: the target keeps its 0x33 bytes and the compose buffer its
  // colours.
  f.Prepare();
  EXPECT_TRUE(f.transparent);
  f.spanRoutine(&f, 0, 8);
  Color16 buffer[8];
  for (auto& c : buffer) c = C16(1, 2, 3, 4);
  f.composeRoutine(&f, 0, 8, buffer);
  for (const auto& c : buffer) EXPECT_TRUE(SameColor(c, C16(1, 2, 3, 4)));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(t.Row(0)[i], 0x33);

  // Without a ramp pool the gradient paints its colour and stays unprepared.
  FillRecord g;
  g.Init(&t.context);
  g.kind = FillRecord::kGradient;
  g.gradient = TwoStops({0, 0, 0, 255}, 0, {255, 255, 255, 255}, 255);
  g.color = C16(9, 8, 7, 255);
  g.Prepare();
  // Here prepared stays false although the span routine is set and paints, so that flag alone does
  // not tell whether the record can draw.
  EXPECT_FALSE(g.prepared);
  g.spanRoutine(&g, 0, 2);
  EXPECT_EQ(Load32(t.Row(0)), 0xFF070809u);
  EXPECT_TRUE(SameColor(g.PixelColor(1), C16(9, 8, 7, 255)));
}

// ------------------------------------------------------------------ solids

TEST(FillSolid, TrueColourPixelValues) {
  struct Case {
    int32_t format;
    uint32_t value;
  } cases[] = {{kTarget555, (200 >> 3) << 10 | (100 >> 3) << 5 | 50 >> 3},
               {kTarget565, (200 >> 3) << 11 | (100 >> 2) << 5 | 50 >> 3},
               {kTarget24Bit, 0xFFC86432u},
               {kTarget32Bit, 0xFFC86432u}};
  for (const Case& c : cases) {
    PixelTestTarget t(c.format, 4, 1);
    FillRecord f;
    f.Init(&t.context);
    f.color = C16(50, 100, 200, 255);
    f.Prepare();
    ASSERT_TRUE(f.prepared);
    for (int row = 0; row < 4; ++row)
      for (int k = 0; k < 4; ++k) EXPECT_EQ(f.solid.pattern[row][k], c.value) << c.format;
  }
}

TEST(FillSolid, HighlightPatterns) {
  PixelTestTarget t(kTarget32Bit, 4, 4);
  FillRecord f;
  f.Init(&t.context);
  f.color = C16(10, 20, 30, 255);
  f.highlightMode = 1;
  f.Prepare();
  // Inversion subtracts each channel from 255 and leaves alpha opaque: red 30, green 20, blue 10
  // become 225, 235, 245, or E1, EB, F5.
  const uint32_t b = 0xFF1E140Au, white = 0xFFFFFFFFu, inverted = 0xFFE1EBF5u;
  // 0xA5A5: rows 1010, 0101, 1010, 0101 (set bits take the colour).
  for (int row = 0; row < 4; ++row)
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(f.solid.pattern[row][k], ((row + k) & 1) == 0 ? b : white) << row << k;
  f.ReleaseCache();
  f.highlightMode = 3;
  f.Prepare();
  for (int row = 0; row < 4; ++row)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(f.solid.pattern[row][k], inverted);
}

TEST(FillSolid, OneBitBrightnessPattern) {
  PaletteEntry bw;
  bw.palette.count = 2;
  // Index 1 becomes white. Index 0 has only its alpha set and so is opaque black.
  for (int k = 0; k < 4; ++k) bw.palette.entries[1][k] = 255;
  bw.palette.entries[0][3] = 255;
  PaletteEntry::BuildInverseTable(bw.palette, bw.inverseTable);
  PixelTestTarget t(kTarget1Bit, 32, 4, &bw);
  FillRecord f;
  f.Init(&t.context);
  f.color = C16(128, 128, 128);  // (384 + 3) / 48 = 8: P[8] = 0x5A5A, set bits black
  f.Prepare();
  // One pattern word holds 32 one-bit pixels, so a four-pixel row is repeated eight times. Row 0
  // of 0x5A5A is 0101; with set bits black and white stored as 1, it flips to 1010, hence
  // 0xAAAAAAAA.
  const uint32_t rows[4] = {0xAAAAAAAAu, 0x55555555u, 0xAAAAAAAAu,
                            0x55555555u};  // white where bits are clear
  for (int row = 0; row < 4; ++row) EXPECT_EQ(f.solid.pattern[row][0], rows[row]) << row;
  t.SelectRow(1);
  f.spanRoutine(&f, 0, 32);
  EXPECT_EQ(t.Row(1)[0], 0x55);
  EXPECT_TRUE(t.CanariesIntact());
}

TEST(FillSolid, PaletteDitherUsesOneOrTwoIndices) {
  PaletteEntry cube;
  Palette::MakeColorCube(&cube.palette);
  PaletteEntry::BuildInverseTable(cube.palette, cube.inverseTable);
  PixelTestTarget t(kTarget8Bit, 8, 4, &cube);
  FillRecord f;
  f.Init(&t.context);
  // Within 8 of a palette colour: one index everywhere.
  f.color = C16(52, 53, 50);
  f.Prepare();
  for (int y = 0; y < 4; ++y) {
    t.SelectRow(y);
    f.spanRoutine(&f, 0, 8);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(t.Row(y)[x], 43);  // (51, 51, 51)
  }
  // Grey 25 lies between black (distance 75) and grey 51 (78): the pattern
  // P[75 * 16 / 153] = P[7] = 0x5A5E mixes indices 0 (set bits) and 43.
  f.ReleaseCache();
  f.color = C16(25, 25, 25);
  f.Prepare();
  // The pattern number is also the share of the second colour: 0x5A5E has 9 set bits for black and
  // 7 clear ones for grey 51, and 7/16 of 51 is about 22, close to the wanted 25.
  const uint16_t pattern = 0x5A5E;
  for (int y = 0; y < 4; ++y) {
    t.SelectRow(y);
    f.spanRoutine(&f, 0, 8);
    for (int x = 0; x < 8; ++x) {
      // Rows are nibbles from the top and columns run from a nibble's high bit. At x = 3, y = 3
      // the shift is 0, the bit is clear, and index 43 is expected.
      const bool set = (pattern >> (15 - 4 * y - (x & 3))) & 1;
      EXPECT_EQ(t.Row(y)[x], set ? 0 : 43) << x << "," << y;
    }
  }
  EXPECT_TRUE(t.CanariesIntact());
  // With the pattern dither off, a single index.
  t.context.ditherEnabled = 0;
  f.ReleaseCache();
  f.Prepare();
  for (int y = 0; y < 4; ++y)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(f.solid.pattern[y][0], 0u);
}

TEST(FillSolid, NothingIsPreparedWithoutATarget) {
  PixelContext detached;
  FillRecord f;
  f.Init(&detached);
  f.Prepare();
  EXPECT_FALSE(f.prepared);
  // The span routine stays null after Prepare on a context without a target, so a caller must test
  // for that before drawing.
  EXPECT_EQ(f.spanRoutine, nullptr);
}

// ------------------------------------------------------------------ highlights and colour tables

TEST(FillHighlight, Modes) {
  Color16 px[8];
  for (auto& c : px) c = C16(100, 40, 0, 128);
  // Mode 1 halves a channel and adds 128, so 100 becomes 50 + 128 = 178, and the result is opaque.
  // Modes 2 and 3 keep a quarter and add 191: 100 becomes 25 + 191 = 216. Sampled pixels thus move
  // towards white in mode 3, whereas a solid fill is inverted.
  FillRecord::ApplyHighlight(1, 0, 0, px, 1);
  EXPECT_TRUE(SameColor(px[0], C16(178, 148, 128, 255)));
  // Mode 2 on row 1: mask 0x7FDF >> 4 = ..D (1101): only column 1 lightened.
  for (auto& c : px) c = C16(100, 40, 0, 128);
  // The run starts at x = 4, so the mask column comes from the device x modulo 4 and not from the
  // position in the buffer.
  FillRecord::ApplyHighlight(2, 4, 1, px, 4);
  for (int i = 0; i < 4; ++i) {
    const bool lightened = ((4 + i) & 3) == 1;
    EXPECT_TRUE(SameColor(px[i], lightened ? C16(216, 201, 191, 255) : C16(100, 40, 0, 128))) << i;
  }
  for (auto& c : px) c = C16(100, 40, 0, 128);
  FillRecord::ApplyHighlight(3, 0, 2, px, 8);
  for (const auto& c : px) EXPECT_TRUE(SameColor(c, C16(216, 201, 191, 255)));
}

TEST(FillColorTable, EntriesAndFlags) {
  std::vector<uint8_t> table(FillRecord::kColorTableBytes);
  ColorTransform t;
  t.redMul = 512, t.redAdd = -10, t.greenMul = 128, t.blueAdd = 300, t.alphaMul = 256, t.alphaAdd = 5;
  t.UpdateFlags();
  FillRecord::BuildColorTable(t, false, table.data());
  for (int i = 0; i < 256; ++i) {
    // The table is four 256-byte lanes in the order red, green, blue, alpha, followed by a flag
    // byte at 1024. Red is 2 * i - 10 after the shift: entry 5 gives 0, and from entry 133 on the
    // value is held at 255.
    EXPECT_EQ(table[i], std::clamp((-10 * 256 + i * 512) >> 8, 0, 255));
    EXPECT_EQ(table[256 + i], i * 128 >> 8);
    EXPECT_EQ(table[512 + i], 255);
    // Alpha 0 maps to 0 in spite of the added 5, so fully transparent pixels do not become faintly
    // visible.
    EXPECT_EQ(table[768 + i], i == 0 ? 0 : std::min(i + 5, 255));
  }
  // The flag is 0 here because alpha 255 stays 255 after adding 5 and clamping. It becomes 1 when
  // the second argument asks for it, or when the transform can lower an opaque alpha, as with an
  // added -1.
  EXPECT_EQ(table[1024], 0);
  FillRecord::BuildColorTable(t, true, table.data());
  EXPECT_EQ(table[1024], 1);
  t.alphaAdd = -1;
  FillRecord::BuildColorTable(t, false, table.data());
  EXPECT_EQ(table[1024], 1);
}

TEST(FillColorTable, AlphaMultiplierScalesOpaquePixels) {
  std::vector<uint8_t> table(FillRecord::kColorTableBytes);
  ColorTransform t;
  t.alphaMul = 128;
  t.UpdateFlags();
  FillRecord::BuildColorTable(t, false, table.data());
  EXPECT_EQ(table[1024], 1);
  Color16 px[3] = {C16(50, 100, 200, 255), C16(0, 0, 0, 0), C16(255, 0, 0, 10)};
  FillRecord::ApplyColorTable(table.data(), px, 3);
  // a = 255 * 128 >> 8 = 127; channels (a + 1) * c >> 8.
  EXPECT_TRUE(SameColor(px[0], C16(25, 50, 100, 127)));
  EXPECT_TRUE(SameColor(px[1], C16(0, 0, 0, 0)));
  // A channel above its alpha stays within the table (clamped index).
  EXPECT_EQ(px[2].alpha, 5);
  EXPECT_EQ(px[2].blue, (6 * 255) >> 8);
}

// ------------------------------------------------------------------ bitmaps

struct TestBitmap {
  TestBitmap(int32_t w, int32_t h) {
    buffer.Init();
    // A fatal ASSERT returns from the enclosing function and cannot be used in a constructor, so
    // creation is checked with EXPECT.
    EXPECT_TRUE(buffer.Create(BitmapBuffer::kFormat32Bit, w, h, nullptr));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = buffer.pixels + y * buffer.rowBytes + 4 * x;
        // Blue depends only on the column and green only on the row, so for bitmaps up to 16
        // pixels a side a wrong sample reveals which coordinate was off.
        p[0] = static_cast<uint8_t>(x * 16 + 1);
        p[1] = static_cast<uint8_t>(y * 16 + 2);
        p[2] = static_cast<uint8_t>(x * 7 + y * 3);
        p[3] = 255;
      }
  }
  ~TestBitmap() { buffer.Free(); }
  Color16 At(int64_t x, int64_t y) const {
    return BitmapBuffer::FetchClamped(buffer, int32_t(x), int32_t(y));
  }
  BitmapBuffer buffer;
};

// Rounds towards minus infinity where plain division would round towards zero: -1 / 65536 must be
// pixel -1, not 0. The divisor has to be positive.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}
// Always gives a result from 0 to b - 1 for positive b, so Mod(-1, 5) is 4, the last column of a
// repeated bitmap.
int64_t Mod(int64_t a, int64_t b) {
  return ((a % b) + b) % b;
}

// Bitmap coordinate of device pixel x of row y (the inverse matrix on x << 16).
void BitmapCoord(const Matrix& m, int32_t x, int32_t y, int64_t* bx, int64_t* by) {
  // A 16.16 product rounded to nearest, formed in 64 bits because it does not fit in 32. Here v is
  // a whole number shifted by 16, so the product has no low bits to round and the coordinate is
  // exact: 0x8000 times x = 3 gives 0x18000, or 1.5.
  auto mul = [](int32_t a, int64_t v) {
    const int64_t p = a * v;
    return (p >> 16) + ((p >> 15) & 1);
  };
  *bx = mul(m.a, int64_t{x} << 16) + mul(m.c, int64_t{y} << 16) + m.tx;
  *by = mul(m.b, int64_t{x} << 16) + mul(m.d, int64_t{y} << 16) + m.ty;
}

TEST(FillBitmap, OneToOneIsCopiedExactlyAndNotSmoothed) {
  TestBitmap bm(6, 3);
  PixelTestTarget t(kTarget32Bit, 12, 3);
  t.context.smoothingAllowed = true;
  FillRecord f;
  f.Init(&t.context);
  f.kind = FillRecord::kBitmap;
  f.bitmap.buffer = &bm.buffer;
  f.bitmap.inverse.tx = -3 << 16;  // device x = bitmap x + 3
  f.bitmap.inverse.ty = 1 << 16;
  f.Prepare();
  ASSERT_TRUE(f.prepared);
  EXPECT_FALSE(f.bitmap.smoothed);
  EXPECT_NE(f.bitmap.copier, nullptr);
  // Prepare holds a lock on the bitmap until ReleaseCache, so the two must be paired before the
  // buffer is freed.
  EXPECT_EQ(bm.buffer.lockCount, 1);
  t.SelectRow(1);
  f.spanRoutine(&f, 3, 9);
  for (int x = 3; x < 9; ++x)
    EXPECT_EQ(std::memcmp(t.Row(1) + 4 * x, bm.buffer.pixels + 2 * bm.buffer.rowBytes + 4 * (x - 3), 4), 0);
  EXPECT_TRUE(t.CanariesIntact());
  f.ReleaseCache();
  EXPECT_EQ(bm.buffer.lockCount, 0);

  // 101%: smoothed.
  f.bitmap.inverse.a = f.bitmap.inverse.d = 0x10000 * 100 / 101;
  f.Prepare();
  EXPECT_TRUE(f.bitmap.smoothed);
  EXPECT_EQ(f.bitmap.copier, nullptr);
  f.ReleaseCache();
  // Never smoothed when the flag says so, nor when the stage forbids it.
  f.bitmap.flags = FillRecord::kBitmapNeverSmoothed;
  f.Prepare();
  EXPECT_FALSE(f.bitmap.smoothed);
  f.ReleaseCache();
}

TEST(FillBitmap, RepeatedPointSamplingMatchesTheDirectFormula) {
  // Neither side is a power of two, so repeating has to work with a true modulo and not with a bit
  // mask.
  TestBitmap bm(5, 3);
  PixelTestTarget t(kTarget32Bit, 4, 1);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int32_t> scale(-0x28000, 0x28000), shift(-40 << 16, 40 << 16), pos(-300, 300);
  for (int trial = 0; trial < 300; ++trial) {
    FillRecord f;
    f.Init(&t.context);
    f.kind = FillRecord::kBitmap;
    f.bitmap.buffer = &bm.buffer;
    f.bitmap.inverse = Matrix{scale(rng), scale(rng), scale(rng), scale(rng), shift(rng), shift(rng)};
    f.Prepare();
    ASSERT_FALSE(f.bitmap.smoothed);
    const int32_t x = pos(rng), y = pos(rng);
    t.context.deviceY = y;
    Color16 out[300];
    f.SampleBitmap(x, y, 300, out);
    for (int i = 0; i < 300; ++i) {
      int64_t bx, by;
      BitmapCoord(f.bitmap.inverse, x + i, y, &bx, &by);
      // The formula loses nothing to rounding, so the stepped sampler must hit the same pixel
      // along the whole run of 300, without any tolerance.
      const Color16 expected = bm.At(Mod(FloorDiv(bx, 65536), 5), Mod(FloorDiv(by, 65536), 3));
      ASSERT_TRUE(SameColor(out[i], expected)) << "trial " << trial << " pixel " << i;
    }
    f.ReleaseCache();
  }
}

TEST(FillBitmap, ClippedEndsClampToTheBorder) {
  TestBitmap bm(4, 4);
  PixelTestTarget t(kTarget32Bit, 4, 1);
  std::mt19937 rng(5);
  std::uniform_int_distribution<int32_t> scale(-0x18000, 0x18000), shift(-10 << 16, 10 << 16), pos(-20, 20);
  for (int trial = 0; trial < 300; ++trial) {
    FillRecord f;
    f.Init(&t.context);
    f.kind = FillRecord::kBitmap;
    f.bitmap.flags = FillRecord::kBitmapClipped;
    f.bitmap.buffer = &bm.buffer;
    f.bitmap.inverse = Matrix{scale(rng), scale(rng), scale(rng), scale(rng), shift(rng), shift(rng)};
    f.Prepare();
    const int32_t x = pos(rng), y = pos(rng);
    Color16 out[40];
    f.SampleBitmap(x, y, 40, out);
    for (int i = 0; i < 40; ++i) {
      int64_t bx, by;
      BitmapCoord(f.bitmap.inverse, x + i, y, &bx, &by);
      // Clipped bitmaps repeat their edge pixel instead of wrapping: column -1 reads 0 and column
      // 7 reads 3. The template argument is spelled out because the bounds are int and the value
      // is 64-bit.
      const Color16 expected = bm.At(std::clamp<int64_t>(FloorDiv(bx, 65536), 0, 3),
                                     std::clamp<int64_t>(FloorDiv(by, 65536), 0, 3));
      ASSERT_TRUE(SameColor(out[i], expected)) << "trial " << trial << " pixel " << i;
    }
    f.ReleaseCache();
  }
}

TEST(FillBitmap, SmoothedSamplingWrapsNeighbours) {
  TestBitmap bm(3, 2);
  PixelTestTarget t(kTarget32Bit, 4, 1);
  t.context.smoothingAllowed = true;
  FillRecord f;
  f.Init(&t.context);
  f.kind = FillRecord::kBitmap;
  f.bitmap.buffer = &bm.buffer;
  f.bitmap.inverse = Matrix{0x6000, 0x1000, 0, 0x8000, 0x9000, 0x3000};
  f.Prepare();
  ASSERT_TRUE(f.bitmap.smoothed);
  const BilinearWeights& w = BilinearWeightTable();
  Color16 out[40];
  f.SampleBitmap(0, 0, 40, out);
  for (int i = 0; i < 40; ++i) {
    int64_t bx, by;
    BitmapCoord(f.bitmap.inverse, i, 0, &bx, &by);
    // Wrapping is done on the 16.16 value, before it is split, so pixel and fraction stay
    // consistent for coordinates beyond the bitmap.
    bx = Mod(bx, 3 << 16);
    by = Mod(by, 2 << 16);
    const int64_t px = bx >> 16, py = by >> 16;
    const Color16 p[4] = {bm.At(px, py), bm.At((px + 1) % 3, py), bm.At(px, (py + 1) % 2),
                          bm.At((px + 1) % 3, (py + 1) % 2)};
    // Selects one of 64 weight sets from the top three fraction bits of x and y. Fractions 0x9000
    // and 0x3000 give 4 and 1, so the set is 4 * 8 + 1 = 33. The final shift by 3 divides the
    // weighted sum by 8.
    const int32_t* wt = w[((bx >> 13) & 7) << 3 | ((by >> 13) & 7)];
    auto lane = [&](uint16_t Color16::*m) {
      return (wt[0] * (p[0].*m) + wt[1] * (p[1].*m) + wt[2] * (p[2].*m) + wt[3] * (p[3].*m)) >> 3;
    };
    EXPECT_EQ(out[i].blue, lane(&Color16::blue)) << i;
    EXPECT_EQ(out[i].green, lane(&Color16::green)) << i;
    EXPECT_EQ(out[i].red, lane(&Color16::red)) << i;
    EXPECT_EQ(out[i].alpha, 255);
  }
  f.ReleaseCache();
}

TEST(FillBitmap, DirectCopyFrom555To565) {
  BitmapBuffer bm;
  bm.Init();
  ASSERT_TRUE(bm.Create(BitmapBuffer::kFormat555, 4, 1, nullptr));
  const uint16_t values[4] = {0x7FFF, 0x001F, 0x03E0, 0x7C00};
  for (int i = 0; i < 4; ++i)
    bm.pixels[2 * i] = uint8_t(values[i]), bm.pixels[2 * i + 1] = uint8_t(values[i] >> 8);
  PixelTestTarget t(kTarget565, 4, 1);
  FillRecord f;
  f.Init(&t.context);
  f.kind = FillRecord::kBitmap;
  f.bitmap.buffer = &bm;
  f.Prepare();
  ASSERT_NE(f.bitmap.copier, nullptr);
  f.spanRoutine(&f, 0, 4);
  for (int i = 0; i < 4; ++i) {
    // Blue stays in place while green and red move up one bit, leaving the low bit of the 6-bit
    // green at 0: 0x03E0 becomes 0x07C0 and 0x7FFF becomes 0xFFDF.
    const uint16_t expected = static_cast<uint16_t>((values[i] & 0x1F) | (values[i] >> 5) << 6);
    EXPECT_EQ(t.Row(0)[2 * i] | t.Row(0)[2 * i + 1] << 8, expected) << i;
  }
  f.ReleaseCache();
  bm.Free();
}

TEST(FillBitmap, TransparentComposeBlendsAndTablesApply) {
  TestBitmap bm(2, 2);
  for (int i = 0; i < 4; ++i) bm.buffer.pixels[4 * i + 3] = 128, bm.buffer.pixels[4 * i] = 100;
  Pools pools;
  PixelTestTarget t(kTarget32Bit, 4, 1);
  pools.Attach(t.context);
  FillRecord f;
  f.Init(&t.context);
  f.kind = FillRecord::kBitmap;
  f.transparent = true;
  f.bitmap.buffer = &bm.buffer;
  f.bitmap.colorTransform.blueAdd = 10;
  f.bitmap.colorTransform.UpdateFlags();
  f.Prepare();
  ASSERT_NE(f.bitmap.colorTable, nullptr);
  // A colour table rules out the direct copier, since pixels must be sampled and transformed
  // first.
  EXPECT_EQ(f.bitmap.copier, nullptr);
  Color16 buffer[2] = {C16(200, 200, 200, 255), C16(0, 0, 0, 0)};
  f.composeRoutine(&f, 0, 2, buffer);
  // Sample blue 100 at alpha 128: un-premultiplied 199, +10, re-premultiplied (129 * 209) >> 8 = 105.
  EXPECT_EQ(buffer[0].blue, 105 + (200 * 128 >> 8));
  EXPECT_EQ(buffer[0].alpha, 128 + (255 * 128 >> 8));
  EXPECT_EQ(buffer[1].blue, 105);
  f.ReleaseCache();
  EXPECT_EQ(f.bitmap.colorTable, nullptr);
}

TEST(FillBitmap, MissingPixelsBecomeSolid) {
  PixelTestTarget t(kTarget32Bit, 4, 1);
  BitmapBuffer empty;
  empty.Init();
  FillRecord f;
  f.Init(&t.context);
  f.kind = FillRecord::kBitmap;
  f.bitmap.buffer = &empty;
  f.color = C16(1, 2, 3, 255);
  f.Prepare();
  // Prepare changes the kind stored in the record, not just the routine, so the record no longer
  // counts as a bitmap afterwards.
  EXPECT_EQ(f.kind, FillRecord::kSolid);
  EXPECT_TRUE(f.prepared);
  f.spanRoutine(&f, 0, 1);
  EXPECT_EQ(Load32(t.Row(0)), 0xFF030201u);
}

TEST(FillBitmap, SingleSamplesAreCachedPerPixel) {
  TestBitmap bm(4, 4);
  PixelTestTarget t(kTarget32Bit, 4, 4);
  FillRecord f;
  f.Init(&t.context);
  f.kind = FillRecord::kBitmap;
  f.bitmap.buffer = &bm.buffer;
  f.Prepare();
  t.SelectRow(2);
  EXPECT_TRUE(SameColor(f.PixelColor(1), bm.At(1, 2)));
  EXPECT_EQ(f.sampleKey, 2u << 16 | 1u);
  // Another x on the same row must replace the cached sample rather than return the previous one.
  EXPECT_TRUE(SameColor(f.PixelColor(3), bm.At(3, 2)));
  f.ReleaseCache();
}

}  // namespace

namespace {

// The direct copiers agree with sampling and writing the same pixels (the
// 5-6-5 copier is left out: it widens green by a zero bit instead).
TEST(FillBitmap, DirectCopiersMatchSampleAndWrite) {
  PaletteEntry cube;
  Palette::MakeColorCube(&cube.palette);
  PaletteEntry::BuildInverseTable(cube.palette, cube.inverseTable);
  Palette source;
  source.count = 256;
  for (int i = 0; i < 256; ++i) {
    source.entries[i][0] = static_cast<uint8_t>(i * 37);
    source.entries[i][1] = static_cast<uint8_t>(i * 11);
    source.entries[i][2] = static_cast<uint8_t>(255 - i);
    source.entries[i][3] = 255;
  }
  for (int32_t bitmapFormat :
       {BitmapBuffer::kFormat8Bit, BitmapBuffer::kFormat555, BitmapBuffer::kFormat32Bit}) {
    BitmapBuffer bm;
    bm.Init();
    ASSERT_TRUE(bm.Create(bitmapFormat, 19, 3, &source));
    // The bytes vary from pixel to pixel, so a copier that is off by one column or row does not
    // match by chance.
    for (size_t i = 0; i < bm.PixelBytes(); ++i) bm.pixels[i] = static_cast<uint8_t>(i * 29 + 3);
    if (bitmapFormat == BitmapBuffer::kFormat32Bit)
      for (size_t i = 3; i < bm.PixelBytes(); i += 4) bm.pixels[i] = 255;
    if (bitmapFormat == BitmapBuffer::kFormat555) {
      // Channel values 12 and 28 read back as 11 and 27 (the expansion
      // table); keep them out so the two paths can agree.
      for (size_t i = 0; i + 1 < bm.PixelBytes(); i += 2) {
        uint16_t v = static_cast<uint16_t>(bm.pixels[i] | bm.pixels[i + 1] << 8) & 0x7FFF;
        for (int shift : {0, 5, 10}) {
          const int c = (v >> shift) & 31;
          // Flipping the lowest bit moves 12 to 13 and 28 to 29, and leaves the other two channels
          // alone.
          if (c == 12 || c == 28) v = static_cast<uint16_t>(v ^ (1 << shift));
        }
        bm.pixels[i] = static_cast<uint8_t>(v), bm.pixels[i + 1] = static_cast<uint8_t>(v >> 8);
      }
    }
    for (int32_t format : {kTarget8Bit, kTarget555, kTarget32Bit}) {
      PixelTestTarget direct(format, 19, 3, &cube), sampled(format, 19, 3, &cube);
      direct.context.conversionMode = sampled.context.conversionMode = format == kTarget8Bit ? 1 : 0;
      // The routines are selected again after the conversion mode is changed, and before Prepare,
      // so both targets draw with the new mode.
      direct.context.SelectRoutines();
      sampled.context.SelectRoutines();
      FillRecord a, b;
      for (FillRecord* f : {&a, &b}) {
        f->Init(f == &a ? &direct.context : &sampled.context);
        f->kind = FillRecord::kBitmap;
        f->bitmap.buffer = &bm;
        f->Prepare();
      }
      ASSERT_NE(a.bitmap.copier, nullptr) << format << " " << bitmapFormat;
      // Clearing the copier after Prepare sends this record's span routine down the
      // sample-and-write path, with all else equal.
      b.bitmap.copier = nullptr;
      for (int32_t y = 0; y < 3; ++y) {
        direct.SelectRow(y);
        sampled.SelectRow(y);
        // The span leaves out the first and last pixel. As whole rows are compared, a copier that
        // writes past either end is noticed too.
        a.spanRoutine(&a, 1, 18);
        b.spanRoutine(&b, 1, 18);
        EXPECT_EQ(std::memcmp(direct.Row(y), sampled.Row(y), direct.RowBytes()), 0)
            << format << " " << bitmapFormat;
      }
      EXPECT_TRUE(direct.CanariesIntact());
      a.ReleaseCache();
      b.ReleaseCache();
    }
    bm.Free();
  }
}

TEST(FillGradient, HighlightedSpan) {
  Pools pools;
  PixelTestTarget t(kTarget32Bit, 4, 1);
  pools.Attach(t.context);
  FillRecord f;
  f.Init(&t.context);
  f.kind = FillRecord::kGradient;
  f.highlightMode = 1;
  f.gradient = TwoStops({0, 0, 0, 255}, 0, {255, 255, 255, 255}, 255);
  f.Prepare();
  f.spanRoutine(&f, 0, 4);
  // Index 128 (grey 128) lightened to half white: 64 + 128.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(Load32(t.Row(0) + 4 * x), 0xFFC0C0C0u);
  f.ReleaseCache();
}

}  // namespace
