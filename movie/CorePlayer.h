// The player core, one per player window. It owns level 0 (its root movie),
// the other levels and the loader movies, and the stage with its action
// queues. It reaches the operating system only through the virtual host
// operations below, which the host classes (and the test host) override.
//
// Subsystems that hang off the player but live in other rooms (intervals,
// debugger, connections, cameras, the mixer, the interpreter...) are reached
// through the "subsystem seams": virtual members that do nothing here and are
// filled in by the player as those rooms connect. The frame step calls them
// in its fixed order, so a test can record that order.
#pragma once
#include <cstdint>

#include "foundation/ColorTransform.h"
#include "foundation/Geometry.h"
#include "movie/DisplayList.h"
#include "movie/DisplayServices.h"
#include "movie/MovieServices.h"
#include "movie/MovieTimeline.h"
#include "movie/OffscreenSurface.h"
#include "script/ScriptPlayer.h"

class CoreGlobals;
class ClipActionList;
class ScriptObject;
struct BitmapBuffer;

// Cursor kinds for SetCursor.
enum CursorKind : int32_t {
  kCursorArrow = 0,
  kCursorHand = 1,
  kCursorIBeam = 2,
  kCursorButton = 3,
  kCursorHidden = 4,
};

// Levels above this number are the player's own (settings store and panel).
constexpr int32_t kMaxUserLevel = 0x7EFFFFFD;
constexpr int32_t kSettingsStoreLevel = 0x7EFFFFFF;
constexpr int32_t kSettingsPanelLevel = 0x7EFFFFFE;

// The "$version" text of every movie's root.
extern const char kPlayerVersionText[];  // "WIN 6,0,4,0"

// A function call that arrived while the player was paused; run in order
// when the pause ends.
struct QueuedCall {
  char* functionName = nullptr;        // owned (AllocMem)
  ScriptObject* thisObject = nullptr;  // not owned
  Timeline* timeline = nullptr;
  ClipReference* clip = nullptr;  // retained; set and dead: the call is skipped
  int32_t argc = 0;
  ScriptAtom* args = nullptr;  // owned array of argc values, first argument first
  QueuedCall* next = nullptr;
};

class CorePlayer : public ScriptPlayer {
 public:
  explicit CorePlayer(CoreGlobals* globals);
  ~CorePlayer() override;
  CorePlayer(const CorePlayer&) = delete;
  CorePlayer& operator=(const CorePlayer&) = delete;

  // ---- Host operations (the host classes override these) ----
  // Slot 0 of the host table, DestroyAndFree, is the virtual destructor.
  virtual void KeyUp(int32_t key);
  virtual void KeyDown(int32_t key);
  // The host's player object (URL streams, offscreen bitmap, printing).
  virtual void* GetPlatformPlayer() { return nullptr; }
  // Periodic frame ticks and caret ticks; false when no timer can be had.
  virtual bool StartTimer(int32_t /*frameMs*/, int32_t /*caretMs*/) { return true; }
  virtual void StopTimer() {}
  virtual void InitBaseURL();
  // getURL into a browser window.
  virtual void LaunchURL(const char* /*url*/, const char* /*window*/, const char* /*postData*/,
                         uint32_t /*postLength*/) {}
  // Client rectangle and the rectangle the offscreen bitmap covers, pixels.
  virtual void GetClientRect(Rect* /*out*/) {}
  virtual void GetVisibleRect(Rect* /*out*/) {}
  // Asked when a script runs too long; true stops it.
  virtual bool AskAbortSlowScript() { return false; }
  // Fills the window outside the movie (or all of it without a bitmap).
  virtual void EraseBackground(PackedRGBA /*color*/) {}
  virtual void CaptureMouse() {}
  virtual void ReleaseMouse() {}
  virtual void SetCursor(int32_t /*kind*/) {}
  virtual int32_t PrintDialog(void* /*printRecord*/) { return 0; }
  // Host of the remote debugger: new text (AllocMem) or null.
  virtual char* AskDebuggerHost() { return nullptr; }
  virtual bool InScriptThread() { return false; }
  // Redraw the dirty rectangles now / through the host window's invalidation.
  virtual void UpdateScreen();
  virtual void UpdateScreenViaPlatform();
  virtual bool PrintFrames(Timeline* /*target*/, int32_t /*flags*/) { return false; }
  virtual void ReportDebuggerConnectFailed() {}
  // The main movie's frame size in pixels, when its header arrives.
  virtual void ResizeWindow(int32_t /*width*/, int32_t /*height*/) {}
  // Makes url absolute: *out gets new text (AllocMem). False without memory.
  virtual bool ResolveURL(const char* url, char** out);
  virtual bool ResolveURLIfRelativeMode(const char* url, char** out);
  virtual bool CanCreateOffscreen() { return true; }
  virtual bool ConfirmOffscreen() { return true; }
  // The surface behind the offscreen bitmap (pixel depth mode 3 = 32-bit);
  // null when the host has none.
  virtual OffscreenSurface* CreateOffscreen(int32_t /*width*/, int32_t /*height*/, int32_t /*depthMode*/) {
    return nullptr;
  }
  // Invalidates an area of the window (pixels); the host paints it later.
  virtual void InvalidateWindowRect(const Rect& /*area*/) {}

  // ---- Levels and loaders ----
  static MovieTimeline* FindLevel(MovieTimeline* first, int32_t number);
  MovieTimeline* GetLevel(int32_t number, bool keepContents, bool allowHigh);
  void UnloadLevel(int32_t number);
  void RemoveAllLevels();
  MovieTimeline* NewLoaderMovie(int32_t number);
  MovieTimeline* FindLoader(int32_t number);
  MovieTimeline* FindLoaderByURL(const char* url);
  // Requests url as a loader load; returns the loader number.
  int32_t LoadImportSource(const char* url);
  void SetVersionVariable(MovieTimeline* movie);

  // ---- Movies for loads ----
  // Owned by this player, linked into the stage's timelines; null without
  // memory. The load target (value, object handle) is kept on the movie by
  // the network layer.
  MovieTimeline* NewMovieForValue(const ScriptAtom& target);
  MovieTimeline* NewMovieForObject(const ScriptAtom& object);
  MovieTimeline* NewDetachedMovie();
  MovieTimeline* NewMovieForClip(Timeline* target);
  // Unlinks and destroys a movie made by one of the New... operations.
  void DestroyMovie(MovieTimeline* movie);

  // ---- Pause and queued calls ----
  void SetPaused(bool paused);
  // Takes ownership of the record.
  void QueueCall(QueuedCall* call);
  void NotifyScriptThread();
  void GotoFrame(int32_t frame);

  // ---- View ----
  void FreeBuffer();
  void ZoomAt(int32_t factor, const Point* windowPoint);
  void SetZoomRect(int32_t width, int32_t height, int32_t centerX, int32_t centerY);
  void ViewActualSize();
  void ResetZoom();
  // mode 0: recompute only, 1: redraw now, 2: redraw through the host.
  void UpdateView(int32_t redrawMode);
  void CheckStageResize();
  void Reset();

  // ---- Frame step and redraw ----
  void DoPlay(bool waitForFrameTime);
  void StartPlaying();
  bool StartFrameTimer();
  void StopPlaying();
  void RunActionsIfVersion6();
  void RenderDirtyRect(const Rect* rect);
  bool EnsureOffscreen(bool redraw);
  bool EnableHandCursor(bool flag);
  // Tick period for the frame period: max(period / 10, 1) ms.
  static int32_t TickPeriodFor(int32_t framePeriod);

  // ---- Clip events ----
  // Fires an event on every timeline of the stage; see ClipActionList.
  bool BroadcastEvent(uint32_t eventFlag, bool runNow);
  // The clip-action list of a timeline, made on first use (null without memory).
  ClipActionList* ClipActionsOf(Timeline& timeline, bool create);

  // ---- Subsystem seams (do nothing until their rooms connect) ----
  // Runs the queued actions through the interpreter (defined in script/);
  // mode 0 is the frame's run.
  virtual void DoActions(int32_t mode);
  virtual void FlushTraceText() {}
  // True while the debugger holds the player.
  virtual bool DebuggerPoll() { return false; }
  virtual void DebuggerSuspendAfterFrame() {}
  // The level-0 movie's debugger-enable tag names the debugging password.
  virtual void SetDebuggerPassword(const char* /*password*/) {}
  // Sound mixer: starts an event-sound channel (see MovieServices::StartChannel).
  virtual bool StartSoundChannel(Timeline& /*timeline*/, Character& /*sound*/, const SoundInfo& /*info*/,
                                 ScriptObject* /*soundObject*/) {
    return false;
  }
  // Cameras and NetConnection streams: true when video changed.
  virtual bool PumpCameras() { return false; }
  virtual void PumpMicrophones() {}
  virtual void PumpSettingsPanel() {}
  virtual void ReapClosedConnections() {}
  virtual bool PollNetConnections() { return false; }
  virtual void PollLocalConnections() {}
  virtual void FireFastIntervals() {}
  virtual void FireAllIntervals() {}
  virtual void DeliverSoundComplete() {}
  virtual void FlushSharedObjects() {}
  virtual void FlushRemoting() {}
  virtual void ProcessURLRequests() {}
  virtual void CollectGarbage() {}
  virtual void RefreshBoundFields() {}
  // Drag re-applied at the last mouse point; button tracking refreshed.
  virtual void ApplyDrag() {}
  virtual void TrackButtons() {}
  virtual int32_t UpdateCursor() { return kCursorArrow; }
  // The stage's "onResize" listeners.
  virtual void SendStageResize() {}
  // Stream sound of a timeline (the mixer): playing (decoder, not stopped,
  // not buffering) and its played blocks.
  virtual bool StreamChannelPlaying(Timeline& /*timeline*/) { return false; }
  virtual int32_t StreamPlayedBlocks(Timeline& /*timeline*/) { return 0; }
  // Stops a timeline's stream sound, and the sounds it started in the mixer.
  virtual void StopStreamChannel(Timeline& /*timeline*/) {}
  virtual void StopTimelineSounds(Timeline& /*timeline*/) {}
  // Calls a queued call's function on its object (defined in script/); true
  // when it ran.
  virtual bool CallQueuedFunction(QueuedCall& call);
  // The clip's script object has a handler for the event index.
  virtual bool HasEventHandler(Timeline& /*timeline*/, int32_t /*eventIndex*/) { return false; }
  // The clip holds the keyboard focus.
  virtual bool HasKeyFocus(Timeline& /*timeline*/) { return false; }
  // The settings panel is up: mouse and key events go only to its timelines.
  virtual bool ModalOverlayUp() { return false; }
  virtual bool BelongsToModalOverlay(Timeline& /*timeline*/) { return false; }
  // Requests a URL for a target ("_level3"...); flags as the network layer's.
  virtual void RequestURL(const char* /*url*/, const char* /*target*/, int32_t /*flags*/) {}
  // A host repaint pending after a broadcast.
  virtual void RepaintPending() {}
  // Puts the settings panel over the stage again after a view change.
  virtual void PlaceSettingsPanel() {}
  // Per-movie state of the debugger, intervals, cameras, microphones, shared
  // objects, connections and the settings panel, emptied by Reset.
  virtual void ResetSubsystems() {}
  // The security domain queued actions of a timeline run in (the script
  // engine's domains); null refuses the queueing.
  virtual ActionDomain* DomainOfTimeline(Timeline& /*timeline*/) { return nullptr; }
  int32_t ClipEventIndexByName(const char* name) override;

  // ---- Fields, in constructor order ----
  // One reference on the core globals, taken before the movies are built
  // and dropped after the last of them is gone.
  struct GlobalsReference {
    explicit GlobalsReference(CoreGlobals* globals);
    ~GlobalsReference();
    GlobalsReference(const GlobalsReference&) = delete;
    GlobalsReference& operator=(const GlobalsReference&) = delete;
    CoreGlobals* globals;
  } globalsReference;
  MovieTimeline rootMovie;  // level 0; its nextLevel starts the chain
  DisplayList displayList;
  OffscreenSurface* offscreen = nullptr;
  MovieTimeline* loaders = nullptr;  // linked through nextLevel
  int32_t loaderCounter = 0;
  // Quality: anti-alias factor 1 << quality.
  int32_t quality = 2;
  int32_t autoQuality = 0;
  int32_t slowFrames = 0;
  int32_t fastFrames = 0;
  int32_t framesCounted = 0;
  int32_t framesSinceQualityChange = 0;
  int32_t streamBufferTime = 5;
  int32_t noAnimation = 0;
  int32_t stageFlags = 0;
  int32_t lastStageWidth = 0;
  int32_t lastStageHeight = 0;
  Rect zoomRect{kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
  QueuedCall* queuedCalls = nullptr;
  int32_t paused = 0;
  int32_t pausePending = 0;
  int32_t actionDepth = 0;
  // Mouse, drag and focus state of the input code.
  int32_t dragPending = 0;
  Point lastMouse{0, 0};
  int32_t lastMouseButton = -1;  // -1 unknown, else 0 up / 1 down
  int32_t mouseTrackingSuspended[2] = {};
  void* dragTarget = nullptr;
  void* focusObject = nullptr;
  void* focusMemo = nullptr;
  int32_t lastKeyCode = 0;
  int32_t lastKeyChar = 0;
  // Set when scripts turned the hand cursor off (EnableHandCursor(false)).
  int32_t handCursorOff = 0;
  int32_t soundTransform[5] = {100, 100, 0, 0, 100};
  void* currentDomain = nullptr;
  char* playerURL = nullptr;  // owned (AllocMem)
  char* baseURL = nullptr;    // owned; "." means the player URL
  CoreGlobals* coreGlobals = nullptr;
  int32_t resetting = 0;
  int32_t beingDestroyed = 0;
  // Frame step.
  int32_t frameTimerRunning = 0;
  int32_t nextFrameTime = 0;  // 31-bit milliseconds
  int32_t movieStarted = 0;
  uint8_t printing = 0;
  int32_t scriptAbort = 0;
  // Counts the frames the frame step advanced; clip events use it to tell a
  // new frame from another enter-frame event in the same frame.
  uint32_t frameSerial = 0;

  // Movie buffers whose release waits until no action runs.
  void FreeDeferredBuffers();

  // Script engine (defined in script/)
  // -- Target paths, variables and properties (script/TargetPath.h) --
  using ScriptPlayer::GetTargetPath;
  ScriptObject* ResolveTargetPath(ScriptObject* start, const char* path, int32_t flags);
  Timeline* FindTarget(DisplayObject* object, const char* path);
  Timeline* FindTargetChecked(Timeline* timeline, const char* path, int32_t accessMode);
  bool GetTargetPath(StringBuffer* out, Timeline* timeline, char separator);
  char* GetTargetPath(ScriptObject* clipObject) override;
  Timeline* SplitVariablePath(const char* text, Timeline* timeline, StringBuffer* variablePart);
  char* ResolveVariablePath(Timeline* timeline, const char* text) override;
  int32_t GetMember(ScriptObject* object, const char* name, ScriptAtom* out, int32_t flags);
  int32_t GetVariable(Timeline* timeline, const char* name, ScriptAtom* out, ScriptObject** owner,
                      int32_t flags);
  void SetVariable(Timeline* timeline, const char* name, const ScriptAtom& value, bool bind);
  int32_t DeleteVariable(Timeline* timeline, const char* name);
  char* GetVariableString(Timeline* timeline, const char* name);
  void SetVariableString(Timeline* timeline, const char* name, const char* text);
  int32_t PropertyIndex(const char* name);
  void GetProperty(Timeline* timeline, int32_t index, ScriptAtom* out);
  void SetProperty(Timeline* timeline, int32_t index, const ScriptAtom& value);
  Timeline* ResolveFrameTarget(const char* text, Timeline* timeline, int32_t* frame);
  void CloneSprite(Timeline* timeline, const char* name, int32_t depth, ScriptObject* initObject);
  void RemoveSprite(Timeline* timeline);
  void LocalToGlobal(DisplayObject* object, Point* point, bool throughView);
  void GlobalToLocal(DisplayObject* object, Point* point, bool throughView);
  Rect LocalToGlobalRect(DisplayObject* object, const Rect& rect);
  int32_t BuildScopeList(Timeline* timeline, struct ScopeList* out);
  ScriptObject* ResolveClip(ClipReference* clip) final;
  // The timeline's own script object, made on first use (null without memory).
  ScriptObject* TimelineObject(Timeline* timeline);
  // Frees a timeline's script object (the timeline is going away).
  void DestroyTimelineObject(Timeline* timeline);
  // The object that "_global" names (made on first use).
  ScriptObject* GetGlobalObject();
  int32_t TimelineCharacterKind(Timeline* timeline) override;
  int32_t TimelineMovieVersion(Timeline* timeline) override;
  ScriptObject* globalObject = nullptr;       // owned (engine reference)
  ScriptObject* placeholderObject = nullptr;  // owned; stands for scope entries that no longer resolve
  // Plain names GetVariable found on the timeline after the innermost scope
  // entry, by their first two bytes, checked against the member layout
  // epoch (script/Variables.cpp).
  struct RememberedLookup {
    uint64_t epoch = 0;  // 0: none
    Timeline* timeline = nullptr;
    char text[32] = {};
    int32_t version = 0;
    int32_t flags = 0;
    int32_t count = 0;
    int32_t found = 0;  // index in the scope list
    ScriptObject* objects[4] = {};
    struct ScriptMember* member = nullptr;
  } rememberedLookups[8];
  int32_t qualityBest = 0;  // "BEST": high quality with the best flag
  // Set once the movie side frees a timeline's script object with the
  // timeline (DestroyTimelineObject when a timeline is detached); until then
  // clip references check that their timeline still lives before use.
  bool timelineObjectsFollowTimelines = true;
  // -- Garbage collector (script/GarbageCollector.h) --
  void AttachNewObject(ScriptObject* object) override;
  void UnregisterObject(ScriptObject* object) override;
  // Collects when due (period or threshold); true when it collected.
  bool CollectGarbageIfDue();
  // Marks and sweeps now.
  void CollectGarbageNow();
  class ObjectRegistry* objectRegistry = nullptr;  // owned
  int32_t gcLastTime = 0;                          // 31-bit milliseconds
  int32_t gcThreshold = 0;
  // Frees the engine's own objects and collects everything (the destructor's part).
  void ReleaseScriptEngine();
  // -- Interpreter (script/Interpreter.h) --
  // The player's interpreter, made on first use (null without memory).
  class Interpreter* Scripts();
  void RunActions(bool allowNested);
  bool CallFrame(Timeline* timeline, int32_t frame);
  void CheckScriptTimeLimit();
  void Push(const ScriptAtom& atom);
  void Pop(ScriptAtom* out);
  void Peek(ScriptAtom* out);
  bool PopDiscard();
  char* PopString();
  double PopNumber();
  int32_t CallFunction(ScriptObject* thisObject, Timeline* target, const char* name, int32_t argc,
                       bool constructing, ScriptObject* function, bool resolve);
  bool CallFunction(ScriptObject* fn, ScriptObject* thisObject, int32_t argc, const ScriptAtom* args,
                    ScriptAtom* result, bool constructing = false) override;
  bool CallMethod(ScriptObject* object, const char* name, ScriptAtom* result) override;
  int32_t PushScriptContext();
  // The debug console's text of a Trace action (the text, then "\n").
  virtual void TraceText(const char* /*text*/) {}
  // Empties the interpreter (stack, contexts, queued requests) before the
  // engine's objects go; the destructor's part.
  void ReleaseInterpreter();
  class Interpreter* interpreter = nullptr;  // owned
  class PlayerActionHost* actionHost = nullptr;  // owned
  // End of the script engine block.

 protected:
  // The services the player gives its stage and movies.
  class StageServices : public DisplayServices {
   public:
    explicit StageServices(CorePlayer* player) : player_(player) {}
    bool IsLoadAction(const QueuedAction& entry) override;
    bool FireClipEvent(Timeline& timeline, uint32_t eventFlag, bool menu) override;
    void SetClipActions(Timeline& timeline, const uint8_t* bytes, uint32_t length, int32_t version) override;
    bool AdoptClipActions(Timeline& timeline, ClipActionList* actions) override;
    void StartSound(Character& sound, const SoundInfo& info) override;
    bool ActsAsButton(DisplayObject& object) override;
    bool IsEnabled(DisplayObject& object) override;
    bool HandlesEvent(Timeline& timeline, int32_t eventIndex) override;
    bool RunningActions() override;
    ActionDomain* DomainOf(Timeline& target) override;
    // ---- Drawing queries (defined with the render records) ----
    Rect GetBounds(DisplayObject& object, const Matrix& matrix) override;
    DisplayObject* HitTest(DisplayObject& from, const Point& point, bool buttons) override;
    void ReleaseObject(DisplayObject& object) override;
    // ---- End of drawing queries ----

   private:
    CorePlayer* player_;
  };
  class PlayerMovieServices : public MovieServices {
   public:
    explicit PlayerMovieServices(CorePlayer* player) : player_(player) {}
    void DetachTimeline(Timeline& timeline) override;
    void StopStreamSound(Timeline& timeline) override;
    void FreeCharacterResources(Character& entry) override;
    bool DeferBufferFree(void* buffer) override;
    void StartSound(Timeline& timeline, const uint8_t* body, uint32_t length) override;
    bool StartChannel(Timeline& timeline, Character& sound, const SoundInfo& info,
                      ScriptObject* soundObject) override;

   private:
    CorePlayer* player_;
  };

  // Sets up a movie made by this player (services, owner, stage link, depth).
  void AdoptMovie(MovieTimeline* movie, int32_t depth, bool link = true);
  MovieTimeline* NewOwnedMovie();
  void RunQueuedCalls();
  void FreeQueuedCalls();
  void FreeOffscreen();
  void AutomaticQuality(int32_t now, int32_t framesDue);

  StageServices stageServices_{this};
  PlayerMovieServices movieServices_{this};
  struct DeferredFree {
    void* buffer;
    DeferredFree* next;
  };
  DeferredFree* deferredFrees_ = nullptr;
  // Movies made for loads that are not levels or loaders.
  MovieTimeline** ownedMovies_ = nullptr;
  int32_t ownedCount_ = 0;
  int32_t ownedCapacity_ = 0;
  bool RememberOwned(MovieTimeline* movie);
  void ForgetOwned(MovieTimeline* movie);
  void DestroyMovieObject(MovieTimeline* movie);

  // Timelines being walked while events and frames may destroy some of
  // them: a destroyed timeline's slot is cleared (DetachTimeline).
  struct TimelineSnapshot {
    Timeline** items = nullptr;
    int32_t count = 0;
    TimelineSnapshot* outer = nullptr;
  };
  bool TakeSnapshot(TimelineSnapshot& snapshot);
  void DropSnapshot(TimelineSnapshot& snapshot);
  TimelineSnapshot* snapshots_ = nullptr;
};
