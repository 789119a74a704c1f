#include "foundation/ChunkAllocator.h"

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <new>

static_assert(alignof(std::max_align_t) >= 16, "the system heap must return 16-byte aligned blocks");

namespace {
std::atomic<int64_t> gFailAfter{-1};
std::atomic<uint64_t> gAllocCalls{0};

// Every allocation path asks this once, so it also keeps the count. A plain
// load and store, not a locked add: the count is for benchmarks, and
// allocations racing on other threads may go uncounted.
bool ShouldFail() {
  gAllocCalls.store(gAllocCalls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  int64_t left = gFailAfter.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (left == 0) return true;
    if (gFailAfter.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return false;
  }
  return false;
}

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
  return gAllocCalls.load(std::memory_order_relaxed);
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
}  // namespace

ChunkAllocator::ChunkAllocator() {
  for (int i = 0; i < kPoolCount; ++i)
    pools_[i].Init(kClasses[i].size, kClasses[i].blocksPerChunk, false, kClasses[i].tag);
}

void ChunkAllocator::Init() {
  std::lock_guard<SpinLock> hold(lock_);
  for (int i = 0; i < kPoolCount; ++i) {
    pools_[i].FreeAll();
    pools_[i].Init(kClasses[i].size, kClasses[i].blocksPerChunk, false, kClasses[i].tag);
  }
}

void ChunkAllocator::Shutdown() {
  std::lock_guard<SpinLock> hold(lock_);
  for (ChunkPool& pool : pools_) pool.FreeAll();
}

ChunkPool* ChunkAllocator::PoolFor(size_t n) {
  if (n <= kClasses[0].size) return &pools_[0];
  if (n > kClasses[kPoolCount - 1].size) return nullptr;
  // Classes are the powers of two from 16: the class of n is the bit length
  // of n - 1, less four.
  int bits = 64 - __builtin_clzll(static_cast<unsigned long long>(n - 1));
  return &pools_[bits - 4];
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
  static ChunkAllocator* instance = new (storage) ChunkAllocator();
  return *instance;
}

// ---- AllocMem / FreeMem ----

void* AllocMem(size_t n) {
  if (n > ChunkAllocator::kMaxRequest) return nullptr;
  if (ShouldFail()) return nullptr;
#ifdef QVX_ALLOC_PASSTHROUGH
  // Every block straight from malloc, so sanitizers see each one.
  return std::malloc(n ? n : 1);
#else
  return ChunkAllocator::Instance().Alloc(n);
#endif
}

void FreeMem(void* p) {
#ifdef QVX_ALLOC_PASSTHROUGH
  std::free(p);
#else
  ChunkAllocator::Instance().Free(p);
#endif
}
