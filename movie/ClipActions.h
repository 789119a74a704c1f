// Clip events: the clip-action records a clip's placement carries (bytecode
// per event), the per-frame limits on how often an event runs, the handler
// names scripts use from version 6, and the button-state frame labels of
// clips that act as buttons.
#pragma once
#include <cstdint>

class CorePlayer;
class DisplayObject;
class Timeline;

// Event flags (bit n is event index n).
enum ClipEventFlag : uint32_t {
  kClipEventLoad = 0x1,
  kClipEventEnterFrame = 0x2,
  kClipEventUnload = 0x4,
  kClipEventMouseMove = 0x8,
  kClipEventMouseDown = 0x10,
  kClipEventMouseUp = 0x20,
  kClipEventKeyDown = 0x40,
  kClipEventKeyUp = 0x80,
  kClipEventData = 0x100,
  kClipEventInitialize = 0x200,
  kClipEventPress = 0x400,
  kClipEventRelease = 0x800,
  kClipEventReleaseOutside = 0x1000,
  kClipEventRollOver = 0x2000,
  kClipEventRollOut = 0x4000,
  kClipEventDragOver = 0x8000,
  kClipEventDragOut = 0x10000,
  kClipEventKeyPress = 0x20000,
  // Indices 10..17.
  kClipButtonEvents = 0x3FC00,
};

constexpr int32_t kClipEventCount = 18;  // run counters per timeline
constexpr int32_t kKeyPressIndex = 17;
// Handler-name table indices of the text-field events.
constexpr int32_t kOnChangedIndex = 17;
constexpr int32_t kOnScrollerIndex = 18;

// The handler name of a table index 0..18 ("onLoad" ... "onScroller"), or
// null. Index 17 names the text-field event "onChanged": key presses have no
// clip handler.
const char* GetClipEventName(int32_t index);
// Index 0..16 of a clip handler name (ASCII case-insensitive), else -1 (also
// for "onChanged" and "onScroller").
int32_t ClipEventIndexByName(const char* name);
bool IsTextFieldEvent(int32_t index);
// How often the event may run per frame (0x7FFFFFFF: unlimited).
int32_t ClipEventLimit(int32_t index);
// The frame label a button-like clip goes to for a button event, or null.
const char* ButtonStateLabel(int32_t index, bool labelFlag);
// Bit number of a single event flag, or -1.
int32_t ClipEventIndexOf(uint32_t flag);

class ClipActionList {
 public:
  explicit ClipActionList(Timeline* owner) : owner_(owner) {}
  ClipActionList(const ClipActionList&) = delete;
  ClipActionList& operator=(const ClipActionList&) = delete;
  ~ClipActionList();

  // Links a block of clip actions (not copied: the bytes live in the movie).
  // Reads the all-events flags; false when the block is too short or memory
  // runs out.
  bool AddBlock(const uint8_t* data, uint32_t length, int32_t version);
  // Runs one event (a single flag) on the owner timeline: queues the matching
  // records' actions and, from version 6, the handler call. True when
  // anything was queued.
  bool RunEvent(CorePlayer& player, uint32_t type, uint8_t keyCode, bool labelFlag, bool queueLate);
  // Union of every block's all-events flags.
  uint32_t EventMask() const;
  int32_t Version() const { return version_; }
  Timeline* Owner() const { return owner_; }
  // The list moves with its clip actions to a clip's replacement.
  void SetOwner(Timeline* owner) { owner_ = owner; }

  // kinds 0 and 2: true; kind -1: true when the actions begin a record of a
  // load or unload event of one of this list's blocks.
  bool IsLoadAction(const uint8_t* actions, int32_t kind) const;

 private:
  struct Block {
    const uint8_t* data;
    const uint8_t* end;
    const uint8_t* firstRecord;
    uint32_t allEvents;
    Block* next;
  };
  // One event record; false at the end of the block or when it is cut short.
  struct Record {
    uint32_t flags;
    uint8_t keyCode;
    const uint8_t* actions;
    const uint8_t* actionsEnd;
    const uint8_t* next;
  };
  bool ReadRecord(const uint8_t* at, const uint8_t* end, Record& out) const;
  uint32_t ReadFlags(const uint8_t* at, const uint8_t* end, bool* ok) const;
  int32_t FlagBytes() const { return version_ >= 6 ? 4 : 2; }

  Timeline* owner_;
  Block* blocks_ = nullptr;  // newest first
  int32_t version_ = 0;
  // The player frame whose enter-frame event last reset the run counters.
  uint32_t countersFrame_ = 0;
  bool countersReset_ = false;
};

// Takes the timeline's clip-action list away from it (null when it has none).
ClipActionList* TakeClipActions(Timeline& timeline);
// Destroys a list that no timeline holds.
void DestroyClipActionList(ClipActionList* actions);

// The named member of the clip object's script object as a boolean, or
// defaultValue without a timeline, script object or member.
bool ClipBooleanMember(DisplayObject* object, const char* name, bool defaultValue);
// "trackAsMenu", defaulting to a button character's own menu flag.
bool TrackAsMenu(DisplayObject* object);
// A sprite or loaded movie whose clip actions or handlers include a button event.
bool IsButtonLikeClip(DisplayObject* object);
// The timeline in whose scope the object's handlers run.
Timeline* GetParentTimeline(DisplayObject* object);
// Its timeline's movie version, 6 without one.
int32_t ObjectVersion(DisplayObject* object);
