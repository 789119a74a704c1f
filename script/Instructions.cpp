// The operations of the instructions that compute, handle the stack, strings,
// variables, objects and control flow. The loop has popped and converted the
// operands (ActionFrame::value/number/boolean/text, top value first) and
// pushes ActionFrame::result by the descriptor's result kind afterwards.
#include <cstring>

#include "foundation/CString.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/Clock.h"
#include "foundation/CoreGlobals.h"
#include "foundation/HashTable.h"
#include "foundation/Numbers.h"
#include "foundation/RandomGenerator.h"
#include "foundation/StringBuffer.h"
#include "foundation/TextEncoding.h"
#include "foundation/WideString.h"
#include "movie/DisplayObject.h"
#include "movie/Timeline.h"
#include "script/ActionFrame.h"
#include "script/ConstantPool.h"
#include "script/InstructionSupport.h"
#include "script/NumberFormat.h"
#include "script/ScriptObject.h"
#include "script/ScriptPlayer.h"

// The step through 64 bits makes large values wrap instead of saturating: 4294967297.5 truncates
// to 4294967297 and gives 1, and 2147483648 gives -2147483648.
int32_t ScriptToInt(double d) {
  // NaN is the only value unequal to itself, and converting it to an integer would be undefined.
  if (d != d) return 0;
  // Magnitudes of 2^63 and above do not fit the 64-bit truncation.
  if (d >= 9223372036854775808.0 || d <= -9223372036854775808.0) return 0;
  const int64_t wide = static_cast<int64_t>(d);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
}

void SetResultText(ActionFrame& f, const char* text) {
  f.result.SetString(text, f.version);
}

// Takes ownership of text, which must come from the allocator that FreeMem serves. The result is
// set first because it reads the text.
void TakeResultText(ActionFrame& f, char* text) {
  if (text) f.result.SetString(text, f.version);
  FreeMem(text);
}

// Digits come out lowest first and are then copied in reverse. The longest output, "-2147483648",
// needs 12 bytes with its NUL, so out has room.
void IntToDecimal(int32_t n, char out[16]) {
  char digits[12];
  int32_t count = 0;
  // Negating in unsigned arithmetic also covers INT32_MIN, whose magnitude 2147483648 has no
  // int32_t form.
  uint32_t u = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  // The body runs once even for 0, which therefore gives "0" and not an empty text.
  do {
    digits[count++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  int32_t at = 0;
  if (n < 0) out[at++] = '-';
  while (count) out[at++] = digits[--count];
  out[at] = 0;
}

char* ConcatTexts(const char* a, const char* b) {
  const size_t la = std::strlen(a);
  const size_t lb = std::strlen(b);
  // Two lengths of at most SIZE_MAX / 2 plus the NUL add up to SIZE_MAX at most, so the size
  // passed to AllocMem cannot wrap.
  if (la > SIZE_MAX / 2 || lb > SIZE_MAX / 2) return nullptr;
  char* out = static_cast<char*>(AllocMem(la + lb + 1));
  if (!out) return nullptr;
  std::memcpy(out, a, la);
  std::memcpy(out + la, b, lb);
  out[la + lb] = 0;
  return out;
}

int32_t ClampedCount(ActionFrame& f, double count) {
  const int32_t n = ScriptToInt(count);
  // Zero and negative counts pass through unchanged, because callers differ: RunInitArray gives up
  // on a negative count, RunCall treats it as no arguments.
  if (n <= 0) return n;
  // A count from the stack never asks for more values than are there.
  const int32_t depth = f.vm->Stack().Count();
  return n < depth ? n : depth;
}

const char* DataText(ActionFrame& f, uint32_t offset, uint32_t* after) {
  // A text inside the record's data; unterminated texts end the list.
  if (offset >= f.length) return nullptr;
  const void* nul = std::memchr(f.data + offset, 0, f.length - offset);
  if (!nul) return nullptr;
  // The offset counts from the start of the data, not from the text: a two-letter text at offset 2
  // has its NUL at 4 and gives 5. On failure *after is left untouched.
  if (after) *after = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - f.data) + 1;
  return reinterpret_cast<const char*>(f.data + offset);
}

// The class is looked up in _global by name on each call. Both lookups come before the first
// write, so an object whose class or prototype is not found keeps its members and prototype as
// they were.
void AttachBuiltinClass(ActionFrame& f, ScriptObject* object, const char* className, bool version6Only) {
  ScriptObject* global = f.host->GlobalObject();
  if (!object || !global) return;
  ScriptAtom cls;
  if (!f.host->GetMember(global, className, &cls, false) || cls.type != kAtomObject) return;
  ScriptAtom proto;
  if (!cls.object->GetMemberValue("prototype", &proto)) return;
  object->SetMember("constructor", cls, false, kMemberDontEnum | kMemberDontDelete);
  object->SetProto(proto, version6Only ? uint32_t{kMemberVersion6Only} : 0u);
}

namespace {

// Pushed before any name, so a script that pops names until it sees null meets the marker last.
void PushNull(ActionFrame& f) {
  ScriptAtom marker;
  marker.SetNull();
  f.vm->Push(marker);
}

}  // namespace

// Push: typed entries until the data ends. An entry without its value bytes
// (or a type above 9) repeats the previous entry's value.
void RunPush(ActionFrame& f) {
  uint32_t at = 0;
  ValueStack& stack = f.vm->Stack();
  // Stack index of the previous entry's value (-1 before the first).
  int32_t previous = -1;
  while (at < f.length && !f.player->abortScripts) {
    const uint8_t type = f.data[at++];
    const uint32_t left = f.length - at;
    const uint8_t* p = f.data + at;
    // The slot is pushed before the entry is decoded, so a malformed entry still adds one value
    // and the stack depth matches the number of entries read.
    ScriptAtom* v = stack.PushSlot();
    if (!v) {
      f.player->AbortScripts(1);
      return;
    }
    bool repeat = false;
    switch (type) {
      case 0: {
        uint32_t after = 0;
        const char* text = DataText(f, at, &after);
        if (!text) {
          // Moving to the end of the data makes this the last entry; the bytes left over are not
          // read as further entries.
          at = f.length;
          repeat = true;
          break;
        }
        // The length leaves out the NUL: a text at 1 with its NUL at 3 has after = 4 and length 4
        // - 1 - 1 = 2.
        f.vm->Literals().SetString(v, text, after - at - 1, f.version);
        at = after;
        break;
      }
      case 1: {
        if (left < 4) {
          at = f.length;
          repeat = true;
          break;
        }
        v->SetNumber(PushedSingle(p));
        at += 4;
        break;
      }
      case 2:
        v->SetNull();
        break;
      // Type 3 has no value bytes and leaves the slot as PushSlot made it.
      case 3:
        break;
      case 4: {
        // With no byte left, at already equals the data length, so the loop ends without moving
        // it.
        if (left < 1) {
          repeat = true;
          break;
        }
        ScriptAtom* regs = f.vm->Registers();
        // There are four registers, 0 to 3. A higher number, or a missing register array, leaves
        // the slot as pushed, but its byte is still consumed.
        if (p[0] < 4 && regs) v->Copy(regs[p[0]], false);
        at += 1;
        break;
      }
      case 5:
        if (left < 1) {
          repeat = true;
          break;
        }
        v->SetBoolean(p[0]);
        at += 1;
        break;
      case 6: {
        if (left < 8) {
          at = f.length;
          repeat = true;
          break;
        }
        v->SetNumber(PushedDouble(p));
        at += 8;
        break;
      }
      case 7: {
        if (left < 4) {
          at = f.length;
          repeat = true;
          break;
        }
        v->SetNumber(PushedInteger(p));
        at += 4;
        break;
      }
      case 8:
      case 9: {
        const uint32_t size = type == 8 ? 1 : 2;
        if (left < size) {
          at = f.length;
          repeat = true;
          break;
        }
        // Type 9 is little-endian: the bytes 2 and 1 give index 2 + 256 = 258.
        const int32_t index = type == 8 ? p[0] : (p[0] | (p[1] << 8));
        at += size;
        ConstantPool* pool = f.context->constantPool;
        // The index bytes are already consumed here, so a missing pool or a bad index costs only
        // this entry and the following ones are still read.
        if (!pool || !pool->GetAtom(index, v, f.version)) {
          repeat = true;
        } else if (v->type == kAtomString) {
          f.vm->Literals().NoteString(v->string);
        }
        break;
      }
      default:
        repeat = true;
        break;
    }
    const int32_t here = stack.Count() - 1;
    // FromTop counts down from the top at 0. Each entry pushes one value, so the distance is 1,
    // the value just below. The first entry has nothing to repeat and keeps its slot as pushed.
    if (repeat && previous >= 0) v->Copy(*stack.FromTop(here - previous), false);
    // Also set after a repeat, so several bad entries in a row all carry the last good value on.
    previous = here;
  }
}

namespace {

// An empty path ends the redirection. A path that is not found keeps it active with a null
// timeline and reports an error, which is a different state from having no target set.
void RunSetTarget(ActionFrame& f, const char* path) {
  ScriptContext* c = f.context;
  if (!path || !*path) {
    c->setTargetActive = 0;
    c->setTargetTimeline = nullptr;
    return;
  }
  c->setTargetActive = 1;
  // The path is resolved from the entry's own target, not from f.timeline, which the other target
  // instructions use.
  c->setTargetTimeline = f.entry->target ? f.host->FindTargetChecked(f.entry->target, path) : nullptr;
  if (!c->setTargetTimeline) f.player->Debugger()->Error(0);
}

// Enumerate and Enumerate2: names of a value after the null end marker.
struct NameSet {
  explicit NameSet(CoreGlobals* globals) : table(globals, 31) {}
  StringKeyHashTable table;
};

// The first occurrence wins: a name found on an object is not pushed again when a prototype
// further up has it too.
void PushName(ActionFrame& f, NameSet& seen, const char* name) {
  uintptr_t dummy;
  if (seen.table.Lookup(reinterpret_cast<uintptr_t>(name), &dummy)) return;
  seen.table.Insert(reinterpret_cast<uintptr_t>(name), 1);
  ScriptAtom a;
  a.SetString(name, f.version);
  f.vm->Push(a);
}

void EnumerateMembers(ActionFrame& f, NameSet& seen, ScriptObject* object) {
  int32_t levels = 0;
  for (ScriptObject* o = object; o && !f.player->abortScripts; o = o->GetProto()) {
    // A prototype chain can loop back on itself, so the walk is bounded. Passing the limit aborts
    // the scripts; names pushed before that stay on the stack.
    if (++levels > kMaxProtoDepth + 1) {
      f.player->AbortScripts(3);
      return;
    }
    for (ScriptMember* m = o->firstMember; m; m = m->next) {
      // Hidden members are skipped before PushName records them, so they do not suppress a visible
      // member of the same name further up the chain.
      if (!m->name || (m->flags & kMemberDontEnum)) continue;
      if ((m->flags & kMemberVersion6Only) && f.version < 6) continue;
      if ((m->flags & kMemberBeforeVersion6Only) && f.version >= 6) continue;
      PushName(f, seen, m->name);
    }
  }
}

// Values that are neither object nor clip push nothing, which leaves just the caller's null
// marker. For a clip, named children come before its members, so a member sharing a child's name
// is not pushed twice.
void EnumerateValue(ActionFrame& f, ScriptAtom& value) {
  NameSet seen(f.player->globals);
  if (value.type == kAtomObject) {
    EnumerateMembers(f, seen, value.object);
  } else if (value.type == kAtomClip) {
    ScriptObject* object = f.player->ResolveClip(value.clip);
    Timeline* t = object ? object->timeline : nullptr;
    // A clip that may not be accessed enumerates as empty; an object without a timeline needs no
    // such check.
    if (!object || (t && !f.host->CanAccessClip(t))) return;
    if (t && t->displayObject) {
      for (DisplayObject* child = t->displayObject->firstChild; child; child = child->nextSibling) {
        if (child->name && *child->name) PushName(f, seen, child->name);
      }
    }
    EnumerateMembers(f, seen, object);
  }
}

}  // namespace

// Types outside this list give null, so callers must test the result before using it.
ScriptObject* ToObject(ActionFrame& f, ScriptAtom* atom) {
  if (atom->type != kAtomObject && atom->type != kAtomClip && atom->type != kAtomString &&
      atom->type != kAtomNumber && atom->type != kAtomBoolean)
    return nullptr;
  return f.player->AtomToObject(atom);
}

// The operands are the value on top, then the member name, then the object. A target that is no
// object drops the assignment silently.
void RunSetMember(ActionFrame& f) {
  ScriptObject* object = ToObject(f, &f.value[2]);
  if (!object) return;
  const char* name = f.text[1];
  if (object->timeline) {
    // On a clip, built-in property names are tried first, so assigning one changes the property
    // and creates no member of that name.
    const int32_t index = f.host->PropertyIndex(name);
    if (index >= 0) {
      f.host->SetProperty(object->timeline, index, f.value[0]);
      return;
    }
  }
  // A function without a name takes that of the first member it is assigned to. Later assignments
  // find a name already there and keep it.
  if (f.value[0].type == kAtomObject && f.value[0].object->functionCode &&
      f.value[0].object->functionCode->name.Length() == 0)
    f.value[0].object->functionCode->name.Set(name);
  object->SetMember(name, f.value[0], true, 0);
}

namespace {

void RunInstanceOf(ActionFrame& f) {
  ScriptAtom& object = f.value[1];
  ScriptAtom& constructor = f.value[0];
  // Set first, so that each early return below answers false.
  f.result.SetBoolean(0);
  if (object.type != kAtomObject && object.type != kAtomClip) return;
  ScriptObject* ctor = ToObject(f, &constructor);
  if (!ctor) return;
  ScriptAtom proto;
  if (!ctor->GetMemberValue("prototype", &proto)) return;
  ScriptObject* p = ToObject(f, &proto);
  if (!p) return;
  ScriptObject* o = object.type == kAtomObject ? object.object : f.player->ResolveClip(object.clip);
  int32_t steps = 0;
  // The walk starts at the object's prototype, so a prototype object does not count as an instance
  // of its own constructor.
  for (ScriptObject* walk = o ? o->GetProto() : nullptr; walk; walk = walk->GetProto()) {
    if (++steps > kMaxProtoDepth + 1) {
      f.player->AbortScripts(3);
      return;
    }
    if (walk == p) {
      f.result.SetBoolean(1);
      return;
    }
  }
}

// The value popped first becomes element 0. With a count of 5 and three values on the stack, the
// count is clamped and elements 0 to 2 are set. A negative count creates no array.
void RunInitArray(ActionFrame& f) {
  const int32_t n = ClampedCount(f, f.number[0]);
  if (n < 0) return;
  f.result.SetNewArray(f.player);
  if (f.result.type != kAtomObject) return;
  ScriptObject* array = f.result.object;
  char name[16];
  for (int32_t i = 0; i < n; ++i) {
    ScriptAtom v;
    f.vm->Pop(&v);
    IntToDecimal(i, name);
    array->SetMember(name, v, false, 0);
  }
}

void RunInitObject(ActionFrame& f) {
  const int32_t n = ScriptToInt(f.number[0]);
  if (n < 0) return;
  // Each member takes two stack values, so the limit is half the depth: with 5 values and a count
  // of 4, two pairs are read and one value stays.
  int32_t pairs = f.vm->Stack().Count() / 2;
  if (n < pairs) pairs = n;
  f.result.SetNewObject(f.player);
  if (f.result.type != kAtomObject) return;
  ScriptObject* object = f.result.object;
  AttachBuiltinClass(f, object, "Object", false);
  for (int32_t i = 0; i < pairs; ++i) {
    ScriptAtom v;
    f.vm->Pop(&v);
    // The name lies below its value. If it cannot be had as text, the pair is dropped, but both
    // values are off the stack and the next pair stays aligned.
    char* name = f.vm->PopString();
    if (name) object->SetMember(name, v, false, 0);
    FreeMem(name);
  }
}

void RunDelete(ActionFrame& f) {
  ScriptObject* object = ToObject(f, &f.value[1]);
  if (object) {
    f.result.SetBoolean(object->DeleteMember(f.text[0]) ? 1 : 0);
  } else {
    // Without an object to delete from, the name is deleted as a variable of the current timeline.
    f.result.SetBoolean(f.host->DeleteVariable(f.timeline, f.text[0]) ? 1 : 0);
  }
}

// Tries three places in order: a slot of the running function, a member of its activation object,
// and, outside functions, a variable of the timeline. A slot that cannot be written or added falls
// through to the activation.
void RunDefineLocal(ActionFrame& f, const ScriptAtom& value, const char* name, bool onlyIfAbsent) {
  ScriptContext* c = f.context;
  if (c->slotted && name && c->called && c->IsFunctionContext()) {
    // A name already there keeps its member and takes the value (not "this":
    // slot 0 also keeps the call's `this` for "super").
    if (LocalSlot* s = c->FindSlot(name)) {
      if (onlyIfAbsent) return;
      if (c->WriteSlot(s, value)) return;
    } else if (c->AddLocalSlot(name, value)) {
      return;
    }
  }
  if (c->called && c->IsFunctionContext() && c->MakeActivation()) {
    // Keeps the value of a name that the activation already has, such as one declared twice.
    if (onlyIfAbsent && c->activation->FindMember(name)) return;
    c->activation->SetMember(name, value, false, kMemberDontDelete);
    return;
  }
  if (onlyIfAbsent) {
    ScriptAtom existing;
    ScriptObject* owner = nullptr;
    if (f.host->GetVariable(f.timeline, name, &existing, &owner)) return;
  }
  f.host->SetVariable(f.timeline, name, value, true);
}

// The operands differ by form: a plain call has its name on top and the argument count next; a
// method call has the object between them. The arguments themselves are still on the stack and are
// left for CallFunction.
void RunCall(ActionFrame& f, bool method, bool constructing) {
  if (!method) {
    const int32_t argc = ClampedCount(f, f.number[1]);
    if (f.vm->CallFunction(nullptr, f.timeline, f.text[0], argc < 0 ? 0 : argc, constructing, nullptr,
                           false) == 1)
      f.stop = kStopCalled;
    return;
  }
  const int32_t argc = ClampedCount(f, f.number[2]);
  const int32_t n = argc < 0 ? 0 : argc;
  ScriptObject* object = ToObject(f, &f.value[1]);
  if (!object) {
    // The arguments must go even though nothing is called, or later instructions would take them
    // for their own operands. One undefined stands in for the return value.
    for (int32_t i = 0; i < n; ++i) f.vm->PopDiscard();
    f.vm->PushUndefined();
    return;
  }
  const char* name = f.text[0];
  // In strict mode an undefined method name counts as the empty name, whatever text the conversion
  // made of it.
  if (f.value[0].type == kAtomUndefined && f.player->IsStrict()) name = "";
  // The script being called can drop the other references to the object, so one is held until the
  // call returns. The object is not used after the Release.
  object->AddRef();
  Timeline* target = object->timeline ? object->timeline : f.timeline;
  if (f.vm->CallFunction(object, target, name, n, constructing, nullptr, false) == 1) f.stop = kStopCalled;
  object->Release();
}

char* Utf8OfUnit(uint32_t unit) {
  char buffer[8] = {};
  // A single UTF-16 unit takes at most three bytes in UTF-8, and the last byte of the buffer is
  // kept for the NUL. Unit 0 ends up as an empty text.
  const size_t n = UTF8EncodeChar(static_cast<char16_t>(unit), buffer, buffer + sizeof(buffer) - 1);
  buffer[n] = 0;
  return CreateStr(buffer);
}

}  // namespace

// Runs one decoded instruction. A case that stores nothing leaves f.result as the loop prepared
// it, which is how failed lookups and missing targets end.
void ExecuteInstruction(ActionFrame& f) {
  // a was pushed before b: pushing 7 and then 2 makes a = 7 and b = 2, so 0x0B gives 5.
  const double a = f.number[1];
  const double b = f.number[0];
  switch (f.opcode) {
    case 0x08:
      f.host->ToggleQuality();
      break;
    case 0x09:
      f.host->StopSounds();
      break;
    case 0x0A:
      f.result.SetNumber(a + b);
      break;
    case 0x0B:
      f.result.SetNumber(a - b);
      break;
    case 0x0C:
      f.result.SetNumber(a * b);
      break;
    case 0x0D:
      if ((b == 0 || b != b) && f.context->oldVersion) {
        SetResultText(f, "#ERROR#");
      } else {
        f.result.SetNumber(NumberDivide(a, b));
      }
      break;
    case 0x0E:
      f.result.SetBoolean(NumbersEqual(a, b) ? 1 : 0);
      break;
    case 0x0F:
      // Written as a negation for NaN: a >= b is then false and the result is true, where a < b
      // would give false.
      f.result.SetBoolean(!(a >= b) ? 1 : 0);
      break;
    case 0x10:
      f.result.SetBoolean(f.boolean[1] && f.boolean[0]);
      break;
    case 0x11:
      f.result.SetBoolean(f.boolean[1] || f.boolean[0]);
      break;
    case 0x12:
      f.result.SetBoolean(!f.boolean[0]);
      break;
    case 0x13:
      f.result.SetBoolean(CompareText(f.text[0], f.text[1], f.version) == 0);
      break;
    case 0x14:
      f.result.SetNumber(TextCharLength(f.text[0], f.version, false));
      break;
    case 0x15:
    case 0x35: {
      // Script positions start at 1, so 1 becomes 0 here. The subtraction is done in 64 bits
      // because the lowest int32_t minus 1 would overflow; the result is then clamped.
      const int64_t start = int64_t{ScriptToInt(f.number[1])} - 1;
      const int32_t s = start < INT32_MIN ? INT32_MIN : static_cast<int32_t>(start);
      TakeResultText(f, TextSubstring(f.text[2], s, ScriptToInt(f.number[0]), f.version, f.opcode == 0x35));
      break;
    }
    case 0x17:
      break;
    case 0x18:
      f.result.SetNumber(ScriptToInt(b));
      break;
    case 0x1C: {
      ScriptObject* owner = nullptr;
      if (!f.host->GetVariable(f.timeline, f.text[0], &f.result, &owner)) f.result.Clear();
      break;
    }
    case 0x1D:
      f.host->SetVariable(f.timeline, f.text[1], f.value[0], true);
      break;
    case 0x20:
      RunSetTarget(f, f.text[0]);
      break;
    case 0x21:
      TakeResultText(f, ConcatTexts(f.text[1], f.text[0]));
      break;
    case 0x22: {
      // An empty path means the current timeline, here and in the target instructions below.
      Timeline* t = *f.text[1] ? f.host->FindTargetChecked(f.timeline, f.text[1]) : f.timeline;
      if (t) f.host->GetProperty(t, ScriptToInt(b), &f.result);
      break;
    }
    case 0x23: {
      Timeline* t = *f.text[2] ? f.host->FindTargetChecked(f.timeline, f.text[2]) : f.timeline;
      if (t) f.host->SetProperty(t, ScriptToInt(f.number[1]), f.value[0]);
      break;
    }
    case 0x24: {
      const int32_t depth = ScriptToInt(f.number[0]);
      if (depth < 0) break;
      Timeline* t = *f.text[2] ? f.host->FindTargetChecked(f.timeline, f.text[2]) : f.timeline;
      if (t) f.host->CloneSprite(t, f.text[1], depth);
      break;
    }
    case 0x25: {
      Timeline* t = *f.text[0] ? f.host->FindTargetChecked(f.timeline, f.text[0]) : f.timeline;
      if (!t) break;
      const int32_t depth = t->displayObject ? t->displayObject->depth : t->depth;
      // Clips outside the script depth range are left in place.
      if (depth >= kScriptDepthBase && depth < 0x104000) f.host->RemoveSprite(t);
      break;
    }
    case 0x26:
      f.host->Trace(f.text[0], f.value[0].type == kAtomUndefined ? "undefined" : f.text[0]);
      break;
    case 0x27: {
      const int32_t constrain = ScriptToInt(f.number[2]);
      int32_t box[4] = {0, 0, 0, 0};  // bottom, right, top, left as popped
      // The four bounds are on the stack only when constrain is 1, so they are popped here.
      // Popping them otherwise would take values that belong to later instructions.
      if (constrain == 1) {
        for (int32_t& v : box) v = ScriptToInt(f.vm->PopNumber());
      }
      Timeline* t = *f.text[0] ? f.host->FindTargetChecked(f.timeline, f.text[0]) : f.timeline;
      f.host->StartDrag(t, ScriptToInt(f.number[1]), constrain, box[3], box[2], box[1], box[0]);
      break;
    }
    case 0x28:
      f.host->StopDrag();
      break;
    case 0x29:
      f.result.SetBoolean(CompareText(f.text[1], f.text[0], f.version) < 0);
      break;
    case 0x30: {
      // Static, so that without globals the sequence continues from call to call.
      static RandomGenerator fallback;
      RandomGenerator& random = f.player->globals ? f.player->globals->Random() : fallback;
      f.result.SetNumber(random.Below(ScriptToInt(b)));
      break;
    }
    case 0x31:
      f.result.SetNumber(TextCharLength(f.text[0], f.version, true));
      break;
    case 0x32:
    case 0x36: {
      const uint8_t* s = reinterpret_cast<const uint8_t*>(f.text[0]);
      uint32_t code = 0;
      if (f.version >= 6) {
        char16_t unit = 0;
        if (s[0]) UTF8DecodeChar(f.text[0], std::strlen(f.text[0]), &unit);
        code = unit;
      } else if (f.opcode == 0x36 && s[0] && s[1] && IsLeadByte(s[0])) {
        code = s[0] * 256u + s[1];
      } else {
        code = s[0];
      }
      f.result.SetNumber(code & 0xFFFF);
      break;
    }
    case 0x33:
    case 0x37: {
      const uint32_t code = static_cast<uint32_t>(ScriptToInt(b));
      if (f.version >= 6) {
        TakeResultText(f, Utf8OfUnit(code & 0xFFFF));
      } else if (f.opcode == 0x37 && (code & 0xFFFF) >= 256) {
        // The high byte goes first, the reverse of 0x36: 33440 becomes the bytes 0x82 and 0xA0.
        const char two[3] = {static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF), 0};
        SetResultText(f, two);
      } else {
        const char one[2] = {static_cast<char>(code & 0xFF), 0};
        SetResultText(f, one);
      }
      break;
    }
    case 0x34:
      f.result.SetNumber(static_cast<double>(GetClock().Milliseconds() - f.host->PlayerStartTime()));
      break;
    case 0x38:
      f.result.SetNumber(f.vm->LastNumber());
      break;
    case 0x3A:
      RunDelete(f);
      break;
    case 0x3B:
      f.result.SetBoolean(f.host->DeleteVariable(f.timeline, f.text[0]) ? 1 : 0);
      break;
    case 0x3C:
      RunDefineLocal(f, f.value[0], f.text[1], false);
      break;
    case 0x3D:
      RunCall(f, false, false);
      break;
    case 0x3E:
      f.stop = kStopReturn;
      break;
    case 0x3F:
      f.result.SetNumber(NumberModulo(a, b));
      break;
    case 0x40:
      RunCall(f, false, true);
      break;
    case 0x41: {
      ScriptAtom undefined;
      // A declaration without a value must not reset a variable that already exists.
      RunDefineLocal(f, undefined, f.text[0], true);
      break;
    }
    case 0x42:
      RunInitArray(f);
      break;
    case 0x43:
      RunInitObject(f);
      break;
    case 0x44:
      SetResultText(f, f.player->TypeOf(f.value[0]));
      break;
    case 0x45:
      if (f.value[0].type == kAtomClip) {
        ScriptObject* o = f.player->ResolveClip(f.value[0].clip);
        StringBuffer path;
        if (o && o->timeline && f.host->GetTargetPath(&path, o->timeline, '.')) SetResultText(f, path.Text());
      }
      break;
    case 0x46: {
      // Pushed before the lookup, so an unknown variable still leaves the marker that ends the
      // script's loop.
      PushNull(f);
      ScriptAtom value;
      ScriptObject* owner = nullptr;
      if (f.host->GetVariable(f.timeline, f.text[0], &value, &owner)) EnumerateValue(f, value);
      break;
    }
    case 0x47: {
      ScriptAtom& va = f.value[1];
      ScriptAtom& vb = f.value[0];
      // One string operand is enough to join as text: "1" and 2 give "12", while two numbers are
      // added.
      if (va.type != kAtomString && vb.type != kAtomString) {
        f.result.SetNumber(f.player->AtomToNumber(va) + f.player->AtomToNumber(vb));
      } else if (va.type == kAtomString && vb.type == kAtomString && f.version >= 6 && va.string &&
                 vb.string && !va.string->fromOldVersion && !vb.string->fromOldVersion) {
        // Two UTF-16 strings join unit by unit: the same result as going
        // through UTF-8 text and back, without converting either.
        WideString* joined = WideString::Create();
        if (joined) {
          // This reference passes to the result through AdoptString, or is given back below when
          // joining fails.
          joined->AddRef();
          if (joined->AssignJoined(*va.string, *vb.string))
            f.result.AdoptString(joined);
          else
            joined->Release();
        }
      } else {
        char* ta = f.player->AtomToString(va);
        char* tb = f.player->AtomToString(vb);
        if (ta && tb) TakeResultText(f, ConcatTexts(ta, tb));
        FreeMem(ta);
        FreeMem(tb);
      }
      break;
    }
    case 0x48:
    case 0x67: {
      // 0x67 is "greater", computed as "less" with the operands swapped. A negative answer is
      // neither true nor false and leaves the result unset.
      const int32_t r = f.opcode == 0x48 ? f.player->AtomLess(f.value[1], f.value[0])
                                         : f.player->AtomLess(f.value[0], f.value[1]);
      if (r >= 0) f.result.SetBoolean(r);
      break;
    }
    case 0x49:
      f.result.SetBoolean(f.player->AtomsEqual(f.value[0], f.value[1]) ? 1 : 0);
      break;
    case 0x4A:
      f.result.SetNumber(b);
      break;
    case 0x4B:
      SetResultText(f, f.text[0]);
      break;
    case 0x4C:
      f.vm->Peek(&f.result);
      break;
    case 0x4D:
      // The former top is pushed first and so ends up below the other value.
      f.vm->Push(f.value[0]);
      f.vm->Push(f.value[1]);
      break;
    case 0x4E: {
      ScriptObject* object = ToObject(f, &f.value[1]);
      if (object && !f.host->GetMember(object, f.text[0], &f.result, true)) f.result.Clear();
      break;
    }
    case 0x4F:
      RunSetMember(f);
      break;
    case 0x50:
      f.result.SetNumber(b + 1);
      break;
    case 0x51:
      f.result.SetNumber(b - 1);
      break;
    case 0x52:
      RunCall(f, true, false);
      break;
    case 0x53:
      RunCall(f, true, true);
      break;
    case 0x54:
      RunInstanceOf(f);
      break;
    case 0x55:
      PushNull(f);
      EnumerateValue(f, f.value[0]);
      break;
    case 0x60:
      f.result.SetNumber(static_cast<int32_t>(DoubleToUint32(a) & DoubleToUint32(b)));
      break;
    case 0x61:
      f.result.SetNumber(static_cast<int32_t>(DoubleToUint32(a) | DoubleToUint32(b)));
      break;
    case 0x62:
      f.result.SetNumber(static_cast<int32_t>(DoubleToUint32(a) ^ DoubleToUint32(b)));
      break;
    case 0x63:
      // The count is cut to 0 to 31, since shifting a 32-bit value by 32 or more is undefined: a
      // count of 33 shifts by 1.
      f.result.SetNumber(static_cast<int32_t>(DoubleToUint32(a) << (DoubleToUint32(b) & 31)));
      break;
    case 0x64: {
      // Arithmetic shift done on unsigned bits so it is defined for negatives.
      const uint32_t v = DoubleToUint32(a);
      const uint32_t s = DoubleToUint32(b) & 31;
      uint32_t r = v >> s;
      // Fills the vacated high bits with the sign: -8 shifted by 1 is 0x7FFFFFFC before this and
      // 0xFFFFFFFC, or -4, after it.
      if ((v & 0x80000000u) && s) r |= ~(0xFFFFFFFFu >> s);
      f.result.SetNumber(static_cast<int32_t>(r));
      break;
    }
    case 0x65:
      // The result stays unsigned, unlike the other bit operations: -1 shifted by 0 gives
      // 4294967295.
      f.result.SetNumber(static_cast<double>(DoubleToUint32(a) >> (DoubleToUint32(b) & 31)));
      break;
    case 0x66:
      f.result.SetBoolean(f.value[0].type == f.value[1].type && f.player->AtomsEqual(f.value[0], f.value[1]));
      break;
    case 0x68:
      f.result.SetBoolean(CompareText(f.text[1], f.text[0], f.version) > 0);
      break;
    case 0x87:
      // The top value is copied, not popped. Register numbers above 3 are ignored.
      if (f.length >= 1 && f.data[0] < 4 && f.vm->Registers()) f.vm->Peek(&f.vm->Registers()[f.data[0]]);
      break;
    case 0x88:
      if (ConstantPool* pool = ConstantPool::Create(f.data, f.length)) {
        f.context->SetConstantPool(pool);
        // Drops the reference from Create once the context has the pool. Push entries of types 8
        // and 9 read their values from it.
        pool->Release();
      }
      break;
    case 0x89:
      if (f.length >= 1) f.player->strictFlag = f.data[0] != 0;
      break;
    case 0x8B: {
      const char* path = DataText(f, 0, nullptr);
      RunSetTarget(f, path ? path : "");
      break;
    }
    case 0x94: {
      if (f.length < 2) break;
      const uint32_t size = static_cast<uint32_t>(f.data[0] | (f.data[1] << 8));
      ScriptObject* object = ToObject(f, &f.value[0]);
      const uint8_t* end = f.next + size;
      // A block that claims more bytes than the list has left is cut at the list's end.
      if (size > static_cast<uint32_t>(f.listEnd - f.next)) end = f.listEnd;
      // The block's entry goes inside the call's activation.
      if (object && f.context->slotted) f.context->MakeActivation();
      if (object && f.context->scope.Count() < kMaxScopeEntries &&
          f.context->EnterWithBlock(object, f.next, end)) {
        break;
      }
      f.player->Debugger()->Error(2);
      // The whole block is skipped when it cannot be entered; run without its scope entry, its
      // names would resolve against other objects.
      f.Branch(static_cast<int32_t>(end - f.next));
      break;
    }
    case 0x96:
      // The entries are pushed as they are read, not as one result.
      f.resultKind = kResultNone;
      RunPush(f);
      break;
    case 0x99:
      // The offset is signed and counts from the next instruction: the bytes 0xFB and 0xFF give
      // -5, a jump backwards.
      if (f.length >= 2) f.Branch(static_cast<int16_t>(f.data[0] | (f.data[1] << 8)));
      break;
    case 0x9D:
      if (f.length >= 2 && f.boolean[0]) f.Branch(static_cast<int16_t>(f.data[0] | (f.data[1] << 8)));
      break;
    case 0x83:
    case 0x9A:
      RunGetURL(f);
      break;
    case 0x9B:
      RunDefineFunction(f);
      break;
    case 0x8D:
    case 0x9E:
    case 0x9F:
      RunFrameInstruction(f);
      break;
    default:
      // No operation: skipped by its length.
      break;
  }
}
