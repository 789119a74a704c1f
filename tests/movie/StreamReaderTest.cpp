/*
 * Checks how movie data is read from memory, from tag headers and bit fields up to whole records
 * and the movie header. Short byte arrays written by hand pin down the layout and the behaviour at
 * the end of the data, while BitWriter and MovieBuilder produce the longer inputs. The reads of a
 * StreamReader share one position and one overrun flag, so the order of calls within a test
 * matters. Many tests put a marker value after a record: reading it back shows that the record
 * consumed exactly its own bytes.
 */
#include "movie/StreamReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "foundation/ChunkAllocator.h"
#include "movie/MovieHeader.h"
#include "tools/moviebuild/BitWriter.h"
#include "tools/moviebuild/MovieBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The reader gets a pointer into b, so b must be a named vector that outlives the reader.
StreamReader ReaderOver(const Bytes& b) {
  return StreamReader(b.data(), static_cast<uint32_t>(b.size()));
}

// ---- Tag headers ----

struct TagHeaderCase {
  const char* name;
  Bytes bytes;
  int64_t limit;  // -1: the whole data
  int32_t code;   // -1: incomplete
  // Offsets from the start of the data, not lengths. Rows with code -1 put 0 here and in tagEnd,
  // and neither is compared.
  int32_t bodyStart;
  int32_t tagEnd;
};

// A tag header is a little-endian 16-bit word with the code in the upper ten bits and the length
// in the lower six: 0x0043 is code 1, length 3. Length 63 announces a 32-bit length after the
// word, so 0x00BF is code 2 in the long form, and 62 is the largest short length.
TEST(StreamReaderTagHeader, Table) {
  const TagHeaderCase cases[] = {
      {"short ShowFrame", {0x40, 0x00}, -1, 1, 2, 2},
      {"long End with 4-byte body", {0x3F, 0x00, 4, 0, 0, 0, 1, 2, 3, 4}, -1, 0, 6, 10},
      {"short, body exactly present", {0x43, 0x00, 1, 2, 3}, -1, 1, 2, 5},
      {"short, body one byte short", {0x43, 0x00, 1, 2}, -1, -1, 0, 0},
      {"one byte only", {0x40}, -1, -1, 0, 0},
      {"nothing", {}, -1, -1, 0, 0},
      {"long, length bytes incomplete", {0xBF, 0x00, 4, 0}, -1, -1, 0, 0},
      {"long, length 0 and complete", {0xBF, 0x00, 0, 0, 0, 0}, -1, 2, 6, 6},
      {"long, length 0xFFFFFFFF", {0xBF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}, -1, -1, 0, 0},
      {"long form of a short body", {0x7F, 0x00, 1, 0, 0, 0, 9}, -1, 1, 6, 7},
      {"code 1023, length 62", {0xFE, 0xFF}, -1, -1, 0, 0},
      {"complete in data, beyond the limit", {0x43, 0x00, 1, 2, 3}, 4, -1, 0, 0},
      {"limit above the data counts as the data", {0x41, 0x00, 7}, 1000, 1, 2, 3},
  };
  for (const TagHeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    StreamReader r = ReaderOver(c.bytes);
    // The limit is an end offset. With a limit of 4 the five-byte tag is incomplete although its
    // bytes are there.
    int32_t code = c.limit < 0 ? r.ReadTagHeader() : r.ReadTagHeader(c.limit);
    EXPECT_EQ(code, c.code);
    // A tag that has not fully arrived is no overrun. The position stays at its header, so the
    // same call can be repeated when more bytes are present.
    EXPECT_FALSE(r.Overrun());
    if (c.code < 0) {
      EXPECT_EQ(r.Position(), 0);
    } else {
      EXPECT_EQ(r.Position(), c.bodyStart);
      EXPECT_EQ(r.TagEnd(), c.tagEnd);
      EXPECT_EQ(r.TagStart(), 0);
      EXPECT_EQ(r.TagCode(), c.code);
    }
  }
}

// Plays a movie that arrives one byte at a time. A tag must be reported only once its whole body
// is present, and failed attempts must leave no trace.
TEST(StreamReaderTagHeader, ByteAtATimeLeavesPositionUntilComplete) {
  BitWriter w;
  w.WriteTag(9, {1, 2, 3});         // short
  w.WriteTag(1, {});                // empty
  w.WriteTag(40, Bytes(70, 0xAA));  // long because of its size
  w.WriteTag(2, {5}, true);         // long by request
  w.WriteTagHeader(0, 0);
  Bytes all = w.Take();
  // Expected tag ends, worked out from the sizes: 2+3, +2, +6+70, +6+1, +2.
  const std::vector<int32_t> ends = {5, 7, 83, 90, 92};
  const std::vector<int32_t> codes = {9, 1, 40, 2, 0};

  // Starts with a size of 0 over the complete buffer; SetSize then reveals it step by step.
  StreamReader r(all.data(), 0);
  size_t next = 0;
  int32_t tagStart = 0;
  for (uint32_t present = 0; present <= all.size(); present++) {
    r.SetSize(present);
    // After a completed tag the next one is tried at the same size. That attempt must fail, as
    // none of its bytes have arrived yet, and it ends the loop.
    while (next < ends.size()) {
      int32_t code = r.ReadTagHeader(present);
      if (code < 0) {
        EXPECT_EQ(r.Position(), tagStart) << "at " << present;
        EXPECT_LT(present, static_cast<uint32_t>(ends[next]));
        break;
      }
      // The third tag starts at 7 and takes 6 + 70 bytes, so it is refused at 82 bytes and
      // accepted at 83.
      EXPECT_EQ(present, static_cast<uint32_t>(ends[next]))
          << "tag " << next << " completes only when its end arrives";
      EXPECT_EQ(code, codes[next]);
      EXPECT_EQ(r.TagEnd(), ends[next]);
      // Reading a header leaves the position at the start of the body, so the body has to be
      // skipped explicitly.
      r.SetPosition(r.TagEnd());
      tagStart = r.TagEnd();
      next++;
    }
  }
  EXPECT_EQ(next, ends.size());
  EXPECT_FALSE(r.Overrun());
}

TEST(StreamReaderTagHeader, MeasureTagList) {
  BitWriter w;
  w.WriteTag(1, {});
  w.WriteTag(26, Bytes(10, 1));
  w.WriteTagHeader(0, 0);
  w.WriteTag(1, {});  // after the End tag: not part of the list
  Bytes b = w.Take();
  // The measured length includes the End tag but not the tag behind it.
  EXPECT_EQ(StreamReader::MeasureTagList(b.data(), static_cast<uint32_t>(b.size())), 2 + 12 + 2);
  // Without the End tag (cut before it) there is no list end.
  EXPECT_EQ(StreamReader::MeasureTagList(b.data(), 15), -1);
  // A tag whose stated length runs past the bytes.
  Bytes bad = {0x3F, 0x04, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00};
  // The stated length is 0x7FFFFFFF. Added to the six header bytes it no longer fits a signed
  // 32-bit offset, so the check must not be fooled by a wrapped sum.
  EXPECT_EQ(StreamReader::MeasureTagList(bad.data(), static_cast<uint32_t>(bad.size())), -1);
  EXPECT_EQ(StreamReader::MeasureTagList(nullptr, 0), -1);
}

// ---- Bounded primitive reads ----

TEST(StreamReaderBounds, ReadsPastTheEndYieldZeroAndStick) {
  Bytes b = {0x11, 0x22, 0x33};
  StreamReader r = ReaderOver(b);
  EXPECT_EQ(r.ReadU16(), 0x2211);
  EXPECT_FALSE(r.Overrun());
  // One byte is left, but a four-byte read does not return part of a value: it yields 0 and moves
  // to the end.
  EXPECT_EQ(r.ReadU32(), 0u);
  EXPECT_TRUE(r.Overrun());
  EXPECT_EQ(r.Position(), 3);
  // Going back makes the remaining byte readable again, yet the flag stays set until ClearOverrun.
  // A caller can therefore check once after a series of reads.
  r.SetPosition(2);
  EXPECT_EQ(r.ReadU8(), 0x33);
  EXPECT_TRUE(r.Overrun()) << "the flag is sticky";
  EXPECT_EQ(r.ReadU8(), 0);
  EXPECT_EQ(r.ReadUBits(32), 0u);
  r.ClearOverrun();
  // Position 4 is one past the end position 3, so it is clamped to 3 and flagged.
  r.SetPosition(4);
  EXPECT_TRUE(r.Overrun()) << "a position past the data is an overrun";
  EXPECT_EQ(r.Position(), 3);
}

TEST(StreamReaderBounds, LittleEndianIntegers) {
  // Each of the three values has its top bit set, so a read without sign extension would fail.
  Bytes b = {0xFE, 0x34, 0x82, 0x78, 0x56, 0x34, 0x92};
  StreamReader r = ReaderOver(b);
  EXPECT_EQ(r.ReadS8(), -2);
  EXPECT_EQ(r.ReadS16(), static_cast<int16_t>(0x8234));
  EXPECT_EQ(r.ReadS32(), static_cast<int32_t>(0x92345678));
  EXPECT_FALSE(r.Overrun());
  EXPECT_EQ(r.Remaining(), 0u);
  r.SetPosition(1);
  // 1 + 10 would be 11; the position stops at the end, 7.
  r.Skip(10);
  EXPECT_TRUE(r.Overrun());
  EXPECT_EQ(r.Position(), 7);
}

TEST(StreamReaderBounds, BitsPastTheEndAreZero) {
  Bytes b = {0xFF};
  StreamReader r = ReaderOver(b);
  // Unlike a whole integer, a bit field keeps the bits it did get: eight ones, then four zeros for
  // the missing ones, make 0xFF0.
  EXPECT_EQ(r.ReadUBits(12), 0xFF0u);
  EXPECT_TRUE(r.Overrun());
}

TEST(StreamReaderBounds, ReadBytesStopsAtTheTagEnd) {
  BitWriter w;
  w.WriteTag(5, {1, 2, 3, 4});
  w.WriteTag(6, {9, 9});
  Bytes b = w.Take();
  StreamReader r = ReaderOver(b);
  ASSERT_EQ(r.ReadTagHeader(), 5);
  r.ReadU8();
  uint8_t out[16] = {};
  // The bound is the end of the current tag, not of the data. Of four body bytes one has been
  // read, so three are copied and the return value says so. Stopping there is a short read, not an
  // overrun.
  EXPECT_EQ(r.ReadBytes(out, 16), 3u);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[2], 4);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(r.ReadBytes(out, 16), 0u);
  EXPECT_FALSE(r.Overrun());
  // A tag body reader cannot see the next tag.
  r.SetPosition(0);
  ASSERT_EQ(r.ReadTagHeader(), 5);
  // The body reader has bounds of its own: its four bytes make one integer, and the next read
  // counts as past the end although another tag follows in the data.
  StreamReader body = r.TagBody();
  EXPECT_EQ(body.ReadU32(), 0x04030201u);
  EXPECT_EQ(body.ReadU8(), 0);
  EXPECT_TRUE(body.Overrun());
}

TEST(StreamReaderBounds, Strings) {
  Bytes b = {'a', 'b', 0, 0, 'x', 'y'};
  StreamReader r = ReaderOver(b);
  // The string is allocated for the caller, who frees it with FreeMem. The position moves past the
  // terminator as well: two characters and the zero make 3.
  char* s = r.ReadString();
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "ab");
  FreeMem(s);
  EXPECT_EQ(r.Position(), 3);
  s = r.ReadString();
  // An empty string is an allocated "" and not null, since null stands for a failed read.
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "");
  FreeMem(s);
  EXPECT_EQ(r.ReadString(), nullptr) << "no terminator before the end";
  EXPECT_TRUE(r.Overrun());
  EXPECT_EQ(r.Position(), 6);

  // Skipping must move in the same way as reading, including the overrun when the terminator is
  // missing.
  StreamReader k = ReaderOver(b);
  k.SkipString();
  EXPECT_EQ(k.Position(), 3);
  k.SkipString();
  k.SkipString();
  EXPECT_TRUE(k.Overrun());
}

TEST(StreamReaderBounds, StringOutOfMemoryIsNull) {
  Bytes b = {'a', 0};
  StreamReader r = ReaderOver(b);
  // Makes the next allocation fail. The setting is undone right after the read, before anything
  // else can run into it.
  AllocFailAfter(0);
  char* s = r.ReadString();
  AllocFailAfter(-1);
  EXPECT_EQ(s, nullptr);
  // The clear flag tells a failed allocation apart from a missing terminator, which also returns
  // null but sets the flag.
  EXPECT_FALSE(r.Overrun());
}

// ---- Bit fields and records ----

TEST(StreamReaderBits, SignedValues) {
  // The field is taken from the top of the byte, and its first bit is the sign. Five bits cover
  // -16 to 15: 10000 is -16 and 11111 is -1. A single set bit is therefore -1, not 1.
  struct Case {
    uint8_t byte;
    int n;
    int32_t value;
  } cases[] = {
      {0b10000000, 5, -16}, {0b01111000, 5, 15}, {0b11111000, 5, -1}, {0b10000000, 1, -1}, {0b00000000, 5, 0},
  };
  for (const Case& c : cases) {
    Bytes b = {c.byte};
    StreamReader r = ReaderOver(b);
    EXPECT_EQ(r.ReadSBits(c.n), c.value) << int(c.byte) << " in " << c.n << " bits";
  }
  // Full-width reads are tested apart, because shifts by 32 on a 32-bit value are undefined in C++
  // and need separate care.
  Bytes all = {0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0};
  StreamReader r = ReaderOver(all);
  EXPECT_EQ(r.ReadUBits(32), 0xFFFFFFFFu);
  EXPECT_EQ(r.ReadSBits(32), INT32_MIN);
  StreamReader z = ReaderOver(all);
  EXPECT_EQ(z.ReadUBits(0), 0u);
  EXPECT_EQ(z.Position(), 0) << "zero bits read nothing";
}

TEST(StreamReaderBits, MostSignificantFirstAcrossBytes) {
  Bytes b = {0xA5, 0x3C};  // 1010 0101 0011 1100
  StreamReader r = ReaderOver(b);
  // The fields split the bits as 101, 0010100 and 111100; the second one crosses the byte
  // boundary.
  EXPECT_EQ(r.ReadUBits(3), 0b101u);
  EXPECT_EQ(r.ReadUBits(7), 0b0010100u);
  EXPECT_EQ(r.ReadUBits(6), 0b111100u);
  EXPECT_EQ(r.Position(), 2);
}

TEST(StreamReaderBits, ByteReadAfterBitsStartsAtNextByte) {
  Bytes b = {0xFF, 0x42};
  StreamReader r = ReaderOver(b);
  // Takes three bits of the first byte. The other five are dropped by the byte read that follows.
  r.ReadUBits(3);
  EXPECT_EQ(r.ReadU8(), 0x42);
}

TEST(StreamReaderRecords, MinimalSizes) {
  {
    // A rectangle starts with a five-bit width. With width 0 the four coordinates take no bits,
    // and the five bits fill up to one byte.
    Bytes b = {0x00, 0x77};  // nbits 0
    StreamReader r = ReaderOver(b);
    Rect rc = r.ReadRect();
    EXPECT_EQ(rc.xmin, 0);
    EXPECT_EQ(rc.xmax, 0);
    EXPECT_EQ(rc.ymin, 0);
    EXPECT_EQ(rc.ymax, 0);
    EXPECT_EQ(r.ReadU8(), 0x77);
  }
  {
    // Two flag bits and a five-bit width of 0 make seven bits, again one byte. Parts that are
    // absent read as the identity, where 0x10000 is 1.0.
    Bytes b = {0x00, 0x77};  // no scale, no rotate, translation bits 0
    StreamReader r = ReaderOver(b);
    Matrix m = r.ReadMatrix();
    EXPECT_EQ(m.a, 0x10000);
    EXPECT_EQ(m.d, 0x10000);
    EXPECT_EQ(m.b, 0);
    EXPECT_EQ(m.c, 0);
    EXPECT_EQ(m.tx, 0);
    EXPECT_EQ(m.ty, 0);
    EXPECT_EQ(r.ReadU8(), 0x77);
  }
  for (bool alpha : {false, true}) {
    // Two flag bits and a four-bit width, with no terms, take one byte with or without alpha. The
    // neutral multiplier is 256.
    Bytes b = {0x00, 0x77};
    StreamReader r = ReaderOver(b);
    ColorTransform cx = r.ReadColorTransform(alpha);
    EXPECT_EQ(cx.flags, 0);
    EXPECT_EQ(cx.redMul, 256);
    EXPECT_EQ(cx.alphaMul, 256);
    EXPECT_EQ(cx.blueAdd, 0);
    EXPECT_EQ(cx.alphaAdd, 0);
    EXPECT_EQ(r.ReadU8(), 0x77);
  }
}

TEST(StreamReaderRecords, WideRects) {
  // 5 + 4 x 15 = 65 bits: the next byte starts 9 bytes on.
  BitWriter w;
  // -16384 and 16383 are the limits of 15 signed bits, so both ends of the range are in use.
  w.WriteRect(Rect{-16384, 16383, 0, 1}, 15);
  w.WriteU8(0x5A);
  Bytes b = w.Take();
  ASSERT_EQ(b.size(), 10u);
  StreamReader r = ReaderOver(b);
  Rect rc = r.ReadRect();
  EXPECT_EQ(rc.xmin, -16384);
  EXPECT_EQ(rc.xmax, 16383);
  EXPECT_EQ(rc.ymax, 1);
  EXPECT_EQ(r.Position(), 9);
  EXPECT_EQ(r.ReadU8(), 0x5A);

  BitWriter w31;
  // 31 is the largest width the five-bit field can state, and -2^30 and 2^30 - 1 are the limits of
  // that width. The 129 bits round up to 17 bytes.
  w31.WriteRect(Rect{INT32_MIN / 2, INT32_MAX / 2, -1, 0}, 31);
  Bytes b31 = w31.Take();
  EXPECT_EQ(b31.size(), 17u);  // 5 + 124 bits
  StreamReader r31 = ReaderOver(b31);
  Rect big = r31.ReadRect();
  EXPECT_EQ(big.xmin, INT32_MIN / 2);
  EXPECT_EQ(big.xmax, INT32_MAX / 2);
  EXPECT_EQ(big.ymin, -1);
  EXPECT_FALSE(r31.Overrun());
}

TEST(StreamReaderRecords, CxformFlagLayout) {
  // add bit 1, mul bit 0, n = 9; mul terms 512, 256, 128, then add terms -255, 0, 255.
  BitWriter w;
  w.WriteUBits(1, 1);
  w.WriteUBits(1, 1);
  // The four-bit field states the width of each term. It has to be 11 here, because ten signed
  // bits reach only 511 and the first term is 512.
  w.WriteUBits(11, 4);
  for (int v : {512, 256, 128, -255, 0, 255}) w.WriteSBits(v, 11);
  Bytes b = w.Take();
  StreamReader r = ReaderOver(b);
  ColorTransform cx = r.ReadColorTransform(false);
  EXPECT_EQ(cx.flags, 3);
  EXPECT_EQ(cx.redMul, 512);
  EXPECT_EQ(cx.greenMul, 256);
  EXPECT_EQ(cx.blueMul, 128);
  // With alpha false the record has no alpha terms, so these keep the neutral values 256 and 0.
  EXPECT_EQ(cx.alphaMul, 256);
  EXPECT_EQ(cx.redAdd, -255);
  EXPECT_EQ(cx.blueAdd, 255);
  EXPECT_EQ(cx.alphaAdd, 0);
}

TEST(StreamReaderRecords, Colours) {
  Bytes b = {10, 20, 30, 40, 50, 60};
  StreamReader r = ReaderOver(b);
  // The packed value has alpha in the top byte and red in the lowest: 10, 20, 30 are 0x0A, 0x14,
  // 0x1E and give 0xFF1E140A. Without alpha only three bytes are read and alpha is 255.
  EXPECT_EQ(r.ReadRGBA(false), 0xFF1E140Au);
  EXPECT_EQ(r.ReadRGBA(false), 0xFF3C3228u);
  StreamReader c = ReaderOver(b);
  Color16 k = c.ReadColor16(true);
  EXPECT_EQ(k.red, 10);
  EXPECT_EQ(k.green, 20);
  EXPECT_EQ(k.blue, 30);
  EXPECT_EQ(k.alpha, 40);
  // Two bytes are left after the first colour, so blue finds none. Alpha is 255 because it is not
  // read at all, not because of the overrun.
  Color16 n = c.ReadColor16(false);
  EXPECT_EQ(n.red, 50);
  EXPECT_EQ(n.green, 60);
  EXPECT_EQ(n.blue, 0) << "past the end";
  EXPECT_EQ(n.alpha, 255);
  EXPECT_TRUE(c.Overrun());
}

// ---- Sound info ----

TEST(StreamReaderSoundInfo, StopFlagOnly) {
  // 0x20 sets the stop bit and none of the bits that announce further fields, so the record ends
  // after one byte and 0x99 stays unread.
  Bytes b = {0x20, 0x99};
  StreamReader r = ReaderOver(b);
  SoundInfo info;
  r.ReadSoundInfo(&info);
  EXPECT_EQ(info.syncFlags, SoundInfo::kSyncStop);
  EXPECT_EQ(r.Position(), 1);
  EXPECT_EQ(info.outPoint, 0x7FFFFFFFu);
  EXPECT_EQ(info.envelopeCount, 0);
}

TEST(StreamReaderSoundInfo, AllFieldsAndLongEnvelope) {
  std::vector<SoundEnvelopePoint> env;
  for (int i = 0; i < 10; i++)
    env.push_back(
        {static_cast<uint32_t>(i * 1000), static_cast<uint16_t>(i), static_cast<uint16_t>(0x8000 - i)});
  uint32_t in = 44100, out = 88200;
  uint16_t loops = 3;
  BitWriter w;
  w.WriteSoundInfo(SoundInfo::kSyncNoMultiple, &in, &out, &loops, &env);
  w.WriteU8(0xEE);
  Bytes b = w.Take();
  // Flags 1, in point 4, out point 4, loops 2, point count 1, ten points of 4 + 2 + 2 bytes, and
  // the marker.
  ASSERT_EQ(b.size(), 1u + 4 + 4 + 2 + 1 + 10 * 8 + 1);
  SoundInfo info;
  StreamReader r = ReaderOver(b);
  r.ReadSoundInfo(&info);
  EXPECT_EQ(info.syncFlags, SoundInfo::kSyncNoMultiple);
  EXPECT_EQ(info.inPoint, 44100u);
  EXPECT_EQ(info.outPoint, 88200u);
  EXPECT_EQ(info.loopCount, 3);
  // Only the first eight points are kept. The other two must still be read, or the marker below
  // would be missed.
  ASSERT_EQ(info.envelopeCount, 8);
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(info.envelope[i].position, static_cast<uint32_t>(i * 1000));
    EXPECT_EQ(info.envelope[i].rightLevel, 0x8000 - i);
  }
  EXPECT_EQ(r.ReadU8(), 0xEE) << "all ten points are consumed";

  StreamReader skip = ReaderOver(b);
  // A null target parses and discards the record, and must consume just as many bytes.
  skip.ReadSoundInfo(nullptr);
  EXPECT_EQ(skip.ReadU8(), 0xEE);
}

// The record is parsed in full before the target is touched. It has no loop count, so resetting
// the target to defaults would lose the 77, and storing fields on the way would show 5 in inPoint.
TEST(StreamReaderSoundInfo, TruncatedLeavesTargetUnchanged) {
  uint32_t in = 5;
  std::vector<SoundEnvelopePoint> env(3);
  BitWriter w;
  w.WriteSoundInfo(0, &in, nullptr, nullptr, &env);
  Bytes b = w.Take();
  // Tries each shorter length, from no bytes up to one byte missing.
  for (size_t cut = 0; cut < b.size(); cut++) {
    SoundInfo info;
    info.loopCount = 77;
    StreamReader r(b.data(), static_cast<uint32_t>(cut));
    r.ReadSoundInfo(&info);
    EXPECT_TRUE(r.Overrun());
    EXPECT_EQ(info.loopCount, 77);
    EXPECT_EQ(info.inPoint, 0u);
    EXPECT_EQ(info.envelopeCount, 0);
  }
}

// ---- Round trips through the writer ----

class StreamReaderRoundTrip : public ::testing::Test {
 protected:
  std::mt19937 rng{12345};
  // Uniform over the range of a signed field: 5 bits give -16 to 15. Zero bits return early, as
  // the shift by bits - 1 would be negative. The 64-bit type keeps the bounds representable up to
  // 32 bits.
  int32_t Signed(int bits) {
    if (bits == 0) return 0;
    std::uniform_int_distribution<int64_t> d(-(int64_t{1} << (bits - 1)), (int64_t{1} << (bits - 1)) - 1);
    return static_cast<int32_t>(d(rng));
  }
  // Draws the width first and then the value. Drawing straight from 31 bits would hardly ever give
  // a small number, and narrow fields would go untested.
  int32_t AnySigned(int maxBits) { return Signed(std::uniform_int_distribution<int>(0, maxBits)(rng)); }
  bool Coin() { return rng() & 1; }
};

TEST_F(StreamReaderRoundTrip, RectMatrixCxformSoundInfo) {
  for (int iter = 0; iter < 3000; iter++) {
    // 31 bits is the widest coordinate a record can hold. The values are independent, so xmin may
    // exceed xmax; the encoding does not depend on their order.
    Rect rc{AnySigned(31), AnySigned(31), AnySigned(31), AnySigned(31)};
    Matrix m;
    // Half of the draws take the identity value, so matrices with and without scale or rotation
    // terms both occur.
    m.a = Coin() ? 0x10000 : AnySigned(31);
    m.d = Coin() ? 0x10000 : AnySigned(31);
    m.b = Coin() ? 0 : AnySigned(31);
    m.c = Coin() ? 0 : AnySigned(31);
    m.tx = AnySigned(31);
    m.ty = AnySigned(31);
    bool alpha = Coin();
    ColorTransform cx;
    // Terms have at most 15 bits, the largest width a four-bit field can state. Alpha is varied
    // only when the record carries it; otherwise the reader returns the neutral value and the
    // comparison would fail.
    if (Coin()) {
      cx.redMul = static_cast<int16_t>(AnySigned(15));
      cx.greenMul = static_cast<int16_t>(AnySigned(15));
      cx.blueMul = static_cast<int16_t>(AnySigned(15));
      if (alpha) cx.alphaMul = static_cast<int16_t>(AnySigned(15));
    }
    if (Coin()) {
      cx.redAdd = static_cast<int16_t>(AnySigned(15));
      cx.greenAdd = static_cast<int16_t>(AnySigned(15));
      cx.blueAdd = static_cast<int16_t>(AnySigned(15));
      if (alpha) cx.alphaAdd = static_cast<int16_t>(AnySigned(15));
    }
    SoundInfo si;
    si.syncFlags = static_cast<int32_t>(rng() & 3);
    // A field that is not drawn keeps its default, which the reader must bring back for a field
    // missing from the record.
    if (Coin()) si.inPoint = rng();
    if (Coin()) si.outPoint = rng();
    if (Coin()) si.loopCount = static_cast<int32_t>(rng() & 0xFFFF);
    // At most eight points, the number a SoundInfo keeps; more would not come back.
    si.envelopeCount = std::uniform_int_distribution<int>(0, 8)(rng);
    for (int i = 0; i < si.envelopeCount; i++)
      si.envelope[i] = {static_cast<uint32_t>(rng()), static_cast<uint16_t>(rng()),
                        static_cast<uint16_t>(rng())};
    uint8_t marker = static_cast<uint8_t>(rng());

    BitWriter w;
    w.WriteRect(rc);
    // A byte right after the bit-packed rectangle shows that writer and reader agree on where the
    // next whole byte begins.
    w.WriteU8(marker);
    w.WriteMatrix(m);
    w.WriteColorTransform(cx, alpha);
    w.WriteSoundInfo(si);
    w.WriteU16(0xBEEF);
    Bytes b = w.Take();

    StreamReader r = ReaderOver(b);
    Rect rc2 = r.ReadRect();
    // These are assertions that end the test, since after one mismatch the later reads may be out
    // of step and their failures would say nothing.
    ASSERT_EQ(rc2.xmin, rc.xmin);
    ASSERT_EQ(rc2.xmax, rc.xmax);
    ASSERT_EQ(rc2.ymin, rc.ymin);
    ASSERT_EQ(rc2.ymax, rc.ymax);
    ASSERT_EQ(r.ReadU8(), marker);
    Matrix m2 = r.ReadMatrix();
    ASSERT_EQ(m2.a, m.a);
    ASSERT_EQ(m2.b, m.b);
    ASSERT_EQ(m2.c, m.c);
    ASSERT_EQ(m2.d, m.d);
    ASSERT_EQ(m2.tx, m.tx);
    ASSERT_EQ(m2.ty, m.ty);
    ColorTransform cx2 = r.ReadColorTransform(alpha);
    ASSERT_EQ(cx2.redMul, cx.redMul);
    ASSERT_EQ(cx2.greenMul, cx.greenMul);
    ASSERT_EQ(cx2.blueMul, cx.blueMul);
    ASSERT_EQ(cx2.alphaMul, cx.alphaMul);
    ASSERT_EQ(cx2.redAdd, cx.redAdd);
    ASSERT_EQ(cx2.greenAdd, cx.greenAdd);
    ASSERT_EQ(cx2.blueAdd, cx.blueAdd);
    ASSERT_EQ(cx2.alphaAdd, cx.alphaAdd);
    SoundInfo si2;
    r.ReadSoundInfo(&si2);
    ASSERT_EQ(si2.syncFlags, si.syncFlags);
    ASSERT_EQ(si2.inPoint, si.inPoint);
    ASSERT_EQ(si2.outPoint, si.outPoint);
    ASSERT_EQ(si2.loopCount, si.loopCount);
    ASSERT_EQ(si2.envelopeCount, si.envelopeCount);
    for (int i = 0; i < si.envelopeCount; i++) {
      ASSERT_EQ(si2.envelope[i].position, si.envelope[i].position);
      ASSERT_EQ(si2.envelope[i].leftLevel, si.envelope[i].leftLevel);
      ASSERT_EQ(si2.envelope[i].rightLevel, si.envelope[i].rightLevel);
    }
    ASSERT_EQ(r.ReadU16(), 0xBEEF);
    ASSERT_FALSE(r.Overrun());
    ASSERT_EQ(r.Remaining(), 0u);
  }
}

TEST_F(StreamReaderRoundTrip, BitFields) {
  for (int iter = 0; iter < 2000; iter++) {
    std::vector<std::pair<int, uint32_t>> fields;
    BitWriter w;
    int count = std::uniform_int_distribution<int>(1, 40)(rng);
    for (int i = 0; i < count; i++) {
      int n = std::uniform_int_distribution<int>(0, 32)(rng);
      // Masks the value to n bits, as that is all the reader can return. Width 32 is handled
      // apart, because shifting a 32-bit value by 32 is undefined. For n = 0 the mask and the
      // value are 0.
      uint32_t v =
          n == 32 ? static_cast<uint32_t>(rng()) : static_cast<uint32_t>(rng()) & ((uint32_t{1} << n) - 1);
      fields.push_back({n, v});
      w.WriteUBits(v, n);
    }
    Bytes b = w.Take();
    StreamReader r = ReaderOver(b);
    for (auto [n, v] : fields) ASSERT_EQ(r.ReadUBits(n), v);
    ASSERT_FALSE(r.Overrun());
  }
}

// ---- Movie header ----

TEST(MovieHeaderTest, ParsesOnlyWhenComplete) {
  // Three widths for the frame rectangle, because it alone makes the header length vary. 11000
  // needs 15 signed bits, since 14 reach only 8191, and -2^30 needs 31.
  for (int nbits : {0, 15, 31}) {
    MovieBuilder mb(7);
    Rect frame{0, 0, 0, 0};
    if (nbits == 15) frame = Rect{0, 11000, 0, 8000};
    if (nbits == 31) frame = Rect{INT32_MIN / 2, 0, 0, INT32_MAX / 2};
    mb.SetFrameRect(frame);
    mb.SetFrameRate(0x1E00);
    mb.ShowFrame();
    mb.ShowFrame();
    Bytes movie = mb.Build();
    // 8 + ceil((5 + 4 nbits) / 8) + 4
    const uint32_t headerSize = 8 + (5 + 4 * nbits + 7) / 8 + 4;
    // The three sizes are 13, 21 and 29 bytes; the last is 8 + 17 + 4.
    if (nbits == 31) {
      EXPECT_EQ(headerSize, 29u);
    }
    // Each shorter prefix must ask for more bytes and not be called invalid, so that a loader can
    // go on waiting.
    for (uint32_t n = 0; n < headerSize; n++) {
      MovieHeader h;
      EXPECT_EQ(ParseMovieHeader(movie.data(), n, &h), HeaderStatus::kNeedMoreBytes)
          << nbits << " bits, " << n << " bytes";
    }
    MovieHeader h;
    ASSERT_EQ(ParseMovieHeader(movie.data(), headerSize, &h), HeaderStatus::kOk);
    EXPECT_FALSE(h.file.compressed);
    EXPECT_EQ(h.file.version, 7);
    // The total length is the one stated in the header. It covers the whole movie although only
    // the header bytes were passed in.
    EXPECT_EQ(h.file.totalLength, movie.size());
    EXPECT_EQ(h.frameRect.xmin, frame.xmin);
    EXPECT_EQ(h.frameRect.ymax, frame.ymax);
    EXPECT_EQ(h.frameRate, 0x1E00);
    EXPECT_EQ(h.frameCount, 2);
    EXPECT_EQ(h.frameStart, static_cast<int32_t>(headerSize));
    // 0x1E00 is 30.0 in 8.8 fixed point, and 1000 / 30 is cut to 33 milliseconds.
    EXPECT_EQ(h.FramePeriod(), 33);
  }
}

TEST(MovieHeaderTest, Rejects) {
  MovieBuilder mb;
  Bytes good = mb.Build();
  MovieHeader h;
  Bytes bad = good;
  bad[0] = 'x';
  // One wrong byte settles it: the parser rejects at once and does not wait for the rest of the
  // signature. Two correct bytes, further down, still leave the answer open.
  EXPECT_EQ(ParseMovieHeader(bad.data(), 1, &h), HeaderStatus::kInvalid) << "signature is case-sensitive";
  bad = good;
  bad[2] = 'S';
  EXPECT_EQ(ParseMovieHeader(bad.data(), 3, &h), HeaderStatus::kInvalid);
  EXPECT_EQ(ParseMovieHeader(good.data(), 2, &h), HeaderStatus::kNeedMoreBytes);

  MovieBuilder shortLength;
  // 7 is less than the eight bytes of the file header itself, so both parsers refuse it.
  shortLength.SetTotalLengthOverride(7);
  Bytes s = shortLength.Build();
  EXPECT_EQ(ParseMovieHeader(s.data(), static_cast<uint32_t>(s.size()), &h), HeaderStatus::kInvalid);
  FileHeader f;
  EXPECT_EQ(ParseFileHeader(s.data(), static_cast<uint32_t>(s.size()), &f), HeaderStatus::kInvalid);

  // A stated length too short for the movie header itself.
  MovieBuilder tiny;
  // 12 covers the eight-byte file header, but the smallest movie header takes 13: 8, then 1 for an
  // empty rectangle, then 4.
  tiny.SetTotalLengthOverride(12);
  Bytes t = tiny.Build();
  EXPECT_EQ(ParseMovieHeader(t.data(), static_cast<uint32_t>(t.size()), &h), HeaderStatus::kInvalid);
}

TEST(MovieHeaderTest, FrameRates) {
  struct Case {
    // The rate is 8.8 fixed point, so the period is 256000 / rate, rounded down: 0x1800 is 6144
    // and gives 41. A rate of 0 cannot be divided by and yields 83, the same as 12 frames per
    // second.
    uint16_t rate;
    int32_t period;
  } cases[] = {{0x0C00, 83}, {0x1E00, 33}, {0x1800, 41}, {0x0100, 1000}, {0x0001, 256000}, {0, 83}};
  for (const Case& c : cases) EXPECT_EQ(MovieHeader::FramePeriodFor(c.rate), c.period) << c.rate;

  MovieBuilder mb;
  mb.SetFrameRate(0);
  Bytes movie = mb.Build();
  MovieHeader h;
  ASSERT_EQ(ParseMovieHeader(movie.data(), static_cast<uint32_t>(movie.size()), &h), HeaderStatus::kOk);
  // The raw zero is kept in the field; the replacement period is applied only when FramePeriod is
  // asked.
  EXPECT_EQ(h.frameRate, 0) << "stored as read";
  EXPECT_EQ(h.FramePeriod(), 83);
}

TEST(MovieHeaderTest, CompressedSignature) {
  MovieBuilder mb(6);
  mb.ShowFrame();
  Bytes packed = mb.Build(true);
  FileHeader f;
  // The file header can be parsed from packed data without unpacking anything.
  ASSERT_EQ(ParseFileHeader(packed.data(), static_cast<uint32_t>(packed.size()), &f), HeaderStatus::kOk);
  EXPECT_TRUE(f.compressed);
  // The stated length is that of the uncompressed movie, so it is compared with a plain build from
  // the same builder and not with packed.size().
  EXPECT_EQ(f.totalLength, mb.Build().size());
}

}  // namespace
