// Curve stepping of the sub-row walk (factors 2 and 4).
#pragma once
#include <cstdint>

#include "graphics/raster/Rasterizer.h"

inline int32_t RoundX(int64_t x16) {
  return static_cast<int32_t>((x16 + 0x8000) >> 16);
}

// Steps a curve forward until it reaches scanline a (or runs out of steps),
// without the exact correction. A sub-row mostly takes one to three steps,
// and how many changes from curve to curve in list order, so a loop alone
// mispredicts: the first step stays a branch (almost every sub-row takes
// one), the next two are taken or not by masks, and only a curve that needs
// more runs the loop. Once the condition fails the state stops changing, so
// it keeps failing: these are the loop's own steps, in its order.
inline void StepCurveSubRow(ActiveEdge* e, int32_t a) {
  const int64_t target = int64_t(a) * 65536;
  int64_t x16 = e->x16, y16 = e->y16, dx = e->dx, dy = e->dy;
  const int64_t ddx = e->ddx, ddy = e->ddy;
  int32_t stepsLeft = e->stepsLeft;
  if (y16 < target && stepsLeft >= 0) {
    y16 += dy >> 8;
    dy += ddy;
    x16 += dx >> 8;
    dx += ddx;
    stepsLeft -= 1;
    for (int32_t k = 0; k < 2; ++k) {
      const int32_t go = int32_t(y16 < target) & int32_t(stepsLeft >= 0);
      int64_t m = -int64_t(go);
#if defined(__GNUC__)
      asm("" : "+r"(m));  // Kept a mask: the compiler would branch on it again.
#endif
      y16 += (dy >> 8) & m;
      dy += ddy & m;
      x16 += (dx >> 8) & m;
      dx += ddx & m;
      stepsLeft -= go;
    }
    while (y16 < target && stepsLeft >= 0) {
      y16 += dy >> 8;
      dy += ddy;
      x16 += dx >> 8;
      dx += ddx;
      stepsLeft -= 1;
    }
  }
  e->x16 = x16;
  e->y16 = y16;
  e->dx = dx;
  e->dy = dy;
  e->stepsLeft = stepsLeft;
  e->x = RoundX(x16);
}
