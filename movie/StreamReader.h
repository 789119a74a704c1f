// The cursor through which everything reads movie bytes: tag headers,
// little-endian integers, colours, bit-packed rectangles, matrices and colour
// transforms, strings and sound settings.
//
// The reader is bounded. It knows how many bytes are present; a read that
// would go past them yields 0 (or what was left) and sets a sticky overrun
// flag, so a loop over hostile records stops by testing Overrun() instead of
// walking off the buffer. Byte reads never leave the data, and tag ends are
// computed in 64 bits so no length field can wrap them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/ColorTransform.h"
#include "foundation/Geometry.h"
#include "movie/SoundInfo.h"

class StreamReader {
 public:
  StreamReader() = default;
  // A reader at offset 0 of `size` bytes.
  StreamReader(const uint8_t* data, uint32_t size, int32_t version = -1) { SetData(data, size, version); }

  // Re-targets the reader at new bytes: position 0, no tag, overrun cleared.
  void SetData(const uint8_t* data, uint32_t size, int32_t version = -1);
  // More bytes have arrived at the same base (progressive loading). The size
  // may also shrink, in which case the position is clamped to it.
  void SetSize(uint32_t size);

  const uint8_t* Data() const { return data_; }
  uint32_t Size() const { return size_; }
  // Bytes between the position and the end of the data.
  uint32_t Remaining() const { return size_ - static_cast<uint32_t>(position_); }

  int32_t Position() const { return position_; }
  // Moves the cursor (callers skip a tag by setting its tag end). A position
  // outside the data is clamped to it and counts as an overrun. The bit
  // buffer is emptied.
  void SetPosition(int64_t position);

  int32_t TagStart() const { return tagStart_; }
  int32_t TagEnd() const { return tagEnd_; }
  int32_t TagCode() const { return tagCode_; }
  // Format version of the movie that owns the bytes; -1 until set.
  int32_t Version() const { return version_; }
  void SetVersion(int32_t version) { version_ = version; }

  bool Overrun() const { return overrun_; }
  void ClearOverrun() { overrun_ = false; }

  // A reader over the body of the tag last read: same base and position, its
  // end the tag end, so a tag handler cannot read into the next tag.
  StreamReader TagBody() const;

  // Reads a tag header. Returns the tag code, or -1 when the whole tag (header
  // and body) is not present within `limit` bytes from the base (nor within
  // the data); then nothing is consumed and the call can be repeated when
  // more bytes have arrived. On success the position is at the body.
  int32_t ReadTagHeader(int64_t limit);
  int32_t ReadTagHeader() { return ReadTagHeader(size_); }

  // Bytes, little-endian integers. Each empties the bit buffer first: a byte
  // read after bit fields starts at the byte after the last one loaded.
  uint8_t ReadU8() {
    ResetBits();
    if (position_ >= static_cast<int32_t>(size_)) return Overran();
    return data_[position_++];
  }
  uint16_t ReadU16() {
    ResetBits();
    if (Remaining() < 2) return Overran();
    const uint8_t* p = data_ + position_;
    position_ += 2;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  uint32_t ReadU32() {
    ResetBits();
    if (Remaining() < 4) return Overran();
    const uint8_t* p = data_ + position_;
    position_ += 4;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  }
  int8_t ReadS8() { return static_cast<int8_t>(ReadU8()); }
  int16_t ReadS16() { return static_cast<int16_t>(ReadU16()); }
  int32_t ReadS32() { return static_cast<int32_t>(ReadU32()); }
  // Advances n bytes; past the end it stops there and counts as an overrun.
  void Skip(uint32_t n) { SetPosition(int64_t{position_} + n); }

  // Copies up to n bytes, never beyond the tag end (nor the data); returns the
  // number copied. Copying less than asked is not an overrun.
  uint32_t ReadBytes(void* destination, uint32_t n);

  // The bytes up to and including a zero byte, as a new string from AllocMem
  // that the caller frees with FreeMem. Bytes are returned unchanged (their
  // encoding depends on the movie version). A string with no zero byte before
  // the end of the data is an overrun: the position moves to the end and the
  // result is null. Null too when memory runs out.
  char* ReadString();
  // The same, only advancing.
  void SkipString();

  // Three bytes red, green, blue and, with alpha, an alpha byte (255 if not
  // read).
  PackedRGBA ReadRGBA(bool withAlpha);
  Color16 ReadColor16(bool withAlpha);

  Rect ReadRect();
  Matrix ReadMatrix();
  ColorTransform ReadColorTransform(bool withAlpha);

  // Reads a SOUNDINFO record into target, or only skips it when target is
  // null. Fields whose flag bit is clear keep the target's values. Envelopes
  // of more than SoundInfo::kMaxEnvelopePoints points are read in full and
  // their first points kept. When the record runs past the data the target
  // is left unchanged.
  void ReadSoundInfo(SoundInfo* target);

  // Bit fields, most significant bit first.
  void AlignBits() { ResetBits(); }
  // n bits (0..32; larger counts read 32) as an unsigned value. Inline: shape
  // records are parsed a few bits at a time and re-parsed for every morph
  // and glyph drawing.
  uint32_t ReadUBits(int n) {
    // Works on locals so that the byte loads, which may alias anything, do
    // not force the cursor through memory on every step.
    uint32_t buffer = bitBuffer_;
    int count = bitCount_;
    if (n <= count) {
      if (n <= 0) return 0;
      count -= n;
      bitBuffer_ = buffer & ((uint32_t{1} << count) - 1);
      bitCount_ = count;
      return buffer >> count;
    }
    if (n > 32) n = 32;
    uint64_t result = buffer;
    n -= count;
    int32_t position = position_;
    const int32_t size = static_cast<int32_t>(size_);
    while (n > 8) {
      result = result << 8 | LoadBitByte(position, size);
      n -= 8;
    }
    buffer = LoadBitByte(position, size);
    count = 8 - n;
    result = result << n | buffer >> count;
    position_ = position;
    bitBuffer_ = buffer & ((uint32_t{1} << count) - 1);
    bitCount_ = count;
    return static_cast<uint32_t>(result);
  }
  // n bits sign-extended from bit n-1.
  int32_t ReadSBits(int n) {
    uint32_t v = ReadUBits(n);
    if (n > 0 && n < 32 && (v >> (n - 1)) & 1) v |= ~uint32_t{0} << n;
    return static_cast<int32_t>(v);
  }

  // Walks a list of tags that starts at offset 0 of `bytes` and ends with an
  // End tag (code 0). Returns the offset just after the End tag's header, or
  // -1 when no complete End tag lies within `length` bytes.
  static int32_t MeasureTagList(const uint8_t* bytes, uint32_t length);

 private:
  void ResetBits() {
    bitBuffer_ = 0;
    bitCount_ = 0;
  }
  // Past the end the bytes read as 0 and the position stays at the end.
  uint32_t LoadBitByte(int32_t& position, int32_t size) {
    if (position < size) return data_[position++];
    overrun_ = true;
    return 0;
  }
  uint8_t Overran() {
    overrun_ = true;
    position_ = static_cast<int32_t>(size_);
    return 0;
  }

  const uint8_t* data_ = nullptr;  // base of the bytes; positions are offsets from it
  uint32_t size_ = 0;              // bytes present (at most INT32_MAX)
  int32_t position_ = 0;           // read offset, 0..size_
  uint32_t bitBuffer_ = 0;         // the not yet consumed low bits of the last byte loaded (no others set)
  int32_t bitCount_ = 0;           // bits left in bitBuffer_ (0..8)
  int32_t tagStart_ = 0;           // header offset of the tag last read
  int32_t tagEnd_ = 0;             // offset after that tag's body; the data end before any tag
  int32_t tagCode_ = -1;           // code of the tag last read
  int32_t version_ = -1;
  bool overrun_ = false;
};
