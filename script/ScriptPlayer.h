// The player as the script engine's values and objects see it: the mode of
// the running code (movie version, old-version flag, strict flag), the
// conversions and comparisons that depend on it, and the seams through which
// objects reach calls, clips, security and the debugger.
//
// The player proper derives from this class and overrides the seams; the
// defaults make a self-contained engine: every object is accessible, natives
// are called directly, script code cannot run yet, clip references resolve to
// the object they were made for, and the debugger hears nothing.
#pragma once
#include <cstdint>

#include "script/ScriptAtom.h"
#include "script/ScriptSeams.h"

class CoreGlobals;

enum ConversionHint : int32_t {
  kHintNone = 0,
  kHintNumber = 1,
  kHintString = 2,
};

class ScriptPlayer {
 public:
  explicit ScriptPlayer(CoreGlobals* globals = nullptr) : globals(globals) {}
  virtual ~ScriptPlayer() = default;

  // ---- Mode of the running code ----
  int32_t GetVersion() const { return version; }
  // Strict mode: the strict flag without the old-version flag.
  bool IsStrict() const { return strictFlag && !oldVersionCode; }

  // ---- Conversions and operators ----
  // New 8-bit text (UTF-8 for version-6 strings); null only without memory.
  char* AtomToString(const ScriptAtom& atom);
  double AtomToNumber(const ScriptAtom& atom, bool noDefault = false);
  int32_t AtomToBoolean(const ScriptAtom& atom);
  int32_t AtomToInteger(const ScriptAtom& atom);
  uint32_t AtomToUint32(double number);
  // 1 when the out value is not an object.
  int32_t AtomToPrimitive(const ScriptAtom& atom, ScriptAtom* out, int32_t hint);
  // May replace the atom by its wrapper object.
  ScriptObject* AtomToObject(ScriptAtom* atom);
  // 1 when the out value is an object or clip reference.
  int32_t WrapPrimitive(const ScriptAtom& atom, ScriptAtom* out);
  const char* TypeOf(const ScriptAtom& atom);
  // 1, 0, or -1 when NaN is involved.
  int32_t AtomLess(const ScriptAtom& a, const ScriptAtom& b);
  int32_t AtomsEqual(const ScriptAtom& a, const ScriptAtom& b);

  // ---- Seams ----
  // Cross-movie access check (mode 0: storing, mode 1: member access).
  virtual bool CanAccessObject(ScriptObject* object, int32_t mode) { return true; }
  // Calls fn with this = thisObject and the arguments (first first), running
  // it to completion; *result gets its value. The default runs native
  // dispatchers; script code needs the interpreter (false, result undefined).
  virtual bool CallFunction(ScriptObject* fn, ScriptObject* thisObject, int32_t argc, const ScriptAtom* args,
                            ScriptAtom* result, bool constructing = false);
  // Calls the method name of object with no argument (looked up along the
  // prototype chain). False when there is none or it cannot run.
  virtual bool CallMethod(ScriptObject* object, const char* name, ScriptAtom* result);
  // Constructs with the _global function of that name ("Number", "Boolean",
  // "String") and one argument; false until the built-in classes exist.
  virtual bool ConstructGlobal(const char* name, const ScriptAtom& arg, ScriptAtom* result) { return false; }
  // The object a clip reference stands for now, or null.
  virtual ScriptObject* ResolveClip(ClipReference* clip) { return clip ? clip->object : nullptr; }
  // Character kind of a timeline (6 sprite, 2 button, 9 edit text ...).
  virtual int32_t TimelineCharacterKind(Timeline* timeline) { return 6; }
  virtual int32_t TimelineMovieVersion(Timeline* timeline) { return version; }
  // New dot-form target path of a timeline's object (null when unknown).
  virtual char* GetTargetPath(ScriptObject* clipObject);
  // New variable path of a timeline's member, null when none.
  virtual char* ResolveVariablePath(Timeline* timeline, const char* name) { return nullptr; }
  virtual void NoteChangedVariable(const char* path) {}
  virtual void DropChangedVariable(const char* path) {}
  // Bound text fields of a deleted variable become empty.
  virtual void ClearBoundFields(const char* path) {}
  // Bit of the clip event that the handler name stands for, or -1.
  virtual int32_t ClipEventIndexByName(const char* name) { return -1; }
  // A new object was made for the player (registry, debugger, domain).
  virtual void AttachNewObject(ScriptObject* object);
  // Gives a new Array its class (prototype and constructor).
  virtual void AttachArrayClass(ScriptObject* array) {}
  virtual SecurityDomain* CurrentDomain() { return nullptr; }
  // Makes the domain current (see script/SecurityScope.h).
  virtual void SetCurrentDomain(SecurityDomain* domain) {}
  virtual void RetainDomain(SecurityDomain* domain) {}
  virtual void ReleaseDomain(SecurityDomain* domain) {}
  virtual void UnregisterObject(ScriptObject* object) {}
  ScriptDebugSink* Debugger() { return debugSink ? debugSink : &nullSink_; }
  // Ends every running script (prototype chains too long and the like).
  void AbortScripts(int32_t debuggerError);

  CoreGlobals* globals;
  int32_t version = 6;          // movie version of the running code
  bool oldVersionCode = false;  // code of a movie below 5 outside any call
  bool strictFlag = false;
  bool abortScripts = false;
  bool buildingGlobals = false;
  bool useCodepage = false;  // System.useCodepage
  // Variable lookups may remember where they found a name (off with the
  // interpreter's fast paths: the reference the tests compare with).
  bool rememberLookups = true;
  ScriptDebugSink* debugSink = nullptr;

 private:
  ScriptDebugSink nullSink_;
};

// Conversions for objects without a player: version 6, no strict mode.
ScriptPlayer& DefaultScriptPlayer();
