// Member get and set on objects of 8 and 64 members, found on the object
// itself or at the end of a prototype chain of depth 1 and 5.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "script/ScriptObject.h"
#include "script/ScriptPlayer.h"

namespace {

struct Fixture {
  Fixture(int members, int depth) : chain(static_cast<size_t>(depth) + 1) {
    for (auto& link : chain) link.SetNewObject(&player);
    for (size_t i = 0; i + 1 < chain.size(); ++i) chain[i].object->SetProto(chain[i + 1], 0);
    char name[16];
    for (int i = 0; i < members; ++i) {
      snprintf(name, sizeof name, "member%d", i);
      names.emplace_back(name);
      for (auto& link : chain) link.object->SetNumberMember(name, i, false);
    }
    // The looked-up name lives only at the far end of the chain.
    chain.back().object->SetNumberMember("target", 1, false);
  }
  ScriptPlayer player;
  std::vector<ScriptAtom> chain;
  std::vector<std::string> names;
};

void BM_MemberGet(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  ScriptObject* start = f.chain.front().object;
  ScriptAtom out;
  for (auto _ : state) {
    start->GetMemberValue("target", &out);
    benchmark::DoNotOptimize(out.number);
  }
}
BENCHMARK(BM_MemberGet)->ArgsProduct({{8, 64}, {1, 5}});

void BM_MemberSet(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  ScriptObject* start = f.chain.front().object;
  ScriptAtom v;
  size_t i = 0;
  for (auto _ : state) {
    v.SetNumber(static_cast<double>(i));
    // Existing members of the object itself, cycling through all of them.
    benchmark::DoNotOptimize(start->SetMember(f.names[i % f.names.size()].c_str(), v, false, 0));
    ++i;
  }
}
BENCHMARK(BM_MemberSet)->ArgsProduct({{8, 64}, {1, 5}});

// Assigning a name the object lacks walks the whole chain for inherited
// setters before adding it; deleting it again keeps the object's size fixed.
void BM_MemberSetNew(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  ScriptObject* start = f.chain.front().object;
  ScriptAtom v;
  v.SetNumber(1);
  for (auto _ : state) {
    start->SetMember("fresh", v, false, 0);
    start->DeleteMember("fresh");
  }
}
BENCHMARK(BM_MemberSetNew)->ArgsProduct({{8, 64}, {1, 5}});

}  // namespace
