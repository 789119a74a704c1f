// Display objects: the transform properties scripts set, and a rewind
// through a movie's timeline.
#include "movie/DisplayObject.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "StageFixture.h"
#include "tools/moviebuild/ControlTags.h"
#include "tools/moviebuild/MovieBuilder.h"

using stage_test::StageFixture;

namespace {

// A clip placed with a matrix gets its scales in percent and its rotation in degrees on its
// timeline. In 16.16 numbers 0x20000 is 2.0, hence 200. The second case has a = 0 but b = 1.0: a
// quarter turn at full size, not a scale of 0. The move (7, 9) changes nothing here.
TEST(DisplayObjectTest, CacheTransform) {
  StageFixture s(6);
  s.Define(2, kCharSprite);
  struct Case {
    Matrix m;
    double xScale, yScale, rotation;
  } cases[] = {
      {Matrix{0x20000, 0, 0, 0x10000, 0, 0}, 200.0, 100.0, 0.0},
      {Matrix{0, 0x10000, -0x10000, 0, 0, 0}, 100.0, 100.0, 90.0},
      {Matrix{0x8000, 0, 0, 0x18000, 7, 9}, 50.0, 150.0, 0.0},
  };
  for (const Case& c : cases) {
    DisplayObject* clip = s.Place(2, 1, nullptr, nullptr, c.m);
    Timeline* t = clip->timeline;
    EXPECT_DOUBLE_EQ(t->xScale, c.xScale);
    EXPECT_DOUBLE_EQ(t->yScale, c.yScale);
    EXPECT_NEAR(t->rotation, c.rotation, 1e-3);
    s.list.RemoveObject(s.level, 1);
  }
}

TEST(DisplayObjectTest, WidthAndScaleProperties) {
  StageFixture s(6);
  s.Define(2, kCharSprite);
  s.services.localBounds = Rect{0, 2000, 0, 1000};  // 100 x 50 pixels
  DisplayObject* clip = s.Place(2, 1);
  Timeline* t = clip->timeline;
  // 200 pixels over the measured 100 make an x scale of 200 percent, which is 2.0 or 0x20000 in
  // the matrix. The y scale stays as it was.
  t->SetTransformProperty(8, 200);
  EXPECT_DOUBLE_EQ(t->xScale, 200.0);
  EXPECT_DOUBLE_EQ(t->yScale, 100.0);
  EXPECT_EQ(clip->matrix.a, 0x20000);
  EXPECT_EQ(clip->matrix.d, 0x10000);
  t->SetTransformProperty(9, 25);
  EXPECT_DOUBLE_EQ(t->yScale, 50.0);
  EXPECT_DOUBLE_EQ(t->xScale, 200.0);  // the width is kept
  t->SetTransformProperty(2, 50);
  EXPECT_EQ(clip->matrix.a, 0x8000);
  // At 90 degrees the x scale of 0.5 moves from a to b, and the y scale of 0.5 turns up negated in
  // c. The margin of 2 allows for rounding.
  t->SetTransformProperty(10, 90);
  EXPECT_LE(std::abs(clip->matrix.a), 2);
  EXPECT_NEAR(clip->matrix.b, 0x8000, 2);
  EXPECT_NEAR(clip->matrix.c, -0x8000, 2);  // y scale 50
  // Nothing to measure: both scales 0.
  s.services.localBounds = Rect{kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
  // Without a measured width there is nothing to divide by, and setting the width alone takes both
  // scales to 0.
  t->SetTransformProperty(8, 10);
  EXPECT_EQ(t->xScale, 0.0);
  EXPECT_EQ(t->yScale, 0.0);
  // Huge values saturate instead of overflowing.
  t->SetTransformProperty(2, 1e300);
  t->SetTransformProperty(10, 1e300);
}

TEST(DisplayObjectTest, EditTextSize) {
  StageFixture s(6);
  s.Define(9, kCharEditText);
  DisplayObject* text = s.Place(9, 1);
  ASSERT_TRUE(text->HasOwnTimeline());
  EXPECT_EQ(text->timeline->status, kFramelessStatus);
  EXPECT_STREQ(text->name, "instance1");
  text->timeline->SetTransformProperty(8, 200);
  text->timeline->SetTransformProperty(9, -1);
  // Only the 200 arrives, as 200 x 20 = 4000 twips; the negative height is dropped. The size goes
  // to the services, and the matrix keeps its scale of 1.0.
  ASSERT_EQ(s.services.editTextSizes.size(), 1u);
  EXPECT_FALSE(s.services.editTextSizes[0].first);
  EXPECT_EQ(s.services.editTextSizes[0].second, 4000);
  EXPECT_EQ(text->matrix.a, 0x10000);
}

std::vector<uint8_t> Place2(uint16_t id, uint16_t depth) {
  PlaceObject2Fields f;
  f.characterId = id;
  f.depth = depth;
  Matrix m;
  // The fields hold the address of a local, so the tag must be encoded before this function
  // returns.
  f.matrix = &m;
  return ControlTags::PlaceObject2(f);
}

// Going back from frame 5 to frame 1 keeps the clip placed in frame 0,
// drops the one placed in frame 2 and keeps the one a script placed.
TEST(DisplayObjectTest, BackwardSeekKeepsPersistentClips) {
  // Six frames, 0 to 5: depth 1 is filled before the first ShowFrame and depth 2 after the second,
  // so the second clip belongs to frame 2.
  MovieBuilder b(6);
  std::vector<MovieBuilder::Tag> spriteTags;
  spriteTags.push_back({kTagShowFrame, {}, false});
  b.AddTag(kTagDefineSprite, ControlTags::DefineSprite(2, 1, spriteTags));
  b.AddTag(kTagPlaceObject2, Place2(2, 1));
  b.ShowFrame();
  b.ShowFrame();
  b.AddTag(kTagPlaceObject2, Place2(2, 2));
  for (int i = 0; i < 4; ++i) b.ShowFrame();
  const std::vector<uint8_t> bytes = b.Build();

  stage_test::RecordingServices services;
  MovieTimeline movie(nullptr);
  DisplayList list(nullptr);
  list.services = &services;
  movie.displayList = &list;
  list.AddTimeline(&movie);
  ASSERT_TRUE(movie.SetWholeMovie(bytes.data(), static_cast<uint32_t>(bytes.size())));
  movie.Seek(5, true);
  DisplayObject* level = movie.displayObject;
  ASSERT_NE(level, nullptr);
  DisplayObject* first = DisplayList::FindChild(level, 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(DisplayList::FindChild(level, 2), nullptr);
  PlaceRecord record;
  record.flags = kPlaceHasCharacter;
  record.character = movie.FindCharacter(2);
  record.depth = 0x4001;
  DisplayObject* scripted = list.PlaceObject(level, record);
  ASSERT_NE(scripted, nullptr);
  first->timeline->rotation = 12.5;  // stands for a clip variable

  movie.Seek(1, true);
  EXPECT_EQ(movie.currentFrame, 1);
  // Pointers are compared, so a clip that was removed and built again would normally show. The
  // rotation, which no tag sets, also catches a new clip that landed at the old address.
  EXPECT_EQ(StageFixture::Children(level), (std::vector<DisplayObject*>{first, scripted}));
  EXPECT_EQ(first->timeline->rotation, 12.5);
}

}  // namespace
