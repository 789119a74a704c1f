// A headless host for the player core: a CorePlayer whose host operations
// are recorded instead of reaching a window, an offscreen bitmap in plain
// memory, dialogs answered from a script the test sets up, and the test clock
// as the only time source (installed for the host's lifetime).
//
// The subsystem seams are stood in for too: the queued actions "run" by
// being recorded and dropped in queue order, stream sounds report the played
// blocks the test sets, and every seam call of the frame step can be traced
// by name so its order can be checked.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graphics/raster/BitmapBuffer.h"
#include "movie/CorePlayer.h"
#include "movie/OffscreenSurface.h"
#include "support/TestClock.h"

// The offscreen bitmap of the test host: 32-bit pixels in memory; blits are
// recorded.
class MemorySurface final : public OffscreenSurface {
 public:
  MemorySurface(int32_t width, int32_t height);
  ~MemorySurface();
  BitmapBuffer* Bitmap() override { return &bitmap; }
  void BlitToWindow(const Rect& area) override { blits.push_back(area); }
  void Release() override;

  BitmapBuffer bitmap;
  std::vector<Rect> blits;
  // Counts surfaces released (shared with the host that made them).
  int32_t* releaseCounter = nullptr;
};

// A security domain that lets everything run; entries count on it.
class TrustedTestDomain : public ActionDomain {
 public:
  void Retain() override { ++retains; }
  void Release() override { ++releases; }
  int32_t retains = 0;
  int32_t releases = 0;
};

class TestHost : public CorePlayer {
 public:
  // A queued entry as the stand-in interpreter took it.
  struct RanAction {
    Timeline* target;
    const uint8_t* action;
    int32_t handlerId;  // -1 for an action list
    int32_t queue;      // 0 init, 1 construct, 2 frame
  };
  struct Launch {
    std::string url, window, postData;
  };

  explicit TestHost(CoreGlobals* globals = nullptr, uint32_t startMs = 1000);
  ~TestHost() override;

  // Puts a whole uncompressed movie in level 0, runs its first frame and
  // starts playing as the loader does once frame 0 is in. False when the
  // movie is not valid.
  bool ShowMovie(const std::vector<uint8_t>& bytes);
  // Ticks: advance the clock by ms, then one frame step.
  void Tick(uint32_t ms);

  TestClock clock;

  // ---- Set by tests ----
  Rect clientRect{0, 550, 0, 400};                                   // pixels
  Rect visibleRect{kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};  // empty: the client rect
  bool canCreateOffscreen = true;
  bool confirmOffscreen = true;
  bool offscreenFails = false;  // CreateOffscreen returns null
  bool timerResult = true;
  bool debuggerHolds = false;
  std::deque<bool> abortAnswers;  // AskAbortSlowScript; empty answers false
  std::deque<int32_t> printAnswers;
  std::map<Timeline*, int32_t> playedBlocks;         // a timeline with an entry has a playing stream
  std::set<std::pair<Timeline*, int32_t>> handlers;  // (timeline, event index) with a script handler
  Timeline* keyFocus = nullptr;
  bool traceSeams = false;
  // When set, DoActions runs the real interpreter instead of the recording
  // stand-in.
  bool realInterpreter = false;
  // Runs when DoActions is called, before the queues are taken.
  std::function<void(TestHost&)> beforeDoActions;
  TrustedTestDomain domain;
  bool giveDomain = true;

  // ---- Recorded ----
  std::vector<int32_t> cursors;
  std::vector<std::pair<int32_t, int32_t>> timerStarts;  // (frame ms, caret ms)
  int32_t timerStops = 0;
  std::vector<Launch> launches;
  // getURL("KTCommand:name", args): (name, args), in order; not in launches.
  std::vector<std::pair<std::string, std::string>> hostCommands;
  std::vector<std::pair<int32_t, int32_t>> windowSizes;  // ResizeWindow
  std::vector<PackedRGBA> erases;
  int32_t captures = 0;
  int32_t releases = 0;
  std::vector<Rect> invalidated;  // InvalidateWindowRect
  std::vector<RanAction> ran;
  int32_t doActionsCalls = 0;
  int32_t stageResizes = 0;
  int32_t surfacesMade = 0;
  int32_t surfacesReleased = 0;
  std::vector<std::pair<std::string, std::string>> urlRequests;  // (url, target)
  std::vector<std::string> trace;                                // seam calls when traceSeams is set
  std::vector<std::string> callsRun;  // CallQueuedFunction: the function names, in order
  struct SoundStart {
    uint32_t soundId;
    Timeline* timeline;
    SoundInfo info;
    ScriptObject* soundObject;
  };
  std::vector<SoundStart> soundStarts;          // StartSoundChannel, in order
  std::vector<std::string> debuggerPasswords;  // SetDebuggerPassword

  // The surface made by the last successful CreateOffscreen, or null.
  MemorySurface* Surface() const { return static_cast<MemorySurface*>(offscreen); }

  // ---- Host operations ----
  bool StartTimer(int32_t frameMs, int32_t caretMs) override;
  void StopTimer() override { ++timerStops; }
  void LaunchURL(const char* url, const char* window, const char* postData, uint32_t postLength) override;
  void GetClientRect(Rect* out) override { *out = clientRect; }
  void GetVisibleRect(Rect* out) override { *out = RectIsEmpty(visibleRect) ? clientRect : visibleRect; }
  bool AskAbortSlowScript() override;
  void EraseBackground(PackedRGBA color) override { erases.push_back(color); }
  void CaptureMouse() override { ++captures; }
  void ReleaseMouse() override { ++releases; }
  void SetCursor(int32_t kind) override { cursors.push_back(kind); }
  int32_t PrintDialog(void* record) override;
  void ResizeWindow(int32_t width, int32_t height) override { windowSizes.push_back({width, height}); }
  bool CanCreateOffscreen() override { return canCreateOffscreen; }
  bool ConfirmOffscreen() override { return confirmOffscreen; }
  OffscreenSurface* CreateOffscreen(int32_t width, int32_t height, int32_t depthMode) override;
  void InvalidateWindowRect(const Rect& area) override { invalidated.push_back(area); }

  // ---- Seams ----
  void DoActions(int32_t mode) override;
  bool DebuggerPoll() override { return Trace("DebuggerPoll"), debuggerHolds; }
  void FlushTraceText() override { Trace("FlushTraceText"); }
  void DebuggerSuspendAfterFrame() override { Trace("DebuggerSuspendAfterFrame"); }
  void SetDebuggerPassword(const char* password) override { debuggerPasswords.push_back(password); }
  bool StartSoundChannel(Timeline& timeline, Character& sound, const SoundInfo& info,
                         ScriptObject* soundObject) override;
  bool PumpCameras() override { return Trace("PumpCameras"), videoChanged; }
  void PumpMicrophones() override { Trace("PumpMicrophones"); }
  void PumpSettingsPanel() override { Trace("PumpSettingsPanel"); }
  void ReapClosedConnections() override { Trace("ReapClosedConnections"); }
  bool PollNetConnections() override { return Trace("PollNetConnections"), false; }
  void PollLocalConnections() override { Trace("PollLocalConnections"); }
  void FireFastIntervals() override { Trace("FireFastIntervals"); }
  void FireAllIntervals() override { Trace("FireAllIntervals"); }
  void DeliverSoundComplete() override { Trace("DeliverSoundComplete"); }
  void FlushSharedObjects() override { Trace("FlushSharedObjects"); }
  void FlushRemoting() override { Trace("FlushRemoting"); }
  void ProcessURLRequests() override { Trace("ProcessURLRequests"); }
  void CollectGarbage() override { Trace("CollectGarbage"); }
  void RefreshBoundFields() override { Trace("RefreshBoundFields"); }
  void ApplyDrag() override { Trace("ApplyDrag"); }
  void TrackButtons() override { Trace("TrackButtons"); }
  void SendStageResize() override { ++stageResizes; }
  bool StreamChannelPlaying(Timeline& timeline) override { return playedBlocks.count(&timeline) != 0; }
  int32_t StreamPlayedBlocks(Timeline& timeline) override;
  bool CallQueuedFunction(QueuedCall& call) override;
  bool HasEventHandler(Timeline& timeline, int32_t index) override {
    return handlers.count({&timeline, index}) != 0;
  }
  bool HasKeyFocus(Timeline& timeline) override { return keyFocus == &timeline; }
  void RequestURL(const char* url, const char* target, int32_t flags) override;
  ActionDomain* DomainOfTimeline(Timeline&) override { return giveDomain ? &domain : nullptr; }

  bool videoChanged = false;

 private:
  void Trace(const char* name) {
    if (traceSeams) trace.push_back(name);
  }
  ScopedClock clockScope_;
};
