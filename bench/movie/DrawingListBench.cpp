// Time to build a drawing list of 10^5 segments (lines and curves, as a
// script drawing a long path gives them) and to replay it into a sink that
// keeps nothing.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "movie/DrawingList.h"
#include "movie/ShapeSink.h"

namespace {

constexpr int kSegments = 100000;

void AddPath(DrawingList& list) {
  list.BeginFill(false, 0x336699, 80);
  list.LineStyle(40, 0, 100, false);
  list.MoveTo(0, 0);
  for (int i = 0; i < kSegments; ++i) {
    const int32_t x = (i * 37) % 8000, y = (i * 91) % 6000;
    if (i & 1)
      list.CurveTo(x + 100, y - 50, x + 200, y);
    else
      list.LineTo(x, y);
  }
  list.EndFill();
}

void BM_DrawingListBuild(benchmark::State& state) {
  for (auto _ : state) {
    DrawingList* list = DrawingList::Create(nullptr);
    AddPath(*list);
    benchmark::DoNotOptimize(list->Bounds());
    DrawingList::Destroy(list);
  }
  state.SetItemsProcessed(state.iterations() * kSegments);
}
BENCHMARK(BM_DrawingListBuild)->Unit(benchmark::kMillisecond);

void BM_DrawingListReplay(benchmark::State& state) {
  DrawingList* list = DrawingList::Create(nullptr);
  AddPath(*list);
  Matrix m;
  m.a = m.d = 0x10000 / 5;
  NullShapeSink sink;
  for (auto _ : state) benchmark::DoNotOptimize(list->Replay(m, ColorTransform{}, sink));
  state.SetItemsProcessed(state.iterations() * kSegments);
  DrawingList::Destroy(list);
}
BENCHMARK(BM_DrawingListReplay)->Unit(benchmark::kMillisecond);

}  // namespace
