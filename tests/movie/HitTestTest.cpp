// Hit tests against built movies: shapes by their fills (holes are not
// hit), clip layers, masks, and buttons through their hit state only.
#include <gtest/gtest.h>

#include "RenderFixture.h"

using namespace render_test;

namespace {

void U16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// DefineButton2 without actions: one record per (state mask, character).
std::vector<uint8_t> Button2(uint16_t id, const std::vector<std::pair<uint8_t, uint16_t>>& records) {
  std::vector<uint8_t> out;
  U16(out, id);
  out.push_back(0);  // not a menu
  U16(out, 0);       // no condition actions
  uint16_t layer = 1;
  for (const auto& r : records) {
    out.push_back(r.first);
    U16(out, r.second);
    U16(out, layer++);
    out.push_back(0x00);  // identity matrix
    out.push_back(0x00);  // identity colour transform
  }
  out.push_back(0);
  return out;
}

TEST(HitTestTest, HoleIsNotHit) {
  MovieBuilder b = Stage();
  ShapeBuilder s;
  const int fill = s.AddSolidFill(kRed);
  s.SetFill1(static_cast<uint32_t>(fill));
  AddRect(s, PixelRect{10, 10, 40, 40});
  AddRect(s, PixelRect{20, 20, 30, 30});  // same fill, even-odd: a hole
  b.DefineShape(1, Rect{200, 800, 200, 800}, s);
  Place(b, 1, 1);
  Host host;
  ASSERT_TRUE(host.Show(b));
  DisplayObject* shape = host.At(1);
  struct Case {
    Point p;
    bool hit;
  } cases[] = {{{15, 15}, true}, {{25, 25}, false}, {{35, 25}, true}, {{5, 5}, false}, {{45, 20}, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(host.displayList.FindObjectAt(c.p), c.hit ? shape : nullptr) << c.p.x << "," << c.p.y;
  }
  EXPECT_EQ(host.Pixel(25, 25), kWhite);
  EXPECT_EQ(host.Pixel(15, 15), kRed);
}

TEST(HitTestTest, TopmostObjectIsFound) {
  MovieBuilder b = Stage();
  DefineRect(b, 1, PixelRect{10, 10, 40, 40}, kRed);
  DefineRect(b, 2, PixelRect{20, 20, 50, 50}, kBlue);
  Place(b, 1, 1);
  Place(b, 2, 2);
  Host host;
  ASSERT_TRUE(host.Show(b));
  EXPECT_EQ(host.displayList.FindObjectAt(Point{15, 15}), host.At(1));
  EXPECT_EQ(host.displayList.FindObjectAt(Point{30, 30}), host.At(2));
  EXPECT_EQ(host.displayList.FindObjectAt(Point{45, 45}), host.At(2));
  // An invisible object is not hit.
  host.At(2)->visible = 0;
  EXPECT_EQ(host.displayList.FindObjectAt(Point{30, 30}), host.At(1));
}

TEST(HitTestTest, ClipLayerLimitsHitsToItsShape) {
  MovieBuilder b = Stage();
  DefineRect(b, 1, PixelRect{10, 10, 30, 30}, kBlue);
  DefineRect(b, 2, PixelRect{0, 0, 50, 50}, kRed);
  Place(b, 1, 1, 2);
  Place(b, 2, 2);
  Host host;
  ASSERT_TRUE(host.Show(b));
  EXPECT_EQ(host.displayList.FindObjectAt(Point{20, 20}), host.At(2));
  EXPECT_EQ(host.displayList.FindObjectAt(Point{40, 40}), nullptr);
}

TEST(HitTestTest, MaskedObjectIsHitOnlyInsideItsMask) {
  MovieBuilder b = Stage();
  DefineRect(b, 1, PixelRect{0, 0, 50, 50}, kRed);
  DefineRect(b, 2, PixelRect{10, 10, 20, 20}, kBlue);
  Place(b, 1, 1);
  Place(b, 2, 2);
  Host host;
  ASSERT_TRUE(host.Show(b));
  host.At(1)->mask = host.At(2);
  host.At(2)->isMask = 1;
  EXPECT_EQ(host.displayList.FindObjectAt(Point{15, 15}), host.At(1));
  EXPECT_EQ(host.displayList.FindObjectAt(Point{40, 40}), nullptr);
}

TEST(HitTestTest, ButtonIsFoundOnlyThroughItsHitState) {
  MovieBuilder b = Stage();
  const PixelRect up{0, 0, 20, 20}, hit{50, 50, 70, 70};
  DefineRect(b, 1, up, kRed);
  DefineRect(b, 2, hit, kBlue);
  b.AddTag(34, Button2(3, {{1, 1}, {8, 2}}));  // up: shape 1; hit area: shape 2
  Place(b, 3, 1);
  Host host;
  ASSERT_TRUE(host.Show(b));
  DisplayObject* button = host.At(1);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(host.displayList.FindButtonAt(Point{10, 10}), nullptr);  // drawn, but not in the hit state
  EXPECT_EQ(host.displayList.FindButtonAt(Point{60, 60}), button);
  EXPECT_EQ(host.displayList.FindButtonAt(Point{80, 80}), nullptr);
  // The up state is what is drawn.
  EXPECT_EQ(host.Pixel(10, 10), kRed);
  EXPECT_EQ(host.Pixel(60, 60), kWhite);
  // Repeated tests leave nothing behind in the pools (the temporary
  // objects' lists are freed each time).
  for (int i = 0; i < 100; ++i) host.displayList.FindButtonAt(Point{60, 60});
  EXPECT_EQ(host.displayList.FindButtonAt(Point{60, 60}), button);
}

}  // namespace

namespace {

// A clip with button events whose "hitArea" names another clip is found
// where that clip has shape, not where its own shape is.
TEST(HitTestTest, ButtonLikeClipUsesItsHitArea) {
  MovieBuilder b = Stage();
  DefineRect(b, 1, PixelRect{0, 0, 20, 20}, kRed);
  DefineRect(b, 2, PixelRect{50, 50, 70, 70}, kBlue);
  auto sprite = [&](uint16_t id, uint16_t shape) {
    PlaceObject2Fields f;
    f.characterId = shape;
    f.depth = 1;
    std::vector<MovieBuilder::Tag> tags{{kTagPlaceObject2, ControlTags::PlaceObject2(f), false},
                                        {kTagShowFrame, {}, false}};
    b.AddTag(kTagDefineSprite, ControlTags::DefineSprite(id, 1, tags));
  };
  sprite(3, 1);
  sprite(4, 2);
  Place(b, 3, 1);
  Place(b, 4, 2);
  Host host;
  ASSERT_TRUE(host.Show(b));
  static DisplayObject* clip;
  static DisplayObject* area;
  clip = host.At(1);
  area = host.At(2);
  struct Services : DisplayServices {
    DisplayList* list;
    bool ActsAsButton(DisplayObject& o) override { return &o == clip; }
    DisplayObject* HitTest(DisplayObject& from, const Point& p, bool buttons) override {
      return buttons ? list->rendering.FindButtonAt(from, p) : list->rendering.FindObjectAt(from, p);
    }
  } services;
  services.list = &host.displayList;
  DisplayServices* saved = host.displayList.services;
  host.displayList.services = &services;
  EXPECT_EQ(host.displayList.FindButtonAt(Point{10, 10}), clip);  // no hit area yet: its own shape
  StageRendering::drawingHooks.hitArea = [](DisplayObject& o) { return &o == clip ? area : nullptr; };
  EXPECT_EQ(host.displayList.FindButtonAt(Point{10, 10}), nullptr);
  EXPECT_EQ(host.displayList.FindButtonAt(Point{60, 60}), clip);
  StageRendering::drawingHooks.hitArea = nullptr;
  host.displayList.services = saved;
}

}  // namespace
