// The scene through AGG: rasterizer_scanline_aa (exact area coverage, non-zero
// winding), quadratics taken natively (curve3) and flattened to 0.25 px
// (approximation_scale 2), premultiplied BGRA (pixfmt_bgra32_pre). The mask
// is an 8-bit alpha mask (amask_no_clip_gray8) drawn every frame and applied
// through pixfmt_amask_adaptor.
#include <agg_alpha_mask_u8.h>
#include <agg_conv_curve.h>
#include <agg_conv_stroke.h>
#include <agg_gradient_lut.h>
#include <agg_image_accessors.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_amask_adaptor.h>
#include <agg_pixfmt_gray.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>
#include <agg_span_gradient.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_span_interpolator_linear.h>

#include <cmath>
#include <vector>

#include "Renderer.h"

namespace rasterbench {
namespace {

using PixFmt = agg::pixfmt_bgra32_pre;
using MaskedPixFmt = agg::pixfmt_amask_adaptor<PixFmt, agg::amask_no_clip_gray8>;
using Interpolator = agg::span_interpolator_linear<>;
using Lut = agg::gradient_lut<agg::color_interpolator<agg::rgba8>, 256>;

// Draws the scene straight into the caller's frame. Render refills the mask if the scene has one,
// then passes each item to Draw, which rasterizes its contours and picks a span generator by paint
// kind. Path, rasterizer, scanline and allocator are members shared by the mask and the items, so
// each use clears the path and rasterizer first. The scene is held by reference: it must outlive
// the renderer, and its images must not move.
class AggRenderer : public Renderer {
 public:
  AggRenderer(const Scene& scene, int32_t strokeFactor) : scene_(scene), strokeFactor_(strokeFactor) {
    for (const Image& im : scene.images) {
      // AGG's rendering_buffer takes a mutable pointer, so the const scene's pixels are copied.
      // When copies_ grows, the inner vectors move but their heap storage does not, so buffers
      // attached earlier stay valid.
      copies_.push_back(im.pixels);
      imageBuffers_.emplace_back(copies_.back().data(), im.width, im.height, im.width * 4);
      images_.push_back(&im);
    }
    // One coverage byte per frame pixel, with a row stride equal to the width. The buffer is
    // attached only here, so masked items need a scene with mask contours.
    if (!scene.mask.empty()) {
      maskPixels_.resize(size_t(scene.width) * size_t(scene.height));
      maskBuffer_.attach(maskPixels_.data(), scene.width, scene.height, scene.width);
    }
    // The rasterizer's reset() keeps the filling rule, so setting it once serves every frame.
    raster_.filling_rule(agg::fill_non_zero);
  }

  // Does not clear the frame: items blend over whatever pixels already holds.
  void Render(uint8_t* pixels, int32_t rowBytes) override {
    agg::rendering_buffer buffer(pixels, scene_.width, scene_.height, rowBytes);
    PixFmt format(buffer);
    agg::renderer_base<PixFmt> base(format);
    agg::amask_no_clip_gray8 mask(maskBuffer_);
    MaskedPixFmt maskedFormat(format, mask);
    // renderer_base clips spans to the frame before they reach the adaptor; the no_clip mask
    // itself reads its buffer without bounds checks.
    agg::renderer_base<MaskedPixFmt> maskedBase(maskedFormat);
    if (!scene_.mask.empty()) {
      agg::pixfmt_gray8 maskFormat(maskBuffer_);
      agg::renderer_base<agg::pixfmt_gray8> maskBase(maskFormat);
      // 0 hides and 255 shows. Pixels on the mask's edge get partial coverage, which the adaptor
      // multiplies into the item's own.
      maskBase.clear(agg::gray8(0));
      raster_.reset();
      path_.remove_all();
      for (const Contour& c : scene_.mask) AddContour(c);
      agg::conv_curve<agg::path_storage> curve(path_);
      curve.approximation_scale(2.0);
      raster_.add_path(curve);
      agg::render_scanlines_aa_solid(raster_, scanline_, maskBase, agg::gray8(255));
    }
    // Both bases write to the same pixels, so masked and plain items can alternate and still stack
    // in scene order.
    for (const Item& item : scene_.items) {
      if (item.masked)
        Draw(item, maskedBase);
      else
        Draw(item, base);
    }
  }

 private:
  // Appends without clearing path_, so the contours of one shape share a winding count and
  // opposite directions can cut holes.
  void AddContour(const Contour& c) {
    path_.move_to(c.start.x, c.start.y);
    for (const Segment& s : c.segments) {
      if (s.curve)
        path_.curve3(s.control.x, s.control.y, s.to.x, s.to.y);
      else
        path_.line_to(s.to.x, s.to.y);
    }
    // Matters for strokes: a closed contour gets a join where its ends meet, an open one gets two
    // caps. Fills are closed by the rasterizer anyway.
    if (c.closed) path_.close_polygon();
  }

  // A template because the plain and masked bases are different types.
  template <class Base>
  void Draw(const Item& item, Base& base) {
    raster_.reset();
    path_.remove_all();
    for (const Contour& c : item.contours) AddContour(c);
    // conv_curve only refers to path_ and flattens while add_path pulls vertices, so path_ must
    // stay unchanged until then.
    agg::conv_curve<agg::path_storage> curve(path_);
    curve.approximation_scale(2.0);
    if (item.strokeWidth > 0) {
      // strokeFactor_ affects only the outline's shape; AGG's own anti-aliasing stays the same.
      const bool thin = ThinStroke(item.strokeWidth, strokeFactor_);
      agg::conv_stroke<agg::conv_curve<agg::path_storage>> stroke(curve);
      stroke.width(item.strokeWidth);
      stroke.line_cap(thin ? agg::butt_cap : agg::round_cap);
      stroke.line_join(thin ? agg::bevel_join : agg::round_join);
      // Separate from the curve's scale: this one sets how finely round caps and joins are
      // divided.
      stroke.approximation_scale(2.0);
      raster_.add_path(stroke);
    } else {
      raster_.add_path(curve);
    }
    const Paint& p = item.paint;
    switch (p.kind) {
      case Paint::kSolid: {
        agg::rgba8 c(p.color.r, p.color.g, p.color.b, p.color.a);
        // The pixel format blends premultiplied colors: red 200 at alpha 128 becomes 100.
        c.premultiply();
        agg::render_scanlines_aa_solid(raster_, scanline_, base, c);
        break;
      }
      case Paint::kLinear:
      case Paint::kRadial: {
        Lut lut;
        lut.remove_all();
        // Ratios count in 256ths, so 128 lands at 0.5, but 255 is pinned to 1.0 so that the last
        // stop reaches the end of the table.
        for (const GradientStop& s : p.stops)
          lut.add_color(s.ratio == 255 ? 1.0 : s.ratio / 256.0,
                        agg::rgba8(s.color.r, s.color.g, s.color.b, s.color.a));
        lut.build_lut();
        agg::trans_affine m;
        double length = p.radius;
        // gradient_x varies along x only, so the x axis is turned onto p0->p1 first and then moved
        // to p0; the other order would rotate the offset too. With p0 (10,20) and p1 (40,60) the
        // length is 50, and the midpoint (25,40) maps back to x = 25, halfway through the table.
        if (p.kind == Paint::kLinear) {
          const double dx = p.p1.x - p.p0.x, dy = p.p1.y - p.p0.y;
          length = std::hypot(dx, dy);
          m *= agg::trans_affine_rotation(std::atan2(dy, dx));
        }
        m *= agg::trans_affine_translation(p.p0.x, p.p0.y);
        m.invert();  // gradient space from device space
        Interpolator interpolator(m);
        if (p.kind == Paint::kLinear) {
          agg::gradient_x shape;
          agg::span_gradient<agg::rgba8, Interpolator, agg::gradient_x, Lut> spans(interpolator, shape, lut,
                                                                                   0, length);
          agg::render_scanlines_aa(raster_, scanline_, base, allocator_, spans);
        } else {
          agg::gradient_radial shape;
          agg::span_gradient<agg::rgba8, Interpolator, agg::gradient_radial, Lut> spans(interpolator, shape,
                                                                                        lut, 0, length);
          agg::render_scanlines_aa(raster_, scanline_, base, allocator_, spans);
        }
        break;
      }
      case Paint::kBitmap: {
        size_t index = 0;
        while (index < images_.size() && images_[index] != p.image) ++index;
        // An image that is not one of the scene's own, compared by address, draws nothing.
        if (index == images_.size()) break;
        PixFmt source(imageBuffers_[index]);
        // Samples outside the bitmap repeat its nearest edge pixel.
        agg::image_accessor_clone<PixFmt> accessor(source);
        // forward maps bitmap pixels to the device, while spans need the reverse. With
        // {2,0,0,2,10,20}, bitmap point (5,5) lands on (20,30), and the inverse takes (20,30) back
        // to (5,5).
        agg::trans_affine m(p.forward[0], p.forward[1], p.forward[2], p.forward[3], p.forward[4],
                            p.forward[5]);
        m.invert();
        Interpolator interpolator(m);
        if (p.smoothed) {
          agg::span_image_filter_rgba_bilinear<agg::image_accessor_clone<PixFmt>, Interpolator> spans(
              accessor, interpolator);
          agg::render_scanlines_aa(raster_, scanline_, base, allocator_, spans);
        } else {
          agg::span_image_filter_rgba_nn<agg::image_accessor_clone<PixFmt>, Interpolator> spans(accessor,
                                                                                                interpolator);
          agg::render_scanlines_aa(raster_, scanline_, base, allocator_, spans);
        }
        break;
      }
    }
  }

  const Scene& scene_;
  int32_t strokeFactor_;
  std::vector<std::vector<uint8_t>> copies_;
  std::vector<agg::rendering_buffer> imageBuffers_;
  // Parallel to copies_ and imageBuffers_: one index names the same bitmap in all three.
  std::vector<const Image*> images_;
  std::vector<uint8_t> maskPixels_;
  agg::rendering_buffer maskBuffer_;
  // These four persist between frames so that later frames can reuse storage already grown.
  agg::rasterizer_scanline_aa<> raster_;
  agg::scanline_u8 scanline_;
  agg::span_allocator<agg::rgba8> allocator_;
  agg::path_storage path_;
};

}  // namespace

std::unique_ptr<Renderer> MakeAggRenderer(const Scene& scene, int32_t strokeFactor) {
  return std::make_unique<AggRenderer>(scene, strokeFactor);
}

}  // namespace rasterbench
