/*
 * Turns a JPEG stream held in memory into 32-bit pixels while keeping libjpeg silent and its fatal
 * errors contained. The decode keeps its whole working state in one heap record, installs the
 * handlers, arms the jump target and only then calls libjpeg. A fatal error lands back at the
 * setjmp, and from there, as on ordinary failures, CleanUp destroys the decompressor and empties
 * the output bitmap. Rows pass through a one-line RGB buffer on their way to the bitmap.
 */
#include "graphics/raster/SilentJpegErrors.h"

#include <cstdlib>
#include <cstring>

#include "foundation/ChunkAllocator.h"

namespace {
void ErrorExit(j_common_ptr info) {
  auto* errors = reinterpret_cast<SilentJpegErrors*>(info->err);
  if (errors->armed) std::longjmp(errors->jump, 1);
  // Without a jump target there is no safe way on; stop libjpeg hard rather
  // than let it continue on corrupt state.
  std::abort();
}
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}
void FormatMessage(j_common_ptr, char* buffer) {
  if (buffer) buffer[0] = 0;
}
void ResetErrors(j_common_ptr) {}

// Largest image the decoder accepts, in pixels.
constexpr uint64_t kMaxJpegPixels = BitmapBuffer::kMaxPixelBytes / 4;
}  // namespace

jpeg_error_mgr* InitSilentJpegErrors(SilentJpegErrors* errors) {
  std::memset(&errors->manager, 0, sizeof(errors->manager));
  jpeg_error_mgr& m = errors->manager;
  m.error_exit = ErrorExit;
  m.emit_message = EmitMessage;
  m.output_message = OutputMessage;
  m.format_message = FormatMessage;
  m.reset_error_mgr = ResetErrors;
  m.trace_level = 0;
  m.num_warnings = 0;
  m.msg_code = 0;
  m.jpeg_message_table = nullptr;
  m.last_jpeg_message = 0;
  m.addon_message_table = nullptr;
  m.first_addon_message = 0;
  m.last_addon_message = 0;
  errors->armed = false;
  return &m;
}

// C-style on purpose: between setjmp and a longjmp from inside libjpeg this
// frame holds only plain data, so the jump skips no destructor. Everything
// that must be undone after a jump lives in the state record.
namespace {
struct DecodeState {
  jpeg_decompress_struct info;
  SilentJpegErrors errors;
  uint8_t* line;
  BitmapBuffer* out;
};

// Works at any stage of the decode: the record starts zeroed, so a decompressor not yet created
// and a line not yet allocated are both null here. The record itself stays with the caller, which
// frees it afterwards.
void CleanUp(DecodeState* state, bool failed) {
  jpeg_destroy_decompress(&state->info);
  FreeMem(state->line);
  state->line = nullptr;
  if (failed) {
    state->out->Free();
    state->out->Init();
  }
}
}  // namespace

bool DecodeJpegToBitmap(const uint8_t* tables, size_t tablesSize, const uint8_t* data, size_t size,
                        BitmapBuffer* out) {
  if (!out || !data || size == 0) return false;
  out->Init();
  auto* state = static_cast<DecodeState*>(AllocMem(sizeof(DecodeState)));
  if (!state) return false;
  std::memset(state, 0, sizeof(DecodeState));
  state->out = out;
  state->info.err = InitSilentJpegErrors(&state->errors);
  state->errors.armed = true;
  // Returns 0 when first called and 1 after a jump. `state` is set before this point and never
  // reassigned, so it still holds its value after the jump; progress is kept in the record, not in
  // locals.
  if (setjmp(state->errors.jump)) {
    CleanUp(state, true);
    FreeMem(state);
    return false;
  }
  jpeg_create_decompress(&state->info);
  if (tables && tablesSize > 0) {
    jpeg_mem_src(&state->info, const_cast<unsigned char*>(tables), static_cast<unsigned long>(tablesSize));
    // The quantization and Huffman tables read here stay in the decompressor for the image stream
    // opened next.
    jpeg_read_header(&state->info, FALSE);  // tables only
  }
  jpeg_mem_src(&state->info, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
  if (jpeg_read_header(&state->info, TRUE) != JPEG_HEADER_OK) {
    CleanUp(state, true);
    FreeMem(state);
    return false;
  }
  // Grayscale and YCbCr sources are converted by libjpeg; one it cannot convert to RGB, such as
  // CMYK, ends in the error exit.
  state->info.out_color_space = JCS_RGB;
  const uint64_t pixels = uint64_t{state->info.image_width} * state->info.image_height;
  bool ok = state->info.image_width > 0 && state->info.image_height > 0 &&
            state->info.image_width <= 0x7FFF && state->info.image_height <= 0x7FFF &&
            pixels <= kMaxJpegPixels;
  if (ok) ok = jpeg_start_decompress(&state->info) != 0;
  if (ok) ok = state->info.output_components == 3;
  const int32_t width = static_cast<int32_t>(state->info.output_width);
  const int32_t height = static_cast<int32_t>(state->info.output_height);
  if (ok) ok = out->Create(BitmapBuffer::kFormat32Bit, width, height, nullptr);
  if (ok) {
    state->line = static_cast<uint8_t*>(AllocMem(static_cast<size_t>(width) * 3));
    ok = state->line != nullptr;
  }
  while (ok && state->info.output_scanline < state->info.output_height) {
    JSAMPROW rows[1] = {state->line};
    // Taken before the read, which advances output_scanline.
    const uint32_t y = state->info.output_scanline;
    if (jpeg_read_scanlines(&state->info, rows, 1) != 1) {
      ok = false;
      break;
    }
    uint8_t* dst = out->pixels + static_cast<size_t>(y) * static_cast<size_t>(out->rowBytes);
    const uint8_t* src = state->line;
    for (int32_t x = 0; x < width; ++x, src += 3, dst += 4) {
      // Swaps red and blue: RGB 10, 20, 30 is stored as 30, 20, 10, 255.
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = 255;
    }
  }
  // Can still jump, in which case the completed bitmap is discarded too.
  if (ok) jpeg_finish_decompress(&state->info);
  CleanUp(state, !ok);
  FreeMem(state);
  return ok;
}
