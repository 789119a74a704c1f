// The doors through which the value and object model reaches what is built
// above it: the debugger, security domains, clip references and the native
// call record. Each has a do-nothing default so the model works (and is
// tested) on its own; the interpreter and the player fill them in.
#pragma once
#include <cstdint>

class ScriptAtom;
class ScriptObject;
class ScriptPlayer;
class Timeline;
class SecurityDomain;

// Receives what the remote debugger is told about objects. Every default does
// nothing.
class ScriptDebugSink {
 public:
  virtual ~ScriptDebugSink() = default;
  virtual void ObjectCreated(int32_t objectId) {}
  virtual void ObjectGone(int32_t objectId) {}
  virtual void MemberSet(int32_t objectId, const char* name, const ScriptAtom& value, uint32_t flags) {}
  virtual void MemberDeleted(int32_t objectId, const char* name) {}
  // Error 3: a prototype chain longer than 256.
  virtual void Error(int32_t code) {}
};

// A reference-counted handle on a timeline's object. It keeps the clip's
// dot-form target path so that the player can find the clip again when the
// object it pointed at was replaced or unloaded.
class ClipReference {
 public:
  // New reference with a count of one; null when memory runs out.
  static ClipReference* Create(ScriptObject* object);
  void AddRef() { ++refCount; }
  // The last release frees the reference (and its path text).
  void Release();
  // Unhooks the object (it is being destroyed); the path stays for resolving.
  void Detach();
  // Replaces the kept target path with a copy of path.
  void SetTargetPath(const char* path);

  int32_t refCount = 1;
  ScriptObject* object = nullptr;  // the clip's object while it lives
  char* targetPath = nullptr;      // dot form, owned; may be null
  // Scope-chain parts (script/TargetPath.h). A holding reference stands for
  // a non-clip object and keeps a value reference of it; a With entry keeps
  // the code range of its block; only clip references re-resolve by path.
  bool holdsValue = false;
  bool resolvable = false;
  const uint8_t* withStart = nullptr;
  const uint8_t* withEnd = nullptr;
};

// What every native dispatcher receives.
struct NativeCallRecord {
  ScriptPlayer* player = nullptr;
  Timeline* target = nullptr;  // the timeline the code runs on
  int32_t argc = 0;
  const ScriptAtom* args = nullptr;  // first argument first
  bool constructing = false;
  ScriptAtom* result = nullptr;  // pushed unless constructing
  ScriptAtom* thisAtom = nullptr;
  int32_t methodIndex = 0;
};

using NativeDispatcher = void (*)(NativeCallRecord& call);
