// The renderers compared by the raster benchmark. Each takes a scene once
// (one-time work such as wrapping bitmaps happens in the factory) and then
// draws whole frames over the 32-bit premultiplied BGRA target it is given,
// which already holds the background.
#pragma once
#include <cstdint>
#include <memory>

#include "Scene.h"

namespace rasterbench {

class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void Render(uint8_t* pixels, int32_t rowBytes) = 0;
  // General allocations made so far, where the renderer counts them; -1 otherwise.
  virtual int64_t GeneralAllocations() const { return -1; }
};

// This project's rasterizer at AA factor 1, 2 or 4, with the edge builder.
std::unique_ptr<Renderer> MakeOurRenderer(const Scene& scene, int32_t factor);
// Cairo's image backend; antialias is a cairo_antialias_t. Strokes take the
// outline ours draws at AA factor strokeFactor (ThinStroke).
std::unique_ptr<Renderer> MakeCairoRenderer(const Scene& scene, int antialias, int32_t strokeFactor);
// AGG's scanline AA rasterizer (exact area coverage), strokes as ours draws
// them at AA factor strokeFactor.
std::unique_ptr<Renderer> MakeAggRenderer(const Scene& scene, int32_t strokeFactor);

// The quality reference: cairo without anti-aliasing at 16x scale, drawn
// band by band and box-filtered down onto the target, strokes as ours draws
// them at AA factor strokeFactor.
void RenderReference(const Scene& scene, uint8_t* pixels, int32_t rowBytes, int32_t strokeFactor);

}  // namespace rasterbench
