// How scripts name clips and variables: target paths in slash form (/a/b,
// _level1/a) and dot form (_root.a.b), variable paths (/a/b:x, a.b.x), the
// scope chain of running code and the 22 clip properties.
//
// The operations themselves are CorePlayer members (declared in
// movie/CorePlayer.h in its "Script engine" block, defined in
// script/TargetPath.cpp, Variables.cpp and Properties.cpp):
//
//   ScriptObject* ResolveTargetPath(ScriptObject* start, const char* path, int32_t flags);
//   Timeline* FindTarget(DisplayObject* object, const char* path);
//   Timeline* FindTargetChecked(Timeline* timeline, const char* path, int32_t accessMode);
//   bool GetTargetPath(StringBuffer* out, Timeline* timeline, char separator);
//   Timeline* SplitVariablePath(const char* text, Timeline* timeline, StringBuffer* variablePart);
//   char* ResolveVariablePath(Timeline* timeline, const char* text);   // new text, FreeMem
//   int32_t GetMember(ScriptObject* object, const char* name, ScriptAtom* out, int32_t flags);
//   int32_t GetVariable(Timeline* timeline, const char* name, ScriptAtom* out,
//                       ScriptObject** owner, int32_t flags);
//   void SetVariable(Timeline* timeline, const char* name, const ScriptAtom& value, bool bind);
//   int32_t DeleteVariable(Timeline* timeline, const char* name);
//   char* GetVariableString(Timeline* timeline, const char* name);     // new text or null
//   void SetVariableString(Timeline* timeline, const char* name, const char* text);
//   int32_t PropertyIndex(const char* name);                           // 0..21 or -1
//   void GetProperty(Timeline* timeline, int32_t index, ScriptAtom* out);
//   void SetProperty(Timeline* timeline, int32_t index, const ScriptAtom& value);
//   Timeline* ResolveFrameTarget(const char* text, Timeline* timeline, int32_t* frame);
//   void CloneSprite(Timeline* timeline, const char* name, int32_t depth, ScriptObject* init);
//   void RemoveSprite(Timeline* timeline);
//   void LocalToGlobal(DisplayObject* object, Point* point, bool throughView);
//   void GlobalToLocal(DisplayObject* object, Point* point, bool throughView);
//   Rect LocalToGlobalRect(DisplayObject* object, const Rect& rect);
//   int32_t BuildScopeList(Timeline* timeline, ScopeList* out);        // count
//   (the collector's members are in script/GarbageCollector.h)
#pragma once
#include <cstdint>

#include "script/ScriptSeams.h"

class ScriptObject;
class ScriptPlayer;
class Timeline;

// ResolveTargetPath flags.
enum : int32_t {
  kPathColonInNames = 1,  // ':' belongs to names (variable paths of old code)
  kPathClipsOnly = 2,     // only clip names, no members
};

// GetMember / GetVariable flags.
enum : int32_t {
  kLookupAskResolve = 1,  // ask "__resolve" when the name is found nowhere
  // The value comes without the member's path text: for readers that only
  // use the value (the interpreter's pushes), saving a copy of the text.
  kLookupNoPathText = 2,
};

// CanAccessObject / FindTargetChecked access modes.
enum : int32_t {
  kAccessStore = 0,
  kAccessMember = 1,
};

enum ClipPropertyIndex : int32_t {
  kPropX = 0,
  kPropY = 1,
  kPropXScale = 2,
  kPropYScale = 3,
  kPropCurrentFrame = 4,
  kPropTotalFrames = 5,
  kPropAlpha = 6,
  kPropVisible = 7,
  kPropWidth = 8,
  kPropHeight = 9,
  kPropRotation = 10,
  kPropTarget = 11,
  kPropFramesLoaded = 12,
  kPropName = 13,
  kPropDropTarget = 14,
  kPropUrl = 15,
  kPropHighQuality = 16,
  kPropFocusRect = 17,
  kPropSoundBufTime = 18,
  kPropQuality = 19,
  kPropXMouse = 20,
  kPropYMouse = 21,
  kPropertyCount = 22,
};

// The property names without their underscore, by index.
extern const char* const kPropertyNames[kPropertyCount];
// 0..21 for a name with or without its leading underscore (ASCII
// case-insensitive), else -1.
int32_t LookupPropertyName(const char* name);

// The pseudo level that "_global" stands for in variable paths.
constexpr int32_t kGlobalPseudoLevel = 15999;
constexpr int32_t kMaxScopeEntries = 16;
constexpr int32_t kMaxPathComponent = 127;
// Longest chain of clips a path walk or a path text covers.
constexpr int32_t kMaxPathClips = 256;

// A scope entry for an object that is not a clip (With objects, activation
// objects, _global): the reference holds a value reference of the object so
// the chain keeps it alive. Count one; null without memory.
ClipReference* MakeHoldingReference(ScriptObject* object, const uint8_t* withStart, const uint8_t* withEnd);
// Shares a reference (raises its count).
void RetainScopeReference(ClipReference* ref);
// Drops one count; the last drop of a holding reference releases its object.
void ReleaseScopeReference(ClipReference* ref);

// The scope chain of running code: up to 16 references, outermost first.
// Entries beyond 16 are not added. Copies share the references. A chain
// keeps the holding reference of one activation object inside itself (no
// allocation per call); before a copy shares it, it moves to a block of its
// own, so copies never point into another chain.
class ScopeChain {
 public:
  explicit ScopeChain(ScriptPlayer* owner) : owner(owner) {}
  ScopeChain(const ScopeChain&) = delete;
  ScopeChain& operator=(const ScopeChain&) = delete;
  ~ScopeChain() { Clear(); }

  // A clip's object is added through its shared clip reference, any other
  // object through a holding reference (With blocks pass their code range).
  // False when the chain is full or memory runs out.
  bool Add(ScriptObject* object, const uint8_t* withStart = nullptr, const uint8_t* withEnd = nullptr);
  bool AddReference(ClipReference* ref);
  void RemoveInnermost();
  void Clear() {
    if (borrowed_) {
      // The entries were never counted here.
      borrowed_ = false;
      count = 0;
    } else if (count > 0) {
      ReleaseAll();
    }
  }
  // This chain becomes a copy of other (shared entries). False, with this
  // chain unchanged, only when memory runs out.
  bool CopyFrom(const ScopeChain& other);
  // This chain (empty) takes other's entries without references of its own:
  // only for a chain that outlives this one's use and never changes (a
  // function's defining chain while a call holds the function). Anything
  // that changes this chain first takes references of its own (Own); a
  // Clear just forgets them. False, nothing done, when other keeps an entry
  // inside itself or is borrowed itself (CopyFrom then).
  bool Borrow(const ScopeChain& other);
  // A new heap copy (AllocMem), or null; free with Destroy.
  ScopeChain* Clone() const;
  static void Destroy(ScopeChain* chain);

  int32_t Count() const { return count; }
  ClipReference* Entry(int32_t i) const { return (i >= 0 && i < count) ? entries[i] : nullptr; }
  ClipReference* Innermost() const { return count > 0 ? entries[count - 1] : nullptr; }
  // The timeline of the innermost entry that resolves to a clip, or null.
  Timeline* InnermostClip() const;

  ScriptPlayer* owner;
  // Only the first count entries are set (every read checks count).
  ClipReference* entries[kMaxScopeEntries];
  int32_t count = 0;

 private:
  // Moves the kept reference to a block of its own (same object, same one
  // value reference); false without memory.
  bool ShareOwnEntry() const;
  // Lets go of the kept reference's object; the kept entry is free again.
  void DropOwnEntry() const;
  void ReleaseEntry(ClipReference* ref);
  // A borrowed chain takes references of its own to its entries.
  void Own();
  // Clear's part for a chain with counted entries.
  void ReleaseAll();

  // The entries are another chain's, not counted by this one (Borrow).
  bool borrowed_ = false;

  // The kept holding reference; ownUsed_ while an entry points at it.
  mutable ClipReference own_;
  mutable bool ownUsed_ = false;
};

// The objects a variable lookup searches, innermost first. Unresolved scope
// entries appear as the player's placeholder object, which lookups skip.
// Only the first count objects are set (a lookup per variable access makes
// one; clearing all slots each time would cost more than the lookup).
struct ScopeList {
  static constexpr int32_t kCapacity = kMaxScopeEntries + 2;
  ScriptObject* objects[kCapacity];
  int32_t count = 0;
};
