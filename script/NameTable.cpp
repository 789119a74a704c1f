/*
 * Maps each name to the first record of a singly linked chain whose links live in the records
 * themselves. Add and Remove change the head by inserting the name again with another record,
 * while removals further down only relink neighbours. The table owns the key copies but not the
 * records.
 */
#include "script/NameTable.h"

#include "foundation/CString.h"
#include "foundation/ChunkAllocator.h"

ChainedNameTable::ChainedNameTable(CoreGlobals* globals, int32_t bucketCount)
    : StringKeyHashTable(globals, bucketCount) {
  flags = kOwnsKeys;
}

bool ChainedNameTable::Add(const char* name, ChainedNameRecord* record) {
  if (!name || !record) return false;
  char* key = CreateStr(name);
  if (!key) return false;
  // Read before Insert, which replaces the name's record and would lose the old head. The link is
  // set only after success. A record has a single link, so it must not already be in a chain.
  ChainedNameRecord* first = Find(name);
  if (!Insert(reinterpret_cast<uintptr_t>(key), reinterpret_cast<uintptr_t>(record))) {
    FreeMem(key);
    return false;
  }
  record->nextInChain = first;
  return true;
}

void ChainedNameTable::Remove(const char* name, ChainedNameRecord* record) {
  ChainedNameRecord* first = Find(name);
  if (!first || !record) return;
  if (first == record) {
    ChainedNameRecord* rest = record->nextInChain;
    if (rest) {
      char* key = CreateStr(name);
      if (!key || !Insert(reinterpret_cast<uintptr_t>(key), reinterpret_cast<uintptr_t>(rest))) {
        // Without memory for a new key the chain keeps its first record.
        FreeMem(key);
        return;
      }
    } else {
      HashTable::Remove(reinterpret_cast<uintptr_t>(name));
    }
    record->nextInChain = nullptr;
    return;
  }
  // With the chain C, B, A, removing B makes C point to A; a record not in the chain changes
  // nothing.
  for (ChainedNameRecord* r = first; r->nextInChain; r = r->nextInChain) {
    if (r->nextInChain == record) {
      r->nextInChain = record->nextInChain;
      record->nextInChain = nullptr;
      return;
    }
  }
}

ChainedNameRecord* ChainedNameTable::Find(const char* name) {
  if (!name) return nullptr;
  uintptr_t value = 0;
  if (!Lookup(reinterpret_cast<uintptr_t>(name), &value)) return nullptr;
  return reinterpret_cast<ChainedNameRecord*>(value);
}
