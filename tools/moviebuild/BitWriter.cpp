/*
 * Packs integers, bit fields and movie records into one growing byte vector. Bit fields collect in
 * pending_ until eight bits have arrived, while byte-level writes first pad out a partial byte, so
 * both kinds can be mixed in one body. The record writers work out a common bit count, write it as
 * a field and then write the values at that width. Take ends the sequence by flushing and handing
 * the bytes over.
 */
#include "tools/moviebuild/BitWriter.h"

#include <algorithm>
#include <cstdlib>

// Shifts until nothing is left: 5 (binary 101) takes three rounds and gives 3, while 0 never
// enters the loop.
int BitWriter::UBitsFor(uint32_t value) {
  int n = 0;
  while (value) {
    n++;
    value >>= 1;
  }
  return n;
}

int BitWriter::SBitsFor(int32_t value) {
  if (value == 0) return 0;
  // Magnitude bits of v or of ~v (for negatives), plus the sign bit.
  uint32_t v = static_cast<uint32_t>(value);
  // The complement maps -4 to 3, so -4 needs 2 + 1 = 3 bits where +4 needs 4. It also holds for
  // the lowest int32, which could not be negated.
  if (value < 0) v = ~v;
  return UBitsFor(v) + 1;
}

void BitWriter::WriteU8(uint32_t v) {
  FlushBits();
  bytes_.push_back(static_cast<uint8_t>(v));
}

void BitWriter::WriteU16(uint32_t v) {
  WriteU8(v);
  // WriteU8 keeps just the low byte, so the shifts need no masks: 0x1234 goes out as 34 12.
  WriteU8(v >> 8);
}

void BitWriter::WriteU32(uint32_t v) {
  WriteU16(v);
  WriteU16(v >> 16);
}

void BitWriter::WriteBytes(const void* data, size_t n) {
  FlushBits();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + n);
}

void BitWriter::WriteString(const std::string& s) {
  WriteBytes(s.data(), s.size());
  WriteU8(0);
}

// Does not flush, so successive fields share bytes: 5 in 3 bits followed by 1 in 5 bits gives
// 10100001, or 0xA1. With n = 0 nothing is written.
void BitWriter::WriteUBits(uint32_t v, int n) {
  for (int i = n - 1; i >= 0; i--) {
    pending_ = pending_ << 1 | ((v >> i) & 1);
    if (++pendingCount_ == 8) {
      bytes_.push_back(static_cast<uint8_t>(pending_));
      pending_ = 0;
      pendingCount_ = 0;
    }
  }
}

void BitWriter::FlushBits() {
  if (pendingCount_) {
    // Moves the bits to the top of the byte: pending 101 becomes 0xA0. With nothing pending no
    // byte is added, so repeated flushes change nothing.
    bytes_.push_back(static_cast<uint8_t>(pending_ << (8 - pendingCount_)));
    pending_ = 0;
    pendingCount_ = 0;
  }
}

void BitWriter::WriteRGB(PackedRGBA c) {
  WriteU8(c);
  WriteU8(c >> 8);
  WriteU8(c >> 16);
}

void BitWriter::WriteRGBA(PackedRGBA c) {
  WriteRGB(c);
  WriteU8(c >> 24);
}

void BitWriter::WriteRect(const Rect& r, int nbits) {
  FlushBits();
  int n = nbits;
  // All four edges share the widest count. For 0, 11000, 0, 8000 that is 15 bits, so the record
  // takes 5 + 60 bits, padded to 9 bytes.
  if (n < 0) n = std::max({SBitsFor(r.xmin), SBitsFor(r.xmax), SBitsFor(r.ymin), SBitsFor(r.ymax)});
  WriteUBits(n, 5);
  WriteSBits(r.xmin, n);
  WriteSBits(r.xmax, n);
  WriteSBits(r.ymin, n);
  WriteSBits(r.ymax, n);
  FlushBits();
}

void BitWriter::WriteMatrix(const Matrix& m) {
  FlushBits();
  // 0x10000 is 1.0 in 16.16 fixed point. If either value differs, both are written. An identity
  // matrix without translation shrinks to two zero flags and a zero count, one byte in all.
  bool scale = m.a != 0x10000 || m.d != 0x10000;
  WriteUBits(scale, 1);
  if (scale) {
    int n = std::max(SBitsFor(m.a), SBitsFor(m.d));
    WriteUBits(n, 5);
    WriteSBits(m.a, n);
    WriteSBits(m.d, n);
  }
  bool rotate = m.b != 0 || m.c != 0;
  WriteUBits(rotate, 1);
  if (rotate) {
    int n = std::max(SBitsFor(m.b), SBitsFor(m.c));
    WriteUBits(n, 5);
    WriteSBits(m.b, n);
    WriteSBits(m.c, n);
  }
  int n = std::max(SBitsFor(m.tx), SBitsFor(m.ty));
  WriteUBits(n, 5);
  WriteSBits(m.tx, n);
  WriteSBits(m.ty, n);
  FlushBits();
}

void BitWriter::WriteColorTransform(const ColorTransform& cx, bool withAlpha) {
  FlushBits();
  bool mul = cx.redMul != 256 || cx.greenMul != 256 || cx.blueMul != 256 || (withAlpha && cx.alphaMul != 256);
  bool add = cx.redAdd != 0 || cx.greenAdd != 0 || cx.blueAdd != 0 || (withAlpha && cx.alphaAdd != 0);
  int n = 0;
  if (mul) {
    // One width serves multipliers and adders alike, so the maximum carries over into the next
    // block. A multiplier of 256 already needs 10 bits.
    n = std::max({n, SBitsFor(cx.redMul), SBitsFor(cx.greenMul), SBitsFor(cx.blueMul)});
    if (withAlpha) n = std::max(n, SBitsFor(cx.alphaMul));
  }
  if (add) {
    n = std::max({n, SBitsFor(cx.redAdd), SBitsFor(cx.greenAdd), SBitsFor(cx.blueAdd)});
    if (withAlpha) n = std::max(n, SBitsFor(cx.alphaAdd));
  }
  // The bit count field has 4 bits; 16-bit values cannot all be written.
  n = std::min(n, 15);
  // The add flag precedes the multiply flag, yet the multiply terms precede the add terms below.
  WriteUBits(add, 1);
  WriteUBits(mul, 1);
  WriteUBits(n, 4);
  if (mul) {
    WriteSBits(cx.redMul, n);
    WriteSBits(cx.greenMul, n);
    WriteSBits(cx.blueMul, n);
    if (withAlpha) WriteSBits(cx.alphaMul, n);
  }
  if (add) {
    WriteSBits(cx.redAdd, n);
    WriteSBits(cx.greenAdd, n);
    WriteSBits(cx.blueAdd, n);
    if (withAlpha) WriteSBits(cx.alphaAdd, n);
  }
  FlushBits();
}

void BitWriter::WriteSoundInfo(const SoundInfo& info) {
  SoundInfo defaults;
  std::vector<SoundEnvelopePoint> envelope(info.envelope, info.envelope + info.envelopeCount);
  uint16_t loops = static_cast<uint16_t>(info.loopCount);
  // A null pointer means the field is left out. The pointers refer to info and to locals that
  // outlive the call.
  WriteSoundInfo(info.syncFlags, info.inPoint != defaults.inPoint ? &info.inPoint : nullptr,
                 info.outPoint != defaults.outPoint ? &info.outPoint : nullptr,
                 info.loopCount != defaults.loopCount ? &loops : nullptr,
                 info.envelopeCount ? &envelope : nullptr);
}

void BitWriter::WriteSoundInfo(int32_t syncFlags, const uint32_t* inPoint, const uint32_t* outPoint,
                               const uint16_t* loopCount, const std::vector<SoundEnvelopePoint>* envelope) {
  // Sync flags fill the high four bits and the presence bits the low four: sync 1 with just a loop
  // count gives 0x14. The fields must follow in the order below, since the flags alone tell which
  // are there.
  uint32_t flags = (syncFlags & 0xF) << 4;
  if (inPoint) flags |= 0x01;
  if (outPoint) flags |= 0x02;
  if (loopCount) flags |= 0x04;
  if (envelope) flags |= 0x08;
  WriteU8(flags);
  if (inPoint) WriteU32(*inPoint);
  if (outPoint) WriteU32(*outPoint);
  if (loopCount) WriteU16(*loopCount);
  if (envelope) {
    WriteU8(static_cast<uint32_t>(envelope->size()));
    for (const SoundEnvelopePoint& p : *envelope) {
      WriteU32(p.position);
      WriteU16(p.leftLevel);
      WriteU16(p.rightLevel);
    }
  }
}

void BitWriter::WriteTagHeader(uint32_t code, uint32_t length, bool forceLong) {
  // A length of 0x3F marks the long form, so 62 is the longest short body. Code 26 with length 10
  // gives 0x68A, stored as 8A 06.
  if (!forceLong && length < 0x3F) {
    WriteU16(code << 6 | length);
  } else {
    WriteU16(code << 6 | 0x3F);
    WriteU32(length);
  }
}

void BitWriter::WriteTag(uint32_t code, const std::vector<uint8_t>& body, bool forceLong) {
  WriteTagHeader(code, static_cast<uint32_t>(body.size()), forceLong);
  WriteBytes(body);
}

std::vector<uint8_t> BitWriter::Take() {
  FlushBits();
  std::vector<uint8_t> out;
  // The swap leaves the writer empty, so it can start another body.
  out.swap(bytes_);
  return out;
}
