// The frame step on the test host: timer periods, the frame clock (with its
// 31-bit wrap), stream-sound pacing, the order of the step, automatic
// quality, and the redraw path through the offscreen surface.
#include <gtest/gtest.h>

#include <cfenv>
#include <string>
#include <vector>

#include "movie/CorePlayer.h"
#include "movie/MovieHeader.h"
#include "support/TestHost.h"
#include "tools/moviebuild/ControlTags.h"
#include "tools/moviebuild/MovieBuilder.h"

namespace {

// `frames` frames at `rate` (8.8 fps); with a sprite of `spriteFrames`
// frames placed at depth 1 in frame 0 when spriteFrames > 0.
std::vector<uint8_t> Movie(int frames, uint16_t rate = 12 * 256, int spriteFrames = 0) {
  MovieBuilder b(6);
  b.SetFrameRate(rate);
  if (spriteFrames > 0) {
    std::vector<MovieBuilder::Tag> tags;
    for (int i = 0; i < spriteFrames; ++i) tags.push_back(MovieBuilder::Tag{kTagShowFrame, {}, false});
    b.AddTag(kTagDefineSprite, ControlTags::DefineSprite(1, static_cast<uint16_t>(spriteFrames), tags));
    PlaceObject2Fields place;
    place.characterId = 1;
    place.depth = 1;
    b.AddTag(kTagPlaceObject2, ControlTags::PlaceObject2(place));
  }
  for (int i = 0; i < frames; ++i) b.ShowFrame();
  return b.Build();
}

Timeline* SpriteAt(TestHost& host, int32_t depth) {
  DisplayObject* o = DisplayList::FindChild(host.rootMovie.displayObject, depth);
  return o ? o->timeline : nullptr;
}

TEST(FrameStepTest, TickPeriodIsATenthOfTheFramePeriodButNeverZero) {
  struct Case {
    uint16_t rate;
    int32_t period;
    int32_t tick;
  } cases[] = {{12 * 256, 83, 8}, {120 * 256, 8, 1}, {30 * 256, 33, 3}, {1 * 256, 1000, 100}};
  for (const Case& c : cases) {
    EXPECT_EQ(MovieHeader::FramePeriodFor(c.rate), c.period);
    TestHost host;
    ASSERT_TRUE(host.ShowMovie(Movie(2, c.rate)));
    ASSERT_EQ(host.timerStarts.size(), 1u);
    EXPECT_EQ(host.timerStarts[0].first, c.tick) << "rate " << c.rate;
    EXPECT_EQ(host.timerStarts[0].second, 400);
    EXPECT_EQ(host.frameTimerRunning, 1);
  }
  EXPECT_EQ(CorePlayer::TickPeriodFor(0), 1);
  EXPECT_EQ(CorePlayer::TickPeriodFor(9), 1);
}

TEST(FrameStepTest, FrameTimerNeedsAStartedMovie) {
  TestHost host;
  EXPECT_FALSE(host.StartFrameTimer());
  host.StartPlaying();
  EXPECT_EQ(host.frameTimerRunning, 0);
  EXPECT_TRUE(host.timerStarts.empty());
  // A host without a timer leaves the player stopped.
  TestHost noTimer;
  noTimer.timerResult = false;
  ASSERT_TRUE(noTimer.ShowMovie(Movie(2)));
  EXPECT_EQ(noTimer.frameTimerRunning, 0);
}

TEST(FrameStepTest, StopPlayingStopsTheTimerOnce) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(Movie(2)));
  host.StopPlaying();
  host.StopPlaying();
  EXPECT_EQ(host.timerStops, 1);
  EXPECT_EQ(host.frameTimerRunning, 0);
}

// Each step: ms to advance the clock before the tick, then the root's frame.
struct ClockStep {
  uint32_t advance;
  int32_t frame;
};

void RunClockTable(uint32_t startMs, const std::vector<ClockStep>& steps) {
  TestHost host(nullptr, startMs);
  ASSERT_TRUE(host.ShowMovie(Movie(20)));
  ASSERT_EQ(host.rootMovie.currentFrame, 0);
  uint32_t t = 0;
  for (const ClockStep& s : steps) {
    t += s.advance;
    host.Tick(s.advance);
    EXPECT_EQ(host.rootMovie.currentFrame, s.frame) << "start " << startMs << " at +" << t << " ms";
  }
}

TEST(FrameStepTest, FramesFollowTheClock) {
  // 12 fps: 83 ms. The first tick is due at once; then every 83 ms.
  RunClockTable(1000, {{0, 1}, {10, 1}, {10, 1}, {62, 1}, {1, 2}, {82, 2}, {1, 3}, {200, 4}, {83, 5}});
}

TEST(FrameStepTest, TheFrameClockSurvivesTheWrap) {
  // 31-bit wrap: 2^31 - 20 ms; the next frame time lies past the wrap.
  RunClockTable(0x7FFFFFECu, {{0, 1}, {5, 1}, {30, 1}, {47, 1}, {1, 2}, {83, 3}});
  // 32-bit wrap of the system clock too.
  RunClockTable(0xFFFFFFF0u, {{0, 1}, {5, 1}, {77, 1}, {1, 2}, {83, 3}});
}

TEST(FrameStepTest, StreamSoundPacesEveryTimeline) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(Movie(20, 12 * 256, 30)));
  Timeline* sprite = SpriteAt(host, 1);
  ASSERT_NE(sprite, nullptr);
  host.rootMovie.GotoFrame(4);
  host.rootMovie.Play(false);
  ASSERT_EQ(host.rootMovie.currentFrame, 4);
  const int32_t spriteBefore = sprite->currentFrame;
  host.playedBlocks[&host.rootMovie] = 7;
  const int32_t calls = host.doActionsCalls;
  host.Tick(0);  // the clock is not consulted while a stream paces
  EXPECT_EQ(host.rootMovie.currentFrame, 7);
  EXPECT_EQ(sprite->currentFrame, spriteBefore + 3);
  // The version-6 run before the frames, then one run after each frame.
  EXPECT_EQ(host.doActionsCalls, calls + 1 + 3);
}

TEST(FrameStepTest, PictureWaitsForASoundThatIsBehind) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(Movie(20)));
  host.rootMovie.GotoFrame(4);
  host.rootMovie.Play(false);
  host.playedBlocks[&host.rootMovie] = 4;
  const int32_t calls = host.doActionsCalls;
  host.Tick(500);
  EXPECT_EQ(host.rootMovie.currentFrame, 4);
  EXPECT_EQ(host.doActionsCalls, calls + 1);  // the version-6 actions still run
}

TEST(FrameStepTest, ATimelineWithItsOwnStreamWaitsForIt) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(Movie(20, 12 * 256, 30)));
  Timeline* sprite = SpriteAt(host, 1);
  ASSERT_NE(sprite, nullptr);
  // The root has no stream, so the sprite's stream would pace... unless
  // its movie plays whole; here the sprite is the pacer (first in the list
  // with a playing stream) and it is ahead of its sound.
  host.playedBlocks[sprite] = sprite->currentFrame;
  const int32_t rootBefore = host.rootMovie.currentFrame;
  host.Tick(100);
  EXPECT_EQ(host.rootMovie.currentFrame, rootBefore);
}

TEST(FrameStepTest, NothingHappensWhilePrintingPausedOrHeld) {
  struct Case {
    const char* what;
    void (*set)(TestHost&);
  } cases[] = {
      {"printing", [](TestHost& h) { h.printing = 1; }},
      {"debugger", [](TestHost& h) { h.debuggerHolds = true; }},
      {"paused", [](TestHost& h) { h.paused = 1; }},
      {"actions running", [](TestHost& h) { h.actionDepth = 1; }},
      {"script abort", [](TestHost& h) { h.scriptAbort = 1; }},
  };
  for (const Case& c : cases) {
    TestHost host;
    ASSERT_TRUE(host.ShowMovie(Movie(5)));
    c.set(host);
    const int32_t calls = host.doActionsCalls;
    host.Tick(1000);
    EXPECT_EQ(host.rootMovie.currentFrame, 0) << c.what;
    EXPECT_EQ(host.doActionsCalls, calls) << c.what;
    host.actionDepth = 0;
  }
}

TEST(FrameStepTest, StepOrder) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(Movie(5)));
  host.lastMouseButton = 0;
  host.dragPending = 1;
  host.traceSeams = true;
  host.Tick(100);
  const std::vector<std::string> expected = {"DebuggerPoll",
                                             "FlushTraceText",
                                             "PumpCameras",
                                             "PumpMicrophones",
                                             "PumpSettingsPanel",
                                             "ReapClosedConnections",
                                             "PollNetConnections",
                                             "PollLocalConnections",
                                             "DoActions",  // version-6 actions before the frame
                                             "FireAllIntervals",
                                             "DeliverSoundComplete",
                                             "DoActions",
                                             "FlushSharedObjects",
                                             "FlushRemoting",
                                             "ProcessURLRequests",
                                             "CollectGarbage",
                                             "RefreshBoundFields",
                                             "ApplyDrag",
                                             "TrackButtons",
                                             "DebuggerSuspendAfterFrame"};
  EXPECT_EQ(host.trace, expected);
  EXPECT_EQ(host.dragPending, 0);

  // Between frames only the pumps, fast intervals and sound-complete events run.
  host.trace.clear();
  host.Tick(10);
  const std::vector<std::string> between = {
      "DebuggerPoll",      "FlushTraceText",        "PumpCameras",        "PumpMicrophones",
      "PumpSettingsPanel", "ReapClosedConnections", "PollNetConnections", "PollLocalConnections",
      "FireFastIntervals", "DeliverSoundComplete",  "DoActions"};
  EXPECT_EQ(host.trace, between);
}

TEST(FrameStepTest, DeferredActionsRunBeforeFrameActions) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(Movie(5)));
  static const uint8_t frameAction[] = {0x07, 0x00};
  static const uint8_t deferredAction[] = {0x06, 0x00};
  host.beforeDoActions = [&](TestHost& h) {
    if (h.doActionsCalls != 2) return;  // the run after the frame
    h.displayList.frameActionQueue.Add(frameAction, frameAction + 2, &h.rootMovie, -1, nullptr, nullptr);
  };
  host.displayList.deferredQueue.Add(deferredAction, deferredAction + 2, &host.rootMovie, -1, nullptr,
                                     nullptr);
  host.doActionsCalls = 0;
  host.ran.clear();
  host.Tick(100);
  ASSERT_EQ(host.ran.size(), 2u);
  EXPECT_EQ(host.ran[0].action, deferredAction);
  EXPECT_EQ(host.ran[1].action, frameAction);
}

TEST(FrameStepTest, FloatingPointEnvironmentIsSetAndRestored) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(Movie(5)));
  int inside = -1;
  host.beforeDoActions = [&](TestHost&) { inside = std::fegetround(); };
  ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
  host.Tick(100);
  const int after = std::fegetround();
  std::fesetround(FE_TONEAREST);
  EXPECT_EQ(inside, FE_TONEAREST);
  EXPECT_EQ(after, FE_DOWNWARD);
}

TEST(FrameStepTest, AutomaticQualityDropsAndRises) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(Movie(200)));
  host.autoQuality = 1;
  // Slow: every clock read moves 100 ms on, more than the 83 ms period.
  host.clock.SetAutoStep(100);
  int slowFramesToDrop = 0;
  while (host.quality == 2 && slowFramesToDrop < 50) {
    host.Tick(83);
    ++slowFramesToDrop;
  }
  // More than 4 counted and more than 10 since the last change: the 12th.
  EXPECT_EQ(slowFramesToDrop, 12);
  EXPECT_EQ(host.quality, 0);
  EXPECT_EQ(host.displayList.antialiasFactor, 1);
  // Fast: no time passes inside a step.
  host.clock.SetAutoStep(0);
  int fastFramesToRise = 0;
  while (host.quality == 0 && fastFramesToRise < 50) {
    host.Tick(83);
    ++fastFramesToRise;
  }
  // 11 fast frames since the change: 33 > 23 frames counted.
  EXPECT_EQ(fastFramesToRise, 11);
  EXPECT_EQ(host.quality, 2);
  EXPECT_EQ(host.displayList.antialiasFactor, 4);
}

TEST(FrameStepTest, OffscreenSurfaceIsMadeOnceAndBlitsTheDirtyArea) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(Movie(5)));
  host.UpdateScreen();
  ASSERT_NE(host.Surface(), nullptr);
  EXPECT_EQ(host.surfacesMade, 1);
  EXPECT_EQ(host.Surface()->bitmap.width, 550);
  EXPECT_EQ(host.Surface()->bitmap.height, 400);
  EXPECT_EQ(host.displayList.targetBitmap, &host.Surface()->bitmap);
  // The whole view was dirty: the blit covers the bitmap.
  ASSERT_FALSE(host.Surface()->blits.empty());
  const Rect& blit = host.Surface()->blits.back();
  EXPECT_EQ(blit.xmin, 0);
  EXPECT_EQ(blit.ymin, 0);
  EXPECT_EQ(blit.xmax, 550);
  EXPECT_EQ(blit.ymax, 400);
  EXPECT_TRUE(RectIsEmpty(host.displayList.pendingScreenRect));
  // Nothing dirty: nothing to do.
  const size_t blits = host.Surface()->blits.size();
  host.UpdateScreen();
  EXPECT_EQ(host.Surface()->blits.size(), blits);
  EXPECT_EQ(host.surfacesMade, 1);
  // FreeBuffer drops the surface; the next redraw makes a new one.
  host.FreeBuffer();
  EXPECT_EQ(host.surfacesReleased, 1);
  EXPECT_EQ(host.displayList.targetBitmap, nullptr);
  host.UpdateScreen();
  EXPECT_EQ(host.surfacesMade, 2);
}

TEST(FrameStepTest, RenderDirtyRectOutsideTheBitmapDoesNothing) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(Movie(5)));
  ASSERT_TRUE(host.EnsureOffscreen(false));
  ASSERT_NE(host.Surface(), nullptr);
  const Rect outside{1000, 1100, 1000, 1100};
  host.RenderDirtyRect(&outside);
  EXPECT_TRUE(host.Surface()->blits.empty());
  EXPECT_TRUE(host.erases.empty());
  const Rect partly{500, 700, 300, 500};
  host.RenderDirtyRect(&partly);
  ASSERT_EQ(host.Surface()->blits.size(), 1u);
  EXPECT_EQ(host.Surface()->blits[0].xmax, 550);
  EXPECT_EQ(host.Surface()->blits[0].ymax, 400);
}

TEST(FrameStepTest, WithoutASurfaceOnlyTheBackgroundIsShown) {
  struct Case {
    const char* what;
    void (*set)(TestHost&);
  } cases[] = {
      {"host has none", [](TestHost& h) { h.offscreenFails = true; }},
      {"not allowed", [](TestHost& h) { h.canCreateOffscreen = false; }},
      {"not confirmed", [](TestHost& h) { h.confirmOffscreen = false; }},
  };
  for (const Case& c : cases) {
    TestHost host;
    ASSERT_TRUE(host.ShowMovie(Movie(5)));
    c.set(host);
    host.displayList.backgroundColor = 0xFF336699u;
    host.RenderDirtyRect(nullptr);
    ASSERT_EQ(host.erases.size(), 1u) << c.what;
    EXPECT_EQ(host.erases[0], 0xFF336699u) << c.what;
  }
}

TEST(FrameStepTest, AnEmptyVisibleRectWaitsForASize) {
  TestHost host;
  host.clientRect = Rect{kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
  EXPECT_TRUE(host.EnsureOffscreen(true));
  EXPECT_EQ(host.Surface(), nullptr);
  EXPECT_EQ(host.surfacesMade, 0);
}

TEST(FrameStepTest, RedrawThroughThePlatformInvalidatesTheWindow) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(Movie(5)));
  ASSERT_TRUE(host.EnsureOffscreen(false));
  host.displayList.InvalidateRect(Rect{0, 400, 0, 400});  // anti-aliased device pixels (x4)
  host.UpdateScreenViaPlatform();
  ASSERT_FALSE(host.invalidated.empty());
  EXPECT_EQ(host.invalidated.back().xmin, 0);
  EXPECT_GE(host.invalidated.back().xmax, 100);
}

TEST(FrameStepTest, EnableHandCursorReportsThePreviousSetting) {
  TestHost host;
  EXPECT_TRUE(host.EnableHandCursor(false));
  EXPECT_FALSE(host.EnableHandCursor(true));
  EXPECT_TRUE(host.EnableHandCursor(true));
  EXPECT_EQ(host.cursors.size(), 3u);
}

}  // namespace
