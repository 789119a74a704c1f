// Lazy decoding of bitmap definitions. Lossless bitmaps are one zlib stream
// (colour table, then rows) inflated straight into the pixels; JPEG bitmaps
// go through libjpeg with the quiet error manager, reading the movie's bytes
// through JpegMovieSource. Anything short, corrupt or too large leaves the
// entry without pixels.
#include <cstring>
#include <new>

#include <zlib.h>

#include "foundation/ChunkAllocator.h"
#include "graphics/raster/BitmapBuffer.h"
#include "graphics/raster/SilentJpegErrors.h"
#include "movie/DefinitionTags.h"
#include "movie/JpegMovieSource.h"
#include "movie/MovieTimeline.h"
#include "movie/Timeline.h"

namespace {

enum : int32_t {
  kCodeDefineBits = 6,
  kCodeDefineBitsLossless = 20,
  kCodeDefineBitsJpeg2 = 21,
  kCodeDefineBitsJpeg3 = 35,
  kCodeDefineBitsLossless2 = 36,
};

constexpr uint32_t kSourceChunk = 512;
constexpr uint32_t kAlphaPiece = 2048;
constexpr uint64_t kMaxPixels = BitmapBuffer::kMaxPixelBytes / 4;

const JOCTET kEndOfImage[2] = {0xFF, 0xD9};

JpegMovieSource* SourceOf(j_decompress_ptr info) {
  return reinterpret_cast<JpegMovieSource*>(info->src);
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr info) {
  JpegMovieSource* s = SourceOf(info);
  const uint32_t n = s->reader.ReadBytes(s->buffer, kSourceChunk);
  if (n == 0) {
    s->manager.next_input_byte = kEndOfImage;
    s->manager.bytes_in_buffer = sizeof(kEndOfImage);
  } else {
    s->manager.next_input_byte = s->buffer;
    s->manager.bytes_in_buffer = n;
  }
  return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count) {  // NOLINT(runtime/int): libjpeg's signature
  JpegMovieSource* s = SourceOf(info);
  if (count <= 0) return;
  size_t left = static_cast<size_t>(count);
  while (left > s->manager.bytes_in_buffer) {
    left -= s->manager.bytes_in_buffer;
    // Once the data is used up only the marker is left; skipping over it
    // again and again would never end.
    if (s->reader.Remaining() == 0) {
      s->manager.next_input_byte = kEndOfImage;
      s->manager.bytes_in_buffer = sizeof(kEndOfImage);
      return;
    }
    FillInputBuffer(info);
  }
  s->manager.next_input_byte += left;
  s->manager.bytes_in_buffer -= left;
}

// C-style on purpose: libjpeg's error exit jumps back into DecodeJpeg, so
// everything to undo after a jump lives in this plain record.
struct JpegDecodeState {
  jpeg_decompress_struct info;
  SilentJpegErrors errors;
  JpegMovieSource source;
  uint8_t* line;
};

void DestroyState(JpegDecodeState* state) {
  jpeg_destroy_decompress(&state->info);
  FreeMem(state->line);
  FreeMem(state);
}

// Decodes one JPEG image (optionally after a separate tables stream) into a
// 32-bit opaque bitmap. `out` must hold no pixels; on failure it holds none.
bool DecodeJpeg(const uint8_t* tables, uint32_t tablesLength, const uint8_t* data, uint32_t length,
                BitmapBuffer* out) {
  auto* state = static_cast<JpegDecodeState*>(AllocMem(sizeof(JpegDecodeState)));
  if (!state) return false;
  std::memset(static_cast<void*>(state), 0, sizeof(JpegDecodeState));
  state->info.err = InitSilentJpegErrors(&state->errors);
  state->errors.armed = true;
  if (setjmp(state->errors.jump)) {
    out->Free();
    out->Init();
    DestroyState(state);
    return false;
  }
  jpeg_create_decompress(&state->info);
  if (tables) {
    AttachJpegMovieSource(&state->info, &state->source, tables, tablesLength);
    jpeg_read_header(&state->info, FALSE);
  }
  AttachJpegMovieSource(&state->info, &state->source, data, length);
  // The tag's own data may begin with a tables-only stream before the image.
  int result = jpeg_read_header(&state->info, FALSE);
  if (result == JPEG_HEADER_TABLES_ONLY) result = jpeg_read_header(&state->info, TRUE);
  bool ok = result == JPEG_HEADER_OK;
  const uint64_t pixels = uint64_t{state->info.image_width} * state->info.image_height;
  ok = ok && pixels > 0 && pixels <= kMaxPixels;
  // Colour images can come out of libjpeg-turbo already in the bitmap's byte
  // order (blue, green, red, opaque alpha), straight into its rows.
  bool direct = false;
#ifdef JCS_EXTENSIONS
  if (ok && state->info.out_color_space == JCS_RGB) {
    state->info.out_color_space = JCS_EXT_BGRA;
    direct = true;
  }
#endif
  ok = ok && jpeg_start_decompress(&state->info);
  const int32_t components = ok ? state->info.output_components : 0;
  ok = ok && (direct ? components == 4 : (components == 1 || components == 3 || components == 4));
  const int32_t width = static_cast<int32_t>(state->info.output_width);
  const int32_t height = static_cast<int32_t>(state->info.output_height);
  ok = ok && out->Create(BitmapBuffer::kFormat32Bit, width, height, nullptr);
  if (ok && !direct) {
    state->line =
        static_cast<uint8_t*>(AllocMem(static_cast<size_t>(width) * static_cast<size_t>(components)));
    ok = state->line != nullptr;
  }
  while (ok && state->info.output_scanline < state->info.output_height) {
    const uint32_t y = state->info.output_scanline;
    uint8_t* dst = out->pixels + static_cast<size_t>(y) * static_cast<size_t>(out->rowBytes);
    JSAMPROW rows[1] = {direct ? dst : state->line};
    if (jpeg_read_scanlines(&state->info, rows, 1) != 1) {
      ok = false;
      break;
    }
    if (direct) continue;
    const uint8_t* src = state->line;
    if (components == 1) {
      for (int32_t x = 0; x < width; ++x, ++src, dst += 4) dst[0] = dst[1] = dst[2] = src[0], dst[3] = 0xFF;
    } else if (components == 3) {
      for (int32_t x = 0; x < width; ++x, src += 3, dst += 4)
        dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = 0xFF;
    } else {
      // Four components: f - c per channel with f = 255 - fourth / 2, kept
      // to the low byte.
      for (int32_t x = 0; x < width; ++x, src += 4, dst += 4) {
        const uint32_t f = 255u - src[3] / 2u;
        dst[0] = static_cast<uint8_t>(f - src[2]);
        dst[1] = static_cast<uint8_t>(f - src[1]);
        dst[2] = static_cast<uint8_t>(f - src[0]);
        dst[3] = 0xFF;
      }
    }
  }
  if (ok) jpeg_finish_decompress(&state->info);
  state->errors.armed = false;
  if (!ok) {
    out->Free();
    out->Init();
  }
  DestroyState(state);
  return ok;
}

// Inflates exactly n bytes into `out`; false when the stream ends, breaks or
// runs out of input first.
bool InflateExactly(z_stream* z, uint8_t* out, size_t n) {
  while (n > 0) {
    const uInt piece = n > 0x40000000u ? 0x40000000u : static_cast<uInt>(n);
    z->next_out = out;
    z->avail_out = piece;
    while (z->avail_out > 0) {
      const uInt before = z->avail_out;
      const int rc = inflate(z, Z_SYNC_FLUSH);
      if (rc == Z_STREAM_END) break;
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
      if (z->avail_out == before) return false;  // no input left, no progress
    }
    if (z->avail_out > 0) return false;
    out += piece;
    n -= piece;
  }
  return true;
}

bool InitInflater(z_stream* z, const uint8_t* data, uint32_t length) {
  std::memset(z, 0, sizeof(*z));
  z->next_in = const_cast<Bytef*>(data);
  z->avail_in = length;
  return inflateInit_(z, "1.0.4", static_cast<int>(sizeof(z_stream))) == Z_OK;
}

void DecodeLossless(int32_t code, StreamReader& r, BitmapBuffer* out) {
  const int32_t format = r.ReadU8();
  const int32_t width = r.ReadU16();
  const int32_t height = r.ReadU16();
  int32_t entries = 0;
  if (format == BitmapBuffer::kFormat8Bit) entries = r.ReadU8() + 1;
  if (r.Overrun()) return;
  if (format != BitmapBuffer::kFormat8Bit && format != BitmapBuffer::kFormat555 &&
      format != BitmapBuffer::kFormat32Bit)
    return;
  if (width == 0 || height == 0) return;
  const int32_t rowBytes = BitmapBuffer::RowBytes(format, width);
  if (uint64_t{static_cast<uint32_t>(rowBytes)} * static_cast<uint32_t>(height) >
      BitmapBuffer::kMaxPixelBytes)
    return;
  const bool withAlpha = code == kCodeDefineBitsLossless2;
  z_stream z;
  if (!InitInflater(&z, r.Data() + r.Position(), r.Remaining())) return;
  bool ok = true;
  Palette* palette = nullptr;
  if (entries > 0) {
    palette = static_cast<Palette*>(AllocMem(sizeof(Palette)));
    ok = palette != nullptr;
    if (ok) {
      new (palette) Palette();
      const int32_t stride = withAlpha ? 4 : 3;
      uint8_t table[256 * 4];
      ok = InflateExactly(&z, table, static_cast<size_t>(entries) * stride);
      palette->count = entries;
      for (int32_t i = 0; ok && i < entries; ++i) {
        const uint8_t* e = table + i * stride;
        palette->entries[i][0] = e[2];
        palette->entries[i][1] = e[1];
        palette->entries[i][2] = e[0];
        palette->entries[i][3] = withAlpha ? e[3] : 255;
      }
    }
  }
  ok = ok && out->Create(format, width, height, palette);
  ok = ok && InflateExactly(&z, out->pixels, out->PixelBytes());
  inflateEnd(&z);
  FreeMem(palette);
  if (!ok) {
    out->Free();
    out->Init();
    return;
  }
  // The file's pixels are big-endian words (alpha or padding, red, green,
  // blue for 32-bit); the buffer keeps them in memory order.
  BitmapBuffer::SwapPixelBytes(out->pixels, out->PixelBytes(), format);
  if (format == BitmapBuffer::kFormat32Bit && !withAlpha) {
    // Without alpha the first byte is padding: the pixels are opaque.
    const size_t n = out->PixelBytes();
    for (size_t i = 3; i < n; i += 4) out->pixels[i] = 0xFF;
  }
}

// Applies a DefineBitsJPEG3 alpha channel (one byte per pixel, row by row)
// to opaque pixels, lowering each colour to its alpha. False when the alpha
// stream is broken or short.
bool ApplyAlpha(const uint8_t* data, uint32_t length, BitmapBuffer* out) {
  z_stream z;
  if (!InitInflater(&z, data, length)) return false;
  uint8_t piece[kAlphaPiece];
  bool ok = true;
  const size_t total = static_cast<size_t>(out->width) * static_cast<size_t>(out->height);
  size_t done = 0;
  while (ok && done < total) {
    const size_t n = total - done < kAlphaPiece ? total - done : kAlphaPiece;
    ok = InflateExactly(&z, piece, n);
    for (size_t i = 0; ok && i < n; ++i) {
      const size_t index = done + i;
      const size_t x = index % static_cast<size_t>(out->width);
      const size_t y = index / static_cast<size_t>(out->width);
      uint8_t* p = out->pixels + y * static_cast<size_t>(out->rowBytes) + 4 * x;
      const uint8_t a = piece[i];
      for (int c = 0; c < 3; ++c)
        if (p[c] > a) p[c] = a;
      p[3] = a;
    }
    done += n;
  }
  inflateEnd(&z);
  return ok;
}

void DecodeJpegTag(int32_t code, StreamReader& r, MovieTimeline* movie, BitmapBuffer* out) {
  const uint8_t* tables = nullptr;
  uint32_t tablesLength = 0;
  if (code == kCodeDefineBits) {
    // These share the movie's one table stream.
    if (!movie || !movie->jpegTables) return;
    tables = static_cast<const uint8_t*>(movie->jpegTables);
    tablesLength = movie->jpegTablesLength;
  }
  uint32_t jpegLength = r.Remaining();
  if (code == kCodeDefineBitsJpeg3) {
    const uint32_t declared = r.ReadU32();
    if (r.Overrun()) return;
    if (declared < r.Remaining())
      jpegLength = declared;
    else
      jpegLength = r.Remaining();
  }
  const uint8_t* jpeg = r.Data() + r.Position();
  if (!DecodeJpeg(tables, tablesLength, jpeg, jpegLength, out)) return;
  if (code != kCodeDefineBitsJpeg3) return;
  r.Skip(jpegLength);
  // An image stored without any alpha bytes stays opaque; a broken alpha
  // stream fails the bitmap like any other broken data.
  if (r.Remaining() == 0) return;
  if (!ApplyAlpha(r.Data() + r.Position(), r.Remaining(), out)) {
    out->Free();
    out->Init();
  }
}

}  // namespace

void AttachJpegMovieSource(jpeg_decompress_struct* info, JpegMovieSource* source, const uint8_t* data,
                           uint32_t length) {
  source->reader.SetData(data, data ? length : 0);
  source->manager.init_source = InitSource;
  source->manager.fill_input_buffer = FillInputBuffer;
  source->manager.skip_input_data = SkipInputData;
  source->manager.resync_to_restart = jpeg_resync_to_restart;
  source->manager.term_source = TermSource;
  source->manager.next_input_byte = nullptr;
  source->manager.bytes_in_buffer = 0;
  info->src = &source->manager;
}

BitmapBuffer* Timeline::DecodeBitmap(Character* entry) {
  if (!entry || entry->kind != kCharBitmap) return nullptr;
  BitmapInfo& info = entry->info.bitmapInfo;
  if (info.decoded) return BitmapOf(*entry);
  info.decoded = 1;
  if (!entry->data) return nullptr;
  StreamReader r(entry->data, entry->dataLength);
  const int32_t code = r.ReadTagHeader();
  r.ReadU16();  // the id
  if (code < 0 || r.Overrun()) return nullptr;
  StreamReader body = r.TagBody();
  auto* buffer = static_cast<BitmapBuffer*>(AllocMem(sizeof(BitmapBuffer)));
  if (!buffer) return nullptr;
  new (buffer) BitmapBuffer();
  buffer->Init();
  if (code == kCodeDefineBitsLossless || code == kCodeDefineBitsLossless2) {
    DecodeLossless(code, body, buffer);
  } else if (code == kCodeDefineBits || code == kCodeDefineBitsJpeg2 || code == kCodeDefineBitsJpeg3) {
    DecodeJpegTag(code, body, entry->movie, buffer);
  }
  if (!buffer->pixels) {
    buffer->Free();
    FreeMem(buffer);
    return nullptr;
  }
  info.buffer = buffer;
  return buffer;
}
