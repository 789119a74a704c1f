// Raster benchmark: the same device-space scenes drawn by this project's
// rasterizer, cairo and AGG, single-threaded, into 32-bit premultiplied BGRA
// frames (our format 7, CAIRO_FORMAT_ARGB32, AGG pixfmt_bgra32_pre) that
// start from the same opaque white background every iteration. After Google
// Benchmark's own lines it prints one table: ms per frame for each renderer,
// our time over cairo's, and each one's mean error (0..255 per channel)
// against a 16x supersampled reference, then the mean, largest and share of
// pixels off by more than 8 for every renderer.
//
// Quality classes: factor 4 against CAIRO_ANTIALIAS_FAST (a 4x4 sample grid),
// factor 1 against CAIRO_ANTIALIAS_NONE, and "best": factor 4 against cairo's
// DEFAULT and AGG (both exact area coverage).
//
// Fairness: every renderer builds its paths, patterns and edges every frame
// (our edge builder and stroker, cairo's patterns, AGG's gradient tables);
// wrapping the bitmaps is done once. Quadratics are elevated exactly to
// cubics for cairo; AGG takes them natively (curve3). Cairo and AGG flatten
// to 0.25 px; our edges are stepped as curves. Masks: ours are a clip-mask
// fill, cairo uses cairo_clip with the mask path, AGG an 8-bit alpha mask
// (amask_no_clip_gray8) drawn every frame. Strokes: ours draws those at most
// 3 AA units wide as thin bands (straight ends and bends) and wider ones with
// round caps and joins, so at factor 4 every stroke is round; the comparators
// and the reference draw the outline ours draws at the factor they are
// compared with (butt caps and bevel joins for a thin band). The clip is the
// whole frame for everyone, and the sound mixer service is a stub that does
// nothing.
//
// Run pinned to one core for steady figures, for example
//   taskset -c 3 bench_raster --benchmark_min_time=0.2 --benchmark_repetitions=3
// Own flags: --raster_dump=DIR writes every frame and the reference as PPM
// files; --raster_no_error skips the reference and the error columns.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "Renderer.h"
#include "Scene.h"
#include "graphics/raster/Rasterizer.h"

namespace rasterbench {
namespace {

// The sound mixer is not part of the comparison: a service that does nothing.
class NoMixer : public RasterMixerService {
 public:
  void Service() override {}
};

enum Config { kOurs4, kOurs1, kCairoFast, kCairoNone, kCairoDefault, kAgg, kConfigCount };
const char* const kConfigNames[kConfigCount] = {"ours_x4",    "ours_x1",       "cairo_fast",
                                                "cairo_none", "cairo_default", "agg"};

// The AA factor of ours each configuration is compared with: the comparators
// and the reference draw strokes as ours does at that factor.
int32_t StrokeFactor(int config) {
  return config == kOurs1 || config == kCairoNone ? 1 : 4;
}

std::unique_ptr<Renderer> MakeRenderer(const Scene& s, int config) {
  const int32_t f = StrokeFactor(config);
  switch (config) {
    case kOurs4:
      return MakeOurRenderer(s, 4);
    case kOurs1:
      return MakeOurRenderer(s, 1);
    case kCairoFast:
      return MakeCairoRenderer(s, CAIRO_ANTIALIAS_FAST, f);
    case kCairoNone:
      return MakeCairoRenderer(s, CAIRO_ANTIALIAS_NONE, f);
    case kCairoDefault:
      return MakeCairoRenderer(s, CAIRO_ANTIALIAS_DEFAULT, f);
    default:
      return MakeAggRenderer(s, f);
  }
}

// Whether some stroke of the scene takes another outline at factor 1 than at 4.
bool StrokesDifferByFactor(const Scene& s) {
  for (const Item& item : s.items)
    if (item.strokeWidth > 0 && ThinStroke(item.strokeWidth, 1) != ThinStroke(item.strokeWidth, 4))
      return true;
  return false;
}

struct Frame {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  explicit Frame(const Scene& s) : width(s.width), height(s.height), pixels(size_t(s.width) * s.height * 4) {
    Clear();
  }
  void Clear() {
    uint32_t* p = reinterpret_cast<uint32_t*>(pixels.data());
    std::fill(p, p + size_t(width) * size_t(height), kBackground);
  }
  int32_t RowBytes() const { return width * 4; }
};

std::string SizeName(const Scene& s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height);
}
std::string BenchName(const Scene& s, int config) {
  return s.name + "/" + SizeName(s) + "/" + kConfigNames[config];
}

void RunFrames(benchmark::State& state, const Scene* scene, int config) {
  std::unique_ptr<Renderer> renderer = MakeRenderer(*scene, config);
  Frame frame(*scene);
  renderer->Render(frame.pixels.data(), frame.RowBytes());  // cold frame, not timed
  const int64_t allocationsBefore = renderer->GeneralAllocations();
  for (auto _ : state) {
    state.PauseTiming();
    frame.Clear();
    state.ResumeTiming();
    renderer->Render(frame.pixels.data(), frame.RowBytes());
    benchmark::ClobberMemory();
  }
  if (allocationsBefore >= 0 && state.iterations() > 0)
    state.counters["allocs/frame"] =
        double(renderer->GeneralAllocations() - allocationsBefore) / double(state.iterations());
  state.counters["Mpix/s"] = benchmark::Counter(double(scene->width) * scene->height * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// Keeps every timed run (ms per frame) while printing as usual.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  explicit TableReporter(bool color) : ConsoleReporter(color ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const double seconds = run.real_accumulated_time / double(run.iterations);
      times[run.run_name.function_name].push_back(seconds * 1e3);
    }
  }
  // Median over repetitions; negative when the benchmark did not run.
  double Milliseconds(const std::string& name) const {
    auto it = times.find(name);
    if (it == times.end() || it->second.empty()) return -1;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  std::map<std::string, std::vector<double>> times;
};

struct Error {
  double mean = -1;  // mean absolute difference per channel
  int32_t max = 0;   // largest channel difference
  double over8 = 0;  // share of pixels with a channel off by more than 8
};

Error Compare(const Frame& a, const Frame& reference) {
  Error e;
  uint64_t sum = 0, over = 0;
  const size_t n = size_t(a.width) * size_t(a.height);
  for (size_t i = 0; i < n; ++i) {
    int32_t worst = 0;
    for (int k = 0; k < 4; ++k) {
      const int32_t d = std::abs(int32_t(a.pixels[i * 4 + k]) - int32_t(reference.pixels[i * 4 + k]));
      sum += uint64_t(d);
      worst = std::max(worst, d);
    }
    e.max = std::max(e.max, worst);
    if (worst > 8) ++over;
  }
  e.mean = double(sum) / double(n * 4);
  e.over8 = double(over) / double(n);
  return e;
}

std::string Ms(double v) {
  if (v < 0) return "-";
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", v);
  return b;
}
std::string Fixed(double v, const char* format) {
  if (v < 0) return "-";
  char b[32];
  std::snprintf(b, sizeof b, format, v);
  return b;
}

// Writes a frame as a binary PPM (alpha dropped; the background is opaque).
void WritePpm(const Frame& f, const std::string& path) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return;
  std::fprintf(out, "P6\n%d %d\n255\n", f.width, f.height);
  for (size_t i = 0; i < size_t(f.width) * size_t(f.height); ++i) {
    const uint8_t rgb[3] = {f.pixels[i * 4 + 2], f.pixels[i * 4 + 1], f.pixels[i * 4]};
    std::fwrite(rgb, 1, 3, out);
  }
  std::fclose(out);
}

}  // namespace
}  // namespace rasterbench

int main(int argc, char** argv) {
  using namespace rasterbench;
  // Own flags (see the top of the file).
  std::string dumpDir;
  bool errors = true;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--raster_dump=", 14) == 0)
      dumpDir = argv[i] + 14;
    else if (std::strcmp(argv[i], "--raster_no_error") == 0)
      errors = false;
    else
      rest.push_back(argv[i]);
  }
  int restCount = int(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;

  NoMixer mixer;
  SetRasterMixerService(&mixer);

  const int32_t sizes[2][2] = {{550, 400}, {1920, 1080}};
  std::deque<Scene> scenes;
  for (const auto& size : sizes)
    for (const std::string& name : SceneNames()) scenes.push_back(MakeScene(name, size[0], size[1]));
  for (const Scene& s : scenes)
    for (int c = 0; c < kConfigCount; ++c)
      benchmark::RegisterBenchmark(BenchName(s, c).c_str(), RunFrames, &s, c)->Unit(benchmark::kMillisecond);

  TableReporter reporter(isatty(STDOUT_FILENO) != 0);
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // Rows: scene, size, class, ours, cairo, agg, ours/cairo, then the errors.
  struct RowClass {
    const char* name;
    int ours;
    int cairo;
    int agg;  // -1: none
  };
  const RowClass classes[3] = {{"x4~fast", kOurs4, kCairoFast, -1},
                               {"x1~none", kOurs1, kCairoNone, -1},
                               {"best", kOurs4, kCairoDefault, kAgg}};
  std::printf("\n%-13s %-9s %-8s %9s %9s %9s %7s | %8s %8s %8s\n", "scene", "size", "class", "ours ms",
              "cairo ms", "agg ms", "o/c", "err ours", "err cair", "err agg");
  std::printf("%s\n", std::string(108, '-').c_str());
  std::vector<std::string> details;
  for (const Scene& s : scenes) {
    double ms[kConfigCount];
    bool any = false;
    for (int c = 0; c < kConfigCount; ++c) {
      ms[c] = reporter.Milliseconds(BenchName(s, c));
      any = any || ms[c] >= 0;
    }
    if (!any) continue;
    Error err[kConfigCount];
    if (errors) {
      // One reference per stroke outline (the same one when no stroke differs).
      Frame reference4(s);
      RenderReference(s, reference4.pixels.data(), reference4.RowBytes(), 4);
      if (!dumpDir.empty()) WritePpm(reference4, dumpDir + "/" + s.name + "_" + SizeName(s) + "_ref.ppm");
      const bool twoReferences = StrokesDifferByFactor(s);
      Frame reference1(s);
      if (twoReferences) {
        RenderReference(s, reference1.pixels.data(), reference1.RowBytes(), 1);
        if (!dumpDir.empty())
          WritePpm(reference1, dumpDir + "/" + s.name + "_" + SizeName(s) + "_ref_x1.ppm");
      }
      for (int c = 0; c < kConfigCount; ++c) {
        Frame f(s);
        MakeRenderer(s, c)->Render(f.pixels.data(), f.RowBytes());
        err[c] = Compare(f, twoReferences && StrokeFactor(c) == 1 ? reference1 : reference4);
        if (!dumpDir.empty())
          WritePpm(f, dumpDir + "/" + s.name + "_" + SizeName(s) + "_" + kConfigNames[c] + ".ppm");
        char line[160];
        std::snprintf(line, sizeof line, "%-13s %-9s %-13s mean %6.3f  max %3d  >8: %6.3f%%", s.name.c_str(),
                      SizeName(s).c_str(), kConfigNames[c], err[c].mean, err[c].max, 100 * err[c].over8);
        details.push_back(line);
      }
    }
    for (const RowClass& rc : classes) {
      const double ours = ms[rc.ours], cairo = ms[rc.cairo], agg = rc.agg >= 0 ? ms[rc.agg] : -1;
      const double ratio = ours >= 0 && cairo > 0 ? ours / cairo : -1;
      std::printf("%-13s %-9s %-8s %9s %9s %9s %7s | %8s %8s %8s\n", s.name.c_str(), SizeName(s).c_str(),
                  rc.name, Ms(ours).c_str(), Ms(cairo).c_str(), Ms(agg).c_str(), Fixed(ratio, "%.2f").c_str(),
                  Fixed(err[rc.ours].mean, "%.3f").c_str(), Fixed(err[rc.cairo].mean, "%.3f").c_str(),
                  rc.agg >= 0 ? Fixed(err[rc.agg].mean, "%.3f").c_str() : "-");
    }
  }
  if (!details.empty()) {
    std::printf("\nError against the 16x reference, per renderer:\n");
    for (const std::string& d : details) std::printf("%s\n", d.c_str());
  }
  benchmark::Shutdown();
  return 0;
}
