/*
 * Reads the fixed 8-byte file header, then the bit-packed movie header, from a buffer that may
 * still be filling. ParseMovieHeader runs ParseFileHeader first and works out the full header
 * length before it reads any field, so it can tell bytes still to come from a header that can
 * never fit. Callers repeat the call with more bytes after kNeedMoreBytes.
 */
#include "movie/MovieHeader.h"

#include "movie/StreamReader.h"

namespace {
constexpr uint32_t kFileHeaderSize = 8;
}

int32_t MovieHeader::FramePeriodFor(uint16_t frameRate) {
  if (frameRate == 0) frameRate = 0x0C00;
  // For 12 fps, 0x0C00 << 8 is 786432, and 65536000 / 786432 gives 83.
  return static_cast<int32_t>(65536000u / (uint32_t{frameRate} << 8));
}

HeaderStatus ParseFileHeader(const uint8_t* bytes, uint32_t n, FileHeader* out) {
  // A wrong signature is known as soon as its bytes are in.
  static const char kPlain[3] = {'X', 'V', 'Q'};
  bool plain = true, compressed = true;
  // Compares just the bytes present, so zero bytes match both signatures and ask for more.
  for (uint32_t i = 0; i < 3 && i < n; i++) {
    plain = plain && bytes[i] == static_cast<uint8_t>(kPlain[i]);
    compressed = compressed && bytes[i] == static_cast<uint8_t>(i == 0 ? 'C' : kPlain[i]);
  }
  if (!plain && !compressed) return HeaderStatus::kInvalid;
  if (n < kFileHeaderSize) return HeaderStatus::kNeedMoreBytes;
  FileHeader h;
  h.compressed = bytes[0] == 'C';
  h.version = bytes[3];
  h.totalLength =
      uint32_t{bytes[4]} | uint32_t{bytes[5]} << 8 | uint32_t{bytes[6]} << 16 | uint32_t{bytes[7]} << 24;
  if (h.totalLength < kFileHeaderSize) return HeaderStatus::kInvalid;
  *out = h;
  return HeaderStatus::kOk;
}

HeaderStatus ParseMovieHeader(const uint8_t* bytes, uint32_t n, MovieHeader* out) {
  FileHeader file;
  HeaderStatus status = ParseFileHeader(bytes, n, &file);
  if (status != HeaderStatus::kOk) return status;
  if (n > file.totalLength) n = file.totalLength;
  // The rectangle's bit count is in the top five bits of its first byte.
  if (file.totalLength <= kFileHeaderSize) return HeaderStatus::kInvalid;
  if (n <= kFileHeaderSize) return HeaderStatus::kNeedMoreBytes;
  const uint32_t nbits = bytes[kFileHeaderSize] >> 3;
  // Five bits of count and four fields, rounded up to bytes, then four bytes for rate and count.
  // With nbits 15 that is 65 bits, 9 bytes, and 8 + 9 + 4 = 21.
  const uint32_t headerSize = kFileHeaderSize + (5 + 4 * nbits + 7) / 8 + 4;
  if (headerSize > file.totalLength) return HeaderStatus::kInvalid;
  if (headerSize > n) return HeaderStatus::kNeedMoreBytes;

  StreamReader reader(bytes, headerSize, file.version);
  reader.SetPosition(kFileHeaderSize);
  MovieHeader h;
  h.file = file;
  h.frameRect = reader.ReadRect();
  h.frameRate = reader.ReadU16();
  h.frameCount = reader.ReadU16();
  h.frameStart = reader.Position();
  *out = h;
  return HeaderStatus::kOk;
}
