// The player's side of the interpreter: PlayerActionHost answers the
// interpreter's questions with the player's paths, variables, properties and
// host operations, and the CorePlayer members of the interpreter forward to
// the player's Interpreter.
#include <new>

#include "foundation/ChunkAllocator.h"
#include "movie/ClipActions.h"
#include "movie/CorePlayer.h"
#include "movie/StreamReader.h"
#include "script/Interpreter.h"
#include "script/PlayerActionHost.h"
#include "script/ScriptObject.h"

namespace {

// The tag codes QueueFrameActions acts on. Other tags are stepped over whole, using the length in
// their header.
constexpr int32_t kTagEnd = 0;
constexpr int32_t kTagShowFrame = 1;
constexpr int32_t kTagDoAction = 12;

}  // namespace

// The interpreter's reads, here and in GetMember, carry kLookupNoPathText, whereas the player's
// own lookups in CallMethod and CallQueuedFunction pass no flags.
int32_t PlayerActionHost::GetVariable(Timeline* timeline, const char* name, ScriptAtom* out,
                                      ScriptObject** owner) {
  return player_->GetVariable(timeline, name, out, owner, kLookupNoPathText);
}

void PlayerActionHost::SetVariable(Timeline* timeline, const char* name, const ScriptAtom& value, bool bind) {
  player_->SetVariable(timeline, name, value, bind);
}

int32_t PlayerActionHost::DeleteVariable(Timeline* timeline, const char* name) {
  return player_->DeleteVariable(timeline, name);
}

int32_t PlayerActionHost::GetMember(ScriptObject* object, const char* name, ScriptAtom* out,
                                    bool askResolve) {
  return player_->GetMember(object, name, out, kLookupNoPathText | (askResolve ? kLookupAskResolve : 0));
}

Timeline* PlayerActionHost::FindTargetChecked(Timeline* timeline, const char* path) {
  return player_->FindTargetChecked(timeline, path, kAccessMember);
}

bool PlayerActionHost::GetTargetPath(StringBuffer* out, Timeline* timeline, char separator) {
  return player_->GetTargetPath(out, timeline, separator);
}

int32_t PlayerActionHost::PropertyIndex(const char* name) {
  return player_->PropertyIndex(name);
}

void PlayerActionHost::GetProperty(Timeline* timeline, int32_t index, ScriptAtom* out) {
  player_->GetProperty(timeline, index, out);
}

void PlayerActionHost::SetProperty(Timeline* timeline, int32_t index, const ScriptAtom& value) {
  player_->SetProperty(timeline, index, value);
}

Timeline* PlayerActionHost::ResolveFrameTarget(const char* text, Timeline* timeline, int32_t* frame) {
  return player_->ResolveFrameTarget(text, timeline, frame);
}

// The interpreter has no init object to offer, so the clone is made with null in its place.
void PlayerActionHost::CloneSprite(Timeline* source, const char* name, int32_t depth) {
  player_->CloneSprite(source, name, depth, nullptr);
}

void PlayerActionHost::RemoveSprite(Timeline* timeline) {
  player_->RemoveSprite(timeline);
}

ScriptObject* PlayerActionHost::TimelineObject(Timeline* timeline) {
  return player_->TimelineObject(timeline);
}

ScriptObject* PlayerActionHost::GlobalObject() {
  return player_->GetGlobalObject();
}

// Walks the timeline's tags and counts ShowFrame tags to learn which frame it is in. For frame 2,
// two ShowFrame tags bring shown to 2, the DoAction bodies that follow are queued in stream order,
// and the third ShowFrame makes shown 3 and ends the walk.
bool PlayerActionHost::QueueFrameActions(Timeline* timeline, int32_t frame, ActionQueue* queue) {
  if (!timeline || frame < 0) return false;
  // A reader of its own, so the search does not move the position of the timeline's reader, which
  // playback depends on.
  StreamReader r(timeline->reader.Data(), timeline->reader.Size(), timeline->reader.Version());
  r.SetPosition(timeline->frameStart);
  int32_t shown = 0;
  bool found = false;
  // Without a domain the walk still goes on, because the caller is to learn whether the frame
  // exists even when nothing can be queued for it.
  ActionDomain* domain = player_->DomainOfTimeline(*timeline);
  for (;;) {
    const int32_t code = r.ReadTagHeader();
    if (code < 0 || code == kTagEnd) break;
    const int32_t bodyStart = r.Position();
    const int32_t bodyEnd = r.TagEnd();
    // Any tag of the frame proves that it exists, its closing ShowFrame included. An End tag does
    // not get this far, so a number just past the last frame stays not found.
    if (shown == frame) {
      found = true;
      // The range is the tag's body without its header, given as pointers into the timeline's
      // data.
      if (code == kTagDoAction && domain)
        queue->Add(r.Data() + bodyStart, r.Data() + bodyEnd, timeline, -1, domain, timeline->rootMovie);
    }
    if (code == kTagShowFrame && ++shown > frame) break;
    // Steps over whatever part of the body was not read; without this the next header would be
    // read from the middle of a tag.
    r.SetPosition(bodyEnd);
  }
  return found;
}

const char* PlayerActionHost::HandlerName(int32_t handlerId) {
  return GetClipEventName(handlerId);
}

void PlayerActionHost::AttachDisplayClass(Timeline* timeline) {
  DisplayServices* services = player_->displayList.services;
  if (timeline && timeline->displayObject && services) services->AttachDisplayClass(*timeline->displayObject);
}

// The target's own domain comes first. The base class decides when there is no target or the
// target has no domain.
ActionDomain* PlayerActionHost::DomainForCall(ScriptObject* function, Timeline* target) {
  ActionDomain* domain = target ? player_->DomainOfTimeline(*target) : nullptr;
  return domain ? domain : ActionHost::DomainForCall(function, target);
}

Timeline* PlayerActionHost::DefaultTimeline() {
  return &player_->rootMovie;
}

// High drops to low, while low and medium both rise to high, so toggling twice from medium ends at
// low. Clearing autoQuality leaves a fixed level, as the plain names in SetProperty do.
void PlayerActionHost::ToggleQuality() {
  // Levels: 0 low, 1 medium, 2 high.
  player_->quality = player_->quality == 2 ? 0 : 2;
  player_->autoQuality = 0;
  player_->UpdateView(0);
}

void PlayerActionHost::Trace(const char* consoleText, const char* debuggerText) {
  player_->TraceText(consoleText);
}

bool PlayerActionHost::AskAbortSlowScript() {
  return player_->AskAbortSlowScript();
}

// The request is recorded before the player is told, so it is already in the queue while
// RequestURL runs.
void PlayerActionHost::QueueURLRequest(const ScriptURLRequest& request) {
  requests.Add(request);
  player_->RequestURL(request.url, request.target, request.flags);
}

void PlayerActionHost::Redraw() {
  player_->UpdateScreenViaPlatform();
}

// allowNested only holds back the garbage collection. Bound fields, pending removals and deferred
// buffers are dealt with after either kind of run.
void PlayerActionHost::AfterOutermostRun(bool allowNested) {
  if (!allowNested) player_->CollectGarbageIfDue();
  player_->RefreshBoundFields();
  player_->displayList.FlushRemovals();
  player_->FreeDeferredBuffers();
}

// ---- CorePlayer members ----

Interpreter* CorePlayer::Scripts() {
  // Built on first use and then kept until ReleaseInterpreter. Both blocks are obtained before
  // either constructor runs, so running out of memory leaves both members unset and the next call
  // tries again. Callers must expect null.
  if (interpreter) return interpreter;
  void* hostBlock = AllocMem(sizeof(PlayerActionHost));
  void* block = AllocMem(sizeof(Interpreter));
  if (!hostBlock || !block) {
    FreeMem(hostBlock);
    FreeMem(block);
    return nullptr;
  }
  // The host has to exist first, since the Interpreter's constructor takes a reference to it.
  actionHost = new (hostBlock) PlayerActionHost(this);
  interpreter = new (block) Interpreter(*this, displayList, *actionHost);
  return interpreter;
}

// The objects were placed in AllocMem blocks, so each is destroyed by hand and its block given
// back with FreeMem; delete would not match. Nulling the pointers makes a second call harmless and
// lets Scripts build a new pair later.
void CorePlayer::ReleaseInterpreter() {
  if (interpreter) {
    interpreter->~Interpreter();
    FreeMem(interpreter);
    interpreter = nullptr;
  }
  if (actionHost) {
    actionHost->~PlayerActionHost();
    FreeMem(actionHost);
    actionHost = nullptr;
  }
}

// Like the other forwarders below, this goes through Scripts, so the first call may create the
// interpreter. When that fails, the call does nothing or returns a neutral value.
void CorePlayer::RunActions(bool allowNested) {
  if (Interpreter* vm = Scripts()) vm->RunActions(allowNested);
}

bool CorePlayer::CallFrame(Timeline* timeline, int32_t frame) {
  Interpreter* vm = Scripts();
  return vm && vm->CallFrame(timeline, frame);
}

void CorePlayer::CheckScriptTimeLimit() {
  if (Interpreter* vm = Scripts()) vm->CheckScriptTimeLimit();
}

void CorePlayer::Push(const ScriptAtom& atom) {
  if (Interpreter* vm = Scripts()) vm->Push(atom);
}

void CorePlayer::Pop(ScriptAtom* out) {
  if (Interpreter* vm = Scripts()) {
    vm->Pop(out);
  } else {
    // Without an interpreter the caller reads undefined, not whatever the atom held before.
    out->Clear();
  }
}

void CorePlayer::Peek(ScriptAtom* out) {
  if (Interpreter* vm = Scripts()) {
    vm->Peek(out);
  } else {
    out->Clear();
  }
}

bool CorePlayer::PopDiscard() {
  Interpreter* vm = Scripts();
  return vm && vm->PopDiscard();
}

char* CorePlayer::PopString() {
  Interpreter* vm = Scripts();
  return vm ? vm->PopString() : nullptr;
}

double CorePlayer::PopNumber() {
  Interpreter* vm = Scripts();
  return vm ? vm->PopNumber() : 0.0;
}

// Only the number of arguments is passed here; the overload below takes the arguments themselves
// as an array and hands back the result in an atom.
int32_t CorePlayer::CallFunction(ScriptObject* thisObject, Timeline* target, const char* name, int32_t argc,
                                 bool constructing, ScriptObject* function, bool resolve) {
  Interpreter* vm = Scripts();
  return vm ? vm->CallFunction(thisObject, target, name, argc, constructing, function, resolve) : 0;
}

bool CorePlayer::CallFunction(ScriptObject* fn, ScriptObject* thisObject, int32_t argc,
                              const ScriptAtom* args, ScriptAtom* result, bool constructing) {
  Interpreter* vm = Scripts();
  // The qualified name selects the base class version. A plain call would come straight back to
  // this method and never end.
  if (!vm) return ScriptPlayer::CallFunction(fn, thisObject, argc, args, result, constructing);
  return vm->CallAndRun(fn, thisObject, argc, args, result, constructing);
}

// Calls a method by name with object as its this and no arguments. The result is cleared before
// anything can fail, so false leaves it undefined. A member that is missing, is no object or has
// no code gives false.
bool CorePlayer::CallMethod(ScriptObject* object, const char* name, ScriptAtom* result) {
  result->Clear();
  ScriptAtom method;
  if (!object || !GetMember(object, name, &method, 0)) return false;
  ScriptObject* fn = AtomToObject(&method);
  if (!fn || !fn->HasCode()) return false;
  return CallFunction(fn, object, 0, nullptr, result, false);
}

int32_t CorePlayer::PushScriptContext() {
  Interpreter* vm = Scripts();
  return vm ? vm->PushQueueContexts() : 0;
}

void CorePlayer::DoActions(int32_t mode) {
  if (Interpreter* vm = Scripts()) vm->DoActions(mode != 0);
}

// Runs a call that was stored for later. Without a this object, the object of the call's timeline
// stands in; with neither, or without a function name, nothing is called. The function's result is
// dropped, and only success is reported.
bool CorePlayer::CallQueuedFunction(QueuedCall& call) {
  ScriptObject* self = call.thisObject;
  if (!self && call.timeline) self = TimelineObject(call.timeline);
  if (!self || !call.functionName) return false;
  ScriptAtom function;
  // The type is tested before the payload is read, because object shares its storage with the
  // atom's other values. While the call runs, the local atom holds a reference to the function, so
  // a script that overwrites the member cannot free the code being run.
  if (!GetMember(self, call.functionName, &function, 0) || !function.IsObject() || !function.object)
    return false;
  ScriptAtom result;
  return CallFunction(function.object, self, call.argc, call.args, &result);
}
