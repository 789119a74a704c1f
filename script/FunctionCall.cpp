// Function calls: CallFunction finds the function and `this`, runs a native
// at once or pushes a context for a script function's body (the loop then
// runs it), builds the activation object with "this", "arguments", the
// parameters and "super", and constructs objects. DefineFunction makes the
// function objects.
#include <cstring>
#include <new>

#include "foundation/CString.h"
#include "foundation/ChunkAllocator.h"
#include "movie/MovieTimeline.h"
#include "movie/Timeline.h"
#include "script/ActionFrame.h"
#include "script/ConstantPool.h"
#include "script/InstructionSupport.h"
#include "script/ScriptObject.h"
#include "script/ScriptPlayer.h"

namespace {

// Where a script function came from: its movie (which may be unloaded) and
// the version its code runs with, whatever movie calls it.
struct FunctionOrigin {
  MovieHandle* handle;
  int32_t version;
};

void ReleaseFunctionParts(ScriptFunctionCode* code) {
  if (code->constantPool) static_cast<ConstantPool*>(code->constantPool)->Release();
  code->constantPool = nullptr;
  if (FunctionOrigin* origin = static_cast<FunctionOrigin*>(code->movie)) {
    if (origin->handle) origin->handle->Release();
    FreeMem(origin);
  }
  code->movie = nullptr;
  if (code->scope) ScopeChain::Destroy(static_cast<ScopeChain*>(code->scope));
  code->scope = nullptr;
}

class NullDomain final : public ActionDomain {
 public:
  void Retain() override {}
  void Release() override {}
};

uint16_t ReadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The parameter names of a function's stored header (u16 count, names).
struct ParameterList {
  const char* names[256];
  uint32_t lengths[256];
  int32_t count = 0;
};

void ReadParameters(const ScriptFunctionCode* code, ParameterList* out) {
  out->count = 0;
  if (code->headerLength < 2) return;
  const uint8_t* p = code->bytes;
  const uint8_t* end = code->bytes + code->headerLength;
  int32_t declared = ReadU16(p);
  p += 2;
  while (declared-- > 0 && p < end && out->count < 256) {
    const void* nul = std::memchr(p, 0, static_cast<size_t>(end - p));
    if (!nul) break;
    out->names[out->count] = reinterpret_cast<const char*>(p);
    out->lengths[out->count++] = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - p);
    p = static_cast<const uint8_t*>(nul) + 1;
  }
}

// Keeps the parameter names with the code so that calls need not read the
// header again. Without memory the calls read it themselves.
void KeepParameters(ScriptFunctionCode* code, const ParameterList& params) {
  if (params.count > 0) {
    auto* list = static_cast<ScriptFunctionCode::Parameter*>(
        AllocMem(sizeof(ScriptFunctionCode::Parameter) * static_cast<size_t>(params.count)));
    if (!list) return;
    for (int32_t i = 0; i < params.count; ++i) {
      list[i].offset = static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(params.names[i]) - code->bytes);
      list[i].length = params.lengths[i];
      if (IsCallPartName(params.names[i])) code->parameterNamesCallPart = true;
      // Empty names make no member; "__proto__" and "__resolve" change lookups.
      const char* n = params.names[i];
      if (!n[0] || (n[0] == '_' && n[1] == '_')) code->parameterNamesSpecial = true;
      for (int32_t k = 0; k < i; ++k)
        if (StrEqualNoCase(params.names[i], params.names[k])) code->parametersRepeat = true;
    }
    code->parameterList = list;
  }
  code->parameterCount = params.count;
}

// A `super` object (no code, wrapping another object) stands for the
// innermost object its wrapping leads to.
void UnwrapSuper(ScriptAtom* atom) {
  for (int32_t i = 0; i < kMaxProtoDepth && atom->type == kAtomObject &&
                      atom->object->wrappedValue.type == kAtomObject && !atom->object->HasCode();
       ++i) {
    ScriptAtom inner;
    inner.Copy(atom->object->wrappedValue, false);
    atom->Copy(inner, false);
  }
}

}  // namespace

ActionDomain* ActionHost::DomainForCall(ScriptObject* function, Timeline* target) {
  static NullDomain domain;
  return &domain;
}

int32_t Interpreter::CallFunction(ScriptObject* thisObject, Timeline* target, const char* name, int32_t argc,
                                  bool constructing, ScriptObject* function, bool resolve) {
  if (player_.abortScripts) return 0;
  if (argc < 0) argc = 0;
  if (argc > stack_.Count()) argc = stack_.Count();
  if (!name) name = "";

  // The function and `this`.
  ScriptAtom fnValue;
  ScriptAtom thisAtom;
  if (function) {
    fnValue.SetObject(function);
    if (thisObject) thisAtom.SetObject(thisObject);
  } else if (!*name) {
    if (thisObject) fnValue.SetObject(thisObject);
  } else if (thisObject) {
    host_.GetMember(thisObject, name, &fnValue, resolve);
    thisAtom.SetObject(thisObject);
  } else {
    ScriptObject* owner = nullptr;
    host_.GetVariable(target, name, &fnValue, &owner);
    if (owner && !owner->activation) thisAtom.SetObject(owner);
  }

  if (contextDepth_ >= kMaxScriptDepth || runDepth_ >= kMaxScriptDepth) {
    player_.AbortScripts(1);
    fnValue.Clear();
  }

  // A function is an object already: the conversion would hand it back.
  ScriptObject* g = fnValue.type == kAtomObject ? fnValue.object : player_.AtomToObject(&fnValue);
  bool pushed = false;
  int32_t consumed = 0;
  int32_t result = 0;
  bool nativeConstructing = constructing;

  if (g && g->HasCode() == false && g->wrappedValue.type == kAtomObject) {
    // A `super` object called as a function: the constructor of the class
    // above the wrapped object's.
    ScriptObject* w = g->wrappedValue.object;
    ScriptObject* lookIn = w->wrappedValue.type == kAtomObject ? w : w->GetProto();
    ScriptObject* innermost = w;
    for (int32_t i = 0; i < kMaxProtoDepth && innermost->wrappedValue.type == kAtomObject; ++i)
      innermost = innermost->wrappedValue.object;
    ScriptAtom ctor;
    if (lookIn && host_.GetMember(lookIn, "__constructor__", &ctor, false) && ctor.type == kAtomObject &&
        ctor.object->HasCode()) {
      fnValue.Copy(ctor, false);
      g = fnValue.object;
      nativeConstructing = true;
      thisAtom.SetObject(innermost);
    }
  }

  if (g && g->HasCode()) {
    g->AddRef();
    if (constructing && !function) {
      thisAtom.SetNewObject(&player_);
      if (thisAtom.type == kAtomObject) {
        ScriptObject* self = thisAtom.object;
        ScriptAtom proto;
        if (g->GetMemberValue("prototype", &proto)) self->SetMember("__proto__", proto, false, 0);
        self->SetMember("constructor", fnValue, false, kMemberDontEnum | kMemberBeforeVersion6Only);
        self->SetMember("__constructor__", fnValue, false, kMemberDontEnum | kMemberVersion6Only);
      }
    }
    if (g->dispatcher) {
      // Native: the arguments first first, the result pushed after.
      ScriptAtom* args = nullptr;
      if (argc > 0) {
        args = static_cast<ScriptAtom*>(AllocMem(sizeof(ScriptAtom) * static_cast<size_t>(argc)));
        if (args) {
          for (int32_t i = 0; i < argc; ++i) {
            new (&args[i]) ScriptAtom();
            stack_.Pop(&args[i]);
          }
          consumed = argc;
        }
      }
      ScriptAtom callResult;
      ScriptAtom nativeThis;
      nativeThis.Copy(thisAtom, false);
      UnwrapSuper(&nativeThis);
      NativeCallRecord call;
      call.player = &player_;
      call.target = target;
      call.argc = consumed;
      call.args = args;
      call.constructing = nativeConstructing;
      call.result = &callResult;
      call.thisAtom = &nativeThis;
      call.methodIndex = g->methodIndex;
      ++runDepth_;
      g->dispatcher(call);
      --runDepth_;
      if (args) {
        for (int32_t i = 0; i < consumed; ++i) args[i].~ScriptAtom();
        FreeMem(args);
      }
      for (int32_t i = consumed; i < argc; ++i) stack_.PopDiscard();
      Push(constructing ? thisAtom : callResult);
      pushed = true;
    } else if (g->functionCode) {
      // A method reached through `super` runs with the object super stands for.
      // Copied only when there is a wrapper to take off (a clip or a plain
      // object goes as it is).
      const bool wrapped = !constructing && thisAtom.type == kAtomObject &&
                           thisAtom.object->wrappedValue.type == kAtomObject && !thisAtom.object->HasCode();
      ScriptAtom scriptThis;
      if (wrapped) {
        scriptThis.Copy(thisAtom, false);
        UnwrapSuper(&scriptThis);
      }
      // A plain call needs `this` no more once the body has it.
      result = PushFunctionContext(g, wrapped ? scriptThis : thisAtom, target, argc, constructing,
                                   wrapped || constructing ? nullptr : &thisAtom);
      if (result) {
        consumed = argc;
        // A constructor's new object is on the stack while its body runs.
        if (constructing) Push(thisAtom);
        pushed = true;
      }
    }
    g->Release();
  }

  if (!pushed) {
    for (int32_t i = consumed; i < argc; ++i) stack_.PopDiscard();
    if (constructing && thisAtom.type != kAtomUndefined && g && g->HasCode()) {
      Push(thisAtom);
    } else {
      PushUndefined();
    }
  }
  return result;
}

int32_t Interpreter::PushFunctionContext(ScriptObject* g, const ScriptAtom& thisAtom, Timeline* target,
                                         int32_t argc, bool constructing, ScriptAtom* movableThis) {
  ScriptFunctionCode* code = g->functionCode;
  const FunctionOrigin* origin = static_cast<const FunctionOrigin*>(code->movie);
  const int32_t v = origin ? origin->version : player_.version;
  ScopeChain* defining = static_cast<ScopeChain*>(code->scope);

  // The timeline the body's unqualified names belong to.
  Timeline* bodyTimeline = nullptr;
  // Only older code runs on the clip of `this`. Newer code resolves it here
  // only when that may do more than look (a clip found again by its path);
  // a clip at hand is left to be resolved when used, as timeline objects go
  // with their timelines (no orphan to free).
  const bool resolveThis = thisAtom.type == kAtomClip &&
                           (v < 6 || (thisAtom.clip && !thisAtom.clip->holdsValue && !thisAtom.clip->object));
  Timeline* thisClip = resolveThis ? thisAtom.GetSprite(&player_) : nullptr;
  Timeline* innermost = defining ? defining->InnermostClip() : nullptr;
  if (v < 6) {
    bodyTimeline = thisClip ? thisClip : (target ? target : innermost);
  } else {
    bodyTimeline = innermost ? innermost : target;
  }
  if (!bodyTimeline) bodyTimeline = host_.DefaultTimeline();
  if (!bodyTimeline) return 0;

  ScriptContext* c = NewContext(nullptr);
  if (!c) return 0;
  c->callKind = constructing ? kCallConstruct : kCallFunction;
  c->fixedVersion = v;
  c->version = v;
  c->SetFunctionObject(g);
  c->SetConstantPool(static_cast<ConstantPool*>(code->constantPool));
  c->thisTimeline = bodyTimeline;
  const uint8_t* body = code->bytes + code->headerLength;
  if (!c->ownQueue.AddList(body, body + code->bodyLength, bodyTimeline, host_.DomainForCall(g, bodyTimeline))) {
    c->~ScriptContext();
    FreeMem(c);
    return 0;
  }
  if (v < 6) {
    if (ScriptObject* global = host_.GlobalObject()) c->scope.Add(global);
    if (ScriptObject* clip = host_.TimelineObject(bodyTimeline)) c->scope.Add(clip);
  } else if (defining) {
    // The context holds the function, which keeps its code and the
    // defining chain unchanged until the context ends.
    if (!c->scope.Borrow(*defining)) c->scope.CopyFrom(*defining);
  }
  const bool withSuper = v >= 6 && (thisAtom.type == kAtomObject || thisAtom.type == kAtomClip);

  // Locals in slots: no activation object until something could see it
  // (see ScriptContext::MakeActivation). Only on the fast paths, with no
  // debugger, plain distinct parameter names, few enough locals and
  // arguments, and a scope chain where the object would make no difference
  // to which entry an assignment falls through to.
  if (fastMask_ && !player_.debugSink && code->parameterCount >= 0 && !code->parametersRepeat &&
      !code->parameterNamesCallPart && !code->parameterNamesSpecial &&
      code->parameterCount < kMaxLocalSlots && argc <= kMaxSlotArguments && c->scope.Count() >= 2 &&
      c->scope.Count() < kMaxScopeEntries) {
    const int32_t paramCount = code->parameterCount;
    LocalSlot* slots = c->slots;
    new (slots[0].valueBytes) ScriptAtom();
    if (movableThis == &thisAtom) {
      slots[0].Value().MoveValueFrom(*movableThis);
    } else {
      slots[0].Value().Copy(thisAtom, false);
    }
    slots[0].name = "this";
    ScriptAtom* passed = c->SlotArguments();
    for (int32_t i = 0; i < argc; ++i) {
      new (&passed[i]) ScriptAtom();
      stack_.Pop(&passed[i]);
    }
    for (int32_t i = 0; i < paramCount; ++i) {
      LocalSlot& s = slots[1 + i];
      s.name = reinterpret_cast<const char*>(code->bytes + code->parameterList[i].offset);
      new (s.valueBytes) ScriptAtom();
      if (i < argc) s.Value().Copy(passed[i], false);
    }
    new (c->slotCallerBytes) ScriptAtom();
    if (top_ && top_->functionObject) {
      c->SlotCaller().SetObject(top_->functionObject);
    } else {
      c->SlotCaller().SetNull();
    }
    c->slotArgc = argc;
    c->slotParameters = paramCount;
    c->slotCount = 1 + paramCount;
    c->slotSuper = withSuper;
    c->slotted = true;
    PushScriptContext(c);
    return 1;
  }

  ScriptObject* activation = c->MakeActivation();
  if (!activation) {
    c->~ScriptContext();
    FreeMem(c);
    return 0;
  }
  c->scope.Add(activation);

  // The activation and "arguments" are fresh objects of our own: their
  // members are appended directly, except a name already there (a repeated
  // parameter, or one named "this", "arguments" or "super"), which SetMember
  // replaces.
  ParameterList read;
  int32_t paramCount;
  bool callPartNamed;
  if (code->parameterCount >= 0) {
    paramCount = code->parameterCount;
    callPartNamed = code->parameterNamesCallPart;
  } else {
    ReadParameters(code, &read);
    paramCount = read.count;
    callPartNamed = false;
    for (int32_t i = 0; i < read.count; ++i) callPartNamed |= IsCallPartName(read.names[i]);
  }
  auto paramName = [&](int32_t i) {
    return code->parameterCount >= 0 ? reinterpret_cast<const char*>(code->bytes + code->parameterList[i].offset)
                                     : read.names[i];
  };
  auto paramLength = [&](int32_t i) {
    return code->parameterCount >= 0 ? code->parameterList[i].length : read.lengths[i];
  };
  // "arguments" and "super" are made when first looked up (see
  // LazyCallParts). Not when a parameter shares their names (it replaces
  // their value at once), nor for a debugger (it is told every member as it
  // is set), nor with the fast paths off (the reference path for the tests).
  // The activation's and "arguments"' members come in one block each:
  // "this", "arguments", the parameters and "super" (with the record when
  // lazy); "length", "callee", "caller" and the arguments.
  const bool lazyParts = fastMask_ && !callPartNamed && !player_.debugSink && !activation->lazyCall;
  void* lazyStorage = activation->ReserveMembers(2 + paramCount + (withSuper ? 1 : 0),
                                                 lazyParts ? ScriptObject::LazyCallSize(argc) : 0);
  const uint32_t hidden = kMemberDontEnum | kMemberDontDelete;
  activation->AppendNewMember("this", thisAtom, hidden);
  LazyCallParts* lazy = lazyParts ? ScriptObject::NewLazyCall(argc, lazyStorage) : nullptr;
  if (lazy) {
    lazy->player = &player_;
    lazy->callee.SetObject(g);
    if (top_ && top_->functionObject) {
      lazy->caller.SetObject(top_->functionObject);
    } else {
      lazy->caller.SetNull();
    }
    lazy->thisValue.Copy(thisAtom, false);
    // Names known distinct (and none of the call parts'): appended as they are.
    const bool distinct = code->parameterCount >= 0 && !code->parametersRepeat;
    ScriptAtom undefined;
    // Asked once for all the members: may this player fill the activation.
    const bool fresh = activation->Player() == &player_ && player_.CanAccessObject(activation, 1);
    auto append = [&](const char* name, size_t length, const ScriptAtom& value, uint32_t flags) {
      return fresh ? activation->AppendCallMember(name, length, value, flags)
                   : activation->AppendNewMember(name, length, value, flags);
    };
    auto setParameter = [&](int32_t i, const ScriptAtom& value) {
      if (distinct) {
        append(paramName(i), paramLength(i), value, 0);
      } else {
        activation->SetFreshMember(paramName(i), paramLength(i), value, 0);
      }
    };
    lazy->argumentsMember = append("arguments", 9, undefined, hidden);
    ScriptAtom* args = lazy->Arguments();
    for (int32_t i = 0; i < argc; ++i) {
      stack_.Pop(&args[i]);
      if (i < paramCount) setParameter(i, args[i]);
    }
    for (int32_t i = argc; i < paramCount; ++i) setParameter(i, undefined);
    if (withSuper) lazy->superMember = append("super", 5, undefined, hidden);
    if (lazy->argumentsMember) lazy->argumentsMember->flags |= kMemberLazyValue;
    if (lazy->superMember) lazy->superMember->flags |= kMemberLazyValue;
    activation->lazyCall = lazy;
    PushScriptContext(c);
    return 1;
  }

  ScriptAtom arguments;
  arguments.SetNewArray(&player_, 3 + argc);
  ScriptObject* argumentsArray = arguments.type == kAtomObject ? arguments.object : nullptr;
  if (argumentsArray) {
    ScriptAtom callee;
    callee.SetObject(g);
    argumentsArray->AppendNewMember("callee", callee, hidden);
    ScriptAtom caller;
    if (top_ && top_->functionObject) {
      caller.SetObject(top_->functionObject);
    } else {
      caller.SetNull();
    }
    argumentsArray->AppendNewMember("caller", caller, hidden);
  }
  activation->AppendNewMember("arguments", arguments, hidden);

  for (int32_t i = 0; i < argc; ++i) {
    ScriptAtom arg;
    stack_.Pop(&arg);
    if (i < paramCount) activation->SetFreshMember(paramName(i), paramLength(i), arg, 0);
    if (argumentsArray) argumentsArray->AppendNewIndexMember(i, arg);
  }
  ScriptAtom undefined;
  for (int32_t i = argc; i < paramCount; ++i)
    activation->SetFreshMember(paramName(i), paramLength(i), undefined, 0);
  if (withSuper) {
    ScriptAtom super;
    super.SetNewObject(&player_);
    if (super.type == kAtomObject) {
      super.object->wrappedValue.Copy(thisAtom, false);
      activation->SetFreshMember("super", super, hidden);
    }
  }
  PushScriptContext(c);
  return 1;
}

bool Interpreter::CallAndRun(ScriptObject* fn, ScriptObject* thisObject, int32_t argc, const ScriptAtom* args,
                             ScriptAtom* result, bool constructing) {
  result->Clear();
  if (!fn || player_.abortScripts) return false;
  const int32_t before = stack_.Count();
  for (int32_t i = argc - 1; i >= 0; --i) Push(args[i]);
  Timeline* target = thisObject && thisObject->timeline ? thisObject->timeline
                     : top_ && top_->queue->Head()      ? top_->queue->Head()->target
                                                        : nullptr;
  if (CallFunction(thisObject, target, "", argc, constructing, fn, false) == 1) DoActions(true);
  if (stack_.Count() > before) {
    stack_.Pop(result);
    // Leave the stack as the caller had it, whatever the body left behind.
    while (stack_.Count() > before) stack_.PopDiscard();
  }
  return true;
}

void RunDefineFunction(ActionFrame& f) {
  // The function keeps the scope chain, the call's activation with it.
  if (f.context->slotted) f.context->MakeActivation();
  uint32_t after = 0;
  const char* name = DataText(f, 0, &after);
  if (!name || f.length < after + 2) {
    f.stop = kStopDone;
    return;
  }
  const uint32_t headerLength = f.length - after;
  const uint8_t* header = f.data + after;
  const uint32_t bodyLength = ReadU16(f.data + f.length - 2);
  if (bodyLength > static_cast<uint32_t>(f.listEnd - f.next)) {
    // A body that runs past the list's bytes is malformed: stop here.
    f.stop = kStopDone;
    return;
  }

  ScriptAtom fnAtom;
  fnAtom.SetNewObject(f.player);
  ScriptAtom protoAtom;
  protoAtom.SetNewObject(f.player);
  if (fnAtom.type != kAtomObject || protoAtom.type != kAtomObject) {
    f.Branch(static_cast<int32_t>(bodyLength));
    return;
  }
  ScriptObject* fn = fnAtom.object;
  ScriptObject* proto = protoAtom.object;
  AttachBuiltinClass(f, fn, "Function", true);
  AttachBuiltinClass(f, proto, "Object", false);
  fn->className = "Function";
  proto->className = "Object";

  void* codeBlock = AllocMem(sizeof(ScriptFunctionCode));
  uint8_t* bytes = static_cast<uint8_t*>(AllocMem(headerLength + bodyLength));
  FunctionOrigin* origin = static_cast<FunctionOrigin*>(AllocMem(sizeof(FunctionOrigin)));
  if (!codeBlock || !bytes || !origin) {
    FreeMem(codeBlock);
    FreeMem(bytes);
    FreeMem(origin);
    f.Branch(static_cast<int32_t>(bodyLength));
    return;
  }
  ScriptFunctionCode* code = new (codeBlock) ScriptFunctionCode();
  std::memcpy(bytes, header, headerLength);
  std::memcpy(bytes + headerLength, f.next, bodyLength);
  code->bytes = bytes;
  code->headerLength = headerLength;
  code->bodyLength = bodyLength;
  code->bodyAddress = f.next;
  if (ConstantPool* pool = f.context->constantPool) {
    pool->AddRef();
    code->constantPool = pool;
  }
  origin->handle = nullptr;
  origin->version = f.version;
  if (f.entry->target && f.entry->target->rootMovie) {
    origin->handle = f.entry->target->rootMovie->GetHandle();
    if (origin->handle) origin->handle->AddRef();
  }
  code->movie = origin;
  code->scope = f.context->scope.Clone();
  code->releaseParts = ReleaseFunctionParts;
  code->name.Set(name);
  ParameterList params;
  ReadParameters(code, &params);
  for (int32_t i = 0; i < params.count; ++i) {
    if (i) code->parameters.Append(", ");
    code->parameters.Append(params.names[i]);
  }
  KeepParameters(code, params);
  fn->functionCode = code;

  const uint32_t hidden = kMemberDontEnum | kMemberDontDelete;
  proto->SetMember("constructor", fnAtom, false, hidden);
  fn->SetMember("prototype", protoAtom, false, hidden);

  if (!*name) {
    f.vm->Push(fnAtom);
  } else if (f.version >= 6 && f.context->called && f.context->IsFunctionContext() &&
             !f.player->buildingGlobals && f.context->MakeActivation()) {
    f.context->activation->SetMember(name, fnAtom, false, kMemberDontDelete);
  } else {
    f.host->SetVariable(f.timeline, name, fnAtom, true);
  }
  f.Branch(static_cast<int32_t>(bodyLength));
}
