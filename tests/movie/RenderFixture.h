// Small built movies drawn by the test host: a 100 x 100 pixel stage (2000
// twips a side, 20 twips per pixel) at the default quality (anti-alias
// factor 4), shapes given in pixels.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "movie/DisplayList.h"
#include "support/TestHost.h"
#include "tools/moviebuild/ControlTags.h"
#include "tools/moviebuild/MovieBuilder.h"
#include "tools/moviebuild/ShapeBuilder.h"

namespace render_test {

constexpr PackedRGBA kWhite = 0xFFFFFFFFu;
constexpr PackedRGBA kRed = 0xFF0000FFu;
constexpr PackedRGBA kGreen = 0xFF00FF00u;
constexpr PackedRGBA kBlue = 0xFFFF0000u;

struct PixelRect {
  int32_t x0, y0, x1, y1;  // pixels, x1 and y1 excluded
  bool Contains(int32_t x, int32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// A closed rectangle contour of the current fill, in pixels.
inline void AddRect(ShapeBuilder& s, const PixelRect& r) {
  s.MoveTo(r.x0 * 20, r.y0 * 20);
  s.LineTo(r.x1 * 20, r.y0 * 20);
  s.LineTo(r.x1 * 20, r.y1 * 20);
  s.LineTo(r.x0 * 20, r.y1 * 20);
  s.LineTo(r.x0 * 20, r.y0 * 20);
}

inline Rect Twips(const PixelRect& r) {
  return Rect{r.x0 * 20, r.x1 * 20, r.y0 * 20, r.y1 * 20};
}

// A shape of one solid rectangle.
inline void DefineRect(MovieBuilder& b, uint16_t id, const PixelRect& r, PackedRGBA color) {
  ShapeBuilder s;
  const int fill = s.AddSolidFill(color);
  s.SetFill1(static_cast<uint32_t>(fill));
  AddRect(s, r);
  b.DefineShape(id, Twips(r), s);
}

inline void Place(MovieBuilder& b, uint16_t id, uint16_t depth, int32_t clipDepth = -1,
                  const Matrix* matrix = nullptr, const ColorTransform* cx = nullptr) {
  PlaceObject2Fields f;
  f.characterId = id;
  f.depth = depth;
  f.clipDepth = clipDepth;
  f.matrix = matrix;
  f.colorTransform = cx;
  b.AddTag(kTagPlaceObject2, ControlTags::PlaceObject2(f));
}

inline MovieBuilder Stage() {
  MovieBuilder b(6);
  b.SetFrameRect(Rect{0, 2000, 0, 2000});
  return b;
}

struct Host : TestHost {
  Host() { clientRect = Rect{0, 100, 0, 100}; }
  bool Show(MovieBuilder& b) {
    b.ShowFrame();
    if (!ShowMovie(b.Build())) return false;
    Draw();
    return Surface() != nullptr;
  }
  void Draw() {
    EnsureOffscreen(true);
    UpdateScreen();
  }
  PackedRGBA Pixel(int32_t x, int32_t y) {
    const BitmapBuffer& bm = Surface()->bitmap;
    const uint8_t* p = bm.pixels + size_t(y) * size_t(bm.rowBytes) + size_t(x) * 4;
    return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | uint32_t(p[3]) << 24;
  }
  DisplayObject* At(uint16_t depth) { return DisplayList::FindChild(rootMovie.displayObject, depth); }
  // Every pixel of the stage against a colour function.
  template <typename F>
  int32_t Mismatches(F expected) {
    int32_t bad = 0;
    for (int32_t y = 0; y < 100; ++y)
      for (int32_t x = 0; x < 100; ++x)
        if (Pixel(x, y) != expected(x, y)) {
          if (bad < 5)
            ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << Pixel(x, y) << " not "
                          << expected(x, y);
          ++bad;
        }
    return bad;
  }
};

}  // namespace render_test
