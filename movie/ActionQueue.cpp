/*
 * Keeps queued actions in a singly linked list, appended at the tail and taken from the head. An
 * entry lives either in a block from AllocMem or in the one slot inside the queue, and FreeEntry
 * tells the two apart. Each entry holds one count on its domain until it is freed or voided;
 * splicing queues hands that count over unchanged.
 */
#include "movie/ActionQueue.h"

#include <new>

#include "foundation/ChunkAllocator.h"
#include "movie/Timeline.h"

void QueuedAction::Advance(uint32_t offset) {
  if (!action) return;
  const uintptr_t left = static_cast<uintptr_t>(actionEnd - action);
  // With 10 bytes left, an offset of 12 moves by 10 and leaves an empty range.
  action += offset < left ? offset : left;
}

QueuedAction* ActionQueue::NewEntry() {
  if (inlineFirst_ && !firstUsed_) {
    firstUsed_ = true;
    return &first_;
  }
  void* block = AllocMem(sizeof(QueuedAction));
  return block ? new (block) QueuedAction : nullptr;
}

void ActionQueue::FreeEntry(QueuedAction* entry) {
  // Entries voided by RemoveTarget have no domain left to release.
  if (entry->domain) entry->domain->Release();
  if (entry == &first_) {
    firstUsed_ = false;
    first_ = QueuedAction();
    return;
  }
  entry->~QueuedAction();
  FreeMem(entry);
}

void ActionQueue::FreeAll() {
  QueuedAction* entry = head_;
  head_ = tail_ = nullptr;
  while (entry) {
    // Read first, because FreeEntry destroys or blanks the entry along with its link.
    QueuedAction* next = entry->next;
    FreeEntry(entry);
    entry = next;
  }
}

bool ActionQueue::Add(const uint8_t* action, const uint8_t* actionEnd, Timeline* target, int32_t handlerId,
                      ActionDomain* domain, MovieTimeline* extra) {
  if (locked_ || !target) return false;
  // Both pointers null is a bare event and passes.
  if (action ? (!actionEnd || actionEnd < action) : actionEnd != nullptr) return false;
  if (handlerId != -1 && target->GetMovieVersion() < 6) return false;
  if (!domain && domainSource_) domain = domainSource_->DomainOf(*target);
  if (!domain) return false;
  // Every other refusal comes earlier, so a failed Add leaves no entry or domain count to undo.
  QueuedAction* entry = NewEntry();
  if (!entry) return false;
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

bool ActionQueue::PrependQueue(ActionQueue& other) {
  if (&other == this || !other.head_) return true;
  if (other.firstUsed_) {
    // The entry kept inside `other` cannot move: copy it to a block of its own.
    void* block = AllocMem(sizeof(QueuedAction));
    if (!block) return false;
    // The copy takes over the domain count, so first_ is blanked below without a Release.
    QueuedAction* copy = new (block) QueuedAction(other.first_);
    if (other.head_ == &other.first_) {
      other.head_ = copy;
    } else {
      QueuedAction* before = other.head_;
      while (before->next != &other.first_) before = before->next;
      before->next = copy;
    }
    if (other.tail_ == &other.first_) other.tail_ = copy;
    other.firstUsed_ = false;
    other.first_ = QueuedAction();
  }
  other.tail_->next = head_;
  // Prepending A, B to C keeps C as tail; only an empty queue takes the other's.
  if (!head_) tail_ = other.tail_;
  head_ = other.head_;
  other.head_ = other.tail_ = nullptr;
  return true;
}

void ActionQueue::RemoveTarget(Timeline* target, bool keepLoadEvents, LoadActionTest* test) {
  if (!target) return;
  for (QueuedAction* entry = head_; entry; entry = entry->next) {
    if (entry->target != target) continue;
    if (keepLoadEvents && test && test->IsLoadAction(*entry)) continue;
    // The entry stays linked, so pointers to it and Count are unaffected until it is popped.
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
