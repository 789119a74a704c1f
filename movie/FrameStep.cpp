// The frame step and the path from dirty rectangles to the window.
//
// The host ticks ten times per frame; each tick runs DoPlay, which services
// the pumps, decides whether a frame is due (by the frame clock or by the
// played blocks of the stream sound that paces the movie), advances every
// timeline, runs the queued actions and redraws what changed.
//
// The frame clock keeps 31-bit milliseconds like the system timer it was
// made for; "before" is decided on the 31-bit difference, so the comparison
// holds across the wrap (every 24.8 days) as long as the two times are less
// than 12 days apart.
#include <cfenv>

#include "foundation/ChunkAllocator.h"
#include "foundation/Clock.h"
#include "graphics/raster/BitmapBuffer.h"
#include "movie/ClipActions.h"
#include "movie/CorePlayer.h"
#include "movie/MovieHeader.h"

namespace {

constexpr uint32_t kClockMask = 0x7FFFFFFFu;

int32_t Now31() {
  return static_cast<int32_t>(GetClock().Milliseconds() & kClockMask);
}

// a is before b on the 31-bit clock.
bool Before(int32_t a, int32_t b) {
  const uint32_t diff = (static_cast<uint32_t>(a) - static_cast<uint32_t>(b)) & kClockMask;
  return diff >= 0x40000000u;
}

int32_t Add31(int32_t a, int32_t b) {
  return static_cast<int32_t>((static_cast<uint32_t>(a) + static_cast<uint32_t>(b)) & kClockMask);
}

// Round to nearest with exceptions held for the step; the caller's
// environment is restored on every way out. (On x86-64 doubles are already
// 53-bit; the x87 precision field only matters to 32-bit builds.)
class FloatEnvironmentScope {
 public:
  FloatEnvironmentScope() {
    saved_ = std::fegetenv(&env_) == 0;
    fenv_t held;
    std::feholdexcept(&held);
    std::fesetround(FE_TONEAREST);
  }
  ~FloatEnvironmentScope() {
    if (saved_) std::fesetenv(&env_);
  }
  FloatEnvironmentScope(const FloatEnvironmentScope&) = delete;
  FloatEnvironmentScope& operator=(const FloatEnvironmentScope&) = delete;

 private:
  fenv_t env_;
  bool saved_ = false;
};

}  // namespace

int32_t CorePlayer::TickPeriodFor(int32_t framePeriod) {
  const int32_t tick = framePeriod / 10;
  return tick < 1 ? 1 : tick;
}

namespace {
int32_t PeriodOf(const MovieTimeline& movie) {
  return movie.framePeriod > 0 ? movie.framePeriod : MovieHeader::FramePeriodFor(0);
}
}  // namespace

void CorePlayer::DoPlay(bool /*waitForFrameTime*/) {
  if (printing || DebuggerPoll() || paused) return;
  FlushTraceText();
  FloatEnvironmentScope floatScope;
  if (scriptAbort || !movieStarted || actionDepth > 0) return;
  const int32_t now = Now31();

  bool videoChanged = PumpCameras();
  PumpMicrophones();
  PumpSettingsPanel();
  ReapClosedConnections();
  if (PollNetConnections()) videoChanged = true;
  if (videoChanged && Before(now, nextFrameTime)) UpdateScreen();
  PollLocalConnections();

  // The first timeline whose stream sound plays sets the pace, unless its
  // movie is one played whole (streamed MP3), which follows the clock.
  Timeline* pacer = nullptr;
  for (Timeline* t = displayList.timelines; t; t = t->nextTimeline) {
    const bool whole = t->rootMovie && (t->rootMovie->movieFlags & kMovieLoadedWhole);
    if (!whole && StreamChannelPlaying(*t)) {
      pacer = t;
      break;
    }
  }
  int64_t framesDue = 1;
  if (pacer) {
    framesDue = int64_t{StreamPlayedBlocks(*pacer)} - pacer->currentFrame;
    if (framesDue <= 0) {
      // The picture waits for the sound.
      RunActionsIfVersion6();
      return;
    }
  } else if (Before(now, nextFrameTime)) {
    FireFastIntervals();
    DeliverSoundComplete();
    RunActionsIfVersion6();
    return;
  }

  RunActionsIfVersion6();
  nextFrameTime = Add31(now, PeriodOf(rootMovie));
  for (int64_t frame = 0; frame < framesDue; ++frame) {
    ++frameSerial;
    TimelineSnapshot snapshot;
    if (!TakeSnapshot(snapshot)) break;
    for (int32_t i = 0; i < snapshot.count; ++i) {
      Timeline* t = snapshot.items[i];
      if (!t) continue;  // destroyed by an earlier timeline's frame
      const bool whole = t->rootMovie && (t->rootMovie->movieFlags & kMovieLoadedWhole);
      bool advance = true;
      if (t != pacer && !whole && StreamChannelPlaying(*t))
        advance = StreamPlayedBlocks(*t) >= t->currentFrame || t->streamEnded;
      if (advance) t->Advance(1, false);
    }
    DropSnapshot(snapshot);
    FireAllIntervals();
    DeliverSoundComplete();
    displayList.frameActionQueue.PrependQueue(displayList.deferredQueue);
    DoActions(0);
  }

  FlushSharedObjects();
  FlushRemoting();
  ProcessURLRequests();
  CollectGarbage();
  RefreshBoundFields();
  if (dragPending) {
    ApplyDrag();
    dragPending = 0;
  }
  if (lastMouseButton >= 0 && !mouseTrackingSuspended[0] && !mouseTrackingSuspended[1]) TrackButtons();
  UpdateScreen();
  if (autoQuality) AutomaticQuality(now, framesDue > INT32_MAX ? INT32_MAX : static_cast<int32_t>(framesDue));
  FreeDeferredBuffers();
  DebuggerSuspendAfterFrame();
}

void CorePlayer::AutomaticQuality(int32_t now, int32_t framesDue) {
  const int32_t elapsed =
      static_cast<int32_t>((static_cast<uint32_t>(Now31()) - static_cast<uint32_t>(now)) & kClockMask);
  const int32_t period = PeriodOf(rootMovie);
  if (elapsed > period || framesDue > 1)
    ++slowFrames;
  else if (int64_t{elapsed} * 4 < period)
    ++fastFrames;
  ++framesCounted;
  if (framesCounted > 4 && framesSinceQualityChange > 10) {
    int32_t wanted = quality;
    if (quality == 2) {
      if (int64_t{slowFrames} * 3 > framesCounted) wanted = 0;
    } else if (int64_t{fastFrames} * 3 > framesCounted) {
      wanted = 2;
    }
    if (wanted != quality) {
      quality = wanted;
      framesSinceQualityChange = 0;
      UpdateView(2);
    }
  }
  if (framesSinceQualityChange < INT32_MAX) ++framesSinceQualityChange;
}

bool CorePlayer::StartFrameTimer() {
  if (!movieStarted) return false;
  nextFrameTime = 0;
  return StartTimer(TickPeriodFor(PeriodOf(rootMovie)), 400);
}

void CorePlayer::StartPlaying() {
  if (!frameTimerRunning && StartFrameTimer()) {
    frameTimerRunning = 1;
    nextFrameTime = Now31();
  }
}

void CorePlayer::StopPlaying() {
  if (!frameTimerRunning) return;
  StopTimer();
  frameTimerRunning = 0;
  for (Timeline* t = displayList.timelines; t; t = t->nextTimeline) {
    if (t->streamChannel) StopStreamChannel(*t);
    StopTimelineSounds(*t);
  }
}

void CorePlayer::RunActionsIfVersion6() {
  if (GetVersion() >= 6) DoActions(0);
}

namespace {
// The union of the stage's dirty rectangles in device pixels and the area
// already drawn but not yet shown.
Rect ScreenUnion(DisplayList& stage) {
  Rect u = stage.pendingScreenRect;
  for (int32_t i = 0; i < stage.dirtyCount && i < DisplayList::kMaxDirty; ++i) {
    const Rect device = stage.DeviceRect(stage.dirtyRects[i]);
    if (RectIsEmpty(device)) continue;
    if (RectIsEmpty(u))
      u = device;
    else
      RectUnion(u, device, u);
  }
  return u;
}
}  // namespace

void CorePlayer::UpdateScreen() {
  displayList.FlushInvalidate();
  const Rect area = ScreenUnion(displayList);
  if (RectIsEmpty(area)) return;
  RenderDirtyRect(&area);
  RectSetEmpty(displayList.pendingScreenRect);
}

void CorePlayer::UpdateScreenViaPlatform() {
  displayList.FlushInvalidate();
  const Rect area = ScreenUnion(displayList);
  if (RectIsEmpty(area)) return;
  InvalidateWindowRect(area);
}

void CorePlayer::RenderDirtyRect(const Rect* rect) {
  BitmapBuffer* bitmap = nullptr;
  if (EnsureOffscreen(true) && offscreen) bitmap = offscreen->Bitmap();
  if (bitmap && bitmap->pixels) {
    const Rect full{0, bitmap->width, 0, bitmap->height};
    Rect area = full;
    if (rect) {
      if (RectIsEmpty(*rect)) return;
      RectIntersect(full, *rect, area);
    }
    if (RectIsEmpty(area)) return;
    offscreen->BlitToWindow(area);
    return;
  }
  EraseBackground(displayList.backgroundColor);
}

bool CorePlayer::EnsureOffscreen(bool redraw) {
  if (!CanCreateOffscreen()) return false;
  if (!offscreen) {
    Rect visible{kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
    GetVisibleRect(&visible);
    if (RectIsEmpty(visible)) return true;  // nothing to show yet
    const int64_t width = int64_t{visible.xmax} - visible.xmin;
    const int64_t height = int64_t{visible.ymax} - visible.ymin;
    if (width <= 0 || height <= 0) return true;
    if (width > INT32_MAX || height > INT32_MAX) return false;
    OffscreenSurface* surface = CreateOffscreen(static_cast<int32_t>(width), static_cast<int32_t>(height), 3);
    if (!surface) return false;
    BitmapBuffer* bitmap = surface->Bitmap();
    if (!bitmap || !bitmap->pixels) {
      surface->Release();
      return false;
    }
    offscreen = surface;
    displayList.SetTargetBitmap(bitmap);
    UpdateView(0);
    displayList.InvalidateView();
  }
  if (redraw) displayList.RedrawDirtyRects(nullptr);
  return ConfirmOffscreen();
}

bool CorePlayer::EnableHandCursor(bool flag) {
  const bool wasAllowed = handCursorOff == 0;
  handCursorOff = flag ? 0 : 1;
  SetCursor(UpdateCursor());
  return wasAllowed;
}
