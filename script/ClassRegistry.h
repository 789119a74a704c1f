// The constructors that Object.registerClass gave to linkage names, one
// registry per security domain. Names match ASCII case-insensitively; each
// entry holds one value reference on its constructor.
#pragma once
#include "foundation/HashTable.h"

class ScriptObject;

class ClassRegistry : public StringKeyHashTable {
 public:
  explicit ClassRegistry(CoreGlobals* globals);
  ~ClassRegistry() override;
  // Stores (or replaces) the constructor under a copy of the name, taking a
  // value reference. False for a null name or object, or without memory.
  bool Register(const char* name, ScriptObject* constructor);
  ScriptObject* Find(const char* name);
  // Calls mark for every constructor (the collector's roots).
  void Mark(void (*mark)(ScriptObject* object, void* data), void* data);
  void FreeEntry(uintptr_t key, uintptr_t value) override;
};
