// The dispatch loop. RunActions drains the stage's queues through the stack
// of contexts; RunList runs one list record by record: pop and convert the
// operands by the opcode's descriptor, run the operation, push its result.
// A boolean result that a Not and/or an If consume is never pushed.
//
// Every record, its data and every jump target must lie inside the list's
// bytes (the tag, button record or function body it came from); anything
// else ends the list as opcode 0 would.
#include "script/Interpreter.h"

#include <cstring>
#include <new>

#include "foundation/ChunkAllocator.h"
#include "foundation/Clock.h"
#include "foundation/Numbers.h"
#include "movie/ActionQueue.h"
#include "movie/DisplayList.h"
#include "movie/MovieTimeline.h"
#include "movie/Timeline.h"
#include "script/ActionFrame.h"
#include "script/ScriptObject.h"
#include "script/ScriptPlayer.h"
#include "script/SecurityScope.h"
#include "script/TargetPath.h"

namespace {

// Descriptors of opcodes 0x00-0x9F; the rest have none.
constexpr uint16_t kDescriptors[0xA0] = {
    // 0x00
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0x2022,
    0x2022,
    0x2022,
    0x2022,
    0x1022,
    0x1022,
    // 0x10
    0x1011,
    0x1011,
    0x1001,
    0x1033,
    0x2003,
    0x4322,
    0,
    0x0004,
    0x2002,
    0,
    0,
    0,
    0x4003,
    0x0034,
    0,
    0,
    // 0x20
    0x0003,
    0x4033,
    0x4032,
    0x0324,
    0x0332,
    0x0003,
    0x0003,
    0x0223,
    0,
    0x1033,
    0,
    0,
    0,
    0,
    0,
    0,
    // 0x30
    0x2002,
    0x2003,
    0x2003,
    0x4002,
    0x2000,
    0x4322,
    0x2003,
    0x4002,
    0x2000,
    0,
    0x1043,
    0x1003,
    0x0034,
    0x0023,
    0,
    0x2022,
    // 0x40
    0x0023,
    0x0003,
    0x4002,
    0x4002,
    0x4004,
    0x4004,
    0x0003,
    0x2066,
    0x1055,
    0x1044,
    0x2002,
    0x4003,
    0x4000,
    0x0044,
    0x4043,
    0x0434,
    // 0x50
    0x2002,
    0x2002,
    0x0243,
    0x0243,
    0x1044,
    0x0004,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    // 0x60
    0x2022,
    0x2022,
    0x2022,
    0x2022,
    0x2022,
    0x2022,
    0x1044,
    0x1055,
    0x1033,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    // 0x70
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    // 0x80
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0x0003,
    0,
    0,
    // 0x90
    0,
    0,
    0,
    0,
    0x0004,
    0,
    0x4000,
    0,
    0,
    0,
    0,
    0,
    0,
    0x0001,
    0x0003,
    0x0003,
};

constexpr uint8_t kOpNot = 0x12;
constexpr uint8_t kOpIf = 0x9D;
constexpr uint8_t kOpEquals2 = 0x49;

uint32_t Now31() {
  return GetClock().Milliseconds() & 0x7fffffffu;
}

bool IsVoided(const QueuedAction* entry) {
  return entry->action == nullptr && entry->target == nullptr;
}

}  // namespace

uint16_t ActionOperandDescriptor(uint8_t opcode, int32_t version) {
  if (opcode >= 0xA0) return 0;
  // Below version 6 Equals2 compares the numbers of both sides.
  if (opcode == kOpEquals2 && version < 6) return 0x1055;
  return kDescriptors[opcode];
}

void ActionFrame::Branch(int32_t offset) {
  const intptr_t target = reinterpret_cast<intptr_t>(next) + offset;
  if (target < reinterpret_cast<intptr_t>(listStart) || target > reinterpret_cast<intptr_t>(listEnd)) {
    stop = 0;  // a jump out of the list ends it
    next = listEnd;
    return;
  }
  next += offset;
}

Interpreter::Interpreter(ScriptPlayer& player, DisplayList& stage, ActionHost& host)
    : player_(player), stage_(stage), host_(host) {}

Interpreter::~Interpreter() {
  while (top_) PopScriptContext();
  while (spareCount_ > 0) FreeMem(spareContexts_[--spareCount_]);
  stack_.Clear();
}

// ---- The value stack ----

void Interpreter::Push(const ScriptAtom& atom) {
  if (player_.abortScripts) return;
  if (!stack_.Push(atom) && stack_.Full()) player_.AbortScripts(1);
}

void Interpreter::PushResult(ScriptAtom* atom) {
  if (player_.abortScripts) return;
  if (!stack_.PushMove(atom) && stack_.Full()) player_.AbortScripts(1);
}

void Interpreter::PushNumber(double v) {
  ScriptAtom a;
  a.SetNumber(v);
  Push(a);
}

void Interpreter::PushBoolean(int32_t v) {
  ScriptAtom a;
  a.SetBoolean(v);
  Push(a);
}

void Interpreter::PushUndefined() {
  ScriptAtom a;
  Push(a);
}

void Interpreter::Pop(ScriptAtom* out) {
  stack_.Pop(out);
}

void Interpreter::Peek(ScriptAtom* out) {
  stack_.Peek(out);
}

bool Interpreter::PopDiscard() {
  return stack_.PopDiscard();
}

char* Interpreter::PopString() {
  ScriptAtom a;
  stack_.Pop(&a);
  return player_.AtomToString(a);
}

double Interpreter::PopNumber() {
  ScriptAtom a;
  stack_.Pop(&a);
  return player_.AtomToNumber(a);
}

void Interpreter::SetFastPaths(bool on) {
  fastMask_ = on ? 0xFF : 0;
  player_.rememberLookups = on;
}

// ---- Contexts ----

void Interpreter::PushScriptContext(ScriptContext* context) {
  context->next = top_;
  top_ = context;
  ++contextDepth_;
  stage_.scriptContextStack = top_;
  stage_.scriptContextDepth = contextDepth_;
}

void Interpreter::PopScriptContext() {
  ScriptContext* context = top_;
  if (!context) return;
  top_ = context->next;
  --contextDepth_;
  stage_.scriptContextStack = top_;
  stage_.scriptContextDepth = contextDepth_;
  context->~ScriptContext();
  // A few freed blocks are kept: calls pop contexts and push new ones.
  if (spareCount_ < kSpareContexts)
    spareContexts_[spareCount_++] = context;
  else
    FreeMem(context);
}

ScriptContext* Interpreter::NewContext(ActionQueue* stageQueue) {
  void* block = spareCount_ > 0 ? spareContexts_[--spareCount_] : AllocMem(sizeof(ScriptContext));
  if (!block) return nullptr;
  ScriptContext* c = new (block) ScriptContext(&player_);
  if (stageQueue) {
    c->queue = stageQueue;
    c->called = 0;
  }
  return c;
}

int32_t Interpreter::PushQueueContexts() {
  if (player_.abortScripts) return 0;
  int32_t pushed = 0;
  if ((!top_ || top_->queue == &stage_.frameActionQueue) && !stage_.constructQueue.Empty()) {
    if (ScriptContext* c = NewContext(&stage_.constructQueue)) {
      PushScriptContext(c);
      pushed = 1;
    }
  }
  if (top_ && (top_->queue == &stage_.frameActionQueue || top_->queue == &stage_.constructQueue) &&
      !stage_.initActionQueue.Empty()) {
    if (ScriptContext* c = NewContext(&stage_.initActionQueue)) {
      PushScriptContext(c);
      pushed = 1;
    }
  }
  return pushed;
}

// ---- Running ----

void Interpreter::DoActions(bool allowNested) {
  ScriptWorker* worker = worker_;
  if (worker && player_.Debugger()->attached && worker->InUse() && !worker->OnWorkerThread()) {
    // The run belongs to the worker thread; a second one waits for nothing.
    if (worker->Busy()) return;
    worker->RunAndWait(allowNested);
    return;
  }
  RunActions(allowNested);
}

void Interpreter::SetRunningMode(ScriptContext* context, QueuedAction* entry) {
  int32_t v = context->fixedVersion;
  if (v < 0) v = entry && entry->target ? player_.TimelineMovieVersion(entry->target) : player_.version;
  context->version = v;
  context->oldVersion = (v < 5 && context->callKind == kCallQueued) ? 1 : 0;
  player_.version = v;
  player_.oldVersionCode = context->oldVersion != 0;
}

void Interpreter::RunActions(bool allowNested) {
  if (!top_ && stage_.initActionQueue.Empty() && stage_.constructQueue.Empty() &&
      stage_.frameActionQueue.Empty())
    return;
  // x86-64 doubles are SSE2: 53-bit precision and round-to-nearest already,
  // so there is no x87 control word to set around the run.
  if (!scriptsEnabled || player_.abortScripts || (runDepth_ >= 1 && !allowNested)) return;
  if (runDepth_ == 0) {
    scriptStartTime_ = Now31();
    lastNumber_ = 0.0;
  }
  ++runDepth_;
  if (runDepth_ >= kMaxScriptDepth) player_.AbortScripts(1);
  // A nested run other than an entry's handler call is inside an
  // instruction of the run below, which borrows kept texts until it is
  // finished: none may be replaced meanwhile.
  const bool holdTexts = runDepth_ > 1 && !handlerCall_;
  handlerCall_ = false;
  if (holdTexts) literals_.Hold();

  ScriptAtom registers[4];
  ScriptAtom* savedRegisters = registers_;
  registers_ = registers;
  const int32_t savedVersion = player_.version;
  const bool savedOld = player_.oldVersionCode;

  if (!top_) {
    if (ScriptContext* c = NewContext(&stage_.frameActionQueue)) PushScriptContext(c);
  }
  ScriptContext* const below = top_ ? top_->next : nullptr;

  while (top_ && top_ != below && !player_.abortScripts && !quitRun_) {
    PushQueueContexts();
    ScriptContext* context = top_;
    {
      QueuedAction* first = context->queue->Head();
      player_.Debugger()->CodeStarted(context->functionObject, first ? first->target : nullptr);
    }
    bool interrupted = false;
    bool endNow = false;
    while (QueuedAction* entry = context->queue->Head()) {
      if (player_.abortScripts || quitRun_) break;
      if (PushQueueContexts()) {
        interrupted = true;
        break;
      }
      bool keep = false;
      RunEntry(context, entry, &keep, &interrupted);
      if (interrupted || player_.abortScripts || quitRun_) break;
      if (keep) {
        // A Return or a voided entry ends a called context at once.
        if (context->callKind != kCallQueued) {
          endNow = true;
          break;
        }
        continue;
      }
      context->scope.Clear();
      context->ClearWithBlocks();
      context->queue->PopFront();
      if (context->callKind == kCallQueued) context->EndEntry();
    }
    if (interrupted) continue;
    if (player_.abortScripts || quitRun_) break;
    (void)endNow;
    EndContext(context);
  }

  if (runDepth_ == 1) {
    if (player_.abortScripts) {
      while (top_ && top_ != below) PopScriptContext();
      ActionQueue* queues[4] = {&stage_.initActionQueue, &stage_.constructQueue, &stage_.frameActionQueue,
                                &stage_.deferredQueue};
      for (ActionQueue* q : queues) {
        q->Clear();
        q->SetLocked(true);
      }
      stack_.Clear();
    }
    if (!allowNested) stack_.Clear();
    host_.AfterOutermostRun(allowNested);
  } else if (player_.abortScripts) {
    // A nested run gives up its own contexts; the outermost run clears the rest.
    while (top_ && top_ != below) PopScriptContext();
  }
  if (quitRun_) {
    // The entries stay queued; the contexts of this run are given up.
    while (top_ && top_ != below) PopScriptContext();
    if (runDepth_ == 1) quitRun_ = false;
  }
  registers_ = savedRegisters;
  player_.version = savedVersion;
  player_.oldVersionCode = savedOld;
  if (top_) SetRunningMode(top_, top_->queue->Head());
  if (holdTexts) literals_.EndHold();
  --runDepth_;
}

void Interpreter::EndContext(ScriptContext* context) {
  if (context->callKind == kCallFunction && !context->returned) PushUndefined();
  if (context->callKind == kCallConstruct && context->returned) PopDiscard();
  player_.Debugger()->CodeEnded(context->functionObject);
  PopScriptContext();
  if (top_) SetRunningMode(top_, top_->queue->Head());
}

void Interpreter::RunEntry(ScriptContext* context, QueuedAction* entry, bool* keep, bool* interrupted) {
  SetRunningMode(context, entry);
  Timeline* target = entry->target;
  if (entry->handlerId != -1) {
    if (!target) return;
    if (entry->handlerId == 17 || entry->handlerId == 18) {
      host_.BroadcastHandler(target, entry->handlerId);
      return;
    }
    const char* name = host_.HandlerName(entry->handlerId);
    ScriptObject* object = host_.TimelineObject(target);
    if (!name || !object) return;
    ScriptAtom method;
    if (!host_.GetMember(object, name, &method, false)) return;
    ScriptObject* fn = player_.AtomToObject(&method);
    if (!fn || !fn->HasCode()) return;
    ScriptAtom result;
    handlerCall_ = true;
    CallAndRun(fn, object, 0, nullptr, &result, false);
    handlerCall_ = false;
    return;
  }
  if (!entry->action) {
    if (context->queue == &stage_.constructQueue && target) host_.AttachDisplayClass(target);
    return;
  }
  SecurityDomain* const domain = host_.SecurityDomainOf(entry->domain);
  SecurityScope security(player_, domain);
  if (!context->activation && !context->slotted) {
    ScriptObject* activation = context->MakeActivation();
    if (activation) {
      ScriptAtom self;
      self.SetObject(host_.TimelineObject(target));
      activation->SetMember("this", self, false, kMemberDontEnum);
      context->thisTimeline = target;
    }
  }
  if (!context->resume) {
    if (context->callKind == kCallQueued) {
      context->scope.Clear();
      context->ClearWithBlocks();
      if (ScriptObject* global = host_.GlobalObject()) context->scope.Add(global);
      if (ScriptObject* clip = host_.TimelineObject(target)) context->scope.Add(clip);
      if (context->activation) context->scope.Add(context->activation);
    }
    context->setTargetActive = 0;
    context->setTargetTimeline = nullptr;
    context->entryStart = entry->action;
  }
  context->resume = 0;
  context->returned = 0;

  const ListEnd end = RunFrames(context, entry, domain);
  switch (end) {
    case kListCalled:
      context->resume = 1;
      *keep = true;
      *interrupted = true;
      break;
    case kListReturn:
      if (context->callKind == kCallQueued) {
        PopDiscard();
      } else {
        context->returned = 1;
        *keep = true;
      }
      break;
    case kListVoided:
      *keep = true;
      break;
    case kListQuit:
      *keep = true;
      *interrupted = true;
      quitRun_ = true;
      break;
    case kListAborted:
    case kListDone:
      break;
  }
}

// A call normally ends the caller's list; RunActions then starts the new
// context through RunEntry and, once the body has ended, resumes the caller
// the same way. In the quiet case (fast paths on, no debug sink, a script
// function's call with its one entry in the same security domain, nothing
// queued that must run first) the same steps are taken here and the lists
// follow each other without going back there. The contexts stay on the
// context stack as always, so anything else is handed back to RunActions in
// the state it would have reached itself: a context interrupted by a call
// is marked to resume, an ended callee is popped.
Interpreter::ListEnd Interpreter::RunFrames(ScriptContext* base, QueuedAction* baseEntry,
                                             SecurityDomain* domain) {
  ScriptContext* context = base;
  QueuedAction* entry = baseEntry;
  int32_t depth = 0;  // callees of the base running here
  // The base entry's domain, held while this runs: a callee entry with the
  // same one has the same security domain.
  struct HeldDomain {
    ActionDomain* domain;
    explicit HeldDomain(ActionDomain* d) : domain(d) {
      if (domain) domain->Retain();
    }
    ~HeldDomain() {
      if (domain) domain->Release();
    }
    HeldDomain(const HeldDomain&) = delete;
    HeldDomain& operator=(const HeldDomain&) = delete;
  } const held(baseEntry->domain);
  for (;;) {
    const ListEnd end = RunList(context, entry);
    if (end == kListCalled) {
      // As RunEntry marks a context interrupted by a call.
      context->resume = 1;
      if (!CanStartInPlace(context, held.domain, domain)) return kListCalled;
      // As RunActions and RunEntry start a called context.
      ScriptContext* callee = top_;
      QueuedAction* head = callee->queue->Head();
      SetRunningMode(callee, head);
      callee->setTargetActive = 0;
      callee->setTargetTimeline = nullptr;
      callee->entryStart = head->action;
      callee->returned = 0;
      context = callee;
      entry = head;
      ++depth;
      continue;
    }
    if (depth == 0) return end;
    // A callee's list ended: what RunEntry and RunActions do with it.
    if (end == kListQuit) return kListQuit;
    if (end == kListAborted || player_.abortScripts || quitRun_) return kListAborted;
    if (end == kListReturn) {
      context->returned = 1;
    } else if (end == kListDone) {
      context->scope.Clear();
      context->ClearWithBlocks();
      context->queue->PopFront();
      // Another entry of its own: RunActions runs it.
      if (context->queue->Head()) return kListCalled;
    }
    ScriptContext* caller = context->next;
    EndContext(context);
    --depth;
    if (top_ != caller || !CanResumeInPlace(caller, depth == 0 ? baseEntry : nullptr)) return kListCalled;
    // As RunActions and RunEntry resume an interrupted context (EndContext
    // has set its running mode).
    entry = caller->queue->Head();
    caller->resume = 0;
    caller->returned = 0;
    context = caller;
  }
}

bool Interpreter::CanStartInPlace(ScriptContext* caller, ActionDomain* entryDomain, SecurityDomain* domain) {
  ScriptContext* callee = top_;
  if (!fastMask_ || player_.debugSink || player_.abortScripts || quitRun_ || !callee || callee->next != caller ||
      callee->callKind != kCallFunction || callee->resume || callee->withCount != 0 ||
      callee->queue != &callee->ownQueue || (!callee->activation && !callee->slotted) ||
      contextDepth_ >= kMaxScriptDepth - 1)
    return false;
  const QueuedAction* head = callee->queue->Head();
  // The same entry domain maps to the same security domain (entryDomain is
  // held): asked only when they differ.
  return head && !head->next && head->handlerId == -1 && head->action &&
         (head->domain == entryDomain || host_.SecurityDomainOf(head->domain) == domain);
}

bool Interpreter::CanResumeInPlace(ScriptContext* caller, QueuedAction* expected) {
  if (player_.debugSink || player_.abortScripts || quitRun_ || !caller->resume ||
      (!caller->activation && !caller->slotted))
    return false;
  // The queues that RunActions would start first.
  const ActionQueue* q = caller->queue;
  if (q == &stage_.frameActionQueue && !stage_.constructQueue.Empty()) return false;
  if ((q == &stage_.frameActionQueue || q == &stage_.constructQueue) && !stage_.initActionQueue.Empty())
    return false;
  const QueuedAction* head = q->Head();
  return head && (!expected || head == expected) && head->handlerId == -1 && head->action;
}

namespace {

// A boolean result (b, 0 or 1) of the action that ends at f.next, fused with
// what follows: a Not inverts it and is skipped (*inverted), and an If then
// takes it at once. True when an If took it (nothing is pushed); else f.next
// is past the Not, if any.
inline bool ConsumeBoolean(ActionFrame& f, int32_t* b, bool* inverted) {
  const uint8_t* p = f.next;
  *inverted = false;
  if (p < f.listEnd && *p == kOpNot) {
    *b = !*b;
    ++p;
    *inverted = true;
  }
  if (p + 3 <= f.listEnd && *p == kOpIf) {
    const uint32_t len = static_cast<uint32_t>(p[1] | (p[2] << 8));
    if (len >= 2 && static_cast<uint32_t>(f.listEnd - (p + 3)) >= len) {
      const int16_t offset = static_cast<int16_t>(p[3] | (p[4] << 8));
      f.next = p + 3 + len;
      if (*b) f.Branch(offset);
      return true;
    }
  }
  f.next = p;
  return false;
}

// Where a jump by offset from next lands for the shortcuts: a target outside
// the list gives the list's end, which then ends the list.
inline const uint8_t* JumpTarget(const uint8_t* next, int32_t offset, const uint8_t* listStart,
                                 const uint8_t* listEnd) {
  const intptr_t target = reinterpret_cast<intptr_t>(next) + offset;
  if (target < reinterpret_cast<intptr_t>(listStart) || target > reinterpret_cast<intptr_t>(listEnd))
    return listEnd;
  return next + offset;
}

// ConsumeBoolean for the shortcuts, on the next position alone.
inline bool ConsumeBooleanAt(const uint8_t** next, const uint8_t* listStart, const uint8_t* listEnd,
                             int32_t* b, bool* inverted) {
  const uint8_t* p = *next;
  *inverted = false;
  if (p < listEnd && *p == kOpNot) {
    *b = !*b;
    ++p;
    *inverted = true;
  }
  if (p + 3 <= listEnd && *p == kOpIf) {
    const uint32_t len = static_cast<uint32_t>(p[1] | (p[2] << 8));
    if (len >= 2 && static_cast<uint32_t>(listEnd - (p + 3)) >= len) {
      const int16_t offset = static_cast<int16_t>(p[3] | (p[4] << 8));
      const uint8_t* after = p + 3 + len;
      *next = *b ? JumpTarget(after, offset, listStart, listEnd) : after;
      return true;
    }
  }
  *next = p;
  return false;
}

// A Push record of entries without texts (numbers, booleans, null,
// undefined, registers), each complete, pushed when there is room for all of
// them without growing the stack; false (nothing done) for any other record.
// Out of line: the shortcuts' code stays small.
[[gnu::noinline]] bool PushPlainEntries(ValueStack& stack, const uint8_t* data, uint32_t length,
                                        const ScriptAtom* registers) {
  int32_t entries = 0;
  for (uint32_t at = 0; at < length;) {
    uint32_t size;
    switch (data[at++]) {
      case 2:  // null
      case 3:  // undefined
        size = 0;
        break;
      case 4:  // register
      case 5:  // boolean
        size = 1;
        break;
      case 1:  // single
      case 7:  // integer
        size = 4;
        break;
      case 6:  // double
        size = 8;
        break;
      default:
        return false;
    }
    if (length - at < size) return false;
    at += size;
    ++entries;
  }
  if (entries == 0 || stack.Count() > stack.Capacity() - entries) return false;
  for (uint32_t at = 0; at < length;) {
    const uint8_t type = data[at++];
    const uint8_t* p = data + at;
    ScriptAtom* slot = stack.PushPlainSlot();
    switch (type) {
      case 2:
        slot->type = kAtomNull;
        break;
      case 4:
        if (p[0] < 4 && registers) slot->Copy(registers[p[0]], false);
        at += 1;
        break;
      case 5:
        slot->type = kAtomBoolean;
        slot->boolean = p[0] ? 1 : 0;
        at += 1;
        break;
      case 1: {
        const uint32_t bits = static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (uint32_t{p[3]} << 24);
        float single;
        std::memcpy(&single, &bits, 4);
        slot->type = kAtomNumber;
        slot->number = single;
        at += 4;
        break;
      }
      case 7: {
        const uint32_t u = static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (uint32_t{p[3]} << 24);
        slot->type = kAtomNumber;
        slot->number = static_cast<int32_t>(u);
        at += 4;
        break;
      }
      case 6: {
        // Two little-endian words, the high word first.
        const uint64_t hi = static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (uint32_t{p[3]} << 24);
        const uint64_t lo = static_cast<uint32_t>(p[4] | (p[5] << 8) | (p[6] << 16)) | (uint32_t{p[7]} << 24);
        const uint64_t bits = (hi << 32) | lo;
        double d;
        std::memcpy(&d, &bits, 8);
        slot->type = kAtomNumber;
        slot->number = d;
        at += 8;
        break;
      }
      default:  // undefined
        break;
    }
  }
  return true;
}

// A Push record of one integer or register entry, pushed when there is room
// without growing the stack; of other entries without texts as
// PushPlainEntries; false (nothing done) for any other record.
inline bool PushPlainEntry(ValueStack& stack, const uint8_t* data, uint32_t length,
                           const ScriptAtom* registers) {
  if (length == 5 && data[0] == 7) {
    ScriptAtom* slot = stack.PushPlainSlot();
    if (!slot) return false;
    const uint32_t u =
        static_cast<uint32_t>(data[1] | (data[2] << 8) | (data[3] << 16)) | (uint32_t{data[4]} << 24);
    slot->type = kAtomNumber;
    slot->number = static_cast<int32_t>(u);
    return true;
  }
  if (length == 2 && data[0] == 4) {
    ScriptAtom* slot = stack.PushPlainSlot();
    if (!slot) return false;
    if (data[1] < 4 && registers) slot->Copy(registers[data[1]], false);
    return true;
  }
  // Records starting with a text (the next most common shape) need no scan.
  return length > 0 && data[0] != 0 && PushPlainEntries(stack, data, length, registers);
}

// For a Push record of one register entry followed by Increment or
// Decrement, StoreRegister and Pop, all inside the list, with a number in
// the register: the position after the Pop; else null.
inline const uint8_t* RegisterStepEnd(const uint8_t* data, uint32_t length, const uint8_t* next,
                                      const uint8_t* listEnd, const ScriptAtom* registers) {
  if (length != 2 || data[0] != 4 || data[1] >= 4 || !registers || registers[data[1]].type != kAtomNumber)
    return nullptr;
  // next[0] the step, next[1..3] StoreRegister's head, then its data and the Pop.
  if (listEnd - next < 6 || (next[0] != 0x50 && next[0] != 0x51) || next[1] != 0x87) return nullptr;
  const uint32_t n = static_cast<uint32_t>(next[2] | (next[3] << 8));
  const uint8_t* storeData = next + 4;
  if (n == 0 || static_cast<uint32_t>(listEnd - storeData) <= n || storeData[n] != 0x17) return nullptr;
  return storeData + n + 1;
}

// The number of a Push record of one entry, an integer or a register that
// holds a number; false for any other record.
inline bool PlainNumberEntry(const uint8_t* data, uint32_t length, const ScriptAtom* registers, double* out) {
  if (length == 5 && data[0] == 7) {
    const uint32_t u =
        static_cast<uint32_t>(data[1] | (data[2] << 8) | (data[3] << 16)) | (uint32_t{data[4]} << 24);
    *out = static_cast<int32_t>(u);
    return true;
  }
  if (length == 2 && data[0] == 4 && data[1] < 4 && registers && registers[data[1]].type == kAtomNumber) {
    *out = registers[data[1]].number;
    return true;
  }
  return false;
}

constexpr int32_t kNoComparison = 2;

// The comparisons of the shortcuts on numbers a (below) and b (on top): 1
// true, 0 false, -1 undefined (NaN); kNoComparison for other opcodes.
inline int32_t CompareNumbers(uint8_t opcode, double a, double b) {
  switch (opcode) {
    case 0x0E:  // Equals
    case 0x49:  // Equals2
    case 0x66:  // StrictEquals
      return NumbersEqual(a, b) ? 1 : 0;
    case 0x0F:  // Less
      return !(a >= b) ? 1 : 0;
    case 0x48:  // Less2
      return a != a || b != b ? -1 : (a < b ? 1 : 0);
    case 0x67:  // Greater
      return a != a || b != b ? -1 : (b < a ? 1 : 0);
    default:
      return kNoComparison;
  }
}

// The text's first NUL is its last byte; short names are searched inline.
inline bool FirstNulAtEnd(const uint8_t* text, uint32_t size) {
  if (size > 16) return std::memchr(text, 0, size) == text + size - 1;
  for (uint32_t i = 0; i + 1 < size; ++i)
    if (text[i] == 0) return false;
  return text[size - 1] == 0;
}

// The text (size bytes with its NUL) is plain ASCII up to its one NUL at
// the end.
inline bool AsciiNameEntry(const uint8_t* text, uint32_t size) {
  for (uint32_t i = 0; i + 1 < size; ++i)
    if (text[i] == 0 || text[i] >= 0x80) return false;
  return text[size - 1] == 0;
}

// A variable name with no path in it (no '/', ':' or '.').
inline bool PathFreeName(const char* name) {
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == ':' || *p == '.') return false;
  return true;
}

// The value of a plain number or boolean as a boolean operand.
inline int32_t PlainBoolean(const ScriptAtom& a) {
  return a.type == kAtomBoolean ? (a.boolean ? 1 : 0) : (a.number != 0 && a.number == a.number ? 1 : 0);
}

// Each shortcut ends by decoding the next record and jumping straight to
// its shortcut (or to the table-driven path): one indirect jump per
// shortcut instead of one shared by all, which the processor predicts far
// better in tight loops. Compilers without label addresses take the shared
// way through the loop.
#if defined(__GNUC__)
#define QVX_THREADED_DISPATCH 1
#endif
// GCC would merge the shortcuts' identical endings back into one. The loop
// starts on a page boundary: where its hot code fell against the rest of the
// program moved loops by name by up to 15% between builds that left the loop
// itself unchanged.
#if QVX_THREADED_DISPATCH && !defined(__clang__)
#define QVX_DISPATCH_ATTRIBUTES [[gnu::optimize("no-crossjumping", "no-gcse"), gnu::aligned(4096)]]
#else
#define QVX_DISPATCH_ATTRIBUTES
#endif

// Shortcut of each opcode for the threaded dispatch (0: the table-driven
// path); the order is that of the label table in RunList.
enum : uint8_t {
  kShortGeneric,
  kShortPush,
  kShortJump,
  kShortIf,
  kShortPop,
  kShortDuplicate,
  kShortStoreRegister,
  kShortIncDec,
  kShortNot,
  kShortBinary,
  kShortGetVariable,
  kShortSetVariable,
  kShortGetMember,
  kShortSetMember,
  kShortReturn,
};

struct ShortcutTable {
  uint8_t of[256];
};

constexpr ShortcutTable MakeShortcutTable() {
  ShortcutTable t{};
  t.of[0x96] = kShortPush;
  t.of[0x99] = kShortJump;
  t.of[0x9D] = kShortIf;
  t.of[0x17] = kShortPop;
  t.of[0x4C] = kShortDuplicate;
  t.of[0x87] = kShortStoreRegister;
  t.of[0x50] = t.of[0x51] = kShortIncDec;
  t.of[0x12] = kShortNot;
  for (const uint8_t op : {0x0A, 0x0B, 0x0C, 0x0E, 0x0F, 0x3F, 0x47, 0x48, 0x49, 0x66, 0x67})
    t.of[op] = kShortBinary;
  t.of[0x1C] = kShortGetVariable;
  t.of[0x1D] = kShortSetVariable;
  t.of[0x4E] = kShortGetMember;
  t.of[0x4F] = kShortSetMember;
  t.of[0x3E] = kShortReturn;
  return t;
}
constexpr ShortcutTable kShortcuts = MakeShortcutTable();

// The label of each opcode's shortcut, one lookup per dispatch.
struct DispatchTable {
  void* at[256];
};

DispatchTable MakeDispatchTable(void* const* labels) {
  DispatchTable t{};
  for (int32_t i = 0; i < 256; ++i) t.at[i] = labels[kShortcuts.of[i]];
  return t;
}

}  // namespace

// The table-driven path: pops and converts the operands by the opcode's
// descriptor and runs the instruction. Returns how many operands it popped.
// Kept out of line: the loop around the shortcuts stays small.
[[gnu::noinline]] int32_t Interpreter::RunTableDriven(ActionFrame& f) {
  int32_t used = 0;
  // Operands, top value first.
  const uint16_t descriptor = ActionOperandDescriptor(f.opcode, f.version);
  bool abandoned = false;
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t kind = (descriptor >> (4 * i)) & 0x7;
    if (kind == 0) break;
    ScriptAtom& v = f.value[i];
    stack_.Pop(&v);
    ++used;
    // Numbers, booleans and kept strings convert without a call.
    switch (kind) {
      case kOperandBoolean:
        f.boolean[i] =
            v.type == kAtomBoolean || v.type == kAtomNumber ? PlainBoolean(v) : player_.AtomToBoolean(v);
        break;
      case kOperandNumber:
        f.number[i] = v.type == kAtomNumber ? v.number : player_.AtomToNumber(v);
        break;
      case kOperandString: {
        const char* kept = v.type == kAtomString ? literals_.TextOf(v.string) : nullptr;
        if (kept) {
          f.text[i] = kept;
          break;
        }
        char* text = player_.AtomToString(v);
        f.text[i] = text;
        f.ownText[i] = true;
        if (!text) abandoned = true;
        break;
      }
      case kOperandPrimitive:
      case kOperandPrimitiveOld: {
        // A primitive is its own primitive value.
        if (v.type != kAtomObject && v.type != kAtomClip) break;
        const int32_t hint = (kind == kOperandPrimitive || f.version < 6) ? kHintNumber : kHintNone;
        ScriptAtom primitive;
        player_.AtomToPrimitive(v, &primitive, hint);
        v.Copy(primitive, false);
        break;
      }
      default:
        break;
    }
  }

  f.resultKind = (descriptor >> 12) & 0x7;
  if (!abandoned) {
    if ((f.opcode >= 0x04 && f.opcode <= 0x07) || f.opcode == 0x81 || f.opcode == 0x8A || f.opcode == 0x8C) {
      if (f.timeline) ExecuteTimelineInstruction(f);
    } else {
      ExecuteInstruction(f);
    }
  } else {
    f.resultKind = kResultNone;
  }
  return used;
}

// Pushes the action's result by its kind (fusing a boolean with a following
// Not and/or If) and releases the operands and their texts.
[[gnu::noinline]] void Interpreter::FinishAction(ActionFrame& f, int32_t used) {
  // The result: a boolean may be consumed by a following Not and/or If.
  switch (f.resultKind) {
    case kResultBoolean: {
      if (f.result.type != kAtomBoolean && f.result.type != kAtomUndefined) {
        PushResult(&f.result);
        break;
      }
      // Undefined (a comparison with NaN) counts as false when consumed.
      int32_t b = f.result.type == kAtomBoolean ? f.result.boolean : 0;
      bool inverted;
      if (ConsumeBoolean(f, &b, &inverted)) break;
      if (inverted) {
        PushBoolean(b);
      } else {
        PushResult(&f.result);
      }
      break;
    }
    case kResultNumber:
      if (f.result.type == kAtomNumber) lastNumber_ = f.result.number;
      PushResult(&f.result);
      break;
    case kResultValue:
      PushResult(&f.result);
      break;
    default:
      break;
  }

  for (int32_t i = 0; i < used; ++i) {
    ClearAtom(f.value[i]);
    if (f.text[i]) {
      if (f.ownText[i]) FreeMem(const_cast<char*>(f.text[i]));
      f.text[i] = nullptr;
      f.ownText[i] = false;
    }
  }
  ClearAtom(f.result);
}

QVX_DISPATCH_ATTRIBUTES Interpreter::ListEnd Interpreter::RunList(ScriptContext* context, QueuedAction* entry) {
  ActionFrame f;
  f.vm = this;
  f.player = &player_;
  f.host = &host_;
  f.context = context;
  f.entry = entry;
  f.listStart = context->entryStart ? context->entryStart : entry->action;
  f.listEnd = entry->actionEnd;
  f.skipCount = 0;
  f.version = context->version;
  f.text[0] = f.text[1] = f.text[2] = nullptr;
  f.ownText[0] = f.ownText[1] = f.ownText[2] = false;
  const uint8_t* const listStart = f.listStart;
  const uint8_t* const listEnd = f.listEnd;
  const uint8_t* pos = entry->action;
  const ScriptDebugSink* const debugger = player_.Debugger();
  uint8_t opcode;
#if QVX_THREADED_DISPATCH
  // In kShort* order.
  static void* const kShortLabels[] = {
      &&short_generic, &&short_push,   &&short_jump,   &&short_if,        &&short_pop,
      &&short_dup,     &&short_store,  &&short_incdec, &&short_not,       &&short_binary,
      &&short_getvar,  &&short_setvar, &&short_getmember, &&short_setmember, &&short_return,
  };
  static const DispatchTable kDispatch = MakeDispatchTable(kShortLabels);
  void* const* const dispatch = kDispatch.at;
// After a shortcut: the checks of "fast" below, then the next record is
// decoded as at "decode" and its own shortcut taken. Only the quiet case
// (no With block, no debugger) is handled here, the rest goes through
// "fast_next". Known here: WaitForFrame's skip count is 0 (no shortcut sets
// it), the shortcuts are on, and the next position is not before the list
// (every shortcut's next position is a record's end or a checked jump).
#define QVX_NEXT_SHORTCUT()                                                         \
  {                                                                                 \
    pos = next;                                                                     \
    if (++actionCounter_ == 0) {                                                    \
      CheckScriptTimeLimit();                                                       \
      continue;                                                                     \
    }                                                                               \
    if (!quiet) goto fast_next;                                                     \
    if (pos >= listEnd) return kListDone;                                           \
    opcode = *pos;                                                                  \
    record = pos;                                                                   \
    if (opcode >= 0x80) {                                                           \
      if (listEnd - pos < 3) return kListDone;                                      \
      length = static_cast<uint32_t>(pos[1] | (pos[2] << 8));                       \
      data = pos + 3;                                                               \
      if (static_cast<uint32_t>(listEnd - data) < length) return kListDone;         \
    } else {                                                                        \
      if (opcode == 0) return kListDone;                                            \
      length = 0;                                                                   \
      data = pos + 1;                                                               \
    }                                                                               \
    next = data + length;                                                           \
    pos = next;                                                                     \
    goto* dispatch[opcode];                                                         \
  }
#else
#define QVX_NEXT_SHORTCUT() goto fast
#endif

  for (;;) {
    if (context->withCount > 0) context->LeaveWithBlocks(pos);
    if (pos < listStart || pos >= listEnd) return kListDone;
    if (debugger->attached && player_.Debugger()->CheckAction(*entry, pos) == kDebugQuit) return kListQuit;
    if (player_.abortScripts) return kListAborted;
    opcode = *pos;
    if (opcode == 0) return kListDone;
    if (context->callKind == kCallQueued && entry->target != context->thisTimeline && context->activation) {
      ScriptAtom self;
      self.SetObject(host_.TimelineObject(entry->target));
      context->activation->SetMember("this", self, false, kMemberDontEnum);
      context->thisTimeline = entry->target;
    }

  decode : {
    // Neither a With block to leave nor a debugger to ask between actions;
    // no shortcut changes either, so this holds until the loop comes back
    // here or to its top.
    const bool quiet = context->withCount == 0 && !debugger->attached;
    const uint8_t* data;
    uint32_t length;
    if (opcode >= 0x80) {
      if (listEnd - pos < 3) return kListDone;  // truncated record
      length = static_cast<uint32_t>(pos[1] | (pos[2] << 8));
      data = pos + 3;
      if (static_cast<uint32_t>(listEnd - data) < length) return kListDone;  // length past the end
    } else {
      length = 0;
      data = pos + 1;
    }
    const uint8_t* next = data + length;
    const uint8_t* record = pos;
    pos = next;

    if (f.skipCount > 0) {
      --f.skipCount;
      continue;
    }

    int32_t used = 0;
    // The record as the instructions see it (the shortcuts that need it).
    auto frame = [&] {
      f.record = record;
      f.opcode = opcode;
      f.data = data;
      f.length = length;
      f.next = next;
      f.version = context->version;
    };
    // The record, as an instruction that acts on the action's timeline.
    auto instruction = [&] {
      frame();
      f.stop = -1;
      f.timeline = context->setTargetActive ? context->setTargetTimeline : entry->target;
    };

    // The common instructions on plain numbers and booleans, straight on
    // the stack. Each gives what the table-driven path below gives (any
    // other operand takes that path). Those that end at "fast" change
    // nothing that the checks between actions look at, apart from what is
    // checked there; the variable and member ones end as every instruction.
    switch (opcode & fastMask_) {
      case 0x96:
      short_push: {  // Push
        // One number or register entry: the usual shape, pushed here.
        ScriptAtom* slot;
        const uint8_t* stepEnd;
        if (quiet && actionCounter_ < 0xFFFD && stack_.Count() < stack_.Capacity() &&
            (stepEnd = RegisterStepEnd(data, length, next, listEnd, registers_)) != nullptr) {
          // "Push r:n; Increment; StoreRegister m; Pop" on a number: the four
          // actions at once, none of them the one the time check falls on
          // ("fast" counts the Pop), the stack as it was.
          {
            const double v = registers_[data[1]].number;
            ScriptAtom result;
            result.type = kAtomNumber;
            result.number = *next == 0x50 ? v + 1 : v - 1;
            lastNumber_ = result.number;
            if (next[4] < 4) registers_[next[4]].Copy(result, false);
          }
          actionCounter_ = static_cast<uint16_t>(actionCounter_ + 3);
          next = stepEnd;
          QVX_NEXT_SHORTCUT();
        }
        double a, b;
        if (quiet && actionCounter_ < 0xFFFE && stack_.Count() < stack_.Capacity() - 1 &&
            listEnd - next >= 4 && *next == 0x96 && PlainNumberEntry(data, length, registers_, &a)) {
          // "Push a; Push b; a comparison; (Not;) If" on numbers: the If
          // takes the result at once, the stack as it was. Three actions,
          // the comparison the one the time check may fall on.
          const uint32_t n = static_cast<uint32_t>(next[1] | (next[2] << 8));
          const uint8_t* d = next + 3;
          if (static_cast<uint32_t>(listEnd - d) > n && PlainNumberEntry(d, n, registers_, &b)) {
            const int32_t boolean = CompareNumbers(d[n], a, b);
            const uint8_t* after = d + n + 1;
            int32_t taken = boolean > 0 ? 1 : 0;  // undefined counts as false
            bool inverted;
            if (boolean != kNoComparison && ConsumeBooleanAt(&after, listStart, listEnd, &taken, &inverted)) {
              actionCounter_ = static_cast<uint16_t>(actionCounter_ + 2);
              next = after;
              QVX_NEXT_SHORTCUT();
            }
          }
        }
        if (PushPlainEntry(stack_, data, length, registers_)) {
          // Push records straight after it run here too when nothing is due
          // between them (as for StoreRegister's Pop). "fast" counts the last.
          while (quiet && listEnd - next >= 3 && *next == 0x96 && actionCounter_ != 0xFFFF) {
            const uint32_t n = static_cast<uint32_t>(next[1] | (next[2] << 8));
            const uint8_t* d = next + 3;
            if (static_cast<uint32_t>(listEnd - d) < n || !PushPlainEntry(stack_, d, n, registers_)) break;
            ++actionCounter_;
            next = d + n;
          }
        } else if (quiet && length >= 2 && data[0] == 0 && next < listEnd &&
                   (*next == 0x1C || *next == 0x4E || (*next == 0x3D && stack_.TopNumber())) &&
                   actionCounter_ != 0xFFFF && stack_.Count() < stack_.Capacity() &&
                   AsciiNameEntry(data + 1, length - 1)) {
          // "Push name; GetVariable", "Push name; GetMember" and "Push name;
          // CallFunction" (with a number count below) of a plain ASCII name,
          // the text the pushed string would give back: the name is read
          // from the code and never pushed. The time check may fall on the
          // second action only, as the Push had room on the stack.
          ++actionCounter_;
          const char* name = reinterpret_cast<const char*>(data + 1);
          record = next;
          opcode = *next;
          data = next + 1;
          length = 0;
          next = data;
          instruction();
          if (opcode == 0x1C) {
            LocalSlot* local;
            if (host_.readsCallSlots && context->slotted && stage_.scriptContextStack == context &&
                !player_.oldVersionCode && PathFreeName(name) && (local = context->FindSlot(name)) != nullptr) {
              // What the host's lookup would find first, without path text.
              // Reading a local runs no code and the stack had room: it ends
              // as the shortcuts do.
              slot = stack_.PushPlainSlot();
              slot->Copy(local->Value(), false);
              QVX_NEXT_SHORTCUT();
            }
            f.resultKind = kResultValue;
            ScriptObject* owner = nullptr;
            if (!host_.GetVariable(f.timeline, name, &f.result, &owner)) f.result.Clear();
          } else if (opcode == 0x4E) {
            // As the GetMember shortcut, the object popped from the top.
            f.text[0] = name;
            stack_.Pop(&f.value[1]);
            used = 2;
            f.resultKind = kResultValue;
            ScriptObject* object = ToObject(f, &f.value[1]);
            if (object && !host_.GetMember(object, name, &f.result, true)) f.result.Clear();
          } else {
            // The operands as the table-driven path takes them.
            f.text[0] = name;
            stack_.Pop(&f.value[1]);
            f.number[1] = f.value[1].number;
            used = 2;
            f.resultKind = kResultNone;
            ExecuteInstruction(f);
          }
          goto push_result;
        } else if (length >= 2 && data[0] == 0 && data[length - 1] == 0 &&
                   FirstNulAtEnd(data + 1, length - 1) &&
                   (slot = stack_.PushPlainSlot()) != nullptr) {
          // One string entry (its first NUL ends the record).
          literals_.SetString(slot, reinterpret_cast<const char*>(data + 1), length - 2, context->version);
        } else {
          frame();
          RunPush(f);
          goto fast_push;  // a full stack aborts the scripts
        }
        QVX_NEXT_SHORTCUT();
      }
      case 0x99:  // Jump
      short_jump:
        if (length >= 2) {
          const int32_t offset = static_cast<int16_t>(data[0] | (data[1] << 8));
          // A jump out of the list ends it (at "fast", as at its end).
          next = JumpTarget(next, offset, listStart, listEnd);
        }
        QVX_NEXT_SHORTCUT();
      case 0x9D:
      short_if: {  // If
        const ScriptAtom* top = stack_.TopPlain();
        if (!top || (top->type != kAtomNumber && top->type != kAtomBoolean)) break;
        const int32_t b = PlainBoolean(*top);
        stack_.DropPlainTop();
        if (length >= 2 && b) {
          const int32_t offset = static_cast<int16_t>(data[0] | (data[1] << 8));
          next = JumpTarget(next, offset, listStart, listEnd);
        }
        QVX_NEXT_SHORTCUT();
      }
      case 0x17:  // Pop
      short_pop:
        if (!stack_.TopPlain()) break;
        stack_.DropPlainTop();
        QVX_NEXT_SHORTCUT();
      case 0x4C:
      short_dup: {  // PushDuplicate
        const ScriptAtom* top = stack_.TopPlain();
        if (!top || stack_.Count() >= stack_.Capacity()) break;
        {
          // Gone before the jump to the next shortcut.
          const ScriptAtom copy(*top);
          ScriptAtom* slot = stack_.PushSlot();
          slot->Copy(copy, false);
        }
        QVX_NEXT_SHORTCUT();
      }
      case 0x87:  // StoreRegister
      short_store:
        if (length >= 1 && data[0] < 4 && registers_) stack_.Peek(&registers_[data[0]]);
        // A Pop straight after it ("r = value;") runs here too when nothing
        // is due between the two: no With block to leave, no debugger, no
        // time check, a plain value. "fast" counts the Pop.
        if (quiet && next < listEnd && *next == 0x17 && actionCounter_ != 0xFFFF && stack_.TopPlain()) {
          ++actionCounter_;
          stack_.DropPlainTop();
          ++next;
        }
        QVX_NEXT_SHORTCUT();
      case 0x50:    // Increment
      case 0x51:
      short_incdec: {  // Decrement
        ScriptAtom* top = stack_.TopNumber();
        if (!top) break;
        // The result goes where its operand was.
        top->number = opcode == 0x50 ? top->number + 1 : top->number - 1;
        lastNumber_ = top->number;
        QVX_NEXT_SHORTCUT();
      }
      case 0x12:
      short_not: {  // Not
        ScriptAtom* top = stack_.TopPlain();
        if (!top || (top->type != kAtomNumber && top->type != kAtomBoolean)) break;
        int32_t b = !PlainBoolean(*top);
        bool inverted;
        if (ConsumeBooleanAt(&next, listStart, listEnd, &b, &inverted)) {
          stack_.DropPlainTop();
        } else {
          top->number = 0.0;
          top->type = kAtomBoolean;
          top->boolean = b;
        }
        QVX_NEXT_SHORTCUT();
      }
      case 0x0A:    // Add
      case 0x0B:    // Subtract
      case 0x0C:    // Multiply
      case 0x0E:    // Equals
      case 0x0F:    // Less
      case 0x3F:    // Modulo
      case 0x47:    // Add2
      case 0x48:    // Less2
      case 0x49:    // Equals2
      case 0x66:    // StrictEquals
      case 0x67:
      short_binary: {  // Greater
        ScriptAtom* second = stack_.SecondNumber();
        if (!second) break;
        const double a = second->number;
        const double b = stack_.TopNumber()->number;
        const int32_t boolean = CompareNumbers(opcode, a, b);  // -1: undefined (a comparison with NaN)
        if (boolean == kNoComparison) {
          // The result goes where the lower operand was.
          double number;
          if (opcode == 0x0B) {
            number = a - b;
          } else if (opcode == 0x0C) {
            number = a * b;
          } else if (opcode == 0x3F) {
            number = NumberModulo(a, b);
          } else {
            number = a + b;
          }
          stack_.DropPlainTop();
          second->number = number;
          lastNumber_ = number;
          QVX_NEXT_SHORTCUT();
        }
        stack_.DropPlainTop();
        // Undefined counts as false when consumed.
        int32_t b2 = boolean > 0 ? 1 : 0;
        bool inverted;
        if (ConsumeBooleanAt(&next, listStart, listEnd, &b2, &inverted)) {
          stack_.DropPlainTop();
        } else if (boolean < 0 && !inverted) {
          second->type = kAtomUndefined;
          second->number = 0.0;
        } else {
          second->number = 0.0;
          second->type = kAtomBoolean;
          second->boolean = b2;
        }
        QVX_NEXT_SHORTCUT();
      }
      case 0x1C:
      short_getvar: {  // GetVariable of a name the code pushed
        const char* name = stack_.TopKeptText(literals_);
        if (!name) break;
        instruction();
        stack_.Pop(&f.value[0]);
        f.text[0] = name;
        used = 1;
        f.resultKind = kResultValue;
        ScriptObject* owner = nullptr;
        if (!host_.GetVariable(f.timeline, name, &f.result, &owner)) f.result.Clear();
        goto push_result;
      }
      case 0x1D:
      short_setvar: {  // SetVariable of a name the code pushed
        const char* name = stack_.SecondKeptText(literals_);
        if (!name) break;
        instruction();
        stack_.Pop(&f.value[0]);
        stack_.Pop(&f.value[1]);
        f.text[1] = name;
        used = 2;
        f.resultKind = kResultNone;
        host_.SetVariable(f.timeline, name, f.value[0], true);
        goto push_result;
      }
      case 0x4E:
      short_getmember: {  // GetMember by a name the code pushed
        const char* name = stack_.TopKeptText(literals_);
        if (!name) break;
        instruction();
        stack_.Pop(&f.value[0]);
        stack_.Pop(&f.value[1]);
        f.text[0] = name;
        used = 2;
        f.resultKind = kResultValue;
        ScriptObject* object = ToObject(f, &f.value[1]);
        if (object && !host_.GetMember(object, name, &f.result, true)) f.result.Clear();
        goto push_result;
      }
      case 0x4F:
      short_setmember: {  // SetMember by a name the code pushed
        const char* name = stack_.SecondKeptText(literals_);
        if (!name) break;
        instruction();
        stack_.Pop(&f.value[0]);
        stack_.Pop(&f.value[1]);
        stack_.Pop(&f.value[2]);
        f.text[1] = name;
        used = 3;
        f.resultKind = kResultNone;
        RunSetMember(f);
        goto push_result;
      }
      case 0x3E:
      short_return:  // Return: no operands, no result; the value stays on the stack
        instruction();
        used = 0;
        f.resultKind = kResultNone;
        f.stop = kStopReturn;
        goto push_result;
      default:
        break;
    }

  short_generic:
    instruction();
    used = RunTableDriven(f);

  push_result:
    if (f.resultKind == kResultValue || f.resultKind == kResultNone) {
      // FinishAction's way for a value or no result, without the calls: the
      // usual end of the variable, member, call and return actions.
      ScriptAtom* slot;
      if (f.resultKind == kResultNone || player_.abortScripts) {
      } else if ((slot = stack_.PushPlainSlot()) != nullptr) {
        MoveAtom(f.result, slot);
      } else {
        PushResult(&f.result);
      }
      for (int32_t i = 0; i < used; ++i) {
        ClearAtom(f.value[i]);
        if (f.text[i]) {
          if (f.ownText[i]) FreeMem(const_cast<char*>(f.text[i]));
          f.text[i] = nullptr;
          f.ownText[i] = false;
        }
      }
      ClearAtom(f.result);
    } else {
      FinishAction(f, used);
    }

    pos = f.next;
    if (++actionCounter_ == 0) CheckScriptTimeLimit();
    if (f.stop >= 0) {
      if (f.stop == kListCalled) {
        entry->Advance(static_cast<uint32_t>(f.next - entry->action));
      }
      return static_cast<ListEnd>(f.stop);
    }
    if (player_.abortScripts) return kListAborted;
    if (IsVoided(entry)) return kListVoided;
    continue;

  fast_push:
    pos = next;
    if (++actionCounter_ == 0) {
      CheckScriptTimeLimit();
      continue;
    }
    if (player_.abortScripts) return kListAborted;
    goto fast_next;

#if !QVX_THREADED_DISPATCH
  fast:
    // A shortcut left the entry, the context's "this" and the scripts'
    // state alone (only a push onto a full stack may abort them: that one
    // comes through "fast_push"). A jump out of the list set the next
    // position to its end.
    pos = next;
    if (++actionCounter_ == 0) {
      CheckScriptTimeLimit();
      continue;
    }
#endif
  fast_next:
    if (context->withCount > 0) context->LeaveWithBlocks(pos);
    if (pos < listStart || pos >= listEnd) return kListDone;
    if (debugger->attached) {
      if (player_.Debugger()->CheckAction(*entry, pos) == kDebugQuit) return kListQuit;
      if (player_.abortScripts) return kListAborted;
    }
    opcode = *pos;
    if (opcode == 0) return kListDone;
    goto decode;
  }
  }
}
#undef QVX_NEXT_SHORTCUT

void Interpreter::CheckScriptTimeLimit() {
  if (player_.abortScripts || askingSlowScript_) return;
  const uint32_t now = Now31();
  // The clock keeps 31 bits: the difference wraps with it.
  const uint32_t elapsed = (now - scriptStartTime_) & 0x7fffffffu;
  if (elapsed < kScriptTimeLimit + 1) return;
  askingSlowScript_ = true;
  const bool stop = host_.AskAbortSlowScript();
  askingSlowScript_ = false;
  if (stop) {
    player_.abortScripts = true;
  } else {
    scriptStartTime_ = Now31();
  }
}

bool Interpreter::CallFrame(Timeline* timeline, int32_t frame) {
  if (frame < 0 || !timeline) return false;
  if (!host_.QueueFrameActions(timeline, frame, &stage_.frameActionQueue)) return false;
  DoActions(false);
  host_.Redraw();
  return true;
}

// ---- Host defaults ----

int32_t ActionHost::GetMember(ScriptObject* object, const char* name, ScriptAtom* out, bool askResolve) {
  out->Clear();
  if (!object) return 0;
  return object->GetMemberValue(name, out) ? 1 : 0;
}

ScriptObject* ActionHost::TimelineObject(Timeline* timeline) {
  return timeline ? timeline->scriptObject : nullptr;
}

int32_t ActionHost::ParseLevelNumber(const char* target) {
  if (!target) return -1;
  static const char kLevel[] = "_level";
  for (int32_t i = 0; i < 6; ++i) {
    char c = target[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kLevel[i]) return -1;
  }
  const char* p = target + 6;
  if (*p < '0' || *p > '9') return -1;
  int64_t n = 0;
  while (*p >= '0' && *p <= '9') {
    n = n * 10 + (*p - '0');
    if (n > 0x7FFFFFFF) return -1;
    ++p;
  }
  return static_cast<int32_t>(n);
}

int32_t ActionHost::FramesLoaded(Timeline* timeline) {
  if (!timeline) return 0;
  MovieTimeline* movie = timeline->rootMovie;
  if (!movie) return timeline->frameCount;
  if (movie->allFramesLoaded) return 0x7FFFFFFF;
  return movie->framesLoaded + 1;
}
