// A table in which one case-insensitive name leads to a chain of records:
// the player keeps the text fields bound to each variable path in one, so
// several fields can follow the same variable.
#pragma once
#include "foundation/HashTable.h"

// A record that can sit in a chain; the table manages the link.
struct ChainedNameRecord {
  ChainedNameRecord* nextInChain = nullptr;
};

class ChainedNameTable : public StringKeyHashTable {
 public:
  explicit ChainedNameTable(CoreGlobals* globals, int32_t bucketCount = 15);
  // The record becomes the first of the name's chain. A null name does nothing.
  // False when memory ran out (the chain is unchanged).
  bool Add(const char* name, ChainedNameRecord* record);
  // Unlinks the record; the name goes when its chain becomes empty.
  void Remove(const char* name, ChainedNameRecord* record);
  ChainedNameRecord* Find(const char* name);
};
