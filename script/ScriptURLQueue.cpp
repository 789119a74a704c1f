/*
 * A singly linked queue of heap records: Add appends at the tail and Take unlinks the head, so
 * requests leave in the order they came. Head, tail and count change together, and tail_ is null
 * exactly when head_ is.
 */
#include "script/ScriptURLQueue.h"

#include "foundation/CString.h"
#include "foundation/ChunkAllocator.h"

bool ScriptURLQueue::Add(const ScriptURLRequest& request) {
  Record* r = static_cast<Record*>(AllocMem(sizeof(Record)));
  if (!r) return false;
  r->url = CreateStr(request.url ? request.url : "");
  r->target = CreateStr(request.target ? request.target : "");
  r->postData = request.postData ? CreateStr(request.postData) : nullptr;
  r->flags = request.flags;
  r->next = nullptr;
  // Nothing is linked yet and every field is set, so Free can take the half-filled record.
  if (!r->url || !r->target || (request.postData && !r->postData)) {
    Free(r);
    return false;
  }
  if (tail_) {
    tail_->next = r;
  } else {
    head_ = r;
  }
  tail_ = r;
  ++count_;
  return true;
}

ScriptURLQueue::Record* ScriptURLQueue::Take() {
  Record* r = head_;
  if (!r) return nullptr;
  head_ = r->next;
  if (!head_) tail_ = nullptr;
  --count_;
  r->next = nullptr;
  return r;
}

void ScriptURLQueue::Free(Record* record) {
  if (!record) return;
  FreeMem(record->url);
  FreeMem(record->target);
  FreeMem(record->postData);
  FreeMem(record);
}

void ScriptURLQueue::Clear() {
  while (Record* r = Take()) Free(r);
}
