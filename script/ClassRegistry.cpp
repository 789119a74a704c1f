/*
 * Keeps script constructors in a string-keyed hash table whose entries own both a copied key and
 * one value reference. Register hands both over to the table, FreeEntry gives them back, and Find
 * lends the pointer without adding a reference.
 */
#include "script/ClassRegistry.h"

#include "foundation/CString.h"
#include "foundation/ChunkAllocator.h"
#include "script/ScriptObject.h"

ClassRegistry::ClassRegistry(CoreGlobals* globals) : StringKeyHashTable(globals, 15) {
  flags = kOwnsKeys;
}

ClassRegistry::~ClassRegistry() {
  // Must run here: once the base destructor is entered, virtual calls no longer reach this class's
  // FreeEntry, which drops the constructor references.
  RemoveAll();
}

bool ClassRegistry::Register(const char* name, ScriptObject* constructor) {
  if (!name || !constructor) return false;
  char* key = CreateStr(name);
  if (!key) return false;
  // Taken before Insert so that a stored entry already has its reference; a failed Insert undoes
  // both copy and reference.
  constructor->AddValueRef();
  if (!Insert(reinterpret_cast<uintptr_t>(key), reinterpret_cast<uintptr_t>(constructor))) {
    FreeMem(key);
    constructor->ReleaseValueRef();
    return false;
  }
  return true;
}

ScriptObject* ClassRegistry::Find(const char* name) {
  if (!name) return nullptr;
  uintptr_t value = 0;
  if (!Lookup(reinterpret_cast<uintptr_t>(name), &value)) return nullptr;
  return reinterpret_cast<ScriptObject*>(value);
}

namespace {
struct MarkVisit {
  void (*mark)(ScriptObject*, void*);
  void* data;
};
}  // namespace

void ClassRegistry::Mark(void (*mark)(ScriptObject* object, void* data), void* data) {
  MarkVisit visit{mark, data};
  ForEach(
      [](uintptr_t value, void* d) {
        MarkVisit* v = static_cast<MarkVisit*>(d);
        v->mark(reinterpret_cast<ScriptObject*>(value), v->data);
      },
      &visit);
}

void ClassRegistry::FreeEntry(uintptr_t key, uintptr_t value) {
  StringKeyHashTable::FreeEntry(key, value);
  if (value) reinterpret_cast<ScriptObject*>(value)->ReleaseValueRef();
}
