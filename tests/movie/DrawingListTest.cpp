/*
 * Compares a vector list built by drawing calls with the same outline stored as a shape, first
 * call by call and then pixel by pixel. The list stores each drawing call as a command, and Replay
 * sends the commands through a matrix and a colour transform to a ShapeSink, the interface that
 * ShapeReader feeds too, so one recording sink serves both sides. Other tests look at the list
 * itself: its stored words, growth, bounds, gradient blocks, owner and behaviour when memory runs
 * out. The last test runs two hosts whose movies differ only in the object at depth 1 and compares
 * their bitmaps.
 */
#include "movie/DrawingList.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/ChunkAllocator.h"
#include "movie/DisplayObject.h"
#include "movie/ShapeReader.h"
#include "support/TestHost.h"
#include "tools/moviebuild/ControlTags.h"
#include "tools/moviebuild/MovieBuilder.h"
#include "tools/moviebuild/ShapeBuilder.h"

namespace {

// Records what a shape hands to its sink, so a replayed list and a defined
// shape can be compared call for call.
struct RecordingSink : ShapeSink {
  std::vector<std::pair<int32_t, FillStyle>> fills;
  std::vector<std::pair<int32_t, LineStyle>> lines;
  std::vector<ShapeSegment> segments;
  std::vector<Point> moves;
  bool FillStyleMade(int32_t index, const FillStyle& fill) override {
    fills.push_back({index, fill});
    return true;
  }
  bool LineStyleMade(int32_t index, const LineStyle& line) override {
    lines.push_back({index, line});
    return true;
  }
  void NewStyles(int32_t) override {}
  void MoveTo(const Point& p) override { moves.push_back(p); }
  void Segment(const ShapeSegment& s) override { segments.push_back(s); }
};

// Results come back through the sink because ASSERT macros need a void function. A failed one
// leaves only this helper, and the caller then sees a sink that is partly filled. The colour
// transform is set before ReadStyles so that it applies to the styles read there.
void ReadShape(const std::vector<uint8_t>& bytes, const Matrix& m, const ColorTransform& cx,
               RecordingSink& sink) {
  ShapeReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()), m, &sink);
  reader.SetColorTransform(cx);
  ASSERT_TRUE(reader.ReadStyles());
  ShapeSegment seg;
  int r;
  while ((r = reader.ReadRecord(&seg)) != ShapeReader::kShapeEnd) ASSERT_NE(r, ShapeReader::kShapeError);
}

void ExpectSameSegments(const RecordingSink& a, const RecordingSink& b) {
  ASSERT_EQ(a.segments.size(), b.segments.size());
  for (size_t i = 0; i < a.segments.size(); ++i) {
    const ShapeSegment &s = a.segments[i], &t = b.segments[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(s.start.x, t.start.x);
    EXPECT_EQ(s.start.y, t.start.y);
    EXPECT_EQ(s.control.x, t.control.x);
    EXPECT_EQ(s.control.y, t.control.y);
    EXPECT_EQ(s.end.x, t.end.x);
    EXPECT_EQ(s.end.y, t.end.y);
    EXPECT_EQ(s.straight, t.straight);
    EXPECT_EQ(s.fill0, t.fill0);
    EXPECT_EQ(s.fill1, t.fill1);
    EXPECT_EQ(s.line, t.line);
  }
}

void ExpectSameColor(const Color16& a, const Color16& b) {
  EXPECT_EQ(a.red, b.red);
  EXPECT_EQ(a.green, b.green);
  EXPECT_EQ(a.blue, b.blue);
  EXPECT_EQ(a.alpha, b.alpha);
}

// Destroys its list when the test ends, also after a failed ASSERT. A test that destroys the list
// early must set the pointer to null, or the list would be destroyed twice.
struct ListHolder {
  explicit ListHolder(DisplayObject* owner = nullptr) : list(DrawingList::Create(owner)) {}
  ~ListHolder() { DrawingList::Destroy(list); }
  DrawingList* operator->() { return list; }
  DrawingList* list;
};

Matrix ScaleAndMove() {
  // Twips to AA units at factor 4 (x 0.2), moved.
  Matrix m;
  // A pixel is 20 twips and 4 anti-aliasing units, and 4 / 20 = 0.2. In 16.16 this truncates to
  // 13107, a little under 0.2.
  m.a = m.d = 0x10000 / 5;
  m.tx = 37;
  m.ty = -12;
  return m;
}

ColorTransform HalfRed() {
  ColorTransform cx;
  // A multiplier of 256 means 1.0, so 128 halves red. UpdateFlags follows the field changes
  // because the flags depend on them.
  cx.redMul = 128;
  cx.blueAdd = 40;
  cx.UpdateFlags();
  return cx;
}

}  // namespace

TEST(DrawingListTest, FilledOutlineReplaysLikeTheDefinedShape) {
  // A red square with a curved side, outlined in a 3-pixel blue line.
  ShapeBuilder b;
  // ShapeBuilder colours are 0xAABBGGRR, while the list takes 0xRRGGBB and an alpha in percent:
  // red is 0xFF0000FF here and 0xFF0000 with 100 below.
  const int red = b.AddSolidFill(0xFF0000FFu);
  const int blue = b.AddLineStyle(60, 0xFFFF0000u);
  b.MoveTo(200, 200);
  b.SetFill1(red);
  b.SetLine(blue);
  b.LineTo(1200, 200);
  b.CurveTo(1600, 700, 1200, 1200);
  b.LineTo(200, 1200);
  b.LineTo(200, 200);
  RecordingSink shape;
  ReadShape(b.Finish(), ScaleAndMove(), HalfRed(), shape);

  ListHolder list;
  list->BeginFill(false, 0xFF0000, 100);
  list->LineStyle(60, 0x0000FF, 100, false);
  list->MoveTo(200, 200);
  list->LineTo(1200, 200);
  list->CurveTo(1600, 700, 1200, 1200);
  list->LineTo(200, 1200);
  list->LineTo(200, 200);
  list->EndFill();
  RecordingSink drawn;
  ASSERT_TRUE(list->Replay(ScaleAndMove(), HalfRed(), drawn));

  ExpectSameSegments(shape, drawn);
  ASSERT_EQ(drawn.fills.size(), 1u);
  ASSERT_EQ(shape.fills.size(), 1u);
  EXPECT_EQ(drawn.fills[0].first, shape.fills[0].first);
  ExpectSameColor(drawn.fills[0].second.color, shape.fills[0].second.color);
  // Red 255 x 128/256, blue 0 + 40.
  EXPECT_EQ(drawn.fills[0].second.color.red, 127);
  EXPECT_EQ(drawn.fills[0].second.color.blue, 40);
  ASSERT_EQ(drawn.lines.size(), 1u);
  EXPECT_EQ(drawn.lines[0].second.width, shape.lines[0].second.width);
  // 60 x 13107 / 65536 is 11.9998, so the width has to be rounded; cutting it off would give 11.
  EXPECT_EQ(drawn.lines[0].second.width, 12);  // 60 twips x 0.2
  ExpectSameColor(drawn.lines[0].second.fill.color, shape.lines[0].second.fill.color);
}

TEST(DrawingListTest, OpenFillIsClosedBackToItsStartWithoutALine) {
  ShapeBuilder b;
  const int fill = b.AddSolidFill(0xFF00FF00u);
  b.MoveTo(100, 100);
  b.SetFill1(fill);
  b.LineTo(900, 100);
  b.LineTo(900, 500);
  // The shape spells out the closing edge that the list has to add by itself on replay.
  b.LineTo(100, 100);
  RecordingSink shape;
  ReadShape(b.Finish(), Matrix{}, ColorTransform{}, shape);

  ListHolder list;
  list->BeginFill(false, 0x00FF00, 100);
  list->MoveTo(100, 100);
  list->LineTo(900, 100);
  list->LineTo(900, 500);
  list->EndFill();  // no edge back to (100, 100) was given
  RecordingSink drawn;
  ASSERT_TRUE(list->Replay(Matrix{}, ColorTransform{}, drawn));
  ExpectSameSegments(shape, drawn);
}

TEST(DrawingListTest, FillOffStillDrawsLines) {
  ListHolder list;
  list->BeginFill(true, 0xFFFFFF, 100);
  list->LineStyle(20, 0, 100, false);
  list->MoveTo(0, 0);
  list->LineTo(400, 0);
  list->EndFill();
  RecordingSink drawn;
  ASSERT_TRUE(list->Replay(Matrix{}, ColorTransform{}, drawn));
  EXPECT_TRUE(drawn.fills.empty());
  ASSERT_EQ(drawn.segments.size(), 1u);
  EXPECT_EQ(drawn.segments[0].fill1, 0);
  EXPECT_EQ(drawn.segments[0].line, 1);
  // With the line off too, nothing is drawn.
  list->LineStyle(0, 0, 100, true);
  list->LineTo(400, 400);
  // A replay doesn't use up the list: the new sink gets the first line again, and the edge with
  // neither fill nor line is left out.
  RecordingSink again;
  ASSERT_TRUE(list->Replay(Matrix{}, ColorTransform{}, again));
  EXPECT_EQ(again.segments.size(), 1u);
}

TEST(DrawingListTest, CommandsKeepTheirWords) {
  ListHolder list;
  list->BeginFill(false, 0x12345678, 150);
  list->MoveTo(-5, 7);
  list->LineTo(10, 20);
  list->CurveTo(1, 2, 3, 4);
  list->LineStyle(6000, 0xABCDEF, -3, false);
  list->EndFill();
  list->ClosePath();
  // Seven calls make seven commands. The fill starts at (-5, 7) and is still open at (3, 4) when
  // it ends, yet no closing edge is stored; Replay makes that edge.
  ASSERT_EQ(list->Count(), 7);
  const DrawingCommand* c = list->Commands();
  struct Want {
    DrawingCommand::Type type;
    int32_t w[4];
  } const want[] = {
      {DrawingCommand::kBeginFill, {0, 0x345678, 100, 0}},  // RGB only, alpha clamped
      {DrawingCommand::kMoveTo, {-5, 7, 0, 0}},
      {DrawingCommand::kLineTo, {10, 20, 1, 0}},
      {DrawingCommand::kCurveTo, {1, 2, 3, 4}},
      {DrawingCommand::kLineStyle, {5100, 0xABCDEF, 0, 0}},  // width at most 255 pixels
      {DrawingCommand::kEndFill, {0, 0, 0, 0}},
      {DrawingCommand::kClosePath, {0, 0, 0, 0}},
  };
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c[i].type, want[i].type);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(c[i].words[k], want[i].w[k]);
    EXPECT_EQ(c[i].gradient, nullptr);
  }
  // The pen stands at the end point of the curve, not at its control point, and neither EndFill
  // nor ClosePath moves it back to (-5, 7).
  EXPECT_EQ(list->Pen().x, 3);
  EXPECT_EQ(list->Pen().y, 4);
  EXPECT_EQ(list->LineWidth(), 5100);
}

TEST(DrawingListTest, GrowsInStepsAndKeepsEveryCommand) {
  ListHolder list;
  EXPECT_EQ(list->Capacity(), 0);
  for (int i = 0; i < 120; ++i) ASSERT_TRUE(list->LineTo(i, 2 * i));
  EXPECT_EQ(list->Count(), 120);
  EXPECT_EQ(list->Capacity(), 150);
  for (int i = 0; i < 120; ++i) EXPECT_EQ(list->Commands()[i].words[1], 2 * i);
  // Past 100 entries it grows by half again: 150, 225, 337.
  for (int i = 120; i < 300; ++i) ASSERT_TRUE(list->LineTo(i, 2 * i));
  EXPECT_EQ(list->Capacity(), 337);
  EXPECT_EQ(list->Commands()[299].words[1], 598);
}

TEST(DrawingListTest, BoundsReachTheLineWidthBeyondEverySegment) {
  // lineStyle(10) pixels, moveTo(0, 0), lineTo(100, 0): 10 pixels around.
  ListHolder list;
  EXPECT_TRUE(RectIsEmpty(list->Bounds()));
  list->LineStyle(200, 0, 100, false);
  list->MoveTo(0, 0);
  EXPECT_TRUE(RectIsEmpty(list->Bounds()));  // a move draws nothing
  list->LineTo(2000, 0);
  const Rect& r = list->Bounds();
  // The whole width of 200 twips is added on each side, not half of it: 0 - 200 and 2000 + 200.
  EXPECT_EQ(r.xmin, -200);
  EXPECT_EQ(r.xmax, 2200);
  EXPECT_EQ(r.ymin, -200);
  EXPECT_EQ(r.ymax, 200);
  // A curve counts with its control point's box; width 0 adds nothing.
  list->LineStyle(0, 0, 100, false);
  list->MoveTo(3000, 0);
  list->CurveTo(3500, 1000, 4000, 0);
  EXPECT_EQ(list->Bounds().xmax, 4000);
  // The curve itself rises only to 500, halfway to its control point; the box takes the control
  // point's 1000.
  EXPECT_EQ(list->Bounds().ymax, 1000);
  // Earlier segments keep the margin of the width they were drawn with, so a thinner line doesn't
  // shrink the box.
  EXPECT_EQ(list->Bounds().ymin, -200);
}

TEST(DrawingListTest, ClearEmptiesAndInvalidatesTheOwner) {
  // The owner is declared before the holder, so it is destroyed after the list that points to it.
  DisplayObject owner;
  ListHolder list(&owner);
  list->LineStyle(100, 0, 100, false);
  list->MoveTo(40, 40);
  list->LineTo(400, 400);
  EXPECT_EQ(owner.changed, 1);
  owner.changed = 0;
  list->Clear();
  EXPECT_EQ(owner.changed, 1);
  EXPECT_EQ(list->Count(), 0);
  EXPECT_TRUE(RectIsEmpty(list->Bounds()));
  EXPECT_EQ(list->Pen().x, 0);
  EXPECT_EQ(list->Pen().y, 0);
  EXPECT_EQ(list->LineWidth(), 0);
  // Drawing again starts from the pen at (0, 0).
  list->LineTo(100, 0);
  // Clear has also reset the line width: the old 100 twips would have put xmin at -100.
  EXPECT_EQ(list->Bounds().xmin, 0);
  EXPECT_EQ(list->Bounds().xmax, 100);
  // Adding without the invalidate flag leaves the owner alone.
  owner.changed = 0;
  list->invalidateOnAdd = false;
  list->LineTo(200, 0);
  EXPECT_EQ(owner.changed, 0);
}

TEST(DrawingListTest, GradientFillOwnsACopyAndReplaysThroughTheTransform) {
  DrawingGradient g;
  g.count = 2;
  g.ratios[0] = 0;
  g.ratios[1] = 255;
  // Channels run red, green, blue, alpha: an opaque red stop and a blue one at about half alpha.
  const uint8_t c0[4] = {255, 0, 0, 255}, c1[4] = {0, 0, 255, 127};
  for (int k = 0; k < 4; ++k) g.colors[0][k] = c0[k], g.colors[1][k] = c1[k];
  const Matrix box = DrawingList::GradientBoxMatrix(0, 0, 100, 100, 0);
  ListHolder list;
  ASSERT_TRUE(list->BeginGradientFill(box, false, g));
  list->MoveTo(0, 0);
  list->LineTo(2000, 0);
  list->LineTo(2000, 2000);
  list->EndFill();
  ASSERT_NE(list->Commands()[0].gradient, nullptr);
  EXPECT_EQ(list->Commands()[0].type, DrawingCommand::kBeginGradientFill);
  EXPECT_EQ(list->Commands()[0].words[0], 0);

  const Matrix t = ScaleAndMove();
  RecordingSink drawn;
  ASSERT_TRUE(list->Replay(t, HalfRed(), drawn));
  ASSERT_EQ(drawn.fills.size(), 1u);
  const FillStyle& f = drawn.fills[0].second;
  EXPECT_EQ(f.kind, FillStyle::kGradient);
  // The false passed to BeginGradientFill asks for a radial gradient, fill type 0x12 in the SWF
  // format.
  EXPECT_EQ(f.type, 0x12);
  EXPECT_EQ(f.stopCount, 2);
  EXPECT_EQ(f.ratios[1], 255);
  EXPECT_TRUE(f.transparent);
  EXPECT_EQ(f.colors[0], HalfRed().ApplyToColor(0xFF0000FFu));
  EXPECT_EQ(f.colors[1], HalfRed().ApplyToColor(0x7FFF0000u));
  Matrix want;
  // The box matrix comes first: it takes the gradient square to twips, and t then takes twips to
  // the target units.
  MatrixConcat(box, t, want);
  EXPECT_EQ(f.matrix.a, want.a);
  EXPECT_EQ(f.matrix.d, want.d);
  EXPECT_EQ(f.matrix.tx, want.tx);
  EXPECT_EQ(f.matrix.ty, want.ty);

  // Copies own their blocks: the copy outlives the original.
  DisplayObject other;
  DrawingList* copy = list->Copy(&other);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->Count(), list->Count());
  EXPECT_NE(copy->Commands()[0].gradient, list->Commands()[0].gradient);
  EXPECT_EQ(copy->Owner(), &other);
  EXPECT_EQ(other.changed, 1);
  // The original goes first, so a gradient block shared with the copy would be gone by the time it
  // is read below. The pointer is cleared to keep the holder from destroying the list again.
  DrawingList::Destroy(list.list);
  list.list = nullptr;
  const Rect& r = copy->Bounds();
  EXPECT_EQ(r.xmin, 0);
  EXPECT_EQ(r.xmax, 2000);
  EXPECT_EQ(r.ymax, 2000);
  EXPECT_EQ(copy->Commands()[0].gradient->gradient.colors[1][3], 127);
  EXPECT_FALSE(copy->Commands()[0].gradient->linear);
  DrawingList::Destroy(copy);
}

TEST(DrawingListTest, GradientKeepsAtMostEightStops) {
  DrawingGradient g;
  g.count = 10;
  ListHolder list;
  ASSERT_TRUE(list->BeginGradientFill(Matrix{}, true, g));
  EXPECT_EQ(list->Commands()[0].gradient->gradient.count, 8);
}

TEST(DrawingListTest, GradientMatrices) {
  // Box 100 x 50 pixels at (10, 20): the 32768-twip gradient square scaled
  // to 2000 x 1000 twips, centred at (60, 45) pixels.
  Matrix m = DrawingList::GradientBoxMatrix(10, 20, 100, 50, 0);
  EXPECT_EQ(m.a, 4000);  // 100 / 1638.4 in 16.16
  EXPECT_EQ(m.b, 0);
  EXPECT_EQ(m.c, 0);
  EXPECT_EQ(m.d, 2000);
  EXPECT_EQ(m.tx, 1200);
  EXPECT_EQ(m.ty, 900);
  // A quarter turn: x goes down, y goes left.
  m = DrawingList::GradientBoxMatrix(0, 0, 100, 50, 3.141592653589793 / 2);
  // cos(pi / 2) isn't exactly 0 in a double, hence the margin of 1. The box turns about its
  // centre, so tx and ty stay at half the box: 50 x 20 and 25 x 20.
  EXPECT_NEAR(m.a, 0, 1);
  EXPECT_NEAR(m.b, 4000, 1);
  EXPECT_NEAR(m.c, -2000, 1);
  EXPECT_NEAR(m.d, 0, 1);
  EXPECT_EQ(m.tx, 1000);
  EXPECT_EQ(m.ty, 500);
  // The general form.
  m = DrawingList::GradientMatrixFromMembers(1638.4, -819.2, 409.6, 3276.8, 10, -5);
  // Each scale member is divided by 1638.4, the gradient square in pixels: -819.2 gives -0.5, or
  // -0x8000. The move is only turned into twips.
  EXPECT_EQ(m.a, 0x10000);
  EXPECT_EQ(m.b, -0x8000);
  EXPECT_EQ(m.c, 0x4000);
  EXPECT_EQ(m.d, 0x20000);
  EXPECT_EQ(m.tx, 200);
  EXPECT_EQ(m.ty, -100);
  // Hostile numbers saturate instead of overflowing.
  m = DrawingList::GradientMatrixFromMembers(1e300, -1e300, 0.0 / 0.0, 0, 1e300, 0);
  // Converting a double that doesn't fit to an integer is undefined in C++, so the limits have to
  // be applied first. 0.0 / 0.0 is NaN, which compares false with any limit, and it becomes 0.
  EXPECT_EQ(m.a, INT32_MAX);
  EXPECT_EQ(m.b, INT32_MIN);
  EXPECT_EQ(m.c, 0);
  EXPECT_EQ(m.tx, INT32_MAX);
}

TEST(DrawingListTest, RunningOutOfMemoryEmptiesTheList) {
  ListHolder list;
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(list->LineTo(i, i));
  AllocFailAfter(0);
  const bool added = list->LineTo(100, 100);  // needs a bigger array
  // Failing is switched off before the first check, so that no failed check can leave it on for
  // later tests.
  AllocFailAfter(-1);
  EXPECT_FALSE(added);
  // The failed call drops the commands already stored as well, and the list can be used again
  // afterwards.
  EXPECT_EQ(list->Count(), 0);
  EXPECT_TRUE(RectIsEmpty(list->Bounds()));
  EXPECT_TRUE(list->LineTo(5, 5));
}

TEST(DrawingListTest, ObjectHelpersMakeCopyAndFree) {
  DisplayObject a, b;
  EXPECT_EQ(DrawingListOf(a), nullptr);
  EXPECT_TRUE(CopyDrawingList(a, b));  // nothing to copy
  EXPECT_EQ(b.drawingList, nullptr);
  DrawingList* list = EnsureDrawingList(a);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(EnsureDrawingList(a), list);
  EXPECT_EQ(list->Owner(), &a);
  list->LineTo(20, 20);
  ASSERT_TRUE(CopyDrawingList(a, b));
  ASSERT_NE(DrawingListOf(b), nullptr);
  EXPECT_EQ(DrawingListOf(b)->Count(), 1);
  EXPECT_EQ(DrawingListOf(b)->Owner(), &b);
  FreeDrawingList(a);
  FreeDrawingList(b);
  EXPECT_EQ(a.drawingList, nullptr);
  EXPECT_EQ(b.drawingList, nullptr);
}

namespace {

// A 40 x 30 pixel stage on white with one object at depth 1: the shape, or
// an empty sprite that the test draws into.
std::vector<uint8_t> StageMovie(const ShapeBuilder* shape) {
  MovieBuilder b(6);
  b.SetFrameRect(Rect{0, 40 * 20, 0, 30 * 20});
  b.AddTag(kTagSetBackgroundColor, {0xFF, 0xFF, 0xFF});
  if (shape)
    b.DefineShape(1, Rect{0, 40 * 20, 0, 30 * 20}, *shape);
  else
    b.AddTag(kTagDefineSprite, ControlTags::DefineSprite(1, 1, {}));
  Matrix m;
  m.tx = 15;  // off the pixel grid, so edges are anti-aliased
  m.ty = 7;
  b.AddTag(kTagPlaceObject, ControlTags::PlaceObject(1, 1, m));
  b.ShowFrame();
  return b.Build();
}

// UpdateScreen has to come first, since it makes the surface and draws what is dirty. The pixels
// are copied because later updates draw into the same bitmap.
std::vector<uint8_t> Pixels(TestHost& host) {
  host.UpdateScreen();
  const BitmapBuffer& bm = host.Surface()->bitmap;
  return std::vector<uint8_t>(bm.pixels, bm.pixels + static_cast<size_t>(bm.rowBytes) * bm.height);
}

DisplayObject* ObjectAtDepth1(TestHost& host) {
  DisplayObject* level = host.displayList.root.firstChild;
  return level ? level->firstChild : nullptr;
}

}  // namespace

TEST(DrawingListTest, ReplaysToTheSamePixelsAsTheDefinedShape) {
  // A green outline with a curve under a 2-pixel red line,
  // and a second, opaque blue triangle.
  ShapeBuilder s;
  const int green = s.AddSolidFill(0xFF00C000u);
  const int blue = s.AddSolidFill(0xFFFF0000u);
  const int red = s.AddLineStyle(40, 0xFF0000FFu);
  s.MoveTo(100, 100);
  s.SetFill1(green);
  s.SetLine(red);
  s.LineTo(500, 100);
  s.CurveTo(700, 300, 500, 500);
  s.LineTo(100, 500);
  s.LineTo(100, 100);
  s.MoveTo(400, 300);
  s.SetFill1(blue);
  s.SetLine(0);
  s.LineTo(780, 300);
  s.LineTo(600, 580);
  s.LineTo(400, 300);

  TestHost shapeHost;
  shapeHost.clientRect = Rect{0, 40, 0, 30};
  ASSERT_TRUE(shapeHost.ShowMovie(StageMovie(&s)));
  const std::vector<uint8_t> want = Pixels(shapeHost);

  TestHost drawHost;
  drawHost.clientRect = Rect{0, 40, 0, 30};
  ASSERT_TRUE(drawHost.ShowMovie(StageMovie(nullptr)));
  DisplayObject* clip = ObjectAtDepth1(drawHost);
  ASSERT_NE(clip, nullptr);
  ASSERT_EQ(clip->Kind(), kCharSprite);
  const std::vector<uint8_t> empty = Pixels(drawHost);
  DrawingList* list = EnsureDrawingList(*clip);
  ASSERT_NE(list, nullptr);
  list->BeginFill(false, 0x00C000, 100);
  list->LineStyle(40, 0xFF0000, 100, false);
  list->MoveTo(100, 100);
  list->LineTo(500, 100);
  list->CurveTo(700, 300, 500, 500);
  list->LineTo(100, 500);
  list->LineTo(100, 100);
  list->ClosePath();
  // The second BeginFill comes without an EndFill, so it also has to end the green fill.
  list->BeginFill(false, 0x0000FF, 100);
  list->LineStyle(0, 0, 100, true);
  list->MoveTo(400, 300);
  list->LineTo(780, 300);
  list->LineTo(600, 580);
  list->EndFill();
  const std::vector<uint8_t> got = Pixels(drawHost);
  EXPECT_NE(got, empty);  // the list was drawn at all
  ASSERT_EQ(got.size(), want.size());
  // Comparing with == inside EXPECT_TRUE keeps a failure from printing both bitmaps.
  EXPECT_TRUE(got == want);
  // Pixel (10, 10) lies well inside the green area: opaque green.
  const BitmapBuffer& bm = drawHost.Surface()->bitmap;
  // Red and blue are both 0 in this green, so the check doesn't depend on which of them comes
  // first in a pixel.
  const uint8_t* p = bm.pixels + 10 * bm.rowBytes + 10 * 4;
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 0xC0);
  EXPECT_EQ(p[2], 0);
  EXPECT_EQ(p[3], 255);

  // clear() leaves the empty stage.
  list->Clear();
  EXPECT_TRUE(Pixels(drawHost) == empty);
  FreeDrawingList(*clip);
}
