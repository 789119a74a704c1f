// One running list of queued actions or one script function call. The
// player keeps these on a stack (the stage's context stack); the top one is
// the code running now. A context made for a stage queue runs that queue's
// entries one after the other; a called context (function or frame call)
// owns a queue of its own.
#pragma once
#include <cstdint>

#include "movie/ActionQueue.h"
#include "script/ScriptAtom.h"
#include "script/TargetPath.h"

class ConstantPool;
class ScriptObject;
class ScriptPlayer;
class Timeline;

enum ScriptCallKind : int32_t {
  kCallQueued = 0,     // queued actions
  kCallFunction = 1,   // function call: the result is pushed when it ends
  kCallConstruct = 2,  // constructor call: the result is dropped
};

// Deepest nesting of With blocks one context tracks (the scope chain's size).
constexpr int32_t kMaxWithBlocks = kMaxScopeEntries;
// A call keeps "this", its parameters and declared locals in slots while
// they fit, and its arguments as passed while there are at most this many.
constexpr int32_t kMaxLocalSlots = 8;
constexpr int32_t kMaxSlotArguments = 8;
// Longest declared local name a slot holds (a parameter's stays in the code).
constexpr int32_t kMaxSlotNameLength = 23;

// One local of a call without its activation object: a name and its value
// (constructed only while in use).
struct LocalSlot {
  const char* name;  // a parameter's in the function's code, or text
  char text[kMaxSlotNameLength + 1];
  alignas(ScriptAtom) unsigned char valueBytes[sizeof(ScriptAtom)];
  ScriptAtom& Value() { return *reinterpret_cast<ScriptAtom*>(valueBytes); }
};

// "this", "arguments" or "super", ASCII case folded: the members a call
// adds itself.
bool IsCallPartName(const char* name);

class ScriptContext {
 public:
  // Everything empty, called flag 1, call kind 0 (with a queue of its own).
  explicit ScriptContext(ScriptPlayer* player);
  ScriptContext(const ScriptContext&) = delete;
  ScriptContext& operator=(const ScriptContext&) = delete;
  // Releases the activation object, function object, pool and scope chain;
  // the own queue goes with the context.
  ~ScriptContext();

  // Makes the activation object once; null without memory. A call whose
  // locals are in slots gets it now, with the members, order and values it
  // would have had from the call on, and innermost in the scope chain.
  ScriptObject* MakeActivation();
  // The slot of a local of that name (ASCII case folded, as members are
  // matched), or null; only while slotted.
  LocalSlot* FindSlot(const char* name) {
    for (int32_t i = 0; i < slotCount; ++i) {
      const char* a = slots[i].name;
      const char* b = name;
      for (;; ++a, ++b) {
        if (*a != *b && FoldSlotChar(*a) != FoldSlotChar(*b)) break;
        if (!*a) return &slots[i];
      }
    }
    return nullptr;
  }
  // A declared local in a new slot; false when it does not fit (the caller
  // then makes the activation object).
  bool AddLocalSlot(const char* name, const ScriptAtom& value);
  // Gives a local in a slot the value; false for slot 0: it also keeps the
  // call's `this` for "super", so writing it needs the object.
  bool WriteSlot(LocalSlot* slot, const ScriptAtom& value) {
    if (slot == &slots[0]) return false;
    ScriptAtom keep(value);
    slot->Value().Copy(keep, false);
    return true;
  }
  // From version 6: a function object runs; below 6: not the bottom context.
  bool IsFunctionContext() const;
  // Between entries of a queued-actions context: drops the activation and
  // function objects and forgets the "this" timeline.
  void EndEntry();
  // Replaces the constant pool (the context takes its own reference).
  void SetConstantPool(ConstantPool* pool);
  void SetFunctionObject(ScriptObject* function);
  // Removes the With scope entries whose block does not hold the position.
  void LeaveWithBlocks(const uint8_t* position);
  // Adds a With entry for the block [start, end); false when the chain or
  // the block stack is full.
  bool EnterWithBlock(ScriptObject* object, const uint8_t* start, const uint8_t* end);
  void ClearWithBlocks();

  // Fields, in the order of the data model.
  ScriptContext* next = nullptr;          // the context below on the stack
  ActionQueue* queue = nullptr;           // a stage queue, or &ownQueue
  int32_t called = 1;                     // 1 when the context owns its queue
  Timeline* setTargetTimeline = nullptr;  // chosen by SetTarget (null: not found)
  Timeline* thisTimeline = nullptr;       // the timeline whose clip is "this"
  int32_t setTargetActive = 0;            // SetTarget is in force
  int32_t callKind = kCallQueued;
  ScriptObject* activation = nullptr;  // locals; one value reference held
  ConstantPool* constantPool = nullptr;
  ScriptObject* functionObject = nullptr;  // one value reference held
  ScriptPlayer* owner;
  ScopeChain scope;
  int32_t oldVersion = 0;  // code of a movie below 5 outside any call
  int32_t version = 6;     // version of the running code's movie
  int32_t counted = 0;     // counted in the debugger's call depth
  int32_t resume = 0;      // the entry resumes after a call
  int32_t resumeOffset = 0;

  // The queue a called context runs (its one entry kept inline).
  ActionQueue ownQueue{true};
  // The version the code of a called context runs with (its defining
  // movie's), or -1 to take the entry target's movie version.
  int32_t fixedVersion = -1;
  // With blocks this context entered, innermost last: where each ends and
  // how long the scope chain was before it.
  struct WithBlock {
    const uint8_t* start;
    const uint8_t* end;
    int32_t chainCount;
  };
  WithBlock withBlocks[kMaxWithBlocks];  // only the first withCount are set
  int32_t withCount = 0;
  // Where the running entry's list began (jumps may go back to it).
  const uint8_t* entryStart = nullptr;
  // Set by Return: the list ended with a returned value on the stack.
  int32_t returned = 0;

  // While slotted, the call has no activation object: slot 0 is "this", the
  // parameters follow, then the declared locals; the arguments as passed,
  // the caller and whether "super" is a member wait for MakeActivation.
  // Only name lookups reach an activation, and they read the slots.
  bool slotted = false;
  bool slotSuper = false;
  int32_t slotCount = 0;
  int32_t slotParameters = 0;
  int32_t slotArgc = 0;
  LocalSlot slots[kMaxLocalSlots];
  alignas(ScriptAtom) unsigned char slotArgBytes[sizeof(ScriptAtom) * kMaxSlotArguments];
  alignas(ScriptAtom) unsigned char slotCallerBytes[sizeof(ScriptAtom)];
  ScriptAtom* SlotArguments() { return reinterpret_cast<ScriptAtom*>(slotArgBytes); }
  ScriptAtom& SlotCaller() { return *reinterpret_cast<ScriptAtom*>(slotCallerBytes); }
  // Ends the slots (their values are released).
  void DropSlots();

 private:
  // MakeActivation's part for a slotted call.
  void FillFromSlots(ScriptObject* object);
  static char FoldSlotChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
};
