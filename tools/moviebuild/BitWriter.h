// Byte and bit writer for movie data: little-endian integers, bit fields
// written most significant bit first, and the bit-packed records (RECT,
// MATRIX, CXFORM) with minimal bit counts. Tag bodies, shape records and whole
// movies are all built with it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ColorTransform.h"
#include "foundation/Geometry.h"
#include "movie/SoundInfo.h"

class BitWriter {
 public:
  // Bits needed for an unsigned value (0 for 0).
  static int UBitsFor(uint32_t value);
  // Bits needed for a signed value including its sign bit (0 for 0).
  static int SBitsFor(int32_t value);

  // Bytes. Each first flushes pending bits, so a byte field after bit fields
  // starts on the next whole byte, as readers expect.
  void WriteU8(uint32_t v);
  void WriteU16(uint32_t v);
  void WriteU32(uint32_t v);
  void WriteBytes(const void* data, size_t n);
  void WriteBytes(const std::vector<uint8_t>& bytes) { WriteBytes(bytes.data(), bytes.size()); }
  // The bytes and a terminating zero byte.
  void WriteString(const std::string& s);

  // The low n bits of v (0..32).
  void WriteUBits(uint32_t v, int n);
  void WriteSBits(int32_t v, int n) { WriteUBits(static_cast<uint32_t>(v), n); }
  // Pads the pending byte with zero bits and appends it.
  void FlushBits();

  // RGB or RGBA from a PackedRGBA (red in the low byte).
  void WriteRGB(PackedRGBA c);
  void WriteRGBA(PackedRGBA c);
  // Minimal bit count unless nbits >= 0 forces one (up to 31).
  void WriteRect(const Rect& r, int nbits = -1);
  // Scale and rotate parts are written only when they differ from identity.
  void WriteMatrix(const Matrix& m);
  // Multiply terms when any multiplier differs from 256, add terms when any
  // adder differs from 0 (the flags field is not consulted).
  void WriteColorTransform(const ColorTransform& cx, bool withAlpha);
  // Writes the fields that differ from the defaults of SoundInfo (always all
  // envelope points given, even more than a channel keeps).
  void WriteSoundInfo(const SoundInfo& info);
  void WriteSoundInfo(int32_t syncFlags, const uint32_t* inPoint, const uint32_t* outPoint,
                      const uint16_t* loopCount, const std::vector<SoundEnvelopePoint>* envelope);

  // Appends a tag: short form when the body is below 63 bytes and forceLong
  // is false, else the long form with a u32 length.
  void WriteTag(uint32_t code, const std::vector<uint8_t>& body, bool forceLong = false);
  // Only the header of a tag (for hand-made or hostile data).
  void WriteTagHeader(uint32_t code, uint32_t length, bool forceLong = false);

  size_t Size() const { return bytes_.size(); }
  // Bits still waiting for their byte.
  int PendingBits() const { return pendingCount_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  // The bytes written, with pending bits flushed.
  std::vector<uint8_t> Take();

 private:
  std::vector<uint8_t> bytes_;
  uint32_t pending_ = 0;
  int pendingCount_ = 0;
};
