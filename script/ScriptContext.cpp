/*
 * Keeps the state of one running piece of script and gives back the references behind it. While
 * slotted, a call's locals live in the context itself; MakeActivation turns them into an object
 * through FillFromSlots, which empties the slots and puts the object in the scope chain. The With
 * records follow that chain, so that leaving a block can cut it back to its earlier length.
 * EndEntry drops what belongs to one entry, and the destructor drops the rest.
 */
#include "script/ScriptContext.h"

#include <cstring>
#include <new>

#include "foundation/CString.h"
#include "script/ConstantPool.h"
#include "script/ScriptObject.h"
#include "script/ScriptPlayer.h"

ScriptContext::ScriptContext(ScriptPlayer* player) : owner(player), scope(player) {
  queue = &ownQueue;
}

ScriptContext::~ScriptContext() {
  // Slot values, arguments and caller are built in raw bytes, so no member destructor ends them.
  if (slotted) DropSlots();
  scope.Clear();
  EndEntry();
  SetConstantPool(nullptr);
  ownQueue.Clear();
}

ScriptObject* ScriptContext::MakeActivation() {
  if (activation) return activation;
  ScriptObject* object = ScriptObject::Create(owner ? owner->globals : nullptr);
  if (!object) return nullptr;
  // Set before the object is filled: the methods that add members read it to mark them
  // kMemberLocal.
  object->activation = true;
  object->AddValueRef();
  if (owner) owner->AttachNewObject(object);
  activation = object;
  if (slotted) FillFromSlots(object);
  return object;
}

void ScriptContext::FillFromSlots(ScriptObject* object) {
  // As the call fills a fresh activation: "this", "arguments", the
  // parameters and "super" in one block, "arguments" and "super" still to
  // be made; then the declared locals as DefineLocal adds them.
  const int32_t locals = slotCount - 1 - slotParameters;
  const int32_t argc = slotArgc;
  // One cell each for "this" and "arguments", one per parameter and one for "super": two
  // parameters with "super" ask for 5. Declared locals get no cell here.
  void* lazyStorage =
      object->ReserveMembers(2 + slotParameters + (slotSuper ? 1 : 0), ScriptObject::LazyCallSize(argc));
  const uint32_t hidden = kMemberDontEnum | kMemberDontDelete;
  object->AppendNewMember("this", slots[0].Value(), hidden);
  LazyCallParts* lazy = ScriptObject::NewLazyCall(argc, lazyStorage);
  // Asked once here, so that AppendCallMember can leave the access check out for the members that
  // follow.
  const bool fresh = owner && object->Player() == owner && owner->CanAccessObject(object, 1);
  auto append = [&](const char* name, size_t length, const ScriptAtom& value, uint32_t flags) {
    return fresh ? object->AppendCallMember(name, length, value, flags)
                 : object->AppendNewMember(name, length, value, flags);
  };
  ScriptAtom undefined;
  ScriptMember* argumentsMember = append("arguments", 9, undefined, hidden);
  ScriptAtom* passed = SlotArguments();
  if (lazy) {
    lazy->player = owner;
    lazy->callee.SetObject(functionObject);
    lazy->caller.Copy(SlotCaller(), false);
    lazy->thisValue.Copy(slots[0].Value(), false);
    ScriptAtom* args = lazy->Arguments();
    for (int32_t i = 0; i < argc; ++i) args[i].MoveValueFrom(passed[i]);
    lazy->argumentsMember = argumentsMember;
  }
  for (int32_t i = 1; i <= slotParameters; ++i) {
    const char* name = slots[i].name;
    append(name, std::strlen(name), slots[i].Value(), 0);
  }
  ScriptMember* superMember = slotSuper ? append("super", 5, undefined, hidden) : nullptr;
  // Without the parts both members stay plain undefined ones; the lazy flag is set just when there
  // is something to make them from.
  if (lazy) {
    lazy->superMember = superMember;
    if (argumentsMember) argumentsMember->flags |= kMemberLazyValue;
    if (superMember) superMember->flags |= kMemberLazyValue;
    object->lazyCall = lazy;
  }
  for (int32_t i = slotParameters + 1; i <= slotParameters + locals; ++i)
    object->SetMember(slots[i].name, slots[i].Value(), false, kMemberDontDelete);
  DropSlots();
  scope.Add(object);
}

bool ScriptContext::AddLocalSlot(const char* name, const ScriptAtom& value) {
  if (!slotted || slotCount >= kMaxLocalSlots || !name || !*name) return false;
  // Names the object itself treats apart ("__proto__", "__resolve") and
  // the call's own members need the object.
  if (name[0] == '_' && name[1] == '_') return false;
  if (IsCallPartName(name)) return false;
  const size_t length = std::strlen(name);
  // 23 characters and the terminator fill the text buffer exactly.
  if (length > static_cast<size_t>(kMaxSlotNameLength)) return false;
  LocalSlot& s = slots[slotCount];
  std::memcpy(s.text, name, length + 1);
  s.name = s.text;
  new (s.valueBytes) ScriptAtom();
  s.Value().Copy(value, false);
  // Counted once its value is constructed, because DropSlots destroys exactly slotCount values.
  ++slotCount;
  return true;
}

// Must run only while slotted: the caller atom has no count to guard it and would be destroyed
// twice.
void ScriptContext::DropSlots() {
  slotted = false;
  for (int32_t i = 0; i < slotCount; ++i) slots[i].Value().~ScriptAtom();
  ScriptAtom* passed = SlotArguments();
  for (int32_t i = 0; i < slotArgc; ++i) passed[i].~ScriptAtom();
  SlotCaller().~ScriptAtom();
  slotCount = 0;
  slotArgc = 0;
  slotParameters = 0;
}

bool IsCallPartName(const char* name) {
  // Most names start with none of their first letters (either case): no
  // comparison for them.
  if (!name) return false;
  // Setting bit 0x20 turns 'T' (0x54) into 't' (0x74). The full comparison still decides.
  switch (name[0] | 0x20) {
    case 't':
      return StrEqualNoCase(name, "this");
    case 'a':
      return StrEqualNoCase(name, "arguments");
    case 's':
      return StrEqualNoCase(name, "super");
    default:
      return false;
  }
}

bool ScriptContext::IsFunctionContext() const {
  if (version >= 6) return functionObject != nullptr;
  return next != nullptr;
}

void ScriptContext::EndEntry() {
  if (activation) {
    ScriptObject* a = activation;
    // Emptied before the release, which may free the object.
    activation = nullptr;
    a->ReleaseValueRef();
  }
  SetFunctionObject(nullptr);
  thisTimeline = nullptr;
}

void ScriptContext::SetConstantPool(ConstantPool* pool) {
  // Taken before the old one is released, so that setting the same pool again cannot drop its last
  // reference.
  if (pool) pool->AddRef();
  if (constantPool) constantPool->Release();
  constantPool = pool;
}

void ScriptContext::SetFunctionObject(ScriptObject* function) {
  if (function) function->AddValueRef();
  ScriptObject* old = functionObject;
  functionObject = function;
  if (old) old->ReleaseValueRef();
}

// Works from the innermost block outwards and stops at the first one that holds the position; end
// itself is outside. With blocks [10, 50) and [20, 30), position 30 drops the inner one and 50
// drops both.
void ScriptContext::LeaveWithBlocks(const uint8_t* position) {
  while (withCount > 0) {
    const WithBlock& b = withBlocks[withCount - 1];
    if (position >= b.start && position < b.end) break;
    while (scope.Count() > b.chainCount) scope.RemoveInnermost();
    --withCount;
  }
}

bool ScriptContext::EnterWithBlock(ScriptObject* object, const uint8_t* start, const uint8_t* end) {
  if (withCount >= kMaxWithBlocks) return false;
  // Measured before adding, since LeaveWithBlocks trims the chain back to this count.
  const int32_t before = scope.Count();
  if (!scope.Add(object, start, end)) return false;
  withBlocks[withCount++] = WithBlock{start, end, before};
  return true;
}

// Forgets the records but leaves the chain's entries in place.
void ScriptContext::ClearWithBlocks() {
  withCount = 0;
}
