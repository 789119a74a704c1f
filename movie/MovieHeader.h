// The 8-byte file header and the movie header that follows it.
//
// A movie header is parsed only once all of its bytes are present: its frame
// rectangle is bit-packed, so the header is 17 to 29 bytes long and its length
// is known only from the rectangle's first five bits.
#pragma once
#include <cstdint>

#include "foundation/Geometry.h"

enum class HeaderStatus {
  kNeedMoreBytes,  // the bytes so far are consistent, but the header is not complete
  kInvalid,        // not a movie, or a header that cannot fit the movie's stated length
  kOk,
};

struct FileHeader {
  bool compressed = false;  // "CVQ": everything after the 8 bytes is one zlib stream
  uint8_t version = 0;
  uint32_t totalLength = 0;  // uncompressed, including the 8 header bytes
};

struct MovieHeader {
  FileHeader file;
  Rect frameRect{};        // twips
  uint16_t frameRate = 0;  // 8.8 frames per second, as stored (0 is kept)
  uint16_t frameCount = 0;
  int32_t frameStart = 0;  // offset of the first tag

  // Milliseconds per frame: 65536000 / (rate << 8). A rate of 0 has no period,
  // so such movies play at 12 fps (83 ms), the authoring default.
  int32_t FramePeriod() const { return FramePeriodFor(frameRate); }
  static int32_t FramePeriodFor(uint16_t frameRate);
};

// Checks the signature ("XVQ" or "CVQ", case-sensitive), the version and the
// total length (at least 8).
HeaderStatus ParseFileHeader(const uint8_t* bytes, uint32_t n, FileHeader* out);

// Parses the file header and the movie header from the movie as stored, with
// the bytes after offset 8 already inflated when the movie is compressed.
// Bytes beyond the stated total length are not looked at. `out` is written
// only on kOk.
HeaderStatus ParseMovieHeader(const uint8_t* bytes, uint32_t n, MovieHeader* out);
