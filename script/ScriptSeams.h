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
struct QueuedAction;

// What ScriptDebugSink::CheckAction asks the interpreter to do.
enum DebugStepResult : int32_t {
  kDebugContinue = 0,
  kDebugQuit = 1,  // the debugger stopped the script and the player quits: end the run
};

// Receives what the remote debugger is told about objects and code. Every
// default does nothing.
class ScriptDebugSink {
 public:
  virtual ~ScriptDebugSink() = default;
  virtual void ObjectCreated(int32_t objectId) {}
  virtual void ObjectGone(int32_t objectId) {}
  virtual void MemberSet(int32_t objectId, const char* name, const ScriptAtom& value, uint32_t flags) {}
  virtual void MemberDeleted(int32_t objectId, const char* name) {}
  // Error 3: a prototype chain longer than 256.
  virtual void Error(int32_t code) {}
  // The code of a context starts or resumes running (function is null for
  // queued actions; target is the timeline of its first entry, may be null).
  virtual void CodeStarted(ScriptObject* function, Timeline* target) {}
  // The context's code ended (it was popped).
  virtual void CodeEnded(ScriptObject* function) {}
  // Before each action while attached is set: the breakpoint and step check
  // at that position of the entry's list. Does nothing for movies without
  // debug information.
  virtual DebugStepResult CheckAction(const QueuedAction& entry, const uint8_t* position) {
    return kDebugContinue;
  }

  // The remote debugger is attached. Read before every action, so that an
  // unattached debugger costs one test of this flag.
  bool attached = false;
};

// The script worker thread of a host that runs scripts off the UI thread
// while the remote debugger is attached. Without one (the default) the
// interpreter runs everything where it is called.
class ScriptWorker {
 public:
  virtual ~ScriptWorker() = default;
  // The worker thread exists and takes the runs.
  virtual bool InUse() = 0;
  virtual bool OnWorkerThread() = 0;
  // A run handed over earlier has not finished.
  virtual bool Busy() = 0;
  // Hands the run to the worker (which calls Interpreter::RunActions with
  // allowNested) and waits until it is done.
  virtual void RunAndWait(bool allowNested) = 0;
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
