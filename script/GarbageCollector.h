// Mark and sweep over the free script objects of one player. Reference
// counting frees most objects as soon as nothing holds them; this collector
// frees the cycles (an object holding itself, prototypes and constructors,
// closures) that counting never reaches.
//
// Marking uses an explicit stack, so a list of any length is marked in
// constant C stack. Roots are the objects with engine references (contexts,
// interval records, native records, queued calls and every other engine
// holder take one), the stage's timeline objects, the queued calls'
// arguments, and any object that is still held by a value reference from
// outside the unreached objects: a C++ holder that kept a plain value
// reference keeps its object, so the sweep never frees what is still held.
#pragma once
#include <cstdint>

#include "foundation/HashTable.h"

class ScriptObject;

// A growable stack of objects still to visit (AllocMem; growth overflow
// checked). A push that cannot grow reports failure and the collection is
// abandoned rather than freeing objects it could not visit.
class MarkStack {
 public:
  MarkStack() = default;
  MarkStack(const MarkStack&) = delete;
  MarkStack& operator=(const MarkStack&) = delete;
  ~MarkStack();
  bool Push(ScriptObject* object);
  ScriptObject* Pop() { return count_ > 0 ? items_[--count_] : nullptr; }
  bool Empty() const { return count_ == 0; }
  bool Failed() const { return failed_; }

 private:
  ScriptObject** items_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  bool failed_ = false;
};

// Visits every object reachable from those on the stack whose mark is still
// 1, clearing the marks. False when the stack could not grow.
bool DrainMarkStack(MarkStack& stack);

// Every free object of a player, linked through the objects themselves (no
// allocation per object). Objects of timelines are not registered.
class ObjectRegistry {
 public:
  explicit ObjectRegistry(CoreGlobals* globals) {}
  ObjectRegistry(const ObjectRegistry&) = delete;
  ObjectRegistry& operator=(const ObjectRegistry&) = delete;
  // Frees every object still registered (nothing is a root any more).
  ~ObjectRegistry();

  // False when the object is null or belongs to another registry.
  bool Register(ScriptObject* object);
  void Unregister(ScriptObject* object);
  // Sets every registered mark to 1, then marks from the registered objects
  // with engine references. Further roots are marked by the caller with
  // ScriptObject::Mark or a MarkStack. False when marking ran out of memory.
  bool MarkAll(MarkStack& stack);
  // Marks, as roots, the unreached objects that something outside the
  // unreached set still holds by value reference. False without memory.
  bool MarkExternallyHeld(MarkStack& stack);
  // Clears, then frees, every registered object whose mark is still 1.
  // Returns the number freed.
  int32_t Sweep();
  // Sets every registered mark back to 0 (an abandoned collection).
  void ResetMarks();

  int32_t ObjectCount() const { return count_; }
  int32_t Count() const { return count_; }
  // Calls fn(object, data) for every registered object, newest first; fn
  // must not register or unregister objects.
  using Visitor = void (*)(uintptr_t object, void* data);
  void ForEach(Visitor fn, void* data);

 private:
  ScriptObject* first_ = nullptr;
  int32_t count_ = 0;
  // The unreached objects MarkExternallyHeld found, kept for Sweep so the
  // list is walked once less (AllocMem; null when none are kept).
  ScriptObject** candidates_ = nullptr;
  int32_t candidateCount_ = 0;
  void DropCandidates();
};
