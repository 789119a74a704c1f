// Conversions between script values and the comparison operators. Their
// results depend on the running code: its movie version, the old-version
// flag (code of movies below 5) and strict mode.
#include <cmath>

#include "foundation/CString.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/Numbers.h"
#include "foundation/WideString.h"
#include "script/NumberFormat.h"
#include "script/ScriptObject.h"
#include "script/ScriptPlayer.h"

// Built on the first call; later callers share the same player and its state.
ScriptPlayer& DefaultScriptPlayer() {
  static ScriptPlayer player;
  return player;
}

// ---- Default seams ----

bool ScriptPlayer::CallFunction(ScriptObject* fn, ScriptObject* thisObject, int32_t argc,
                                const ScriptAtom* args, ScriptAtom* result, bool constructing) {
  // Cleared first, so a false return leaves no stale value behind. As args is read only later,
  // result must not be one of the arguments.
  result->Clear();
  if (!fn || !fn->dispatcher) return false;
  // The function and this stay alive for the whole call whatever it does.
  fn->AddRef();
  if (thisObject) thisObject->AddRef();
  ScriptAtom thisAtom;
  if (thisObject) thisAtom.SetObject(thisObject);
  NativeCallRecord call;
  call.player = this;
  call.target = thisObject ? thisObject->timeline : nullptr;
  call.argc = argc;
  call.args = args;
  call.constructing = constructing;
  call.result = result;
  call.thisAtom = &thisAtom;
  call.methodIndex = fn->methodIndex;
  fn->dispatcher(call);
  thisAtom.Clear();
  if (thisObject) thisObject->Release();
  fn->Release();
  return true;
}

// Runs a method without arguments. A missing member or one without code gives false and a cleared
// result, which the conversions below then treat as the method's answer.
bool ScriptPlayer::CallMethod(ScriptObject* object, const char* name, ScriptAtom* result) {
  result->Clear();
  ScriptAtom method;
  if (!object || !object->GetMemberValue(name, &method)) return false;
  ScriptObject* fn = AtomToObject(&method);
  if (!fn || !fn->HasCode()) return false;
  return CallFunction(fn, object, 0, nullptr, result);
}

char* ScriptPlayer::GetTargetPath(ScriptObject* clipObject) {
  if (!clipObject || !clipObject->clipReference || !clipObject->clipReference->targetPath) return nullptr;
  return CreateStr(clipObject->clipReference->targetPath);
}

void ScriptPlayer::AttachNewObject(ScriptObject* object) {
  object->AttachToPlayer(this);
  object->SetSecurityDomain(CurrentDomain());
}

void ScriptPlayer::AbortScripts(int32_t debuggerError) {
  abortScripts = true;
  Debugger()->Error(debuggerError);
}

// ---- Conversions ----

namespace {

// Prefers the path of the object the clip resolves to and falls back on the path stored in the
// reference. A clip that does not resolve gives null even if it has a stored path. The caller
// frees the text.
char* ClipPath(ScriptPlayer& p, ClipReference* clip) {
  ScriptObject* obj = p.ResolveClip(clip);
  char* path = obj ? p.GetTargetPath(obj) : nullptr;
  if (!path && obj && clip->targetPath) path = CreateStr(clip->targetPath);
  return path;
}

}  // namespace

// Each branch makes a new string that the caller must free. Objects go through their script
// toString, so this can run script code.
char* ScriptPlayer::AtomToString(const ScriptAtom& atom) {
  switch (atom.type) {
    case kAtomNumber:
      return NumberToString(atom.number);
    case kAtomBoolean:
      if (oldVersionCode) return CreateStr(atom.boolean ? "1" : "0");
      return CreateStr(atom.boolean ? "true" : "false");
    case kAtomString:
      return atom.DupString();
    case kAtomObject: {
      ScriptObject* obj = atom.object;
      // A String wrapper yields its wrapped text directly; a toString that a script put on it is
      // not called here.
      if (obj->kind == kObjectKindString && obj->wrappedValue.type == kAtomString)
        return obj->wrappedValue.DupString();
      ScriptAtom result;
      // The script's toString may drop other references to the object, and HasCode still reads it
      // afterwards.
      obj->AddRef();
      CallMethod(obj, "toString", &result);
      char* text = nullptr;
      if (result.type == kAtomString) {
        text = result.DupString();
      } else {
        // Only a string result counts: a toString that returns the number 5 gives "[type Object]",
        // not "5".
        text = CreateStr(obj->HasCode() ? "[type Function]" : "[type Object]");
      }
      obj->Release();
      return text;
    }
    case kAtomClip: {
      char* path = ClipPath(*this, atom.clip);
      return path ? path : CreateStr("");
    }
    case kAtomNull:
      return CreateStr("null");
    default:
      return CreateStr(IsStrict() ? "undefined" : "");
  }
}

// The fallback for values that do not convert is 0 in old-version code and NaN otherwise;
// noDefault forces NaN there too. A clip, for example, gives 0 in old-version code, but NaN when
// noDefault is set.
double ScriptPlayer::AtomToNumber(const ScriptAtom& atom, bool noDefault) {
  const bool lenient = oldVersionCode && !noDefault;
  const double fallback = lenient ? 0.0 : NaNValue();
  switch (atom.type) {
    case kAtomNumber:
      return atom.number;
    case kAtomBoolean:
      return atom.boolean ? 1.0 : 0.0;
    case kAtomString: {
      char* text = atom.DupString();
      if (!text) return fallback;
      double value = fallback;
      bool ok;
      if (version < 6) {
        ok = StringToNumber(text, &value, !lenient);
      } else if (IsHexPrefix(text)) {
        int32_t n = 0;
        ok = ParseInteger(text + 2, &n, 16, true);
        value = n;
      } else if (IsOctalText(text)) {
        int32_t n = 0;
        ok = ParseInteger(text, &n, 8, true);
        value = n;
      } else {
        ok = StringToNumber(text, &value, !lenient);
      }
      FreeMem(text);
      // value may have been overwritten by a failed parse, so the fallback is chosen again here.
      return ok ? value : fallback;
    }
    case kAtomObject: {
      ScriptAtom primitive;
      atom.object->AddRef();
      const int32_t ok = AtomToPrimitive(atom, &primitive, kHintNumber);
      atom.object->Release();
      if (!ok) return fallback;
      // noDefault is not passed on: an object whose valueOf returns undefined gives 0 outside
      // strict mode, even if the caller set it.
      return AtomToNumber(primitive, false);
    }
    case kAtomClip:
      return fallback;
    default:
      if (noDefault) return NaNValue();
      return IsStrict() ? NaNValue() : 0.0;
  }
}

int32_t ScriptPlayer::AtomToBoolean(const ScriptAtom& atom) {
  switch (atom.type) {
    case kAtomBoolean:
      return atom.boolean ? 1 : 0;
    case kAtomNumber:
      return atom.number != 0 && !IsNaN(atom.number) ? 1 : 0;
    case kAtomString: {
      // Strict mode tests for a non-empty text, other code tests the numeric value. So "0" is true
      // in strict mode and false elsewhere.
      if (IsStrict()) return atom.string && !atom.string->IsEmpty() ? 1 : 0;
      const double n = AtomToNumber(atom);
      return n != 0 && !IsNaN(n) ? 1 : 0;
    }
    case kAtomObject:
    case kAtomClip:
      // Objects are true without a call to valueOf, even a wrapper around false.
      return 1;
    default:
      return 0;
  }
}

uint32_t ScriptPlayer::AtomToUint32(double number) {
  return DoubleToUint32(number);
}

int32_t ScriptPlayer::AtomToInteger(const ScriptAtom& atom) {
  // The cast brings the unsigned value back into the signed range: 4294967295 becomes -1.
  return static_cast<int32_t>(AtomToUint32(AtomToNumber(atom, false)));
}

// Calls one method chosen by the hint and never tries the other. Returns 0 when that method gives
// an object, yet out is filled even then. A missing method leaves a cleared value and counts as
// success.
int32_t ScriptPlayer::AtomToPrimitive(const ScriptAtom& atom, ScriptAtom* out, int32_t hint) {
  if (atom.type != kAtomObject) {
    out->Copy(atom, false);
    return 1;
  }
  ScriptObject* obj = atom.object;
  const char* method;
  if (hint == kHintString) {
    method = "toString";
  } else if (hint == kHintNumber) {
    method = "valueOf";
  } else {
    // Without a number or string hint, dates convert to text and other objects by valueOf.
    method = obj->kind == kObjectKindDate ? "toString" : "valueOf";
  }
  obj->AddRef();
  ScriptAtom result;
  CallMethod(obj, method, &result);
  obj->Release();
  out->Copy(result, false);
  return out->type != kAtomObject ? 1 : 0;
}

// Builds the wrapper through the global constructor of the value's type. Objects and clips pass
// through unchanged; null and undefined are copied to out but return 0, as they have no wrapper.
int32_t ScriptPlayer::WrapPrimitive(const ScriptAtom& atom, ScriptAtom* out) {
  const char* ctor = nullptr;
  switch (atom.type) {
    case kAtomNumber:
      ctor = "Number";
      break;
    case kAtomBoolean:
      ctor = "Boolean";
      break;
    case kAtomString:
      ctor = "String";
      break;
    case kAtomObject:
    case kAtomClip:
      out->Copy(atom, false);
      return 1;
    default:
      out->Copy(atom, false);
      return 0;
  }
  ScriptAtom result;
  ConstructGlobal(ctor, atom, &result);
  out->Copy(result, false);
  if (atom.pathText && out->type == kAtomObject) {
    out->SetPathText(atom.pathText);
    // The wrapper object owns its own copy of the path text, so the previous one is freed before
    // it is replaced.
    FreeMem(out->object->boundPathText);
    out->object->boundPathText = CreateStr(atom.pathText);
  }
  return out->type == kAtomObject || out->type == kAtomClip ? 1 : 0;
}

// A primitive atom is overwritten with its wrapper, so the atom holds the new object after the
// local wrapper goes away. The returned pointer carries no added reference. Null means no wrapper
// exists or the clip does not resolve.
ScriptObject* ScriptPlayer::AtomToObject(ScriptAtom* atom) {
  if (atom->type == kAtomObject) return atom->object;
  if (atom->type == kAtomClip) return ResolveClip(atom->clip);
  ScriptAtom wrapper;
  if (!WrapPrimitive(*atom, &wrapper)) return nullptr;
  atom->Copy(wrapper, false);
  if (atom->type == kAtomObject) return atom->object;
  if (atom->type == kAtomClip) return ResolveClip(atom->clip);
  return nullptr;
}

const char* ScriptPlayer::TypeOf(const ScriptAtom& atom) {
  switch (atom.type) {
    case kAtomNumber:
      return "number";
    case kAtomBoolean:
      return "boolean";
    case kAtomString:
      return "string";
    case kAtomObject:
      return atom.object->HasCode() ? "function" : "object";
    case kAtomClip: {
      ScriptObject* obj = ResolveClip(atom.clip);
      // A clip that does not resolve, or has no timeline, still reports "movieclip".
      if (obj && obj->timeline) {
        const int32_t k = TimelineCharacterKind(obj->timeline);
        if (k == 9 || k == 2) return "object";
      }
      return "movieclip";
    }
    case kAtomNull:
      return "null";
    default:
      return "undefined";
  }
}

// Has three results: 1 for less, 0 for not less, and -1 when a number is NaN, so callers must not
// test it as a plain boolean. A failed conversion of either side gives 0.
int32_t ScriptPlayer::AtomLess(const ScriptAtom& a, const ScriptAtom& b) {
  ScriptAtom pa, pb;
  if (!AtomToPrimitive(a, &pa, kHintNumber) || !AtomToPrimitive(b, &pb, kHintNumber)) return 0;
  // Two strings compare as text, so "10" is less than "9"; if one side is a number, both become
  // numbers and 10 is not less than 9.
  if (pa.type == kAtomString && pb.type == kAtomString) return pa.string->Compare(*pb.string) < 0 ? 1 : 0;
  const double x = AtomToNumber(pa, false);
  const double y = AtomToNumber(pb, false);
  if (IsNaN(x) || IsNaN(y)) return -1;
  return x < y ? 1 : 0;
}

int32_t ScriptPlayer::AtomsEqual(const ScriptAtom& first, const ScriptAtom& second) {
  ScriptAtom a, b;
  // Works on copies because the rounds below overwrite the operands. For true and "1", the first
  // round turns true into 1 and the second compares 1 with the number of "1", giving 1.
  a.Copy(first, false);
  b.Copy(second, false);
  // Each round replaces a boolean or an object by a primitive, so a handful
  // of rounds always reaches an answer; the bound guards odd conversions.
  for (int round = 0; round < 8; ++round) {
    if (a.type == b.type) {
      switch (a.type) {
        case kAtomNumber:
          return NumbersEqual(a.number, b.number) ? 1 : 0;
        case kAtomBoolean:
          return a.boolean == b.boolean ? 1 : 0;
        case kAtomString:
          return a.string->Equals(*b.string) ? 1 : 0;
        case kAtomObject:
          return a.object == b.object ? 1 : 0;
        case kAtomClip: {
          ScriptObject* x = ResolveClip(a.clip);
          ScriptObject* y = ResolveClip(b.clip);
          if (x && x == y) return 1;
          char* px = ClipPath(*this, a.clip);
          char* py = ClipPath(*this, b.clip);
          // Different objects still count as equal if their paths match. Two clips that do not
          // resolve have no paths and are unequal.
          const int32_t same = px && py && StrCompare(px, py) == 0 ? 1 : 0;
          FreeMem(px);
          FreeMem(py);
          return same;
        }
        default:
          return 1;
      }
    }
    const bool aNullish = a.type == kAtomNull || a.type == kAtomUndefined;
    const bool bNullish = b.type == kAtomNull || b.type == kAtomUndefined;
    if (aNullish && bNullish) return 1;
    if ((a.type == kAtomNumber && b.type == kAtomString) ||
        (a.type == kAtomString && b.type == kAtomNumber)) {
      // noDefault is off, so in old-version code a text that does not parse counts as 0 and equals
      // the number 0.
      return NumbersEqual(AtomToNumber(a, false), AtomToNumber(b, false)) ? 1 : 0;
    }
    if (a.type == kAtomBoolean) {
      a.SetNumber(a.boolean ? 1 : 0);
      continue;
    }
    if (b.type == kAtomBoolean) {
      b.SetNumber(b.boolean ? 1 : 0);
      continue;
    }
    if (a.type == kAtomObject || b.type == kAtomObject) {
      ScriptAtom pa, pb;
      if (!AtomToPrimitive(a, &pa, kHintNumber) || !AtomToPrimitive(b, &pb, kHintNumber)) return 0;
      a.Copy(pa, false);
      b.Copy(pb, false);
      continue;
    }
    // What is left has no common form, such as null against a number. Hence null and false are
    // unequal: false becomes 0 in the first round and the second ends here.
    return 0;
  }
  return 0;
}
