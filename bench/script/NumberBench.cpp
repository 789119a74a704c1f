// NumberToString and StringToNumber over a fixed table of 10^4 doubles
// spread over the whole exponent range.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "foundation/ChunkAllocator.h"
#include "script/NumberFormat.h"

namespace {

const std::vector<double>& Values() {
  // Built on the first call and then shared, so both benchmarks work on the same numbers; the
  // fixed seed keeps them the same from run to run of one build.
  static const std::vector<double> values = [] {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-20, 20);
    std::vector<double> v;
    // Scaling by a power of ten spreads the magnitudes evenly from about 1e-20 to 1e21; a mantissa
    // of 2.5 with exponent -3 gives 0.0025.
    for (int i = 0; i < 10000; ++i) v.push_back(mantissa(rng) * std::pow(10.0, exponent(rng)));
    return v;
  }();
  return values;
}

void BM_NumberToString(benchmark::State& state) {
  const auto& values = Values();
  for (auto _ : state) {
    // The caller owns each returned string, so the measured time includes its release.
    for (double v : values) FreeMem(NumberToString(v));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_NumberToString);

void BM_StringToNumber(benchmark::State& state) {
  std::vector<std::string> texts;
  // The texts are made before the timed loop, so only parsing is measured.
  for (double v : Values()) {
    char* t = NumberToString(v);
    texts.emplace_back(t);
    FreeMem(t);
  }
  for (auto _ : state) {
    for (const std::string& t : texts) {
      double d;
      StringToNumber(t.c_str(), &d, true);
      benchmark::DoNotOptimize(d);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_StringToNumber);

}  // namespace
