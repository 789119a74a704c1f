#include "movie/ActionQueue.h"

#include <new>

#include "foundation/ChunkAllocator.h"
#include "movie/Timeline.h"

void QueuedAction::Advance(uint32_t offset) {
  if (!action) return;
  const uintptr_t left = static_cast<uintptr_t>(actionEnd - action);
  action += offset < left ? offset : left;
}

namespace {
void FreeEntry(QueuedAction* entry) {
  if (entry->domain) entry->domain->Release();
  entry->~QueuedAction();
  FreeMem(entry);
}
}  // namespace

void ActionQueue::Clear() {
  QueuedAction* entry = head_;
  head_ = tail_ = nullptr;
  while (entry) {
    QueuedAction* next = entry->next;
    FreeEntry(entry);
    entry = next;
  }
}

bool ActionQueue::Add(const uint8_t* action, const uint8_t* actionEnd, Timeline* target, int32_t handlerId,
                      ActionDomain* domain, MovieTimeline* extra) {
  if (locked_ || !target) return false;
  if (action ? (!actionEnd || actionEnd < action) : actionEnd != nullptr) return false;
  if (handlerId != -1 && target->GetMovieVersion() < 6) return false;
  if (!domain && domainSource_) domain = domainSource_->DomainOf(*target);
  if (!domain) return false;
  void* block = AllocMem(sizeof(QueuedAction));
  if (!block) return false;
  QueuedAction* entry = new (block) QueuedAction;
  entry->action = action;
  entry->actionEnd = actionEnd;
  entry->target = target;
  entry->handlerId = handlerId;
  entry->domain = domain;
  domain->Retain();
  entry->extra = extra;
  if (tail_)
    tail_->next = entry;
  else
    head_ = entry;
  tail_ = entry;
  return true;
}

void ActionQueue::PopFront() {
  QueuedAction* entry = head_;
  if (!entry) return;
  head_ = entry->next;
  if (!head_) tail_ = nullptr;
  FreeEntry(entry);
}

void ActionQueue::PrependQueue(ActionQueue& other) {
  if (&other == this || !other.head_) return;
  other.tail_->next = head_;
  if (!head_) tail_ = other.tail_;
  head_ = other.head_;
  other.head_ = other.tail_ = nullptr;
}

void ActionQueue::RemoveTarget(Timeline* target, bool keepLoadEvents, LoadActionTest* test) {
  if (!target) return;
  for (QueuedAction* entry = head_; entry; entry = entry->next) {
    if (entry->target != target) continue;
    if (keepLoadEvents && test && test->IsLoadAction(*entry)) continue;
    entry->action = nullptr;
    entry->actionEnd = nullptr;
    entry->target = nullptr;
    entry->handlerId = -1;
    if (entry->domain) entry->domain->Release();
    entry->domain = nullptr;
  }
}

int32_t ActionQueue::Count() const {
  int32_t n = 0;
  for (QueuedAction* entry = head_; entry; entry = entry->next) ++n;
  return n;
}
