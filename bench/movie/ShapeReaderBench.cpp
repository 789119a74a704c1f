// Edges per second parsing a 10^4-edge shape into a sink that keeps nothing,
// and what the bounds checks of the reader cost: the same record loop is run
// over the checked StreamReader and over an unchecked bit reader.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "movie/ShapeReader.h"

namespace {

constexpr int kEdges = 10000;

// A few lines of bit writing so the benchmark needs no tools library.
struct Bits {
  std::vector<uint8_t> bytes;
  uint32_t pending = 0;
  int count = 0;
  void Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; i--) {
      pending = pending << 1 | ((v >> i) & 1);
      if (++count == 8) {
        bytes.push_back(static_cast<uint8_t>(pending));
        pending = count = 0;
      }
    }
  }
  void Flush() {
    if (count) bytes.push_back(static_cast<uint8_t>(pending << (8 - count)));
    pending = count = 0;
  }
};

// One solid fill, one line style, then a move and a mix of general, axis
// and curved edges with 12-bit deltas, as a typical drawn outline has.
std::vector<uint8_t> MakeShape() {
  Bits b;
  b.Put(1, 8);  // one fill
  b.Put(0x00, 8);
  b.Put(0xFF, 8), b.Put(0x00, 8), b.Put(0x00, 8);
  b.Put(1, 8);  // one line
  b.Put(20, 8), b.Put(0, 8);
  b.Put(0, 8), b.Put(0, 8), b.Put(0, 8);
  b.Put(1, 4), b.Put(1, 4);     // fill and line bits
  b.Put(0, 1), b.Put(0x0F, 5);  // move, fill0, fill1, line
  b.Put(12, 5), b.Put(100, 12), b.Put(200, 12);
  b.Put(1, 1), b.Put(1, 1), b.Put(1, 1);
  uint32_t seed = 1;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int32_t>((seed >> 16) & 0x7FF) - 1024;
  };
  for (int i = 0; i < kEdges; i++) {
    switch (i % 4) {
      case 0:  // general line
      case 1:
        b.Put(1, 1), b.Put(1, 1), b.Put(10, 4), b.Put(1, 1);
        b.Put(static_cast<uint32_t>(next()), 12), b.Put(static_cast<uint32_t>(next()), 12);
        break;
      case 2:  // vertical line
        b.Put(1, 1), b.Put(1, 1), b.Put(10, 4), b.Put(0, 1), b.Put(1, 1);
        b.Put(static_cast<uint32_t>(next()), 12);
        break;
      case 3:  // curve
        b.Put(1, 1), b.Put(0, 1), b.Put(10, 4);
        for (int k = 0; k < 4; k++) b.Put(static_cast<uint32_t>(next()), 12);
        break;
    }
  }
  b.Put(0, 6);
  b.Flush();
  return b.bytes;
}

const std::vector<uint8_t>& Shape() {
  static const std::vector<uint8_t> shape = MakeShape();
  return shape;
}

Matrix ViewMatrix() {
  Matrix m;
  m.a = m.d = 0x3333;  // 1/20: twips to pixels
  m.tx = 5 << 16;
  return m;
}

void BM_ShapeReaderNullSink(benchmark::State& state) {
  const std::vector<uint8_t>& shape = Shape();
  NullShapeSink sink;
  const Matrix m = ViewMatrix();
  for (auto _ : state) {
    ShapeReader reader(shape.data(), static_cast<uint32_t>(shape.size()), m, &sink);
    reader.ReadStyles();
    ShapeSegment seg;
    int edges = 0;
    int r;
    while ((r = reader.ReadRecord(&seg)) != ShapeReader::kShapeEnd && r != ShapeReader::kShapeError)
      edges += r == ShapeReader::kEdge;
    benchmark::DoNotOptimize(edges);
    benchmark::DoNotOptimize(seg);
  }
  state.SetItemsProcessed(state.iterations() * kEdges);
}
BENCHMARK(BM_ShapeReaderNullSink);

// The record loop of the edges alone, written once over any bit reader.
template <class Reader>
int64_t EdgeLoop(Reader& r, const Matrix& m) {
  Point cur{}, dev{};
  int64_t sum = 0;
  for (;;) {
    if (!r.ReadUBits(1)) {
      if (r.ReadUBits(5) == 0) break;
      continue;
    }
    const bool straight = r.ReadUBits(1);
    const int n = static_cast<int>(r.ReadUBits(4)) + 2;
    Point next = cur, control;
    if (straight) {
      if (r.ReadUBits(1)) {
        next.x += r.ReadSBits(n);
        next.y += r.ReadSBits(n);
      } else if (r.ReadUBits(1)) {
        next.y += r.ReadSBits(n);
      } else {
        next.x += r.ReadSBits(n);
      }
    } else {
      control = {cur.x + r.ReadSBits(n), cur.y + r.ReadSBits(n)};
      next = {control.x + r.ReadSBits(n), control.y + r.ReadSBits(n)};
      MatrixTransformPoint(m, control, control);
      sum += control.x;
    }
    Point end;
    MatrixTransformPoint(m, next, end);
    sum += end.x + end.y + dev.x;
    cur = next;
    dev = end;
  }
  return sum;
}

// StreamReader's bit reading with the end test taken out (it loads bytes
// past the end unchecked); otherwise the same code.
struct UncheckedBits {
  const uint8_t* data;
  int32_t position_ = 0;
  uint32_t bitBuffer_ = 0;
  int bitCount_ = 0;
  uint32_t ReadUBits(int n) {
    uint32_t buffer = bitBuffer_;
    int count = bitCount_;
    if (n <= count) {
      if (n <= 0) return 0;
      count -= n;
      bitBuffer_ = buffer & ((uint32_t{1} << count) - 1);
      bitCount_ = count;
      return buffer >> count;
    }
    if (n > 32) n = 32;
    uint64_t result = buffer;
    n -= count;
    int32_t position = position_;
    while (n > 8) {
      result = result << 8 | data[position++];
      n -= 8;
    }
    buffer = data[position++];
    count = 8 - n;
    result = result << n | buffer >> count;
    position_ = position;
    bitBuffer_ = buffer & ((uint32_t{1} << count) - 1);
    bitCount_ = count;
    return static_cast<uint32_t>(result);
  }
  int32_t ReadSBits(int n) {
    uint32_t v = ReadUBits(n);
    if (n > 0 && n < 32 && (v >> (n - 1)) & 1) v |= ~uint32_t{0} << n;
    return static_cast<int32_t>(v);
  }
};

// Both loops start after the style tables and the first style change.
constexpr uint32_t kRecordsStart = 12;

// Flags (6 bits), move (5 + 12 + 12) and three one-bit style indices.
template <class Reader>
void SkipFirstChange(Reader& r) {
  r.ReadUBits(6);
  r.ReadUBits(29);
  r.ReadUBits(3);
}

void BM_EdgeLoopChecked(benchmark::State& state) {
  const std::vector<uint8_t>& shape = Shape();
  const Matrix m = ViewMatrix();
  for (auto _ : state) {
    StreamReader r(shape.data(), static_cast<uint32_t>(shape.size()));
    r.SetPosition(kRecordsStart);
    benchmark::DoNotOptimize(&r);
    SkipFirstChange(r);
    benchmark::DoNotOptimize(EdgeLoop(r, m));
  }
  state.SetItemsProcessed(state.iterations() * kEdges);
}
BENCHMARK(BM_EdgeLoopChecked);

void BM_EdgeLoopUnchecked(benchmark::State& state) {
  const std::vector<uint8_t>& shape = Shape();
  const Matrix m = ViewMatrix();
  for (auto _ : state) {
    UncheckedBits r{shape.data() + kRecordsStart};
    benchmark::DoNotOptimize(&r);
    SkipFirstChange(r);
    benchmark::DoNotOptimize(EdgeLoop(r, m));
  }
  state.SetItemsProcessed(state.iterations() * kEdges);
}
BENCHMARK(BM_EdgeLoopUnchecked);

}  // namespace

BENCHMARK_MAIN();
