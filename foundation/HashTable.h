// The associative container of the engine: a chained hash table of
// pointer-sized keys and values whose meaning subclasses decide by replacing
// the hashing, equality and entry clean-up operations. The bucket array
// doubles when the table is half full.
#pragma once
#include <cstddef>
#include <cstdint>

class CoreGlobals;

class HashTable {
 public:
  struct Entry {
    Entry* next;
    uintptr_t key;
    uintptr_t value;
    bool removed;  // removed while a ForEach ran; unlinked when it ends
  };

  // Entries come from the globals' hash-entry pool, or from AllocMem when
  // globals is null. A table whose bucket array cannot be allocated stays
  // usable as an always-empty table (BucketCount() == 0).
  HashTable(CoreGlobals* globals, int32_t bucketCount);
  HashTable(const HashTable&) = delete;
  HashTable& operator=(const HashTable&) = delete;
  // Removes every entry and frees the buckets. Virtual calls made here reach
  // only this class's FreeEntry, so a subclass whose FreeEntry does work calls
  // RemoveAll in its own destructor.
  virtual ~HashTable();

  virtual uint32_t HashKey(uintptr_t key) { return static_cast<uint32_t>(key); }
  // Called with the stored key first.
  virtual bool KeysEqual(uintptr_t entryKey, uintptr_t key) { return entryKey == key; }
  virtual void FreeEntry(uintptr_t key, uintptr_t value) {}

  // Inserts, or replaces key and value of an equal key (calling FreeEntry on
  // the old pair). False when there are no buckets or no memory for a new
  // entry; the table is then unchanged.
  bool Insert(uintptr_t key, uintptr_t value);
  // True and *out set when found; *out untouched otherwise.
  bool Lookup(uintptr_t key, uintptr_t* out);
  bool Remove(uintptr_t key);
  // Returns the bucket count when the table held entries, else 0.
  int32_t RemoveAll();

  using Visitor = void (*)(uintptr_t value, void* data);
  // Calls fn(value, data) for every entry, bucket 0 first, each chain from its
  // head; returns the bucket count, or 0 without calling anything when the
  // table is empty. fn may insert and remove: removed entries are not visited
  // again, entries added to a bucket not yet reached are visited, and growth
  // waits until the outermost ForEach returns.
  int32_t ForEach(Visitor fn, void* data);

  // Doubles the bucket array; on failure the table keeps its size.
  void Grow();

  int32_t Count() const { return count_; }
  int32_t BucketCount() const { return bucketCount_; }

 private:
  Entry* NewEntry();
  void DeleteEntry(Entry* e);
  uint32_t BucketOf(uintptr_t key, int32_t buckets) { return HashKey(key) % static_cast<uint32_t>(buckets); }
  Entry* Find(uintptr_t key);
  void GrowthTest();
  void Purge();  // unlinks entries removed during a ForEach

  Entry** buckets_ = nullptr;
  int32_t count_ = 0;
  int32_t bucketCount_ = 0;
  CoreGlobals* globals_;
  int32_t iterating_ = 0;  // depth of nested ForEach calls
  bool purgePending_ = false;
};

// Keys are NUL-terminated 8-bit strings, matched ASCII case-insensitively.
class StringKeyHashTable : public HashTable {
 public:
  // Flag bit 1: the table owns its keys and frees them with FreeMem.
  static constexpr uint8_t kOwnsKeys = 2;

  StringKeyHashTable(CoreGlobals* globals, int32_t bucketCount) : HashTable(globals, bucketCount) {}
  ~StringKeyHashTable() override { RemoveAll(); }

  uint32_t HashKey(uintptr_t key) override;
  bool KeysEqual(uintptr_t entryKey, uintptr_t key) override;
  void FreeEntry(uintptr_t key, uintptr_t value) override;

  uint8_t flags = 0;
};

// h = (h >> 28) ^ (h << 4) ^ c over the bytes, with 'a'..'z' folded to upper
// case first; bytes of 128 and above hash as they are.
uint32_t HashStringNoCase(const char* text);
