// The one entry point of the foundation benchmarks.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
