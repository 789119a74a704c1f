// Movie loading throughput: MB/s of PushData for plain and compressed movies
// fed in 1 B, 1 KB and 64 KB pieces, at two movie sizes (the time per byte
// should not grow with the size), beside zlib's own inflate of the same
// compressed bytes in one call. Throughput counts uncompressed movie bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <vector>

#include "movie/MovieTimeline.h"
#include "movie/MovieWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Frames of one DoAction of 1000 bytes of mildly compressible data and a
// ShowFrame each, to about `size` bytes.
Bytes PlainMovie(size_t size) {
  MovieWriter w;
  w.WriteBytes("XVQ", 3);
  w.WriteU8(6);
  // Length field at byte 4, after three signature bytes and the version; patched at the end.
  w.WriteU32(0);
  w.WriteRect(Rect{0, 550 * 20, 0, 400 * 20});
  w.WriteU16(0x0C00);
  // Remembered rather than fixed, because the packed rectangle before it varies in size with its
  // values.
  const uint32_t countAt = w.Length();
  w.WriteU16(0);
  uint32_t state = 12345;
  uint16_t frames = 0;
  Bytes body(1000);
  // The 1100 leaves room for one more frame, its 1000 bytes and the tag headers. At 4 MB that
  // makes fewer than 4,195 frames, which fits the 16-bit count.
  while (w.Length() + 1100 < size) {
    for (uint8_t& b : body) {
      state = state * 1103515245u + 12345u;
      // Uses the generator's upper bits, as its low bits repeat with short periods. With 24
      // letters, 'a' to 'x', a byte carries about 4.6 bits, so deflate gains something but not
      // much.
      b = static_cast<uint8_t>((state >> 16) % 24 + 'a');
    }
    w.BeginTag(12, true);
    w.WriteBytes(body.data(), body.size());
    w.EndTag();
    w.BeginTag(1, false);
    w.EndTag();
    ++frames;
  }
  w.BeginTag(0, false);
  w.EndTag();
  w.PatchU16(countAt, frames);
  w.PatchU32(4, w.Length());
  return Bytes(w.Data(), w.Data() + w.Length());
}

Bytes Compress(const Bytes& plain) {
  // The first eight bytes stay uncompressed, and the length among them remains that of the plain
  // movie. Only the signature's first letter changes.
  Bytes out(plain.begin(), plain.begin() + 8);
  out[0] = 'C';
  uLongf n = compressBound(static_cast<uLong>(plain.size() - 8));
  out.resize(8 + n);
  compress2(out.data() + 8, &n, plain.data() + 8, static_cast<uLong>(plain.size() - 8), 6);
  out.resize(8 + n);
  return out;
}

const Bytes& Movie(size_t size, bool compressed) {
  // Load holds a reference to one entry while its next call may insert another; a std::map keeps
  // references valid then, which a vector would not.
  static std::map<std::pair<size_t, bool>, Bytes> cache;
  auto key = std::make_pair(size, compressed);
  auto it = cache.find(key);
  if (it == cache.end()) {
    Bytes plain = PlainMovie(size);
    it = cache.emplace(key, compressed ? Compress(plain) : plain).first;
  }
  return it->second;
}

void Load(benchmark::State& state, bool compressed) {
  const size_t size = static_cast<size_t>(state.range(0));
  const size_t piece = static_cast<size_t>(state.range(1));
  const Bytes& data = Movie(size, compressed);
  const size_t plainSize = Movie(size, false).size();
  for (auto _ : state) {
    MovieTimeline movie(nullptr);
    for (size_t at = 0; at < data.size(); at += piece)
      movie.PushData(data.data() + at, piece < data.size() - at ? piece : data.size() - at);
    movie.SetDataComplete(true, 6);
    if (!movie.allFramesLoaded) state.SkipWithError("movie did not load");
    benchmark::DoNotOptimize(movie.framesLoaded);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(plainSize));
}

void BM_PushDataPlain(benchmark::State& state) {
  Load(state, false);
}
void BM_PushDataCompressed(benchmark::State& state) {
  Load(state, true);
}

void BM_ZlibInflate(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const Bytes& data = Movie(size, true);
  const size_t plainSize = Movie(size, false).size();
  Bytes out(plainSize);
  for (auto _ : state) {
    // Both buffers skip the eight header bytes, which are not part of the zlib stream.
    uLongf n = static_cast<uLongf>(out.size() - 8);
    if (uncompress(out.data() + 8, &n, data.data() + 8, static_cast<uLong>(data.size() - 8)) != Z_OK)
      state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(plainSize));
}

void Pieces(benchmark::internal::Benchmark* b) {
  // Size becomes range(0) and piece range(1), the order in which Load reads them.
  for (int64_t size : {1 << 20, 4 << 20})
    for (int64_t piece : {1, 1024, 65536}) b->Args({size, piece});
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_PushDataPlain)->Apply(Pieces);
BENCHMARK(BM_PushDataCompressed)->Apply(Pieces);
BENCHMARK(BM_ZlibInflate)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
