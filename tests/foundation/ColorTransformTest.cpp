#include "foundation/ColorTransform.h"

#include <gtest/gtest.h>

namespace {

ColorTransform Uniform(int16_t mul, int16_t add) {
  ColorTransform cx;
  cx.alphaMul = cx.redMul = cx.greenMul = cx.blueMul = mul;
  cx.alphaAdd = cx.redAdd = cx.greenAdd = cx.blueAdd = add;
  cx.UpdateFlags();
  return cx;
}

PackedRGBA Gray(uint32_t v) {
  return v | v << 8 | v << 16 | v << 24;
}

TEST(ColorTransform, MulAddClampTable) {
  struct Case {
    int16_t mul, add;
    uint32_t in, out;
  };
  const Case cases[] = {
      {512, -255, 200, 145},                                                 // 400 - 255
      {512, -255, 100, 0},                                                   // clamped below
      {256, 0, 77, 77},      {128, 0, 255, 127},      {256, 100, 200, 255},  // clamped above
      {300, 0, 255, 255},    {-256, 255, 100, 155},   {-256, 0, 100, 0},
      {-1, 10, 1, 9},  // (1 * -1) >> 8 is -1: arithmetic shift
      {0, 37, 250, 37},      {32767, -32768, 255, 0},
  };
  for (const Case& c : cases) {
    const ColorTransform cx = Uniform(c.mul, c.add);
    EXPECT_EQ(cx.ApplyToColor(Gray(c.in)), Gray(c.out)) << c.mul << " " << c.add << " " << c.in;
    Color16 px{static_cast<uint16_t>(c.in), static_cast<uint16_t>(c.in), static_cast<uint16_t>(c.in),
               static_cast<uint16_t>(c.in)};
    cx.ApplyToSpan(&px, 1);
    EXPECT_EQ(px.blue, c.out);
    EXPECT_EQ(px.alpha, c.out);
  }
}

TEST(ColorTransform, ChannelsKeepTheirPlaces) {
  ColorTransform cx;
  cx.redAdd = 1;
  cx.greenAdd = 2;
  cx.blueAdd = 3;
  cx.alphaAdd = -4;
  cx.UpdateFlags();
  EXPECT_EQ(cx.flags, ColorTransform::kHasAdd);
  // PackedRGBA: red in the low byte, alpha in the top one.
  EXPECT_EQ(cx.ApplyToColor(0x80102030u), 0x7C132231u);

  Color16 px[2] = {{10, 20, 30, 40}, {0, 0, 0, 0}};
  cx.ApplyToSpan(px, 2);
  EXPECT_EQ(px[0].blue, 13);
  EXPECT_EQ(px[0].green, 22);
  EXPECT_EQ(px[0].red, 31);
  EXPECT_EQ(px[0].alpha, 36);
  EXPECT_EQ(px[1].blue, 3);
  EXPECT_EQ(px[1].alpha, 0);
}

TEST(ColorTransform, FlagsDecideWhatIsApplied) {
  ColorTransform id;
  EXPECT_EQ(id.flags, 0);
  EXPECT_EQ(id.ApplyToColor(0x12345678u), 0x12345678u);

  struct Case {
    int16_t mul, add;
    int32_t flags;
  };
  const Case cases[] = {{256, 0, 0}, {255, 0, 1}, {256, -1, 2}, {0, 5, 3}};
  for (const Case& c : cases) EXPECT_EQ(Uniform(c.mul, c.add).flags, c.flags);

  // Flags of 0 mean unchanged whatever the fields say.
  ColorTransform stale = Uniform(0, 0);
  stale.flags = 0;
  EXPECT_EQ(stale.ApplyToColor(0x12345678u), 0x12345678u);
  Color16 px{1, 2, 3, 4};
  stale.ApplyToSpan(&px, 1);
  EXPECT_EQ(px.red, 3);

  // Add-only spans do not multiply, even when the multipliers were changed
  // without updating the flags.
  ColorTransform addOnly = Uniform(128, 10);
  addOnly.flags = ColorTransform::kHasAdd;
  Color16 q{100, 100, 100, 100};
  addOnly.ApplyToSpan(&q, 1);
  EXPECT_EQ(q.green, 110);
  addOnly.flags = ColorTransform::kHasMul | ColorTransform::kHasAdd;
  addOnly.ApplyToSpan(&q, 1);
  EXPECT_EQ(q.green, 65);
}

TEST(ColorTransform, ColorTable) {
  uint8_t table[23] = {};
  table[0] = 3;  // one more entry than the buffer holds
  const uint8_t first[4] = {10, 20, 30, 40}, second[4] = {250, 0, 128, 255};
  for (int i = 0; i < 4; i++) {
    table[12 + i] = first[i];
    table[16 + i] = second[i];
  }
  table[20] = 0xAA;  // three bytes short of a third entry
  ColorTransform cx;
  cx.redMul = 512;
  cx.blueAdd = -30;
  cx.UpdateFlags();
  cx.ApplyToColorTable(table, sizeof table);
  const uint8_t expected[11] = {20, 20, 0, 40, 255, 0, 98, 255, 0xAA, 0, 0};
  for (int i = 0; i < 11; i++) EXPECT_EQ(table[12 + i], expected[i]) << i;
  EXPECT_EQ(table[0], 3);
  ColorTransform().ApplyToColorTable(table, sizeof table);
  cx.ApplyToColorTable(table, 5);  // no entries at all
  EXPECT_EQ(table[12], 20);
}

TEST(ColorTransform, ConcatOrders) {
  ColorTransform halve = Uniform(128, 0);
  ColorTransform addRed;
  addRed.redAdd = 100;
  addRed.UpdateFlags();

  // The adder is the outer step: halve first, then add.
  ColorTransform outerAdd = addRed;
  outerAdd.Concat(halve);
  EXPECT_EQ(outerAdd.redMul, 128);
  EXPECT_EQ(outerAdd.redAdd, 100);
  EXPECT_EQ(outerAdd.greenMul, 128);
  EXPECT_EQ(outerAdd.flags, 3);

  // The halving is the outer step: the inner adder is halved too.
  ColorTransform outerHalve = halve;
  outerHalve.Concat(addRed);
  EXPECT_EQ(outerHalve.redMul, 128);
  EXPECT_EQ(outerHalve.redAdd, 50);
  EXPECT_EQ(outerHalve.greenAdd, 0);

  // Concatenation agrees with applying the two in turn (away from clamping).
  for (uint32_t v = 0; v <= 155; v++) {
    const PackedRGBA c = v | 0x40404000u;
    EXPECT_EQ(outerHalve.ApplyToColor(c), halve.ApplyToColor(addRed.ApplyToColor(c)));
  }

  ColorTransform id;
  id.Concat(halve);
  EXPECT_TRUE(id.Equals(halve));
  ColorTransform same = halve;
  same.Concat(ColorTransform());
  EXPECT_TRUE(same.Equals(halve));
  EXPECT_FALSE(halve.Equals(addRed));
}

TEST(ColorTransform, ConcatSaturates) {
  ColorTransform big = Uniform(4096, 0);
  ColorTransform outer = big;
  outer.Concat(big);  // 4096 * 4096 >> 8 does not fit 16 bits
  EXPECT_EQ(outer.redMul, 32767);
  EXPECT_EQ(outer.flags, 1);

  ColorTransform addBig = Uniform(256, 30000);
  ColorTransform outerAdd = Uniform(512, 30000);
  outerAdd.Concat(addBig);  // 30000 + 60000
  EXPECT_EQ(outerAdd.redAdd, 32767);
  ColorTransform negative = Uniform(512, -30000);
  negative.Concat(Uniform(256, -30000));
  EXPECT_EQ(negative.redAdd, -32768);
}

}  // namespace
