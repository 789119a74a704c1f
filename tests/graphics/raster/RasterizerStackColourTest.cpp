// Translucent stacks at factor 4: the colour of a recurring stack is kept
// during a paint, and must follow the fills' colours from one paint to the next.
#include <gtest/gtest.h>

#include <cstdint>

#include "RasterTestSupport.h"
#include "graphics/raster/Rasterizer.h"

using namespace rastertest;

namespace {

// dst = src + dst * (256 - src.alpha) / 256, lane by lane.
Color16 OverLanes(Color16 src, Color16 dst) {
  const uint32_t k = 256u - src.alpha;
  Color16 out;
  out.blue = uint16_t(src.blue + ((dst.blue * k) >> 8));
  out.green = uint16_t(src.green + ((dst.green * k) >> 8));
  out.red = uint16_t(src.red + ((dst.red * k) >> 8));
  out.alpha = uint16_t(src.alpha + ((dst.alpha * k) >> 8));
  return out;
}

uint32_t Packed(Color16 c) {
  return uint32_t(c.alpha) << 24 | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
}

struct Layer {
  uint8_t r, g, b, a;
};

// Three translucent layers over the left half of pixel 0 and all of pixel 1,
// on opaque black: pixel 1 shows the stack, pixel 0 half of it.
void ExpectStack(Rasterizer& r, Scene& scene, FillRecord* const (&fills)[3], const Layer (&layers)[3]) {
  TestTarget t(7, 3, 2);
  t.Fill32(0xFF000000);
  for (int i = 0; i < 3; ++i) {
    fills[i]->color = Premultiplied(layers[i].r, layers[i].g, layers[i].b, layers[i].a);
    fills[i]->transparent = true;
    fills[i]->prepared = 0;  // Prepared again with the new colour.
  }
  ASSERT_TRUE(r.Attach(&t.target, nullptr, 4));
  scene.PrepareAll();
  r.AllocYIndex();
  for (FillRecord* f : fills) r.AddEdges(scene.Rectangle(2, 0, 8, 8, f), f, 0);  // Bottom first.
  r.Paint();

  // Partly covered pixels take the stack composed on its own; covered ones
  // have each layer blended over the target in turn.
  const Color16 black{0, 0, 0, 255};
  Color16 stack = Premultiplied(layers[0].r, layers[0].g, layers[0].b, layers[0].a);
  Color16 covered = OverLanes(stack, black);
  for (int i = 1; i < 3; ++i) {
    const Color16 c = Premultiplied(layers[i].r, layers[i].g, layers[i].b, layers[i].a);
    stack = OverLanes(c, stack);
    covered = OverLanes(c, covered);
  }
  // Half the samples: four sub-rows of two, summed and divided by 16.
  const Color16 half{uint16_t(stack.blue >> 1), uint16_t(stack.green >> 1), uint16_t(stack.red >> 1),
                     uint16_t(stack.alpha >> 1)};
  for (int32_t y = 0; y < 2; ++y) {
    EXPECT_EQ(t.Pixel32(0, y), Packed(OverLanes(half, black))) << y;
    EXPECT_EQ(t.Pixel32(1, y), Packed(covered)) << y;
    EXPECT_EQ(t.Pixel32(2, y), 0xFF000000u) << y;
  }
  EXPECT_TRUE(t.CanariesIntact());
}

TEST(RasterizerStackColour, FollowsNewColoursOnTheNextPaint) {
  // One rasterizer and the same fills for every case, with other colours.
  const Layer cases[][3] = {
      {{255, 0, 0, 128}, {0, 255, 0, 100}, {0, 0, 255, 60}},
      {{10, 200, 30, 250}, {250, 250, 0, 20}, {90, 0, 90, 128}},
      {{255, 255, 255, 1}, {0, 0, 0, 254}, {128, 64, 32, 200}},
  };
  Rasterizer r;
  r.targetHoldsPixels = true;
  Scene scene(r);
  FillRecord* const fills[3] = {scene.Solid(0, 0, 0, 1), scene.Solid(0, 0, 0, 1), scene.Solid(0, 0, 0, 1)};
  for (const auto& layers : cases) ExpectStack(r, scene, fills, layers);
}

}  // namespace
