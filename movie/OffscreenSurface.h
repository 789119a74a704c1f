// The bitmap the stage is drawn into between frames and copied to the window
// from. The host makes it (a DIB section on Windows, plain memory in the test
// host); the core only draws into its pixels and asks it to copy an area.
#pragma once
#include <cstdint>

#include "foundation/Geometry.h"

struct BitmapBuffer;

class OffscreenSurface {
 public:
  // The pixels the stage draws into; null or a buffer without pixels means
  // the surface could not be made.
  virtual BitmapBuffer* Bitmap() = 0;
  // Copies an area (pixels, inside the bitmap) to the window.
  virtual void BlitToWindow(const Rect& area) = 0;
  // Frees the surface the way its host made it.
  virtual void Release() = 0;

 protected:
  ~OffscreenSurface() = default;
};
