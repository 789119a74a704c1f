// Process-wide allocator and the fixed-size block pools it is built from.
//
// Small requests (up to 1024 bytes) come from seven size-class pools of blocks
// carved out of large chunks; larger ones go to the system heap. Pools are also
// used directly for records made and freed in great numbers. Every payload is
// 16-byte aligned; each block carries one pointer in front of it naming its
// chunk, so freeing needs no search.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

void* AllocMem(size_t n);
void FreeMem(void* p);

// Test hook: after `n` more successful AllocMem calls every call fails (returns
// null) until the hook is disarmed with a negative n. Lets tests check that an
// operation leaves its object unchanged when memory runs out. Direct
// ChunkPool/LockedChunkPool allocations count as allocations too.
void AllocFailAfter(int64_t n);

// How many allocations have been asked for so far: AllocMem calls and direct
// ChunkPool/LockedChunkPool allocations, failed ones included. For benchmarks
// that count allocations per operation on one thread: the calling thread's
// are all counted, those of other threads may be missing (with the thread
// caches below, until those threads end).
uint64_t AllocMemCallCount();

// Each thread keeps a few free blocks per size class of its own, so most
// AllocMem/FreeMem calls take no lock; blocks held there count as in use by
// their chunks. This returns the calling thread's blocks to the pools, which
// makes the pools' chunk counts exact again. A thread's blocks are returned
// when it ends.
void AllocMemFlushThreadCache();

// Whether AllocMem has those caches. Not under mingw, whose thread_local
// storage is reached through a runtime call costlier than the lock the cache
// saves, and torn down before thread_local destructors run.
#if defined(QVX_ALLOC_PASSTHROUGH) || defined(_WIN32)
inline constexpr bool kAllocMemThreadCache = false;
#else
inline constexpr bool kAllocMemThreadCache = true;
#endif

// A pool of equal-sized blocks. Not locked: its owner serialises it.
class ChunkPool {
 public:
  struct Chunk;

  constexpr ChunkPool() = default;
  ChunkPool(const ChunkPool&) = delete;
  ChunkPool& operator=(const ChunkPool&) = delete;
  // Returns only the spare chunk memory (no block lives there); owners
  // release their chunks with FreeAll.
  ~ChunkPool();

  // Sets up an empty pool. blockSize is the payload size; blocksPerChunk is
  // capped so no chunk holds more than 65000 bytes of blocks. The tag is written
  // at the head of every chunk so a chunk can be recognised in a memory dump.
  void Init(uint32_t blockSize, uint32_t blocksPerChunk, bool keepEmpty, uint32_t tag);

  // A 16-byte aligned payload of at least the block size, or null.
  void* Alloc();
  // Returns a payload from Alloc of this pool; null does nothing.
  void Free(void* payload);
  // Releases every chunk (outstanding payloads become invalid).
  void FreeAll();
  // Releases every chunk with no block in use.
  void FreeEmptyChunks();

  uint32_t Stride() const { return stride_; }
  uint32_t BlocksPerChunk() const { return blocksPerChunk_; }
  uint32_t BlockSize() const { return blockSize_; }
  // Number of chunks the pool holds (for tests and statistics).
  uint32_t ChunkCount() const { return chunkCount_; }
  // Blocks handed out and not yet given back, summed over the chunks.
  uint64_t BlocksInUse() const;

  // The chunk a payload of any pool lives in, and that chunk's pool.
  static ChunkPool* OwnerOf(const void* payload);

 private:
  friend class ChunkAllocator;
  friend class LockedChunkPool;
  friend struct ThreadCacheAccess;
  void* AllocBlock();  // Alloc without the failure hook.
  Chunk* AddChunk();
  void FreeChunk(Chunk* chunk);
  void LinkAvailable(Chunk* chunk);
  void UnlinkAvailable(Chunk* chunk);

  uint32_t blockSize_ = 0;
  uint32_t stride_ = 0;
  uint32_t blocksPerChunk_ = 0;
  uint32_t tag_ = 0;
  uint64_t nextIndex_ = 0;  // 64-bit so the creation order never wraps.
  bool keepEmpty_ = false;
  uint32_t chunkCount_ = 0;
  Chunk* first_ = nullptr;  // All chunks, in creation order.
  Chunk* last_ = nullptr;
  // Chunks with a free block, oldest first. The head serves the next
  // allocation, so allocation drifts back to the oldest chunks and newer ones
  // empty out and are released.
  Chunk* available_ = nullptr;
  // The memory of the chunk released last, kept for the next AddChunk so a
  // pool whose only block comes and goes does not go to the system heap each
  // time. It is no longer a chunk of the pool; FreeAll and FreeEmptyChunks
  // return it to the system.
  Chunk* spare_ = nullptr;
};

// A ChunkPool with a lock of its own, for pools shared between threads.
class LockedChunkPool {
 public:
  LockedChunkPool() = default;
  void Init(uint32_t blockSize, uint32_t blocksPerChunk, bool keepEmpty, uint32_t tag);
  void* Alloc();
  void Free(void* payload);
  void FreeEmptyChunks();
  // Frees all chunks; the pool can be initialised again afterwards.
  void Destroy();
  uint32_t BlockSize() const { return pool_.BlockSize(); }
  uint32_t ChunkCount();

 private:
  std::mutex lock_;
  ChunkPool pool_;
};

// The allocator's lock. Critical sections are a few pointer moves, so a
// test-and-set lock with a plain-store release costs less than a mutex, whose
// unlock is a second atomic read-modify-write. Waiters yield after a short spin.
class SpinLock {
 public:
  void lock() {
    while (locked_.exchange(true, std::memory_order_acquire)) {
      for (int spins = 0; locked_.load(std::memory_order_relaxed); ++spins) {
        if (spins > 64) std::this_thread::yield();
      }
    }
  }
  void unlock() { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};

// Seven size-class pools under one lock, and the system heap above them.
class ChunkAllocator {
 public:
  static constexpr int kPoolCount = 7;
  // Largest request a pool serves.
  static constexpr size_t kMaxPooled = 1024;
  // Requests above this are refused outright, which also keeps every header
  // computation far from overflow.
  static constexpr size_t kMaxRequest = size_t{1} << 40;

  ChunkAllocator();
  ~ChunkAllocator() { Shutdown(); }
  ChunkAllocator(const ChunkAllocator&) = delete;
  ChunkAllocator& operator=(const ChunkAllocator&) = delete;

  // Re-creates the seven empty pools (releasing any chunks they held).
  void Init();
  // Releases every chunk of the seven pools.
  void Shutdown();

  // The first size class that n fits, or null above 1024 bytes.
  ChunkPool* PoolFor(size_t n);
  // The pool a block from Alloc came from, or null for a system-heap block.
  ChunkPool* PoolOf(const void* p);
  ChunkPool* Pool(int index) { return &pools_[index]; }

  void* Alloc(size_t n);
  void Free(void* p);

  // One pool's chunks and blocks in use, read under the lock (safe while
  // other threads allocate). Blocks in threads' caches count as in use.
  struct PoolStats {
    uint32_t chunks;
    uint64_t blocksInUse;
  };
  PoolStats Stats(int index);

  // The process-wide instance behind AllocMem/FreeMem. Its Init and Shutdown
  // first empty the calling thread's cache; other threads that used AllocMem
  // must have ended or flushed theirs.
  static ChunkAllocator& Instance();

 private:
  // The per-thread cache's refills, drains and flushes.
  friend struct ThreadCacheAccess;

  SpinLock lock_;
  bool threadCached_ = false;  // the instance behind AllocMem
  ChunkPool pools_[kPoolCount];
};
