// The stage: action queues, background priority, dirty rectangles and the
// view matrix.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "StageFixture.h"
#include "graphics/raster/BitmapBuffer.h"
#include "movie/ActionQueue.h"
#include "movie/DisplayList.h"
#include "movie/MovieTimeline.h"

using stage_test::TrustedDomain;

namespace {

// The queue tests compare addresses into this array, not its values; kBytes + 8 is the end one
// past the last byte.
const uint8_t kBytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// The two movies serve as targets that differ only in version. The domain is declared before the
// queue and so outlives it, which matters for entries still queued when a test ends.
struct QueueTest : ::testing::Test {
  MovieTimeline movie5{nullptr};
  MovieTimeline movie6{nullptr};
  TrustedDomain domain;
  ActionQueue queue;
  void SetUp() override {
    movie5.version = 5;
    movie6.version = 6;
  }
  // Start addresses in queue order. An entry that was voided in place shows up as null.
  std::vector<const uint8_t*> Actions() const {
    std::vector<const uint8_t*> out;
    for (QueuedAction* a = queue.Head(); a; a = a->next) out.push_back(a->action);
    return out;
  }
};

TEST_F(QueueTest, AddKeepsEndAndRetainsDomain) {
  // In these tests -1 goes with a byte range, while a handler entry has an index there and null
  // for both pointers.
  ASSERT_TRUE(queue.Add(kBytes, kBytes + 3, &movie6, -1, &domain, nullptr));
  EXPECT_EQ(queue.Head()->actionEnd, kBytes + 3);
  EXPECT_EQ(domain.retains, 1);
  queue.Clear();
  EXPECT_EQ(domain.releases, 1);
  EXPECT_TRUE(queue.Empty());
}

TEST_F(QueueTest, RefusedEntries) {
  // Each row departs from an acceptable entry in one respect, so a refusal can be put down to that
  // respect alone.
  struct Case {
    const char* name;
    const uint8_t* action;
    const uint8_t* end;
    bool target;
    int32_t handler;
    bool version6;
    bool domain;
    bool locked;
  } cases[] = {
      {"no domain and the target has none", kBytes, kBytes + 1, true, -1, true, false, false},
      {"no target", kBytes, kBytes + 1, false, -1, true, true, false},
      {"handler for a version-5 clip", nullptr, nullptr, true, 1, false, true, false},
      {"locked", kBytes, kBytes + 1, true, -1, true, true, true},
      {"start without end", kBytes, nullptr, true, -1, true, true, false},
      {"end before start", kBytes + 2, kBytes, true, -1, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new queue for each row keeps the lock of one row from causing the refusal of the next.
    ActionQueue q;
    q.SetLocked(c.locked);
    EXPECT_FALSE(q.Add(c.action, c.end, c.target ? (c.version6 ? &movie6 : &movie5) : nullptr, c.handler,
                       c.domain ? &domain : nullptr, nullptr));
    EXPECT_TRUE(q.Empty());
  }
  // A refused entry must not keep a reference, because nothing would release it later.
  EXPECT_EQ(domain.retains, 0);
  // A handler entry for a version-6 clip is queued.
  EXPECT_TRUE(queue.Add(nullptr, nullptr, &movie6, 1, &domain, nullptr));
}

TEST_F(QueueTest, TargetDomainFromSource) {
  struct Source : ActionDomainSource {
    ActionDomain* domain;
    ActionDomain* DomainOf(Timeline&) override { return domain; }
  } source;
  source.domain = &domain;
  queue.SetDomainSource(&source);
  // With no domain passed in, the queue asks its source for the domain of the target. If the
  // source has none either, the entry is refused, as the last Add shows.
  EXPECT_TRUE(queue.Add(kBytes, kBytes + 1, &movie5, -1, nullptr, nullptr));
  EXPECT_EQ(queue.Head()->domain, &domain);
  source.domain = nullptr;
  EXPECT_FALSE(queue.Add(kBytes, kBytes + 1, &movie5, -1, nullptr, nullptr));
}

TEST_F(QueueTest, PrependPopAndAdvance) {
  ActionQueue deferred;
  queue.Add(kBytes + 0, kBytes + 8, &movie6, -1, &domain, nullptr);
  queue.Add(kBytes + 1, kBytes + 8, &movie6, -1, &domain, nullptr);
  deferred.Add(kBytes + 2, kBytes + 8, &movie6, -1, &domain, nullptr);
  deferred.Add(kBytes + 3, kBytes + 8, &movie6, -1, &domain, nullptr);
  // Prepending moves the whole deferred queue to the front and keeps its inner order: 0, 1 with 2,
  // 3 put before it gives 2, 3, 0, 1. The single release counted after PopFront shows that the
  // move itself released nothing.
  queue.PrependQueue(deferred);
  EXPECT_TRUE(deferred.Empty());
  EXPECT_EQ(Actions(), (std::vector<const uint8_t*>{kBytes + 2, kBytes + 3, kBytes + 0, kBytes + 1}));
  queue.PopFront();
  EXPECT_EQ(domain.releases, 1);
  // The pop took away kBytes + 2, so the head is kBytes + 3 and three bytes on is kBytes + 6. A
  // step of 100 stops at actionEnd instead of running past it.
  queue.Head()->Advance(3);
  EXPECT_EQ(queue.Head()->action, kBytes + 6);
  queue.Head()->Advance(100);
  EXPECT_EQ(queue.Head()->action, kBytes + 8);
  // Appending after a prepend into an empty queue keeps the order.
  ActionQueue empty;
  ActionQueue other;
  other.Add(kBytes, kBytes + 1, &movie6, -1, &domain, nullptr);
  empty.PrependQueue(other);
  // The entry taken over from the other queue must now count as the last one, or this Add would
  // lose it or end up in front of it.
  empty.Add(kBytes + 1, kBytes + 2, &movie6, -1, &domain, nullptr);
  EXPECT_EQ(empty.Count(), 2);
  EXPECT_EQ(empty.Head()->next->action, kBytes + 1);
}

TEST_F(QueueTest, RemoveTargetVoidsInPlace) {
  // Picks the middle entry by its address, so exactly one of the two movie6 entries counts as a
  // load action.
  struct LoadTest : LoadActionTest {
    bool IsLoadAction(const QueuedAction& e) override { return e.action == kBytes + 1; }
  } loads;
  queue.Add(kBytes + 0, kBytes + 8, &movie6, -1, &domain, nullptr);
  queue.Add(kBytes + 1, kBytes + 8, &movie6, -1, &domain, nullptr);
  queue.Add(kBytes + 2, kBytes + 8, &movie5, -1, &domain, nullptr);
  // Voided entries stay linked with their fields cleared, which is why the count remains 3. Their
  // domain is released at this point and not when the entry is popped.
  queue.RemoveTarget(&movie6, true, &loads);
  ASSERT_EQ(queue.Count(), 3);
  QueuedAction* a = queue.Head();
  EXPECT_EQ(a->action, nullptr);
  EXPECT_EQ(a->target, nullptr);
  EXPECT_EQ(a->domain, nullptr);
  EXPECT_EQ(a->next->action, kBytes + 1);  // a load event is kept
  EXPECT_EQ(a->next->next->target, &movie5);
  EXPECT_EQ(domain.releases, 1);
  // Without the exception for load actions the middle entry goes too. The head is already void and
  // must not be released again, so the total is 2 and not 3.
  queue.RemoveTarget(&movie6, false);
  EXPECT_EQ(queue.Head()->next->action, nullptr);
  EXPECT_EQ(domain.releases, 2);
}

TEST(StageTest, NewStage) {
  DisplayList list(nullptr);
  EXPECT_EQ(list.root.displayList, &list);
  EXPECT_EQ(list.root.parent, nullptr);
  EXPECT_EQ(list.root.visible, 1);
  EXPECT_EQ(list.root.tabIndex, -1);
  EXPECT_EQ(list.backgroundColor, 0xFFFFFFFFu);
  // 2000 is the extent at factor 1. It grows with the antialias factor, as the ViewMatrix test
  // checks.
  EXPECT_EQ(list.viewRect.xmax, 2000);
  EXPECT_EQ(list.viewRect.ymax, 2000);
  EXPECT_EQ(list.viewMatrix.a, 0x10000);
  EXPECT_EQ(list.focusRectEnabled, 1);
}

TEST(StageTest, BackgroundPriority) {
  DisplayList list(nullptr);
  list.SetBackgroundColor(0xFF0000FFu, 1);
  // An equal priority does not replace the colour, so the first caller at a level wins. Only a
  // higher priority overrides it.
  list.SetBackgroundColor(0xFFFF0000u, 1);
  EXPECT_EQ(list.backgroundColor, 0xFF0000FFu);
  EXPECT_EQ(list.backgroundPriority, 1);
  list.SetBackgroundColor(0xFFFF0000u, 2);
  EXPECT_EQ(list.backgroundColor, 0xFFFF0000u);
  list.ResetBackground();  // priority 2 stays
  EXPECT_EQ(list.backgroundColor, 0xFFFF0000u);
  // The priority is lowered directly, because a reset leaves a colour of priority 2 alone but
  // clears one of priority 1.
  list.backgroundPriority = 1;
  list.ResetBackground();
  EXPECT_EQ(list.backgroundColor, 0xFFFFFFFFu);
  EXPECT_EQ(list.backgroundPriority, 0);
  // A changed background affects the whole picture, so something must be waiting for a redraw by
  // now.
  EXPECT_GT(list.dirtyCount, 0);
}

// With factor 1 every added rectangle grows by 2 on each side.
Rect Grown(Rect r) {
  // The initialiser order of Rect is xmin, xmax, ymin, ymax: both x values first, not corner by
  // corner.
  return Rect{r.xmin - 2, r.xmax + 2, r.ymin - 2, r.ymax + 2};
}

bool Same(const Rect& a, const Rect& b) {
  return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

// InvalidateRect returns 1 when the rectangle was merged with another. It returns 0 both when it
// was stored separately and when it was ignored, so the count has to be checked as well.
TEST(StageTest, InvalidateMergesAndIgnores) {
  DisplayList list(nullptr);
  const Rect a{100, 200, 100, 200};
  EXPECT_EQ(list.InvalidateRect(a), 0);
  EXPECT_EQ(list.InvalidateRect(Rect{500, 600, 500, 600}), 0);
  EXPECT_EQ(list.dirtyCount, 2);
  // Inside the first one: merged with it.
  EXPECT_EQ(list.InvalidateRect(Rect{120, 150, 120, 150}), 1);
  EXPECT_EQ(list.dirtyCount, 2);
  EXPECT_TRUE(Same(list.dirtyRects[0], Grown(a)));
  // The area is that of the grown rectangle: 202 - 98 = 104 on each side.
  EXPECT_EQ(list.dirtyAreas[0], 104 * 104);
  // Outside the view after growing.
  EXPECT_EQ(list.InvalidateRect(Rect{2003, 2100, 0, 10}), 0);
  // 2003 - 2 = 2001 still lies beyond the view edge at 2000.
  EXPECT_EQ(list.dirtyCount, 2);
  // Clipped to the view.
  list.InvalidateRect(Rect{1900, 2500, 1900, 2500});
  // Growing comes before clipping: 1900 becomes 1898, and 2502 is cut to 2000. The union then runs
  // from the grown corner of the first rectangle, 98, to the view edge.
  EXPECT_TRUE(Same(list.dirtyRects[2], Rect{1898, 2000, 1898, 2000}));
  EXPECT_TRUE(Same(list.dirtyUnion, Rect{98, 2000, 98, 2000}));
}

// The list holds at most three rectangles. A fourth forces a merge, and the pair is chosen by
// closeness instead of by age or slot.
TEST(StageTest, FourthRectangleMergesClosestPair) {
  DisplayList list(nullptr);
  const Rect a{100, 200, 100, 200};
  const Rect d{100, 200, 300, 400};  // closest to a
  list.InvalidateRect(a);
  list.InvalidateRect(Rect{1000, 1100, 1000, 1100});
  list.InvalidateRect(Rect{1500, 1600, 100, 200});
  EXPECT_EQ(list.dirtyCount, 3);
  EXPECT_EQ(list.InvalidateRect(d), 1);
  ASSERT_EQ(list.dirtyCount, 3);
  // Grown, a covers y 98 to 202 and d covers y 298 to 402 over the same x range. Their union is
  // 104 by 304 and takes the slot of a, so the count stays at 3.
  EXPECT_TRUE(Same(list.dirtyRects[0], Rect{98, 202, 98, 402}));
  EXPECT_EQ(list.dirtyAreas[0], 104 * 304);
}

// Draws nothing. Begin logs its clip, so clips is the list of rectangles that were rendered, in
// order.
struct RecordingRenderer : StageRenderer {
  std::vector<Rect> clips;
  std::vector<std::pair<Rect, PackedRGBA>> fills;
  int32_t draws = 0;
  int32_t finishes = 0;
  void Begin(BitmapBuffer&, const Rect& clip) override { clips.push_back(clip); }
  void FillRect(const Rect& r, PackedRGBA c) override { fills.push_back({r, c}); }
  void DrawTree(DisplayObject&, const Matrix&, const ColorTransform&) override { ++draws; }
  void Finish() override { ++finishes; }
};

// After a redraw the rendered rectangles do not overlap and cover every
// rectangle that was added (grown and clipped to the view).
TEST(StageTest, RedrawRectanglesAreDisjointAndCover) {
  constexpr int32_t kSize = 120;
  // The fixed seed repeats the same trials on each run, so a trial number from a failure message
  // can be reproduced.
  std::mt19937 random(12345);
  for (int trial = 0; trial < 300; ++trial) {
    DisplayList list(nullptr);
    BitmapBuffer target;
    target.width = kSize;
    target.height = kSize;
    list.SetTargetBitmap(&target);
    // Whatever the setup left dirty is dropped before the renderer is attached. The recorded clips
    // then come from this trial's rectangles alone.
    list.RedrawDirtyRects(nullptr);  // no renderer yet: only clears
    RecordingRenderer renderer;
    list.renderer = &renderer;
    std::vector<Rect> inputs;
    // Two to six rectangles, so trials occur both within the three slots and beyond them, where
    // merging is forced.
    const int count = 2 + static_cast<int>(random() % 5);
    for (int i = 0; i < count; ++i) {
      const int32_t x = static_cast<int32_t>(random() % kSize);
      const int32_t y = static_cast<int32_t>(random() % kSize);
      const int32_t w = 1 + static_cast<int32_t>(random() % 50);
      const int32_t h = 1 + static_cast<int32_t>(random() % 50);
      const Rect r{x, x + w, y, y + h};
      list.InvalidateRect(r);
      // Expected coverage follows the same steps as the list: x = 0 with width 10 grows to -2..12
      // and is clipped to 0..12.
      Rect g = Grown(r);
      Rect clipped{g.xmin < 0 ? 0 : g.xmin, g.xmax > kSize ? kSize : g.xmax, g.ymin < 0 ? 0 : g.ymin,
                   g.ymax > kSize ? kSize : g.ymax};
      inputs.push_back(clipped);
    }
    list.RedrawDirtyRects(nullptr);
    const std::vector<Rect>& out = renderer.clips;
    ASSERT_FALSE(out.empty());
    EXPECT_LE(out.size(), 3u);
    for (size_t i = 0; i < out.size(); ++i) {
      for (size_t j = i + 1; j < out.size(); ++j) {
        const Rect& p = out[i];
        const Rect& q = out[j];
        // Upper bounds are exclusive, so rectangles that share an edge, such as 0..50 and 50..80,
        // do not overlap.
        EXPECT_FALSE(p.xmin < q.xmax && q.xmin < p.xmax && p.ymin < q.ymax && q.ymin < p.ymax)
            << "trial " << trial << " rectangles " << i << " and " << j << " overlap";
      }
    }
    for (const Rect& in : inputs) {
      // Checked pixel by pixel, because one added rectangle may be covered by pieces of several
      // rendered ones without lying inside any single one.
      for (int32_t y = in.ymin; y < in.ymax; ++y) {
        for (int32_t x = in.xmin; x < in.xmax; ++x) {
          bool covered = false;
          for (const Rect& o : out)
            covered = covered || (o.xmin <= x && x < o.xmax && o.ymin <= y && y < o.ymax);
          ASSERT_TRUE(covered) << "trial " << trial << " pixel " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(list.dirtyCount, 0);
    EXPECT_TRUE(RectIsEmpty(list.dirtyUnion));
    // The tree is drawn and finished once for each rendered rectangle, not once per redraw.
    EXPECT_EQ(renderer.draws, static_cast<int32_t>(out.size()));
    EXPECT_EQ(renderer.finishes, static_cast<int32_t>(out.size()));
  }
}

TEST(StageTest, RenderRectFillsBackgroundAndFocusBars) {
  DisplayList list(nullptr);
  BitmapBuffer target;
  target.width = 100;
  target.height = 100;
  list.SetTargetBitmap(&target);
  RecordingRenderer renderer;
  list.renderer = &renderer;
  list.backgroundColor = 0xFF112233u;
  list.tabFocusRect = Rect{10, 50, 10, 40};
  list.RenderRect(Rect{0, 100, 0, 100}, nullptr);
  // One fill for the background, then four bars, 3 wide, that lie inside the focus rectangle: the
  // top one spans y 10 to 13, the last one x 47 to 50.
  ASSERT_EQ(renderer.fills.size(), 5u);
  EXPECT_EQ(renderer.fills[0].second, 0xFF112233u);
  EXPECT_TRUE(Same(renderer.fills[1].first, Rect{10, 50, 10, 13}));
  EXPECT_EQ(renderer.fills[1].second, 0xFF00FFFFu);
  EXPECT_TRUE(Same(renderer.fills[4].first, Rect{47, 50, 10, 40}));
  // A transparent background is not filled.
  renderer.fills.clear();
  list.backgroundColor = 0;
  list.tabFocusRect = Rect{kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
  list.RenderRect(Rect{0, 100, 0, 100}, nullptr);
  EXPECT_TRUE(renderer.fills.empty());
  // The count includes the first RenderRect: the tree is drawn even when there is no background to
  // fill.
  EXPECT_EQ(renderer.draws, 2);
}

// Movie coordinates have 20 units to a pixel (11000 / 550), and scales are 16.16 fixed point. The
// window is wider in shape than the movie, so the two axes call for different scales, and each
// mode resolves that differently.
TEST(StageTest, ViewMatrix) {
  const Rect movie{0, 11000, 0, 8000};  // 550 x 400 pixels
  const Rect window{0, 800, 0, 400};
  struct Case {
    const char* name;
    Rect client;
    int32_t quality;
    int32_t flags;
    // Across, 65536 * 800 / 11000 gives 4766; down, 3276.8 rounds to 3277 (0x0CCD). showAll takes
    // the smaller and noBorder the larger, which overflows vertically: 200 - 4000 * 4766 / 65536
    // is about -91. noScale truncates 3276.8 to 3276. Right alignment gives 800 - 550 = 250.
    int32_t a, d, tx, ty;
  } cases[] = {
      // 65536 * 400 / 8000 = 3276.8; centred: 400 - 5500 * 3277 / 65536.
      {"showAll centred", window, 0, kScaleShowAll, 0x0CCD, 0x0CCD, 125, 0},
      {"exactFit", window, 0, kScaleExactFit, 4766, 0x0CCD, 0, 0},
      {"noBorder", window, 0, kScaleNoBorder, 4766, 4766, 0, -91},
      {"noScale", window, 0, kScaleNoScale, 3276, 3276, 125, 0},
      {"align left top", window, 0, kScaleShowAll | kAlignLeft | kAlignTop, 0x0CCD, 0x0CCD, 0, 0},
      {"align right bottom", window, 0, kScaleShowAll | kAlignRight | kAlignBottom, 0x0CCD, 0x0CCD, 250, 0},
      // Factor 4: 3204 x 1600 client, scale 13107, centre 1602 - 1100 = 502
      // rounded down to 500.
      {"quality 2 rounds to the factor", Rect{0, 801, 0, 400}, 2, kScaleShowAll, 13107, 13107, 500, 0},
      {"quality 2 noScale", window, 2, kScaleNoScale, 13107, 13107, 500, 0},
      // Empty client: the source in pixels.
      {"empty client", Rect{0, 0, 0, 0}, 0, kScaleShowAll, 3277, 3277, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayList list(nullptr);
    list.ComputeViewMatrix(movie, c.client, c.quality, c.flags);
    EXPECT_EQ(list.viewMatrix.a, c.a);
    EXPECT_EQ(list.viewMatrix.d, c.d);
    EXPECT_EQ(list.viewMatrix.b, 0);
    EXPECT_EQ(list.viewMatrix.c, 0);
    EXPECT_EQ(list.viewMatrix.tx, c.tx);
    EXPECT_EQ(list.viewMatrix.ty, c.ty);
    EXPECT_EQ(list.antialiasFactor, 1 << c.quality);
    // A multiple of the factor puts the movie's origin on a whole device pixel: 500 / 4 = 125.
    EXPECT_EQ(list.viewMatrix.tx % (1 << c.quality), 0);
    EXPECT_EQ(list.spanMode, c.quality == 0 ? 1 : 2);
    EXPECT_EQ(list.smoothing, c.quality == 0 ? 0 : 1);
    EXPECT_EQ(list.viewRect.xmax, 2000 << c.quality);
  }
}

TEST(StageTest, ViewMatrixUnchangedOrLocked) {
  const Rect movie{0, 11000, 0, 8000};
  DisplayList list(nullptr);
  list.ComputeViewMatrix(movie, Rect{0, 800, 0, 400}, 0, kScaleShowAll);
  EXPECT_GT(list.dirtyCount, 0);
  // Empties the dirty list, so that anything found in it after the next call must come from that
  // call.
  list.RedrawDirtyRects(nullptr);
  list.ComputeViewMatrix(movie, Rect{0, 800, 0, 400}, 0, kScaleShowAll);
  EXPECT_EQ(list.dirtyCount, 0);  // nothing changed: no invalidation
  list.viewLocked = 1;
  // Twice the client size would double the scale to about 0x199A, but the lock keeps the old
  // matrix.
  list.ComputeViewMatrix(movie, Rect{0, 1600, 0, 800}, 0, kScaleShowAll);
  EXPECT_EQ(list.viewMatrix.a, 0x0CCD);
  // A new factor is applied even when locked.
  list.ComputeViewMatrix(movie, Rect{0, 800, 0, 400}, 1, kScaleShowAll);
  EXPECT_EQ(list.antialiasFactor, 2);
  // Animated movies keep the plain path at factors above 1.
  list.viewLocked = 0;
  // Quality 2 switched smoothing on in the ViewMatrix test; the animation flag overrides that.
  list.animation = 1;
  list.ComputeViewMatrix(movie, Rect{0, 800, 0, 400}, 2, kScaleShowAll);
  EXPECT_EQ(list.smoothing, 0);
}

TEST(StageTest, DeviceRectDividesByFactor) {
  DisplayList list(nullptr);
  list.antialiasFactor = 4;
  const Rect r = list.DeviceRect(Rect{8, 40, 4, 16});
  EXPECT_TRUE(Same(r, Rect{2, 10, 1, 4}));
  Rect empty;
  RectSetEmpty(empty);
  // An empty rectangle must come out empty, not as its marker value divided by 4.
  EXPECT_TRUE(RectIsEmpty(list.DeviceRect(empty)));
}

}  // namespace

namespace {

TEST(StageTest, HitTestPointsAreScaled) {
  // Returns the object the search starts from, so a result of &list.root shows that the services
  // were asked, and null that they were not or that the result was dropped.
  struct HitServices : DisplayServices {
    std::vector<Point> points;
    DisplayObject* HitTest(DisplayObject& from, const Point& p, bool) override {
      points.push_back(p);
      return &from;
    }
  } services;
  DisplayList list(nullptr);
  list.services = &services;
  list.antialiasFactor = 4;
  // The factor was set by hand, so the view rectangle has to be recomputed to match it.
  list.ComputeViewRect();  // 0..8000 at factor 4
  EXPECT_EQ(list.FindObjectAt(Point{10, 20}), &list.root);
  EXPECT_EQ(services.points.back().x, 40);
  EXPECT_EQ(services.points.back().y, 80);
  // 2001 * 4 = 8004 lies past the view edge at 8000, while 2000 * 4 lies on it and still counts.
  // Only the button search makes this check; the object search below accepts the same point.
  EXPECT_EQ(list.FindButtonAt(Point{2001, 5}), nullptr);
  EXPECT_EQ(list.FindButtonAt(Point{2000, 5}), &list.root);
  EXPECT_EQ(list.FindObjectAt(Point{2001, 5}), &list.root);
}

TEST(StageTest, RemoveTimelineVoidsItsEntries) {
  stage_test::StageFixture s(6);
  s.Define(2, kCharSprite);
  DisplayObject* clip = s.Place(2, 1);
  static const uint8_t action[2] = {1, 2};
  // Kept from before the removal. Afterwards the address may be compared but no longer followed.
  Timeline* t = clip->timeline;
  ActionQueue* queues[] = {&s.list.initActionQueue, &s.list.constructQueue, &s.list.frameActionQueue,
                           &s.list.deferredQueue};
  // No domain is passed, so each queue has to obtain one for the clip. The fixture's services hand
  // out the counting domain, which makes the balance at the end meaningful.
  for (ActionQueue* q : queues) ASSERT_TRUE(q->Add(action, action + 2, t, -1, nullptr, nullptr));
  s.list.RemoveObject(s.level, 1);  // destroys the clip and its timeline
  // With the clip's timeline unlinked, the movie is at the head of the list again.
  EXPECT_EQ(s.list.timelines, &s.movie);
  for (ActionQueue* q : queues) {
    for (QueuedAction* a = q->Head(); a; a = a->next) EXPECT_NE(a->target, t);
  }
  // Voiding the four entries must give back the references they took, or the totals would differ.
  EXPECT_EQ(s.services.domain.retains, s.services.domain.releases);
}

}  // namespace
