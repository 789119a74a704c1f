// The quiet libjpeg error manager and the guarded decode that uses it.
//
// libjpeg's fatal-error handler must not return, so the silent manager's
// error exit jumps back to the decode glue, which tears the decompressor down
// and reports failure; broken images thus fail their bitmap instead of
// decoding on in a corrupt state. Warnings and messages are dropped.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "graphics/raster/BitmapBuffer.h"

struct SilentJpegErrors {
  jpeg_error_mgr manager;  // first, so libjpeg's pointer leads back here
  std::jmp_buf jump;
  bool armed;  // the jump target is live (inside a guarded call)
};

// Installs the do-nothing handlers (the error exit jumps to `jump` when armed)
// and clears the counters and message tables. Returns &errors->manager.
jpeg_error_mgr* InitSilentJpegErrors(SilentJpegErrors* errors);

// Decodes a whole JPEG stream (optionally preceded by a separate tables
// stream, as bitmaps that share one table block are stored) into a 32-bit
// opaque bitmap (format 5). `out` is initialised first, so it must not own
// pixels. False, with `out` left empty, for broken data, oversized images or
// lack of memory. Warnings (such as data cut short inside the scan) do not
// fail the decode; the missing part is filled in by libjpeg.
bool DecodeJpegToBitmap(const uint8_t* tables, size_t tablesSize, const uint8_t* data, size_t size,
                        BitmapBuffer* out);
