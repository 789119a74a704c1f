/*
 * Implements the script object: a linked list of named members, with a hash table beside it once
 * the list is long, and a prototype reached through the "__proto__" member. Reads go through
 * LookupMember up the prototype chain; writes go through SetMember, which may run a watcher or a
 * setter before it stores. Script code run that way can delete the very member being worked on, so
 * a member is marked busy meanwhile and its node is freed by EndBusy. The append methods are short
 * cuts for names known to be new. Objects without references are freed through a per-thread list,
 * and Clear and Destroy take their contents apart in a fixed order.
 */
#include "script/ScriptObject.h"

#include <atomic>
#include <cstring>
#include <new>

#include "foundation/CString.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/CoreGlobals.h"
#include "script/GarbageCollector.h"
#include "script/NumberFormat.h"
#include "script/ScriptPlayer.h"

ScriptPlayer* (*gTimelinePlayerHook)(Timeline* timeline) = nullptr;

namespace {

// Stored only while a deleted member's getter, setter or watcher still runs;
// the node is freed when that ends.
constexpr uint16_t kMemberDeletedWhileBusy = 0x8000;

// Incremented before use, so the first object gets id 1.
std::atomic<int32_t> gObjectCounter{0};

// Objects whose last reference went while another object was being torn
// down wait here; the outermost release frees them one after another, so
// the depth of the C stack never depends on the shape of the object graph.
struct FreeList {
  ScriptObject* head = nullptr;
  bool draining = false;
};
thread_local FreeList gFreeList;

// The member table's key equality: ASCII letters folded, other bytes as they are.
inline char FoldAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
inline bool NamesEqual(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (*a != *b && FoldAscii(*a) != FoldAscii(*b)) return false;
    if (!*a) return true;
  }
}

void FreeName(ScriptMember* m) {
  if (m->name != m->inlineName) FreeMem(m->name);
  m->name = nullptr;
}

// A cheap filter ahead of ClipEventIndexByName. A one-letter name is fine: its second character is
// the terminator.
bool IsOnName(const char* name) {
  return (name[0] == 'o' || name[0] == 'O') && (name[1] == 'n' || name[1] == 'N');
}

// True when name is the canonical decimal form of a non-negative int32 (what
// an array index is named), with the value in *index.
bool IsIndexName(const char* name, int32_t* index) {
  if (name[0] < '0' || name[0] > '9') return false;
  // "0" is an index, "05" is not: it would name the same element in a second way.
  if (name[0] == '0' && name[1] != 0) return false;
  int64_t v = 0;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    // Checked after each digit, so v cannot outgrow 64 bits however long the name is. "2147483647"
    // passes and "2147483648" does not.
    if (v > INT32_MAX) return false;
  }
  *index = static_cast<int32_t>(v);
  return true;
}

// Copy(value, false) into a new member's value (undefined, no path text),
// without the general copy's steps for an object.
inline void CopyIntoNewMember(ScriptMember* m, const ScriptAtom& value) {
  if (value.type == kAtomObject) {
    value.object->AddValueRef();
    m->value.type = kAtomObject;
    m->value.object = value.object;
  } else {
    m->value.Copy(value, false);
  }
}

// The header's size rounded up to the alignment of a member: with an alignment of 8, a header of
// 12 bytes would put the first cell at 16.
constexpr size_t kCellsOffset = (sizeof(MemberCells) + alignof(ScriptMember) - 1) & ~(alignof(ScriptMember) - 1);

inline ScriptMember* CellAt(MemberCells* cells, int32_t index) {
  return reinterpret_cast<ScriptMember*>(reinterpret_cast<char*>(cells) + kCellsOffset) + index;
}

// Valid only for a member with a nonzero cell, which is its position counted from 1. For cell 3
// this steps back two members to the first cell, then over the header to the start of the block.
inline MemberCells* CellsOf(ScriptMember* m) {
  return reinterpret_cast<MemberCells*>(reinterpret_cast<char*>(m - (m->cell - 1)) - kCellsOffset);
}

}  // namespace

// The key is the watcher's own name, so freeing the name here ends the key as well.
void WatchTable::FreeEntry(uintptr_t key, uintptr_t value) {
  ScriptWatcher* w = reinterpret_cast<ScriptWatcher*>(value);
  FreeMem(w->name);
  w->~ScriptWatcher();
  FreeMem(w);
}

std::atomic<uint64_t> ScriptObject::memberLayoutEpoch_{1};

ScriptObject::ScriptObject(CoreGlobals* globals) : globals(globals), objectId(++gObjectCounter) {}

ScriptObject::~ScriptObject() {
  // Does nothing if Destroy has run already; the destroyed_ flag keeps the contents from being
  // released twice.
  Destroy();
  // Never left behind in a registry, whatever became of its owner.
  if (registry) registry->Unregister(this);
  if (memberTable) {
    memberTable->~MemberTable();
    FreeMem(memberTable);
    memberTable = nullptr;
  }
}

ScriptObject* ScriptObject::Create(CoreGlobals* globals) {
  void* block = AllocMem(sizeof(ScriptObject));
  if (!block) return nullptr;
  ScriptObject* obj = new (block) ScriptObject(globals);
  // CheckFree frees just the objects marked here; one built in other storage is left alone. No
  // reference is taken for the caller.
  obj->heapAllocated_ = true;
  return obj;
}

// While a timeline is set CheckFree refuses to free the object, whatever its counts are.
void ScriptObject::BindSprite(Timeline* t) {
  timeline = t;
  owner = nullptr;
}

void ScriptObject::AttachToPlayer(ScriptPlayer* player) {
  owner = player;
  // Without a debugger the player's sink does nothing: skip the call.
  if (player && player->debugSink) player->debugSink->ObjectCreated(objectId);
}

// An object without a player still gets one to ask, so callers need no null check.
ScriptPlayer& ScriptObject::Mode() const {
  return owner ? *owner : DefaultScriptPlayer();
}

int32_t ScriptObject::Version() const {
  return Mode().GetVersion();
}

// ---- Reference counts ----

void ScriptObject::CheckFree() {
  // Two separate counts must both be gone. queued_ stops an object already waiting from being put
  // on the list a second time.
  if (valueRefs > 0 || engineRefs > 0 || timeline || !heapAllocated_ || queued_) return;
  FreeList& list = gFreeList;
  queued_ = true;
  pendingNext_ = list.head;
  list.head = this;
  // A release made inside a destructor ends here and leaves the object to the loop below. In a
  // chain A, B, C the destructor of A queues B and returns, then the loop destroys B, which queues
  // C.
  if (list.draining) return;
  list.draining = true;
  while (ScriptObject* obj = list.head) {
    // Unhooked before the destructor runs, because the destructor may push further objects onto
    // the same list.
    list.head = obj->pendingNext_;
    obj->~ScriptObject();
    FreeMem(obj);
  }
  list.draining = false;
}

// ---- Members ----

void* ScriptObject::ReserveMembers(int32_t count, size_t extraBytes) {
  // A member stores its cell number in 8 bits with 0 meaning its own allocation, so 255 cells are
  // the most. Cells are reserved at most once until ReleaseCells.
  if (cells_ || count <= 0 || count > 255) return nullptr;
  constexpr size_t kAlign = alignof(ScriptAtom) > alignof(void*) ? alignof(ScriptAtom) : alignof(void*);
  const size_t cellsEnd = kCellsOffset + sizeof(ScriptMember) * static_cast<size_t>(count);
  // The extra bytes follow the last cell, rounded up so that an atom or a pointer can start there.
  const size_t extraOffset = (cellsEnd + kAlign - 1) & ~(kAlign - 1);
  void* block = AllocMem(extraBytes ? extraOffset + extraBytes : cellsEnd);
  if (!block) return nullptr;  // the members are allocated one by one
  cells_ = new (block) MemberCells;
  // The object itself holds the block with this first count, and each member placed in it adds
  // one.
  cells_->live = 1;
  cells_->capacity = count;
  cellsUsed_ = 0;
  // Null also when no extra bytes were asked for, although the cells were reserved.
  return extraBytes ? static_cast<char*>(block) + extraOffset : nullptr;
}

// Gives up the object's own hold. A busy member that outlives Clear keeps the block alive until
// its node is disposed of.
void ScriptObject::ReleaseCells() {
  if (!cells_) return;
  MemberCells* cells = cells_;
  cells_ = nullptr;
  cellsUsed_ = 0;
  if (--cells->live == 0) FreeMem(cells);
}

void ScriptObject::DisposeMemberNode(ScriptMember* m) {
  if (m->cell) {
    // Found before the destructor runs, since the way back to the block is read from the member.
    MemberCells* cells = CellsOf(m);
    m->~ScriptMember();
    if (--cells->live == 0) FreeMem(cells);
    return;
  }
  m->~ScriptMember();
  FreeMem(m);
}

// Creates and links a member without looking for an existing one of that name; that is the
// caller's duty. The name must end right at length, as the terminator is copied with it. Null
// means no memory, with the list unchanged.
ScriptMember* ScriptObject::NewMember(const char* name, size_t length, uint32_t flags) {
  void* block;
  uint8_t cell = 0;
  if (cells_ && cellsUsed_ < cells_->capacity) {
    block = CellAt(cells_, cellsUsed_);
    // Cells are handed out in order and a deleted member's cell is not used again, so many
    // deletions can send later members to separate allocations.
    cell = static_cast<uint8_t>(++cellsUsed_);
    ++cells_->live;
  } else {
    block = AllocMem(sizeof(ScriptMember));
    if (!block) return nullptr;
  }
  ScriptMember* m = new (block) ScriptMember;  // no zero fill: the name buffer is written below
  m->cell = cell;
  if (length <= static_cast<size_t>(kInlineNameLength)) {
    std::memcpy(m->inlineName, name, length + 1);
    m->name = m->inlineName;
  } else {
    m->name = CreateStrN(name, length);
  }
  m->flags = static_cast<uint16_t>(flags & 0xffbf);
  // The table is keyed by the member's own copy of the name, which must stay valid as long as the
  // entry. Inserting before linking means that a failure has no list links to undo.
  if (!m->name || (memberTable && !memberTable->Insert(reinterpret_cast<uintptr_t>(m->name),
                                                       reinterpret_cast<uintptr_t>(m)))) {
    FreeName(m);
    DisposeMemberNode(m);
    return nullptr;
  }
  ++memberCount;
  MemberLayoutChanged();
  m->prev = lastMember;
  if (lastMember) {
    lastMember->next = m;
  } else {
    firstMember = m;
  }
  lastMember = m;
  if (name[0] == '_') {
    // Remembered here so that GetProto needs no search; ForgetCaches drops the pointers again when
    // the member goes.
    if (NamesEqual(name, "__resolve")) resolveMember = m;
    if (NamesEqual(name, "__proto__")) protoMember = m;
  } else if (FoldAscii(name[0]) == 'L' && NamesEqual(name, "length")) {
    lengthMember = m;
  }
  // Comes after linking, so the new member is in the table too. If building failed for lack of
  // memory, the next new member tries again.
  if (!memberTable && memberCount >= kMemberTableThreshold) BuildMemberTable();
  return m;
}

// All or nothing: FindOwnMember trusts the table alone once there is one, so a table lacking a
// member would hide it.
void ScriptObject::BuildMemberTable() {
  void* block = AllocMem(sizeof(MemberTable));
  if (!block) return;  // the list search still finds every member
  MemberTable* table = new (block) MemberTable(globals);
  bool complete = table->BucketCount() > 0;
  // In list order, so that of two equal names the newer one is found, as a
  // list search from the end finds it.
  for (ScriptMember* m = firstMember; m && complete; m = m->next)
    complete = table->Insert(reinterpret_cast<uintptr_t>(m->name), reinterpret_cast<uintptr_t>(m));
  if (!complete) {
    table->~MemberTable();
    FreeMem(block);
    return;
  }
  memberTable = table;
}

// Searches this object only, without the access check and without making lazy values; FindMember
// adds both.
ScriptMember* ScriptObject::FindOwnMember(const char* name) {
  if (memberTable) {
    uintptr_t found = 0;
    if (!memberTable->Lookup(reinterpret_cast<uintptr_t>(name), &found)) return nullptr;
    return reinterpret_cast<ScriptMember*>(found);
  }
  const char first = FoldAscii(name[0]);
  for (ScriptMember* m = lastMember; m; m = m->prev)
    if (FoldAscii(m->name[0]) == first && NamesEqual(m->name, name)) return m;
  return nullptr;
}

// Expects a member already taken off the list. For a busy one it leaves a mark, and the node and
// its name stay readable until EndBusy.
void ScriptObject::FreeMember(ScriptMember* m) {
  if (m->flags & kMemberBusy) {
    // Its getter, setter or watcher is still running on it.
    m->flags |= kMemberDeletedWhileBusy;
    return;
  }
  if (m->getterSetter) {
    m->getterSetter->~ScriptGetterSetter();
    FreeMem(m->getterSetter);
  }
  FreeName(m);
  DisposeMemberNode(m);
}

void ScriptObject::EndBusy(ScriptMember* m) {
  // Cleared first, or FreeMember would just mark the member again. Afterwards m may be gone, so
  // callers read kMemberDeletedWhileBusy before they call this.
  m->flags &= ~kMemberBusy;
  if (m->flags & kMemberDeletedWhileBusy) FreeMember(m);
}

void ScriptObject::UnlinkMember(ScriptMember* m) {
  // Done while the name is still there, as the table finds its entry by it.
  if (memberTable) memberTable->Remove(reinterpret_cast<uintptr_t>(m->name));
  --memberCount;
  MemberLayoutChanged();
  if (m->prev) {
    m->prev->next = m->next;
  } else {
    firstMember = m->next;
  }
  if (m->next) {
    m->next->prev = m->prev;
  } else {
    lastMember = m->prev;
  }
  m->prev = m->next = nullptr;
  // The node itself lives on for the caller, which still reads its name and value before freeing
  // it.
  ForgetCaches(m);
}

void ScriptObject::ForgetCaches(ScriptMember* m) {
  if (lastHit == m) lastHit = nullptr;
  if (resolveMember == m) resolveMember = nullptr;
  if (lengthMember == m) lengthMember = nullptr;
  if (protoMember == m) protoMember = nullptr;
}

ScriptMember* ScriptObject::FindMember(const char* name) {
  if (!name) return nullptr;
  FindPlayer();
  // Repeated lookups of one name skip the search. The access check below is made for a remembered
  // member as well, since the running code may differ from that of the last lookup.
  if (lastHit && NamesEqual(lastHit->name, name)) {
    if (owner && !owner->CanAccessObject(this, 1)) return nullptr;
    if (lastHit->flags & kMemberLazyValue) MakeLazyValues();
    return lastHit;
  }
  ScriptMember* found = FindOwnMember(name);
  if (!found) return nullptr;
  if (owner && !owner->CanAccessObject(this, 1)) return nullptr;
  lastHit = found;
  // Values are made before the member is handed out, so callers can read its value without knowing
  // about the flag.
  if (found->flags & kMemberLazyValue) MakeLazyValues();
  return found;
}

// ---- A call object's "arguments" and "super" ----

LazyCallParts* ScriptObject::NewLazyCall(int32_t argc, void* storage) {
  if (argc < 0) argc = 0;
  // Storage given by the caller must hold LazyCallSize(argc) bytes, because the arguments lie
  // directly behind the structure.
  void* block = storage ? storage : AllocMem(LazyCallSize(argc));
  if (!block) return nullptr;
  LazyCallParts* parts = new (block) LazyCallParts();
  parts->argc = 0;
  parts->inCells = storage != nullptr;
  ScriptAtom* args = parts->Arguments();
  for (int32_t i = 0; i < argc; ++i) new (&args[i]) ScriptAtom();
  parts->argc = argc;
  return parts;
}

void ScriptObject::FreeLazyCall(LazyCallParts* parts) {
  if (!parts) return;
  ScriptAtom* args = parts->Arguments();
  for (int32_t i = 0; i < parts->argc; ++i) args[i].~ScriptAtom();
  // Read before the destructor ends the structure. Parts inside the cell block are not freed here;
  // they go with that block.
  const bool own = !parts->inCells;
  parts->~LazyCallParts();
  if (own) FreeMem(parts);
}

// Fills both members even if just one was looked up, as they share the parts freed at the end. A
// call that touches neither pays for no array and no object.
void ScriptObject::MakeLazyValues() {
  LazyCallParts* parts = lazyCall;
  if (!parts) return;
  // Dropped first: what is made below may look members up again.
  lazyCall = nullptr;
  const uint32_t hidden = kMemberDontEnum | kMemberDontDelete;
  ScriptPlayer* player = parts->player;
  // The stored pointer stays good because the member carries kMemberDontDelete, which DeleteMember
  // honours, and Clear discards the parts before it frees members.
  if (ScriptMember* m = parts->argumentsMember) {
    m->flags &= ~kMemberLazyValue;
    // As the call would have made it: "callee", "caller", then the
    // arguments as they were passed.
    ScriptAtom arguments;
    arguments.SetNewArray(player, 3 + parts->argc);
    if (arguments.type == kAtomObject) {
      ScriptObject* array = arguments.object;
      array->SetSecurityDomain(securityDomain);
      array->AppendNewMember("callee", parts->callee, hidden);
      array->AppendNewMember("caller", parts->caller, hidden);
      ScriptAtom* args = parts->Arguments();
      for (int32_t i = 0; i < parts->argc; ++i) array->AppendNewIndexMember(i, args[i]);
    }
    m->value.MoveValueFrom(arguments);
  }
  if (ScriptMember* m = parts->superMember) {
    m->flags &= ~kMemberLazyValue;
    ScriptAtom super;
    super.SetNewObject(player);
    if (super.type == kAtomObject) {
      super.object->SetSecurityDomain(securityDomain);
      // The new object carries the call's "this" as its wrapped value.
      super.object->wrappedValue.Copy(parts->thisValue, false);
    }
    m->value.MoveValueFrom(super);
  }
  FreeLazyCall(parts);
}

// Version 5 does not see a member marked kMemberVersion6Only, and version 6 does not see one
// marked kMemberBeforeVersion6Only. To LookupMember a hidden member counts as missing, so the
// search goes on in the prototype.
ScriptMember* ScriptObject::FindVisibleMember(const char* name, int32_t version) {
  ScriptMember* m = FindMember(name);
  if (!m) return nullptr;
  if ((m->flags & kMemberVersion6Only) && version < 6) return nullptr;
  if ((m->flags & kMemberBeforeVersion6Only) && version >= 6) return nullptr;
  return m;
}

ScriptMember* ScriptObject::LookupMember(const char* name, int32_t version, ScriptObject** holder) {
  ScriptObject* obj = this;
  for (int32_t depth = 0; obj; ++depth) {
    // A prototype chain can be made to loop by script; the limit turns that into an abort instead
    // of an endless walk.
    if (depth > kMaxProtoDepth) {
      Mode().AbortScripts(3);
      return nullptr;
    }
    if (ScriptMember* m = obj->FindVisibleMember(name, version)) {
      if (holder) *holder = obj;
      return m;
    }
    obj = obj->GetProto();
  }
  return nullptr;
}

bool ScriptObject::GetMemberValue(const char* name, ScriptAtom* out) {
  ScriptObject* holder = nullptr;
  ScriptMember* m = LookupMember(name, Version(), &holder);
  if (!m) return false;
  // While the getter runs the member is busy, so a read of the same property from inside it gets
  // the stored value and does not call the getter again.
  if (m->getterSetter && !(m->flags & kMemberBusy)) {
    // A copy of its own, because the getter may redefine or delete the property while it runs.
    ScriptAtom getter(m->getterSetter->getter);
    ScriptPlayer& p = Mode();
    ScriptObject* fn = p.AtomToObject(&getter);
    if (fn && fn->HasCode()) {
      m->flags |= kMemberBusy;
      ScriptAtom result;
      // The getter runs on the object that was asked, not on the prototype that holds the
      // property. The result goes to a local, as EndBusy may free the member.
      p.CallFunction(fn, this, 0, nullptr, &result);
      EndBusy(m);
      out->Copy(result, false);
      return true;
    }
  }
  out->Copy(m->value, true);
  return true;
}

ScriptObject* ScriptObject::GetProto() {
  ScriptMember* m = protoMember;
  if (!m || m->value.type != kAtomObject) return nullptr;
  if ((m->flags & kMemberVersion6Only) && Version() < 6) return nullptr;
  return m->value.object;
}

// An ordinary member write with two flags added, so read-only and access rules apply as for other
// names. With a player that is not building its globals, the debugger is then told the members of
// the whole chain, since they have become reachable from here.
bool ScriptObject::SetProto(const ScriptAtom& value, uint32_t flags) {
  if (!SetMember("__proto__", value, false, (flags & 0xff) | kMemberDontEnum | kMemberDontDelete))
    return false;
  if (owner && !owner->buildingGlobals) {
    ScriptDebugSink* sink = owner->Debugger();
    ScriptObject* obj = this;
    for (int32_t depth = 0; obj && depth <= kMaxProtoDepth; ++depth, obj = obj->GetProto()) {
      for (ScriptMember* m = obj->firstMember; m; m = m->next)
        sink->MemberSet(obj->objectId, m->name, m->value, m->flags);
    }
  }
  return true;
}

ScriptMember* ScriptObject::FindInheritedSetter(const char* name) {
  ScriptObject* proto = GetProto();
  for (int32_t depth = 1; proto; ++depth) {
    if (depth > kMaxProtoDepth) {
      Mode().AbortScripts(3);
      return nullptr;
    }
    // AddProperty sets this bit on an object that has a getter or setter; the others are passed
    // over without a search.
    if (proto->objectFlags & 1) {
      ScriptMember* m = proto->FindMember(name);
      if (m && m->getterSetter) return m;
    }
    proto = proto->GetProto();
  }
  return nullptr;
}

// Works in a fixed order: array length, own member, inherited setter, watcher, setter, then the
// store. Null means that the write was refused, memory ran out, or the member was deleted by a
// callback, so script may have run even then.
ScriptMember* ScriptObject::SetMember(const char* name, const ScriptAtom& value, bool bind, uint32_t flags) {
  if (!name || !*name) return nullptr;
  FindPlayer();
  if (owner && !owner->CanAccessObject(this, 1)) return nullptr;
  ScriptPlayer& p = Mode();
  // A private copy: the source may live in a member that this call replaces.
  ScriptAtom v;
  v.Copy(value, false);

  if (kind == kObjectKindArray) {
    int32_t index = 0;
    if (ParseInteger(name, &index, 10, false)) {
      // Writing element 5 of an array of length 3 first raises the length to 6.
      if (index >= GetLength()) SetLength(static_cast<double>(index) + 1.0, true);
    } else if (StrEqualNoCase(name, "length")) {
      SetLength(p.AtomToInteger(v), false);
    }
  }

  ScriptMember* member = FindMember(name);
  // Checked before a callback can run, so a refused write reaches neither watcher nor setter.
  if (member && (member->flags & kMemberReadOnly) && !(flags & kMemberOverrideReadOnly)) return nullptr;

  bool isNew = false;
  ScriptObject* holder = this;
  if (!member) {
    ScriptObject* proto = GetProto();
    for (int32_t depth = 1; proto && !member; ++depth) {
      if (depth > kMaxProtoDepth) {
        p.AbortScripts(3);
        break;
      }
      if (proto->objectFlags & 1) {
        ScriptMember* m = proto->FindMember(name);
        if (m && m->getterSetter) {
          member = m;
          // Remembered because the member now belongs to the prototype. The value must not be
          // stored there, where other objects inheriting from it would see it.
          holder = proto;
        }
      }
      proto = proto->GetProto();
    }
    if (!member) {
      member = NewMember(name, flags);
      if (!member) return nullptr;
      isNew = true;
    }
  }
  const bool own = holder == this;

  // The watcher may change v, and a setter below then receives the changed value.
  if (watchTable && !CallWatcher(member, &v, isNew)) return nullptr;

  if (member->getterSetter && !(member->flags & kMemberBusy)) {
    ScriptAtom setter(member->getterSetter->setter);
    ScriptObject* fn = p.AtomToObject(&setter);
    if (fn) {
      // A setter that assigns its own property finds it busy and so stores the value directly;
      // without the mark it would call itself endlessly.
      member->flags |= kMemberBusy;
      ScriptAtom result;
      p.CallFunction(fn, this, 1, &v, &result);
      // Must be read before EndBusy, which frees a member deleted by its own setter.
      const bool gone = member->flags & kMemberDeletedWhileBusy;
      EndBusy(member);
      if (gone) return nullptr;
    }
  }

  if (own) {
    member->value.MoveValueFrom(v);
    // A member that has been written counts for movies of version 6 and later too.
    member->flags &= ~kMemberBeforeVersion6Only;
  }

  if (IsOnName(name)) {
    const int32_t bit = p.ClipEventIndexByName(name);
    // Bit positions outside 0 to 31 are left out, since the mask has 32 bits.
    if (bit >= 0 && bit < 32) eventMask |= 1u << bit;
  }

  if (owner && !owner->buildingGlobals) {
    if (activation) member->flags |= kMemberLocal;
    if (owner->debugSink) owner->debugSink->MemberSet(objectId, member->name, member->value, member->flags);
  }

  if (timeline && own) {
    // The path is worked out once and kept with the value, so later writes reuse it to report the
    // change.
    if (!member->value.pathText) member->value.SetPathText(p.ResolveVariablePath(timeline, name), false);
    if (member->value.pathText) p.NoteChangedVariable(member->value.pathText);
    if (bind) member->flags |= kMemberBound;
  }
  return member;
}

// For a name the caller knows to be new: the short way does no lookup, and a repeated name would
// give two members.
ScriptMember* ScriptObject::AppendNewMember(const char* name, size_t length, const ScriptAtom& value,
                                            uint32_t flags) {
  if (!name || !*name) return nullptr;
  // Whatever could make SetMember do more than append goes the general way.
  // An array name could read as an index ("5", " +5x") or be "length"
  // unless it starts with a letter other than L or an underscore.
  const char first = FoldAscii(name[0]);
  // A prototype may hold a setter, a watcher wants to be called and a timeline wants its paths
  // kept, so these objects take SetMember.
  if (protoMember || watchTable || timeline ||
      (kind == kObjectKindArray && !(first == '_' || (first >= 'A' && first <= 'Z' && first != 'L'))))
    return SetMember(name, value, false, flags);
  FindPlayer();
  if (owner && !owner->CanAccessObject(this, 1)) return nullptr;
  return AppendPlainMember(name, length, value, flags);
}

// Like AppendNewMember but without asking for access, which the caller must have been granted for
// this object beforehand. FillFromSlots does so before it uses this.
ScriptMember* ScriptObject::AppendCallMember(const char* name, size_t length, const ScriptAtom& value,
                                             uint32_t flags) {
  if (!name || !*name) return nullptr;
  if (protoMember || watchTable || timeline || kind == kObjectKindArray || !owner || owner->debugSink)
    return AppendNewMember(name, length, value, flags);
  return AppendPlainMember(name, length, value, flags);
}

ScriptMember* ScriptObject::AppendPlainMember(const char* name, size_t length, const ScriptAtom& value,
                                              uint32_t flags) {
  ScriptMember* member = NewMember(name, length, flags);
  if (!member) return nullptr;
  CopyIntoNewMember(member, value);
  // Matches what SetMember does to a member it stores into, so both ways leave the same flags.
  member->flags &= ~kMemberBeforeVersion6Only;
  if (IsOnName(name)) {
    const int32_t bit = Mode().ClipEventIndexByName(name);
    if (bit >= 0 && bit < 32) eventMask |= 1u << bit;
  }
  if (owner && !owner->buildingGlobals) {
    if (activation) member->flags |= kMemberLocal;
    if (owner->debugSink) owner->debugSink->MemberSet(objectId, member->name, member->value, member->flags);
  }
  return member;
}

// Writes the index as text itself and puts the member at the end of the list. The index must not
// exist yet: the short way does not look for it.
ScriptMember* ScriptObject::AppendNewIndexMember(int32_t index, const ScriptAtom& value) {
  if (index < 0) return nullptr;
  char name[16];
  char digits[16];
  int32_t count = 0;
  uint32_t n = static_cast<uint32_t>(index);
  // Digits come out lowest first, so 120 is collected as "021" and turned round below. The loop
  // runs at least once, which gives index 0 its "0".
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n);
  for (int32_t i = 0; i < count; ++i) name[i] = digits[count - 1 - i];
  name[count] = 0;
  if (protoMember || watchTable || timeline || kind != kObjectKindArray)
    return SetMember(name, value, false, 0);
  FindPlayer();
  if (owner && !owner->CanAccessObject(this, 1)) return nullptr;
  ScriptMember* length = lengthMember;
  // With a plain numeric length the new one is set in place: index 7 on length 3 gives 8.
  // INT32_MAX is kept out because index + 1 would overflow.
  if (length && length->value.type == kAtomNumber && index < INT32_MAX) {
    // What SetLength leaves for a longer length: the new count as a number.
    if (index >= length->value.number) length->value.number = static_cast<double>(index + 1);
  } else if (index >= GetLength()) {
    SetLength(static_cast<double>(index) + 1.0, true);
  }
  ScriptMember* member = NewMember(name, static_cast<size_t>(count), 0);
  if (!member) return nullptr;
  CopyIntoNewMember(member, value);
  if (owner && !owner->buildingGlobals) {
    if (activation) member->flags |= kMemberLocal;
    if (owner->debugSink) owner->debugSink->MemberSet(objectId, member->name, member->value, member->flags);
  }
  return member;
}

int32_t ScriptObject::DeleteMember(const char* name) {
  ScriptMember* m = FindMember(name);
  if (!m || (m->flags & kMemberDontDelete)) return 0;
  ScriptPlayer& p = Mode();
  // Taken off the list before the player and debugger are called, so a lookup made from there no
  // longer finds it.
  UnlinkMember(m);
  char* path = nullptr;
  if (timeline) {
    // The text is moved out of the value because it is still needed after the member has been
    // freed; from here on this method has to free it.
    path = m->value.pathText;
    m->value.pathText = nullptr;
    if (path) p.DropChangedVariable(path);
  }
  if (IsOnName(m->name)) {
    const int32_t bit = p.ClipEventIndexByName(m->name);
    if (bit >= 0 && bit < 32) eventMask &= ~(1u << bit);
  }
  if (owner) owner->Debugger()->MemberDeleted(objectId, m->name);
  // Comes after the last use of the member's name. If a callback is still running on the member,
  // this just marks it.
  FreeMember(m);
  if (path) {
    p.ClearBoundFields(path);
    FreeMem(path);
  }
  return 1;
}

bool ScriptObject::SetStringMember(const char* name, const char* text, bool bind) {
  ScriptAtom v;
  v.SetString(text, Version());
  return SetMember(name, v, bind, 0) != nullptr;
}

bool ScriptObject::SetNumberMember(const char* name, double number, bool bind) {
  ScriptAtom v;
  v.SetNumber(number);
  return SetMember(name, v, bind, 0) != nullptr;
}

bool ScriptObject::SetBooleanMember(const char* name, int32_t boolean, bool bind) {
  ScriptAtom v;
  v.SetBoolean(boolean);
  return SetMember(name, v, bind, 0) != nullptr;
}

// ---- Array length ----

void ScriptObject::StartArrayLength() {
  // An array that already has a length is emptied through SetLength, which also removes its
  // elements.
  if (lengthMember || FindOwnMember("length")) {
    SetLength(0, true);
    return;
  }
  if (ScriptMember* m = NewMember("length", kMemberDontEnum | kMemberDontDelete)) {
    m->value.SetNumber(0);
    lengthMember = m;
  }
}

double ScriptObject::GetLength() {
  // Goes straight to the remembered member, past the access check in FindMember. An object with no
  // length counts as 0.
  ScriptMember* m = lengthMember ? lengthMember : FindMember("length");
  if (!m) return 0;
  if (m->value.type == kAtomNumber) return m->value.number;
  return Mode().AtomToNumber(m->value);
}

void ScriptObject::SetLength(double n, bool create) {
  ScriptMember* m = lengthMember ? lengthMember : FindMember("length");
  if (!m && create) {
    m = NewMember("length", kMemberDontEnum | kMemberDontDelete);
    if (m) m->value.SetNumber(n);
  }
  if (!m) return;
  lengthMember = m;
  ScriptPlayer& p = Mode();
  ScriptAtom newValue;
  newValue.SetNumber(n);
  // A watcher may replace the number or delete the member; in the second case m is gone and must
  // not be touched.
  if (watchTable && !CallWatcher(m, &newValue, false)) return;
  const int32_t newLength = p.AtomToInteger(newValue);
  const int32_t oldLength = p.AtomToInteger(m->value);
  if (newLength != oldLength && kind == kObjectKindArray && newLength < oldLength) {
    // Walk the members rather than every index: a length of 2^31 set back
    // to 0 must not cost two billion lookups.
    const int32_t low = newLength > 0 ? newLength : 0;
    int32_t doomed = 0;
    for (ScriptMember* q = firstMember; q; q = q->next) {
      int32_t index;
      if (IsIndexName(q->name, &index) && index >= low && index < oldLength) ++doomed;
    }
    if (doomed > 0) {
      // Names are copied first and deleted afterwards, because DeleteMember unlinks and frees the
      // nodes this walk stands on.
      char** names = static_cast<char**>(AllocMem(sizeof(char*) * static_cast<size_t>(doomed)));
      if (names) {
        int32_t count = 0;
        for (ScriptMember* q = firstMember; q && count < doomed; q = q->next) {
          int32_t index;
          if (IsIndexName(q->name, &index) && index >= low && index < oldLength)
            names[count++] = CreateStr(q->name);
        }
        for (int32_t i = 0; i < count; ++i) {
          // Goes by name through the normal deletion, so an element marked kMemberDontDelete
          // stays.
          if (names[i]) DeleteMember(names[i]);
          FreeMem(names[i]);
        }
        FreeMem(names);
      }
    }
    // Looked up again because the deletions call into the player and debugger.
    m = lengthMember ? lengthMember : FindMember("length");
    if (!m) return;
  }
  ScriptAtom stored;
  stored.SetNumber(newLength);
  m->value.Copy(stored, false);
}

// ---- Getter/setter properties ----

int32_t ScriptObject::AddProperty(const char* name, const ScriptAtom& getter, const ScriptAtom& setter) {
  if (!name || !*name || !IsCallable(getter)) return 0;
  // The setter may be null but nothing else uncallable. Both checks come before the first change,
  // so a refused call leaves the object as it was.
  if (setter.type != kAtomNull && !IsCallable(setter)) return 0;
  ScriptMember* m = FindMember(name);
  if (!m) m = NewMember(name, 0);
  if (!m) return 0;
  // Defining a property again reuses the pair and replaces the functions. An existing plain member
  // keeps its place in the list and its stored value.
  if (!m->getterSetter) {
    void* block = AllocMem(sizeof(ScriptGetterSetter));
    if (!block) return 0;
    m->getterSetter = new (block) ScriptGetterSetter();
  }
  m->getterSetter->getter.Copy(getter, false);
  m->getterSetter->setter.Copy(setter, false);
  // SetMember and FindInheritedSetter skip prototypes without this bit, so objects inheriting from
  // this one would miss the setter if it were not set.
  objectFlags |= 1;
  return 1;
}

// Wraps one dispatcher in two function objects that differ in their method index, by which it can
// tell reading from writing.
int32_t ScriptObject::AddNativeProperty(const char* name, NativeDispatcher d, int32_t getterIndex,
                                        int32_t setterIndex) {
  ScriptAtom getter, setter;
  ScriptObject* g = Create(globals);
  if (g) {
    g->dispatcher = d;
    g->methodIndex = getterIndex;
    getter.SetObject(g);
    if (owner) owner->AttachNewObject(g);
  }
  ScriptObject* s = Create(globals);
  if (s) {
    s->dispatcher = d;
    s->methodIndex = setterIndex;
    setter.SetObject(s);
    if (owner) owner->AttachNewObject(s);
  }
  if (!g || !s) return 0;
  return AddProperty(name, getter, setter);
}

void ScriptObject::AddNativeProperties(const char* names, NativeDispatcher d, int32_t firstIndex) {
  ScriptObject* proto = GetProto();
  if (!proto || (proto->objectFlags & 2) || !names) return;
  // Marks the prototype as filled, so the next object sharing it does not add the properties
  // again.
  proto->objectFlags |= 2;
  int32_t index = firstIndex;
  // The names stand one after another, each with its terminator, and an empty name ends the list.
  // With firstIndex 100 the first gets 100 and 101, the second 102 and 103.
  for (const char* name = names; *name; name += StrLength(name) + 1) {
    proto->AddNativeProperty(name, d, index, index + 1);
    index += 2;
  }
}

// ---- Watchers ----

int32_t ScriptObject::Watch(const char* name, const ScriptAtom& callback, const ScriptAtom& userData) {
  if (!name || !*name || !IsCallable(callback)) return 0;
  if (!watchTable) {
    void* block = AllocMem(sizeof(WatchTable));
    if (!block) return 0;
    watchTable = new (block) WatchTable(globals);
  }
  void* block = AllocMem(sizeof(ScriptWatcher));
  if (!block) return 0;
  ScriptWatcher* w = new (block) ScriptWatcher();
  w->name = CreateStr(name);
  w->callback.Copy(callback, false);
  w->userData.Copy(userData, false);
  // The key is the watcher's own copy of the name, so the caller's text need not outlive the call.
  // On failure the watcher is taken apart here, as the table did not accept it.
  if (!w->name || !watchTable->Insert(reinterpret_cast<uintptr_t>(w->name), reinterpret_cast<uintptr_t>(w))) {
    FreeMem(w->name);
    w->~ScriptWatcher();
    FreeMem(block);
    return 0;
  }
  return 1;
}

int32_t ScriptObject::Unwatch(const char* name) {
  if (!watchTable || !name) return 0;
  return watchTable->Remove(reinterpret_cast<uintptr_t>(name)) ? 1 : 0;
}

// False means that the member was deleted during the callback and the caller must not use it any
// more. No watcher, no player or a busy member gives true with the value unchanged.
bool ScriptObject::CallWatcher(ScriptMember* member, ScriptAtom* newValue, bool isNew) {
  if (!owner || !watchTable || (member->flags & kMemberBusy)) return true;
  uintptr_t found = 0;
  if (!watchTable->Lookup(reinterpret_cast<uintptr_t>(member->name), &found)) return true;
  ScriptWatcher* w = reinterpret_cast<ScriptWatcher*>(found);
  ScriptPlayer& p = *owner;
  // Copied because the callback may remove its own watch, which frees w; nothing below the call
  // reads w.
  ScriptAtom callback(w->callback);
  ScriptObject* fn = p.AtomToObject(&callback);
  if (!fn) return true;

  // Arguments as the callback sees them: name, old value, new value, user data.
  ScriptAtom args[4];
  args[0].SetString(member->name, p.GetVersion());
  args[1].Copy(member->value, false);
  // A member just created has no old value, so the callback is shown the inherited one that was
  // visible until now, if there is one.
  if (isNew && member->value.IsUndefined()) {
    ScriptObject* proto = GetProto();
    for (int32_t depth = 1; proto; ++depth) {
      if (depth > kMaxProtoDepth) {
        p.AbortScripts(3);
        args[1].Copy(member->value, false);
        break;
      }
      if (ScriptMember* m = proto->FindMember(member->name)) {
        args[1].Copy(m->value, false);
        break;
      }
      proto = proto->GetProto();
    }
  }
  args[2].Copy(*newValue, false);
  args[3].Copy(w->userData, false);

  member->flags |= kMemberBusy;
  ScriptAtom result;
  p.CallFunction(fn, this, 4, args, &result);
  // What the callback returns is what will be stored; the value from the assignment was just one
  // of its arguments.
  newValue->Copy(result, false);
  const bool gone = member->flags & kMemberDeletedWhileBusy;
  EndBusy(member);
  return !gone;
}

bool ScriptObject::IsCallable(const ScriptAtom& value) {
  return value.type == kAtomObject && value.object && value.object->HasCode();
}

uint32_t ScriptObject::GetEventMask() {
  ScriptPlayer& p = Mode();
  if (timeline && p.TimelineMovieVersion(timeline) < 6) return 0;
  uint32_t mask = 0;
  ScriptObject* obj = this;
  for (int32_t depth = 0; obj; ++depth, obj = obj->GetProto()) {
    if (depth > kMaxProtoDepth) {
      p.AbortScripts(3);
      break;
    }
    // Handlers defined on a prototype count for the objects that inherit from it.
    mask |= obj->eventMask;
  }
  if (!timeline) return mask;
  const int32_t kindOfCharacter = p.TimelineCharacterKind(timeline);
  // Clears bits 0 to 5, 8 and 9 and keeps 6 and 7: 0x4c1 becomes 0x4c0. The last return below
  // clears bits 0 to 9, which would leave 0x400.
  if (kindOfCharacter == 2) return mask & ~0x33fu;
  if (kindOfCharacter == 6 || kindOfCharacter == 97 || kindOfCharacter == 98) return mask;
  return mask & ~0x3ffu;
}

// ---- Tear-down ----

void ScriptObject::Clear() {
  ScriptPlayer& p = Mode();
  // The parts may lie inside the cell block, so they have to go before ReleaseCells.
  if (LazyCallParts* parts = lazyCall) {
    lazyCall = nullptr;
    FreeLazyCall(parts);
  }
  ScriptMember* m = firstMember;
  if (m) MemberLayoutChanged();
  // The list is detached before the first value is released. A release can lead to other code that
  // reaches this object, which then finds it empty and not half freed.
  firstMember = lastMember = nullptr;
  lastHit = resolveMember = lengthMember = protoMember = nullptr;
  memberCount = 0;
  // Emptied while the names still exist, since they are its keys.
  if (memberTable) memberTable->RemoveAll();
  while (m) {
    ScriptMember* next = m->next;
    m->prev = m->next = nullptr;
    if (timeline && m->value.pathText) p.DropChangedVariable(m->value.pathText);
    if (!(m->flags & kMemberBusy) && !m->getterSetter && m->name == m->inlineName) {
      // The common member: nothing but its value to release.
      DisposeMemberNode(m);
    } else {
      // A busy member is just marked and stays alive on its own until its callback returns to
      // EndBusy.
      FreeMember(m);
    }
    m = next;
  }
  ReleaseCells();
  if (functionCode) {
    // Called while the code structure is still whole, as it receives the structure itself.
    if (functionCode->releaseParts) functionCode->releaseParts(functionCode);
    FreeMem(functionCode->bytes);
    FreeMem(functionCode->parameterList);
    functionCode->~ScriptFunctionCode();
    FreeMem(functionCode);
    functionCode = nullptr;
  }
  if (watchTable) {
    watchTable->~WatchTable();
    FreeMem(watchTable);
    watchTable = nullptr;
  }
  wrappedValue.Clear();
}

void ScriptObject::Destroy() {
  if (destroyed_) return;
  // Set first, so that a second call made during the teardown returns at once.
  destroyed_ = true;
  // Runs before Clear, so the native side still finds the members in place.
  if (nativeDestroy) nativeDestroy(this);
  nativeDestroy = nullptr;
  if (owner && !timeline && owner->debugSink) owner->debugSink->ObjectGone(objectId);
  Clear();
  if (owner && !timeline && !markWord) owner->UnregisterObject(this);
  FreeMem(boundPathText);
  boundPathText = nullptr;
  if (clipReference) {
    // Others may still hold the reference, so it is cut loose from this object before this
    // object's own hold is given up.
    clipReference->Detach();
    clipReference->Release();
    clipReference = nullptr;
  }
  // Comes late but while owner is still set, because the domain is released through the player.
  SetSecurityDomain(nullptr);
}

void ScriptObject::SetSecurityDomain(SecurityDomain* domain) {
  if (domain == securityDomain) return;
  // The new domain is retained before the old one is released, so anything the two share stays
  // alive in between.
  if (owner && domain) owner->RetainDomain(domain);
  if (owner && securityDomain) owner->ReleaseDomain(securityDomain);
  securityDomain = domain;
}
