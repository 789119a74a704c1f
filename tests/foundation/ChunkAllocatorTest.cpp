#include "foundation/ChunkAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

bool Aligned16(const void* p) {
  return reinterpret_cast<uintptr_t>(p) % 16 == 0;
}

// Arms the failure hook for one scope, so a failing test cannot leave it armed.
struct FailAfter {
  explicit FailAfter(int64_t n) { AllocFailAfter(n); }
  ~FailAfter() { AllocFailAfter(-1); }
};

TEST(ChunkAllocatorTest, SizeClasses) {
  struct Case {
    size_t n;
    int pool;  // -1: system heap
  };
  const Case cases[] = {{0, 0},   {1, 0},   {16, 0},   {17, 1},    {32, 1},   {33, 2},
                        {64, 2},  {65, 3},  {128, 3},  {129, 4},   {256, 4},  {257, 5},
                        {512, 5}, {513, 6}, {1024, 6}, {1025, -1}, {4096, -1}};
  ChunkAllocator alloc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    ChunkPool* expected = c.pool < 0 ? nullptr : alloc.Pool(c.pool);
    EXPECT_EQ(alloc.PoolFor(c.n), expected);
    void* p = alloc.Alloc(c.n);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Aligned16(p));
    EXPECT_EQ(alloc.PoolOf(p), expected);
    if (expected) {
      EXPECT_EQ(expected->ChunkCount(), 1u);
    }
    std::memset(p, 0xAB, c.n);
    alloc.Free(p);
    // Pools of the allocator keep no empty chunks.
    if (expected) {
      EXPECT_EQ(expected->ChunkCount(), 0u);
    }
  }
  alloc.Shutdown();
}

TEST(ChunkAllocatorTest, AbsurdSizesReturnNull) {
  ChunkAllocator alloc;
  for (size_t n : {ChunkAllocator::kMaxRequest + 1, SIZE_MAX, SIZE_MAX - 3, SIZE_MAX - 16}) {
    EXPECT_EQ(alloc.Alloc(n), nullptr);
    EXPECT_EQ(AllocMem(n), nullptr);
  }
  FreeMem(nullptr);
  alloc.Free(nullptr);
}

TEST(ChunkAllocatorTest, AllocMemResultsAreAlignedAndDistinct) {
  std::vector<unsigned char*> blocks;
  for (size_t n = 0; n <= 2100; n += 7) {
    auto* p = static_cast<unsigned char*>(AllocMem(n));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Aligned16(p)) << n;
    std::memset(p, static_cast<int>(n & 0xFF), n);
    blocks.push_back(p);
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    size_t n = i * 7;
    for (size_t k = 0; k < n; ++k) ASSERT_EQ(blocks[i][k], n & 0xFF) << n;
    FreeMem(blocks[i]);
  }
}

TEST(ChunkAllocatorTest, FailureHookCountsSuccesses) {
  FailAfter fail(2);
  void* a = AllocMem(8);
  void* b = AllocMem(2000);
  void* c = AllocMem(8);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(AllocMem(8), nullptr);
  AllocFailAfter(-1);
  void* d = AllocMem(8);
  EXPECT_NE(d, nullptr);
  FreeMem(a);
  FreeMem(b);
  FreeMem(d);
}

TEST(ChunkPoolTest, StrideAndChunkCap) {
  ChunkPool pool;
  pool.Init(1028, 1000, false, 0x07070707);
  EXPECT_EQ(pool.Stride() % 16, 0u);
  EXPECT_GE(pool.Stride(), 1028u + sizeof(void*));
  EXPECT_EQ(pool.BlocksPerChunk(), 62u);  // 65000 bytes of blocks at most
  EXPECT_LE(pool.BlocksPerChunk() * pool.Stride(), 65000u);

  pool.Init(100, 3, false, 1);
  EXPECT_EQ(pool.BlocksPerChunk(), 3u);  // below the cap the request holds
}

TEST(ChunkPoolTest, EmptyChunkReleasedUnlessKept) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    ChunkPool pool;
    pool.Init(24, 10, keep, 0x74747474);
    void* p = pool.Alloc();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Aligned16(p));
    EXPECT_EQ(ChunkPool::OwnerOf(p), &pool);
    EXPECT_EQ(pool.ChunkCount(), 1u);
    pool.Free(p);
    EXPECT_EQ(pool.ChunkCount(), keep ? 1u : 0u);
    pool.FreeEmptyChunks();
    EXPECT_EQ(pool.ChunkCount(), 0u);
    pool.FreeAll();
  }
}

TEST(ChunkPoolTest, FreedBlockOfFirstChunkIsReused) {
  ChunkPool pool;
  pool.Init(32, 4, false, 2);
  std::vector<void*> blocks;
  for (int i = 0; i < 8; ++i) blocks.push_back(pool.Alloc());
  EXPECT_EQ(pool.ChunkCount(), 2u);
  pool.Free(blocks[1]);
  EXPECT_EQ(pool.Alloc(), blocks[1]);
  EXPECT_EQ(pool.ChunkCount(), 2u);
  pool.FreeAll();
}

TEST(ChunkPoolTest, AllocationDriftsToOldestChunk) {
  ChunkPool pool;
  pool.Init(16, 2, false, 3);
  std::vector<void*> b;
  for (int i = 0; i < 6; ++i) b.push_back(pool.Alloc());  // chunks {0,1} {2,3} {4,5}
  ASSERT_EQ(pool.ChunkCount(), 3u);
  pool.Free(b[5]);  // newest chunk first,
  pool.Free(b[0]);  // then the oldest: the oldest serves next.
  EXPECT_EQ(pool.Alloc(), b[0]);
  EXPECT_EQ(pool.Alloc(), b[5]);
  // A new chunk is made only when every chunk is full.
  void* extra = pool.Alloc();
  EXPECT_EQ(pool.ChunkCount(), 4u);
  // Emptying a middle chunk releases it and leaves the rest intact.
  pool.Free(b[2]);
  pool.Free(b[3]);
  EXPECT_EQ(pool.ChunkCount(), 3u);
  ASSERT_NE(extra, nullptr);
  EXPECT_NE(pool.Alloc(), nullptr);  // the free block of the newest chunk
  EXPECT_EQ(pool.ChunkCount(), 3u);
  pool.FreeAll();
}

TEST(ChunkPoolTest, RandomChurnKeepsBlocksIntact) {
  ChunkPool pool;
  pool.Init(40, 7, false, 4);
  std::mt19937 rng(12345);
  struct Live {
    uint32_t* p;
    uint32_t stamp;
  };
  std::vector<Live> live;
  uint32_t stamp = 0;
  for (int step = 0; step < 20000; ++step) {
    if (live.empty() || rng() % 100 < 55) {
      auto* p = static_cast<uint32_t*>(pool.Alloc());
      ASSERT_NE(p, nullptr);
      ASSERT_TRUE(Aligned16(p));
      ++stamp;
      for (int k = 0; k < 10; ++k) p[k] = stamp;
      live.push_back({p, stamp});
    } else {
      size_t i = rng() % live.size();
      for (int k = 0; k < 10; ++k) ASSERT_EQ(live[i].p[k], live[i].stamp);
      pool.Free(live[i].p);
      live[i] = live.back();
      live.pop_back();
    }
    // Every chunk kept holds a live block.
    ASSERT_LE(pool.ChunkCount(), live.size());
  }
  for (Live& l : live) pool.Free(l.p);
  EXPECT_EQ(pool.ChunkCount(), 0u);
}

TEST(ChunkPoolTest, FailureHookAppliesToPools) {
  ChunkPool pool;
  pool.Init(16, 4, false, 5);
  LockedChunkPool locked;
  locked.Init(16, 4, false, 6);
  {
    FailAfter fail(0);
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_EQ(locked.Alloc(), nullptr);
  }
  void* p = locked.Alloc();
  EXPECT_NE(p, nullptr);
  locked.Free(p);
  EXPECT_EQ(locked.ChunkCount(), 0u);
  locked.Destroy();
}

TEST(ChunkAllocatorTest, StressManyThreads) {
  // Every path shared between threads: AllocMem, a locked pool and a pooled
  // allocator instance (pooled even when AllocMem passes through to malloc).
  ChunkAllocator shared;
  LockedChunkPool locked;
  locked.Init(48, 64, false, 0x74747474);
  auto worker = [&](uint32_t id) {
    std::mt19937 rng(id);
    struct Live {
      unsigned char* p;
      size_t n;
      int kind;
    };
    std::vector<Live> live;
    for (int step = 0; step < 20000; ++step) {
      if (live.size() < 200 && (live.empty() || rng() % 2)) {
        int kind = static_cast<int>(rng() % 3);
        size_t n = kind == 1 ? 48 : rng() % 1500;
        unsigned char* p = static_cast<unsigned char*>(kind == 0   ? AllocMem(n)
                                                       : kind == 1 ? locked.Alloc()
                                                                   : shared.Alloc(n));
        if (!p) continue;
        std::memset(p, static_cast<int>(id), n);
        live.push_back({p, n, kind});
      } else {
        size_t i = rng() % live.size();
        Live l = live[i];
        for (size_t k = 0; k < l.n; ++k)
          if (l.p[k] != static_cast<unsigned char>(id)) {
            ADD_FAILURE() << "block overwritten";
            break;
          }
        if (l.kind == 0)
          FreeMem(l.p);
        else if (l.kind == 1)
          locked.Free(l.p);
        else
          shared.Free(l.p);
        live[i] = live.back();
        live.pop_back();
      }
    }
    for (Live& l : live) {
      if (l.kind == 0)
        FreeMem(l.p);
      else if (l.kind == 1)
        locked.Free(l.p);
      else
        shared.Free(l.p);
    }
  };
  std::vector<std::thread> threads;
  for (uint32_t t = 1; t <= 4; ++t) threads.emplace_back(worker, t);
  for (auto& t : threads) t.join();
  EXPECT_EQ(locked.ChunkCount(), 0u);
  for (int i = 0; i < ChunkAllocator::kPoolCount; ++i) EXPECT_EQ(shared.Pool(i)->ChunkCount(), 0u);
  locked.Destroy();
}

// ---- The per-thread cache in front of AllocMem/FreeMem ----

// Blocks in use in each pool of the process-wide allocator, after the calling
// thread's cache went back.
std::vector<uint64_t> InUseAfterFlush() {
  AllocMemFlushThreadCache();
  std::vector<uint64_t> used;
  for (int i = 0; i < ChunkAllocator::kPoolCount; ++i)
    used.push_back(ChunkAllocator::Instance().Stats(i).blocksInUse);
  return used;
}

// One request size per pool, and one for the system heap.
const size_t kCacheSizes[] = {8, 32, 50, 100, 200, 500, 1000, 3000};

struct Block {
  unsigned char* p;
  size_t n;
  unsigned char fill;
};

std::vector<Block> AllocFilled(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Block> blocks;
  for (size_t i = 0; i < count; ++i) {
    size_t n = kCacheSizes[rng() % std::size(kCacheSizes)];
    auto* p = static_cast<unsigned char*>(AllocMem(n));
    if (!p) break;
    auto fill = static_cast<unsigned char>(rng());
    std::memset(p, fill, n);
    blocks.push_back({p, n, fill});
  }
  return blocks;
}

// Checks each block's contents and frees it; false when one was overwritten.
bool CheckAndFree(const std::vector<Block>& blocks) {
  bool intact = true;
  for (const Block& b : blocks) {
    for (size_t k = 0; k < b.n; ++k) intact &= b.p[k] == b.fill;
    FreeMem(b.p);
  }
  return intact;
}

TEST(ThreadCacheTest, FlushMakesAccountingExact) {
  const std::vector<uint64_t> before = InUseAfterFlush();
  // Enough blocks to overflow every cache and fill several chunks of the
  // larger pools; freed in a different order than made.
  std::vector<Block> blocks = AllocFilled(6000, 1);
  ASSERT_EQ(blocks.size(), 6000u);
  std::mt19937 rng(2);
  std::shuffle(blocks.begin(), blocks.end(), rng);
  EXPECT_TRUE(CheckAndFree(blocks));
  EXPECT_EQ(InUseAfterFlush(), before);
  // Pools no one else uses are left without a chunk.
  for (int i = 0; i < ChunkAllocator::kPoolCount; ++i) {
    if (before[i] == 0) {
      EXPECT_EQ(ChunkAllocator::Instance().Stats(i).chunks, 0u) << "pool " << i;
    }
  }
}

TEST(ThreadCacheTest, EndingThreadReturnsItsBlocks) {
  const std::vector<uint64_t> before = InUseAfterFlush();
  bool heldWhileRunning = false;
  std::thread worker([&] {
    EXPECT_TRUE(CheckAndFree(AllocFilled(500, 3)));
    // Until the thread ends its cache keeps some of the blocks.
    std::vector<uint64_t> running;
    for (int i = 0; i < ChunkAllocator::kPoolCount; ++i)
      running.push_back(ChunkAllocator::Instance().Stats(i).blocksInUse);
    heldWhileRunning = running != before;
  });
  worker.join();
  EXPECT_EQ(heldWhileRunning, kAllocMemThreadCache);
  EXPECT_EQ(InUseAfterFlush(), before);
}

TEST(ThreadCacheTest, BlocksFreedOnAnotherThread) {
  const std::vector<uint64_t> before = InUseAfterFlush();
  std::vector<Block> blocks;
  std::thread maker([&] { blocks = AllocFilled(3000, 4); });
  maker.join();
  ASSERT_EQ(blocks.size(), 3000u);
  bool intact = false;
  std::thread freer([&] { intact = CheckAndFree(blocks); });
  freer.join();
  EXPECT_TRUE(intact);
  EXPECT_EQ(InUseAfterFlush(), before);
}

TEST(ThreadCacheTest, FailureHookFailsTheNthCallWithBlocksCached) {
  // A block of the class is cached, so the next request would take no lock.
  FreeMem(AllocMem(24));
  uint64_t calls = AllocMemCallCount();
  void* first;
  void* second;
  {
    FailAfter fail(1);
    first = AllocMem(24);
    second = AllocMem(24);
  }
  void* third = AllocMem(24);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(AllocMemCallCount() - calls, 3u);  // failed calls count too
  FreeMem(first);
  FreeMem(third);
}

// Producers hand blocks to consumers that free them, so every cache both
// drains blocks it never made and refills from pools others gave back to.
TEST(ThreadCacheTest, CrossThreadFreeStress) {
  const std::vector<uint64_t> before = InUseAfterFlush();
  std::mutex lock;
  std::vector<Block> queue;
  bool intact = true;
  constexpr int kProducers = 3;
  std::atomic<int> producing{kProducers};
  auto produce = [&](uint32_t seed) {
    for (int round = 0; round < 40; ++round) {
      std::vector<Block> made = AllocFilled(100, seed * 1000 + static_cast<uint32_t>(round));
      std::lock_guard<std::mutex> hold(lock);
      queue.insert(queue.end(), made.begin(), made.end());
    }
    producing.fetch_sub(1);
  };
  auto consume = [&] {
    for (;;) {
      bool last = producing.load() == 0;
      std::vector<Block> taken;
      {
        std::lock_guard<std::mutex> hold(lock);
        taken.swap(queue);
      }
      bool ok = CheckAndFree(taken);
      if (!ok) {
        std::lock_guard<std::mutex> hold(lock);
        intact = false;
      }
      if (last && taken.empty()) return;
      if (taken.empty()) std::this_thread::yield();
    }
  };
  std::vector<std::thread> threads;
  for (uint32_t t = 1; t <= kProducers; ++t) threads.emplace_back(produce, t);
  for (int t = 0; t < 2; ++t) threads.emplace_back(consume);
  for (auto& t : threads) t.join();
  EXPECT_TRUE(intact);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(InUseAfterFlush(), before);
}

}  // namespace
