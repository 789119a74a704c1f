#include "foundation/HashTable.h"

#include <cstring>

#include "foundation/CString.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/CoreGlobals.h"

namespace {
HashTable::Entry** NewBuckets(int32_t n) {
  if (n <= 0) return nullptr;
  size_t bytes = sizeof(HashTable::Entry*) * static_cast<size_t>(n);
  auto** buckets = static_cast<HashTable::Entry**>(AllocMem(bytes));
  if (buckets) std::memset(buckets, 0, bytes);
  return buckets;
}
}  // namespace

HashTable::HashTable(CoreGlobals* globals, int32_t bucketCount) : globals_(globals) {
  buckets_ = NewBuckets(bucketCount);
  bucketCount_ = buckets_ ? bucketCount : 0;
}

HashTable::~HashTable() {
  RemoveAll();
  Purge();
  FreeMem(buckets_);
}

HashTable::Entry* HashTable::NewEntry() {
  void* p = globals_ ? globals_->HashEntryPool().Alloc() : AllocMem(sizeof(Entry));
  return static_cast<Entry*>(p);
}

void HashTable::DeleteEntry(Entry* e) {
  if (globals_)
    globals_->HashEntryPool().Free(e);
  else
    FreeMem(e);
}

HashTable::Entry* HashTable::Find(uintptr_t key) {
  if (!buckets_) return nullptr;
  for (Entry* e = buckets_[BucketOf(key, bucketCount_)]; e; e = e->next)
    if (!e->removed && KeysEqual(e->key, key)) return e;
  return nullptr;
}

void HashTable::GrowthTest() {
  if (iterating_ > 0) return;  // re-run when the outermost ForEach ends
  if (count_ >= bucketCount_ / 2) Grow();
}

bool HashTable::Insert(uintptr_t key, uintptr_t value) {
  if (!buckets_) return false;
  if (Entry* e = Find(key)) {
    FreeEntry(e->key, e->value);
    e->key = key;
    e->value = value;
    GrowthTest();
    return true;
  }
  Entry* e = NewEntry();
  if (!e) return false;
  Entry*& head = buckets_[BucketOf(key, bucketCount_)];
  e->next = head;
  e->key = key;
  e->value = value;
  e->removed = false;
  head = e;
  ++count_;
  GrowthTest();
  return true;
}

bool HashTable::Lookup(uintptr_t key, uintptr_t* out) {
  Entry* e = Find(key);
  if (!e) return false;
  if (out) *out = e->value;
  return true;
}

bool HashTable::Remove(uintptr_t key) {
  if (!buckets_) return false;
  Entry** link = &buckets_[BucketOf(key, bucketCount_)];
  for (Entry* e = *link; e; link = &e->next, e = e->next) {
    if (e->removed || !KeysEqual(e->key, key)) continue;
    // A running ForEach may stand on this entry: keep it linked until then.
    bool defer = iterating_ > 0;
    if (defer) {
      e->removed = true;
      purgePending_ = true;
    } else {
      *link = e->next;
    }
    --count_;
    FreeEntry(e->key, e->value);
    if (!defer) DeleteEntry(e);
    return true;
  }
  return false;
}

int32_t HashTable::RemoveAll() {
  if (count_ == 0) return 0;
  // Mark first and unlink afterwards, so a FreeEntry that touches the table
  // (or a ForEach running around this call) never sees a half-unlinked chain.
  ++iterating_;
  for (int32_t b = 0; b < bucketCount_; ++b) {
    for (Entry* e = buckets_[b]; e; e = e->next) {
      if (e->removed) continue;
      e->removed = true;
      --count_;
      FreeEntry(e->key, e->value);
    }
  }
  purgePending_ = true;
  if (--iterating_ == 0) {
    Purge();
    if (count_ > 0) GrowthTest();
  }
  return bucketCount_;
}

void HashTable::Purge() {
  if (!purgePending_) return;
  purgePending_ = false;
  for (int32_t b = 0; b < bucketCount_; ++b) {
    Entry** link = &buckets_[b];
    while (Entry* e = *link) {
      if (e->removed) {
        *link = e->next;
        DeleteEntry(e);
      } else {
        link = &e->next;
      }
    }
  }
}

int32_t HashTable::ForEach(Visitor fn, void* data) {
  if (count_ == 0) return 0;
  int32_t buckets = bucketCount_;
  ++iterating_;
  // Neither Grow nor unlinking happens while iterating_ > 0, so every entry
  // and its next link stay valid across the callback.
  for (int32_t b = 0; b < buckets; ++b)
    for (Entry* e = buckets_[b]; e; e = e->next)
      if (!e->removed) fn(e->value, data);
  if (--iterating_ == 0) {
    Purge();
    if (count_ > 0) GrowthTest();
  }
  return buckets;
}

void HashTable::Grow() {
  if (!buckets_ || iterating_ > 0) return;
  if (bucketCount_ > INT32_MAX / 2) return;
  int32_t newCount = bucketCount_ * 2;
  Entry** fresh = NewBuckets(newCount);
  if (!fresh) return;
  for (int32_t b = 0; b < bucketCount_; ++b) {
    Entry* e = buckets_[b];
    while (e) {
      Entry* next = e->next;
      Entry*& head = fresh[BucketOf(e->key, newCount)];
      e->next = head;
      head = e;
      e = next;
    }
  }
  FreeMem(buckets_);
  buckets_ = fresh;
  bucketCount_ = newCount;
}

// ---- StringKeyHashTable ----

uint32_t StringKeyHashTable::HashKey(uintptr_t key) {
  return HashStringNoCase(reinterpret_cast<const char*>(key));
}

bool StringKeyHashTable::KeysEqual(uintptr_t entryKey, uintptr_t key) {
  return StrEqualNoCase(reinterpret_cast<const char*>(entryKey), reinterpret_cast<const char*>(key));
}

void StringKeyHashTable::FreeEntry(uintptr_t key, uintptr_t value) {
  if (flags & kOwnsKeys) FreeMem(reinterpret_cast<void*>(key));
}

uint32_t HashStringNoCase(const char* text) {
  uint32_t h = 0;
  if (!text) return h;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    uint32_t c = *p;
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    h = (h >> 28) ^ (h << 4) ^ c;
  }
  return h;
}
