// Attaching objects in ascending depth under one parent (what a script
// loop of attachMovie calls does). Placement must stay linear overall: the
// figure of merit is the time per object as the count grows.
#include <benchmark/benchmark.h>

#include "movie/Character.h"
#include "movie/DisplayList.h"
#include "movie/MovieTimeline.h"

namespace {

void BM_AttachAscending(benchmark::State& state) {
  const int32_t count = static_cast<int32_t>(state.range(0));
  MovieTimeline movie(nullptr);
  movie.version = 6;
  Character* shape = movie.NewCharacter(1);
  shape->kind = kCharShape;
  for (auto _ : state) {
    DisplayList list(nullptr);
    PlaceRecord record;
    record.flags = kPlaceHasCharacter;
    record.character = shape;
    for (int32_t i = 0; i < count; ++i) {
      record.depth = 0x4000 + i;
      benchmark::DoNotOptimize(list.PlaceObject(&list.root, record));
    }
  }
  state.SetComplexityN(count);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AttachAscending)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);

}  // namespace
