/*
 * Out-of-line half of the value stack: growth, the push paths that may grow, and removal. Slots
 * from count_ up to capacity_ stay constructed, so a push only clears and fills one. Growing moves
 * the array, so slot pointers taken earlier become stale.
 */
#include "script/ValueStack.h"

#include <new>

#include "foundation/ChunkAllocator.h"

ValueStack::~ValueStack() {
  Clear();
  FreeMem(atoms_);
}

bool ValueStack::Grow() {
  if (capacity_ >= kMaxDepth) return false;
  // Doubling from 128 lands exactly on kMaxDepth after 13 steps, so the capacity cannot overshoot
  // it.
  const int32_t newCapacity = capacity_ == 0 ? kInitialCapacity : capacity_ * 2;
  void* block = AllocMem(sizeof(ScriptAtom) * static_cast<size_t>(newCapacity));
  if (!block) return false;
  ScriptAtom* fresh = static_cast<ScriptAtom*>(block);
  for (int32_t i = 0; i < newCapacity; ++i) new (&fresh[i]) ScriptAtom();
  // The copies take their own references before the old slots let theirs go.
  for (int32_t i = 0; i < count_; ++i) fresh[i].Copy(atoms_[i], true);
  for (int32_t i = 0; i < capacity_; ++i) atoms_[i].~ScriptAtom();
  FreeMem(atoms_);
  atoms_ = fresh;
  capacity_ = newCapacity;
  return true;
}

ScriptAtom* ValueStack::PushSlotGrowing() {
  if (count_ >= kMaxDepth) return nullptr;
  if (count_ >= capacity_ && !Grow()) return nullptr;
  ScriptAtom* slot = &atoms_[count_++];
  // Pop leaves a slot's path text behind, so it is cleared before reuse.
  ClearAtom(*slot);
  return slot;
}

bool ValueStack::Push(const ScriptAtom& atom) {
  if (count_ < capacity_) {
    ScriptAtom* slot = &atoms_[count_++];
    ClearAtom(*slot);
    slot->Copy(atom, false);
    return true;
  }
  // The atom may live in this stack's array, which growing moves.
  ScriptAtom copy;
  copy.Copy(atom, false);
  ScriptAtom* slot = PushSlot();
  if (!slot) return false;
  slot->Copy(copy, false);
  return true;
}

bool ValueStack::PopDiscard() {
  if (count_ == 0) return false;
  ClearAtom(atoms_[--count_]);
  return true;
}

ScriptAtom* ValueStack::FromTop(int32_t down) const {
  // With three values, down 0 gives index 2 and down 3 gives null.
  if (down < 0 || down >= count_) return nullptr;
  return &atoms_[count_ - 1 - down];
}

void ValueStack::Clear() {
  while (count_ > 0) atoms_[--count_].Clear();
}
