// The one entry point of the script benchmarks.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
