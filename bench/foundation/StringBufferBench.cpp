// StringBuffer growth: building texts of 1 to 10 MB by 1-byte and by 4 KB
// appends. Time per byte should stay flat as the size grows (linear growth
// cost); the complexity fit reports it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "foundation/StringBuffer.h"

namespace {

void BM_StringBufferAppendChar(benchmark::State& state) {
  const int64_t total = state.range(0);
  for (auto _ : state) {
    StringBuffer b;
    for (int64_t i = 0; i < total; ++i) b.AppendChar(static_cast<char>('a' + (i & 15)));
    benchmark::DoNotOptimize(b.Text());
  }
  state.SetBytesProcessed(state.iterations() * total);
  state.SetComplexityN(total);
}

void BM_StringBufferAppend4K(benchmark::State& state) {
  const int64_t total = state.range(0);
  const std::string block(4096, 'x');
  for (auto _ : state) {
    StringBuffer b;
    for (int64_t done = 0; done < total; done += 4096) b.Append(block.c_str());
    benchmark::DoNotOptimize(b.Text());
  }
  state.SetBytesProcessed(state.iterations() * total);
  state.SetComplexityN(total);
}

}  // namespace

BENCHMARK(BM_StringBufferAppendChar)
    ->RangeMultiplier(2)
    ->Range(1 << 20, 8 << 20)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_StringBufferAppend4K)
    ->RangeMultiplier(2)
    ->Range(1 << 20, 8 << 20)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
