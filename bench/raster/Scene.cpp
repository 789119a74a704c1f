// Scene generation from a fixed seed (a portable generator, so every build
// draws the same scenes).
#include "Scene.h"

#include <cmath>

namespace rasterbench {
namespace {

constexpr double kPi = 3.14159265358979323846;

// SplitMix64: the state advances by an odd constant and the output is a scrambled copy of it. Only
// wrapping unsigned 64-bit arithmetic is involved, so a seed gives the same sequence of numbers on
// every compiler.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, as many as a double holds exactly, and scales by 2^-53, so the result
  // can be 0 but never reaches 1.
  double Unit() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }
  double Range(double lo, double hi) { return lo + (hi - lo) * Unit(); }
  // Both ends are included: Int(0, 255) takes the remainder by 256. lo must not exceed hi, since
  // hi = lo - 1 would make the divisor zero.
  int32_t Int(int32_t lo, int32_t hi) { return lo + int32_t(Next() % uint64_t(hi - lo + 1)); }
  Rgba Color(uint8_t alpha) {
    return Rgba{uint8_t(Int(0, 255)), uint8_t(Int(0, 255)), uint8_t(Int(0, 255)), alpha};
  }

 private:
  uint64_t state_;
};

// Onto the quarter-pixel grid.
double Q(double v) {
  // Moves a value by at most an eighth of a pixel: 3.13 * 4 = 12.52 rounds to 13, giving 3.25. At
  // factor 4 such a value becomes a whole number of units.
  return std::round(v * 4) / 4;
}
Vec QV(double x, double y) {
  return Vec{Q(x), Q(y)};
}

Contour Circle(double cx, double cy, double r) {
  Contour c;
  // Each of the eight arcs spans 45 degrees, and its control point lies where the tangents at its
  // two ends meet, r / cos(22.5°) from the centre: 108.24 for r = 100.
  const double k = r / std::cos(kPi / 8);
  c.start = QV(cx + r, cy);
  for (int i = 1; i <= 8; ++i) {
    const double a = i * kPi / 4, m = a - kPi / 8;
    c.segments.push_back(Segment{true, QV(cx + k * std::cos(m), cy + k * std::sin(m)),
                                 QV(cx + r * std::cos(a), cy + r * std::sin(a))});
  }
  return c;
}

// A closed star-like outline of n quadratic curves around a centre.
Contour Blob(Random& rng, double cx, double cy, double r, int32_t n) {
  Contour c;
  const double phase = rng.Range(0, 2 * kPi);
  c.start = QV(cx + r * std::cos(phase), cy + r * std::sin(phase));
  for (int32_t i = 1; i <= n; ++i) {
    const double a = phase + 2 * kPi * i / n, m = a - kPi / n;
    // The last curve returns to the starting radius and reuses c.start itself, so the outline
    // closes exactly, without depending on the rounding of the angle.
    const double rv = i == n ? r : r * rng.Range(0.6, 1.0);
    const double rc = r * rng.Range(0.4, 1.2);
    Vec to = i == n ? c.start : QV(cx + rv * std::cos(a), cy + rv * std::sin(a));
    c.segments.push_back(Segment{true, QV(cx + rc * std::cos(m), cy + rc * std::sin(m)), to});
  }
  return c;
}

Contour Rectangle(double x0, double y0, double x1, double y1) {
  Contour c;
  c.start = QV(x0, y0);
  c.segments = {Segment{false, {}, QV(x1, y0)}, Segment{false, {}, QV(x1, y1)},
                Segment{false, {}, QV(x0, y1)}, Segment{false, {}, QV(x0, y0)}};
  return c;
}

// The item is a solid fill until the caller sets a strokeWidth or the masked flag.
Item Solid(Contour contour, Rgba color) {
  Item item;
  item.contours.push_back(std::move(contour));
  item.paint.color = color;
  return item;
}

Image MakeImage(int32_t w, int32_t h) {
  Image im;
  im.width = w;
  im.height = h;
  im.pixels.resize(size_t(w) * size_t(h) * 4);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = &im.pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
      // Bit 4 of each coordinate flips every 16 pixels, so the XOR makes a checkerboard: (20, 5)
      // gives 1 and (20, 20) gives 0.
      const bool check = ((x >> 4) ^ (y >> 4)) & 1;
      const double ring = 0.5 + 0.5 * std::sin(std::hypot(x - w / 2.0, y - h / 2.0) / 6.0);
      p[0] = uint8_t(check ? 40 + 200 * ring : 230);                   // blue
      // Width and height must be at least 2, because the ramps divide by w - 1 and h - 1. The ring
      // terms stay in byte range: blue 40 to 240, red 100 to 250. With alpha 255 the straight and
      // premultiplied colours are the same.
      p[1] = uint8_t(255.0 * x / (w - 1));                             // green
      p[2] = uint8_t(check ? 250 - 150 * ring : 255.0 * y / (h - 1));  // red
      p[3] = 255;
    }
  }
  return im;
}

void AddBitmaps(Scene& s, double scale, double degrees, bool smoothed) {
  // Every item made here stores this address, so s.images must not grow afterwards. Moving the
  // scene keeps the pointers good, but the items of a copy would still point into the original's
  // images.
  const Image* im = &s.images.front();
  const double a = degrees * kPi / 180, cs = std::cos(a) * scale, sn = std::sin(a) * scale;
  // The step is 0.8 of the scaled width, so unrotated copies overlap by a fifth: 204.8 pixels for
  // a 256-pixel image at scale 1. It also spaces the rows, which suits square images. The scale
  // must be positive, or the loops below would not advance.
  const double step = 0.8 * im->width * scale;
  int32_t row = 0;
  for (double y = -0.2 * step; y < s.height; y += step, ++row) {
    for (double x = (row & 1) ? -0.5 * step : -0.1 * step; x < s.width; x += step) {
      Item item;
      Paint& p = item.paint;
      p.kind = Paint::kBitmap;
      p.image = im;
      p.smoothed = smoothed;
      // Whole-pixel origins, so the 1:1 case is a plain copy for everyone.
      const double tx = std::round(x), ty = std::round(y);
      const double f[6] = {cs, sn, -sn, cs, tx, ty};
      for (int i = 0; i < 6; ++i) p.forward[i] = f[i];
      // The outline is snapped to the quarter-pixel grid while the matrix keeps its exact values,
      // so a rotated or scaled outline can lie up to an eighth of a pixel off the image's edge on
      // each axis.
      auto corner = [&](double u, double v) {
        return QV(f[0] * u + f[2] * v + tx, f[1] * u + f[3] * v + ty);
      };
      Contour c;
      c.start = corner(0, 0);
      c.segments = {Segment{false, {}, corner(im->width, 0)},
                    Segment{false, {}, corner(im->width, im->height)},
                    Segment{false, {}, corner(0, im->height)}, Segment{false, {}, c.start}};
      item.contours.push_back(c);
      s.items.push_back(std::move(item));
    }
  }
}

}  // namespace

// Counts the segments as listed: a curve counts as one, and a closing line that a renderer adds
// itself is not included.
size_t Scene::EdgeCount() const {
  size_t n = 0;
  for (const Item& item : items)
    for (const Contour& c : item.contours) n += c.segments.size();
  for (const Contour& c : mask) n += c.segments.size();
  return n;
}

// These strings must match the comparisons in MakeScene, which returns a scene without items for a
// name it does not know.
const std::vector<std::string>& SceneNames() {
  static const std::vector<std::string> names = {"curves",      "path10k",      "circles",     "hairlines",
                                                 "wide_stroke", "grad_linear",  "grad_radial", "bitmap_1to1",
                                                 "bitmap_1.7x", "bitmap_rot30", "mask"};
  return names;
}

Scene MakeScene(const std::string& name, int32_t width, int32_t height) {
  Scene s;
  s.name = name;
  s.width = width;
  s.height = height;
  // The size is part of the seed but the name is not, so scenes of one size all start from the
  // same random sequence.
  Random rng(0x51A7E5EEDull + uint64_t(width) * 7919u + uint64_t(height));
  const double w = width, h = height;
  // 1 at 550x400 and 2 at 1100x800. Shape counts stay fixed, so a larger frame gets larger shapes,
  // not more of them.
  const double k = std::sqrt(w * h / (550.0 * 400.0));  // geometry grows with the frame
  // A positive margin lets points fall outside the frame, and a negative one keeps them inside:
  // the mask circles use -30 * k to stay 30 * k from each side.
  auto at = [&](double margin) {
    return Vec{rng.Range(-margin, w + margin), rng.Range(-margin, h + margin)};
  };

  if (name == "curves") {
    // 300 opaque shapes of 20..60 quadratic edges.
    for (int i = 0; i < 300; ++i) {
      const Vec c = at(10);
      s.items.push_back(Solid(Blob(rng, c.x, c.y, k * rng.Range(8, 45), rng.Int(20, 60)), rng.Color(255)));
    }
  } else if (name == "path10k") {
    // One opaque outline of 10,000 line edges, spiking in and out around the centre.
    Contour c;
    const double r = 0.48 * std::fmin(w, h);
    // Runs 10,001 times: the first pass only sets the start, and the last one reuses it, which
    // leaves 10,000 segments and a closed outline. Even points lie far out and odd ones near the
    // centre.
    for (int i = 0; i <= 10000; ++i) {
      const double a = 2 * kPi * i / 10000, rv = r * (i % 2 ? rng.Range(0.2, 0.6) : rng.Range(0.8, 1.0));
      const Vec p = i == 10000 ? c.start : QV(w / 2 + rv * std::cos(a), h / 2 + rv * std::sin(a));
      if (i == 0)
        c.start = p;
      else
        c.segments.push_back(Segment{false, {}, p});
    }
    s.items.push_back(Solid(std::move(c), Rgba{30, 90, 160, 255}));
  } else if (name == "circles") {
    // 500 overlapping half-transparent circles.
    for (int i = 0; i < 500; ++i) {
      const Vec c = at(0);
      s.items.push_back(Solid(Circle(c.x, c.y, k * rng.Range(10, 50)), rng.Color(128)));
    }
  } else if (name == "hairlines") {
    // 2,000 one-pixel strokes, every third one curved.
    for (int i = 0; i < 2000; ++i) {
      const Vec a = at(0);
      const double len = k * rng.Range(10, 120), dir = rng.Range(0, 2 * kPi);
      Contour c;
      c.closed = false;
      c.start = QV(a.x, a.y);
      const Vec b = QV(a.x + len * std::cos(dir), a.y + len * std::sin(dir));
      if (i % 3 == 0) {
        // The control point is the midpoint moved by up to 40% of the length on each axis, so the
        // bend grows with the stroke.
        const Vec m{(a.x + b.x) / 2 + rng.Range(-0.4, 0.4) * len,
                    (a.y + b.y) / 2 + rng.Range(-0.4, 0.4) * len};
        c.segments.push_back(Segment{true, QV(m.x, m.y), b});
      } else {
        c.segments.push_back(Segment{false, {}, b});
      }
      Item item = Solid(std::move(c), rng.Color(255));
      item.strokeWidth = 1;
      s.items.push_back(std::move(item));
    }
  } else if (name == "wide_stroke") {
    // 500 round-joined, round-capped strokes of three segments, 3..20 px wide.
    for (int i = 0; i < 500; ++i) {
      Vec p = at(0);
      Contour c;
      c.closed = false;
      c.start = QV(p.x, p.y);
      for (int j = 0; j < 3; ++j) {
        const double len = k * rng.Range(15, 60), dir = rng.Range(0, 2 * kPi);
        const Vec q{p.x + len * std::cos(dir), p.y + len * std::sin(dir)};
        if (j == 1) {
          const Vec m{(p.x + q.x) / 2 + rng.Range(-0.3, 0.3) * len,
                      (p.y + q.y) / 2 + rng.Range(-0.3, 0.3) * len};
          c.segments.push_back(Segment{true, QV(m.x, m.y), QV(q.x, q.y)});
        } else {
          c.segments.push_back(Segment{false, {}, QV(q.x, q.y)});
        }
        // Carries the unsnapped point on, so rounding does not build up along the stroke. The
        // joints still meet, because a segment starts at the previous one's snapped end.
        p = q;
      }
      Item item = Solid(std::move(c), rng.Color(255));
      item.strokeWidth = Q(k * rng.Range(3, 20));
      s.items.push_back(std::move(item));
    }
  } else if (name == "grad_linear" || name == "grad_radial") {
    Item item;
    item.contours.push_back(Rectangle(0, 0, w, h));
    Paint& p = item.paint;
    const bool radial = name == "grad_radial";
    p.kind = radial ? Paint::kRadial : Paint::kLinear;
    if (radial) {
      p.p0 = Vec{w * 0.45, h * 0.55};
      p.radius = 0.6 * std::fmax(w, h);
    } else {
      // The axis ends inside the frame, so the top left and bottom right corners lie beyond the
      // two ends of the ramp.
      p.p0 = Vec{w * 0.1, h * 0.2};
      p.p1 = Vec{w * 0.9, h * 0.8};
    }
    p.stops = {GradientStop{0, Rgba{250, 40, 20, 255}}, GradientStop{100, Rgba{30, 200, 60, 255}},
               GradientStop{255, Rgba{20, 30, 230, 255}}};
    s.items.push_back(std::move(item));
  } else if (name == "bitmap_1to1" || name == "bitmap_1.7x" || name == "bitmap_rot30") {
    s.images.push_back(MakeImage(256, 256));
    if (name == "bitmap_1to1") AddBitmaps(s, 1.0, 0, false);
    if (name == "bitmap_1.7x") AddBitmaps(s, 1.7, 0, true);
    if (name == "bitmap_rot30") AddBitmaps(s, 1.0, 30, true);
  } else if (name == "mask") {
    // 50 opaque shapes seen through the union of 12 circles.
    for (int i = 0; i < 12; ++i) {
      const Vec c = at(-30 * k);
      s.mask.push_back(Circle(c.x, c.y, k * rng.Range(30, 70)));
    }
    for (int i = 0; i < 50; ++i) {
      const Vec c = at(10);
      Item item = Solid(Blob(rng, c.x, c.y, k * rng.Range(20, 60), rng.Int(20, 40)), rng.Color(255));
      item.masked = true;
      s.items.push_back(std::move(item));
    }
  }
  return s;
}

// A one-pixel stroke is 1 unit at factor 1 and 2 at factor 2, both thin, but 4 at factor 4, which
// is not. As the width is raised to at least factor units, no stroke is thin at factor 4.
bool ThinStroke(double width, int32_t factor) {
  const long units = std::lround(width * factor);
  return (units > factor ? units : factor) <= 3;
}

}  // namespace rasterbench
