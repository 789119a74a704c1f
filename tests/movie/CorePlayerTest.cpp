// The player object on the test host: levels and loaders, loads into clips,
// queued calls, the view (zoom, actual size, stage resize), reset and URLs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/ChunkAllocator.h"
#include "foundation/CoreGlobals.h"
#include "movie/ClipActions.h"
#include "movie/CorePlayer.h"
#include "script/ScriptObject.h"
#include "support/TestHost.h"
#include "tools/moviebuild/ControlTags.h"
#include "tools/moviebuild/DefinitionBuilders.h"
#include "tools/moviebuild/MovieBuilder.h"

namespace {

// 550 x 400 pixels, 12 fps, `frames` empty frames.
std::vector<uint8_t> PlainMovie(int frames = 2) {
  // The 6 is the movie version, the same constructor argument that the font tests vary; no tags
  // other than the frame ends go in.
  MovieBuilder b(6);
  for (int i = 0; i < frames; ++i) b.ShowFrame();
  return b.Build();
}

// Follows nextLevel from the root movie, which is a member of the player, so the result has at
// least one entry and starts with level 0. It gives the chain order, which can differ from the
// order of level numbers.
std::vector<int32_t> ChainDepths(CorePlayer& p) {
  std::vector<int32_t> out;
  for (MovieTimeline* m = &p.rootMovie; m; m = m->nextLevel) out.push_back(m->depth);
  return out;
}

// Compares addresses and does not look inside t, so a test can still ask about a movie that
// DestroyMovie has just taken away.
bool InTimelines(CorePlayer& p, Timeline* t) {
  for (Timeline* u = p.displayList.timelines; u; u = u->nextTimeline)
    if (u == t) return true;
  return false;
}

// No movie is shown here, so these are the values that construction alone leaves behind. The root
// movie has to be in the timeline list and know its player before anything is loaded.
TEST(CorePlayerTest, ConstructionLinksTheRootMovie) {
  TestHost host;
  EXPECT_EQ(host.displayList.owner, &host);
  EXPECT_TRUE(InTimelines(host, &host.rootMovie));
  EXPECT_EQ(host.rootMovie.player, &host);
  EXPECT_EQ(host.rootMovie.depth, 0);
  EXPECT_EQ(host.quality, 2);
  EXPECT_EQ(host.stageFlags, 0);
  // An empty zoomRect is how the player says that no zoom is in force; the view tests below rely
  // on the same meaning.
  EXPECT_TRUE(RectIsEmpty(host.zoomRect));
  EXPECT_EQ(host.streamBufferTime, 5);
}

// Level 3 is asked for before level 1, yet the chain reads 0, 1, 3: each new level is linked
// directly behind level 0 and pushes the earlier ones back.
TEST(CorePlayerTest, LevelsChainAfterLevelZeroInInsertionOrder) {
  TestHost host;
  MovieTimeline* three = host.GetLevel(3, false, false);
  MovieTimeline* one = host.GetLevel(1, false, false);
  ASSERT_NE(three, nullptr);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(ChainDepths(host), (std::vector<int32_t>{0, 1, 3}));
  // FindLevel walks from the movie it is given and compares level numbers, so a gap such as 2
  // gives null rather than the next higher level.
  EXPECT_EQ(CorePlayer::FindLevel(&host.rootMovie, 3), three);
  EXPECT_EQ(CorePlayer::FindLevel(&host.rootMovie, 2), nullptr);
  EXPECT_TRUE(InTimelines(host, three));
  EXPECT_EQ(three->player, &host);
  // Asking again finds the same level.
  EXPECT_EQ(host.GetLevel(3, true, false), three);
  // The second request for level 3 must not link it again; a duplicate would show up here as a
  // fourth entry.
  EXPECT_EQ(ChainDepths(host), (std::vector<int32_t>{0, 1, 3}));
}

// Compares two separate lists: the children of the display list's root, which decide drawing, and
// the nextLevel chain, which is only for finding levels.
TEST(CorePlayerTest, LevelsDrawInLevelOrderWhateverTheChainOrder) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(PlainMovie()));
  const std::vector<uint8_t> bytes = PlainMovie();
  // The levels are made in falling order, so the rising draw order cannot come from adding each
  // one at the end. Each gets a movie of its own and is moved to frame 0 before the children are
  // read.
  for (int32_t n : {3, 1}) {
    MovieTimeline* level = host.GetLevel(n, false, false);
    ASSERT_NE(level, nullptr);
    ASSERT_TRUE(level->SetWholeMovie(bytes.data(), static_cast<uint32_t>(bytes.size())));
    level->Seek(0, false);
  }
  std::vector<int32_t> drawOrder;
  for (DisplayObject* o = host.displayList.root.firstChild; o; o = o->nextSibling)
    drawOrder.push_back(o->depth);
  EXPECT_EQ(drawOrder, (std::vector<int32_t>{0, 1, 3}));
  EXPECT_EQ(ChainDepths(host), (std::vector<int32_t>{0, 1, 3}));
}

// The range includes kMaxUserLevel itself and ends one below level 0. Passing true as the last
// argument admits kSettingsPanelLevel, but it does not make -1 acceptable.
TEST(CorePlayerTest, LevelNumbersOutOfRange) {
  TestHost host;
  EXPECT_EQ(host.GetLevel(-1, false, true), nullptr);
  EXPECT_EQ(host.GetLevel(kMaxUserLevel + 1, false, false), nullptr);
  EXPECT_NE(host.GetLevel(kMaxUserLevel, false, false), nullptr);
  EXPECT_NE(host.GetLevel(kSettingsPanelLevel, false, true), nullptr);
}

// The second argument of GetLevel decides what asking for level 0 does to a movie that is already
// showing: true hands back the root movie as it is, false clears the player first.
TEST(CorePlayerTest, LevelZeroOfAPlayingMovieResetsUnlessKept) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(PlainMovie()));
  // Level 2 and the loader are there so that the reset has something to remove besides the root
  // movie's own data.
  ASSERT_NE(host.GetLevel(2, false, false), nullptr);
  ASSERT_NE(host.NewLoaderMovie(7), nullptr);

  EXPECT_EQ(host.GetLevel(0, true, false), &host.rootMovie);
  EXPECT_EQ(ChainDepths(host), (std::vector<int32_t>{0, 2}));
  EXPECT_NE(host.rootMovie.buffer, nullptr);

  // The pointer is the same as before, because the root movie is part of the player and is emptied
  // rather than replaced. Level 2, the loader and the root's buffer are gone.
  EXPECT_EQ(host.GetLevel(0, false, false), &host.rootMovie);
  EXPECT_EQ(ChainDepths(host), (std::vector<int32_t>{0}));
  EXPECT_EQ(host.loaders, nullptr);
  EXPECT_EQ(host.rootMovie.buffer, nullptr);
}

TEST(CorePlayerTest, UnloadLevel) {
  TestHost host;
  host.GetLevel(1, false, false);
  host.GetLevel(5, false, false);
  EXPECT_EQ(ChainDepths(host), (std::vector<int32_t>{0, 5, 1}));  // new levels follow level 0
  host.UnloadLevel(4);                                            // no such level: nothing changes
  EXPECT_EQ(ChainDepths(host), (std::vector<int32_t>{0, 5, 1}));
  // Level 5 sits between 0 and 1 in the chain, so removing it has to join its neighbours; a lost
  // link would drop level 1 as well.
  host.UnloadLevel(5);
  EXPECT_EQ(ChainDepths(host), (std::vector<int32_t>{0, 1}));
  // Loaders are kept in a list of their own, so one is added to show that unloading level 0 clears
  // more than the chain.
  host.NewLoaderMovie(1);
  host.UnloadLevel(0);  // a full reset
  EXPECT_EQ(ChainDepths(host), (std::vector<int32_t>{0}));
  EXPECT_EQ(host.loaders, nullptr);
}

// Loaders hang from host.loaders, not from the level chain, and are found by number or by URL.
// DestroyMovie serves loaders and levels alike and must unlink a movie from whichever list holds
// it.
TEST(CorePlayerTest, LoadersAndImportSources) {
  TestHost host;
  MovieTimeline* a = host.NewLoaderMovie(1);
  MovieTimeline* b = host.NewLoaderMovie(2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(host.loaders, b);  // newest first
  // This field is a flag that marks the movie as a loader: b was made with number 2 and still
  // holds 1 here.
  EXPECT_EQ(b->loader, 1);
  EXPECT_TRUE(InTimelines(host, a));
  EXPECT_EQ(host.FindLoader(1), a);
  EXPECT_EQ(host.FindLoader(3), nullptr);

  ASSERT_TRUE(a->SetURLText("http://example.test/lib/Shared.qvx"));
  // The test does not free this buffer, so it belongs to the host from here on and comes from
  // AllocMem like the other strings. The URL needs 29 bytes with its terminator, well inside the
  // 64.
  host.playerURL = static_cast<char*>(AllocMem(64));
  std::strcpy(host.playerURL, "http://example.test/main.qvx");
  // The argument is relative, so it is completed from the directory of playerURL before it is
  // compared with the loader's full URL. Upper and lower case count as equal.
  EXPECT_EQ(host.FindLoaderByURL("LIB/shared.QVX"), a);
  EXPECT_EQ(host.FindLoaderByURL("lib/other.qvx"), nullptr);
  // A loader that ends its own load is unlinked as it goes.
  host.DestroyMovie(b);
  EXPECT_EQ(host.loaders, a);
  EXPECT_FALSE(InTimelines(host, b));
  MovieTimeline* level = host.GetLevel(6, false, false);
  // The level was the only one after the root movie, so unlinking it must leave nextLevel null.
  host.DestroyMovie(level);
  EXPECT_EQ(host.rootMovie.nextLevel, nullptr);

  // Each import gets the next number, and that number also names the target of the request: the
  // second one returns 2 and asks for _level2.
  EXPECT_EQ(host.LoadImportSource("lib/a.qvx"), 1);
  EXPECT_EQ(host.LoadImportSource("lib/b.qvx"), 2);
  ASSERT_EQ(host.urlRequests.size(), 2u);
  EXPECT_EQ(host.urlRequests[1].first, "lib/b.qvx");
  EXPECT_EQ(host.urlRequests[1].second, "_level2");
}

// Covers the movies that are made for a load before any data arrives. They differ in what
// loadTarget remembers, and the detached one is marked as a data load instead.
TEST(CorePlayerTest, MoviesForLoads) {
  TestHost host;
  // A default atom is undefined, and it is kept as such: the movie is made and joins the timelines
  // without a target.
  ScriptAtom none;
  MovieTimeline* m = host.NewMovieForValue(none);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->player, &host);
  EXPECT_TRUE(InTimelines(host, m));
  EXPECT_TRUE(m->loadTarget.IsUndefined());
  ScriptAtom level;
  level.SetNumber(2);
  MovieTimeline* v = host.NewMovieForValue(level);
  ASSERT_NE(v, nullptr);
  // The target stays a number and is not turned into a level at this point; no level 2 was made
  // beforehand.
  EXPECT_EQ(v->loadTarget.type, kAtomNumber);
  EXPECT_EQ(v->loadTarget.number, 2);
  MovieTimeline* d = host.NewDetachedMovie();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->dataLoad, 1);
  host.DestroyMovie(m);
  EXPECT_FALSE(InTimelines(host, m));
  // d is destroyed with the player (the sanitizer run checks for leaks).
}

TEST(CorePlayerTest, LoadIntoClipReplacesTheClipKeepingItsPlacement) {
  MovieBuilder b(6);
  // Character 1 is a sprite with a single empty frame, the smallest thing that gives the placed
  // object a timeline to load into.
  b.AddTag(kTagDefineSprite, ControlTags::DefineSprite(1, 1, {MovieBuilder::Tag{kTagShowFrame, {}, false}}));
  Matrix m;
  // Both offsets are non-zero, so a matrix that was reset instead of carried over would be
  // noticed.
  m.tx = 400;
  m.ty = 600;
  PlaceObject2Fields place;
  place.characterId = 1;
  place.depth = 5;
  place.matrix = &m;
  place.name = "holder";
  b.AddTag(kTagPlaceObject2, ControlTags::PlaceObject2(place));
  b.ShowFrame();
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(b.Build()));
  DisplayObject* old = DisplayList::FindChild(host.rootMovie.displayObject, 5);
  ASSERT_NE(old, nullptr);
  ASSERT_NE(old->timeline, nullptr);

  EXPECT_EQ(host.NewMovieForClip(nullptr), nullptr);
  // The load replaces the object at depth 5, so old is not used after this call and the object is
  // looked up again by its depth.
  MovieTimeline* movie = host.NewMovieForClip(old->timeline);
  ASSERT_NE(movie, nullptr);
  DisplayObject* placed = DisplayList::FindChild(host.rootMovie.displayObject, 5);
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->Kind(), kCharLoadedMovie);
  // The link has to hold in both directions: the placed object leads to the new movie, and the
  // movie leads back to the object that shows it.
  EXPECT_EQ(placed->timeline, movie);
  EXPECT_EQ(movie->displayObject, placed);
  ASSERT_NE(placed->name, nullptr);
  EXPECT_STREQ(placed->name, "holder");
  EXPECT_EQ(placed->matrix.tx, 400);
  EXPECT_EQ(placed->matrix.ty, 600);
  EXPECT_EQ(placed->character->copyFlag, 1);
}

// Every allocation of a load into a clip, a level and a loader failing in
// turn: each call either succeeds or returns null, and nothing leaks.
TEST(CorePlayerTest, OutOfMemoryAtEveryStep) {
  MovieBuilder b(6);
  b.AddTag(kTagDefineSprite, ControlTags::DefineSprite(1, 1, {MovieBuilder::Tag{kTagShowFrame, {}, false}}));
  PlaceObject2Fields place;
  place.characterId = 1;
  place.depth = 5;
  place.name = "holder";
  b.AddTag(kTagPlaceObject2, ControlTags::PlaceObject2(place));
  b.ShowFrame();
  const std::vector<uint8_t> bytes = b.Build();
  bool clipDone = false;
  // Every round uses a fresh host, so damage from one failure cannot hide in the next. With n = 0
  // the first allocation fails, with n = 1 the second, and so on until all three calls succeed;
  // 200 only bounds the search.
  for (int64_t n = 0; n < 200 && !clipDone; ++n) {
    TestHost host;
    ASSERT_TRUE(host.ShowMovie(bytes));
    DisplayObject* old = DisplayList::FindChild(host.rootMovie.displayObject, 5);
    ASSERT_NE(old, nullptr);
    // Armed after ShowMovie and the lookup, so that only the calls under test can run out of
    // memory.
    AllocFailAfter(n);
    MovieTimeline* movie = host.NewMovieForClip(old->timeline);
    MovieTimeline* level = host.GetLevel(2, false, false);
    MovieTimeline* loader = host.NewLoaderMovie(3);
    // Sends an event through whatever the failed calls left behind, so a half-linked movie or
    // level would be touched here.
    host.BroadcastEvent(kClipEventMouseDown, true);
    // Turns the failures off again before the checks and the host's destructor run.
    AllocFailAfter(-1);
    // A null result is a valid outcome of a round. A result that is not null must be fully linked,
    // which these three checks establish separately.
    if (movie) {
      DisplayObject* placed = DisplayList::FindChild(host.rootMovie.displayObject, 5);
      ASSERT_NE(placed, nullptr);
      EXPECT_EQ(placed->timeline, movie);
    }
    if (level) {
      EXPECT_EQ(CorePlayer::FindLevel(&host.rootMovie, 2), level);
    }
    if (loader) {
      EXPECT_EQ(host.FindLoader(3), loader);
    }
    clipDone = movie && level && loader;
  }
  // Guards against a loop that ends without one complete success, in which case the later failure
  // points would not have been reached.
  EXPECT_TRUE(clipDone);
}

TEST(CorePlayerTest, QueuedCallsRunWhenThePauseEndsSkippingDeadClips) {
  TestHost host;
  ScriptObject live(nullptr);
  // Builds a call in the form QueueCall takes over: the record, its name and its arguments each
  // come from AllocMem, because the player frees them after the run. The clip reference passes to
  // the record too, which is why the test releases nothing.
  auto makeCall = [](const char* name, ClipReference* clip) {
    auto* call = new (AllocMem(sizeof(QueuedCall))) QueuedCall;
    call->functionName = static_cast<char*>(AllocMem(std::strlen(name) + 1));
    std::strcpy(call->functionName, name);
    call->clip = clip;
    call->argc = 1;
    call->args = new (AllocMem(sizeof(ScriptAtom))) ScriptAtom;
    call->args[0].SetNumber(1);
    return call;
  };
  // Both references name the same live object and only one is detached. The skipping must
  // therefore go by the reference of the call and not by the object.
  ClipReference* alive = ClipReference::Create(&live);
  ClipReference* dead = ClipReference::Create(&live);
  ASSERT_NE(alive, nullptr);
  ASSERT_NE(dead, nullptr);
  dead->Detach();

  // The pause has to come first, so that the three calls collect in the queue; the empty callsRun
  // below confirms that none ran early.
  host.SetPaused(true);
  // A call without a clip has nothing that could have died, so it runs.
  host.QueueCall(makeCall("first", nullptr));
  host.QueueCall(makeCall("gone", dead));
  host.QueueCall(makeCall("third", alive));
  EXPECT_TRUE(host.callsRun.empty());
  const int32_t before = host.doActionsCalls;
  host.SetPaused(false);
  EXPECT_EQ(host.callsRun, (std::vector<std::string>{"first", "third"}));
  // The skipped call brings no action run of its own, so three queued calls add 2 and not 3.
  EXPECT_EQ(host.doActionsCalls, before + 2);  // the queued actions run after each call
  EXPECT_EQ(host.queuedCalls, nullptr);        // the records took the references and freed them
}

// Starts each test with a movie of 550 x 400 pixels, which is 11000 x 8000 twips at 20 twips per
// pixel. Window sizes below are in pixels, zoomRect is in twips.
class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.ShowMovie(PlainMovie())); }
  int32_t ZoomWidth() const { return host.zoomRect.xmax - host.zoomRect.xmin; }
  TestHost host;
};

TEST_F(ViewTest, ZoomingInStopsAtTwentyTimes) {
  // The order is xmin, xmax, ymin, ymax, so this window has exactly the movie's size in pixels.
  host.clientRect = Rect{0, 550, 0, 400};
  host.UpdateView(0);
  int32_t last = 11000;
  for (int i = 0; i < 12; ++i) {
    // 0x8000 is one half in 16.16 fixed point, so each call halves the visible width: 5500, 2750,
    // 1375, about 687. The fifth would give about 343, and the limit holds it at 11000 / 20 = 550.
    host.ZoomAt(0x8000, nullptr);
    ASSERT_FALSE(RectIsEmpty(host.zoomRect));
    // Less or equal, because the width stays at 550 in the rounds after the limit is reached.
    EXPECT_LE(ZoomWidth(), last);
    last = ZoomWidth();
  }
  EXPECT_EQ(ZoomWidth(), 550);  // one pixel per twip
  // Inside the frame.
  EXPECT_GE(host.zoomRect.xmin, 0);
  EXPECT_LE(host.zoomRect.xmax, 11000);
}

TEST_F(ViewTest, ZoomAroundAPointStaysInsideTheFrame) {
  host.UpdateView(0);
  const Point corner{0, 0};
  // An area centred on the window's corner would reach past the frame. It is moved back instead of
  // being cut, so it starts at 0 and keeps its full width of 5500.
  host.ZoomAt(0x8000, &corner);
  EXPECT_EQ(host.zoomRect.xmin, 0);
  EXPECT_EQ(host.zoomRect.ymin, 0);
  EXPECT_NEAR(ZoomWidth(), 5500, 4);  // half of the 11000-twip frame, less the inverse matrix rounding
}

TEST_F(ViewTest, ShowAllAfterZoomRestoresTheFrame) {
  host.UpdateView(0);
  // A copy, not a reference, because the zooms below change the player's matrix in place.
  const Matrix full = host.displayList.viewMatrix;
  host.ZoomAt(0x8000, nullptr);
  host.ZoomAt(0x8000, nullptr);
  EXPECT_NE(host.displayList.viewMatrix.a, full.a);
  host.ResetZoom();
  EXPECT_TRUE(RectIsEmpty(host.zoomRect));
  EXPECT_EQ(host.displayList.viewMatrix.a, full.a);
  EXPECT_EQ(host.displayList.viewMatrix.tx, full.tx);
  // Zooming out past the frame is Show All too.
  host.ZoomAt(0x20000, nullptr);
  // 0x20000 is a factor of 2, which asks for 22000 twips of an 11000-twip frame. That counts as no
  // zoom, so the rectangle stays empty instead of growing past the frame.
  EXPECT_TRUE(RectIsEmpty(host.zoomRect));
}

TEST_F(ViewTest, ActualSizeInALargerWindowIsScaleOneCentred) {
  host.clientRect = Rect{0, 800, 0, 600};
  host.ViewActualSize();
  // The scale mode is only part of stageFlags, so it is masked out before the comparison;
  // alignment bits share the same field.
  EXPECT_EQ(host.stageFlags & kScaleModeMask, kScaleNoScale);
  const Matrix& v = host.displayList.viewMatrix;
  // The view matrix maps twips to antialiasing subpixels, 4 to a pixel here. Scale and offsets
  // both carry this factor, so the offsets are divided by it to get pixels.
  const int32_t f = host.displayList.antialiasFactor;
  EXPECT_EQ(f, 4);
  // With a factor of 4 this is 262144 / 20 = 13107 after integer division.
  EXPECT_EQ(v.a, f * 65536 / 20);  // 20 twips per pixel
  // Centred: the movie's left edge at (800 - 550) / 2 pixels, top at (600 - 400) / 2.
  EXPECT_NEAR(v.tx / f, 125, 1);
  EXPECT_NEAR(v.ty / f, 100, 1);
  // Zooming leaves no-scale for show-all.
  host.ZoomAt(0x8000, nullptr);
  EXPECT_EQ(host.stageFlags & kScaleModeMask, kScaleShowAll);
}

TEST_F(ViewTest, NoScaleResizeSendsOnResizeOncePerChange) {
  host.stageFlags = kScaleNoScale;
  host.clientRect = Rect{0, 400, 0, 300};
  host.UpdateView(0);
  // Taken after the first UpdateView, since going to a 400-pixel window may itself have counted as
  // a change.
  const int32_t start = host.stageResizes;
  EXPECT_EQ(host.lastStageWidth, 400);
  host.clientRect = Rect{0, 500, 0, 300};
  host.UpdateView(0);
  EXPECT_EQ(host.stageResizes, start + 1);
  // The same size a second time must not count; the player compares with the last stage size it
  // stored.
  host.UpdateView(0);
  EXPECT_EQ(host.stageResizes, start + 1);
  EXPECT_EQ(host.lastStageWidth, 500);
  // Other scale modes: the stage is the movie's size and nothing is sent.
  host.stageFlags = kScaleShowAll;
  // The window grows to 640 x 480, but outside no-scale the stage reports the movie's own 550 x
  // 400, whatever the window is.
  host.clientRect = Rect{0, 640, 0, 480};
  host.UpdateView(0);
  EXPECT_EQ(host.stageResizes, start + 1);
  EXPECT_EQ(host.lastStageWidth, 550);
  EXPECT_EQ(host.lastStageHeight, 400);
}

TEST_F(ViewTest, ResetClearsZoomAndLevelsButKeepsStageFlags) {
  host.stageFlags = kScaleExactFit | kAlignLeft;
  host.ZoomAt(0x8000, nullptr);
  host.GetLevel(4, false, false);
  // A baseline, because only the one stop made by Reset is of interest.
  const int32_t stops = host.timerStops;
  host.Reset();
  EXPECT_TRUE(RectIsEmpty(host.zoomRect));
  EXPECT_EQ(ChainDepths(host), (std::vector<int32_t>{0}));
  // Scale mode and alignment both outlive the reset. ZoomAt did not change them either: it trades
  // no-scale for show-all, but leaves exact fit alone.
  EXPECT_EQ(host.stageFlags, kScaleExactFit | kAlignLeft);
  EXPECT_EQ(host.timerStops, stops + 1);
  EXPECT_EQ(host.frameTimerRunning, 0);
  // The flag is raised only while Reset runs; left at 1, it would make the player look as if it
  // were still resetting.
  EXPECT_EQ(host.resetting, 0);
}

// No-scale with a window of a new size is just the case in which UpdateView reports a resize, so
// the count of 0 shows that Reset keeps quiet about it.
TEST(CorePlayerTest, ResetSendsNoResize) {
  TestHost host;
  host.stageFlags = kScaleNoScale;
  host.clientRect = Rect{0, 300, 0, 200};
  host.Reset();
  EXPECT_EQ(host.stageResizes, 0);
}

// One resolution: the player's own URL, the base (null when none is set), the URL asked for and
// the full URL expected.
struct UrlCase {
  const char* player;
  const char* base;
  const char* url;
  const char* resolved;
};

// A plain name is completed from the base's directory if there is one, otherwise from the
// player's; a base of "." means the player's directory as well. A leading slash keeps only scheme
// and host, and a URL with its own scheme passes unchanged.
TEST(CorePlayerTest, UrlResolution) {
  const UrlCase cases[] = {
      {"http://h.test/dir/movie.qvx", nullptr, "a.qvx", "http://h.test/dir/a.qvx"},
      {"http://h.test/dir/movie.qvx", ".", "a.qvx", "http://h.test/dir/a.qvx"},
      {"http://h.test/dir/movie.qvx", "http://other.test/x/", "a.qvx", "http://other.test/x/a.qvx"},
      {"http://h.test/dir/movie.qvx", nullptr, "/root.qvx", "http://h.test/root.qvx"},
      {"http://h.test/dir/movie.qvx", nullptr, "ftp://f.test/b", "ftp://f.test/b"},
  };
  for (const UrlCase& c : cases) {
    // A new host for each case, so that a base set by one row does not reach the next.
    TestHost host;
    host.playerURL = static_cast<char*>(AllocMem(std::strlen(c.player) + 1));
    std::strcpy(host.playerURL, c.player);
    if (c.base) {
      host.baseURL = static_cast<char*>(AllocMem(std::strlen(c.base) + 1));
      std::strcpy(host.baseURL, c.base);
    }
    // ResolveURL hands back a buffer that the caller must release with FreeMem.
    char* out = nullptr;
    ASSERT_TRUE(host.ResolveURL(c.url, &out));
    EXPECT_STREQ(out, c.resolved) << c.url << " base " << (c.base ? c.base : "(none)");
    FreeMem(out);
  }
  // Without a base, relative mode leaves the URL as it is.
  TestHost host;
  // Even an unchanged URL comes back in a buffer that the caller has to free.
  char* out = nullptr;
  ASSERT_TRUE(host.ResolveURLIfRelativeMode("a.qvx", &out));
  EXPECT_STREQ(out, "a.qvx");
  FreeMem(out);
}

TEST(CorePlayerTest, VersionVariable) {
  TestHost host;
  ScriptObject object(nullptr);
  // The object is on the stack and only lent to the root movie, so that the variable can be read
  // back without loading anything.
  host.rootMovie.scriptObject = &object;
  host.SetVersionVariable(&host.rootMovie);
  ScriptAtom value;
  ASSERT_TRUE(object.GetMemberValue("$version", &value));
  char* text = value.DupString();
  EXPECT_STREQ(text, "WIN 6,0,4,0");
  FreeMem(text);
  // Must be undone before the test ends: object is declared after host and so is destroyed first,
  // which would leave the host's destructor with a pointer to a dead object.
  host.rootMovie.scriptObject = nullptr;
}

TEST(CorePlayerTest, GotoFrameRunsActionsAndAsksForARepaint) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(PlainMovie(5)));
  // Showing the movie may already have run actions, so only the difference counts.
  const int32_t calls = host.doActionsCalls;
  host.GotoFrame(3);
  EXPECT_EQ(host.rootMovie.currentFrame, 3);
  EXPECT_EQ(host.doActionsCalls, calls + 1);
  // A depth above 0 means that actions are already running. The jump still takes place, but its
  // actions are left to the run in progress instead of starting a nested one.
  host.actionDepth = 1;  // inside actions: nothing more runs
  host.GotoFrame(1);
  EXPECT_EQ(host.rootMovie.currentFrame, 1);
  EXPECT_EQ(host.doActionsCalls, calls + 1);
  // The depth was set by hand with no actions really running, so it is put back before the host
  // goes away.
  host.actionDepth = 0;
}

}  // namespace

namespace {

TEST(CorePlayerTest, HoldsTheCoreGlobalsForItsLifetime) {
  // Declared outside the inner block, so that it outlives the host and its count can be read after
  // the host's destructor has run.
  CoreGlobals globals;
  {
    TestHost host(&globals);
    EXPECT_EQ(globals.RefCount(), 1);
    ASSERT_TRUE(host.ShowMovie(PlainMovie(3)));
    // A tick and a new level come between the two counts, so a reference taken by either and not
    // given back would keep the final count above 0.
    host.Tick(100);
    host.GetLevel(1, false, false);
  }
  EXPECT_EQ(globals.RefCount(), 0);
}

TEST(TestHostTest, RecordsHostCallsAndAnswersDialogsFromItsScript) {
  // The second argument is the starting time of the host's clock in milliseconds.
  TestHost host(nullptr, 5000);
  EXPECT_EQ(GetClock().Milliseconds(), 5000u);  // the host's clock is the time source
  host.LaunchURL("http://h.test/", "_blank", "a=1", 3);
  // A URL with the command prefix goes to hostCommands without the prefix and is not recorded as a
  // launch, so launches still has one entry.
  host.LaunchURL("KTCommand:quit", "", nullptr, 0);
  ASSERT_EQ(host.launches.size(), 1u);
  EXPECT_EQ(host.launches[0].window, "_blank");
  EXPECT_EQ(host.launches[0].postData, "a=1");
  ASSERT_EQ(host.hostCommands.size(), 1u);
  EXPECT_EQ(host.hostCommands[0].first, "quit");
  // The answers are used up from the front, one for each question; an empty list answers false.
  host.abortAnswers = {true, false};
  EXPECT_TRUE(host.AskAbortSlowScript());
  EXPECT_FALSE(host.AskAbortSlowScript());
  EXPECT_FALSE(host.AskAbortSlowScript());  // no more answers: go on
  host.printAnswers = {1};
  EXPECT_EQ(host.PrintDialog(nullptr), 1);
  // With the list used up, the print dialog answers 0.
  EXPECT_EQ(host.PrintDialog(nullptr), 0);
}

// A movie whose first frame holds a debugger-enable tag with `password`.
std::vector<uint8_t> MovieWithPassword(const char* password) {
  MovieBuilder b(6);
  std::vector<uint8_t> body = {0, 0};
  // The + 1 takes the terminating zero along, so the password ends inside the tag.
  body.insert(body.end(), password, password + std::strlen(password) + 1);
  b.AddTag(64, body);
  b.ShowFrame();
  return b.Build();
}

TEST(CorePlayerTest, OnlyTheLevelZeroMovieNamesTheDebuggerPassword) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(MovieWithPassword("secret")));
  ASSERT_EQ(host.debuggerPasswords, std::vector<std::string>{"secret"});
  const std::vector<uint8_t> other = MovieWithPassword("other");
  MovieTimeline* level = host.GetLevel(1, false, false);
  ASSERT_NE(level, nullptr);
  ASSERT_TRUE(level->SetWholeMovie(other.data(), static_cast<uint32_t>(other.size())));
  // The seek makes the level run the tags of its first frame, including the password tag. The list
  // must stay as it was: only level 0 may add to it.
  level->Seek(0, false);
  EXPECT_EQ(host.debuggerPasswords, std::vector<std::string>{"secret"});
}

TEST(CorePlayerTest, StartSoundTagsAndButtonlessStartsReachTheMixer) {
  TestHost host;
  MovieBuilder b(6);
  // Sound 7 has a header but no sample data, which is enough for a start to be recorded.
  b.AddTag(kTagDefineSound, DefinitionBuilders::Sound(7, 0x0F, 100, 0, {}));
  // SOUNDINFO with a loop count of 3; then a start of an id that is no sound.
  b.AddTag(kTagStartSound, {7, 0, 0x04, 3, 0});
  // No character 8 exists, so this tag is passed over and a single start is expected.
  b.AddTag(kTagStartSound, {8, 0, 0});
  b.ShowFrame();
  b.ShowFrame();
  ASSERT_TRUE(host.ShowMovie(b.Build()));
  ASSERT_EQ(host.soundStarts.size(), 1u);
  EXPECT_EQ(host.soundStarts[0].soundId, 7u);
  EXPECT_EQ(host.soundStarts[0].timeline, &host.rootMovie);
  EXPECT_EQ(host.soundStarts[0].info.loopCount, 3);
  // A start from a tag has no script sound object behind it, so the pointer is null.
  EXPECT_EQ(host.soundStarts[0].soundObject, nullptr);
  // A script start: offset in seconds becomes the in point, loops stored.
  EXPECT_TRUE(host.rootMovie.StartSound(nullptr, 7, 2.0, 4));
  ASSERT_EQ(host.soundStarts.size(), 2u);
  // The in point counts samples at 44100 per second: 2.0 seconds give 88200.
  EXPECT_EQ(host.soundStarts[1].info.inPoint, 88200u);
  EXPECT_EQ(host.soundStarts[1].info.loopCount, 4);
  EXPECT_FALSE(host.rootMovie.StartSound(nullptr, 8, 0, 0));
  host.rootMovie.soundsDisabled = 1;
  EXPECT_FALSE(host.rootMovie.StartSound(nullptr, 7, 0, 0));
  // Neither the undefined id nor the disabled movie reached the host; both were turned down before
  // the mixer was asked.
  EXPECT_EQ(host.soundStarts.size(), 2u);
}

TEST(CorePlayerTest, AnObjectTargetHoldsItsOwnerMoviesHandle) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(PlainMovie()));
  ScriptAtom object;
  object.SetNewObject(&host);
  MovieTimeline* movie = host.NewMovieForObject(object);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->objectTarget, 1);
  ASSERT_NE(movie->objectOwner, nullptr);
  // The load keeps the handle of the movie that owns the target object, not a bare pointer to that
  // movie.
  EXPECT_EQ(movie->objectOwner->movie, &host.rootMovie);
  // One reference belongs to the root movie itself and one to the load; destroying the loading
  // movie below gives the second back.
  EXPECT_EQ(movie->objectOwner->refCount, 2);
  EXPECT_TRUE(movie->loadTarget.IsObject());
  host.DestroyMovie(movie);
  ASSERT_NE(host.rootMovie.handle, nullptr);
  EXPECT_EQ(host.rootMovie.handle->refCount, 1);
}

// A player whose running code belongs to a domain of its own.
class DomainHost : public TestHost {
 public:
  // Returns whatever the test puts into domain; while it is null, no domain is current. The two
  // counters below do not touch the pointer they get, so it need not lead to a real domain.
  SecurityDomain* CurrentDomain() override { return domain; }
  void RetainDomain(SecurityDomain*) override { ++retained; }
  void ReleaseDomain(SecurityDomain*) override { --retained; }
  SecurityDomain* domain = nullptr;
  int32_t retained = 0;
};

TEST(CorePlayerTest, ANewLevelTakesTheCurrentDomain) {
  DomainHost host;
  ASSERT_TRUE(host.ShowMovie(PlainMovie()));
  MovieTimeline* plain = host.GetLevel(1, false, false);
  ASSERT_NE(plain, nullptr);
  // With no current domain a level may have no script object at all, so both forms count as having
  // no domain.
  EXPECT_TRUE(!plain->scriptObject || !plain->scriptObject->securityDomain);
  int marker = 0;
  // Only the address matters: it is stored and compared but must not be dereferenced, since there
  // is just an int behind it.
  host.domain = reinterpret_cast<SecurityDomain*>(&marker);
  MovieTimeline* level = host.GetLevel(2, false, false);
  ASSERT_NE(level, nullptr);
  ASSERT_NE(level->scriptObject, nullptr);
  EXPECT_EQ(level->scriptObject->securityDomain, host.domain);
  // Only level 2 holds a reference; level 1 was made while no domain was current.
  EXPECT_EQ(host.retained, 1);
  host.UnloadLevel(2);
  // Unloading the level must release what creating it retained, or the count would stay at 1.
  EXPECT_EQ(host.retained, 0);
}

}  // namespace
