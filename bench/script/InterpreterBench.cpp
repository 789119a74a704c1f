// The interpreter on small programs: counting loops by name (version-5
// style) and with registers, recursive fib(25), string concatenation,
// member access in a loop and a script function called many times. Each
// reports the time per loop iteration or call (the "op" counter) and the
// allocations per operation. The programs are in ScriptPrograms.h.
#include <benchmark/benchmark.h>

#include "ScriptPrograms.h"

namespace {

using namespace scriptbench;

void BM_CountByName(benchmark::State& state) {
  RunProgram(state, CountByName());
}
void BM_CountWithRegisters(benchmark::State& state) {
  RunProgram(state, CountWithRegisters());
}
void BM_Fib25(benchmark::State& state) {
  RunProgram(state, Fib25());
}
void BM_StringConcat(benchmark::State& state) {
  RunProgram(state, StringConcat());
}
void BM_MemberAccess(benchmark::State& state) {
  RunProgram(state, MemberAccess());
}
void BM_FunctionCalls(benchmark::State& state) {
  RunProgram(state, FunctionCalls());
}

}  // namespace

BENCHMARK(BM_CountByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountWithRegisters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fib25)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringConcat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemberAccess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FunctionCalls)->Unit(benchmark::kMillisecond);
