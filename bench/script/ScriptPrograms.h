// The small programs the script benchmarks run, as interpreter bytecode, and
// a player that runs them. The same programs are written in Lua and
// JavaScript in EngineComparisonBench.cpp; keep them in step.
//
// The bytecode is written by a small emitter here (the benchmark program
// links the core only).
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/ChunkAllocator.h"
#include "movie/CorePlayer.h"
#include "script/Interpreter.h"

namespace scriptbench {

class Emitter {
 public:
  void Op(uint8_t code) { b.push_back(code); }
  void Record(uint8_t code, const std::vector<uint8_t>& data) {
    b.push_back(code);
    b.push_back(static_cast<uint8_t>(data.size()));
    b.push_back(static_cast<uint8_t>(data.size() >> 8));
    b.insert(b.end(), data.begin(), data.end());
  }
  void PushString(const char* s) {
    std::vector<uint8_t> d{0};
    d.insert(d.end(), s, s + std::strlen(s) + 1);
    Record(0x96, d);
  }
  void PushInt(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    Record(0x96, {7, static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                  static_cast<uint8_t>(u >> 24)});
  }
  void PushRegister(uint8_t r) { Record(0x96, {4, r}); }
  void StoreRegister(uint8_t r) { Record(0x87, {r}); }
  size_t Here() const { return b.size(); }
  // A branch whose target is bound later; returns the fixup position.
  size_t Branch(uint8_t code) {
    Record(code, {0, 0});
    return b.size() - 2;
  }
  void Bind(size_t fixup) { Patch(fixup, b.size()); }
  void BranchBack(uint8_t code, size_t target) {
    Record(code, {0, 0});
    Patch(b.size() - 2, target);
  }
  size_t BeginFunction(const char* name, const std::vector<const char*>& params) {
    std::vector<uint8_t> d(name, name + std::strlen(name) + 1);
    d.push_back(static_cast<uint8_t>(params.size()));
    d.push_back(0);
    for (const char* p : params) d.insert(d.end(), p, p + std::strlen(p) + 1);
    d.push_back(0);
    d.push_back(0);
    Record(0x9B, d);
    return b.size();
  }
  void EndFunction(size_t bodyStart) {
    const size_t size = b.size() - bodyStart;
    b[bodyStart - 2] = static_cast<uint8_t>(size);
    b[bodyStart - 1] = static_cast<uint8_t>(size >> 8);
  }
  std::vector<uint8_t> Finish() {
    b.push_back(0);
    return b;
  }

 private:
  void Patch(size_t at, size_t target) {
    const int32_t offset = static_cast<int32_t>(target) - static_cast<int32_t>(at + 2);
    b[at] = static_cast<uint8_t>(offset);
    b[at + 1] = static_cast<uint8_t>(offset >> 8);
  }
  std::vector<uint8_t> b;
};

constexpr uint8_t kAdd2 = 0x47, kLess = 0x0F, kLess2 = 0x48, kNot = 0x12, kIf = 0x9D, kJump = 0x99;
constexpr uint8_t kGetVariable = 0x1C, kSetVariable = 0x1D, kIncrement = 0x50, kPop = 0x17;
constexpr uint8_t kGetMember = 0x4E, kSetMember = 0x4F, kSubtract = 0x0B, kReturn = 0x3E;
constexpr uint8_t kCallFunction = 0x3D, kInitObject = 0x43;

struct TrustedDomain : ActionDomain {
  void Retain() override {}
  void Release() override {}
};

class BenchPlayer : public CorePlayer {
 public:
  explicit BenchPlayer(int32_t version) : CorePlayer(nullptr) { rootMovie.version = version; }
  ~BenchPlayer() override {
    ReleaseInterpreter();
    ReleaseScriptEngine();
  }
  ActionDomain* DomainOfTimeline(Timeline&) override { return &domain; }
  void Run(const std::vector<uint8_t>& code) {
    displayList.frameActionQueue.Add(code.data(), code.data() + code.size(), &rootMovie, -1, &domain,
                                     &rootMovie);
    RunActions(false);
  }
  TrustedDomain domain;
};

// while (i < n) body; i by name.
inline void LoopByName(Emitter& e, int32_t n, void (*body)(Emitter&)) {
  e.PushString("i");
  e.PushInt(0);
  e.Op(kSetVariable);
  const size_t top = e.Here();
  e.PushString("i");
  e.Op(kGetVariable);
  e.PushInt(n);
  e.Op(kLess);
  e.Op(kNot);
  const size_t exit = e.Branch(kIf);
  body(e);
  e.PushString("i");
  e.PushString("i");
  e.Op(kGetVariable);
  e.Op(kIncrement);
  e.Op(kSetVariable);
  e.BranchBack(kJump, top);
  e.Bind(exit);
}

// One program: its bytecode, the movie version it runs as, and how many
// operations (loop iterations or calls) one run makes.
struct Program {
  std::vector<uint8_t> code;
  int32_t version;
  int64_t ops;
};

// i = 0; while (i < 1000000) i = i + 1; with i a timeline variable.
inline Program CountByName() {
  Emitter e;
  LoopByName(e, 1000000, [](Emitter&) {});
  return {e.Finish(), 5, 1000000};
}

// The same loop with i in register 1.
inline Program CountWithRegisters() {
  Emitter e;
  e.PushInt(0);
  e.StoreRegister(1);
  e.Op(kPop);
  const size_t top = e.Here();
  e.PushRegister(1);
  e.PushInt(1000000);
  e.Op(kLess2);
  e.Op(kNot);
  const size_t exit = e.Branch(kIf);
  e.PushRegister(1);
  e.Op(kIncrement);
  e.StoreRegister(1);
  e.Op(kPop);
  e.BranchBack(kJump, top);
  e.Bind(exit);
  return {e.Finish(), 6, 1000000};
}

// function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
// fib(25);
inline Program Fib25() {
  Emitter e;
  const size_t body = e.BeginFunction("fib", {"n"});
  e.PushString("n");
  e.Op(kGetVariable);
  e.PushInt(2);
  e.Op(kLess2);
  e.Op(kNot);
  const size_t recurse = e.Branch(kIf);
  e.PushString("n");
  e.Op(kGetVariable);
  e.Op(kReturn);
  e.Bind(recurse);
  for (int32_t k = 1; k <= 2; ++k) {
    e.PushString("n");
    e.Op(kGetVariable);
    e.PushInt(k);
    e.Op(kSubtract);
    e.PushInt(1);
    e.PushString("fib");
    e.Op(kCallFunction);
  }
  e.Op(kAdd2);
  e.Op(kReturn);
  e.EndFunction(body);
  e.PushInt(25);
  e.PushInt(1);
  e.PushString("fib");
  e.Op(kCallFunction);
  e.Op(kPop);
  // fib(25) makes 242785 calls.
  return {e.Finish(), 6, 242785};
}

// s = ""; i loop to 10^4: s = s + "x".
inline Program StringConcat() {
  Emitter e;
  e.PushString("s");
  e.PushString("");
  e.Op(kSetVariable);
  LoopByName(e, 10000, [](Emitter& b) {
    b.PushString("s");
    b.PushString("s");
    b.Op(kGetVariable);
    b.PushString("x");
    b.Op(kAdd2);
    b.Op(kSetVariable);
  });
  return {e.Finish(), 6, 10000};
}

// o = {a: 1}; i loop to 10^5: o.a = o.a + 1.
inline Program MemberAccess() {
  Emitter e;
  e.PushString("o");
  e.PushString("a");
  e.PushInt(1);
  e.PushInt(1);
  e.Op(kInitObject);
  e.Op(kSetVariable);
  LoopByName(e, 100000, [](Emitter& b) {
    b.PushString("o");
    b.Op(kGetVariable);
    b.PushString("a");
    b.PushString("o");
    b.Op(kGetVariable);
    b.PushString("a");
    b.Op(kGetMember);
    b.Op(kIncrement);
    b.Op(kSetMember);
  });
  return {e.Finish(), 6, 100000};
}

// function f(x) { return x; } i loop to 10^5: f(i).
inline Program FunctionCalls() {
  Emitter e;
  const size_t body = e.BeginFunction("f", {"x"});
  e.PushString("x");
  e.Op(kGetVariable);
  e.Op(kReturn);
  e.EndFunction(body);
  LoopByName(e, 100000, [](Emitter& b) {
    b.PushString("i");
    b.Op(kGetVariable);
    b.PushInt(1);
    b.PushString("f");
    b.Op(kCallFunction);
    b.Op(kPop);
  });
  return {e.Finish(), 6, 100000};
}

// Counts of C++ heap allocations (operator new), kept by the benchmark
// program's main file.
uint64_t HeapAllocationCount();

// Core allocations (AllocMem and pool blocks) plus C++ heap allocations.
inline uint64_t AllocationCount() {
  return AllocMemCallCount() + HeapAllocationCount();
}

// Runs the program on a fresh player per iteration and reports the time per
// operation ("ns/op") and the allocations per operation beyond those a
// player makes for an empty program ("allocs/op").
inline void RunProgram(benchmark::State& state, const Program& p) {
  const std::vector<uint8_t> empty{0};
  uint64_t before = AllocationCount();
  {
    BenchPlayer player(p.version);
    player.Run(empty);
  }
  const uint64_t perPlayer = AllocationCount() - before;
  before = AllocationCount();
  for (auto _ : state) {
    BenchPlayer player(p.version);
    player.Run(p.code);
  }
  const double perRun =
      static_cast<double>(AllocationCount() - before) / static_cast<double>(state.iterations());
  state.counters["allocs/op"] = (perRun - static_cast<double>(perPlayer)) / static_cast<double>(p.ops);
  state.counters["ns/op"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(p.ops),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace scriptbench
