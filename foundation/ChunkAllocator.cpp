#include "foundation/ChunkAllocator.h"

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <new>

static_assert(alignof(std::max_align_t) >= 16, "the system heap must return 16-byte aligned blocks");

namespace {
std::atomic<int64_t> gFailAfter{-1};
std::atomic<uint64_t> gAllocCalls{0};

constexpr size_t kAlign = 16;
constexpr size_t kOwnerSize = sizeof(void*);
constexpr uint32_t kMaxChunkBlockBytes = 65000;
// A pool block size past which Init gives a pool that never allocates.
constexpr uint32_t kMaxBlockSize = 1u << 30;

constexpr size_t RoundUp(size_t n, size_t to) {
  return (n + to - 1) / to * to;
}

// System-heap blocks of the allocator carry a 16-byte header: the request
// size, then this marker where a pooled block has its chunk pointer. Chunks
// are 16-byte aligned, so no chunk pointer can equal it.
constexpr uintptr_t kHeapMarker = 1;
constexpr size_t kHeapHeader = 16;

struct FreeBlock {
  FreeBlock* next;
};

// Each thread's own free blocks per size class, in front of the process-wide
// allocator's pools.
struct CacheBin {
  FreeBlock* head;
  uint32_t count;
  // 0 until the flush at the thread's end is arranged, and again once it has
  // run, so both states take the slow paths.
  uint32_t limit;
};
struct ThreadCache {
  CacheBin bins[ChunkAllocator::kPoolCount];
  // The thread's allocation calls, kept here rather than in a shared counter
  // whose cache line every allocating thread would pull over.
  uint64_t allocCalls;
  bool started;  // the flush at the thread's end is arranged
};
// Constant-initialised and trivially destructible, so reaching it costs no
// first-use check.
constinit thread_local ThreadCache tCache{};

// Every allocation path asks this once, so it also keeps the count. Without
// the thread caches the count is shared: a plain load and store, not a locked
// add, as allocations racing on other threads may go uncounted.
[[gnu::noinline]] bool CountDownToFailure(int64_t left) {
  while (left >= 0) {
    if (left == 0) return true;
    if (gFailAfter.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return false;
  }
  return false;
}

inline bool ShouldFail() {
  if (kAllocMemThreadCache)
    ++tCache.allocCalls;
  else
    gAllocCalls.store(gAllocCalls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  int64_t left = gFailAfter.load(std::memory_order_relaxed);
  return left >= 0 && CountDownToFailure(left);
}
}  // namespace

struct ChunkPool::Chunk {
  uint32_t tag;
  uint32_t used;
  ChunkPool* pool;
  Chunk* next;  // creation order
  Chunk* prev;
  Chunk* nextAvailable;  // chunks with a free block, oldest first
  Chunk* prevAvailable;
  FreeBlock* freeList;  // blocks given back, most recent first
  uint32_t fresh;       // blocks from this index on were never handed out
  uint64_t index;
  bool available;
};

namespace {
constexpr size_t kChunkHeader = RoundUp(sizeof(ChunkPool::Chunk), kAlign);

// Block i of a chunk: its owner word sits right before its payload, and the
// payloads are 16-byte aligned because the header and the stride are.
inline char* PayloadAt(ChunkPool::Chunk* chunk, uint32_t i, uint32_t stride) {
  return reinterpret_cast<char*>(chunk) + kChunkHeader + kAlign + size_t{i} * stride;
}
inline ChunkPool::Chunk*& OwnerWord(void* payload) {
  return *reinterpret_cast<ChunkPool::Chunk**>(static_cast<char*>(payload) - kOwnerSize);
}
}  // namespace

uint64_t AllocMemCallCount() {
  uint64_t calls = gAllocCalls.load(std::memory_order_relaxed);
  return kAllocMemThreadCache ? calls + tCache.allocCalls : calls;
}

void AllocFailAfter(int64_t n) {
  gFailAfter.store(n < 0 ? -1 : n, std::memory_order_relaxed);
}

// ---- ChunkPool ----

ChunkPool::~ChunkPool() {
  std::free(spare_);
}

void ChunkPool::Init(uint32_t blockSize, uint32_t blocksPerChunk, bool keepEmpty, uint32_t tag) {
  std::free(spare_);
  spare_ = nullptr;
  blockSize_ = blockSize;
  // Room for the owner word, and a stride that keeps every payload aligned; a
  // payload must also hold the free-list link.
  size_t payload = blockSize < sizeof(FreeBlock) ? sizeof(FreeBlock) : blockSize;
  stride_ = blockSize > kMaxBlockSize ? 0 : static_cast<uint32_t>(RoundUp(payload + kOwnerSize, kAlign));
  uint32_t cap = stride_ ? kMaxChunkBlockBytes / stride_ : 0;
  if (stride_ && cap == 0) cap = 1;  // Blocks above the cap still get one per chunk.
  blocksPerChunk_ = blocksPerChunk < cap ? blocksPerChunk : cap;
  tag_ = tag;
  nextIndex_ = 0;
  keepEmpty_ = keepEmpty;
  chunkCount_ = 0;
  first_ = last_ = available_ = nullptr;
}

ChunkPool* ChunkPool::OwnerOf(const void* payload) {
  return OwnerWord(const_cast<void*>(payload))->pool;
}

ChunkPool::Chunk* ChunkPool::AddChunk() {
  if (blocksPerChunk_ == 0) return nullptr;
  size_t bytes = kChunkHeader + kOwnerSize + size_t{blocksPerChunk_} * stride_;
  void* raw = spare_ ? spare_ : std::malloc(bytes);
  spare_ = nullptr;
  if (!raw) return nullptr;
  Chunk* chunk = static_cast<Chunk*>(raw);
  chunk->tag = tag_;
  chunk->used = 0;
  chunk->pool = this;
  chunk->next = nullptr;
  chunk->prev = last_;
  chunk->nextAvailable = chunk->prevAvailable = nullptr;
  chunk->index = nextIndex_++;
  chunk->available = false;
  if (last_)
    last_->next = chunk;
  else
    first_ = chunk;
  last_ = chunk;
  ++chunkCount_;
  // Untouched blocks are handed out in address order from `fresh`, as a free
  // list threaded in address order would, without touching every block of a
  // new chunk: a pool whose only block comes and goes adds a chunk each time.
  chunk->freeList = nullptr;
  chunk->fresh = 0;
  LinkAvailable(chunk);
  return chunk;
}

void ChunkPool::LinkAvailable(Chunk* chunk) {
  // Kept sorted by age. A chunk that regains a free block is usually one of the
  // oldest (allocation fills from the front), so the walk is short.
  Chunk* before = nullptr;
  Chunk* after = available_;
  while (after && after->index < chunk->index) {
    before = after;
    after = after->nextAvailable;
  }
  chunk->prevAvailable = before;
  chunk->nextAvailable = after;
  if (before)
    before->nextAvailable = chunk;
  else
    available_ = chunk;
  if (after) after->prevAvailable = chunk;
  chunk->available = true;
}

void ChunkPool::UnlinkAvailable(Chunk* chunk) {
  if (!chunk->available) return;
  if (chunk->prevAvailable)
    chunk->prevAvailable->nextAvailable = chunk->nextAvailable;
  else
    available_ = chunk->nextAvailable;
  if (chunk->nextAvailable) chunk->nextAvailable->prevAvailable = chunk->prevAvailable;
  chunk->nextAvailable = chunk->prevAvailable = nullptr;
  chunk->available = false;
}

void ChunkPool::FreeChunk(Chunk* chunk) {
  UnlinkAvailable(chunk);
  if (chunk->prev)
    chunk->prev->next = chunk->next;
  else
    first_ = chunk->next;
  if (chunk->next)
    chunk->next->prev = chunk->prev;
  else
    last_ = chunk->prev;
  --chunkCount_;
  std::free(spare_);
  spare_ = chunk;
}

void* ChunkPool::AllocBlock() {
  if (!available_ && !AddChunk()) return nullptr;
  Chunk* chunk = available_;
  void* block;
  if (FreeBlock* given = chunk->freeList) {
    chunk->freeList = given->next;
    block = given;
  } else {
    char* payload = PayloadAt(chunk, chunk->fresh++, stride_);
    OwnerWord(payload) = chunk;
    block = payload;
  }
  ++chunk->used;
  if (!chunk->freeList && chunk->fresh == blocksPerChunk_) UnlinkAvailable(chunk);
  return block;
}

void* ChunkPool::Alloc() {
  if (ShouldFail()) return nullptr;
  return AllocBlock();
}

void ChunkPool::Free(void* payload) {
  if (!payload) return;
  Chunk* chunk = OwnerWord(payload);
  assert(chunk->pool == this && chunk->used > 0);
  FreeBlock* block = static_cast<FreeBlock*>(payload);
  block->next = chunk->freeList;
  chunk->freeList = block;
  --chunk->used;
  if (chunk->used == 0 && !keepEmpty_) {
    FreeChunk(chunk);
    return;
  }
  if (!chunk->available) LinkAvailable(chunk);
}

void ChunkPool::FreeAll() {
  Chunk* chunk = first_;
  while (chunk) {
    Chunk* next = chunk->next;
    std::free(chunk);
    chunk = next;
  }
  first_ = last_ = available_ = nullptr;
  chunkCount_ = 0;
  std::free(spare_);
  spare_ = nullptr;
}

uint64_t ChunkPool::BlocksInUse() const {
  uint64_t used = 0;
  for (const Chunk* chunk = first_; chunk; chunk = chunk->next) used += chunk->used;
  return used;
}

void ChunkPool::FreeEmptyChunks() {
  Chunk* chunk = first_;
  while (chunk) {
    Chunk* next = chunk->next;
    if (chunk->used == 0) FreeChunk(chunk);
    chunk = next;
  }
  std::free(spare_);
  spare_ = nullptr;
}

// ---- LockedChunkPool ----

void LockedChunkPool::Init(uint32_t blockSize, uint32_t blocksPerChunk, bool keepEmpty, uint32_t tag) {
  std::lock_guard<std::mutex> hold(lock_);
  pool_.Init(blockSize, blocksPerChunk, keepEmpty, tag);
}

void* LockedChunkPool::Alloc() {
  if (ShouldFail()) return nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  return pool_.AllocBlock();
}

void LockedChunkPool::Free(void* payload) {
  if (!payload) return;
  std::lock_guard<std::mutex> hold(lock_);
  pool_.Free(payload);
}

void LockedChunkPool::FreeEmptyChunks() {
  std::lock_guard<std::mutex> hold(lock_);
  pool_.FreeEmptyChunks();
}

void LockedChunkPool::Destroy() {
  std::lock_guard<std::mutex> hold(lock_);
  pool_.FreeAll();
}

uint32_t LockedChunkPool::ChunkCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return pool_.ChunkCount();
}

// ---- ChunkAllocator ----

namespace {
struct SizeClass {
  uint32_t size;
  uint32_t blocksPerChunk;
  uint32_t tag;
};
constexpr SizeClass kClasses[ChunkAllocator::kPoolCount] = {
    {16, 1200, 0x01010101}, {32, 800, 0x02020202}, {64, 400, 0x03030303},  {128, 200, 0x04040404},
    {256, 100, 0x05050505}, {512, 50, 0x06060606}, {1024, 25, 0x07070707},
};

// The size class of a request of at most 1024 bytes. Classes are the powers of
// two from 16: the class of n is the bit length of n - 1, less four.
inline int SizeClassOf(size_t n) {
  if (n <= kClasses[0].size) return 0;
  return 60 - __builtin_clzll(static_cast<unsigned long long>(n - 1));
}

// Free blocks a thread may keep per class: a few KB of each, at least 16.
constexpr uint32_t kCacheLimit[ChunkAllocator::kPoolCount] = {128, 128, 128, 64, 32, 16, 16};

// The process-wide instance's pools, once it exists: FreeMem finds a block's
// size class from its pool's place here.
std::atomic<ChunkPool*> gInstancePools{nullptr};
}  // namespace

struct ThreadCacheAccess {
  static CacheBin& SlowBin(int index);
  static void End();
  static void* AllocSlow(int index);
  static void FreeSlow(int index, void* p);
  static void ReturnAll();
};

namespace {
struct ThreadCacheOwner {
  ~ThreadCacheOwner() { ThreadCacheAccess::End(); }
};
}  // namespace

CacheBin& ThreadCacheAccess::SlowBin(int index) {
  ThreadCache& cache = tCache;
  if (!cache.started) {
    cache.started = true;
    // Constructed once per thread, here, which arranges its destructor.
    [[maybe_unused]] static thread_local ThreadCacheOwner owner;
    for (int i = 0; i < ChunkAllocator::kPoolCount; ++i) cache.bins[i].limit = kCacheLimit[i];
  }
  return cache.bins[index];
}

void ThreadCacheAccess::End() {
  ThreadCache& cache = tCache;
  // Blocks freed later in the thread's end go straight to the pools.
  for (CacheBin& bin : cache.bins) bin.limit = 0;
  ReturnAll();
  gAllocCalls.fetch_add(cache.allocCalls, std::memory_order_relaxed);
  cache.allocCalls = 0;
}

void ThreadCacheAccess::ReturnAll() {
  ThreadCache& cache = tCache;
  bool any = false;
  for (CacheBin& bin : cache.bins) any |= bin.head != nullptr;
  if (!any) return;
  ChunkAllocator& alloc = ChunkAllocator::Instance();
  std::lock_guard<SpinLock> hold(alloc.lock_);
  for (int i = 0; i < ChunkAllocator::kPoolCount; ++i) {
    CacheBin& bin = cache.bins[i];
    for (FreeBlock* block = bin.head; block;) {
      FreeBlock* next = block->next;
      alloc.pools_[i].Free(block);
      block = next;
    }
    bin.head = nullptr;
    bin.count = 0;
  }
}

void* ThreadCacheAccess::AllocSlow(int index) {
  CacheBin& bin = SlowBin(index);
  ChunkAllocator& alloc = ChunkAllocator::Instance();
  ChunkPool& pool = alloc.pools_[index];
  std::lock_guard<SpinLock> hold(alloc.lock_);
  void* first = pool.AllocBlock();
  if (!first) return nullptr;
  // Half a list more under the same lock, kept in the order the pool gave
  // them, so the next allocations take no lock.
  FreeBlock** tail = &bin.head;
  for (uint32_t i = bin.limit / 2; i > 0; --i) {
    auto* block = static_cast<FreeBlock*>(pool.AllocBlock());
    if (!block) break;
    *tail = block;
    tail = &block->next;
    ++bin.count;
  }
  *tail = nullptr;
  return first;
}

void ThreadCacheAccess::FreeSlow(int index, void* p) {
  CacheBin& bin = SlowBin(index);
  auto* block = static_cast<FreeBlock*>(p);
  if (bin.count < bin.limit) {
    block->next = bin.head;
    bin.head = block;
    ++bin.count;
    return;
  }
  ChunkAllocator& alloc = ChunkAllocator::Instance();
  ChunkPool& pool = alloc.pools_[index];
  std::lock_guard<SpinLock> hold(alloc.lock_);
  if (bin.limit == 0) {  // the thread has ended
    pool.Free(block);
    return;
  }
  // Full: half the list goes back under one lock, and p takes its place at
  // the head, where it is reused first.
  FreeBlock* give = bin.head;
  for (uint32_t i = bin.limit / 2; i > 0 && give; --i) {
    FreeBlock* next = give->next;
    pool.Free(give);
    give = next;
    --bin.count;
  }
  block->next = give;
  bin.head = block;
  ++bin.count;
}

ChunkAllocator::ChunkAllocator() {
  for (int i = 0; i < kPoolCount; ++i)
    pools_[i].Init(kClasses[i].size, kClasses[i].blocksPerChunk, false, kClasses[i].tag);
}

void ChunkAllocator::Init() {
  if (threadCached_) AllocMemFlushThreadCache();
  std::lock_guard<SpinLock> hold(lock_);
  for (int i = 0; i < kPoolCount; ++i) {
    pools_[i].FreeAll();
    pools_[i].Init(kClasses[i].size, kClasses[i].blocksPerChunk, false, kClasses[i].tag);
  }
}

void ChunkAllocator::Shutdown() {
  if (threadCached_) AllocMemFlushThreadCache();
  std::lock_guard<SpinLock> hold(lock_);
  for (ChunkPool& pool : pools_) pool.FreeAll();
}

ChunkPool* ChunkAllocator::PoolFor(size_t n) {
  if (n > kMaxPooled) return nullptr;
  return &pools_[SizeClassOf(n)];
}

ChunkAllocator::PoolStats ChunkAllocator::Stats(int index) {
  std::lock_guard<SpinLock> hold(lock_);
  return {pools_[index].ChunkCount(), pools_[index].BlocksInUse()};
}

ChunkPool* ChunkAllocator::PoolOf(const void* p) {
  uintptr_t word = *reinterpret_cast<const uintptr_t*>(static_cast<const char*>(p) - kOwnerSize);
  if (word == kHeapMarker) return nullptr;
  return ChunkPool::OwnerOf(p);
}

void* ChunkAllocator::Alloc(size_t n) {
  if (n > kMaxRequest) return nullptr;
  if (ChunkPool* pool = PoolFor(n)) {
    std::lock_guard<SpinLock> hold(lock_);
    return pool->AllocBlock();
  }
  // The system heap has its own lock; ours is not needed for it.
  char* base = static_cast<char*>(std::malloc(n + kHeapHeader));
  if (!base) return nullptr;
  *reinterpret_cast<uint64_t*>(base) = n;
  *reinterpret_cast<uintptr_t*>(base + kHeapHeader - kOwnerSize) = kHeapMarker;
  return base + kHeapHeader;
}

void ChunkAllocator::Free(void* p) {
  if (!p) return;
  ChunkPool* pool = PoolOf(p);
  if (!pool) {
    std::free(static_cast<char*>(p) - kHeapHeader);
    return;
  }
  std::lock_guard<SpinLock> hold(lock_);
  pool->Free(p);
}

ChunkAllocator& ChunkAllocator::Instance() {
  // Never destroyed: blocks may still be freed by other objects' destructors
  // while the process exits.
  alignas(ChunkAllocator) static unsigned char storage[sizeof(ChunkAllocator)];
  static ChunkAllocator* instance = [] {
    ChunkAllocator* made = new (storage) ChunkAllocator();
    made->threadCached_ = true;
    gInstancePools.store(made->pools_, std::memory_order_release);
    return made;
  }();
  return *instance;
}

// ---- AllocMem / FreeMem ----

#ifndef QVX_ALLOC_PASSTHROUGH
namespace {
// The paths that take the allocator's lock or the system heap, kept out of
// line so the cached paths need no saved registers.
[[gnu::noinline]] void* AllocUncached(size_t n) {
  return ChunkAllocator::Instance().Alloc(n);
}
[[gnu::noinline]] void FreeUncached(void* p) {
  ChunkAllocator::Instance().Free(p);
}
}  // namespace
#endif

void* AllocMem(size_t n) {
  if (n > ChunkAllocator::kMaxRequest) return nullptr;
  if (ShouldFail()) return nullptr;
#ifdef QVX_ALLOC_PASSTHROUGH
  // Every block straight from malloc, so sanitizers see each one.
  return std::malloc(n ? n : 1);
#else
  if (kAllocMemThreadCache && n <= ChunkAllocator::kMaxPooled) {
    int index = SizeClassOf(n);
    CacheBin& bin = tCache.bins[index];
    if (FreeBlock* block = bin.head) {
      bin.head = block->next;
      --bin.count;
      return block;
    }
    return ThreadCacheAccess::AllocSlow(index);
  }
  return AllocUncached(n);
#endif
}

void FreeMem(void* p) {
#ifdef QVX_ALLOC_PASSTHROUGH
  std::free(p);
#else
  if (!p) return;
  uintptr_t word = *reinterpret_cast<const uintptr_t*>(static_cast<const char*>(p) - kOwnerSize);
  if (kAllocMemThreadCache && word != kHeapMarker) {
    // The pool's place in the instance's array is the size class; a block of
    // any other pool takes the locked path.
    uintptr_t offset = reinterpret_cast<uintptr_t>(reinterpret_cast<ChunkPool::Chunk*>(word)->pool) -
                       reinterpret_cast<uintptr_t>(gInstancePools.load(std::memory_order_acquire));
    if (offset < ChunkAllocator::kPoolCount * sizeof(ChunkPool)) {
      int index = static_cast<int>(offset / sizeof(ChunkPool));
      CacheBin& bin = tCache.bins[index];
      if (bin.count < bin.limit) {
        auto* block = static_cast<FreeBlock*>(p);
        block->next = bin.head;
        bin.head = block;
        ++bin.count;
        return;
      }
      ThreadCacheAccess::FreeSlow(index, p);
      return;
    }
  }
  FreeUncached(p);
#endif
}

void AllocMemFlushThreadCache() {
  if (kAllocMemThreadCache) ThreadCacheAccess::ReturnAll();
}
