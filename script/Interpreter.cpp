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
#include "movie/ActionQueue.h"
#include "movie/DisplayList.h"
#include "movie/MovieTimeline.h"
#include "movie/Timeline.h"
#include "script/ActionFrame.h"
#include "script/ScriptObject.h"
#include "script/ScriptPlayer.h"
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
  FreeMem(context);
}

ScriptContext* Interpreter::NewContext(ActionQueue* stageQueue) {
  void* block = AllocMem(sizeof(ScriptContext));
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

  ScriptAtom registers[4];
  ScriptAtom* savedRegisters = registers_;
  registers_ = registers;
  const int32_t savedVersion = player_.version;
  const bool savedOld = player_.oldVersionCode;

  if (!top_) {
    if (ScriptContext* c = NewContext(&stage_.frameActionQueue)) PushScriptContext(c);
  }
  ScriptContext* const below = top_ ? top_->next : nullptr;

  while (top_ && top_ != below && !player_.abortScripts) {
    PushQueueContexts();
    ScriptContext* context = top_;
    bool interrupted = false;
    bool endNow = false;
    while (QueuedAction* entry = context->queue->Head()) {
      if (player_.abortScripts) break;
      if (PushQueueContexts()) {
        interrupted = true;
        break;
      }
      bool keep = false;
      RunEntry(context, entry, &keep, &interrupted);
      if (interrupted || player_.abortScripts) break;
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
    if (player_.abortScripts) break;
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
  registers_ = savedRegisters;
  player_.version = savedVersion;
  player_.oldVersionCode = savedOld;
  if (top_) SetRunningMode(top_, top_->queue->Head());
  --runDepth_;
}

void Interpreter::EndContext(ScriptContext* context) {
  if (context->callKind == kCallFunction && !context->returned) PushUndefined();
  if (context->callKind == kCallConstruct && context->returned) PopDiscard();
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
    CallAndRun(fn, object, 0, nullptr, &result, false);
    return;
  }
  if (!entry->action) {
    if (context->queue == &stage_.constructQueue && target) host_.AttachDisplayClass(target);
    return;
  }
  if (!context->activation) {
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

  const ListEnd end = RunList(context, entry);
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
    case kListAborted:
    case kListDone:
      break;
  }
}

Interpreter::ListEnd Interpreter::RunList(ScriptContext* context, QueuedAction* entry) {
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
  const uint8_t* pos = entry->action;

  for (;;) {
    context->LeaveWithBlocks(pos);
    if (player_.abortScripts) return kListAborted;
    if (pos < f.listStart || pos >= f.listEnd) return kListDone;
    const uint8_t opcode = *pos;
    if (opcode == 0) return kListDone;
    if (context->callKind == kCallQueued && entry->target != context->thisTimeline && context->activation) {
      ScriptAtom self;
      self.SetObject(host_.TimelineObject(entry->target));
      context->activation->SetMember("this", self, false, kMemberDontEnum);
      context->thisTimeline = entry->target;
    }
    f.record = pos;
    f.opcode = opcode;
    if (opcode >= 0x80) {
      if (f.listEnd - pos < 3) return kListDone;  // truncated record
      f.length = static_cast<uint32_t>(pos[1] | (pos[2] << 8));
      f.data = pos + 3;
      if (static_cast<uint32_t>(f.listEnd - f.data) < f.length) return kListDone;  // length past the end
    } else {
      f.length = 0;
      f.data = pos + 1;
    }
    f.next = f.data + f.length;
    pos = f.next;

    if (f.skipCount > 0) {
      --f.skipCount;
      continue;
    }

    f.timeline = context->setTargetActive ? context->setTargetTimeline : entry->target;
    f.version = context->version;
    f.stop = -1;

    // Operands, top value first.
    const uint16_t descriptor = ActionOperandDescriptor(opcode, f.version);
    int32_t used = 0;
    bool abandoned = false;
    for (int32_t i = 0; i < 3; ++i) {
      const int32_t kind = (descriptor >> (4 * i)) & 0x7;
      if (kind == 0) break;
      stack_.Pop(&f.value[i]);
      ++used;
      switch (kind) {
        case kOperandBoolean:
          f.boolean[i] = player_.AtomToBoolean(f.value[i]);
          break;
        case kOperandNumber:
          f.number[i] = player_.AtomToNumber(f.value[i]);
          break;
        case kOperandString:
          f.text[i] = player_.AtomToString(f.value[i]);
          if (!f.text[i]) abandoned = true;
          break;
        case kOperandPrimitive:
        case kOperandPrimitiveOld: {
          // A primitive is its own primitive value.
          if (f.value[i].type != kAtomObject && f.value[i].type != kAtomClip) break;
          const int32_t hint = (kind == kOperandPrimitive || f.version < 6) ? kHintNumber : kHintNone;
          ScriptAtom primitive;
          player_.AtomToPrimitive(f.value[i], &primitive, hint);
          f.value[i].Copy(primitive, false);
          break;
        }
        default:
          break;
      }
    }

    f.resultKind = (descriptor >> 12) & 0x7;
    if (!abandoned) {
      if ((opcode >= 0x04 && opcode <= 0x07) || opcode == 0x81 || opcode == 0x8A || opcode == 0x8C) {
        if (f.timeline) ExecuteTimelineInstruction(f);
      } else {
        ExecuteInstruction(f);
      }
    } else {
      f.resultKind = kResultNone;
    }

    // The result: a boolean may be consumed by a following Not and/or If.
    switch (f.resultKind) {
      case kResultBoolean: {
        if (f.result.type != kAtomBoolean && f.result.type != kAtomUndefined) {
          PushResult(&f.result);
          break;
        }
        // Undefined (a comparison with NaN) counts as false when consumed.
        int32_t b = f.result.type == kAtomBoolean ? f.result.boolean : 0;
        const uint8_t* p = f.next;
        bool inverted = false;
        if (p < f.listEnd && *p == kOpNot) {
          b = !b;
          ++p;
          inverted = true;
        }
        if (p + 3 <= f.listEnd && *p == kOpIf) {
          const uint32_t len = static_cast<uint32_t>(p[1] | (p[2] << 8));
          if (len >= 2 && static_cast<uint32_t>(f.listEnd - (p + 3)) >= len) {
            const int16_t offset = static_cast<int16_t>(p[3] | (p[4] << 8));
            f.next = p + 3 + len;
            if (b) f.Branch(offset);
            break;
          }
        }
        f.next = p;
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
    pos = f.next;

    for (int32_t i = 0; i < used; ++i) {
      ClearAtom(f.value[i]);
      if (f.text[i]) {
        FreeMem(f.text[i]);
        f.text[i] = nullptr;
      }
    }
    ClearAtom(f.result);

    if (++actionCounter_ == 0) CheckScriptTimeLimit();

    if (f.stop >= 0) {
      if (f.stop == kListCalled) {
        entry->Advance(static_cast<uint32_t>(f.next - entry->action));
      }
      return static_cast<ListEnd>(f.stop);
    }
    if (player_.abortScripts) return kListAborted;
    if (IsVoided(entry)) return kListVoided;
  }
}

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
