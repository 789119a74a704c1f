// Clip-action blocks are not copied: they point into the movie's bytes,
// which stay loaded while the clip exists. Every record is bounded by its
// block, and a record whose stated length runs past the block ends the walk.
#include "movie/ClipActions.h"

#include <cstring>
#include <new>

#include "foundation/CString.h"
#include "foundation/ChunkAllocator.h"
#include "movie/Character.h"
#include "movie/CorePlayer.h"
#include "movie/DisplayList.h"
#include "movie/DisplayObject.h"
#include "movie/Timeline.h"
#include "script/ScriptObject.h"
#include "script/ScriptPlayer.h"

namespace {

constexpr int32_t kUnlimited = 0x7FFFFFFF;

// Positions 0 to 16 equal the event bit numbers, so onPress at 10 belongs to flag 0x400;
// reordering the table would pair events with the wrong handlers.
const char* const kHandlerNames[19] = {
    "onLoad",     "onEnterFrame", "onUnload",         "onMouseMove", "onMouseDown",
    "onMouseUp",  "onKeyDown",    "onKeyUp",          "onData",      "onInitialize",
    "onPress",    "onRelease",    "onReleaseOutside", "onRollOver",  "onRollOut",
    "onDragOver", "onDragOut",    "onChanged",        "onScroller",
};

// Both readers assemble little-endian values byte by byte, so the data may sit at any alignment.
// The caller must have checked the bounds.
uint32_t ReadU16(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}
uint32_t ReadU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

const char* GetClipEventName(int32_t index) {
  return (index >= 0 && index < 19) ? kHandlerNames[index] : nullptr;
}

int32_t ClipEventIndexByName(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i <= 16; ++i)
    if (StrEqualNoCase(name, kHandlerNames[i])) return i;
  return -1;
}

bool IsTextFieldEvent(int32_t index) {
  return index == kOnChangedIndex || index == kOnScrollerIndex;
}

int32_t ClipEventLimit(int32_t index) {
  switch (index) {
    case 0:  // load
    case 1:  // enterFrame
    case 2:  // unload
    case 8:  // data
    case 9:  // initialize
      return 1;
    default:
      return kUnlimited;
  }
}

const char* ButtonStateLabel(int32_t index, bool labelFlag) {
  switch (index) {
    case 10:
    case 15:
      return "_down";
    case 11:
    case 13:
      return "_over";
    case 12:
    case 14:
      return "_up";
    case 16:
      return labelFlag ? "_up" : "_over";
    default:
      return nullptr;
  }
}

// Clearing the lowest set bit must leave nothing: 0x6 & 0x5 is 4, so a combined mask gives -1.
// 0x400 gives 10, while 0x40000 gives -1 because 18 lies past the run counters.
int32_t ClipEventIndexOf(uint32_t flag) {
  if (flag == 0 || (flag & (flag - 1)) != 0) return -1;
  int32_t index = 0;
  while (!(flag & 1u)) {
    flag >>= 1;
    ++index;
  }
  return index < kClipEventCount ? index : -1;
}

// ---- ClipActionList ----

ClipActionList::~ClipActionList() {
  while (Block* b = blocks_) {
    blocks_ = b->next;
    FreeMem(b);
  }
}

// Ownership passes to the caller, who must give the list to another timeline or pass it to
// DestroyClipActionList.
ClipActionList* TakeClipActions(Timeline& timeline) {
  auto* actions = static_cast<ClipActionList*>(timeline.clipActionList);
  timeline.clipActionList = nullptr;
  return actions;
}

void DestroyClipActionList(ClipActionList* actions) {
  if (!actions) return;
  // The destructor is called by hand because the storage goes back through FreeMem, so a list must
  // have been built in memory from AllocMem.
  actions->~ClipActionList();
  FreeMem(actions);
}

// Zero is a possible flags value, so success is reported through ok and not by the result.
uint32_t ClipActionList::ReadFlags(const uint8_t* at, const uint8_t* end, bool* ok) const {
  const int32_t n = FlagBytes();
  if (!at || end - at < n) {
    *ok = false;
    return 0;
  }
  *ok = true;
  return n == 4 ? ReadU32(at) : ReadU16(at);
}

// A record is its flags, a four-byte length and that many bytes. For a key press the first of
// those bytes is the key code, so a length of 5 leaves 4 action bytes. Zero flags end the list. On
// false, out may be partly filled.
bool ClipActionList::ReadRecord(const uint8_t* at, const uint8_t* end, Record& out) const {
  bool ok = false;
  out.flags = ReadFlags(at, end, &ok);
  if (!ok || out.flags == 0) return false;
  const uint8_t* p = at + FlagBytes();
  if (end - p < 4) return false;
  const uint32_t length = ReadU32(p);
  p += 4;
  if (static_cast<uint64_t>(end - p) < length) return false;  // cut short: the walk ends
  out.next = p + length;
  out.actionsEnd = out.next;
  out.keyCode = 0;
  if (out.flags & kClipEventKeyPress) {
    if (length < 1) return false;
    out.keyCode = *p++;
  }
  out.actions = p;
  return true;
}

bool ClipActionList::AddBlock(const uint8_t* data, uint32_t length, int32_t version) {
  // Set before the flags are read, since FlagBytes() depends on it. The version belongs to the
  // whole list, so all linked blocks must use the same flag width.
  version_ = version;
  if (!data) return false;
  const uint8_t* end = data + length;
  bool ok = false;
  const uint32_t all = ReadFlags(data, end, &ok);
  if (!ok) return false;
  auto* block = static_cast<Block*>(AllocMem(sizeof(Block)));
  if (!block) return false;
  block->data = data;
  block->end = end;
  block->firstRecord = data + FlagBytes();
  block->allEvents = all;
  block->next = blocks_;
  blocks_ = block;
  return true;
}

uint32_t ClipActionList::EventMask() const {
  uint32_t mask = 0;
  for (const Block* b = blocks_; b; b = b->next) mask |= b->allEvents;
  return mask;
}

bool ClipActionList::IsLoadAction(const uint8_t* actions, int32_t kind) const {
  if (kind == 0 || kind == 2) return true;
  if (kind != -1 || !actions) return false;
  for (const Block* b = blocks_; b; b = b->next) {
    Record r;
    for (const uint8_t* at = b->firstRecord; ReadRecord(at, b->end, r); at = r.next) {
      // The comparison is by address, which works because RunEvent queues the record's own
      // pointer.
      if (r.actions == actions && (r.flags & (kClipEventLoad | kClipEventUnload))) return true;
    }
  }
  return false;
}

bool ClipActionList::RunEvent(CorePlayer& player, uint32_t type, uint8_t keyCode, bool labelFlag,
                              bool queueLate) {
  const int32_t index = ClipEventIndexOf(type);
  if (index < 0 || !owner_) return false;
  Timeline& t = *owner_;
  // The first enter-frame event of a frame starts the frame's counts; more
  // enter-frame events in the same frame find the limit reached.
  if (type == kClipEventEnterFrame && (!countersReset_ || countersFrame_ != player.frameSerial)) {
    std::memset(t.clipEventCounters, 0, sizeof t.clipEventCounters);
    countersFrame_ = player.frameSerial;
    countersReset_ = true;
  }
  if (t.clipEventCounters[index] >= ClipEventLimit(index)) return false;
  // The run is counted before any record is matched, so an event that queues nothing still uses up
  // its turn.
  ++t.clipEventCounters[index];

  DisplayList& stage = t.displayList ? *t.displayList : player.displayList;
  // queueLate affects only the records' actions; the handler call further down goes to the frame
  // queue unless the event is initialize.
  ActionQueue& queue = type == kClipEventInitialize ? stage.initActionQueue
                       : queueLate                  ? stage.constructQueue
                                                    : stage.frameActionQueue;
  bool queued = false;
  for (const Block* b = blocks_; b; b = b->next) {
    // The summary flags decide whether a block is read at all, so a record whose event is missing
    // from them does not run.
    if (!(b->allEvents & type)) continue;
    Record r;
    for (const uint8_t* at = b->firstRecord; ReadRecord(at, b->end, r); at = r.next) {
      if (!(r.flags & type)) continue;
      if (type == kClipEventKeyPress && (r.flags & kClipEventKeyPress) && r.keyCode != keyCode) continue;
      if (queue.Add(r.actions, r.actionsEnd, &t, -1, nullptr, nullptr)) queued = true;
    }
  }

  if (t.GetMovieVersion() < 6) return queued;

  if (const char* label = ButtonStateLabel(index, labelFlag)) {
    // A clip without the label stays on its current frame.
    const int32_t frame = t.FindFrameLabel(label, 0);
    if (frame >= 0) t.GotoFrame(frame);
  }

  // A key press has no clip handler; index 17 of the name table is the text
  // field's onChanged and must not be called for it.
  if (index == kKeyPressIndex) return queued;
  // Load is queued without asking for a handler. Other events need one, and key down and key up
  // also need the clip to have key focus.
  if (type == kClipEventLoad || player.HasEventHandler(t, index)) {
    const bool keyEvent = type == kClipEventKeyDown || type == kClipEventKeyUp;
    if (!keyEvent || player.HasKeyFocus(t)) {
      ActionQueue& handlerQueue =
          type == kClipEventInitialize ? stage.initActionQueue : stage.frameActionQueue;
      if (handlerQueue.Add(nullptr, nullptr, &t, index, nullptr, nullptr)) queued = true;
    }
  }
  return queued;
}

// ---- Per-clip questions ----

bool ClipBooleanMember(DisplayObject* object, const char* name, bool defaultValue) {
  if (!object || !object->timeline || !object->timeline->scriptObject) return defaultValue;
  ScriptObject* so = object->timeline->scriptObject;
  ScriptAtom value;
  // A missing member differs from a false one: only the missing one yields the default.
  if (!so->GetMemberValue(name, &value)) return defaultValue;
  ScriptPlayer* player = so->Player() ? so->Player() : &DefaultScriptPlayer();
  return player->AtomToBoolean(value) != 0;
}

// The script member, when present, overrides the definition's flag in both directions.
bool TrackAsMenu(DisplayObject* object) {
  bool own = false;
  if (object && object->character && object->character->kind == kCharButton)
    own = object->character->info.button.menu != 0;
  return ClipBooleanMember(object, "trackAsMenu", own);
}

bool IsButtonLikeClip(DisplayObject* object) {
  if (!object) return false;
  const int32_t kind = object->Kind();
  if (kind != kCharSprite && kind != kCharLoadedMovie) return false;
  Timeline* t = object->timeline;
  if (!t) return false;
  // Either source is enough: the clip-action records or the script object's event mask. The test
  // covers bits 10 to 17, so a clip with only a mouse-down event (0x10) does not count.
  uint32_t mask = 0;
  if (auto* actions = static_cast<ClipActionList*>(t->clipActionList)) mask |= actions->EventMask();
  if (t->scriptObject) mask |= t->scriptObject->GetEventMask();
  return (mask & kClipButtonEvents) != 0;
}

Timeline* GetParentTimeline(DisplayObject* object) {
  if (!object) return nullptr;
  // Before version 6 the object's own timeline is the scope. From 6 on, buttons and text fields
  // are passed over, so a button's handlers run in the nearest enclosing clip that has a timeline.
  if (ObjectVersion(object) < 6) return object->timeline;
  for (DisplayObject* o = object; o; o = o->parent) {
    const int32_t kind = o->Kind();
    if (o->timeline && kind != kCharButton && kind != kCharEditText) return o->timeline;
  }
  return nullptr;
}

int32_t ObjectVersion(DisplayObject* object) {
  // The default of 6 makes GetParentTimeline climb to an enclosing timeline for an object that has
  // none.
  if (!object || !object->timeline) return 6;
  return object->timeline->GetMovieVersion();
}
