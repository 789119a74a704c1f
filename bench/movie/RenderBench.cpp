// Drawing and hit testing of a stage: one moving object among 2000 static
// ones (the figure of merit is the time per frame; exactly one render list
// is rebuilt per frame), and mouse moves over 200 buttons whose hit areas
// are 64-sided polygons (time per move).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "graphics/raster/BitmapBuffer.h"
#include "movie/Character.h"
#include "movie/DisplayList.h"
#include "movie/MovieTimeline.h"

namespace {

// Shape records written bit by bit (the test-side builder is not linked here).
class Bits {
 public:
  void U8(uint32_t v) { Put(v, 8); }
  void Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc_ = static_cast<uint8_t>(acc_ << 1 | ((v >> i) & 1));
      if (++count_ == 8) Flush();
    }
  }
  void Signed(int32_t v, int n) { Put(static_cast<uint32_t>(v) & ((n < 32 ? (1u << n) : 0u) - 1), n); }
  void Align() {
    while (count_ != 0) Put(0, 1);
  }
  std::vector<uint8_t> bytes;

 private:
  void Flush() {
    bytes.push_back(acc_);
    acc_ = 0;
    count_ = 0;
  }
  uint8_t acc_ = 0;
  int count_ = 0;
};

// A closed polygon of one solid fill (twips), as DefineShape data after the bounds.
std::vector<uint8_t> Polygon(const std::vector<Point>& points, uint8_t red) {
  Bits b;
  b.U8(1);  // one fill style: solid
  b.U8(0);
  b.U8(red);
  b.U8(40);
  b.U8(80);
  b.U8(0);     // no line styles
  b.U8(0x10);  // 1 fill bit, 0 line bits
  // Move and fill 1.
  b.Put(0, 1);
  b.Put(0x05, 5);
  b.Put(20, 5);
  b.Signed(points[0].x, 20);
  b.Signed(points[0].y, 20);
  b.Put(1, 1);
  for (size_t i = 1; i <= points.size(); ++i) {
    const Point& from = points[i - 1];
    const Point& to = points[i % points.size()];
    b.Put(1, 1);  // edge
    b.Put(1, 1);  // straight
    b.Put(18 - 2, 4);
    b.Put(1, 1);  // general line
    b.Signed(to.x - from.x, 18);
    b.Signed(to.y - from.y, 18);
  }
  b.Put(0, 6);  // end
  b.Align();
  return b.bytes;
}

std::vector<Point> Square(int32_t size) {
  return {{0, 0}, {size, 0}, {size, size}, {0, size}};
}

std::vector<Point> Star(int32_t radius, int sides) {
  std::vector<Point> p;
  for (int i = 0; i < sides; ++i) {
    const double a = 6.283185307179586 * i / sides;
    const double r = (i & 1) ? radius * 0.6 : radius;
    p.push_back(Point{static_cast<int32_t>(radius + r * std::cos(a)),
                      static_cast<int32_t>(radius + r * std::sin(a))});
  }
  return p;
}

// The stage's queries answered by its drawing code, as the player's services do.
struct RenderingServices : DisplayServices {
  DisplayList* list = nullptr;
  DisplayObject* HitTest(DisplayObject& from, const Point& p, bool buttons) override {
    return buttons ? list->rendering.FindButtonAt(from, p) : list->rendering.FindObjectAt(from, p);
  }
  void ReleaseObject(DisplayObject& o) override { list->rendering.FreeRender(o); }
};

struct BenchStage {
  MovieTimeline movie{nullptr};
  DisplayList list{nullptr};
  RenderingServices services;
  BitmapBuffer target;
  std::vector<std::vector<uint8_t>> data;

  BenchStage() {
    movie.version = 6;
    services.list = &list;
    list.services = &services;
    target.Init();
    target.Create(BitmapBuffer::kFormat32Bit, 400, 400, nullptr);
    list.SetTargetBitmap(&target);
    list.ComputeViewMatrix(Rect{0, 8000, 0, 8000}, Rect{0, 400, 0, 400}, 2, 0);
    data.reserve(8);
  }
  ~BenchStage() { target.Free(); }

  Character* Shape(uint16_t id, const std::vector<Point>& points, int32_t size) {
    data.push_back(Polygon(points, static_cast<uint8_t>(id * 37)));
    Character* c = movie.NewCharacter(id);
    c->kind = kCharShape;
    c->tagCode = 2;
    c->data = data.back().data();
    c->dataLength = static_cast<uint32_t>(data.back().size());
    c->bounds = Rect{0, size, 0, size};
    return c;
  }

  DisplayObject* Place(Character* c, int32_t depth, int32_t x, int32_t y) {
    PlaceRecord r;
    r.flags = kPlaceHasCharacter | kPlaceHasMatrix;
    r.character = c;
    r.depth = depth;
    r.matrix.tx = x;
    r.matrix.ty = y;
    return list.PlaceObject(&list.root, r);
  }
};

void BM_OneMovingAmong2000(benchmark::State& state) {
  BenchStage s;
  Character* small = s.Shape(1, Square(100), 100);
  for (int32_t i = 0; i < 2000; ++i) s.Place(small, i + 1, (i % 50) * 150, (i / 50) * 190);
  DisplayObject* moving = s.Place(s.Shape(2, Square(400), 400), 3000, 0, 0);
  s.list.RedrawDirtyRects(nullptr);
  int32_t frame = 0;
  const uint32_t before = s.list.rendering.buildCount;
  for (auto _ : state) {
    moving->matrix.tx = (frame++ % 100) * 40;
    moving->Invalidate();
    s.list.RedrawDirtyRects(nullptr);
  }
  state.counters["rebuilds_per_frame"] =
      static_cast<double>(s.list.rendering.buildCount - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OneMovingAmong2000)->Unit(benchmark::kMillisecond);

void BM_MouseOver200Buttons(benchmark::State& state) {
  BenchStage s;
  Character* star = s.Shape(1, Star(200, 64), 400);
  // DefineButton2 data after the id: flags, no actions, one record in every
  // state (hit area included), end.
  static const uint8_t button[] = {0, 0, 0, 0x0F, 1, 0, 1, 0, 0x00, 0x00, 0};
  Character* b = s.movie.NewCharacter(2);
  b->kind = kCharButton;
  b->tagCode = 34;
  b->data = button;
  b->dataLength = sizeof(button);
  for (int32_t i = 0; i < 200; ++i) s.Place(b, i + 1, (i % 20) * 390, (i / 20) * 790);
  s.list.RedrawDirtyRects(nullptr);
  int32_t step = 0;
  int64_t hits = 0;
  for (auto _ : state) {
    const Point p{(step * 7) % 400, (step * 13) % 400};
    ++step;
    hits += s.list.FindButtonAt(p) != nullptr;
  }
  state.counters["hit_fraction"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MouseOver200Buttons)->Unit(benchmark::kMicrosecond);

}  // namespace
