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
  bool PushMove(ScriptAtom* atom);
  // A new undefined slot on top to be filled in place, or null (full).
  ScriptAtom* PushSlot();
  // Moves the top value into out (undefined when the stack is empty).
  void Pop(ScriptAtom* out);
  // Copy of the top value, undefined when empty.
  void Peek(ScriptAtom* out) const;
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

  ScriptAtom* atoms_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};
