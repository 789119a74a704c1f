// The strings of one ConstantPool instruction, shared (by reference count)
// by the contexts and functions that run with it. Each string becomes a
// script string the first time code uses it; later pushes copy that atom.
#pragma once
#include <cstdint>

#include "script/ScriptAtom.h"

class ConstantPool {
 public:
  // A pool from the instruction's data (u16 count, then NUL-terminated
  // strings) with one reference; null when memory runs out. The count is
  // cut to the strings that are complete inside the data.
  static ConstantPool* Create(const uint8_t* data, uint32_t size);
  void AddRef() { ++refCount_; }
  void Release();

  // The string at index, or null beyond the count.
  const char* GetString(int32_t index) const;
  // False for an index outside 0 .. count-1 (out unchanged); else a copy of
  // the pool's atom, made for the version on first use.
  bool GetAtom(int32_t index, ScriptAtom* out, int32_t version);
  int32_t Count() const { return count_; }

 private:
  ConstantPool() = default;
  ~ConstantPool() = default;

  char* data_ = nullptr;             // owned copy of the strings
  const char** strings_ = nullptr;   // into data_
  ScriptAtom* atoms_ = nullptr;      // undefined until first used
  int32_t* atomVersions_ = nullptr;  // version each atom was made for
  int32_t refCount_ = 1;
  int32_t count_ = 0;
};
