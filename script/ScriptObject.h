// The object of the script engine: an insertion-ordered bag of named members
// (names matched ASCII case-insensitively in every movie version) with a
// prototype link, a wrapped primitive, optional function code or a native
// dispatcher, watchers, getter/setter pairs and two reference counts.
//
// Lifetime: value references count atoms, engine references count engine
// records; an object is destroyed when both reach zero. Destroying releases
// its members, which can release further objects: those are queued and freed
// by a loop, never by recursion, so a chain of any length is freed in
// constant stack.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/HashTable.h"
#include "foundation/StringBuffer.h"
#include "script/ScriptAtom.h"
#include "script/ScriptSeams.h"

class CoreGlobals;
class ObjectRegistry;

// Member flags.
enum : uint32_t {
  kMemberDontEnum = 0x1,
  kMemberDontDelete = 0x2,
  kMemberReadOnly = 0x4,
  kMemberBound = 0x8,
  kMemberBusy = 0x10,
  kMemberLocal = 0x20,
  kMemberOverrideReadOnly = 0x40,  // only in SetMember's flags argument, never stored
  kMemberVersion6Only = 0x80,
  kMemberBeforeVersion6Only = 0x100,
};

// Object kinds set by native constructors.
enum : int32_t {
  kObjectKindNumber = 4,
  kObjectKindBoolean = 5,
  kObjectKindString = 6,
  kObjectKindArray = 7,
  kObjectKindDate = 8,
  kObjectKindSharedData = 20,
};

// Longest prototype chain walked before scripts are aborted.
constexpr int32_t kMaxProtoDepth = 256;

struct ScriptGetterSetter {
  ScriptAtom getter;
  ScriptAtom setter;
};

struct ScriptWatcher {
  char* name = nullptr;  // owned
  ScriptAtom callback;
  ScriptAtom userData;
};

// Longest member name kept inside the member itself rather than in a block
// of its own (most names are short).
constexpr int32_t kInlineNameLength = 23;

struct ScriptMember {
  ScriptMember() = default;
  // Never copied or moved: name may point into the member itself.
  ScriptMember(const ScriptMember&) = delete;
  ScriptMember& operator=(const ScriptMember&) = delete;

  ScriptAtom value;  // its path text is the variable path of a timeline's member
  ScriptMember* prev = nullptr;
  ScriptMember* next = nullptr;
  char* name = nullptr;  // owned: inlineName, or a block of its own for long names
  ScriptGetterSetter* getterSetter = nullptr;
  uint16_t flags = 0;
  // 0: a block of its own; else 1 + its place in the cells its object
  // reserved (see ScriptObject::ReserveMembers).
  uint8_t cell = 0;
  char inlineName[kInlineNameLength + 1];
};

// Member cells reserved in one block; freed when the object has let go of
// it and the last member in it is gone.
struct MemberCells {
  int32_t live = 0;  // cells in use, plus one while the object holds the block
  int32_t capacity = 0;
};

// The code of a script function. The interpreter fills the opaque parts and
// the hook that releases them.
struct ScriptFunctionCode {
  uint8_t* bytes = nullptr;  // owned copy of the parameter header and body
  uint32_t headerLength = 0;
  uint32_t bodyLength = 0;
  const uint8_t* bodyAddress = nullptr;  // where the body sits in its movie
  void* constantPool = nullptr;
  void* movie = nullptr;
  void* scope = nullptr;
  void (*releaseParts)(ScriptFunctionCode* code) = nullptr;
  StringBuffer name;
  StringBuffer parameters;
  // The parameter names, read from the header once when the function is
  // made: offsets into bytes and lengths. parameterCount -1: not read (a
  // call then reads the header itself).
  struct Parameter {
    uint32_t offset;
    uint32_t length;
  };
  Parameter* parameterList = nullptr;  // owned
  int32_t parameterCount = -1;
  // A parameter is named "this", "arguments" or "super" (ASCII case folded).
  bool parameterNamesCallPart = false;
  bool parametersRepeat = false;  // two parameters share a name
  // A parameter's name is empty or starts with "__".
  bool parameterNamesSpecial = false;
};

// Stored in a call object's member while its value is still to be made
// (see LazyCallParts); never seen outside ScriptObject.
constexpr uint16_t kMemberLazyValue = 0x4000;

// What a call object's "arguments" and "super" are made from. Most calls
// never look at either, so they are made the first time the member is
// found; until then this record holds the values they would hold (the
// arguments as passed, callee, caller and `this`) and the collector reaches
// them through it. They are made in the call object's security domain (the
// one current at the call). Followed by argc atoms.
struct LazyCallParts {
  ScriptPlayer* player;
  ScriptMember* argumentsMember;
  ScriptMember* superMember;  // null: no "super" to make
  ScriptAtom callee;
  ScriptAtom caller;
  ScriptAtom thisValue;
  int32_t argc;
  bool inCells;  // in the call object's member block, not a block of its own
  ScriptAtom* Arguments() { return reinterpret_cast<ScriptAtom*>(this + 1); }
};
static_assert(sizeof(LazyCallParts) % alignof(ScriptAtom) == 0, "arguments follow the record");

// Member table: keys are the members' own names (not owned by the table).
class MemberTable : public StringKeyHashTable {
 public:
  explicit MemberTable(CoreGlobals* globals) : StringKeyHashTable(globals, 31) {}
};

// Watchers by member name; the table owns them.
class WatchTable : public StringKeyHashTable {
 public:
  explicit WatchTable(CoreGlobals* globals) : StringKeyHashTable(globals, 15) {}
  ~WatchTable() override { RemoveAll(); }
  void FreeEntry(uintptr_t key, uintptr_t value) override;
};

// Maps a timeline to its player for timeline objects that have none yet;
// filled by the movie side.
extern ScriptPlayer* (*gTimelinePlayerHook)(Timeline* timeline);

class ScriptObject {
 public:
  explicit ScriptObject(CoreGlobals* globals);
  ScriptObject(const ScriptObject&) = delete;
  ScriptObject& operator=(const ScriptObject&) = delete;
  ~ScriptObject();

  // A heap object that its last reference frees; null when memory runs out.
  // It starts with no reference: store it in an atom (or AddRef) before use.
  static ScriptObject* Create(CoreGlobals* globals);
  // Changes whenever any object gains or loses a member: a lookup remembered
  // with the same number finds the same members where it found them (and
  // misses where it missed). Values, flags and getters are not covered.
  static uint64_t MemberLayoutEpoch() { return memberLayoutEpoch_.load(std::memory_order_relaxed); }

  void BindSprite(Timeline* timeline);
  void AttachToPlayer(ScriptPlayer* player);
  bool FindPlayer() {
    if (!owner && timeline && gTimelinePlayerHook) owner = gTimelinePlayerHook(timeline);
    return owner != nullptr;
  }

  void AddValueRef() {
    if (!timeline) ++valueRefs;
  }
  void ReleaseValueRef() {
    if (markWord || timeline) return;
    if (valueRefs > 0) --valueRefs;
    if (valueRefs <= 0 && engineRefs <= 0) CheckFree();
  }
  void AddRef() { ++engineRefs; }
  void Release() {
    if (engineRefs > 0) --engineRefs;
    if (valueRefs <= 0 && engineRefs <= 0) CheckFree();
  }

  ScriptMember* FindMember(const char* name);
  // The member of that name, ignoring access and the last-hit cache (no
  // side effects).
  ScriptMember* FindOwnMember(const char* name);
  // The member as code of the version sees it: flag 0x80 hides it below
  // version 6, flag 0x100 from version 6.
  ScriptMember* FindVisibleMember(const char* name, int32_t version);
  // The first visible member of that name on this object or up its
  // prototype chain (at most 256 levels; beyond, the scripts are aborted).
  ScriptMember* LookupMember(const char* name, int32_t version, ScriptObject** holder = nullptr);
  // The value of a looked-up member, calling its getter (this = this object)
  // unless it is busy. False when there is no such member.
  bool GetMemberValue(const char* name, ScriptAtom* out);

  ScriptObject* GetProto();
  bool SetProto(const ScriptAtom& value, uint32_t flags);
  ScriptMember* SetMember(const char* name, const ScriptAtom& value, bool bind, uint32_t flags);
  // SetMember for a member the caller knows is new on this object: the same
  // member, flags and order, without the searches that could find nothing.
  // An object with a prototype, watchers or a timeline, and an array's
  // index or length names, take SetMember itself.
  // The name's length is given (strlen of a literal folds away).
  ScriptMember* AppendNewMember(const char* name, size_t length, const ScriptAtom& value, uint32_t flags);
  // AppendNewMember for a call object being filled by its call, whose
  // owner may access it and which no debugger watches (checked by the
  // caller): the same member, without asking again for each one.
  ScriptMember* AppendCallMember(const char* name, size_t length, const ScriptAtom& value, uint32_t flags);
  ScriptMember* AppendNewMember(const char* name, const ScriptAtom& value, uint32_t flags) {
    return AppendNewMember(name, name ? std::strlen(name) : 0, value, flags);
  }
  // SetMember when the name may already be there (a parameter named like
  // an earlier one): replaces it as SetMember does, else appends.
  ScriptMember* SetFreshMember(const char* name, size_t length, const ScriptAtom& value, uint32_t flags) {
    if (name && FindOwnMember(name)) return SetMember(name, value, false, flags);
    return AppendNewMember(name, length, value, flags);
  }
  ScriptMember* SetFreshMember(const char* name, const ScriptAtom& value, uint32_t flags) {
    return SetFreshMember(name, name ? std::strlen(name) : 0, value, flags);
  }
  // The same for a new index member of an array (named in decimal),
  // raising the length as SetMember does.
  ScriptMember* AppendNewIndexMember(int32_t index, const ScriptAtom& value);
  // The next count members (at most 255) come from one block instead of one
  // allocation each: for objects whose members are known ahead (call
  // objects). No effect when cells are already reserved or memory runs out.
  void ReserveMembers(int32_t count) { ReserveMembers(count, 0); }
  // The same with extraBytes more in the block (aligned for atoms), for
  // data that lives no longer than the object's hold on the block (it lets
  // go of it when cleared); null when not reserved.
  void* ReserveMembers(int32_t count, size_t extraBytes);
  int32_t DeleteMember(const char* name);
  bool SetStringMember(const char* name, const char* text, bool bind);
  bool SetNumberMember(const char* name, double number, bool bind);
  bool SetBooleanMember(const char* name, int32_t boolean, bool bind);

  double GetLength();
  void SetLength(double n, bool create);
  // SetLength(0, true) for an array being made: its first member.
  void StartArrayLength();

  int32_t AddProperty(const char* name, const ScriptAtom& getter, const ScriptAtom& setter);
  int32_t AddNativeProperty(const char* name, NativeDispatcher dispatcher, int32_t getterIndex,
                            int32_t setterIndex);
  // names: NUL-separated, ended by an empty name.
  void AddNativeProperties(const char* names, NativeDispatcher dispatcher, int32_t firstIndex);

  int32_t Watch(const char* name, const ScriptAtom& callback, const ScriptAtom& userData);
  int32_t Unwatch(const char* name);
  // The watcher may replace *newValue: what it returns is what gets stored.
  // False when the watcher deleted the member (it is then gone).
  bool CallWatcher(ScriptMember* member, ScriptAtom* newValue, bool isNew);

  static bool IsCallable(const ScriptAtom& value);
  bool HasCode() const { return functionCode || dispatcher; }

  // A record for a call object with argc arguments (atoms constructed,
  // the rest unset), in storage (ReserveMembers' extra bytes, at least
  // LazyCallSize(argc)) or else a block of its own; null without memory.
  // The object owns it once set as lazyCall.
  static size_t LazyCallSize(int32_t argc) {
    return sizeof(LazyCallParts) + sizeof(ScriptAtom) * static_cast<size_t>(argc > 0 ? argc : 0);
  }
  static LazyCallParts* NewLazyCall(int32_t argc, void* storage = nullptr);
  static void FreeLazyCall(LazyCallParts* parts);
  // Makes the members' values from lazyCall and drops the record.
  void MakeLazyValues();
  uint32_t GetEventMask();

  void Clear();
  void Destroy();
  // Marks this object and everything reachable from it as reached by the
  // running collection (script/GarbageCollector.cpp).
  void Mark();
  void SetSecurityDomain(SecurityDomain* domain);

  ScriptPlayer* Player() const { return owner; }
  int32_t Version() const;

  // Fields, in the order of the data model.
  CoreGlobals* globals;
  ClipReference* clipReference = nullptr;
  int32_t markWord = 0;  // 1 while a collection has not yet reached it
  ScriptPlayer* owner = nullptr;
  Timeline* timeline = nullptr;
  ScriptMember* firstMember = nullptr;
  ScriptMember* lastMember = nullptr;
  // Built once the object has kMemberTableThreshold members; below that the
  // list is searched (few members: cheaper than hashing the name).
  MemberTable* memberTable = nullptr;
  int32_t memberCount = 0;
  int32_t valueRefs = 0;
  int32_t engineRefs = 0;
  ScriptAtom wrappedValue;
  ScriptMember* lastHit = nullptr;
  ScriptMember* resolveMember = nullptr;
  ScriptMember* lengthMember = nullptr;
  ScriptMember* protoMember = nullptr;
  ScriptFunctionCode* functionCode = nullptr;
  NativeDispatcher dispatcher = nullptr;
  int32_t methodIndex = 0;
  void* nativeData = nullptr;
  void (*nativeDestroy)(ScriptObject* object) = nullptr;
  char* boundPathText = nullptr;
  int32_t kind = 0;
  uint32_t objectFlags = 0;  // bit 0: a member has a getter/setter; bit 1: native properties added
  WatchTable* watchTable = nullptr;
  uint32_t eventMask = 0;
  bool activation = false;
  const char* className = nullptr;  // static text
  int32_t objectId;
  void* ownerLinks = nullptr;
  // Links of the player's registry of free objects (script/GarbageCollector.cpp).
  ObjectRegistry* registry = nullptr;
  ScriptObject* registryPrev = nullptr;
  ScriptObject* registryNext = nullptr;
  SecurityDomain* securityDomain = nullptr;
  LazyCallParts* lazyCall = nullptr;  // owned; see LazyCallParts

 private:
  // The member appended once the checks of the two appenders above passed.
  ScriptMember* AppendPlainMember(const char* name, size_t length, const ScriptAtom& value, uint32_t flags);
  static constexpr int32_t kMemberTableThreshold = 8;
  ScriptMember* NewMember(const char* name, size_t length, uint32_t flags);
  ScriptMember* NewMember(const char* name, uint32_t flags) {
    return NewMember(name, std::strlen(name), flags);
  }
  void BuildMemberTable();
  // Static: they touch only the node, whose owner may be gone by then.
  static void FreeMember(ScriptMember* member);
  // Destroys the member node and gives back its memory.
  static void DisposeMemberNode(ScriptMember* member);
  void ReleaseCells();
  void UnlinkMember(ScriptMember* member);
  void ForgetCaches(ScriptMember* member);
  void CheckFree();
  ScriptMember* FindInheritedSetter(const char* name);
  static void EndBusy(ScriptMember* member);
  ScriptPlayer& Mode() const;
  // Players on other threads share the counter: an atomic add keeps it
  // rising, so no change can bring back a number a lookup remembered.
  static void MemberLayoutChanged() { memberLayoutEpoch_.fetch_add(1, std::memory_order_relaxed); }
  static std::atomic<uint64_t> memberLayoutEpoch_;

  MemberCells* cells_ = nullptr;
  int32_t cellsUsed_ = 0;
  bool heapAllocated_ = false;
  bool destroyed_ = false;
  bool queued_ = false;
  ScriptObject* pendingNext_ = nullptr;  // link in the deferred free list
};

