// The one entry point of the script benchmarks. Runs them as usual, then
// prints our interpreter beside Lua and Duktape (when those were built in):
// ns per operation, our time divided by theirs, and our allocations per
// operation. It also counts C++ heap allocations for that last column.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "ScriptPrograms.h"

namespace {
std::atomic<uint64_t> gHeapAllocations{0};
}  // namespace

void* operator new(std::size_t n) {
  gHeapAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

uint64_t scriptbench::HeapAllocationCount() {
  return gHeapAllocations.load(std::memory_order_relaxed);
}

namespace {

struct Result {
  std::optional<double> nsPerOp;
  std::optional<double> allocsPerOp;
};

// Console output as usual, and the counters of every finished run kept by
// name (the fastest of repeated runs).
class TableReporter : public benchmark::ConsoleReporter {
 public:
  TableReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      Result& r = results[run.benchmark_name()];
      auto ns = run.counters.find("ns/op");
      auto allocs = run.counters.find("allocs/op");
      // The counter holds seconds per operation.
      if (ns != run.counters.end() && (!r.nsPerOp || ns->second.value * 1e9 < *r.nsPerOp)) {
        r.nsPerOp = ns->second.value * 1e9;
      }
      if (allocs != run.counters.end()) r.allocsPerOp = allocs->second.value;
    }
  }

  void PrintTable() const {
    static const char* const kPrograms[] = {"CountByName",  "CountWithRegisters", "Fib25",
                                            "StringConcat", "MemberAccess",       "FunctionCalls"};
    char line[256];
    std::string out = "\nns per operation (ratio = our time / theirs; goal: ours/Duktape <= 2)\n";
    std::snprintf(line, sizeof line, "%-20s %10s %10s %10s %12s %9s %10s\n", "program", "ours", "Duktape",
                  "Lua", "ours/Duktape", "ours/Lua", "allocs/op");
    out += line;
    bool any = false;
    for (const char* p : kPrograms) {
      const Result ours = Find(std::string("BM_") + p);
      const Result duk = Find(std::string("Duktape/") + p);
      const Result lua = Find(std::string("Lua/") + p);
      if (!ours.nsPerOp && !duk.nsPerOp && !lua.nsPerOp) continue;
      any = true;
      std::snprintf(line, sizeof line, "%-20s %10s %10s %10s %12s %9s %10s\n", p,
                    Number(ours.nsPerOp).c_str(), Number(duk.nsPerOp).c_str(), Number(lua.nsPerOp).c_str(),
                    Ratio(ours, duk).c_str(), Ratio(ours, lua).c_str(),
                    Number(ours.allocsPerOp, "%.3f").c_str());
      out += line;
    }
    if (!any) return;
    std::cout << out << std::flush;
  }

 private:
  Result Find(const std::string& name) const {
    auto it = results.find(name);
    return it == results.end() ? Result{} : it->second;
  }
  static std::string Number(std::optional<double> v, const char* format = "%.1f") {
    if (!v) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, format, *v);
    return buf;
  }
  static std::string Ratio(const Result& ours, const Result& theirs) {
    if (!ours.nsPerOp || !theirs.nsPerOp || *theirs.nsPerOp <= 0) return "-";
    return Number(*ours.nsPerOp / *theirs.nsPerOp, "%.2f");
  }
  std::map<std::string, Result> results;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable();
  benchmark::Shutdown();
  return 0;
}
