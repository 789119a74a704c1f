// AllocMem/FreeMem against the C library's malloc/free in the same program.
// Each benchmark times its AllocMem loop and reports "vs_malloc", the ratio of
// its time to the same loop over malloc/free (below 1: the pools are faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "foundation/ChunkAllocator.h"

namespace {

using BenchClock = std::chrono::steady_clock;

struct Heap {
  void* (*alloc)(size_t);
  void (*free)(void*);
};
const Heap kPools{AllocMem, FreeMem};
const Heap kMalloc{std::malloc, std::free};

// Alloc+free pairs of one size, with a few blocks live so a chunk stays.
double Churn(const Heap& heap, size_t size, int rounds) {
  void* keep[8];
  for (void*& k : keep) k = heap.alloc(size);
  auto start = BenchClock::now();
  for (int i = 0; i < rounds; ++i) {
    void* p = heap.alloc(size);
    benchmark::DoNotOptimize(p);
    heap.free(p);
  }
  double seconds = std::chrono::duration<double>(BenchClock::now() - start).count();
  for (void* k : keep) heap.free(k);
  return seconds;
}

void BM_ChurnPerSizeClass(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0));
  constexpr int kRounds = 10000;
  double pools = 0, libc = 0;
  for (auto _ : state) {
    double t = Churn(kPools, size, kRounds);
    state.SetIterationTime(t);
    pools += t;
    libc += Churn(kMalloc, size, kRounds);
  }
  state.SetItemsProcessed(state.iterations() * kRounds);
  state.counters["vs_malloc"] = libc > 0 ? pools / libc : 0;
}
BENCHMARK(BM_ChurnPerSizeClass)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(4096)
    ->UseManualTime();

// Alloc+free of a lone block: its pool's only chunk comes and goes each time.
double LoneBlock(const Heap& heap, size_t size, int rounds) {
  auto start = BenchClock::now();
  for (int i = 0; i < rounds; ++i) {
    void* p = heap.alloc(size);
    benchmark::DoNotOptimize(p);
    heap.free(p);
  }
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

void BM_LoneBlock(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0));
  constexpr int kRounds = 10000;
  double pools = 0, libc = 0;
  for (auto _ : state) {
    double t = LoneBlock(kPools, size, kRounds);
    state.SetIterationTime(t);
    pools += t;
    libc += LoneBlock(kMalloc, size, kRounds);
  }
  state.SetItemsProcessed(state.iterations() * kRounds);
  state.counters["vs_malloc"] = libc > 0 ? pools / libc : 0;
}
BENCHMARK(BM_LoneBlock)->Arg(16)->Arg(256)->Arg(1024)->UseManualTime();

// Random replacement among 10^5 live blocks of mixed small sizes.
double LiveChurn(const Heap& heap, std::vector<void*>& live, const std::vector<uint32_t>& picks,
                 const std::vector<uint32_t>& sizes) {
  auto start = BenchClock::now();
  for (size_t i = 0; i < picks.size(); ++i) {
    void*& slot = live[picks[i]];
    heap.free(slot);
    slot = heap.alloc(sizes[i]);
    benchmark::DoNotOptimize(slot);
  }
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

void BM_ChurnWithLiveBlocks(benchmark::State& state) {
  constexpr size_t kLive = 100000;
  constexpr size_t kOps = 20000;
  std::mt19937 rng(1);
  std::vector<uint32_t> picks(kOps), sizes(kOps);
  for (size_t i = 0; i < kOps; ++i) {
    picks[i] = rng() % kLive;
    sizes[i] = 1 + rng() % 1024;
  }
  std::vector<void*> pooled(kLive), plain(kLive);
  for (size_t i = 0; i < kLive; ++i) {
    size_t n = 1 + rng() % 1024;
    pooled[i] = AllocMem(n);
    plain[i] = std::malloc(n);
  }
  double pools = 0, libc = 0;
  for (auto _ : state) {
    double t = LiveChurn(kPools, pooled, picks, sizes);
    state.SetIterationTime(t);
    pools += t;
    libc += LiveChurn(kMalloc, plain, picks, sizes);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kOps));
  state.counters["vs_malloc"] = libc > 0 ? pools / libc : 0;
  for (size_t i = 0; i < kLive; ++i) {
    FreeMem(pooled[i]);
    std::free(plain[i]);
  }
}
BENCHMARK(BM_ChurnWithLiveBlocks)->UseManualTime();

// Two threads churning at once, each with a few blocks of its own live: the
// per-thread caches against the lock, and malloc's arenas. Wall time of both,
// thread start included on either side.
double TwoThreadChurn(const Heap& heap, size_t size, int rounds) {
  auto start = BenchClock::now();
  std::thread other([&] { Churn(heap, size, rounds); });
  Churn(heap, size, rounds);
  other.join();
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

void BM_ChurnTwoThreads(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0));
  constexpr int kRounds = 100000;
  double pools = 0, libc = 0;
  for (auto _ : state) {
    double t = TwoThreadChurn(kPools, size, kRounds);
    state.SetIterationTime(t);
    pools += t;
    libc += TwoThreadChurn(kMalloc, size, kRounds);
  }
  state.SetItemsProcessed(state.iterations() * 2 * kRounds);
  state.counters["vs_malloc"] = libc > 0 ? pools / libc : 0;
}
BENCHMARK(BM_ChurnTwoThreads)->Arg(64)->Arg(1024)->UseManualTime();

}  // namespace
