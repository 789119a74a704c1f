#include "foundation/ChunkAllocator.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<int64_t> gFailAfter{-1};

bool ShouldFail() {
  int64_t left = gFailAfter.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (left == 0) return true;
    if (gFailAfter.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return false;
  }
  return false;
}
}  // namespace

void AllocFailAfter(int64_t n) { gFailAfter.store(n < 0 ? -1 : n, std::memory_order_relaxed); }

void* AllocMem(size_t n) {
  if (ShouldFail()) return nullptr;
  return std::malloc(n ? n : 1);
}

void FreeMem(void* p) { std::free(p); }
