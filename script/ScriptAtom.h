// The one value type of the script engine: every stack slot, register,
// member value, argument and result is a ScriptAtom. An atom owns references
// to what it holds and releases them when cleared, overwritten or destroyed.
//
// The path text belongs to the slot, not the value: it names the variable of
// the member that holds the atom (text-field binding) and is kept when a value
// is copied in, unless the copy asks for it.
#pragma once
#include <cstdint>

class ClipReference;
class ScriptObject;
class ScriptPlayer;
class StringBuffer;
class Timeline;
class WideString;

enum ScriptAtomType : int32_t {
  kAtomNumber = 0,
  kAtomBoolean = 1,
  kAtomString = 2,
  kAtomObject = 3,
  kAtomClip = 4,
  kAtomNull = 5,
  kAtomUndefined = 6,
};

class ScriptAtom {
 public:
  ScriptAtom() = default;
  // Copies the value and the path text.
  ScriptAtom(const ScriptAtom& other) { Copy(other, true); }
  ScriptAtom& operator=(const ScriptAtom& other) {
    Copy(other, false);
    return *this;
  }
  ~ScriptAtom() { Clear(); }

  // Every setter clears first, so any may be used on a live atom.
  void Clear() {
    if (HoldsReference() || pathText) {
      ClearSlow();
      return;
    }
    type = kAtomUndefined;
    number = 0.0;
  }
  void SetNumber(double v) {
    Clear();
    type = kAtomNumber;
    number = v;
  }
  // Stored as 0 or 1 whatever the int, so equality by value stays sound.
  void SetBoolean(int32_t v) {
    Clear();
    type = kAtomBoolean;
    boolean = v ? 1 : 0;
  }
  // A null text leaves the atom undefined below version 6 and gives the
  // empty string from version 6; no memory leaves it undefined.
  void SetString(const char* text, int32_t version);
  void SetStringFromBuffer(const StringBuffer& buffer, int32_t version);
  // A new string copied from the given one, keeping its kind.
  void SetStringCopy(const WideString& text);
  // Takes over one reference the caller holds (the string's count is not raised).
  void AdoptString(WideString* text);
  void SetNull();
  void SetUndefined() { Clear(); }
  // Nothing when the atom already holds this object; a null or inaccessible
  // object leaves it undefined; a timeline's object is stored as its clip
  // reference; any other object takes a value reference.
  void SetObject(ScriptObject* object);
  // The clip reference of a timeline's own object (made on first use).
  void SetClipReference(ScriptObject* timelineObject);
  // A new plain object (or Array) of the player, registered with it.
  void SetNewObject(ScriptPlayer* player);
  // reserveMembers: how many members the new array will get, its length
  // included (see ScriptObject::ReserveMembers); 0 when not known.
  void SetNewArray(ScriptPlayer* player, int32_t reserveMembers = 0);
  // No effect on itself. The old value lives until the copy is done. With
  // copyText the source's path text replaces this atom's.
  void Copy(const ScriptAtom& source, bool copyText) {
    // Plain values into a plain atom: nothing to count, nothing to free.
    if (!source.HoldsReference() && !HoldsReference() && !(copyText && (pathText || source.pathText))) {
      // Read before writing: the source may be this atom.
      const ScriptAtomType newType = source.type;
      if (newType == kAtomNumber) {
        const double v = source.number;
        number = v;
      } else if (newType == kAtomBoolean) {
        const int32_t v = source.boolean;
        number = 0.0;
        boolean = v;
      } else {
        number = 0.0;
      }
      type = newType;
      return;
    }
    CopySlow(source, copyText);
  }
  // Takes the source's value, leaving the source undefined; the path texts
  // of both stay where they are. The old value is released last.
  void MoveValueFrom(ScriptAtom& source);
  // copy: duplicate text; otherwise take ownership of it (an AllocMem block).
  void SetPathText(char* text, bool copy);
  void SetPathText(const char* text) { SetPathText(const_cast<char*>(text), true); }

  // The timeline of an object atom's object or of a resolved clip reference.
  Timeline* GetSprite(ScriptPlayer* player) const;
  // New 8-bit text of a string atom ("" when it holds none); null when memory
  // runs out.
  char* DupString() const;

  ScriptAtomType Type() const { return type; }
  bool IsUndefined() const { return type == kAtomUndefined; }
  bool IsObject() const { return type == kAtomObject; }
  // A string, object or clip: the atom holds a counted reference.
  bool HoldsReference() const { return type >= kAtomString && type <= kAtomClip; }

  ScriptAtomType type = kAtomUndefined;
  char* pathText = nullptr;
  union {
    double number = 0.0;
    int32_t boolean;
    WideString* string;
    ScriptObject* object;
    ClipReference* clip;
  };

 private:
  // Releases the payload only (the path text stays).
  void ReleaseValue();
  void ClearSlow();
  void CopySlow(const ScriptAtom& source, bool copyText);
};
