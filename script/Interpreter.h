// The bytecode interpreter of one player: the value stack, the registers of
// a run, the context stack, the operand table and the dispatch loop
// (Interpreter.cpp), the instructions (Instructions*.cpp) and function calls
// (FunctionCall.cpp).
//
// The loop is written against ActionHost, the few things it needs from the
// player around it (variables and paths, clip properties, the host's
// services), so it runs on the full player and on small test hosts alike.
#pragma once
#include <cstdint>

#include "script/LiteralStrings.h"
#include "script/ScriptAtom.h"
#include "script/ScriptContext.h"
#include "script/ScriptSeams.h"
#include "script/ValueStack.h"

class ActionQueue;
class DisplayList;
class ScriptObject;
class ScriptPlayer;
class StringBuffer;
class Timeline;
struct ActionFrame;
struct QueuedAction;

// A URL request made by GetURL or GetURL2 (texts borrowed for the call).
struct ScriptURLRequest {
  const char* url = nullptr;
  const char* target = nullptr;
  const char* postData = nullptr;  // null: none
  // Bit 7 load variables, bit 6 the target is a timeline path, bits 0-5
  // method (0 none, 1 GET, 2 POST).
  int32_t flags = 0;
};

// What the interpreter needs from the player. The defaults do nothing and
// find nothing, so a host overrides only what it supports.
class ActionHost {
 public:
  virtual ~ActionHost() = default;

  // Set by a host whose GetVariable of a plain name (outside code below
  // version 5) looks first at the running call's locals in slots, as the
  // player's does: the loop may then read a local it finds there itself.
  bool readsCallSlots = false;

  // ---- Variables, members and paths ----
  // 1 when found; *owner gets the object that holds it (may be null).
  virtual int32_t GetVariable(Timeline* timeline, const char* name, ScriptAtom* out, ScriptObject** owner) {
    out->Clear();
    return 0;
  }
  virtual void SetVariable(Timeline* timeline, const char* name, const ScriptAtom& value, bool bind) {}
  virtual int32_t DeleteVariable(Timeline* timeline, const char* name) { return 0; }
  // The member along the prototype chain, clips' special names included;
  // with askResolve, "__resolve" is asked on a total miss. 1 when found.
  virtual int32_t GetMember(ScriptObject* object, const char* name, ScriptAtom* out, bool askResolve);
  // The timeline a path names from the given one, with the access check.
  virtual Timeline* FindTargetChecked(Timeline* timeline, const char* path) { return nullptr; }
  // The timeline's path with '/' (slash form) or '.' separators; false when it has none.
  virtual bool GetTargetPath(StringBuffer* out, Timeline* timeline, char separator) { return false; }
  virtual bool CanAccessClip(Timeline* timeline) { return true; }
  virtual int32_t PropertyIndex(const char* name) { return -1; }
  virtual void GetProperty(Timeline* timeline, int32_t index, ScriptAtom* out) { out->Clear(); }
  virtual void SetProperty(Timeline* timeline, int32_t index, const ScriptAtom& value) {}
  // The timeline and frame a frame text names ("label", "12", "/a:5").
  virtual Timeline* ResolveFrameTarget(const char* text, Timeline* timeline, int32_t* frame) {
    return nullptr;
  }
  virtual void CloneSprite(Timeline* source, const char* name, int32_t depth) {}
  virtual void RemoveSprite(Timeline* timeline) {}
  // The script object of a timeline (made on first use); null for none.
  virtual ScriptObject* TimelineObject(Timeline* timeline);
  // _global of the running code; null for none.
  virtual ScriptObject* GlobalObject() { return nullptr; }
  // Number of the level a target text names ("_level3" -> 3), or -1.
  virtual int32_t ParseLevelNumber(const char* target);
  // Frames of the timeline's movie loaded so far.
  virtual int32_t FramesLoaded(Timeline* timeline);
  // Queues every DoAction of the frame with the timeline as target; false
  // when the frame does not exist.
  virtual bool QueueFrameActions(Timeline* timeline, int32_t frame, ActionQueue* queue) { return false; }
  // Name of the clip event handler of an index ("onLoad" ...), or null.
  virtual const char* HandlerName(int32_t handlerId) { return nullptr; }
  // Broadcasts "onChanged"/"onScroller" (handler ids 17, 18) to the clip's listeners.
  virtual void BroadcastHandler(Timeline* timeline, int32_t handlerId) {}
  // The domain a function body's queue entry runs in, and the timeline a
  // body runs on when neither the call nor the function names one.
  virtual ActionDomain* DomainForCall(ScriptObject* function, Timeline* target);
  // The security domain a queued entry's domain stands for (its code runs
  // inside a SecurityScope of it); null leaves the current domain alone.
  virtual SecurityDomain* SecurityDomainOf(ActionDomain* domain) { return nullptr; }
  virtual Timeline* DefaultTimeline() { return nullptr; }
  // Gives a clip its class (construct-queue entries without actions).
  virtual void AttachDisplayClass(Timeline* timeline) {}

  // ---- Player and host services ----
  virtual void ToggleQuality() {}
  virtual void StopSounds() {}
  virtual void StartDrag(Timeline* timeline, int32_t lockCenter, int32_t constrain, int32_t left, int32_t top,
                         int32_t right, int32_t bottom) {}
  virtual void StopDrag() {}
  // Trace: the debug console shows consoleText and "\n"; the debugger gets
  // debuggerText ("undefined" for an undefined value).
  virtual void Trace(const char* consoleText, const char* debuggerText) {}
  virtual bool AskAbortSlowScript() { return false; }
  virtual void QueueURLRequest(const ScriptURLRequest& request) {}
  // The player asks the host to redraw (after a frame call).
  virtual void Redraw() {}
  // End of the outermost run: bound fields, pending removals, collector.
  virtual void AfterOutermostRun(bool allowNested) {}
  // Milliseconds since the player started (GetTime).
  virtual uint32_t PlayerStartTime() { return 0; }
};

// Operand descriptors: bits 0-11 three operand kinds (top value first),
// bits 12-14 the result kind.
enum : int32_t {
  kOperandBoolean = 1,
  kOperandNumber = 2,
  kOperandString = 3,
  kOperandValue = 4,
  kOperandPrimitive = 5,
  kOperandPrimitiveOld = 6,  // hint number below version 6, none from 6
  kResultNone = 0,
  kResultBoolean = 1,
  kResultNumber = 2,
  kResultValue = 4,
};
uint16_t ActionOperandDescriptor(uint8_t opcode, int32_t version);

// Depth of runs, contexts and calls at which all scripts stop.
constexpr int32_t kMaxScriptDepth = 256;
// Milliseconds a run may take before the host is asked to stop it.
constexpr uint32_t kScriptTimeLimit = 15000;

class Interpreter {
 public:
  Interpreter(ScriptPlayer& player, DisplayList& stage, ActionHost& host);
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;
  ~Interpreter();

  // ---- Running ----
  // Runs RunActions directly, unless the remote debugger is attached and a
  // script worker is in use: then a call off the worker thread hands the run
  // to the worker and waits, or returns at once while the worker is busy.
  void DoActions(bool allowNested);
  // The host's script worker thread (null: none, the default).
  void SetScriptWorker(ScriptWorker* worker) { worker_ = worker; }
  void RunActions(bool allowNested);
  // Runs the actions of one frame now; false when the frame does not exist.
  bool CallFrame(Timeline* timeline, int32_t frame);
  void CheckScriptTimeLimit();

  // ---- The value stack ----
  // Refused while scripts are aborted; a full stack aborts the scripts.
  void Push(const ScriptAtom& atom);
  // As Push, moving the atom's value (it is left undefined).
  void PushResult(ScriptAtom* atom);
  void PushNumber(double v);
  void PushBoolean(int32_t v);
  void PushUndefined();
  void Pop(ScriptAtom* out);
  void Peek(ScriptAtom* out);
  bool PopDiscard();
  // New text of the popped value (FreeMem), null without memory.
  char* PopString();
  double PopNumber();
  ValueStack& Stack() { return stack_; }

  // ---- Calls ----
  // See FunctionCall.cpp. 1 when a script function's context was pushed and
  // must now run; 0 when the result (or undefined) is already pushed.
  int32_t CallFunction(ScriptObject* thisObject, Timeline* target, const char* name, int32_t argc,
                       bool constructing, ScriptObject* function, bool resolve);
  // Calls fn (native or script) with the arguments, runs it to completion
  // and stores its result; what natives use to call back into scripts.
  bool CallAndRun(ScriptObject* fn, ScriptObject* thisObject, int32_t argc, const ScriptAtom* args,
                  ScriptAtom* result, bool constructing);

  // ---- Contexts ----
  // A new context: for a stage queue (not called), or with a queue of its
  // own when stageQueue is null. Null without memory.
  ScriptContext* NewContext(ActionQueue* stageQueue);
  void PushScriptContext(ScriptContext* context);
  void PopScriptContext();
  ScriptContext* Top() const { return top_; }
  int32_t ContextDepth() const { return contextDepth_; }
  // Pushes contexts for the construct and init-action queues when they
  // must run before the top context's queue; 1 when it pushed one.
  int32_t PushQueueContexts();

  int32_t RunDepth() const { return runDepth_; }
  ScriptPlayer& Player() { return player_; }
  ActionHost& Host() { return host_; }
  DisplayList& Stage() { return stage_; }
  // The last numeric result of the run (0 when none).
  double LastNumber() const { return lastNumber_; }
  // Registers of the current run (null outside any run).
  ScriptAtom* Registers() { return registers_; }
  // The strings of pushed texts and constant pools, made once.
  LiteralStrings& Literals() { return literals_; }
  // Off: every instruction takes the table-driven path (the reference the
  // tests compare the shortcuts of the common instructions with).
  // The player's remembered variable lookups go with them.
  void SetFastPaths(bool on);
  // Actions run so far, modulo 65,536 (the time check comes at each wrap).
  uint16_t ActionCounter() const { return actionCounter_; }

  // Scripts may run at all (the player's switch).
  bool scriptsEnabled = true;

 private:
  friend class InstructionRunner;

  // Why a list stopped.
  enum ListEnd : int32_t {
    kListDone = 0,     // opcode 0, end of data, or a bad record
    kListCalled = 1,   // a call pushed a new context
    kListReturn = 2,   // Return
    kListAborted = 3,  // scripts aborted
    kListVoided = 4,   // the entry was voided while it ran
    kListQuit = 5,     // the debugger asked to quit: the run ends
  };
  ListEnd RunList(ScriptContext* context, QueuedAction* entry);
  // Runs the entry's list and, in the quiet case, the bodies of the script
  // functions it calls and their callers' resumptions one after the other,
  // as RunActions and RunEntry would run them, without going back there.
  // domain: the security domain the entry runs in (null: the current one).
  ListEnd RunFrames(ScriptContext* context, QueuedAction* entry, SecurityDomain* domain);
  // The context on top, just pushed by the caller's call, may start at once.
  bool CanStartInPlace(ScriptContext* caller, ActionDomain* entryDomain, SecurityDomain* domain);
  // The caller, back on top after its callee ended, may resume at once with
  // the entry (expected: the entry it was running, or null for any).
  bool CanResumeInPlace(ScriptContext* caller, QueuedAction* expected);
  int32_t RunTableDriven(ActionFrame& f);
  void FinishAction(ActionFrame& f, int32_t used);
  // Pushes the context of a script function's body; 0 when it cannot run.
  // movableThis: thisAtom itself when the caller needs its value no more
  // (the call may take it), else null.
  int32_t PushFunctionContext(ScriptObject* function, const ScriptAtom& thisAtom, Timeline* target,
                              int32_t argc, bool constructing, ScriptAtom* movableThis = nullptr);
  void RunEntry(ScriptContext* context, QueuedAction* entry, bool* keepEntry, bool* interrupted);
  void EndContext(ScriptContext* context);
  void SetRunningMode(ScriptContext* context, QueuedAction* entry);
  void AbortAll();

  ScriptPlayer& player_;
  DisplayList& stage_;
  ActionHost& host_;
  ScriptWorker* worker_ = nullptr;
  ValueStack stack_;
  LiteralStrings literals_;
  ScriptContext* top_ = nullptr;
  // Freed context blocks kept for the next contexts (recursion goes up and
  // down by many calls at a time).
  static constexpr int32_t kSpareContexts = 32;
  void* spareContexts_[kSpareContexts];
  int32_t spareCount_ = 0;
  int32_t contextDepth_ = 0;
  int32_t runDepth_ = 0;
  ScriptAtom* registers_ = nullptr;
  uint16_t actionCounter_ = 0;
  uint8_t fastMask_ = 0xFF;  // opcodes are masked with it before the shortcuts
  uint32_t scriptStartTime_ = 0;
  bool askingSlowScript_ = false;
  bool quitRun_ = false;     // the debugger ended the run; cleared by the outermost run
  bool handlerCall_ = false;  // the next nested run is an entry's handler call (no instruction below)
  double lastNumber_ = 0.0;  // last numeric result of the run (opcode 0x38)
};
