// Building a 10 MB ByteBuffer by small and by page-sized appends, and draining
// one in small drops; all must stay linear in the bytes moved.
#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/ByteBuffer.h"

namespace {

constexpr size_t kTarget = 10u << 20;

void BM_ByteBufferGrow(benchmark::State& state) {
  size_t appendSize = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> bytes(appendSize, 0x5A);
  for (auto _ : state) {
    ByteBuffer b;
    for (size_t done = 0; done < kTarget; done += appendSize)
      if (!b.PutBytes(bytes.data(), appendSize)) state.SkipWithError("out of memory");
    benchmark::DoNotOptimize(b.Data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTarget));
}
BENCHMARK(BM_ByteBufferGrow)->Arg(1)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_ByteBufferDrain(benchmark::State& state) {
  constexpr size_t kSize = 1u << 20;
  std::vector<uint8_t> bytes(kSize, 1);
  for (auto _ : state) {
    state.PauseTiming();
    ByteBuffer b;
    b.PutBytes(bytes.data(), kSize);
    state.ResumeTiming();
    while (b.Length() > 0) b.DropFront(128);
    benchmark::DoNotOptimize(b.Data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_ByteBufferDrain)->Unit(benchmark::kMicrosecond);

}  // namespace
