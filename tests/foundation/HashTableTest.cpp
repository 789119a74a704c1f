/*
 * Exercises a chained hash table with integer-sized keys and values: growth, replacement, removal,
 * iteration, allocation failure and case-insensitive string keys. A recording subclass observes
 * which pairs are released and can force long chains, while a scoped guard makes the allocator
 * fail on demand. Iteration results are collected into vectors, so bucket and chain order become
 * part of what is checked. Where a table draws on CoreGlobals, Init comes before its construction
 * and Release after its destruction.
 */
#include "foundation/HashTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

#include "foundation/ChunkAllocator.h"
#include "foundation/CoreGlobals.h"

namespace {

struct FailAfter {
  // n is the number of allocations that still succeed: 0 fails the next one, and 1 lets one
  // through. The destructor passes -1 to lift the limit, also when an ASSERT leaves the test
  // early, so later tests are not affected.
  explicit FailAfter(int64_t n) { AllocFailAfter(n); }
  ~FailAfter() { AllocFailAfter(-1); }
};

// Records every FreeEntry call; optionally hashes keys into few values so
// chains grow long.
class CountingTable : public HashTable {
 public:
  CountingTable(CoreGlobals* g, int32_t buckets, uint32_t spread = 0)
      : HashTable(g, buckets), spread_(spread) {}
  // The table is emptied here because a base class destructor no longer reaches this class's
  // FreeEntry, and the freed vector would already be gone by then.
  ~CountingTable() override { RemoveAll(); }
  uint32_t HashKey(uintptr_t key) override {
    // With spread = 3 all keys fall on the hash values 0, 1 and 2. A spread of 0 keeps the normal
    // hash, called by its qualified name to avoid recursion.
    return spread_ ? static_cast<uint32_t>(key % spread_) : HashTable::HashKey(key);
  }
  void FreeEntry(uintptr_t key, uintptr_t value) override { freed.push_back({key, value}); }
  std::vector<std::pair<uintptr_t, uintptr_t>> freed;

 private:
  uint32_t spread_;
};

std::vector<uintptr_t> Values(HashTable& t) {
  std::vector<uintptr_t> out;
  // A lambda without captures converts to a plain function pointer, so the vector travels through
  // the void pointer instead.
  t.ForEach([](uintptr_t v, void* d) { static_cast<std::vector<uintptr_t>*>(d)->push_back(v); }, &out);
  return out;
}

TEST(HashTableTest, GrowsWhenHalfFull) {
  HashTable t(nullptr, 15);
  for (uintptr_t k = 1; k <= 14; ++k) {
    ASSERT_TRUE(t.Insert(k, k));
    // 15 / 2 = 7 entries grow 15 -> 30; 30 / 2 = 15 entries grow 30 -> 60.
    EXPECT_EQ(t.BucketCount(), k < 7 ? 15 : 30) << k;
  }
  ASSERT_TRUE(t.Insert(15, 15));
  EXPECT_EQ(t.BucketCount(), 60);
  EXPECT_EQ(t.Count(), 15);
  // Two rounds of growth have relinked the entries by now, so each key is looked up again to show
  // that none was lost.
  for (uintptr_t k = 1; k <= 15; ++k) {
    uintptr_t v = 0;
    EXPECT_TRUE(t.Lookup(k, &v));
    EXPECT_EQ(v, k);
  }
}

TEST(HashTableTest, ForEachOrderBeforeAndAfterGrow) {
  HashTable t(nullptr, 15);
  // Multiples of 15 all land in bucket 0 of 15. Six entries stay just below the limit of 7, so the
  // chain can be seen before growth moves it.
  for (uintptr_t k : {0, 15, 30, 45, 60, 75}) t.Insert(k, k * 10);
  // One chain, newest first.
  EXPECT_EQ(Values(t), (std::vector<uintptr_t>{750, 600, 450, 300, 150, 0}));
  t.Insert(1, 10);  // 7 entries: 30 buckets
  ASSERT_EQ(t.BucketCount(), 30);
  // The chain is moved head first, so each new chain comes out reversed:
  // bucket 0 holds 0, 30, 60; bucket 1 holds 1; bucket 15 holds 15, 45, 75.
  EXPECT_EQ(Values(t), (std::vector<uintptr_t>{0, 300, 600, 10, 150, 450, 750}));
  EXPECT_EQ(t.ForEach([](uintptr_t, void*) {}, nullptr), 30);
}

TEST(HashTableTest, ReplaceFreesOldPairOnce) {
  CountingTable t(nullptr, 15);
  ASSERT_TRUE(t.Insert(5, 50));
  ASSERT_TRUE(t.Insert(5, 51));
  EXPECT_EQ(t.Count(), 1);
  ASSERT_EQ(t.freed.size(), 1u);
  // The replaced pair is reported with its old value 50. The new value must already be in the
  // table, not in the record.
  EXPECT_EQ(t.freed[0], std::make_pair(uintptr_t{5}, uintptr_t{50}));
  uintptr_t v = 0;
  EXPECT_TRUE(t.Lookup(5, &v));
  EXPECT_EQ(v, 51u);
  EXPECT_FALSE(t.Remove(6));
  EXPECT_EQ(t.freed.size(), 1u);
  // A failed lookup leaves the output alone, so a caller's preset default survives.
  uintptr_t untouched = 99;
  EXPECT_FALSE(t.Lookup(6, &untouched));
  EXPECT_EQ(untouched, 99u);
}

TEST(HashTableTest, EmptyTableResults) {
  CountingTable t(nullptr, 15);
  int calls = 0;
  EXPECT_EQ(t.ForEach([](uintptr_t, void* d) { ++*static_cast<int*>(d); }, &calls), 0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(t.RemoveAll(), 0);
  t.Insert(1, 2);
  t.Insert(2, 3);
  // The result is the number of buckets walked, not the number of entries removed. A table without
  // entries returns 0 from both ForEach and RemoveAll.
  EXPECT_EQ(t.RemoveAll(), 15);
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(t.freed.size(), 2u);
}

TEST(HashTableTest, DifferentialAgainstUnorderedMap) {
  for (uint32_t spread : {0u, 3u}) {
    SCOPED_TRACE(spread);
    CoreGlobals globals;
    globals.Init();
    {
      // The inner block destroys the table before globals.Release() runs, since the table was
      // built on those globals.
      CountingTable t(&globals, 15, spread);
      std::unordered_map<uintptr_t, uintptr_t> model;
      size_t expectedFrees = 0;
      std::mt19937 rng(777 + spread);
      for (int step = 0; step < 20000; ++step) {
        // Drawing from just 300 keys makes repeats common. Inserts are twice as frequent as
        // removals, so the table settles near 200 entries, and replacing, removing and missing all
        // occur often.
        uintptr_t key = rng() % 300;
        uintptr_t value = rng();
        switch (rng() % 4) {
          case 0:
          case 1: {
            auto it = model.find(key);
            if (it != model.end()) {
              ++expectedFrees;
              ASSERT_TRUE(t.Insert(key, value));
              // The model still holds the old value here. It is updated after the check, because
              // the comparison needs what the table was supposed to release.
              ASSERT_EQ(t.freed.back(), std::make_pair(key, it->second));
            } else {
              ASSERT_TRUE(t.Insert(key, value));
            }
            model[key] = value;
            break;
          }
          case 2: {
            bool present = model.erase(key) > 0;
            ASSERT_EQ(t.Remove(key), present);
            if (present) ++expectedFrees;
            break;
          }
          default: {
            uintptr_t v = 0;
            auto it = model.find(key);
            ASSERT_EQ(t.Lookup(key, &v), it != model.end());
            if (it != model.end()) {
              ASSERT_EQ(v, it->second);
            }
          }
        }
        ASSERT_EQ(t.Count(), static_cast<int32_t>(model.size()));
        ASSERT_EQ(t.freed.size(), expectedFrees);
        // This allows at most half as many entries as buckets, for example 7 in 15.
        ASSERT_LT(t.Count(), t.BucketCount() / 2 + 1);
      }
      std::vector<uintptr_t> seen = Values(t);
      EXPECT_EQ(seen.size(), model.size());
      t.RemoveAll();
      // RemoveAll must report the remaining entries once each, on top of those replaced or removed
      // earlier.
      EXPECT_EQ(t.freed.size(), expectedFrees + model.size());
    }
    globals.Release();
  }
}

struct MutatingVisit {
  HashTable* table;
  std::vector<uintptr_t> visited;
  // Turns false if the bucket count changes during the walk, which would move entries between
  // chains under the iteration.
  bool sizeHeld = true;
};

TEST(HashTableTest, ForEachToleratesInsertAndRemove) {
  HashTable t(nullptr, 15);
  for (uintptr_t k = 0; k <= 5; ++k) t.Insert(k, k);
  MutatingVisit visit{&t, {}, true};
  t.ForEach(
      [](uintptr_t v, void* d) {
        auto* m = static_cast<MutatingVisit*>(d);
        m->visited.push_back(v);
        // The first insertion brings the count to 7, which would normally trigger growth at once.
        // During ForEach it has to wait.
        m->table->Insert(v + 100, v + 100);  // may be a later bucket
        m->table->Remove(v + 1);             // often the next entry
        if (m->table->BucketCount() != 15) m->sizeHeld = false;
      },
      &visit);
  // Buckets in order: 0 (removes 1), 2 (removes 3), 4 (removes 5), then the
  // entries added in later buckets: 100 in bucket 10, 102 in 12, 104 in 14.
  // Their own additions (200, 202, 204 in buckets 5, 7, 9) are behind the walk.
  EXPECT_EQ(visit.visited, (std::vector<uintptr_t>{0, 2, 4, 100, 102, 104}));
  EXPECT_TRUE(visit.sizeHeld);
  // Nine entries remain: the originals 0, 2 and 4, and two generations of three additions each.
  EXPECT_EQ(t.Count(), 9);
  EXPECT_EQ(t.BucketCount(), 30);  // the deferred growth ran at the end
  for (uintptr_t k : {0, 2, 4, 100, 102, 104, 200, 202, 204}) EXPECT_TRUE(t.Lookup(k, nullptr)) << k;
  for (uintptr_t k : {1, 3, 5}) EXPECT_FALSE(t.Lookup(k, nullptr)) << k;
}

TEST(HashTableTest, ForEachToleratesRemoveAllAndNesting) {
  CountingTable t(nullptr, 15);
  for (uintptr_t k = 0; k < 5; ++k) t.Insert(k, k);
  struct State {
    CountingTable* t;
    int calls = 0;
    int inner = 0;
  } s{&t};
  t.ForEach(
      [](uintptr_t, void* d) {
        auto* st = static_cast<State*>(d);
        ++st->calls;
        // The inner walk sees all five entries before they are removed. The outer walk must then
        // stop without following a released entry, so its callback runs once.
        st->t->ForEach([](uintptr_t, void* d2) { ++static_cast<State*>(d2)->inner; }, st);
        st->t->RemoveAll();
      },
      &s);
  EXPECT_EQ(s.calls, 1);
  EXPECT_EQ(s.inner, 5);
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(t.freed.size(), 5u);
  EXPECT_TRUE(t.Insert(7, 7));
  EXPECT_EQ(Values(t), std::vector<uintptr_t>{7});
}

TEST(HashTableTest, OutOfMemoryLeavesTableUnchanged) {
  for (bool pooled : {false, true}) {
    SCOPED_TRACE(pooled);
    CoreGlobals globals;
    globals.Init();
    {
      HashTable t(pooled ? &globals : nullptr, 15);
      // Six entries are one short of the growth limit, so the next new key needs memory for both
      // its entry and a larger bucket array.
      for (uintptr_t k = 0; k < 6; ++k) ASSERT_TRUE(t.Insert(k, k));
      {
        FailAfter fail(0);
        EXPECT_FALSE(t.Insert(50, 50));
        EXPECT_TRUE(t.Insert(3, 33));  // a replacement needs no memory
      }
      EXPECT_EQ(t.Count(), 6);
      EXPECT_FALSE(t.Lookup(50, nullptr));
      {
        FailAfter fail(1);  // the entry, but not the bigger bucket array
        // Failure to grow does not fail the insertion: the entry is stored and the table carries
        // on with 15 buckets, over its usual limit.
        EXPECT_TRUE(t.Insert(6, 6));
      }
      EXPECT_EQ(t.BucketCount(), 15);
      EXPECT_EQ(t.Count(), 7);
      EXPECT_TRUE(t.Insert(6, 66));  // the growth test runs again
      EXPECT_EQ(t.BucketCount(), 30);
      EXPECT_EQ(Values(t), (std::vector<uintptr_t>{0, 1, 2, 33, 4, 5, 66}));
    }
    globals.Release();
  }
}

TEST(HashTableTest, NoBucketsMeansAlwaysEmpty) {
  FailAfter fail(0);
  HashTable t(nullptr, 15);
  // Allocation works again from here on, so the failures below come from the absent bucket array
  // and not from the guard.
  AllocFailAfter(-1);
  EXPECT_EQ(t.BucketCount(), 0);
  EXPECT_FALSE(t.Insert(1, 1));
  EXPECT_FALSE(t.Lookup(1, nullptr));
  EXPECT_FALSE(t.Remove(1));
  EXPECT_EQ(t.ForEach([](uintptr_t, void*) {}, nullptr), 0);
}

TEST(HashTableTest, HashStringNoCase) {
  struct Case {
    const char* text;
    uint32_t hash;
  };
  // Each step shifts the hash left by 4 and adds the upper-cased byte: "ab" gives 0x41 * 16 + 0x42
  // = 0x452. Bytes count as unsigned, so 0xE9 is not sign-extended. That literal is split because
  // the hex escape would otherwise take in the following a as a digit.
  const Case cases[] = {
      {"", 0},
      {"A", 0x41},
      {"a", 0x41},
      {"ab", 0x452},
      {"AB", 0x452},
      {"\xE9", 0xE9},
      {"\xE9"
       "a",
       0xED1},
      {"onClipEvent", 0x8C406A13},  // long enough for the top bits to fold back
  };
  for (const Case& c : cases) EXPECT_EQ(HashStringNoCase(c.text), c.hash) << c.text;
  EXPECT_EQ(HashStringNoCase(nullptr), 0u);
}

char* Dup(const char* s) {
  size_t n = std::strlen(s) + 1;
  // The copy includes the terminator and comes from AllocMem, so a table that owns its keys can
  // release it.
  char* p = static_cast<char*>(AllocMem(n));
  std::memcpy(p, s, n);
  return p;
}

TEST(HashTableTest, StringKeysIgnoreAsciiCase) {
  StringKeyHashTable t(nullptr, 15);
  t.flags = StringKeyHashTable::kOwnsKeys;  // owned keys are freed on replace, remove and destruction
  ASSERT_TRUE(t.Insert(reinterpret_cast<uintptr_t>(Dup("Name")), 1));
  ASSERT_TRUE(t.Insert(reinterpret_cast<uintptr_t>(Dup("NAME")), 2));
  uintptr_t v = 0;
  // Lookups and removals take string literals even here, as they do not hand ownership of the key
  // to the table.
  EXPECT_TRUE(t.Lookup(reinterpret_cast<uintptr_t>("name"), &v));
  EXPECT_EQ(v, 2u);
  EXPECT_EQ(t.Count(), 1);
  ASSERT_TRUE(t.Insert(reinterpret_cast<uintptr_t>(Dup("caf\xE9")), 3));
  // Only ASCII letters are folded. 0xC9 and 0xE9 stay different bytes, while CAF and caf match.
  EXPECT_FALSE(t.Lookup(reinterpret_cast<uintptr_t>("CAF\xC9"), nullptr));
  EXPECT_TRUE(t.Lookup(reinterpret_cast<uintptr_t>("CAF\xE9"), nullptr));
  EXPECT_FALSE(t.Remove(reinterpret_cast<uintptr_t>("CAF\xC9")));
  EXPECT_TRUE(t.Remove(reinterpret_cast<uintptr_t>("Caf\xE9")));
  // "NAME" is left in the table on purpose, so the destructor has an owned key to release.
  EXPECT_EQ(t.Count(), 1);
}

TEST(HashTableTest, BorrowedStringKeysAreNotFreed) {
  StringKeyHashTable t(nullptr, 15);
  // Static storage keeps the borrowed key alive longer than the table that points to it.
  static const char kKey[] = "x";
  ASSERT_TRUE(t.Insert(reinterpret_cast<uintptr_t>(kKey), 1));
  ASSERT_TRUE(t.Insert(reinterpret_cast<uintptr_t>(kKey), 2));  // FreeMem of a static would crash
  EXPECT_TRUE(t.Remove(reinterpret_cast<uintptr_t>("X")));
}

}  // namespace
