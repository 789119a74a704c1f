// Backward seeks: milliseconds per GotoFrame from the last frame to the middle
// of a movie whose every frame moves 50 objects, and how that grows with the
// movie's length (a backward seek re-runs every frame from 0).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "movie/DisplayList.h"
#include "movie/MovieTimeline.h"

namespace {

constexpr int kObjects = 50;

struct Bytes {
  std::vector<uint8_t> b;
  void U8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  void Tag(uint32_t code, const std::vector<uint8_t>& body) {
    if (body.size() < 63) {
      U16(code << 6 | static_cast<uint32_t>(body.size()));
    } else {
      U16(code << 6 | 63);
      U32(static_cast<uint32_t>(body.size()));
    }
    b.insert(b.end(), body.begin(), body.end());
  }
};

// A MATRIX with only a translation, 16 bits per field.
void Translate(Bytes& out, int32_t tx, int32_t ty) {
  const uint64_t bits = uint64_t{0} << 38 | uint64_t{0} << 37 | uint64_t{16} << 32 |
                        uint64_t{static_cast<uint16_t>(tx)} << 16 | static_cast<uint16_t>(ty);
  // 39 bits, most significant first, padded to 5 bytes.
  const uint64_t padded = bits << 1;
  for (int i = 4; i >= 0; --i) out.U8(static_cast<uint32_t>(padded >> (i * 8)));
}

std::vector<uint8_t> BuildMovie(int frames) {
  Bytes tags;
  // One empty shape, id 1: no styles, no records.
  tags.Tag(2, {1, 0, 0, 0, 0, 0, 0});
  for (int f = 0; f < frames; ++f) {
    for (int d = 1; d <= kObjects; ++d) {
      Bytes body;
      const bool first = f == 0;
      body.U8(first ? 0x06 : 0x05);  // place with matrix / move with matrix
      body.U16(static_cast<uint32_t>(d));
      if (first) body.U16(1);
      Translate(body, (f * 7 + d * 13) % 8000, (f * 3 + d * 11) % 8000);
      tags.Tag(26, body.b);
    }
    tags.Tag(1, {});
  }
  tags.Tag(0, {});
  Bytes file;
  file.U8('X');
  file.U8('V');
  file.U8('Q');
  file.U8(6);
  file.U32(0);
  file.U8(0);  // empty frame rectangle: 5 zero bits
  file.U16(0x0C00);
  file.U16(static_cast<uint32_t>(frames));
  file.b.insert(file.b.end(), tags.b.begin(), tags.b.end());
  const uint32_t total = static_cast<uint32_t>(file.b.size());
  for (int i = 0; i < 4; ++i) file.b[4 + i] = static_cast<uint8_t>(total >> (8 * i));
  return file.b;
}

void BM_BackwardSeek(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  const std::vector<uint8_t> bytes = BuildMovie(frames);
  DisplayList list(nullptr);
  MovieTimeline movie(nullptr);
  movie.displayList = &list;
  list.AddTimeline(&movie);
  if (!movie.SetWholeMovie(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
    state.SkipWithError("movie not loaded");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    movie.GotoFrame(frames - 1);
    state.ResumeTiming();
    movie.GotoFrame(frames / 2);
    benchmark::DoNotOptimize(movie.currentFrame);
  }
  state.SetComplexityN(frames);
  movie.ClearDefinitions();
}
BENCHMARK(BM_BackwardSeek)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
