#include "script/ScriptContext.h"

#include "script/ConstantPool.h"
#include "script/ScriptObject.h"
#include "script/ScriptPlayer.h"

ScriptContext::ScriptContext(ScriptPlayer* player) : owner(player), scope(player) {
  queue = &ownQueue;
}

ScriptContext::~ScriptContext() {
  scope.Clear();
  EndEntry();
  SetConstantPool(nullptr);
  ownQueue.Clear();
}

ScriptObject* ScriptContext::MakeActivation() {
  if (activation) return activation;
  ScriptObject* object = ScriptObject::Create(owner ? owner->globals : nullptr);
  if (!object) return nullptr;
  object->activation = true;
  object->AddValueRef();
  if (owner) owner->AttachNewObject(object);
  activation = object;
  return object;
}

bool ScriptContext::IsFunctionContext() const {
  if (version >= 6) return functionObject != nullptr;
  return next != nullptr;
}

void ScriptContext::EndEntry() {
  if (activation) {
    ScriptObject* a = activation;
    activation = nullptr;
    a->ReleaseValueRef();
  }
  SetFunctionObject(nullptr);
  thisTimeline = nullptr;
}

void ScriptContext::SetConstantPool(ConstantPool* pool) {
  if (pool) pool->AddRef();
  if (constantPool) constantPool->Release();
  constantPool = pool;
}

void ScriptContext::SetFunctionObject(ScriptObject* function) {
  if (function) function->AddValueRef();
  ScriptObject* old = functionObject;
  functionObject = function;
  if (old) old->ReleaseValueRef();
}

void ScriptContext::LeaveWithBlocks(const uint8_t* position) {
  while (withCount > 0) {
    const WithBlock& b = withBlocks[withCount - 1];
    if (position >= b.start && position < b.end) break;
    while (scope.Count() > b.chainCount) scope.RemoveInnermost();
    --withCount;
  }
}

bool ScriptContext::EnterWithBlock(ScriptObject* object, const uint8_t* start, const uint8_t* end) {
  if (withCount >= kMaxWithBlocks) return false;
  const int32_t before = scope.Count();
  if (!scope.Add(object, start, end)) return false;
  withBlocks[withCount++] = WithBlock{start, end, before};
  return true;
}

void ScriptContext::ClearWithBlocks() {
  withCount = 0;
}
