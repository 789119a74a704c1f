// The rasterizer against its plain oracle copy (ReferenceRasterizer): seeded
// random scenes of overlapping shapes (lines and curves, all three rules,
// opaque and translucent solids, gradients, bitmaps, highlights, masks) on
// every target format, factor and clip must give the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <type_traits>
#include <utility>
#include <vector>

#include "RasterTestSupport.h"
#include "ReferenceRasterizer.h"
#include "graphics/raster/BitmapBuffer.h"
#include "graphics/raster/FillRecord.h"

using namespace rastertest;

namespace {

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return uint32_t(state_ >> 11);
  }
  int32_t Int(int32_t lo, int32_t hi) {
    if (hi < lo) std::swap(lo, hi);
    return int32_t(int64_t(lo) + int64_t(Next() % uint64_t(int64_t(hi) - lo + 1)));
  }
  bool Chance(int32_t percent) { return Int(0, 99) < percent; }

 private:
  uint64_t state_;
};

struct FillPlan {
  uint8_t kind = FillRecord::kSolid;
  uint8_t rgba[4] = {0, 0, 0, 255};
  int32_t highlight = 0;
  // Gradients.
  uint8_t gradientType = 0;
  Matrix matrix;
  int32_t stops = 2;
  uint8_t ratios[3] = {0, 128, 255};
  uint8_t stopColours[3][4] = {};
  // Bitmaps.
  uint8_t bitmapFlags = 0;
};

struct EdgePlan {
  int32_t x1, y1, cx, cy, x2, y2;
  bool line;
  int8_t direction;
  int32_t twin = 0;  // 0: the layer's own fills; k: the layer's k-th twin fill alone
};

struct LayerPlan {
  std::vector<EdgePlan> edges;
  FillPlan fill0;
  bool hasFill1 = false;
  FillPlan fill1;
  uint8_t rule = 1;
  bool inMask = false;
  // Fills of the same layer (equal stamps) on copies of the outline: where
  // edges coincide, the order of equal-x crossings decides the stack order.
  std::vector<FillPlan> twins;
  // The layer's edges are added without their fills, which keep the stamp
  // they had (equal for all such layers).
  bool withoutFills = false;
};

struct ScenePlan {
  int32_t format = 7;
  int32_t factor = 4;
  int32_t conversionMode = 1;
  bool bottomUp = false;
  bool holdsPixels = true;
  bool smoothing = true;
  bool clipped = false;
  Rect clip{0, 0, 0, 0};
  int32_t width = 0, height = 0;
  uint32_t background = 0;
  // 0: every pixel of the background differs from its neighbours; else runs
  // of this many equal pixels.
  int32_t backgroundRun = 0;
  std::vector<EdgePlan> mask;  // empty: no mask
  int32_t flushAfter = -1;     // Flush after this layer (-1: never).
  std::vector<LayerPlan> layers;
};

FillPlan RandomFill(Random& rng) {
  FillPlan f;
  const int32_t pick = rng.Int(0, 99);
  for (int k = 0; k < 3; ++k) f.rgba[k] = uint8_t(rng.Int(0, 255));
  f.rgba[3] = rng.Chance(50) ? 255 : uint8_t(rng.Int(0, 254));
  if (pick < 70) {
    f.kind = FillRecord::kSolid;
    if (rng.Chance(5)) f.highlight = rng.Int(1, 3);
  } else if (pick < 85) {
    f.kind = FillRecord::kGradient;
    f.gradientType = rng.Chance(50) ? FillRecord::kRadialGradient : 0;
    auto scale = [&] { return rng.Int(-0x3000000, 0x3000000); };
    f.matrix = Matrix{scale(), scale(), scale(), scale(), rng.Int(-0x400000, 0x400000),
                      rng.Int(-0x400000, 0x400000)};
    f.stops = rng.Int(1, 3);
    for (int s = 0; s < 3; ++s) {
      for (int k = 0; k < 3; ++k) f.stopColours[s][k] = uint8_t(rng.Int(0, 255));
      f.stopColours[s][3] = rng.Chance(60) ? 255 : uint8_t(rng.Int(0, 255));
    }
  } else {
    f.kind = FillRecord::kBitmap;
    f.bitmapFlags = uint8_t((rng.Chance(50) ? FillRecord::kBitmapClipped : 0) |
                            (rng.Chance(50) ? FillRecord::kBitmapNeverSmoothed : 0));
    f.matrix = Matrix{rng.Int(0x4000, 0x28000), rng.Int(-0x8000, 0x8000), rng.Int(-0x8000, 0x8000),
                      rng.Int(0x4000, 0x28000), rng.Int(-0x100000, 0x100000), rng.Int(-0x100000, 0x100000)};
    if (rng.Chance(30)) f.matrix = Matrix{0x10000, 0, 0, 0x10000, rng.Int(-20, 20) << 16, rng.Int(-20, 20) << 16};
  }
  return f;
}

// A rectangle on a coarse grid, so many vertical edges share their x and
// edges start on others' columns. On whole rows: its top and bottom are on
// device rows too, as axis-aligned shapes on whole pixels are.
std::vector<EdgePlan> GridRectangle(Random& rng, int32_t w, int32_t h, int32_t factor, bool wholeRows = false) {
  const int32_t step = factor * rng.Int(1, 3);
  const int32_t x0 = step * rng.Int(-1, w / step), x1 = x0 + step * rng.Int(1, 4);
  int32_t y0 = rng.Int(-2, h), y1 = y0 + rng.Int(1, h / 2 + 2);
  if (wholeRows) {
    y0 = factor * (y0 / factor);
    y1 = y0 + factor * ((y1 - y0 + factor - 1) / factor);
  }
  return {EdgePlan{x0, y0, x0, (y0 + y1) / 2, x0, y1, true, 1},
          EdgePlan{x1, y0, x1, (y0 + y1) / 2, x1, y1, true, -1}};
}

// The closed polygon's edges as lines, each pointing down (its direction
// says which way it was drawn); horizontal ones are left out.
void PolygonLines(const std::vector<std::pair<int32_t, int32_t>>& points, std::vector<EdgePlan>& out) {
  const size_t n = points.size();
  for (size_t i = 0; i < n; ++i) {
    int32_t ax = points[i].first, ay = points[i].second;
    int32_t bx = points[(i + 1) % n].first, by = points[(i + 1) % n].second;
    if (ay == by) continue;
    int8_t direction = 1;
    if (ay > by) {
      std::swap(ax, bx);
      std::swap(ay, by);
      direction = -1;
    }
    out.push_back(EdgePlan{ax, ay, (ax + bx) / 2, (ay + by) / 2, bx, by, true, direction});
  }
}

// A closed outline of lines and y-monotonic curves in AA units.
std::vector<EdgePlan> RandomOutline(Random& rng, int32_t w, int32_t h, int32_t factor, bool grid = false) {
  if (grid) return GridRectangle(rng, w, h, factor, !rng.Chance(20));
  if (rng.Chance(25)) return GridRectangle(rng, w, h, factor);
  const int32_t n = rng.Int(3, 9);
  const int32_t cx = rng.Int(-w / 4, w + w / 4), cy = rng.Int(-h / 4, h + h / 4);
  const int32_t r = rng.Int(2 * factor, (w > h ? w : h) / 2 + 4);
  std::vector<std::pair<int32_t, int32_t>> points;
  for (int32_t i = 0; i < n; ++i) points.emplace_back(cx + rng.Int(-r, r), cy + rng.Int(-r, r));
  std::vector<EdgePlan> out;
  PolygonLines(points, out);
  for (EdgePlan& e : out) {
    if (rng.Chance(40) && e.y2 - e.y1 <= 256) {
      e.line = false;
      e.cx = (e.x1 + e.x2) / 2 + rng.Int(-r / 2 - 1, r / 2 + 1);
      e.cy = rng.Int(e.y1, e.y2);
    }
  }
  return out;
}

// grid: every outline is a grid rectangle, mostly on whole rows. deep: a few
// hundred layers, mostly translucent, so stacks outgrow every fixed room.
// solids: only solid fills, mostly opaque, some highlighted, on 32-bit
// targets at factors 2 and 4 (rows of single solid fills are summed per pixel).
// opaque (with solids): no mask, and in most scenes every fill opaque and
// plain, so the crossings sum whole paints straight into cells (at factors
// 2 and 4; factor 1 scenes check the plain top-fill spans).
// oneBreak (with opaque): one layer's fill is translucent or highlighted, so
// the rows above its outline are plain and those from its top row on are not.
// single: one fill per layer (no twins, no second fill) at factors 2 and 4,
// mostly translucent solids on curved outlines, so the sub-rows of a row
// pass through the same stacks a little shifted; with deep, a few hundred
// such layers.
// noBreak (with solids): every solid opaque and not highlighted.
ScenePlan RandomScene(uint64_t seed, bool grid = false, bool deep = false, bool solids = false, bool opaque = false,
                      bool oneBreak = false, bool single = false, bool noBreak = false, bool hiders = false,
                      bool flat = false) {
  Random rng(seed);
  ScenePlan s;
  static const int32_t kFormats[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 7, 7, 5, 3};
  s.format = kFormats[rng.Int(0, int32_t(sizeof kFormats / sizeof kFormats[0]) - 1)];
  static const int32_t kFactors[] = {1, 2, 4, 4};
  s.factor = kFactors[rng.Int(0, 3)];
  if (solids) {
    s.format = rng.Chance(50) ? 7 : 8;
    s.factor = rng.Chance(30) ? 2 : 4;
    if (opaque && rng.Chance(25)) s.factor = 1;
  }
  if (single) s.factor = rng.Chance(30) ? 2 : 4;
  if (flat) s.factor = 1;
  s.conversionMode = rng.Int(0, 2);
  s.bottomUp = rng.Chance(20);
  s.holdsPixels = rng.Chance(80);
  s.smoothing = rng.Chance(70);
  s.width = rng.Int(1, 70);
  s.height = rng.Int(1, 40);
  s.background = rng.Next() | (rng.Chance(50) ? 0xFF000000u : 0u);
  if (rng.Chance(30)) {
    s.clipped = true;
    s.clip = Rect{rng.Int(-5, s.width), 0, rng.Int(-5, s.height), 0};
    s.clip.xmax = s.clip.xmin + rng.Int(0, s.width + 5);
    s.clip.ymax = s.clip.ymin + rng.Int(0, s.height + 5);
  }
  const int32_t w = s.width * s.factor, h = s.height * s.factor;
  if (rng.Chance(20)) {
    const int32_t parts = rng.Int(1, 2);
    for (int32_t i = 0; i < parts; ++i) {
      std::vector<EdgePlan> o = RandomOutline(rng, w, h, s.factor);
      s.mask.insert(s.mask.end(), o.begin(), o.end());
    }
  }
  const int32_t layers = single ? (deep ? rng.Int(300, 600) : rng.Int(10, 120))
                         : deep ? rng.Int(300, 600)
                                : rng.Chance(20) ? rng.Int(10, 40) : rng.Int(1, 8);
  for (int32_t i = 0; i < layers; ++i) {
    LayerPlan l;
    const int32_t outlines = rng.Int(1, 2);
    for (int32_t k = 0; k < outlines; ++k) {
      if (deep && rng.Chance(60)) {
        // Nearly the whole canvas: such layers pile up everywhere.
        const int32_t x0 = rng.Int(-2, 3), x1 = w - rng.Int(-2, 3);
        const int32_t y0 = rng.Int(-2, 3), y1 = h - rng.Int(-2, 3);
        l.edges.push_back(EdgePlan{x0, y0, x0, (y0 + y1) / 2, x0, y1, true, 1});
        l.edges.push_back(EdgePlan{x1, y0, x1, (y0 + y1) / 2, x1, y1, true, -1});
        continue;
      }
      std::vector<EdgePlan> o = RandomOutline(rng, w, h, s.factor, grid);
      l.edges.insert(l.edges.end(), o.begin(), o.end());
    }
    l.rule = uint8_t(rng.Int(0, 2));
    l.fill0 = RandomFill(rng);
    if (l.rule == 0 && !single && rng.Chance(50)) {
      l.hasFill1 = true;
      l.fill1 = RandomFill(rng);
    }
    l.inMask = !s.mask.empty() && rng.Chance(70);
    if (!single && rng.Chance(25)) {
      const std::vector<EdgePlan> base = l.edges;
      const int32_t twins = rng.Int(1, 2);
      for (int32_t t = 1; t <= twins; ++t) {
        FillPlan f = RandomFill(rng);
        if (rng.Chance(70)) f.rgba[3] = uint8_t(rng.Int(40, 220));
        l.twins.push_back(f);
        for (EdgePlan e : base) {
          e.twin = t;
          if (rng.Chance(20)) e.x2 += rng.Int(-3, 3);  // some edges part company
          if (e.x1 == e.x2 && rng.Chance(50)) {
            // A vertical edge starting or ending elsewhere on the same column.
            e.y1 += rng.Int(-4 * s.factor, 4 * s.factor);
            e.y2 += rng.Int(-4 * s.factor, 4 * s.factor);
            if (e.y1 >= e.y2) std::swap(e.y1, e.y2);
            e.cy = (e.y1 + e.y2) / 2;
          }
          l.edges.push_back(e);
        }
      }
    }
    if (deep) {
      // Almost every fill translucent and solid, so the stacks run deep.
      auto translucent = [&](FillPlan& f) {
        if (rng.Chance(99)) {
          f.kind = FillRecord::kSolid;
          f.rgba[3] = uint8_t(rng.Int(1, 254));
        }
      };
      translucent(l.fill0);
      translucent(l.fill1);
      for (FillPlan& f : l.twins) translucent(f);
    }
    if (single && rng.Chance(85)) {
      l.fill0.kind = FillRecord::kSolid;
      l.fill0.highlight = 0;
      l.fill0.rgba[3] = uint8_t(rng.Int(1, 254));
    }
    if (single && hiders && rng.Chance(35)) {
      // An opaque solid hides every change beneath it.
      l.fill0.kind = FillRecord::kSolid;
      l.fill0.highlight = 0;
      l.fill0.rgba[3] = 255;
    }
    if (solids) {
      // One fill in about 60 breaks the opaque scenes' plainness.
      auto solid = [&](FillPlan& f) {
        f.kind = FillRecord::kSolid;
        const bool highlighted = rng.Chance(opaque ? 1 : 15);
        f.highlight = highlighted && !noBreak ? rng.Int(1, 3) : 0;
        const bool whole = rng.Chance(opaque ? 99 : 70);
        f.rgba[3] = whole || noBreak ? 255 : uint8_t(rng.Int(0, 254));
      };
      if (opaque) l.inMask = false;
      solid(l.fill0);
      solid(l.fill1);
      for (FillPlan& f : l.twins) solid(f);
    }
    s.layers.push_back(l);
  }
  if (opaque) s.mask.clear();
  if (s.mask.empty() && rng.Chance(15)) s.flushAfter = rng.Int(0, layers - 1);
  if (oneBreak && !s.layers.empty()) {
    FillPlan& f = s.layers[size_t(rng.Int(0, int32_t(s.layers.size()) - 1))].fill0;
    if (rng.Chance(50))
      f.rgba[3] = uint8_t(rng.Int(0, 254));
    else
      f.highlight = rng.Int(1, 3);
  }
  // Drawn last, so the other scenes stay as they were.
  if (flat) s.backgroundRun = rng.Chance(40) ? 1 << 20 : rng.Int(1, 16);
  return s;
}

// Builds the scene's fills for one rasterizer and paints it.
template <typename R>
class Painter {
 public:
  Painter(const ScenePlan& s, BitmapBuffer* bitmap, PaletteEntry* palette)
      : s_(s), bitmap_(bitmap), target_(s.format, s.width, s.height, palette, s.bottomUp) {}

  TestTarget& Run() {
    for (int32_t y = 0; y < s_.height; ++y)
      for (int32_t x = 0; x < s_.width; ++x) {
        const uint32_t column = uint32_t(s_.backgroundRun > 0 ? x / s_.backgroundRun : x);
        Poke(x, y, s_.background ^ uint32_t(column * 2654435761u + y * 40503u));
      }
    R r;
    r.conversionMode = s_.conversionMode;
    r.smoothingAllowed = s_.smoothing;
    if (!r.Attach(&target_.target, s_.clipped ? &s_.clip : nullptr, s_.factor)) return target_;
    r.targetHoldsPixels = s_.holdsPixels;
    FillRecord* mask = nullptr;
    if (!s_.mask.empty()) {
      mask = NewFill(r);
      mask->kind = FillRecord::kClipMask;
    }
    std::vector<std::pair<FillRecord*, FillRecord*>> fills;
    std::vector<std::vector<FillRecord*>> twins;
    for (const LayerPlan& l : s_.layers) {
      FillRecord* f0 = MakeFill(r, l.fill0);
      FillRecord* f1 = l.hasFill1 ? MakeFill(r, l.fill1) : nullptr;
      FillRecord* chainEnd = f0;
      if (f1) chainEnd = f0->chainLink = f1;
      twins.emplace_back();
      for (const FillPlan& t : l.twins) {
        FillRecord* f = MakeFill(r, t);
        chainEnd = chainEnd->chainLink = f;
        twins.back().push_back(f);
      }
      fills.emplace_back(f0, f1);
    }
    r.AllocYIndex();
    if (mask) r.AddEdges(Edges(s_.mask, mask, nullptr, 2), mask, ReferenceMaskEnd());
    for (size_t i = 0; i < s_.layers.size(); ++i) {
      const LayerPlan& l = s_.layers[i];
      r.AddEdges(Edges(l.edges, fills[i].first, fills[i].second, l.rule, &twins[i]),
                 l.withoutFills ? nullptr : fills[i].first, l.inMask ? uintptr_t(mask) : 0);
      if (int32_t(i) == s_.flushAfter) r.Flush();
    }
    r.Paint();
    if constexpr (std::is_same_v<R, Rasterizer>) {
      copiedSpans = r.CopiedSpanCount();
      guessedPlaces = r.GuessedPlaceCount();
      wrongGuesses = r.WrongGuessCount();
      tieFreePaints = r.TieFreePaintCount();
    }
    for (FillRecord& f : fills_) f.ReleaseCache();
    return target_;
  }

  // Ours only.
  uint32_t copiedSpans = 0;
  uint32_t guessedPlaces = 0;
  uint32_t wrongGuesses = 0;
  uint32_t tieFreePaints = 0;

 private:
  static uintptr_t ReferenceMaskEnd() { return Rasterizer::kMaskChainEnd; }

  void Poke(int32_t x, int32_t y, uint32_t v) {
    // Writes the low bits of v into pixel (x, y) through a full-row rewrite of the bytes.
    const int32_t bits = TargetBitsPerPixel(s_.format);
    const int32_t r = s_.bottomUp ? s_.height - 1 - y : y;
    uint8_t* row = target_.target.pixels + size_t(r) * size_t(target_.target.rowBytes);
    if (bits < 8) {
      const int32_t bit = x * bits, shift = 8 - bits - bit % 8;
      const uint8_t m = uint8_t(((1u << bits) - 1) << shift);
      row[bit / 8] = uint8_t((row[bit / 8] & ~m) | ((v << shift) & m));
    } else {
      for (int32_t k = 0; k < bits / 8; ++k) row[size_t(x) * size_t(bits / 8) + size_t(k)] = uint8_t(v >> (8 * k));
    }
  }

  FillRecord* NewFill(R& r) {
    fills_.emplace_back();
    FillRecord* f = &fills_.back();
    f->Init(&r);
    return f;
  }

  FillRecord* MakeFill(R& r, const FillPlan& plan) {
    FillRecord* f = NewFill(r);
    f->kind = plan.kind;
    f->highlightMode = plan.highlight;
    f->color = Premultiplied(plan.rgba[0], plan.rgba[1], plan.rgba[2], plan.rgba[3]);
    f->transparent = plan.rgba[3] != 255;
    if (plan.kind == FillRecord::kGradient) {
      f->transparent = false;
      f->gradient.type = plan.gradientType;
      f->gradient.matrix = plan.matrix;
      f->gradient.stopCount = plan.stops;
      for (int32_t i = 0; i < plan.stops; ++i) {
        f->gradient.ratios[i] = plan.ratios[i];
        for (int k = 0; k < 4; ++k) f->gradient.colors[i][k] = plan.stopColours[i][k];
        if (plan.stopColours[i][3] != 255) f->transparent = true;
      }
    } else if (plan.kind == FillRecord::kBitmap) {
      f->transparent = false;
      f->bitmap.buffer = bitmap_;
      f->bitmap.flags = plan.bitmapFlags;
      f->bitmap.inverse = plan.matrix;
    }
    f->Prepare();
    return f;
  }

  RasterEdge* Edges(const std::vector<EdgePlan>& plans, FillRecord* f0, FillRecord* f1, uint8_t rule,
                    const std::vector<FillRecord*>* twins = nullptr) {
    RasterEdge* chain = nullptr;
    for (const EdgePlan& s : plans) {
      if (s.y1 >= s.y2) continue;
      edges_.emplace_back();
      RasterEdge* e = &edges_.back();
      e->x1 = int16_t(s.x1);
      e->y1 = int16_t(s.y1);
      e->cx = int16_t(s.cx);
      e->cy = int16_t(s.cy);
      e->x2 = int16_t(s.x2);
      e->y2 = int16_t(s.y2);
      e->isLine = s.line ? 1 : 0;
      e->rule = rule;
      e->direction = s.direction;
      e->fill0 = s.twin > 0 ? (*twins)[size_t(s.twin - 1)] : f0;
      e->fill1 = s.twin > 0 ? nullptr : f1;
      e->next = chain;
      chain = e;
    }
    return chain;
  }

  const ScenePlan& s_;
  BitmapBuffer* bitmap_;
  TestTarget target_;
  std::deque<FillRecord> fills_;
  std::deque<RasterEdge> edges_;
};

// Hundreds of slanted translucent slivers over a translucent ground on a
// wide 32-bit target: sub-rows of more spans than the rows of solid stacks
// summed per pixel take (those rows are merged), next to rows of fewer.
ScenePlan SliverScene(uint64_t seed) {
  Random rng(seed);
  ScenePlan s;
  s.format = rng.Chance(50) ? 7 : 8;
  s.factor = rng.Chance(30) ? 2 : 4;
  s.width = rng.Int(180, 300);
  s.height = rng.Int(2, 5);
  s.holdsPixels = rng.Chance(80);
  s.background = rng.Next();
  const int32_t w = s.width * s.factor, h = s.height * s.factor;
  auto translucent = [&] {
    FillPlan f;
    for (int k = 0; k < 3; ++k) f.rgba[k] = uint8_t(rng.Int(0, 255));
    f.rgba[3] = rng.Chance(5) ? 255 : uint8_t(rng.Int(1, 254));
    return f;
  };
  LayerPlan ground;
  ground.edges.push_back(EdgePlan{0, 0, 0, h / 2, 0, h, true, 1});
  ground.edges.push_back(EdgePlan{w, 0, w, h / 2, w, h, true, -1});
  ground.fill0 = translucent();
  ground.fill0.rgba[3] = uint8_t(rng.Int(1, 254));
  s.layers.push_back(ground);
  const int32_t slivers = rng.Int(200, 700);
  for (int32_t i = 0; i < slivers; ++i) {
    LayerPlan l;
    const int32_t x0 = rng.Int(0, w - 4), dx = rng.Int(1, 3), slant = rng.Int(-3 * s.factor, 3 * s.factor);
    const int32_t y0 = rng.Chance(70) ? 0 : rng.Int(0, h - 1), y1 = rng.Chance(70) ? h : rng.Int(y0 + 1, h);
    l.edges.push_back(EdgePlan{x0, y0, x0 + slant / 2, (y0 + y1) / 2, x0 + slant, y1, true, 1});
    l.edges.push_back(EdgePlan{x0 + dx, y0, x0 + dx + slant / 2, (y0 + y1) / 2, x0 + dx + slant, y1, true, -1});
    l.rule = uint8_t(rng.Int(1, 2));
    l.fill0 = translucent();
    s.layers.push_back(l);
  }
  return s;
}

// Outlines on a coarse lattice (whole pixels or the AA grid), so many
// crossings share their x: rectangles, rows of abutting rectangles (a column
// where one ends and the next begins, with opposite directions under one
// fill) and polygons sharing vertices, each layer's edges in shuffled order.
// Thin shallow bands move many places along the active list each row.
// kind 0: opaque plain solids, one fill per layer; 1: some of them
// translucent or highlighted; 2: some layers with a second fill or twin
// fills (shared layers); 3: a mask over most layers; 4: as 0, but some
// layers' edges are added without their fills (their stamps are alike).
ScenePlan TieScene(uint64_t seed, int32_t factor, int32_t kind) {
  Random rng(seed);
  ScenePlan s;
  s.format = rng.Chance(50) ? 7 : 8;
  s.factor = factor;
  s.conversionMode = rng.Int(0, 2);
  s.bottomUp = rng.Chance(20);
  s.holdsPixels = rng.Chance(80);
  s.width = rng.Int(4, 60);
  s.height = rng.Int(2, 30);
  s.background = rng.Next();
  if (rng.Chance(25)) {
    s.clipped = true;
    s.clip = Rect{rng.Int(-3, s.width), 0, rng.Int(-3, s.height), 0};
    s.clip.xmax = s.clip.xmin + rng.Int(0, s.width + 3);
    s.clip.ymax = s.clip.ymin + rng.Int(0, s.height + 3);
  }
  const int32_t w = s.width * factor, h = s.height * factor;
  const int32_t gx = rng.Chance(60) ? factor * rng.Int(1, 3) : rng.Int(1, 3);
  const int32_t gy = rng.Chance(60) ? factor * rng.Int(1, 3) : rng.Int(1, 3);
  auto px = [&] { return gx * rng.Int(-1, w / gx + 1); };
  auto py = [&] { return gy * rng.Int(-1, h / gy + 1); };
  auto vertical = [](int32_t x, int32_t y0, int32_t y1, int8_t d) {
    return EdgePlan{x, y0, x, (y0 + y1) / 2, x, y1, true, d};
  };
  auto shape = [&](std::vector<EdgePlan>& out) {
    const int32_t pick = rng.Int(0, 3);
    if (pick == 3) {
      // A thin shallow band, as a hairline: its edges cross many others each row.
      const int32_t x0 = px(), y0 = py(), y1 = y0 + gy * rng.Int(1, 8), dx = rng.Int(-2 * w, 2 * w);
      const int32_t wide = rng.Int(1, 2 * factor);
      out.push_back(EdgePlan{x0, y0, x0 + dx / 2, (y0 + y1) / 2, x0 + dx, y1, true, 1});
      out.push_back(EdgePlan{x0 + wide, y0, x0 + wide + dx / 2, (y0 + y1) / 2, x0 + wide + dx, y1, true, -1});
      return;
    }
    if (pick < 2) {
      // One rectangle, or a row of abutting ones, drawn either way round.
      int32_t y0 = py(), y1 = py();
      if (y0 == y1) y1 += gy;
      if (y0 > y1) std::swap(y0, y1);
      const int8_t d = rng.Chance(50) ? 1 : -1;
      int32_t x = px();
      const int32_t parts = pick == 0 ? 1 : rng.Int(2, 5);
      for (int32_t k = 0; k < parts; ++k) {
        const int32_t next = x + gx * rng.Int(1, 3);
        out.push_back(vertical(x, y0, y1, d));
        out.push_back(vertical(next, y0, y1, int8_t(-d)));
        x = next;
      }
      return;
    }
    const int32_t n = rng.Int(3, 7);
    std::vector<std::pair<int32_t, int32_t>> points;
    for (int32_t i = 0; i < n; ++i) points.emplace_back(px(), py());
    PolygonLines(points, out);
  };
  auto opaque = [&] {
    FillPlan f;
    for (int k = 0; k < 3; ++k) f.rgba[k] = uint8_t(rng.Int(0, 255));
    return f;
  };
  if (kind == 3) {
    s.mask.push_back(vertical(px(), -gy, h + gy, 1));
    s.mask.push_back(vertical(w / 2 + gx, -gy, h + gy, -1));
    shape(s.mask);
  }
  const int32_t layers = rng.Int(2, 60);
  for (int32_t i = 0; i < layers; ++i) {
    LayerPlan l;
    const int32_t shapes = rng.Int(1, 3);
    for (int32_t k = 0; k < shapes; ++k) shape(l.edges);
    for (size_t k = l.edges.size(); k > 1; --k) std::swap(l.edges[k - 1], l.edges[size_t(rng.Int(0, int32_t(k) - 1))]);
    l.rule = uint8_t(rng.Int(0, 2));
    l.fill0 = opaque();
    if (kind == 1 && rng.Chance(40)) {
      if (rng.Chance(70))
        l.fill0.rgba[3] = uint8_t(rng.Int(0, 254));
      else
        l.fill0.highlight = rng.Int(1, 3);
    }
    if (kind == 2 && (i == 0 || rng.Chance(40))) {
      if (l.rule == 0 && rng.Chance(50)) {
        l.hasFill1 = true;
        l.fill1 = opaque();
      } else {
        l.twins.push_back(opaque());
        const std::vector<EdgePlan> base = l.edges;
        for (EdgePlan e : base) {
          e.twin = 1;
          l.edges.push_back(e);
        }
      }
    }
    l.inMask = kind == 3 && rng.Chance(70);
    l.withoutFills = kind == 4 && (i == layers - 1 || rng.Chance(40));
    s.layers.push_back(l);
  }
  // A flush starts a new collection (a paint of its own).
  if (kind < 2 && rng.Chance(15)) s.flushAfter = rng.Int(0, layers - 1);
  return s;
}

// The number of pixels on which the rasterizer and the reference differ
// (the first few reported).
// What the rasterizer took from the sub-rows above, summed over scenes.
struct Tally {
  uint64_t copied = 0;   // Spans copied.
  uint64_t guessed = 0;  // Insertions placed as above.
  uint64_t wrong = 0;    // Such places found wrong (the list walked).
  uint64_t tieFree = 0;  // Paints that merged new edges in x order alone.
};

int32_t CountDifferences(const ScenePlan& s, uint64_t seed, BitmapBuffer* bitmap, PaletteEntry* palette,
                         Tally* tally) {
  Painter<Rasterizer> ours(s, bitmap, palette);
  Painter<rasterref::ReferenceRasterizer> reference(s, bitmap, palette);
  const TestTarget& a = ours.Run();
  const TestTarget& b = reference.Run();
  EXPECT_TRUE(a.CanariesIntact()) << "seed " << seed;
  int32_t differences = 0;
  for (int32_t y = 0; y < s.height; ++y)
    for (int32_t x = 0; x < s.width; ++x)
      if (a.Pixel(x, y) != b.Pixel(x, y)) {
        if (differences++ < 4)
          ADD_FAILURE() << "seed " << seed << " format " << s.format << " factor " << s.factor << " pixel (" << x
                        << ", " << y << "): " << std::hex << a.Pixel(x, y) << " vs " << b.Pixel(x, y);
      }
  if (tally) {
    tally->copied += ours.copiedSpans;
    tally->guessed += ours.guessedPlaces;
    tally->wrong += ours.wrongGuesses;
    tally->tieFree += ours.tieFreePaints;
  }
  return differences;
}

void CompareWithReference(int32_t scenes, bool grid, bool deep = false, bool solids = false, bool opaque = false,
                          bool oneBreak = false, bool single = false, Tally* tally = nullptr,
                          bool noBreak = false, bool hiders = false, bool slivers = false, bool flat = false) {
  BitmapBuffer bitmap;
  bitmap.Init();
  ASSERT_TRUE(bitmap.Create(BitmapBuffer::kFormat32Bit, 13, 9, nullptr));
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 13; ++x) {
      uint8_t* p = bitmap.pixels + y * bitmap.rowBytes + 4 * x;
      p[0] = uint8_t(x * 19 + 3);
      p[1] = uint8_t(y * 27 + 5);
      p[2] = uint8_t(x * 7 ^ y * 31);
      p[3] = 255;
    }
  std::unique_ptr<PaletteEntry> palette = MakeTestPalette();
  int32_t compared = 0;
  for (uint64_t seed = 1; seed <= uint64_t(scenes); ++seed) {
    const ScenePlan s = slivers ? SliverScene(seed)
                                : RandomScene(seed, grid, deep, solids, opaque, oneBreak, single, noBreak, hiders, flat);
    ASSERT_EQ(CountDifferences(s, seed, &bitmap, palette.get(), tally), 0) << "seed " << seed;
    ++compared;
  }
  EXPECT_EQ(compared, scenes);
  bitmap.Free();
}

TEST(RasterizerDifferential, SameBytesAsTheReferenceOnRandomScenes) {
  CompareWithReference(1500, false);
}

// Rows whose sub-rows all cross the same vertical edges are recorded once.
TEST(RasterizerDifferential, SameBytesAsTheReferenceOnGridScenes) {
  CompareWithReference(400, true);
}

TEST(RasterizerDifferential, SameBytesAsTheReferenceOnDeepStacks) {
  CompareWithReference(40, false, true);
}

TEST(RasterizerDifferential, SameBytesAsTheReferenceOnSolidScenes) {
  CompareWithReference(600, false, false, true);
}

// Layers of one fill each: most spans of a sub-row are copies of the spans
// of the sub-row above with the same stack.
TEST(RasterizerDifferential, SameBytesAsTheReferenceOnSingleFillLayers) {
  Tally tally;
  CompareWithReference(300, false, false, false, false, false, true, &tally);
  EXPECT_GT(tally.copied, 1000u);
  // Most insertions go where the sub-row above put the same fill; some
  // guesses are wrong (another fill came or went in between).
  EXPECT_GT(tally.guessed, 1000u);
  EXPECT_GT(tally.wrong, 0u);
}

// The same with a third of the layers opaque: the changes beneath them are
// hidden, and a crossing of such a layer uncovers or covers the ones below.
TEST(RasterizerDifferential, SameBytesAsTheReferenceOnSingleFillLayersWithOpaqueOnes) {
  Tally tally;
  CompareWithReference(300, false, false, false, false, false, true, &tally, false, true);
  EXPECT_GT(tally.copied, 1000u);
}

// Hundreds of single-fill translucent layers, most over nearly the whole
// canvas: the logged sub-rows hold stacks far deeper than a recorded span
// keeps, and active lists of hundreds of fills.
TEST(RasterizerDifferential, SameBytesAsTheReferenceOnDeepSingleFillLayers) {
  Tally tally;
  CompareWithReference(16, false, true, false, false, false, true, &tally);
  EXPECT_GT(tally.copied, 100u);
  EXPECT_GT(tally.guessed, 100u);
}

// Whole paints of opaque plain solids: spans go straight to the cells.
TEST(RasterizerDifferential, SameBytesAsTheReferenceOnOpaqueSolidScenes) {
  CompareWithReference(600, false, false, true, true);
}

// Hundreds of opaque plain layers (every fill plain), many on nearly the
// same rectangle: long active lists out of x order and many crossings at
// equal x, whose order decides which fill shows.
TEST(RasterizerDifferential, SameBytesAsTheReferenceOnDeepOpaqueSolidScenes) {
  CompareWithReference(30, false, true, true, true, false, false, nullptr, true);
}

// The same without antialiasing and every fill plain: the top-fill walk
// keeps hundreds of fills active, many crossings at equal x.
TEST(RasterizerDifferential, SameBytesAsTheReferenceOnDeepPlainScenesWithoutAntialiasing) {
  CompareWithReference(30, false, true, true, true, false, false, nullptr, true, false, false, true);
}

// Paints that are plain down to one fill's outline: the rows above it take
// the plain walk, the rest the general one.
TEST(RasterizerDifferential, SameBytesAsTheReferenceOnSolidScenesPlainToARow) {
  CompareWithReference(300, false, false, true, true, true);
}

// Rows of solid stacks are summed per pixel unless a sub-row holds too many
// spans for it; both kinds of row, side by side.
TEST(RasterizerDifferential, SameBytesAsTheReferenceOnRowsOfManySpans) {
  Tally tally;
  CompareWithReference(40, false, false, false, false, false, false, &tally, false, false, true);
  // Slanted slivers move between sub-rows: places guessed from the sub-row
  // above are often wrong.
  EXPECT_GT(tally.guessed, 1000u);
  EXPECT_GT(tally.wrong, 100u);
}

// Every edge of the paint active at once: the active list fills all of its
// room (64 rectangles, 128 edges: the room grows to exactly that).
TEST(RasterizerDifferential, SameBytesAsTheReferenceWithTheActiveListFull) {
  std::unique_ptr<PaletteEntry> palette = MakeTestPalette();
  for (int32_t factor : {1, 4}) {
    ScenePlan s;
    s.factor = factor;
    s.width = 80;
    s.height = 12;
    for (int32_t i = 0; i < 64; ++i) {
      LayerPlan l;
      const int32_t x0 = factor * i + (i % 3), x1 = x0 + factor * 3 + (i % 2);
      const int32_t y0 = 0, y1 = factor * s.height;
      l.edges = {EdgePlan{x0, y0, x0, y1 / 2, x0, y1, true, 1}, EdgePlan{x1, y0, x1, y1 / 2, x1, y1, true, -1}};
      l.fill0.rgba[0] = uint8_t(i * 37);
      l.fill0.rgba[1] = uint8_t(i * 11 + 5);
      l.fill0.rgba[2] = uint8_t(255 - i);
      s.layers.push_back(l);
    }
    Painter<Rasterizer> ours(s, nullptr, palette.get());
    Painter<rasterref::ReferenceRasterizer> reference(s, nullptr, palette.get());
    const TestTarget& a = ours.Run();
    const TestTarget& b = reference.Run();
    ASSERT_TRUE(a.CanariesIntact());
    for (int32_t y = 0; y < s.height; ++y)
      for (int32_t x = 0; x < s.width; ++x) ASSERT_EQ(a.Pixel(x, y), b.Pixel(x, y)) << factor << " " << x << " " << y;
  }
}

// Many edges of equal x. Paints of opaque plain single-fill layers merge
// new edges by x alone (the order of ties cannot show there); the others
// place them as the walk does.
TEST(RasterizerDifferential, SameBytesAsTheReferenceWhereManyEdgesShareTheirX) {
  std::unique_ptr<PaletteEntry> palette = MakeTestPalette();
  for (int32_t kind = 0; kind < 5; ++kind) {
    for (int32_t factor : {1, 2, 4}) {
      const int32_t scenes = kind == 0 ? 400 : 150;
      Tally tally;
      for (uint64_t seed = 1; seed <= uint64_t(scenes); ++seed) {
        const ScenePlan s = TieScene(seed * 4 + uint64_t(kind), factor, kind);
        ASSERT_EQ(CountDifferences(s, seed, nullptr, palette.get(), &tally), 0)
            << "kind " << kind << " factor " << factor << " seed " << seed;
      }
      if (kind == 0) {
        EXPECT_GT(tally.tieFree, uint64_t(scenes) * 3 / 4) << "factor " << factor;
      } else if (kind >= 2) {
        EXPECT_EQ(tally.tieFree, 0u) << "kind " << kind << " factor " << factor;
      }
    }
  }
}

// Opaque single-fill layers of long shallow bands (as hairlines): each row
// their edges pass several others at once, near and far, while the list is
// kept in x order.
TEST(RasterizerDifferential, SameBytesAsTheReferenceWhereOpaqueBandsCrossEachOther) {
  std::unique_ptr<PaletteEntry> palette = MakeTestPalette();
  for (int32_t factor : {1, 2, 4}) {
    Tally tally;
    const int32_t scenes = 60;
    for (uint64_t seed = 1; seed <= uint64_t(scenes); ++seed) {
      Random rng(seed * 3 + uint64_t(factor));
      ScenePlan s;
      s.format = rng.Chance(50) ? 7 : 8;
      s.factor = factor;
      s.holdsPixels = rng.Chance(80);
      s.width = rng.Int(20, 90);
      s.height = rng.Int(10, 40);
      s.background = rng.Next();
      const int32_t w = s.width * factor, h = s.height * factor;
      const int32_t layers = rng.Int(10, 70);
      for (int32_t i = 0; i < layers; ++i) {
        LayerPlan l;
        const int32_t x0 = rng.Int(-w / 4, w + w / 4), y0 = rng.Int(-2, h), y1 = y0 + rng.Int(1, h);
        const int32_t dx = rng.Int(-3 * w, 3 * w), wide = rng.Int(1, 3 * factor);
        l.edges.push_back(EdgePlan{x0, y0, x0 + dx / 2, (y0 + y1) / 2, x0 + dx, y1, true, 1});
        l.edges.push_back(EdgePlan{x0 + wide, y0, x0 + wide + dx / 2, (y0 + y1) / 2, x0 + wide + dx, y1, true, -1});
        l.rule = uint8_t(rng.Int(0, 2));
        for (int k = 0; k < 3; ++k) l.fill0.rgba[k] = uint8_t(rng.Int(0, 255));
        s.layers.push_back(l);
      }
      ASSERT_EQ(CountDifferences(s, seed, nullptr, palette.get(), &tally), 0) << "factor " << factor << " seed " << seed;
    }
    EXPECT_GT(tally.tieFree, uint64_t(scenes) * 3 / 4) << "factor " << factor;
  }
}

// Opaque rectangles of every width from one pixel to past two whole stores,
// at shifting columns, some over the target's sides and some touching or
// overlapping the next: every span the walk writes. With antialiasing the
// widths and columns are in samples, so spans start and end at every place
// inside a pixel and the cells sum them.
TEST(RasterizerDifferential, SameBytesAsTheReferenceOnPlainSpansOfEveryWidth) {
  std::unique_ptr<PaletteEntry> palette = MakeTestPalette();
  for (int32_t factor : {1, 2, 4}) {
    for (int32_t width = 1; width <= 40; ++width) {
      ScenePlan s;
      s.factor = factor;
      s.format = width % 2 ? 7 : 8;
      s.width = 150;
      s.height = 4;
      s.background = 0x11223344u;
      int32_t i = 0;
      for (int32_t x0 = -width / 2; x0 < factor * s.width + 3; x0 += width + (i % 3) - 1, ++i) {
        LayerPlan l;
        const int32_t x1 = x0 + width, y1 = factor * s.height;
        // Slanted by a pixel a row on every third one, so its spans change length.
        const int32_t slant = i % 3 == 2 ? y1 : 0;
        l.edges = {EdgePlan{x0, 0, x0, y1 / 2, x0, y1, true, 1},
                   EdgePlan{x1, 0, x1 + slant / 2, y1 / 2, x1 + slant, y1, true, -1}};
        l.rule = uint8_t(1 + i % 2);
        l.fill0.rgba[0] = uint8_t(i * 37 + width);
        l.fill0.rgba[1] = uint8_t(i * 11 + 5);
        l.fill0.rgba[2] = uint8_t(255 - i);
        s.layers.push_back(l);
      }
      ASSERT_EQ(CountDifferences(s, uint64_t(width), nullptr, palette.get(), nullptr), 0) << "width " << width;
    }
  }
}

// Translucent solid stacks without antialiasing over backgrounds of equal
// pixels, whole rows or short runs: a run of equal pixels under one stack
// ends alike, a run that changes part way does not.
TEST(RasterizerDifferential, SameBytesAsTheReferenceOnTranslucentStacksOverPlainBackgrounds) {
  CompareWithReference(600, false, false, true, false, false, false, nullptr, false, false, false, true);
  CompareWithReference(30, false, true, false, false, false, false, nullptr, false, false, false, true);
}

}  // namespace
