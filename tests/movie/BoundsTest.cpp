// Bounds of objects and subtrees in their parents' frames, and the device
// rectangles of the invalidation pass.
#include <gtest/gtest.h>

#include "RenderFixture.h"

using namespace render_test;

namespace {

// A 20 x 20 pixel square stroked 4 pixels wide: its definition bounds reach
// half the line width beyond the outline.
void DefineStrokedSquare(MovieBuilder& b, uint16_t id) {
  // Sizes are in twips, 20 to a pixel: the outline runs from 200 to 600 and the 80-twip line adds
  // 40 on either side, which gives the 160 to 640 passed to DefineShape. The bounds are written by
  // hand, so a change to the square or to the line width has to be repeated there.
  ShapeBuilder s;
  const int fill = s.AddSolidFill(kRed);
  const int line = s.AddLineStyle(80, kBlue);
  s.SetFill1(static_cast<uint32_t>(fill));
  s.SetLine(static_cast<uint32_t>(line));
  AddRect(s, PixelRect{10, 10, 30, 30});
  b.DefineShape(id, Rect{160, 640, 160, 640}, s);
}

// A scale of 2 and a shift of 100 twips on x turn 160 and 640 into 420 and 1380. The shift is on x
// alone, so the y edges stay at the plain doubles and swapped axes would show up.
TEST(BoundsTest, BoundsIncludeLineWidthsAndFollowTheMatrix) {
  MovieBuilder b = Stage();
  DefineStrokedSquare(b, 1);
  Matrix m;
  m.a = m.d = 2 * kFixedOne;
  m.tx = 100;
  Place(b, 1, 1, -1, &m);
  Host host;
  ASSERT_TRUE(host.Show(b));
  DisplayObject* o = host.At(1);
  // The matrix is passed in separately from the object; handing over the object's own matrix gives
  // bounds in the parent's frame.
  const Rect r = host.displayList.services->GetBounds(*o, o->matrix);
  EXPECT_EQ(r.xmin, 2 * 160 + 100);
  EXPECT_EQ(r.xmax, 2 * 640 + 100);
  EXPECT_EQ(r.ymin, 2 * 160);
  EXPECT_EQ(r.ymax, 2 * 640);
  // The device rectangle is the same in AA units (twips / 5 at factor 4).
  EXPECT_EQ(o->deviceBounds.xmin, (2 * 160 + 100) / 5);
  // 1380 / 5 is 276, and the left edge is 420 / 5, or 84; both divide evenly, so rounding plays no
  // part.
  EXPECT_EQ(o->deviceBounds.xmax, (2 * 640 + 100) / 5);
}

TEST(BoundsTest, StrokeIsDrawnAroundTheFill) {
  MovieBuilder b = Stage();
  DefineStrokedSquare(b, 1);
  Place(b, 1, 1);
  Host host;
  ASSERT_TRUE(host.Show(b));
  // Line 4 pixels wide centred on the outline at 10 and 30.
  EXPECT_EQ(host.Pixel(20, 20), kRed);
  // The stroke covers pixels 8 to 12 and 28 to 32, so 9 and 11 lie on either side of the left
  // outline, while 7 and 33 fall just outside the stroke.
  EXPECT_EQ(host.Pixel(9, 20), kBlue);
  EXPECT_EQ(host.Pixel(11, 20), kBlue);
  EXPECT_EQ(host.Pixel(30, 20), kBlue);
  EXPECT_EQ(host.Pixel(7, 20), kWhite);
  EXPECT_EQ(host.Pixel(33, 20), kWhite);
}

// In twips the children cover 0 to 200 on both axes, and 600 to 800 by 400 to 1000. Their union is
// 0 to 800 by 0 to 1000, gap included, which the sprite's matrix then shifts by (200, 400).
TEST(BoundsTest, SpriteBoundsAreTheUnionOfItsChildren) {
  MovieBuilder b = Stage();
  DefineRect(b, 1, PixelRect{0, 0, 10, 10}, kRed);
  DefineRect(b, 2, PixelRect{30, 20, 40, 50}, kBlue);
  std::vector<MovieBuilder::Tag> tags;
  auto place = [&](uint16_t id, uint16_t depth) {
    PlaceObject2Fields f;
    f.characterId = id;
    f.depth = depth;
    tags.push_back(MovieBuilder::Tag{kTagPlaceObject2, ControlTags::PlaceObject2(f), false});
  };
  place(1, 1);
  place(2, 2);
  tags.push_back(MovieBuilder::Tag{kTagShowFrame, {}, false});
  b.AddTag(kTagDefineSprite, ControlTags::DefineSprite(3, 1, tags));
  Matrix m;
  m.tx = 200;
  m.ty = 400;
  Place(b, 3, 1, -1, &m);
  Host host;
  ASSERT_TRUE(host.Show(b));
  DisplayObject* sprite = host.At(1);
  ASSERT_NE(sprite, nullptr);
  const Rect r = host.displayList.services->GetBounds(*sprite, sprite->matrix);
  EXPECT_EQ(r.xmin, 200);
  EXPECT_EQ(r.xmax, 800 + 200);
  EXPECT_EQ(r.ymin, 400);
  EXPECT_EQ(r.ymax, 1000 + 400);
  EXPECT_EQ(host.Pixel(12, 22), kRed);  // child 1 moved by (10, 20) pixels
  // Child 2 moves from x 30..40, y 20..50 to x 40..50, y 40..70.
  EXPECT_EQ(host.Pixel(45, 45), kBlue);
}

}  // namespace

namespace {

TEST(BoundsTest, BoundsInTheirOwnFrameOrThroughAncestors) {
  MovieBuilder b = Stage();
  DefineRect(b, 1, PixelRect{0, 0, 10, 10}, kRed);
  std::vector<MovieBuilder::Tag> tags;
  PlaceObject2Fields f;
  f.characterId = 1;
  f.depth = 1;
  Matrix inner;
  inner.tx = 100;
  // The field holds a pointer, so inner must stay alive until PlaceObject2 has encoded it.
  f.matrix = &inner;
  tags.push_back(MovieBuilder::Tag{kTagPlaceObject2, ControlTags::PlaceObject2(f), false});
  tags.push_back(MovieBuilder::Tag{kTagShowFrame, {}, false});
  b.AddTag(kTagDefineSprite, ControlTags::DefineSprite(2, 1, tags));
  Matrix outer;
  outer.a = outer.d = 2 * kFixedOne;
  outer.ty = 60;
  Place(b, 2, 1, -1, &outer);
  Host host;
  ASSERT_TRUE(host.Show(b));
  const StageRendering& r = host.displayList.rendering;
  DisplayObject* sprite = host.At(1);
  // With false the sprite's own matrix is left out but its child's still counts: 0..200 shifted by
  // 100 is 100..300.
  const Rect own = r.GetBoundsIn(*sprite, false);
  EXPECT_EQ(own.xmin, 100);
  EXPECT_EQ(own.xmax, 300);
  EXPECT_EQ(own.ymin, 0);
  EXPECT_EQ(own.ymax, 200);
  // With true the sprite's matrix is applied too: x becomes 2 * 100 to 2 * 300, and y becomes 60
  // to 2 * 200 + 60.
  const Rect stage = r.GetBoundsIn(*sprite, true);
  EXPECT_EQ(stage.xmin, 200);
  EXPECT_EQ(stage.xmax, 600);
  EXPECT_EQ(stage.ymin, 60);
  EXPECT_EQ(stage.ymax, 460);
  // Through the view: AA units are twips / 5 at this stage's scale.
  const Rect device = host.displayList.rendering.GetBounds(*sprite);
  EXPECT_EQ(device.xmin, 40);
  EXPECT_EQ(device.xmax, 120);
}

}  // namespace
