// The scene through this project's edge builder and rasterizer, the way the
// stage drives them for one update: attach, prepare the fills, build and add
// the edges layer by layer, paint, release the fills' caches.
#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "Renderer.h"
#include "foundation/QuadCurve.h"
#include "graphics/raster/BitmapBuffer.h"
#include "graphics/raster/EdgeBuilder.h"
#include "graphics/raster/FillRecord.h"
#include "graphics/raster/Rasterizer.h"

namespace rasterbench {
namespace {

// Hands out edge records from a store that is rewound every frame.
class EdgeStore : public EdgeBuildContext {
 public:
  explicit EdgeStore(int32_t factor) : factor_(factor) {}
  int32_t AntialiasFactor() const override { return factor_; }
  bool PassThrough() const override { return false; }
  // A deque keeps its elements in place when it grows at the end, so edges already linked into a
  // list stay valid. The store grows only when a frame needs more records than the earlier ones
  // did, and a reused record is cleared first, so no old links survive.
  RasterEdge* NewRasterEdge() override {
    if (used_ == edges_.size()) edges_.emplace_back();
    RasterEdge* e = &edges_[used_++];
    *e = RasterEdge{};
    return e;
  }
  // Makes every edge handed out so far reusable, so it may run only once nothing reads the
  // previous frame's lists; Render calls it before its first builder.
  void Rewind() { used_ = 0; }

 private:
  int32_t factor_;
  size_t used_ = 0;
  std::deque<RasterEdge> edges_;
};

// Converts to 16.16 fixed point, so 1.5 becomes 98304. The value must stay within about ±32768 to
// fit 32 bits.
int32_t Fixed(double v) {
  return int32_t(std::lround(v * 65536.0));
}

class OurRenderer : public Renderer {
 public:
  // The scene is kept by reference and must outlive the renderer. fills_ gets one entry per item
  // in item order, which lets Render pair them by index.
  OurRenderer(const Scene& scene, int32_t factor) : scene_(scene), factor_(factor), store_(factor) {
    target_.format = 7;
    target_.width = scene.width;
    target_.height = scene.height;
    if (!scene.mask.empty()) {
      mask_ = NewFill();
      mask_->kind = FillRecord::kClipMask;
    }
    for (const Item& item : scene.items) fills_.push_back(MakeFill(item.paint));
  }
  ~OurRenderer() override {
    for (BitmapBuffer& b : bitmaps_) b.Free();
  }

  int64_t GeneralAllocations() const override { return r_.GeneralAllocationCount(); }

  void Render(uint8_t* pixels, int32_t rowBytes) override {
    target_.pixels = pixels;
    target_.rowBytes = rowBytes;
    if (!r_.Attach(&target_, nullptr, factor_)) return;
    r_.targetHoldsPixels = true;
    r_.smoothingAllowed = true;
    for (FillRecord& f : records_)
      if (f.kind != FillRecord::kClipMask) f.Prepare();
    r_.AllocYIndex();
    store_.Rewind();
    // The mask goes in before the items, marked with kMaskChainEnd. A masked item then passes the
    // mask record's address in the same argument, and an unmasked one passes 0.
    if (mask_) {
      RasterEdge* head = nullptr;
      EdgeBuilder b(&store_, &head);
      b.fill0 = mask_;
      b.rule = 2;
      for (const Contour& c : scene_.mask) AddFill(b, c);
      r_.AddEdges(head, mask_, Rasterizer::kMaskChainEnd);
    }
    for (size_t i = 0; i < scene_.items.size(); ++i) {
      const Item& item = scene_.items[i];
      FillRecord* fill = fills_[i];
      RasterEdge* head = nullptr;
      EdgeBuilder b(&store_, &head);
      // The width is scaled to the same units as the points: 1.5 pixels at factor 4 gives 6. Each
      // contour gets its own SetLineStyle and EndStroke pair, while a filled item runs all its
      // contours through one style, so they combine under one winding rule.
      if (item.strokeWidth > 0) {
        for (const Contour& c : item.contours) {
          b.SetLineStyle(int32_t(std::lround(item.strokeWidth * factor_)), fill);
          AddStroke(b, c);
          b.EndStroke();
        }
      } else {
        b.fill0 = fill;
        b.rule = 2;
        for (const Contour& c : item.contours) AddFill(b, c);
      }
      r_.AddEdges(head, fill, item.masked ? uintptr_t(mask_) : 0);
    }
    r_.Paint();
    for (FillRecord& f : records_) f.ReleaseCache();
  }

 private:
  // fills_ and mask_ hold raw pointers into records_, which stay valid because a deque does not
  // move its elements when one is appended.
  FillRecord* NewFill() {
    records_.emplace_back();
    FillRecord* f = &records_.back();
    f->Init(&r_);
    return f;
  }

  FillRecord* MakeFill(const Paint& p) {
    FillRecord* f = NewFill();
    const Rgba& c = p.color;
    // Premultiplies with a shift instead of a division: 200 at alpha 128 gives 200 * 129 >> 8 =
    // 100, and alpha 0 gives 0.
    auto mul = [&](uint8_t v) { return uint16_t(c.a == 255 ? v : (v * (c.a + 1)) >> 8); };
    f->color.red = mul(c.r);
    f->color.green = mul(c.g);
    f->color.blue = mul(c.b);
    f->color.alpha = c.a;
    f->transparent = c.a != 255;
    if (p.kind == Paint::kLinear || p.kind == Paint::kRadial) {
      f->kind = FillRecord::kGradient;
      // A gradient's opacity depends on its stops, not on the paint's colour, so the flag is
      // cleared here and set again by a stop with alpha below 255.
      f->transparent = false;
      Matrix& m = f->gradient.matrix;
      if (p.kind == Paint::kLinear) {
        // Gradient x runs -0x400000..0x400000 from p0 to p1; input is device x 256.
        const double dx = p.p1.x - p.p0.x, dy = p.p1.y - p.p0.y, l2 = dx * dx + dy * dy;
        f->gradient.type = 0;
        // From (0,0) to (1024,0) the first term is 2097152. Device x 1024 enters as 262144, the
        // 16.16 product is 8388608, and the offset of -4194304 leaves 0x400000, the end of the
        // ramp. The two points must be more than a pixel apart, or a term can outgrow 32 bits.
        m = Matrix{int32_t(std::lround(2147483648.0 * dx / l2)),
                   0,
                   int32_t(std::lround(2147483648.0 * dy / l2)),
                   0x10000,
                   int32_t(std::lround(-8388608.0 * (p.p0.x * dx + p.p0.y * dy) / l2 - 4194304.0)),
                   0};
      } else {
        // The centre maps to 0 and a point one radius away to 0x400000. With radius 256, s is
        // 4194304, and 256 pixels enter as 65536, giving 4194304. The radius must be above half a
        // pixel for s to fit.
        const double s = 1073741824.0 / p.radius;
        f->gradient.type = FillRecord::kRadialGradient;
        m = Matrix{int32_t(std::lround(s)),
                   0,
                   0,
                   int32_t(std::lround(s)),
                   int32_t(std::lround(-4194304.0 * p.p0.x / p.radius)),
                   int32_t(std::lround(-4194304.0 * p.p0.y / p.radius))};
      }
      f->gradient.stopCount = int32_t(p.stops.size());
      for (size_t i = 0; i < p.stops.size() && i < size_t(FillRecord::kMaxStops); ++i) {
        const GradientStop& s = p.stops[i];
        f->gradient.ratios[i] = s.ratio;
        // Stops keep their straight colour, unlike the solid colour, which is premultiplied above.
        const uint8_t rgba[4] = {s.color.r, s.color.g, s.color.b, s.color.a};
        for (int k = 0; k < 4; ++k) f->gradient.colors[i][k] = rgba[k];
        if (s.color.a != 255) f->transparent = true;
      }
    } else if (p.kind == Paint::kBitmap) {
      f->kind = FillRecord::kBitmap;
      f->bitmap.buffer = BufferFor(p.image);
      f->transparent = false;
      f->bitmap.flags = FillRecord::kBitmapClipped | (p.smoothed ? 0 : FillRecord::kBitmapNeverSmoothed);
      // Device pixel to bitmap pixel: the inverse of the forward placement.
      const double* F = p.forward;
      // The forward matrix must be invertible, since everything below divides by det. With scale
      // 1.7 and tx 10, ia is 0.588 and itx is -5.88, so device x 10 lands on bitmap x 0.
      const double det = F[0] * F[3] - F[1] * F[2];
      const double ia = F[3] / det, ib = -F[1] / det, ic = -F[2] / det, id = F[0] / det;
      const double itx = -(ia * F[4] + ic * F[5]), ity = -(ib * F[4] + id * F[5]);
      f->bitmap.inverse = Matrix{Fixed(ia), Fixed(ib), Fixed(ic), Fixed(id), Fixed(itx), Fixed(ity)};
    }
    return f;
  }

  // One bitmap buffer per scene image, shared by the fills that show it.
  BitmapBuffer* BufferFor(const Image* image) {
    // Images are matched by address, not by content. bitmapImages_ and bitmaps_ grow together, so
    // one index serves both.
    for (size_t i = 0; i < bitmapImages_.size(); ++i)
      if (bitmapImages_[i] == image) return &bitmaps_[i];
    bitmapImages_.push_back(image);
    bitmaps_.emplace_back();
    BitmapBuffer& b = bitmaps_.back();
    b.Init();
    if (!b.Create(BitmapBuffer::kFormat32Bit, image->width, image->height, nullptr)) return &b;
    // Rows are copied one by one because the buffer's rowBytes need not equal width * 4.
    for (int32_t y = 0; y < image->height; ++y)
      std::copy_n(&image->pixels[size_t(y) * size_t(image->width) * 4], size_t(image->width) * 4,
                  b.pixels + size_t(y) * size_t(b.rowBytes));
    return &b;
  }

  Point P(const Vec& v) const {
    return Point{int32_t(std::lround(v.x * factor_)), int32_t(std::lround(v.y * factor_))};
  }

  // Adds a closing line only when the last point differs from the start, so contours that already
  // return there get no extra edge, and an empty contour adds nothing.
  void AddFill(EdgeBuilder& b, const Contour& c) {
    Vec at = c.start;
    for (const Segment& s : c.segments) {
      if (s.curve) {
        QuadCurve q;
        QuadCurve::Set(P(at), P(s.control), P(s.to), q);
        b.AddFillCurve(q);
      } else {
        b.AddFillLine(P(at), P(s.to));
      }
      at = s.to;
    }
    if (at.x != c.start.x || at.y != c.start.y) b.AddFillLine(P(at), P(c.start));
  }

  // Lines are turned into curves so that the stroker takes a single kind of input. No closing line
  // is added: an outline that should be stroked all round must list its last side itself.
  void AddStroke(EdgeBuilder& b, const Contour& c) {
    Vec at = c.start;
    for (const Segment& s : c.segments) {
      QuadCurve q;
      if (s.curve)
        QuadCurve::Set(P(at), P(s.control), P(s.to), q);
      else
        QuadCurve::MakeLine(P(at), P(s.to), q);
      b.AddStrokeCurve(q);
      at = s.to;
    }
  }

  const Scene& scene_;
  int32_t factor_;
  Rasterizer r_;
  RasterTarget target_;
  EdgeStore store_;
  std::deque<FillRecord> records_;
  std::vector<FillRecord*> fills_;
  std::deque<BitmapBuffer> bitmaps_;
  std::vector<const Image*> bitmapImages_;
  FillRecord* mask_ = nullptr;
};

}  // namespace

std::unique_ptr<Renderer> MakeOurRenderer(const Scene& scene, int32_t factor) {
  return std::make_unique<OurRenderer>(scene, factor);
}

}  // namespace rasterbench
