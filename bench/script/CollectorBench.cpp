// The collector's pause with a live set and an equal amount of cyclic
// garbage (time per collection; the "objects" counter is the registry size
// before it), and variable reads by path through the scope list.
#include <benchmark/benchmark.h>

#include <vector>

#include "movie/CorePlayer.h"
#include "script/GarbageCollector.h"
#include "script/ScriptObject.h"

namespace {

class CollectorPlayer : public CorePlayer {
 public:
  CollectorPlayer() : CorePlayer(nullptr) { rootMovie.version = 6; }
  ~CollectorPlayer() override {
    ReleaseInterpreter();
    ReleaseScriptEngine();
  }
};

void MakeGarbage(CollectorPlayer& p, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    ScriptAtom a;
    a.SetNewObject(&p);
    a.object->SetMember("self", a, false, 0);
  }
}

void BM_CollectLiveAndGarbage(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  CollectorPlayer p;
  ScriptObject* root = p.TimelineObject(&p.rootMovie);
  {
    // A live list hanging off the root timeline.
    ScriptAtom head;
    head.SetNewObject(&p);
    root->SetMember("live", head, false, 0);
    ScriptAtom cur = head;
    for (int32_t i = 1; i < n; ++i) {
      ScriptAtom next;
      next.SetNewObject(&p);
      cur.object->SetMember("next", next, false, 0);
      cur = next;
    }
  }
  int64_t objects = 0;
  for (auto _ : state) {
    state.PauseTiming();
    MakeGarbage(p, n);
    objects = p.objectRegistry->ObjectCount();
    state.ResumeTiming();
    p.CollectGarbageNow();
  }
  state.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK(BM_CollectLiveAndGarbage)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_GetVariableByPath(benchmark::State& state) {
  CollectorPlayer p;
  ScriptObject* root = p.TimelineObject(&p.rootMovie);
  ScriptAtom v;
  v.SetNumber(1);
  root->SetMember("x", v, false, 0);
  ScriptAtom out;
  for (auto _ : state) {
    p.GetVariable(&p.rootMovie, "_level0:x", &out, nullptr, 0);
    benchmark::DoNotOptimize(out.number);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetVariableByPath);

}  // namespace
