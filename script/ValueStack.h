// The value stack of one player: every instruction takes its operands from
// it and leaves its results on it. It grows by doubling from 128 slots and
// is capped, so a pushing loop ends the scripts instead of exhausting memory.
#pragma once
#include <cstdint>
#include <cstring>

#include "script/ScriptAtom.h"

// Empties an atom; plain values (numbers, booleans, null) without a path
// text need no call into the allocator.
inline void ClearAtom(ScriptAtom& atom) {
  if (atom.pathText || atom.type == kAtomString || atom.type == kAtomObject || atom.type == kAtomClip) {
    atom.Clear();
  } else {
    atom.type = kAtomUndefined;
    atom.number = 0.0;
  }
}

// Moves the value (with its references) from one atom into another; the
// source is left undefined. The destination's path text is kept.
inline void MoveAtom(ScriptAtom& from, ScriptAtom* to) {
  if (&from == to) return;
  char* keptText = to->pathText;
  to->pathText = nullptr;
  ClearAtom(*to);
  to->pathText = keptText;
  to->type = from.type;
  std::memcpy(&to->number, &from.number, sizeof(double));
  from.type = kAtomUndefined;
  from.number = 0.0;
}

class ValueStack {
 public:
  static constexpr int32_t kInitialCapacity = 128;
  // Beyond this many values a push is refused; the interpreter treats that
  // like the depth limit and ends the scripts.
  static constexpr int32_t kMaxDepth = 1 << 20;

  ValueStack() = default;
  ValueStack(const ValueStack&) = delete;
  ValueStack& operator=(const ValueStack&) = delete;
  ~ValueStack();

  // A copy of the atom on top; false when the stack is full or memory runs out.
  bool Push(const ScriptAtom& atom);
  // Moves the atom onto the stack (it is left undefined); false when full.
  bool PushMove(ScriptAtom* atom) {
    ScriptAtom* slot = PushSlot();
    if (!slot) return false;
    MoveAtom(*atom, slot);
    return true;
  }
  // A new undefined slot on top to be filled in place, or null (full).
  ScriptAtom* PushSlot() {
    if (count_ >= capacity_) return PushSlotGrowing();
    ScriptAtom* slot = &atoms_[count_++];
    ClearAtom(*slot);
    return slot;
  }
  // A new slot on top when there is room without growing, else null (the
  // caller then takes the general way). The slot is undefined.
  ScriptAtom* PushPlainSlot() {
    if (count_ >= capacity_) return nullptr;
    ScriptAtom* slot = &atoms_[count_++];
    ClearAtom(*slot);
    return slot;
  }
  // Moves the top value into out (undefined when the stack is empty).
  void Pop(ScriptAtom* out) {
    if (count_ == 0) {
      out->Clear();
      return;
    }
    MoveAtom(atoms_[--count_], out);
  }
  // The top value when it holds no reference and its slot no path text
  // (the caller may then drop it with DropPlainTop), else null.
  ScriptAtom* TopPlain() const {
    if (count_ == 0) return nullptr;
    ScriptAtom* top = &atoms_[count_ - 1];
    return !top->HoldsReference() && !top->pathText ? top : nullptr;
  }
  // The top value when it is a number in a slot without path text, else null.
  ScriptAtom* TopNumber() const {
    if (count_ == 0) return nullptr;
    ScriptAtom* top = &atoms_[count_ - 1];
    return top->type == kAtomNumber && !top->pathText ? top : nullptr;
  }
  // The value below the top when both are numbers in slots without path
  // text, else null.
  ScriptAtom* SecondNumber() const {
    if (count_ < 2) return nullptr;
    ScriptAtom* top = &atoms_[count_ - 1];
    ScriptAtom* second = top - 1;
    return top->type == kAtomNumber && second->type == kAtomNumber && !top->pathText && !second->pathText
               ? second
               : nullptr;
  }
  // The kept 8-bit text (LiteralStrings) of the string on top, or of the one
  // below it; null when there is none.
  template <typename Kept>
  const char* TopKeptText(const Kept& kept) const {
    if (count_ == 0 || atoms_[count_ - 1].type != kAtomString) return nullptr;
    return kept.TextOf(atoms_[count_ - 1].string);
  }
  template <typename Kept>
  const char* SecondKeptText(const Kept& kept) const {
    if (count_ < 2 || atoms_[count_ - 2].type != kAtomString) return nullptr;
    return kept.TextOf(atoms_[count_ - 2].string);
  }
  // Removes the top value, which holds no reference and no path text.
  void DropPlainTop() {
    ScriptAtom& top = atoms_[--count_];
    top.type = kAtomUndefined;
    top.number = 0.0;
  }
  // Copy of the top value, undefined when empty.
  void Peek(ScriptAtom* out) const {
    if (count_ == 0) {
      out->Clear();
      return;
    }
    out->Copy(atoms_[count_ - 1], false);
  }
  // Removes the top value; false when there was none.
  bool PopDiscard();
  // The value `down` slots below the top (0 is the top); null beyond the bottom.
  ScriptAtom* FromTop(int32_t down) const;
  void Clear();

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  bool Full() const { return count_ >= kMaxDepth; }

 private:
  bool Grow();
  ScriptAtom* PushSlotGrowing();

  ScriptAtom* atoms_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};
