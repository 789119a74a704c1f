#include "script/GarbageCollector.h"

#include <new>

#include "foundation/ChunkAllocator.h"
#include "foundation/Clock.h"
#include "movie/CorePlayer.h"
#include "script/ScriptObject.h"
#include "script/TargetPath.h"

// ---- MarkStack ----

MarkStack::~MarkStack() {
  FreeMem(items_);
}

bool MarkStack::Push(ScriptObject* object) {
  if (!object) return true;
  if (count_ == capacity_) {
    if (capacity_ > (INT32_MAX / 2) / static_cast<int32_t>(sizeof(ScriptObject*))) {
      failed_ = true;
      return false;
    }
    const int32_t capacity = capacity_ ? capacity_ * 2 : 256;
    auto* items =
        static_cast<ScriptObject**>(AllocMem(static_cast<size_t>(capacity) * sizeof(ScriptObject*)));
    if (!items) {
      failed_ = true;
      return false;
    }
    for (int32_t i = 0; i < count_; ++i) items[i] = items_[i];
    FreeMem(items_);
    items_ = items;
    capacity_ = capacity;
  }
  items_[count_++] = object;
  return true;
}

namespace {

void PushAtom(MarkStack& stack, const ScriptAtom& atom) {
  if (atom.type == kAtomObject && atom.object && atom.object->markWord) stack.Push(atom.object);
}

void PushWatcher(uintptr_t value, void* data) {
  auto* w = reinterpret_cast<ScriptWatcher*>(value);
  auto* stack = static_cast<MarkStack*>(data);
  if (!w) return;
  PushAtom(*stack, w->callback);
  PushAtom(*stack, w->userData);
}

// Calls fn for every object value an object holds directly.
template <typename Fn>
void ForEachHeld(ScriptObject* o, Fn&& fn) {
  for (ScriptMember* m = o->firstMember; m; m = m->next) {
    fn(m->value);
    if (m->getterSetter) {
      fn(m->getterSetter->getter);
      fn(m->getterSetter->setter);
    }
  }
  fn(o->wrappedValue);
  if (LazyCallParts* parts = o->lazyCall) {
    // What a call object's "arguments" and "super" will hold once made.
    fn(parts->callee);
    fn(parts->caller);
    fn(parts->thisValue);
    ScriptAtom* args = parts->Arguments();
    for (int32_t i = 0; i < parts->argc; ++i) fn(args[i]);
  }
}

}  // namespace

bool DrainMarkStack(MarkStack& stack) {
  while (ScriptObject* o = stack.Pop()) {
    if (!o->markWord) continue;
    o->markWord = 0;
    ForEachHeld(o, [&](const ScriptAtom& a) { PushAtom(stack, a); });
    if (o->watchTable) o->watchTable->ForEach(PushWatcher, &stack);
    if (o->functionCode && o->functionCode->scope) {
      const auto* chain = static_cast<const ScopeChain*>(o->functionCode->scope);
      for (int32_t i = 0; i < chain->Count(); ++i) {
        ClipReference* ref = chain->Entry(i);
        if (ref && ref->object && ref->object->markWord) stack.Push(ref->object);
      }
    }
    if (stack.Failed()) return false;
  }
  return !stack.Failed();
}

void ScriptObject::Mark() {
  MarkStack stack;
  stack.Push(this);
  DrainMarkStack(stack);
}

// ---- ObjectRegistry ----

namespace {

struct Snapshot {
  ScriptObject** items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  bool marked = false;  // only objects whose mark is 1
  ~Snapshot() { FreeMem(items); }
};

void AddToSnapshot(uintptr_t value, void* data) {
  auto* s = static_cast<Snapshot*>(data);
  auto* o = reinterpret_cast<ScriptObject*>(value);
  if (s->marked && !o->markWord) return;
  if (s->count < s->capacity) s->items[s->count++] = o;
}

bool TakeSnapshot(ObjectRegistry& table, Snapshot& s, bool marked) {
  s.marked = marked;
  s.capacity = table.Count();
  if (s.capacity == 0) return true;
  s.items = static_cast<ScriptObject**>(AllocMem(static_cast<size_t>(s.capacity) * sizeof(ScriptObject*)));
  if (!s.items) return false;
  table.ForEach(AddToSnapshot, &s);
  return true;
}

void SetMark(uintptr_t value, void* data) {
  reinterpret_cast<ScriptObject*>(value)->markWord = *static_cast<int32_t*>(data);
}

struct RootPass {
  MarkStack* stack;
};

// Marks an object unreached and pushes it when an engine record holds it;
// draining starts only after every mark is set.
void MarkAndPushEngineHeld(uintptr_t value, void* data) {
  auto* o = reinterpret_cast<ScriptObject*>(value);
  o->markWord = 1;
  if (o->engineRefs > 0) static_cast<RootPass*>(data)->stack->Push(o);
}

// While counting, an unreached object's mark is 1 plus the value references
// it gets from other unreached objects (any mark above 0 still means
// unreached to the rest of the collector).
void CountReference(const ScriptAtom& a) {
  if (a.type == kAtomObject && a.object && a.object->markWord) ++a.object->markWord;
}

void CountWatcher(uintptr_t value, void*) {
  auto* w = reinterpret_cast<ScriptWatcher*>(value);
  if (!w) return;
  CountReference(w->callback);
  CountReference(w->userData);
}

}  // namespace

ObjectRegistry::~ObjectRegistry() {
  DropCandidates();
  int32_t one = 1;
  ForEach(SetMark, &one);
  Sweep();
  // Anything left (nothing should be) forgets this registry.
  while (first_) Unregister(first_);
}

bool ObjectRegistry::Register(ScriptObject* object) {
  if (!object) return false;
  if (object->registry) return object->registry == this;
  object->registry = this;
  object->registryPrev = nullptr;
  object->registryNext = first_;
  if (first_) first_->registryPrev = object;
  first_ = object;
  ++count_;
  return true;
}

void ObjectRegistry::Unregister(ScriptObject* object) {
  if (!object || object->registry != this) return;
  if (object->registryPrev) {
    object->registryPrev->registryNext = object->registryNext;
  } else {
    first_ = object->registryNext;
  }
  if (object->registryNext) object->registryNext->registryPrev = object->registryPrev;
  object->registry = nullptr;
  object->registryPrev = object->registryNext = nullptr;
  --count_;
}

void ObjectRegistry::ForEach(Visitor fn, void* data) {
  for (ScriptObject* o = first_; o; o = o->registryNext) fn(reinterpret_cast<uintptr_t>(o), data);
}

void ObjectRegistry::ResetMarks() {
  DropCandidates();
  int32_t zero = 0;
  ForEach(SetMark, &zero);
}

bool ObjectRegistry::MarkAll(MarkStack& stack) {
  RootPass pass{&stack};
  ForEach(MarkAndPushEngineHeld, &pass);
  return DrainMarkStack(stack);
}

bool ObjectRegistry::MarkExternallyHeld(MarkStack& stack) {
  Snapshot unreached;
  if (!TakeSnapshot(*this, unreached, true)) return false;
  for (int32_t i = 0; i < unreached.count; ++i) {
    ScriptObject* o = unreached.items[i];
    ForEachHeld(o, CountReference);
    if (o->watchTable) o->watchTable->ForEach(CountWatcher, nullptr);
    if (o->functionCode && o->functionCode->scope) {
      // A holding reference shared by several chains holds one value
      // reference only; shared ones are not counted (they keep the object).
      const auto* chain = static_cast<const ScopeChain*>(o->functionCode->scope);
      for (int32_t k = 0; k < chain->Count(); ++k) {
        ClipReference* ref = chain->Entry(k);
        if (ref && ref->holdsValue && ref->refCount == 1 && ref->object && ref->object->markWord)
          ++ref->object->markWord;
      }
    }
  }
  for (int32_t i = 0; i < unreached.count; ++i) {
    ScriptObject* o = unreached.items[i];
    const int32_t internal = o->markWord - 1;
    o->markWord = 1;
    if (o->valueRefs > internal) stack.Push(o);
  }
  if (!DrainMarkStack(stack)) return false;
  DropCandidates();
  candidates_ = unreached.items;
  candidateCount_ = unreached.count;
  unreached.items = nullptr;
  return true;
}

void ObjectRegistry::DropCandidates() {
  FreeMem(candidates_);
  candidates_ = nullptr;
  candidateCount_ = 0;
}

int32_t ObjectRegistry::Sweep() {
  Snapshot dead;
  if (candidates_) {
    // Still marked ones among the unreached set of the external pass.
    dead.items = candidates_;
    dead.capacity = candidateCount_;
    candidates_ = nullptr;
    for (int32_t i = 0; i < candidateCount_; ++i)
      if (dead.items[i]->markWord) dead.items[dead.count++] = dead.items[i];
    candidateCount_ = 0;
  } else if (!TakeSnapshot(*this, dead, true)) {
    ResetMarks();
    return 0;
  }
  // Clearing first breaks the cycles; releases of still-marked objects are
  // ignored, so nothing is freed twice.
  for (int32_t i = 0; i < dead.count; ++i) dead.items[i]->Clear();
  for (int32_t i = 0; i < dead.count; ++i) {
    ScriptObject* o = dead.items[i];
    Unregister(o);
    o->~ScriptObject();
    FreeMem(o);
  }
  return dead.count;
}

// ---- The player's collector ----

void CorePlayer::AttachNewObject(ScriptObject* object) {
  ScriptPlayer::AttachNewObject(object);
  if (!objectRegistry) {
    void* block = AllocMem(sizeof(ObjectRegistry));
    if (!block) return;
    objectRegistry = new (block) ObjectRegistry(globals);
  }
  objectRegistry->Register(object);
}

void CorePlayer::UnregisterObject(ScriptObject* object) {
  if (objectRegistry) objectRegistry->Unregister(object);
}

namespace {

// Calls fn for the script object of every timeline on the stage: the display
// tree from the stage root, every listed timeline and every level.
template <typename Fn>
bool ForEachTimelineObject(CorePlayer& p, Fn&& fn) {
  for (Timeline* t = p.displayList.timelines; t; t = t->nextTimeline)
    if (t->scriptObject && !fn(t->scriptObject)) return false;
  for (MovieTimeline* m = &p.rootMovie; m; m = m->nextLevel)
    if (m->scriptObject && !fn(m->scriptObject)) return false;
  // Depth-first over the tree with a stack of siblings still to visit.
  DisplayObject* next = p.displayList.root.firstChild;
  DisplayObject* pending[kMaxPathClips];
  int32_t depth = 0;
  while (next || depth > 0) {
    if (!next) {
      next = pending[--depth];
      continue;
    }
    DisplayObject* d = next;
    if (d->HasOwnTimeline() && d->timeline->scriptObject && !fn(d->timeline->scriptObject)) return false;
    next = d->nextSibling;
    if (d->firstChild) {
      // Deeper trees than this are refused: the collection is abandoned
      // rather than missing the objects of clips it could not visit.
      if (depth >= kMaxPathClips) return false;
      pending[depth++] = next;
      next = d->firstChild;
    }
  }
  return true;
}

}  // namespace

void CorePlayer::CollectGarbageNow() {
  if (!objectRegistry) return;
  // Timeline objects are not registered: give them marks so the walk
  // passes through them, then mark from them.
  ForEachTimelineObject(*this, [](ScriptObject* o) {
    o->markWord = 1;
    return true;
  });
  MarkStack stack;
  bool ok = objectRegistry->MarkAll(stack);
  ok = ok && ForEachTimelineObject(*this, [&](ScriptObject* o) { return stack.Push(o); });
  for (QueuedCall* c = queuedCalls; c && ok; c = c->next) {
    if (c->thisObject) ok = stack.Push(c->thisObject);
    for (int32_t i = 0; i < c->argc && ok; ++i)
      if (c->args[i].type == kAtomObject) ok = stack.Push(c->args[i].object);
  }
  ok = ok && DrainMarkStack(stack);
  ok = ok && objectRegistry->MarkExternallyHeld(stack);
  if (!ok) {
    objectRegistry->ResetMarks();
  } else {
    objectRegistry->Sweep();
  }
  ForEachTimelineObject(*this, [](ScriptObject* o) {
    o->markWord = 0;
    return true;
  });

  gcLastTime = static_cast<int32_t>(GetClock().Milliseconds() & 0x7fffffffu);
  const int64_t threshold = static_cast<int64_t>(objectRegistry->ObjectCount()) * 5 / 4;
  gcThreshold = threshold > INT32_MAX ? INT32_MAX : static_cast<int32_t>(threshold);
}

bool CorePlayer::CollectGarbageIfDue() {
  if (!objectRegistry || InScriptThread()) return false;
  const uint32_t now = GetClock().Milliseconds() & 0x7fffffffu;
  // 31-bit differences stay correct when the clock wraps.
  const uint32_t elapsed = (now - static_cast<uint32_t>(gcLastTime)) & 0x7fffffffu;
  if (elapsed <= 60000 && objectRegistry->ObjectCount() <= gcThreshold) return false;
  CollectGarbageNow();
  return true;
}

void CorePlayer::ReleaseScriptEngine() {
  for (Timeline* t = displayList.timelines; t; t = t->nextTimeline) DestroyTimelineObject(t);
  DestroyTimelineObject(&rootMovie);
  if (globalObject) {
    ScriptObject* g = globalObject;
    globalObject = nullptr;
    g->Release();
  }
  if (placeholderObject) {
    ScriptObject* p = placeholderObject;
    placeholderObject = nullptr;
    p->Release();
  }
  if (objectRegistry) {
    ObjectRegistry* r = objectRegistry;
    objectRegistry = nullptr;
    r->~ObjectRegistry();
    FreeMem(r);
  }
}
