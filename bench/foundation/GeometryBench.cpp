// Throughput of the hot geometry primitives: 10^6 point transforms per
// iteration through a rotated and through an axis-aligned matrix (the shear
// terms are skipped then), and 10^6 exact and octagonal vector lengths.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "foundation/Geometry.h"

namespace {

// Times point transforms and vector lengths over one shared array of random points. The first
// benchmark to call Points() fills the array, before its timed loop, and later ones reuse it. The
// two transform benchmarks differ only in the matrix they hand to TransformPoints, so their times
// compare directly.
constexpr int kPoints = 1000000;

const std::vector<Point>& Points() {
  static const std::vector<Point> points = [] {
    std::vector<Point> v(kPoints);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> coord(-200000, 200000);
    for (Point& p : v) p = Point{coord(rng), coord(rng)};
    return v;
  }();
  return points;
}

void TransformPoints(benchmark::State& state, const Matrix& m) {
  const std::vector<Point>& in = Points();
  std::vector<Point> out(in.size());
  for (auto _ : state) {
    for (size_t i = 0; i < in.size(); i++) MatrixTransformPoint(m, in[i], out[i]);
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler assume out is read here, so the stores of a pass can't be dropped as
    // dead.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

void BM_MatrixTransformPointRotated(benchmark::State& state) {
  // 16.16 fixed point: 55109 / 65536 is about 0.841 and 35388 / 65536 about 0.540, the cosine and
  // sine of the angle.
  const Matrix m{55109, 35388, -35388, 55109, 1200, -340};  // about 32.7 degrees
  TransformPoints(state, m);
}
BENCHMARK(BM_MatrixTransformPointRotated)->Unit(benchmark::kMillisecond);

void BM_MatrixTransformPointScaled(benchmark::State& state) {
  // Scales by 1.5 and 0.5; the zeros between them make the matrix axis-aligned.
  const Matrix m{0x18000, 0, 0, 0x8000, 1200, -340};
  TransformPoints(state, m);
}
BENCHMARK(BM_MatrixTransformPointScaled)->Unit(benchmark::kMillisecond);

void BM_PointLength(benchmark::State& state) {
  const std::vector<Point>& in = Points();
  for (auto _ : state) {
    // Needs 64 bits: one length can reach about 282,843, and 10^6 of them are summed.
    int64_t sum = 0;
    for (const Point& p : in) sum += PointLength(p);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_PointLength)->Unit(benchmark::kMillisecond);

void BM_PointLengthApprox(benchmark::State& state) {
  const std::vector<Point>& in = Points();
  for (auto _ : state) {
    int64_t sum = 0;
    for (const Point& p : in) sum += PointLengthApprox(p);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_PointLengthApprox)->Unit(benchmark::kMillisecond);

}  // namespace
