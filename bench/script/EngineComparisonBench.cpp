// The programs of ScriptPrograms.h in two embedded engines, Lua 5.4 and
// Duktape, so that one run shows our interpreter beside them (the table at
// the end of the run is printed by Main.cpp). Each engine keeps one state
// for all iterations and compiles and runs the source in every iteration;
// the compile is a few microseconds against milliseconds of running.
//
// Globals stand for timeline variables ("by name"), locals for registers.
// Each source leaves a value that is checked once before timing, so a
// mistyped program cannot be timed as if it did the work.
#include <benchmark/benchmark.h>
#include <duktape.h>

#include <lua.hpp>

#include <string>

namespace {

struct Source {
  const char* lua;
  const char* js;
  int64_t ops;
  double result;
};

const Source kCountByName{"i = 0 while i < 1000000 do i = i + 1 end return i",
                          "var i = 0; while (i < 1000000) { i = i + 1; } i;", 1000000, 1000000};
const Source kCountWithRegisters{
    "local i = 0 while i < 1000000 do i = i + 1 end return i",
    "(function () { var i = 0; while (i < 1000000) { i = i + 1; } return i; })();", 1000000, 1000000};
const Source kFib25{
    "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end return fib(25)",
    "function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); } fib(25);", 242785, 75025};
const Source kStringConcat{"s = '' i = 0 while i < 10000 do s = s .. 'x' i = i + 1 end return #s",
                           "var s = ''; var i = 0; while (i < 10000) { s = s + 'x'; i = i + 1; } s.length;",
                           10000, 10000};
const Source kMemberAccess{"o = {a = 1} i = 0 while i < 100000 do o.a = o.a + 1 i = i + 1 end return o.a",
                           "var o = {a: 1}; var i = 0; while (i < 100000) { o.a = o.a + 1; i = i + 1; } o.a;",
                           100000, 100001};
const Source kFunctionCalls{
    "function f(x) return x end i = 0 while i < 100000 do f(i) i = i + 1 end return i",
    "function f(x) { return x; } var i = 0; while (i < 100000) { f(i); i = i + 1; } i;", 100000, 100000};

void SetRate(benchmark::State& state, int64_t ops) {
  state.counters["ns/op"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(ops),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Runs the chunk; on success leaves its one result on the stack.
bool RunLua(lua_State* L, const char* source) {
  return luaL_loadstring(L, source) == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK;
}

void Lua(benchmark::State& state, const Source& s) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (!RunLua(L, s.lua) || lua_tonumber(L, -1) != s.result) {
    state.SkipWithError(
        ("Lua: wrong result: " + std::string(lua_tostring(L, -1) ? lua_tostring(L, -1) : "?")).c_str());
  } else {
    lua_pop(L, 1);
    for (auto _ : state) {
      if (!RunLua(L, s.lua)) {
        state.SkipWithError("Lua: run failed");
        break;
      }
      lua_pop(L, 1);
    }
    SetRate(state, s.ops);
  }
  lua_close(L);
}

void Duktape(benchmark::State& state, const Source& s) {
  duk_context* ctx = duk_create_heap_default();
  if (duk_peval_string(ctx, s.js) != 0 || duk_get_number(ctx, -1) != s.result) {
    state.SkipWithError(("Duktape: wrong result: " + std::string(duk_safe_to_string(ctx, -1))).c_str());
  } else {
    duk_pop(ctx);
    for (auto _ : state) {
      if (duk_peval_string(ctx, s.js) != 0) {
        state.SkipWithError("Duktape: run failed");
        break;
      }
      duk_pop(ctx);
    }
    SetRate(state, s.ops);
  }
  duk_destroy_heap(ctx);
}

}  // namespace

// The names after the slash match our BM_ benchmarks, which the table pairs
// them with.
BENCHMARK_CAPTURE(Lua, CountByName, kCountByName)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Lua, CountWithRegisters, kCountWithRegisters)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Lua, Fib25, kFib25)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Lua, StringConcat, kStringConcat)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Lua, MemberAccess, kMemberAccess)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Lua, FunctionCalls, kFunctionCalls)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Duktape, CountByName, kCountByName)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Duktape, CountWithRegisters, kCountWithRegisters)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Duktape, Fib25, kFib25)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Duktape, StringConcat, kStringConcat)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Duktape, MemberAccess, kMemberAccess)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Duktape, FunctionCalls, kFunctionCalls)->Unit(benchmark::kMillisecond);
