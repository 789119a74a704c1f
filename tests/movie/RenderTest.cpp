// Drawing built movies: every expected pixel follows from the geometry (20
// twips per pixel, shapes on pixel boundaries, so edges cover whole pixels).
#include <gtest/gtest.h>

#include "RenderFixture.h"
#include "movie/RenderRecord.h"
#include "tools/moviebuild/DefinitionBuilders.h"

using namespace render_test;

namespace {

// The comparison covers the whole stage, so a spill or gap of one pixel at an edge fails. With x1
// and y1 excluded, pixel 29 must be red and pixel 30 white.
TEST(RenderTest, RedSquareCoversExactlyItsPixels) {
  MovieBuilder b = Stage();
  const PixelRect square{10, 10, 30, 30};
  DefineRect(b, 1, square, kRed);
  Place(b, 1, 1);
  Host host;
  ASSERT_TRUE(host.Show(b));
  EXPECT_EQ(host.Mismatches([&](int32_t x, int32_t y) { return square.Contains(x, y) ? kRed : kWhite; }), 0);
}

// The squares overlap in 20..40 on both axes, the only area where drawing order shows. The
// expected colour asks the upper square first for that reason.
TEST(RenderTest, LaterDepthsDrawOnTop) {
  MovieBuilder b = Stage();
  const PixelRect lower{10, 10, 40, 40}, upper{20, 20, 50, 50};
  DefineRect(b, 1, lower, kRed);
  DefineRect(b, 2, upper, kBlue);
  Place(b, 1, 1);
  Place(b, 2, 2);
  Host host;
  ASSERT_TRUE(host.Show(b));
  EXPECT_EQ(host.Mismatches([&](int32_t x, int32_t y) {
    return upper.Contains(x, y) ? kBlue : lower.Contains(x, y) ? kRed : kWhite;
  }),
            0);
}

// Content 10..30 and mask 20..40 meet in 20..30. Only that part may be red, and the mask's own
// blue must not appear anywhere.
TEST(RenderTest, MaskShowsOnlyTheIntersection) {
  MovieBuilder b = Stage();
  const PixelRect content{10, 10, 30, 30}, mask{20, 20, 40, 40};
  DefineRect(b, 1, content, kRed);
  DefineRect(b, 2, mask, kBlue);
  Place(b, 1, 1);
  Place(b, 2, 2);
  Host host;
  ASSERT_TRUE(host.Show(b));
  DisplayObject* c = host.At(1);
  DisplayObject* m = host.At(2);
  ASSERT_TRUE(c && m);
  // The link is set by hand after a first normal draw, so the test also covers turning a mask on
  // while both objects are already on screen.
  c->mask = m;
  m->isMask = 1;
  // Both areas change: the content loses what lies outside the mask, and the mask stops showing
  // its own fill. Writing the fields directly marks nothing for redrawing, so both objects are
  // invalidated here.
  c->Invalidate();
  m->Invalidate();
  host.Draw();
  EXPECT_EQ(host.Mismatches([&](int32_t x, int32_t y) {
    return content.Contains(x, y) && mask.Contains(x, y) ? kRed : kWhite;
  }),
            0);
}

// A mask of two overlapping fills is their union, not their exclusive or.
TEST(RenderTest, MaskOfOverlappingShapesIsTheirUnion) {
  // The two squares share 20..30. An exclusive or would leave a white hole there, for example at
  // pixel (25, 25), while the union keeps it red.
  MovieBuilder b = Stage();
  const PixelRect content{0, 0, 60, 60}, a{10, 10, 30, 30}, c{20, 20, 40, 40};
  DefineRect(b, 1, content, kRed);
  ShapeBuilder s;
  const int f1 = s.AddSolidFill(kBlue);
  const int f2 = s.AddSolidFill(kGreen);
  s.SetFill1(static_cast<uint32_t>(f1));
  AddRect(s, a);
  s.SetFill1(static_cast<uint32_t>(f2));
  AddRect(s, c);
  // In twips this is 10..40 pixels on both axes, the box around both squares.
  b.DefineShape(2, Rect{200, 800, 200, 800}, s);
  Place(b, 1, 1);
  Place(b, 2, 2);
  Host host;
  ASSERT_TRUE(host.Show(b));
  host.At(1)->mask = host.At(2);
  host.At(2)->isMask = 1;
  host.At(1)->Invalidate();
  host.Draw();
  EXPECT_EQ(host.Mismatches(
                [&](int32_t x, int32_t y) { return a.Contains(x, y) || c.Contains(x, y) ? kRed : kWhite; }),
            0);
}

// The third square starts at pixel 40, wholly outside the clip's 10..30. If the clip reached one
// depth too far, the green square would vanish altogether.
TEST(RenderTest, ClipLayerClipsOnlyItsDepthRange) {
  MovieBuilder b = Stage();
  const PixelRect clip{10, 10, 30, 30}, inside{0, 0, 50, 50}, above{40, 40, 60, 60};
  DefineRect(b, 1, clip, kBlue);
  DefineRect(b, 2, inside, kRed);
  DefineRect(b, 3, above, kGreen);
  Place(b, 1, 1, 2);  // clips depths 2 and below
  Place(b, 2, 2);
  Place(b, 3, 3);  // clip depth + 1: drawn unclipped
  Host host;
  ASSERT_TRUE(host.Show(b));
  // The clip's blue is not among the expected colours: a clipping object only limits others. Green
  // is asked first because it has the highest depth.
  EXPECT_EQ(host.Mismatches([&](int32_t x, int32_t y) {
    if (above.Contains(x, y)) return kGreen;
    return clip.Contains(x, y) ? kRed : kWhite;
  }),
            0);
}

TEST(RenderTest, ColorTransformMultipliesAndAdds) {
  MovieBuilder b = Stage();
  const PixelRect square{0, 0, 20, 20};
  // Red sits in the lowest byte of a packed colour, so C8 is red, 64 green and 32 blue.
  DefineRect(b, 1, square, 0xFF3264C8u);  // red 200, green 100, blue 50
  ColorTransform cx;
  cx.redMul = 128;   // x 0.5
  cx.blueMul = 512;  // x 2
  cx.greenAdd = 20;
  // Called once the factors and adders are in place, so that the flags describe their final
  // values.
  cx.UpdateFlags();
  Place(b, 1, 1, -1, nullptr, &cx);
  Host host;
  ASSERT_TRUE(host.Show(b));
  // red 200 x 128 / 256 = 100, green 100 + 20 = 120, blue 50 x 512 / 256 = 100.
  EXPECT_EQ(host.Pixel(5, 5), 0xFF647864u);
  // A pixel beside the square shows that the transform stays with its object and leaves the
  // background alone.
  EXPECT_EQ(host.Pixel(25, 5), kWhite);
}

TEST(RenderTest, MovedObjectDirtiesOldAndNewArea) {
  MovieBuilder b = Stage();
  DefineRect(b, 1, PixelRect{10, 10, 30, 30}, kRed);
  DefineRect(b, 2, PixelRect{60, 60, 80, 80}, kBlue);
  Place(b, 1, 1);
  Place(b, 2, 2);
  Host host;
  ASSERT_TRUE(host.Show(b));
  // Taken after the first draw, so the later difference counts only the lists built for the move.
  const uint32_t builds = host.displayList.rendering.buildCount;
  DisplayObject* o = host.At(1);
  o->matrix.tx += 20 * 20;  // 20 pixels right
  o->Invalidate();
  // Flushed by hand so that the dirty rectangles can be looked at before Draw runs.
  host.displayList.FlushInvalidate();
  // AA units at factor 4: the old square is 40..120, the new one 120..200.
  const Rect oldArea{40, 120, 40, 120}, newArea{120, 200, 40, 120};
  // One dirty rectangle must hold the whole area by itself. A larger, merged one passes too, so
  // the test does not fix how areas are joined.
  auto covered = [&](const Rect& r) {
    for (int32_t i = 0; i < host.displayList.dirtyCount; ++i) {
      const Rect& d = host.displayList.dirtyRects[i];
      if (d.xmin <= r.xmin && d.xmax >= r.xmax && d.ymin <= r.ymin && d.ymax >= r.ymax) return true;
    }
    return false;
  };
  EXPECT_TRUE(covered(oldArea));
  EXPECT_TRUE(covered(newArea));
  host.Draw();
  EXPECT_EQ(host.Pixel(15, 15), kWhite);
  EXPECT_EQ(host.Pixel(35, 15), kRed);
  EXPECT_EQ(host.Pixel(70, 70), kBlue);
  // Only the moved object's list was rebuilt.
  EXPECT_EQ(host.displayList.rendering.buildCount, builds + 1);
}

TEST(RenderTest, DeepTreesAreDrawnToALimit) {
  MovieBuilder b = Stage();
  DefineRect(b, 1, PixelRect{10, 10, 30, 30}, kRed);
  Place(b, 1, 1);
  Host host;
  ASSERT_TRUE(host.Show(b));
  // A chain deeper than the traversal limit, made by hand as scripts could.
  std::vector<DisplayObject> chain(StageRendering::kMaxTreeDepth * 3);
  // The chain hangs below the placed square and each link reuses its character. The vector is
  // never resized, so the pointers to its elements stay valid.
  DisplayObject* parent = host.At(1);
  for (DisplayObject& o : chain) {
    o.displayList = &host.displayList;
    o.parent = parent;
    o.character = parent->character;
    parent->firstChild = &o;
    parent = &o;
  }
  // Linking the objects by hand marks nothing as changed, so the whole view is invalidated to make
  // the next draw visit the chain.
  host.displayList.InvalidateView();
  host.Draw();
  EXPECT_EQ(host.Pixel(15, 15), kRed);
  EXPECT_NE(host.displayList.FindObjectAt(Point{15, 15}), nullptr);
  // The chain is declared after the host and so is destroyed first. Its render data is given back
  // and its link cut while both still exist; otherwise the host would be left with a pointer to
  // dead objects.
  for (DisplayObject& o : chain) host.displayList.rendering.FreeRender(o);
  host.At(1)->firstChild = nullptr;
}

}  // namespace

namespace {

// A morph from a square at (10, 10)-(30, 30) to one at (30, 30)-(50, 50),
// coloured from (200, 0, 0) to (100, 0, 100).
std::vector<uint8_t> MorphSquares(uint16_t id) {
  // The body is built in tag order: id, start bounds, end bounds, offset, style table, start
  // edges, end edges. Styles and start edges are made first because the offset needs their sizes.
  MorphStylesBuilder styles;
  styles.AddSolidFill(0xFF0000C8u, 0xFF640064u);
  BitWriter table;
  styles.Write(table);
  const std::vector<uint8_t> tableBytes = table.Take();
  ShapeBuilder startEdges;
  // The start edges must write style numbers in as many bits as the style table calls for, or the
  // reader would lose its place in the bits.
  startEdges.SetMinStyleBits(styles.FillBits(), styles.LineBits());
  startEdges.SetFill1(1);
  AddRect(startEdges, PixelRect{10, 10, 30, 30});
  const std::vector<uint8_t> startBytes = startEdges.FinishRecords();
  ShapeBuilder endEdges;
  // The same helper draws both squares, so the two edge lists have equal length and order and each
  // start edge has its partner. No fill is set, as the end list carries only geometry.
  AddRect(endEdges, PixelRect{30, 30, 50, 50});
  BitWriter body;
  body.WriteU16(id);
  body.WriteRect(Twips(PixelRect{10, 10, 30, 30}));
  body.FlushBits();
  body.WriteRect(Twips(PixelRect{30, 30, 50, 50}));
  body.FlushBits();
  // The distance from just after this field to the end edges, which is the style table plus the
  // start edges.
  body.WriteU32(static_cast<uint32_t>(tableBytes.size() + startBytes.size()));
  body.WriteBytes(tableBytes);
  body.WriteBytes(startBytes);
  body.WriteU8(0);  // end edges: no style bits
  body.WriteBytes(endEdges.FinishRecords());
  return body.Take();
}

// At 0x8000 the left edge is 10 + (30 - 10) / 2 = 20, and the colour is halfway too: red (200 +
// 100) / 2 = 150, blue (0 + 100) / 2 = 50. At 0xFFFF the end square and colour must be met
// exactly.
TEST(RenderTest, MorphAtHalfLiesBetweenItsEnds) {
  struct Case {
    int32_t ratio;
    PixelRect square;
    PackedRGBA color;
  } cases[] = {{0, {10, 10, 30, 30}, 0xFF0000C8u},
               {0x8000, {20, 20, 40, 40}, 0xFF320096u},  // (150, 0, 50)
               {0xFFFF, {30, 30, 50, 50}, 0xFF640064u}};
  for (const Case& c : cases) {
    MovieBuilder b = Stage();
    b.AddTag(kTagDefineMorphShape, MorphSquares(1));
    // Filled in by hand because Place has no parameter for the ratio.
    PlaceObject2Fields f;
    f.characterId = 1;
    f.depth = 1;
    f.ratio = c.ratio;
    b.AddTag(kTagPlaceObject2, ControlTags::PlaceObject2(f));
    Host host;
    ASSERT_TRUE(host.Show(b));
    EXPECT_EQ(
        host.Mismatches([&](int32_t x, int32_t y) { return c.square.Contains(x, y) ? c.color : kWhite; }), 0)
        << "ratio " << c.ratio;
  }
}

}  // namespace

namespace {

// A 2 x 2 bitmap stretched over a 20 x 20 pixel square: each texel covers
// 10 x 10 pixels.
TEST(RenderTest, BitmapFillMapsTexelsThroughItsMatrix) {
  MovieBuilder b = Stage();
  // Alpha, red, green, blue per pixel, rows top first.
  const std::vector<uint8_t> argb = {255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0};
  // The bitmap's id 5 is what the fill below refers to; the shape has its own id 1.
  b.AddTag(kTagDefineBitsLossless2, DefinitionBuilders::Lossless(5, 5, 2, 2, 0, argb));
  ShapeBuilder s;
  Matrix m;
  m.a = m.d = 200 * kFixedOne;  // 200 twips per texel
  // Without smoothing, neighbouring texels do not blend, so exact colours can be expected at the
  // four sampled points, each in the middle of its texel.
  const int fill = s.AddBitmapFill(5, m, ShapeBuilder::kClippedBitmapNoSmoothing);
  s.SetFill1(static_cast<uint32_t>(fill));
  AddRect(s, PixelRect{0, 0, 20, 20});
  b.DefineShape(1, Twips(PixelRect{0, 0, 20, 20}), s);
  Place(b, 1, 1);
  Host host;
  ASSERT_TRUE(host.Show(b));
  EXPECT_EQ(host.Pixel(5, 5), kRed);
  EXPECT_EQ(host.Pixel(15, 5), kGreen);
  EXPECT_EQ(host.Pixel(5, 15), kBlue);
  EXPECT_EQ(host.Pixel(15, 15), 0xFF000000u);
  EXPECT_EQ(host.Pixel(25, 5), kWhite);
}

}  // namespace

namespace {

// A linear gradient from red to blue over a 40 pixel wide square: the
// gradient square (-16384..16384) is scaled to 800 twips and centred.
TEST(RenderTest, LinearGradientRunsAcrossItsSquare) {
  MovieBuilder b = Stage();
  ShapeBuilder s;
  Matrix m;
  // The gradient square is 32768 units wide and 32768 x 1600 / 65536 = 800 twips. The shift of 400
  // then moves -400..400 to 0..800, the extent of the shape.
  m.a = m.d = 1600;  // 800 / 32768 in 16.16
  m.tx = m.ty = 400;
  const int fill = s.AddGradientFill(ShapeBuilder::kLinearGradient, m, {{0, kRed}, {255, kBlue}});
  s.SetFill1(static_cast<uint32_t>(fill));
  AddRect(s, PixelRect{0, 0, 40, 40});
  b.DefineShape(1, Twips(PixelRect{0, 0, 40, 40}), s);
  Place(b, 1, 1);
  Host host;
  ASSERT_TRUE(host.Show(b));
  auto red = [&](int32_t x) { return int32_t(host.Pixel(x, 20) & 0xFF); };
  auto blue = [&](int32_t x) { return int32_t((host.Pixel(x, 20) >> 16) & 0xFF); };
  // Column x is at (x + 0.5) / 40 of the way: within a ramp step of that.
  for (int32_t x : {0, 10, 20, 30, 39}) {
    // Column 0 lies 0.0125 of the way, so blue should be about 3, and column 39 lies 0.9875 of the
    // way, about 252. Red runs the opposite way.
    const double along = (x + 0.5) / 40.0;
    EXPECT_NEAR(blue(x), 255.0 * along, 8.0) << x;
    EXPECT_NEAR(red(x), 255.0 * (1 - along), 8.0) << x;
  }
  EXPECT_EQ(host.Pixel(45, 20), kWhite);
}

}  // namespace

namespace {

TEST(RenderTest, RemovingTheMaskUnmasksItsObject) {
  MovieBuilder b = Stage();
  const PixelRect content{10, 10, 30, 30};
  DefineRect(b, 1, content, kRed);
  DefineRect(b, 2, PixelRect{20, 20, 40, 40}, kBlue);
  Place(b, 1, 1);
  Place(b, 2, 2);
  Host host;
  ASSERT_TRUE(host.Show(b));
  DisplayObject* c = host.At(1);
  c->mask = host.At(2);
  host.At(2)->isMask = 1;
  c->Invalidate();
  host.Draw();
  // This pixel is in the content but outside the mask, so white proves that the mask worked before
  // it is removed.
  EXPECT_EQ(host.Pixel(15, 15), kWhite);
  host.displayList.RemoveObject(host.rootMovie.displayObject, 2);
  // The removal itself must clear the link, or the content would keep pointing at an object that
  // has left the list.
  EXPECT_EQ(c->mask, nullptr);
  // Nothing is invalidated here by the test, so the removal must also have marked the content for
  // redrawing.
  host.Draw();
  EXPECT_EQ(host.Mismatches([&](int32_t x, int32_t y) { return content.Contains(x, y) ? kRed : kWhite; }), 0);
}

}  // namespace
