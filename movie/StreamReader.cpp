/*
 * Decodes movie bytes through one cursor, position_, over memory the caller owns and must keep
 * alive. SetData or SetSize fixes the extent, ReadTagHeader records where the current tag ends,
 * and the field readers then advance the cursor. Of those readers ReadBytes alone stops at
 * tagEnd_; the others stop at size_, which is why TagBody hands out a copy whose size_ is the tag
 * end. Bit-field readers align first and may leave unused bits behind, which the next byte read
 * drops.
 */
#include "movie/StreamReader.h"

#include <cstring>

#include "foundation/CString.h"

namespace {
constexpr uint32_t kMaxSize = 0x7FFFFFFF;  // positions are int32
}  // namespace

// Null data forces size 0, so reads end in the overrun path instead of following the pointer.
// tagEnd_ starts at the data end so that ReadBytes works before any tag header has been read.
void StreamReader::SetData(const uint8_t* data, uint32_t size, int32_t version) {
  data_ = data;
  size_ = data ? (size > kMaxSize ? kMaxSize : size) : 0;
  position_ = 0;
  ResetBits();
  tagStart_ = 0;
  tagEnd_ = static_cast<int32_t>(size_);
  tagCode_ = -1;
  version_ = version;
  overrun_ = false;
}

void StreamReader::SetSize(uint32_t size) {
  size_ = data_ ? (size > kMaxSize ? kMaxSize : size) : 0;
  if (position_ > static_cast<int32_t>(size_)) position_ = static_cast<int32_t>(size_);
}

// The 64-bit parameter keeps Skip from wrapping: at offset 10, skipping 0xFFFFFFFF asks for
// 4294967305 and is clamped to size_. Landing exactly on size_ is not an overrun.
void StreamReader::SetPosition(int64_t position) {
  ResetBits();
  if (position < 0) {
    overrun_ = true;
    position = 0;
  } else if (position > size_) {
    overrun_ = true;
    position = size_;
  }
  position_ = static_cast<int32_t>(position);
}

StreamReader StreamReader::TagBody() const {
  StreamReader body = *this;
  uint32_t end = tagEnd_ < 0 ? 0 : static_cast<uint32_t>(tagEnd_);
  if (end < size_) body.size_ = end;
  if (body.position_ > static_cast<int32_t>(body.size_)) body.position_ = static_cast<int32_t>(body.size_);
  body.ResetBits();
  return body;
}

// The low six bits of the first word are the length, the rest the code: bytes 43 02 (hex) give
// 0x0243, code 9 with a 3-byte body. On failure tagStart_ still names the header that was tried,
// while position_, tagEnd_ and tagCode_ keep their values.
int32_t StreamReader::ReadTagHeader(int64_t limit) {
  ResetBits();
  if (limit > size_) limit = size_;
  const int64_t start = position_;
  tagStart_ = position_;
  if (limit - start < 2) return -1;
  const uint8_t* p = data_ + start;
  const uint32_t word = uint32_t{p[0]} | uint32_t{p[1]} << 8;
  int64_t length = word & 0x3F;
  int64_t body = start + 2;
  if (length == 0x3F) {
    if (limit - body < 4) return -1;
    length = int64_t{p[2]} | int64_t{p[3]} << 8 | int64_t{p[4]} << 16 | int64_t{p[5]} << 24;
    body += 4;
  }
  const int64_t end = body + length;  // cannot wrap: both terms are below 2^33
  if (end > limit) return -1;
  position_ = static_cast<int32_t>(body);
  tagEnd_ = static_cast<int32_t>(end);
  tagCode_ = static_cast<int32_t>(word >> 6);
  return tagCode_;
}

uint32_t StreamReader::ReadBytes(void* destination, uint32_t n) {
  ResetBits();
  int64_t end = tagEnd_ < static_cast<int64_t>(size_) ? tagEnd_ : static_cast<int64_t>(size_);
  int64_t left = end - position_;
  if (left <= 0) return 0;
  if (n > left) n = static_cast<uint32_t>(left);
  if (n) std::memcpy(destination, data_ + position_, n);
  position_ += static_cast<int32_t>(n);
  return n;
}

char* StreamReader::ReadString() {
  ResetBits();
  const uint8_t* start = data_ + position_;
  const void* nul = Remaining() ? std::memchr(start, 0, Remaining()) : nullptr;
  if (!nul) {
    Overran();
    return nullptr;
  }
  size_t length = static_cast<const uint8_t*>(nul) - start;
  position_ += static_cast<int32_t>(length + 1);
  return CreateStrN(reinterpret_cast<const char*>(start), length);
}

void StreamReader::SkipString() {
  ResetBits();
  const uint8_t* start = data_ + position_;
  const void* nul = Remaining() ? std::memchr(start, 0, Remaining()) : nullptr;
  if (!nul) {
    Overran();
    return;
  }
  position_ += static_cast<int32_t>(static_cast<const uint8_t*>(nul) - start + 1);
}

PackedRGBA StreamReader::ReadRGBA(bool withAlpha) {
  // Separate statements fix the read order, which a single expression would leave open. Bytes 11
  // 22 33 (hex) without alpha give 0xFF332211.
  uint32_t r = ReadU8();
  uint32_t g = ReadU8();
  uint32_t b = ReadU8();
  uint32_t a = withAlpha ? ReadU8() : 255;
  return r | g << 8 | b << 16 | a << 24;
}

Color16 StreamReader::ReadColor16(bool withAlpha) {
  Color16 c;
  c.red = ReadU8();
  c.green = ReadU8();
  c.blue = ReadU8();
  c.alpha = withAlpha ? ReadU8() : 255;
  return c;
}

Rect StreamReader::ReadRect() {
  AlignBits();
  Rect r;
  int n = static_cast<int>(ReadUBits(5));
  r.xmin = ReadSBits(n);
  r.xmax = ReadSBits(n);
  r.ymin = ReadSBits(n);
  r.ymax = ReadSBits(n);
  return r;
}

Matrix StreamReader::ReadMatrix() {
  AlignBits();
  Matrix m;
  m.a = m.d = 0x10000;
  m.b = m.c = 0;
  if (ReadUBits(1)) {
    int n = static_cast<int>(ReadUBits(5));
    m.a = ReadSBits(n);
    m.d = ReadSBits(n);
  }
  if (ReadUBits(1)) {
    int n = static_cast<int>(ReadUBits(5));
    m.b = ReadSBits(n);
    m.c = ReadSBits(n);
  }
  // The translation has no flag bit, so the shortest matrix is 1 + 1 + 5 = 7 bits, a width of 0
  // reading as zero.
  int n = static_cast<int>(ReadUBits(5));
  m.tx = ReadSBits(n);
  m.ty = ReadSBits(n);
  return m;
}

ColorTransform StreamReader::ReadColorTransform(bool withAlpha) {
  AlignBits();
  ColorTransform cx;
  // The first bit read is "add terms present" and lands in bit 1, which is
  // the flags layout of ColorTransform.
  cx.flags = static_cast<int32_t>(ReadUBits(2));
  int n = static_cast<int>(ReadUBits(4));
  // Multipliers come before add terms although the add flag is read first. The width n is at most
  // 15, so the casts to int16_t lose nothing.
  if (cx.flags & 1) {
    cx.redMul = static_cast<int16_t>(ReadSBits(n));
    cx.greenMul = static_cast<int16_t>(ReadSBits(n));
    cx.blueMul = static_cast<int16_t>(ReadSBits(n));
    if (withAlpha) cx.alphaMul = static_cast<int16_t>(ReadSBits(n));
  }
  if (cx.flags & 2) {
    cx.redAdd = static_cast<int16_t>(ReadSBits(n));
    cx.greenAdd = static_cast<int16_t>(ReadSBits(n));
    cx.blueAdd = static_cast<int16_t>(ReadSBits(n));
    if (withAlpha) cx.alphaAdd = static_cast<int16_t>(ReadSBits(n));
  }
  return cx;
}

void StreamReader::ReadSoundInfo(SoundInfo* target) {
  SoundInfo info;
  if (target) info = *target;
  // The flag is cleared so that only a failure within this record blocks the update; the earlier
  // state is merged back at the end.
  const bool wasOverrun = overrun_;
  overrun_ = false;
  uint8_t flags = ReadU8();
  info.syncFlags = flags >> 4;
  if (flags & 0x01) info.inPoint = ReadU32();
  if (flags & 0x02) info.outPoint = ReadU32();
  if (flags & 0x04) info.loopCount = ReadU16();
  if (flags & 0x08) {
    int count = ReadU8();
    info.envelopeCount = count < SoundInfo::kMaxEnvelopePoints ? count : SoundInfo::kMaxEnvelopePoints;
    // Extra points are read and dropped to leave the cursor after the record: a count of 12
    // consumes 96 bytes and keeps 8 points.
    for (int i = 0; i < count && !overrun_; i++) {
      SoundEnvelopePoint point;
      point.position = ReadU32();
      point.leftLevel = ReadU16();
      point.rightLevel = ReadU16();
      if (i < SoundInfo::kMaxEnvelopePoints) info.envelope[i] = point;
    }
  }
  if (target && !overrun_) *target = info;
  overrun_ = overrun_ || wasOverrun;
}

int32_t StreamReader::MeasureTagList(const uint8_t* bytes, uint32_t length) {
  StreamReader reader(bytes, length);
  for (;;) {
    int32_t code = reader.ReadTagHeader();
    if (code < 0) return -1;
    if (code == 0) return reader.Position();
    // Every tag is at least its 2-byte header long, so this always advances.
    reader.SetPosition(reader.TagEnd());
  }
}
