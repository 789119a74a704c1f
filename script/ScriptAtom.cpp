/*
 * Implements the slower paths of ScriptAtom, those that count references or allocate, and the
 * counted ClipReference through which an atom points at a timeline's object. Setters clear the
 * atom first and set the type only once the payload is ready, so a failed allocation leaves it
 * undefined. Where an old value could be the last thing keeping a new one alive, the new one is
 * secured before the old is released. Path texts are owned apart from the value and survive a
 * release of the payload alone.
 */
#include "script/ScriptAtom.h"

#include <cstring>
#include <new>

#include "foundation/CString.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/StringBuffer.h"
#include "foundation/WideString.h"
#include "script/ScriptObject.h"
#include "script/ScriptPlayer.h"

ClipReference* ClipReference::Create(ScriptObject* object) {
  void* block = AllocMem(sizeof(ClipReference));
  if (!block) return nullptr;
  ClipReference* clip = new (block) ClipReference();
  clip->object = object;
  return clip;
}

// The last release frees the path too. The object was built in an AllocMem block, so it is
// destroyed by hand and the block returned.
void ClipReference::Release() {
  if (--refCount > 0) return;
  FreeMem(targetPath);
  this->~ClipReference();
  FreeMem(this);
}

// The clip reference can outlive its object: atoms go on holding it, and the target path stays.
void ClipReference::Detach() {
  object = nullptr;
}

void ClipReference::SetTargetPath(const char* path) {
  // Copied before the old path is freed, so path may point into targetPath itself. Without memory
  // the old path stays; a null path clears it.
  char* copy = CreateStr(path);
  if (path && !copy) return;
  FreeMem(targetPath);
  targetPath = copy;
}

void ScriptAtom::ReleaseValue() {
  const ScriptAtomType old = type;
  // The atom is marked undefined before the release, because letting go of the last reference can
  // destroy objects and lead back to this atom. It must not be seen still holding the value then.
  type = kAtomUndefined;
  switch (old) {
    case kAtomString:
      if (string) string->Release();
      break;
    case kAtomObject:
      if (object) object->ReleaseValueRef();
      break;
    case kAtomClip:
      if (clip) clip->Release();
      break;
    default:
      break;
  }
  number = 0.0;
}

void ScriptAtom::ClearSlow() {
  ReleaseValue();
  if (pathText) {
    FreeMem(pathText);
    pathText = nullptr;
  }
}

void ScriptAtom::AdoptString(WideString* text) {
  Clear();
  if (!text) return;
  type = kAtomString;
  string = text;
}

void ScriptAtom::SetString(const char* text, int32_t version) {
  Clear();
  if (!text && version <= 5) return;
  WideString* s = WideString::Create();
  if (!s) return;
  // The atom's reference is taken before the text is filled in, so a failure can drop the new
  // string with a plain Release.
  s->AddRef();
  if (!s->FromText(text ? text : "", version)) {
    s->Release();
    return;
  }
  type = kAtomString;
  string = s;
}

void ScriptAtom::SetStringFromBuffer(const StringBuffer& buffer, int32_t version) {
  Clear();
  if (!buffer.Text() && version <= 5) return;
  WideString* s = WideString::Create();
  if (!s) return;
  s->AddRef();
  if (!s->FromBytes(buffer.Text() ? buffer.Text() : "", static_cast<size_t>(buffer.Length()), version)) {
    s->Release();
    return;
  }
  type = kAtomString;
  string = s;
}

void ScriptAtom::SetStringCopy(const WideString& text) {
  Clear();
  WideString* s = WideString::Create();
  if (!s) return;
  s->AddRef();
  if (!s->Assign(text)) {
    s->Release();
    return;
  }
  type = kAtomString;
  string = s;
}

void ScriptAtom::SetNull() {
  Clear();
  type = kAtomNull;
}

void ScriptAtom::SetObject(ScriptObject* obj) {
  if (type == kAtomObject && object == obj && obj) return;
  if (obj && !HoldsReference() && !pathText) {
    // Nothing held here to let go of, so nothing can free obj meanwhile:
    // the guard reference below is only needed when the check refuses (an
    // object no one holds goes then, as it would below).
    type = kAtomUndefined;
    number = 0.0;
    obj->FindPlayer();
    if (obj->owner && !obj->owner->CanAccessObject(obj, 0)) {
      obj->AddRef();
      obj->Release();
      return;
    }
    if (obj->timeline) {
      // One clip reference is made for each timeline object and shared; every atom that stores it
      // adds a count of its own.
      if (!obj->clipReference) {
        obj->clipReference = ClipReference::Create(obj);
        if (!obj->clipReference) return;
      }
      obj->clipReference->AddRef();
      type = kAtomClip;
      clip = obj->clipReference;
    } else {
      type = kAtomObject;
      object = obj;
      obj->AddValueRef();
    }
    return;
  }
  // Keep the object alive over Clear in case this atom held its last reference.
  if (obj) obj->AddRef();
  Clear();
  if (obj) {
    obj->FindPlayer();
    if (obj->owner && !obj->owner->CanAccessObject(obj, 0)) {
      obj->Release();
      return;
    }
    if (obj->timeline) {
      SetClipReference(obj);
    } else {
      type = kAtomObject;
      object = obj;
      obj->AddValueRef();
    }
    obj->Release();
  }
}

void ScriptAtom::SetClipReference(ScriptObject* timelineObject) {
  Clear();
  if (!timelineObject) return;
  if (!timelineObject->clipReference) {
    timelineObject->clipReference = ClipReference::Create(timelineObject);
    if (!timelineObject->clipReference) return;
  }
  timelineObject->clipReference->AddRef();
  type = kAtomClip;
  clip = timelineObject->clipReference;
}

void ScriptAtom::SetNewObject(ScriptPlayer* player) {
  Clear();
  if (!player) return;
  ScriptObject* obj = ScriptObject::Create(player->globals);
  if (!obj) return;
  type = kAtomObject;
  object = obj;
  // The atom holds its reference before the player is told of the object, so the object is not
  // without a holder while it is being registered.
  obj->AddValueRef();
  player->AttachNewObject(obj);
}

void ScriptAtom::SetNewArray(ScriptPlayer* player, int32_t reserveMembers) {
  SetNewObject(player);
  // Still undefined here when there was no player or no memory, which covers both failures with
  // one test.
  if (type != kAtomObject) return;
  // Has to come before StartArrayLength, since the length is one of the members reserved for.
  if (reserveMembers > 1) object->ReserveMembers(reserveMembers);
  object->kind = kObjectKindArray;
  object->StartArrayLength();
  object->className = "Array";
  player->AttachArrayClass(object);
}

void ScriptAtom::CopySlow(const ScriptAtom& source, bool copyText) {
  if (&source == this) return;
  // Raise the new reference first: the source may be reachable only through
  // what this atom holds now.
  switch (source.type) {
    case kAtomString:
      source.string->AddRef();
      break;
    case kAtomObject:
      source.object->AddValueRef();
      break;
    case kAtomClip:
      source.clip->AddRef();
      break;
    default:
      break;
  }
  char* newText = nullptr;
  if (copyText && source.pathText) newText = CreateStr(source.pathText);
  // Everything needed from the source is read before ReleaseValue. The source may be a member of
  // an object that only this atom keeps alive, and its memory may be gone after the release.
  const ScriptAtomType newType = source.type;
  const double rawNumber = source.type == kAtomNumber ? source.number : 0.0;
  const int32_t rawBoolean = source.type == kAtomBoolean ? source.boolean : 0;
  const WideString* rawString = source.string;
  ScriptObject* rawObject = source.object;
  ClipReference* rawClip = source.clip;
  ReleaseValue();
  type = newType;
  switch (newType) {
    case kAtomString:
      string = const_cast<WideString*>(rawString);
      break;
    case kAtomObject:
      object = rawObject;
      break;
    case kAtomClip:
      clip = rawClip;
      break;
    case kAtomBoolean:
      boolean = rawBoolean;
      break;
    case kAtomNumber:
      number = rawNumber;
      break;
    default:
      break;
  }
  // Without copyText this slot keeps its own path text. With it, a source that has none leaves
  // this atom with none.
  if (copyText) {
    FreeMem(pathText);
    pathText = newText;
  }
}

// No counts change, since the one reference simply changes hands. The old value is parked in a
// local atom and released after both atoms are complete, because that release may destroy the
// object the source belongs to.
void ScriptAtom::MoveValueFrom(ScriptAtom& source) {
  if (&source == this) return;
  // The payloads move as raw bytes, whichever union member is live.
  ScriptAtom old;
  old.type = type;
  std::memcpy(&old.number, &number, sizeof(number));
  type = source.type;
  std::memcpy(&number, &source.number, sizeof(number));
  source.type = kAtomUndefined;
  source.number = 0.0;
  old.ReleaseValue();
}

void ScriptAtom::SetPathText(char* text, bool copy) {
  // Copied before the old text is freed, so with copy set the text may be this atom's own.
  char* mine = copy ? CreateStr(text) : text;
  FreeMem(pathText);
  pathText = mine;
}

Timeline* ScriptAtom::GetSprite(ScriptPlayer* player) const {
  if (type == kAtomObject) return object->timeline;
  if (type == kAtomClip) {
    ScriptPlayer& p = player ? *player : DefaultScriptPlayer();
    ScriptObject* obj = p.ResolveClip(clip);
    return obj ? obj->timeline : nullptr;
  }
  return nullptr;
}

// The caller owns the returned block. A string that cannot be converted falls back to empty text,
// just like an atom of another type.
char* ScriptAtom::DupString() const {
  if (type == kAtomString && string) {
    char* text = string->ToText();
    if (text) return text;
  }
  return CreateStr("");
}
