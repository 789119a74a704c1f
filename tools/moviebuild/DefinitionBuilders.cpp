/*
 * Builds the bodies of bitmap, font, sound and video tags, and encodes samples with libjpeg. The
 * result of EncodeJpeg can be passed to JpegBody or Jpeg3Body, which put the id and other fields
 * around it. The remaining functions write their arguments in field order through a local
 * BitWriter.
 */
#include "tools/moviebuild/DefinitionBuilders.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "tools/moviebuild/BitWriter.h"
#include "tools/moviebuild/MovieBuilder.h"

namespace DefinitionBuilders {

std::vector<uint8_t> Lossless(uint16_t id, uint8_t format, uint16_t width, uint16_t height, int tableEntries,
                              const std::vector<uint8_t>& payload, size_t cut) {
  BitWriter w;
  w.WriteU16(id);
  w.WriteU8(format);
  w.WriteU16(width);
  w.WriteU16(height);
  // Format 3 alone has this field. It holds one less than the entry count, so 256 entries fit in a
  // byte as 255.
  if (format == 3) w.WriteU8(static_cast<uint32_t>(tableEntries - 1));
  std::vector<uint8_t> z = MovieBuilder::Deflate(payload);
  // Drops cut bytes from the end of the compressed stream to make a truncated one: 100 bytes with
  // cut 10 leave 90, and a cut as long as the stream leaves none.
  z.resize(cut < z.size() ? z.size() - cut : 0);
  w.WriteBytes(z);
  return w.Take();
}

namespace {
// Encoding errors in a tool are programming errors: stop loudly.
void Fail(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  info->err->format_message(info, text);
  std::fprintf(stderr, "jpeg encode: %s\n", text);
  // libjpeg requires that error_exit does not return to it.
  std::abort();
}

// Takes ownership of a buffer that libjpeg allocated: it is copied and freed, so the caller's
// pointer is dead afterwards.
std::vector<uint8_t> Take(unsigned char* buffer, unsigned long size) {  // NOLINT(runtime/int)
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}
}  // namespace

// The samples are interleaved rows without padding, so the vector must hold at least width *
// height * components bytes.
std::vector<uint8_t> EncodeJpeg(int width, int height, int components, const std::vector<uint8_t>& samples,
                                int quality, bool abbreviated, std::vector<uint8_t>* tables) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  errors.error_exit = Fail;
  jpeg_create_compress(&info);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. They also install quantization
  // tables, so the quality has to follow them.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;  // NOLINT(runtime/int)
  if (abbreviated && tables) {
    jpeg_mem_dest(&info, &buffer, &size);
    // Writes a stream of tables alone and marks them as sent, which keeps them out of the image
    // stream that follows.
    jpeg_write_tables(&info);
    *tables = Take(buffer, size);
    // Take has freed the buffer. With null and zero libjpeg allocates a new one instead of writing
    // into the old.
    buffer = nullptr;
    size = 0;
  }
  jpeg_mem_dest(&info, &buffer, &size);
  // FALSE omits just the tables already marked as sent. If abbreviated is set but tables is null,
  // none are marked and the image still carries its own.
  jpeg_start_compress(&info, abbreviated ? FALSE : TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row =
        const_cast<JSAMPROW>(samples.data() + static_cast<size_t>(info.next_scanline) * width * components);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The buffer and size are final only after jpeg_finish_compress, so they are taken last.
  return Take(buffer, size);
}

std::vector<uint8_t> JpegBody(uint16_t id, const std::vector<uint8_t>& jpeg) {
  BitWriter w;
  w.WriteU16(id);
  w.WriteBytes(jpeg);
  return w.Take();
}

std::vector<uint8_t> Jpeg3Body(uint16_t id, const std::vector<uint8_t>& jpeg,
                               const std::vector<uint8_t>& alpha) {
  BitWriter w;
  w.WriteU16(id);
  // The JPEG size tells a reader where the alpha data starts, and is written even when there is
  // none.
  w.WriteU32(static_cast<uint32_t>(jpeg.size()));
  w.WriteBytes(jpeg);
  if (!alpha.empty()) w.WriteBytes(MovieBuilder::Deflate(alpha));
  return w.Take();
}

std::vector<uint8_t> Font2(uint16_t id, uint8_t flags, uint8_t language, const std::string& name,
                           uint16_t glyphs) {
  BitWriter w;
  w.WriteU16(id);
  w.WriteU8(flags);
  w.WriteU8(language);
  // The name is preceded by a length byte and has no terminating zero.
  w.WriteU8(static_cast<uint32_t>(name.size()));
  w.WriteBytes(name.data(), name.size());
  w.WriteU16(glyphs);
  return w.Take();
}

std::vector<uint8_t> FontInfo(uint16_t id, const std::string& name, uint8_t flags, int language) {
  BitWriter w;
  w.WriteU16(id);
  w.WriteU8(static_cast<uint32_t>(name.size()));
  w.WriteBytes(name.data(), name.size());
  w.WriteU8(flags);
  // A negative language leaves the byte out; 0 is written.
  if (language >= 0) w.WriteU8(static_cast<uint32_t>(language));
  return w.Take();
}

std::vector<uint8_t> Sound(uint16_t id, uint8_t format, uint32_t samples, uint16_t seekSamples,
                           const std::vector<uint8_t>& data) {
  BitWriter w;
  w.WriteU16(id);
  w.WriteU8(format);
  w.WriteU32(samples);
  // The high four bits of format decide: 0x2F writes the seek field, 0x3F does not.
  if (format >> 4 == 2) w.WriteU16(seekSamples);
  w.WriteBytes(data);
  return w.Take();
}

std::vector<uint8_t> VideoStream(uint16_t id, uint16_t frames, uint16_t width, uint16_t height, uint8_t flags,
                                 uint8_t codec) {
  BitWriter w;
  w.WriteU16(id);
  w.WriteU16(frames);
  w.WriteU16(width);
  w.WriteU16(height);
  w.WriteU8(flags);
  w.WriteU8(codec);
  return w.Take();
}

std::vector<uint8_t> VideoFrame(uint16_t stream, uint16_t frame, const std::vector<uint8_t>& data) {
  BitWriter w;
  w.WriteU16(stream);
  w.WriteU16(frame);
  w.WriteBytes(data);
  return w.Take();
}

}  // namespace DefinitionBuilders
