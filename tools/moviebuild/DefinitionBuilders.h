// Bodies of definition tags that need more than a few BitWriter calls:
// lossless bitmaps (zlib), JPEG bitmaps (libjpeg), fonts, sounds and video
// streams. Each returns the tag body, to be added with MovieBuilder::AddTag.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum DefinitionTagCode : uint32_t {
  kTagDefineBits = 6,
  kTagJpegTables = 8,
  kTagDefineFont = 10,
  kTagDefineText = 11,
  kTagDefineFontInfo = 13,
  kTagDefineSound = 14,
  kTagDefineButtonSound = 17,
  kTagDefineBitsLossless = 20,
  kTagDefineBitsJpeg2 = 21,
  kTagDefineButtonCxform = 23,
  kTagDefineText2 = 33,
  kTagDefineBitsJpeg3 = 35,
  kTagDefineBitsLossless2 = 36,
  kTagDefineEditText = 37,
  kTagDefineFont2 = 48,
  kTagImportAssets = 57,
  kTagDefineVideoStream = 60,
  kTagVideoFrame = 61,
  kTagDefineFontInfo2 = 62,
  kTagDebugId = 63,
};

namespace DefinitionBuilders {

// DefineBitsLossless(2): id, format, size, for format 3 the table size byte
// (entries - 1), then `payload` (colour table and rows, uncompressed)
// deflated. With `cut` > 0 that many bytes are dropped from the end of the
// compressed stream.
std::vector<uint8_t> Lossless(uint16_t id, uint8_t format, uint16_t width, uint16_t height, int tableEntries,
                              const std::vector<uint8_t>& payload, size_t cut = 0);

// A baseline JPEG of `components` (1 grey, 3 RGB or 4 CMYK) interleaved samples per pixel.
// With `abbreviated` the image carries no tables, and `tables` (when given)
// receives a tables-only stream for them.
std::vector<uint8_t> EncodeJpeg(int width, int height, int components, const std::vector<uint8_t>& samples,
                                int quality = 90, bool abbreviated = false,
                                std::vector<uint8_t>* tables = nullptr);

// DefineBitsJPEG2 / DefineBits: id and the JPEG bytes.
std::vector<uint8_t> JpegBody(uint16_t id, const std::vector<uint8_t>& jpeg);
// DefineBitsJPEG3: id, JPEG length, JPEG bytes, deflated alpha (one byte per
// pixel); an empty alpha writes no alpha stream at all.
std::vector<uint8_t> Jpeg3Body(uint16_t id, const std::vector<uint8_t>& jpeg,
                               const std::vector<uint8_t>& alpha);

// DefineFont2 header: id, flags, language, name, glyph count (no glyphs).
std::vector<uint8_t> Font2(uint16_t id, uint8_t flags, uint8_t language, const std::string& name,
                           uint16_t glyphs = 0);
// DefineFontInfo / DefineFontInfo2: id, name, flags, (language), codes.
std::vector<uint8_t> FontInfo(uint16_t id, const std::string& name, uint8_t flags, int language = -1);

// DefineSound: id, format byte, sample count, (MP3: seek samples), data.
std::vector<uint8_t> Sound(uint16_t id, uint8_t format, uint32_t samples, uint16_t seekSamples,
                           const std::vector<uint8_t>& data);

// DefineVideoStream and VideoFrame.
std::vector<uint8_t> VideoStream(uint16_t id, uint16_t frames, uint16_t width, uint16_t height, uint8_t flags,
                                 uint8_t codec);
std::vector<uint8_t> VideoFrame(uint16_t stream, uint16_t frame, const std::vector<uint8_t>& data);

}  // namespace DefinitionBuilders
