// The scene through cairo's image backend, and the 16x supersampled
// reference. Quadratics are elevated to cubics exactly in double precision;
// curves are flattened to 0.25 px (cairo_set_tolerance).
#include <cairo.h>

#include <algorithm>
#include <vector>

#include "Renderer.h"

namespace rasterbench {
namespace {

// In device pixels, for the timed renders; RenderReference passes its own finer value.
constexpr double kTolerance = 0.25;

// Appends one contour to the current path in user space, so the caller's scale and translation
// apply. The caller starts the new path.
void AddContour(cairo_t* cr, const Contour& c) {
  cairo_move_to(cr, c.start.x, c.start.y);
  // Tracks the segment's start, which the elevation to a cubic needs. From (0,0) with control
  // (3,3) to (6,0), the cubic's controls are (2,2) and (4,2).
  Vec at = c.start;
  for (const Segment& s : c.segments) {
    if (s.curve) {
      // The cubic with the same curve: control points 2/3 of the way to the quadratic's.
      cairo_curve_to(cr, at.x + 2.0 / 3.0 * (s.control.x - at.x), at.y + 2.0 / 3.0 * (s.control.y - at.y),
                     s.to.x + 2.0 / 3.0 * (s.control.x - s.to.x), s.to.y + 2.0 / 3.0 * (s.control.y - s.to.y),
                     s.to.x, s.to.y);
    } else {
      cairo_line_to(cr, s.to.x, s.to.y);
    }
    at = s.to;
  }
  // When stroked, a closed contour gets a join at its start instead of two caps; cairo_fill closes
  // open contours itself.
  if (c.closed) cairo_close_path(cr);
}

// Bitmaps wrapped as cairo surfaces once per scene.
class ImageSurfaces {
 public:
  explicit ImageSurfaces(const Scene& scene) {
    for (const Image& im : scene.images) {
      // cairo neither copies nor owns this memory and wants it mutable, so the copies live here
      // beside the surfaces. Growth of copies_ leaves the pixel storage in place.
      copies_.push_back(im.pixels);
      surfaces_.push_back(cairo_image_surface_create_for_data(copies_.back().data(), CAIRO_FORMAT_ARGB32,
                                                              im.width, im.height, im.width * 4));
      images_.push_back(&im);
    }
  }
  // Runs before the members are destroyed, so the surfaces go while their pixels still exist.
  ~ImageSurfaces() {
    for (cairo_surface_t* s : surfaces_) cairo_surface_destroy(s);
  }
  // Looks up by address, so im must point into the scene given to the constructor. The surface is
  // borrowed; callers must not destroy it.
  cairo_surface_t* For(const Image* im) const {
    for (size_t i = 0; i < images_.size(); ++i)
      if (images_[i] == im) return surfaces_[i];
    return nullptr;
  }

 private:
  std::vector<std::vector<uint8_t>> copies_;
  std::vector<cairo_surface_t*> surfaces_;
  std::vector<const Image*> images_;
};

// Sets the source for the next fill or stroke. cairo ties a pattern to the transformation in force
// at cairo_set_source, so any scaling must be set up before this call.
void SetPaint(cairo_t* cr, const Paint& p, const ImageSurfaces& images) {
  if (p.kind == Paint::kSolid) {
    // cairo takes unpremultiplied components and premultiplies them itself.
    cairo_set_source_rgba(cr, p.color.r / 255.0, p.color.g / 255.0, p.color.b / 255.0, p.color.a / 255.0);
    return;
  }
  cairo_pattern_t* pattern = nullptr;
  if (p.kind == Paint::kLinear)
    pattern = cairo_pattern_create_linear(p.p0.x, p.p0.y, p.p1.x, p.p1.y);
  else if (p.kind == Paint::kRadial)
    pattern = cairo_pattern_create_radial(p.p0.x, p.p0.y, 0, p.p0.x, p.p0.y, p.radius);
  // Still null here means the paint is neither linear nor radial, hence a bitmap.
  if (pattern) {
    for (const GradientStop& s : p.stops)
      cairo_pattern_add_color_stop_rgba(pattern, s.ratio == 255 ? 1.0 : s.ratio / 256.0, s.color.r / 255.0,
                                        s.color.g / 255.0, s.color.b / 255.0, s.color.a / 255.0);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  } else {
    pattern = cairo_pattern_create_for_surface(images.For(p.image));
    cairo_matrix_t m;
    cairo_matrix_init(&m, p.forward[0], p.forward[1], p.forward[2], p.forward[3], p.forward[4], p.forward[5]);
    cairo_matrix_invert(&m);  // pattern space from user (device) space
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_filter(pattern, p.smoothed ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
    // Surface patterns default to transparent outside the bitmap, which would let the background
    // show at its edges.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  }
  cairo_set_source(cr, pattern);
  // The context holds its own reference, so this drops only the local one.
  cairo_pattern_destroy(pattern);
}

// Shared by the timed renderer and the reference, which differ in antialiasing, tolerance and the
// transformation already set on cr.
void DrawScene(cairo_t* cr, const Scene& scene, const ImageSurfaces& images, cairo_antialias_t aa,
               double tolerance, int32_t strokeFactor) {
  // Set before any clip, because cairo_clip also uses the current antialiasing, tolerance and fill
  // rule.
  cairo_set_antialias(cr, aa);
  cairo_set_tolerance(cr, tolerance);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // True while a cairo_save with the mask clip is outstanding. A run of masked items shares one
  // clip: for plain, masked, masked, plain, the save comes at the second item and the restore at
  // the fourth.
  bool clipped = false;
  for (const Item& item : scene.items) {
    if (item.masked != clipped) {
      if (item.masked) {
        cairo_save(cr);
        cairo_new_path(cr);
        for (const Contour& c : scene.mask) AddContour(cr, c);
        cairo_clip(cr);
      } else {
        // Restoring is what removes the clip. It also reverts source and line settings, which is
        // harmless because each item sets those it uses.
        cairo_restore(cr);
      }
      clipped = item.masked;
    }
    cairo_new_path(cr);
    for (const Contour& c : item.contours) AddContour(cr, c);
    SetPaint(cr, item.paint, images);
    if (item.strokeWidth > 0) {
      const bool thin = ThinStroke(item.strokeWidth, strokeFactor);
      cairo_set_line_width(cr, item.strokeWidth);
      cairo_set_line_cap(cr, thin ? CAIRO_LINE_CAP_BUTT : CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr, thin ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_ROUND);
      cairo_stroke(cr);
    } else {
      cairo_fill(cr);
    }
  }
  // Balances the save when the last item was masked.
  if (clipped) cairo_restore(cr);
}

class CairoRenderer : public Renderer {
 public:
  CairoRenderer(const Scene& scene, int antialias, int32_t strokeFactor)
      : scene_(scene),
        images_(scene),
        antialias_(cairo_antialias_t(antialias)),
        strokeFactor_(strokeFactor) {}
  ~CairoRenderer() override {
    if (surface_) cairo_surface_destroy(surface_);
  }
  void Render(uint8_t* pixels, int32_t rowBytes) override {
    // The surface is kept while the caller passes the same buffer. rowBytes is read only on
    // creation, so a given buffer must keep its stride.
    if (pixels != pixels_ || !surface_) {
      if (surface_) cairo_surface_destroy(surface_);
      surface_ = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, scene_.width, scene_.height,
                                                     rowBytes);
      pixels_ = pixels;
    }
    // The caller may have written the pixels directly since the last frame, so cairo must drop
    // anything it cached about them.
    cairo_surface_mark_dirty(surface_);
    cairo_t* cr = cairo_create(surface_);
    DrawScene(cr, scene_, images_, antialias_, kTolerance, strokeFactor_);
    cairo_destroy(cr);
    // Completes pending drawing before the caller reads the pixels.
    cairo_surface_flush(surface_);
  }

 private:
  const Scene& scene_;
  ImageSurfaces images_;
  cairo_antialias_t antialias_;
  int32_t strokeFactor_;
  cairo_surface_t* surface_ = nullptr;
  uint8_t* pixels_ = nullptr;
};

}  // namespace

// antialias carries a cairo_antialias_t value as an int and is cast back in the constructor. The
// scene must outlive the renderer.
std::unique_ptr<Renderer> MakeCairoRenderer(const Scene& scene, int antialias, int32_t strokeFactor) {
  return std::make_unique<CairoRenderer>(scene, antialias, strokeFactor);
}

// Overwrites every pixel of the frame, background included. Working in bands limits memory: at
// 1920 wide a band is 30720 x 256 samples, 30 MiB, where a whole 1080-row frame would take about 2
// GB.
void RenderReference(const Scene& scene, uint8_t* pixels, int32_t rowBytes, int32_t strokeFactor) {
  constexpr int32_t kScale = 16, kBand = 16;
  ImageSurfaces images(scene);
  const int32_t bw = scene.width * kScale, bh = kBand * kScale;
  cairo_surface_t* band = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bw, bh);
  // One sum per channel of an output row. A sum reaches at most 256 * 255 = 65280.
  std::vector<uint32_t> sums(size_t(scene.width) * 4);
  for (int32_t y0 = 0; y0 < scene.height; y0 += kBand) {
    cairo_t* cr = cairo_create(band);
    // The band surface is reused, so this replaces the previous band's samples. DrawScene switches
    // back to OVER.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);  // the background, kBackground
    cairo_paint(cr);
    // Points are translated first and scaled second: with y0 = 32, scene row 33 lands on band row
    // 16.
    cairo_scale(cr, kScale, kScale);
    cairo_translate(cr, 0, -y0);
    // Without antialiasing a sample is either in or out, so partial coverage comes only from the
    // averaging below. The tolerance is in samples, about 0.003 of an output pixel.
    DrawScene(cr, scene, images, CAIRO_ANTIALIAS_NONE, 0.05, strokeFactor);
    cairo_destroy(cr);
    cairo_surface_flush(band);
    const uint8_t* data = cairo_image_surface_get_data(band);
    const int32_t stride = cairo_image_surface_get_stride(band);
    // The last band may be partial: at height 1080 it starts at 1072 and yields 8 rows.
    for (int32_t row = 0; row < kBand && y0 + row < scene.height; ++row) {
      std::fill(sums.begin(), sums.end(), 0u);
      for (int32_t sy = 0; sy < kScale; ++sy) {
        const uint8_t* src = data + size_t(row * kScale + sy) * size_t(stride);
        for (int32_t x = 0; x < bw; ++x)
          for (int k = 0; k < 4; ++k)
            sums[size_t(x / kScale) * 4 + size_t(k)] += src[size_t(x) * 4 + size_t(k)];
      }
      uint8_t* out = pixels + size_t(y0 + row) * size_t(rowBytes);
      // Each sum holds 16 x 16 = 256 samples, and adding 128 rounds to nearest: half white and
      // half black gives 32640, which becomes 128. Full white stays 255.
      for (size_t i = 0; i < sums.size(); ++i) out[i] = uint8_t((sums[i] + 128) / 256);
    }
  }
  cairo_surface_destroy(band);
}

}  // namespace rasterbench
