// One monotonic quadratic edge as the rasterizer consumes it. The edge
// builder produces chains of these; the rasterizer only links them into its
// scanline buckets and never changes their geometry.
#pragma once
#include <cstdint>

struct FillRecord;

struct RasterEdge {
  RasterEdge* next = nullptr;        // The caller's chain.
  RasterEdge* bucketLink = nullptr;  // Used only by the rasterizer.
  FillRecord* fill0 = nullptr;       // Null together with fill1: the edge is ignored.
  FillRecord* fill1 = nullptr;       // May be null.
  // AA units (device pixels times the AA factor); y1 <= y2, y1 < y2 for edges
  // that reach the rasterizer.
  int16_t x1 = 0, y1 = 0;
  int16_t cx = 0, cy = 0;
  int16_t x2 = 0, y2 = 0;
  uint8_t isLine = 0;    // The control point lies on the chord: stepped by slope.
  uint8_t rule = 0;      // 0 both fills toggle, 1 even-odd, 2 non-zero winding.
  int8_t direction = 1;  // +1 drawn downward, -1 reversed by the builder.
  int16_t width = 0;     // Stroke width word (pass-through mode only).
};
