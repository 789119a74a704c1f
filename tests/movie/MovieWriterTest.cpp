/*
 * Exercises a growing byte buffer with bit-level writes, and the code that builds small movies on
 * top of it: a JPEG shown as a shape, an MP3 as one event sound, and an MP3 as a stream of sound
 * blocks. Results are mostly checked by reading them back: Header parses the file header, WalkTags
 * cuts the rest into tags, and one helper per movie type compares the tag bodies. Stream feeds an
 * MP3 in pieces and drains the output after each, so that different chunkings can be compared byte
 * for byte. Tests that run out of memory use AllocFailAfter, whose setting outlives a test unless
 * it is reset.
 */
#include "movie/MovieWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "Mp3Fixture.h"
#include "foundation/ChunkAllocator.h"
#include "movie/MovieHeader.h"
#include "movie/ShapeReader.h"
#include "movie/StreamReader.h"
#include "support/TestClock.h"

namespace {

using Bytes = std::vector<uint8_t>;
using mp3fixture::HeaderFields;

// Returns a copy, which stays valid when the writer grows, is cleared or is destroyed.
Bytes Contents(const MovieWriter& w) {
  return Bytes(w.Data(), w.Data() + w.Length());
}

// Turns allocation failures off on scope exit. A failed ASSERT returns from the test at once, and
// without this the tests that follow would inherit the failing allocator.
struct AllocGuard {
  ~AllocGuard() { AllocFailAfter(-1); }
};

// ---- The writer ----

TEST(MovieWriter, EnsureRoomGrowthRule) {
  MovieWriter w;
  ASSERT_TRUE(w.EnsureRoom(1));
  EXPECT_EQ(w.Capacity(), 256u);  // at least 256

  Bytes fill(1024, 0xAB);
  MovieWriter doubles;
  // Filling the buffer exactly to its capacity leaves no room, so that asking for a single byte
  // forces the next growth step: 256, 512, 1024, 2048.
  doubles.WriteBytes(fill.data(), 256);
  ASSERT_TRUE(doubles.EnsureRoom(1));
  EXPECT_EQ(doubles.Capacity(), 512u);
  doubles.WriteBytes(fill.data(), 256);
  ASSERT_TRUE(doubles.EnsureRoom(1));
  EXPECT_EQ(doubles.Capacity(), 1024u);
  doubles.WriteBytes(fill.data(), 512);
  ASSERT_EQ(doubles.Length(), 1024u);
  ASSERT_TRUE(doubles.EnsureRoom(1));
  EXPECT_EQ(doubles.Capacity(), 2048u);  // a full 1024-byte buffer doubles
  EXPECT_EQ(Contents(doubles), Bytes(1024, 0xAB));

  // Too little after doubling: length + n + 1024.
  MovieWriter big;
  ASSERT_TRUE(big.EnsureRoom(300));
  EXPECT_EQ(big.Capacity(), 1324u);
  big.WriteBytes(fill.data(), 10);
  // The sum starts from the length, 10, not from the capacity. Doubling 1324 gives 2648, short of
  // the 3010 needed, so the second rule applies and gives 4034.
  ASSERT_TRUE(big.EnsureRoom(3000));
  EXPECT_EQ(big.Capacity(), 10u + 3000u + 1024u);

  // At 65536 bytes it still doubles; above that it grows by 65536.
  MovieWriter large;
  Bytes chunk(65536, 1);
  // An empty writer gets 0 + 64512 + 1024 = 65536, which puts the capacity exactly on the limit
  // between the two growth rules.
  ASSERT_TRUE(large.EnsureRoom(65536 - 1024));
  EXPECT_EQ(large.Capacity(), 65536u);
  large.WriteBytes(chunk.data(), 65536);
  ASSERT_TRUE(large.EnsureRoom(1));
  EXPECT_EQ(large.Capacity(), 131072u);
  large.WriteBytes(chunk.data(), 65536);
  ASSERT_EQ(large.Length(), 131072u);
  ASSERT_TRUE(large.EnsureRoom(1));
  EXPECT_EQ(large.Capacity(), 131072u + 65536u);
  ASSERT_TRUE(large.EnsureRoom(1000));  // room enough: no change
  EXPECT_EQ(large.Capacity(), 131072u + 65536u);
}

TEST(MovieWriter, OverflowAndOutOfMemoryFailStickily) {
  MovieWriter w;
  w.WriteU8(7);
  // Length 1 plus SIZE_MAX wraps to 0 in size_t arithmetic, so the request must be refused before
  // the sum is trusted.
  EXPECT_FALSE(w.EnsureRoom(SIZE_MAX));
  EXPECT_TRUE(w.Failed());
  w.WriteU32(0x12345678);
  EXPECT_EQ(w.Length(), 1u) << "writes after a failure do nothing";

  MovieWriter nearLimit;
  nearLimit.WriteU8(1);
  // One byte is already stored, so this request would exceed the limit by exactly one.
  EXPECT_FALSE(nearLimit.EnsureRoom(MovieWriter::kMaxLength));

  AllocGuard guard;
  MovieWriter oom;
  AllocFailAfter(0);
  oom.WriteU16(0xBEEF);
  AllocFailAfter(-1);
  EXPECT_TRUE(oom.Failed());
  // The two-byte write failed as a whole, with no first byte left behind.
  EXPECT_EQ(oom.Length(), 0u);
  oom.WriteU8(1);
  // Memory is available again, but the failure sticks until Clear, so a caller can write a whole
  // movie and test Failed once at the end.
  EXPECT_EQ(oom.Length(), 0u);
  oom.Clear();
  oom.WriteU8(1);
  EXPECT_EQ(oom.Length(), 1u);
}

TEST(MovieWriter, IntegersAndBits) {
  MovieWriter w;
  // Values wider than the field lose their upper bits: 0x1FF is stored as 0xFF. Whole integers go
  // out low byte first.
  w.WriteU8(0x1FF);
  w.WriteU16(0xA1B2);
  w.WriteU32(0x01020304);
  // Bit fields fill a byte from its top bit down: 101 followed by 11111 gives 10111111, or 0xBF.
  // The lone 1 bit that follows is padded to 0x80.
  w.WriteBits(0b101, 3);
  w.WriteBits(0b11111, 5);  // completes a byte
  w.WriteBits(0b1, 1);
  w.FlushBits();  // padded with zeros
  w.FlushBits();  // nothing pending
  w.WriteBits(0x3, 2);
  w.WriteU8(0x55);  // flushes the pending bits first
  // 32 bits come out with the high byte first, AB CD EF 12, the reverse of WriteU32. The
  // zero-width write after it adds nothing and leaves no pending byte.
  w.WriteBits(0xABCDEF12, 32);
  w.WriteBits(0xFFFF, 0);
  const Bytes expected = {0xFF, 0xB2, 0xA1, 0x04, 0x03, 0x02, 0x01, 0xBF,
                          0x80, 0xC0, 0x55, 0xAB, 0xCD, 0xEF, 0x12};
  EXPECT_EQ(Contents(w), expected);
}

TEST(MovieWriter, BitsFor) {
  // The result is the number of significant bits of an unsigned value: 255 takes 8 and 256 takes
  // 9. Zero takes none, and a set top bit does not make the value negative.
  const struct {
    uint32_t value;
    int bits;
  } cases[] = {
      {0, 0},           {1, 1}, {2, 2}, {3, 2}, {4, 3}, {255, 8}, {256, 9}, {57600, 16}, {0x80000000u, 32},
      {0xFFFFFFFFu, 32}};
  for (const auto& c : cases) EXPECT_EQ(MovieWriter::BitsFor(c.value), c.bits) << c.value;
}

TEST(MovieWriter, RectsReadBack) {
  const struct {
    Rect rect;
    // The width covers the largest coordinate plus a sign bit. 16384 is 2 to the 14th, which needs
    // 15 bits and so 16 with the sign.
    int nbits;
  } cases[] = {
      {{0, 20, 0, 20}, 15},          // at least 15 bits
      {{0, 0, 0, 0}, 15},            //
      {{0, 200, 0, 200}, 15},        //
      {{0, 12800, 0, 9600}, 15},     // 12800 needs 14 + 1
      {{0, 16384, 0, 20}, 16},       // 15 + 1
      {{0, 57600, 0, 57600}, 17},    //
      {{-70000, 5, -3, 70000}, 18},  // 70000 needs 17 + 1
      {{-(1 << 30), (1 << 30) - 1, 0, 1}, 31},
  };
  for (const auto& c : cases) {
    MovieWriter w;
    w.WriteRect(c.rect);
    const Bytes b = Contents(w);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b[0] >> 3, c.nbits);
    // A rectangle is a 5-bit width and four fields of that width, rounded up to whole bytes. With
    // 15 bits that is 65 bits, or 9 bytes.
    EXPECT_EQ(b.size(), (5u + 4u * c.nbits + 7u) / 8u);
    StreamReader r(b.data(), static_cast<uint32_t>(b.size()));
    const Rect got = r.ReadRect();
    EXPECT_FALSE(r.Overrun());
    EXPECT_EQ(got.xmin, c.rect.xmin);
    EXPECT_EQ(got.xmax, c.rect.xmax);
    EXPECT_EQ(got.ymin, c.rect.ymin);
    EXPECT_EQ(got.ymax, c.rect.ymax);
  }
  // Coordinates beyond 31 bits are clamped, not wrapped.
  MovieWriter w;
  w.WriteRect(Rect{INT32_MIN, INT32_MAX, 0, 0});
  const Bytes b = Contents(w);
  StreamReader r(b.data(), static_cast<uint32_t>(b.size()));
  const Rect got = r.ReadRect();
  // The 5-bit width field can say 31 at most, and a signed 31-bit number runs from -(2^30) to 2^30
  // - 1.
  EXPECT_EQ(got.xmin, -(1 << 30));
  EXPECT_EQ(got.xmax, (1 << 30) - 1);
}

TEST(MovieWriter, BitFieldsAndRectsRoundTripThroughTheReader) {
  // The fixed seed gives the same fields on every run, so a failure can be reproduced.
  std::mt19937 rng(20261231);
  for (int round = 0; round < 200; ++round) {
    struct Field {
      int kind;  // 0 bits, 1 rect, 2 u8, 3 u16
      uint32_t value;
      int n;
      Rect rect;
    };
    std::vector<Field> fields;
    MovieWriter w;
    const int count = 1 + static_cast<int>(rng() % 20);
    for (int i = 0; i < count; ++i) {
      Field f{static_cast<int>(rng() % 4), static_cast<uint32_t>(rng()), static_cast<int>(rng() % 33), {}};
      auto coord = [&] { return static_cast<int32_t>(rng() % 2000001) - 1000000; };
      // The corners are drawn independently, so xmin may exceed xmax; the writer has to store such
      // a rectangle as it is.
      f.rect = Rect{coord(), coord(), coord(), coord()};
      switch (f.kind) {
        case 0:
          w.WriteBits(f.value, f.n);
          break;
        case 1:
          w.WriteRect(f.rect);
          break;
        case 2:
          w.WriteU8(f.value);
          break;
        default:
          w.WriteU16(f.value);
          break;
      }
      fields.push_back(f);
    }
    // The last field may end in the middle of a byte, which has to be completed before the bytes
    // are copied.
    w.FlushBits();
    const Bytes b = Contents(w);
    StreamReader r(b.data(), static_cast<uint32_t>(b.size()));
    for (const Field& f : fields) {
      switch (f.kind) {
        case 0: {
          // The writer keeps the low n bits of the value, so the expectation is masked likewise.
          // 32 is handled apart because shifting a 32-bit value by 32 is undefined in C++.
          const uint32_t mask = f.n == 32 ? 0xFFFFFFFFu : (1u << f.n) - 1;
          ASSERT_EQ(r.ReadUBits(f.n), f.value & mask);
          break;
        }
        case 1: {
          const Rect got = r.ReadRect();
          r.AlignBits();  // the writer ends a rectangle on a whole byte
          ASSERT_EQ(got.xmin, f.rect.xmin);
          ASSERT_EQ(got.xmax, f.rect.xmax);
          ASSERT_EQ(got.ymin, f.rect.ymin);
          ASSERT_EQ(got.ymax, f.rect.ymax);
          break;
        }
        case 2:
          // No AlignBits is needed here: the reader skips the rest of a partly read byte by
          // itself, as the writer flushes pending bits before a whole byte.
          ASSERT_EQ(r.ReadU8(), f.value & 0xFF);
          break;
        default:
          ASSERT_EQ(r.ReadU16(), f.value & 0xFFFF);
          break;
      }
    }
    EXPECT_FALSE(r.Overrun());
  }
}

TEST(MovieWriter, TagHeaders) {
  MovieWriter w;
  w.BeginTag(9, false);
  w.WriteU8(1);
  w.WriteU8(2);
  w.WriteU8(3);
  w.EndTag();
  // The flag forces the long form even for a one-byte body: the length bits hold the marker 63 and
  // the real length follows in four bytes.
  w.BeginTag(21, true);
  w.WriteU8(0xEE);
  w.EndTag();
  w.BeginTag(1, false);
  w.EndTag();
  // 9 << 6 | 3 = 0x0243; 21 x 64 + 63 = 0x057F.
  const Bytes expected = {0x43, 0x02, 1, 2, 3, 0x7F, 0x05, 1, 0, 0, 0, 0xEE, 0x40, 0x00};
  EXPECT_EQ(Contents(w), expected);

  // A short tag whose body reaches 63 bytes becomes a long one.
  for (uint32_t bodyLength : {62u, 63u, 200u}) {
    MovieWriter t;
    // With a byte in front, the tag does not start at offset 0, which would show up a header or
    // length written at the wrong place.
    t.WriteU8(0x77);  // something before the tag
    t.BeginTag(12, false);
    for (uint32_t i = 0; i < bodyLength; ++i) t.WriteU8(i);
    t.EndTag();
    const Bytes b = Contents(t);
    StreamReader r(b.data(), static_cast<uint32_t>(b.size()));
    r.ReadU8();
    ASSERT_EQ(r.ReadTagHeader(), 12);
    EXPECT_EQ(r.Position() - r.TagStart(), bodyLength < 63 ? 2 : 6);
    EXPECT_EQ(r.TagEnd() - r.Position(), static_cast<int32_t>(bodyLength));
    EXPECT_EQ(r.TagEnd(), static_cast<int32_t>(b.size()));
    // When the header grows by four bytes the body has to end up four bytes further on; reading
    // every byte back shows that none was lost or overwritten.
    for (uint32_t i = 0; i < bodyLength; ++i) ASSERT_EQ(r.ReadU8(), i & 0xFF);
  }
}

TEST(MovieWriter, Mp3SoundFormatRateMap) {
  // The format byte holds the codec in its upper four bits, then two bits of rate index, one for
  // 16-bit samples and one for stereo: rate 2 in mono gives 0010 10 1 0, or 0x2A. Channel mode 3
  // is mono, the other modes count as stereo. Rates without an index of their own are mapped to
  // another one, as 48 and 32 kHz are to 3.
  struct Case {
    uint32_t versionBits, rateIndex, channelMode;
    int32_t rate;
    uint8_t format;
  };
  const Case cases[] = {
      {mp3fixture::kBitsMpeg1, 0, 0, 3, 0x2F},  // 44.1 kHz stereo
      {mp3fixture::kBitsMpeg1, 1, 3, 3, 0x2E},  // 48 kHz mono
      {mp3fixture::kBitsMpeg1, 2, 1, 3, 0x2F},  // 32 kHz joint stereo
      {mp3fixture::kBitsMpeg2, 0, 3, 2, 0x2A},  // 22.05 kHz stays 22.05 kHz
      {mp3fixture::kBitsMpeg2, 1, 2, 3, 0x2F},  {mp3fixture::kBitsMpeg2, 2, 3, 3, 0x2E},
      {mp3fixture::kBitsMpeg25, 0, 3, 1, 0x26},  // 11.025 kHz
      {mp3fixture::kBitsMpeg25, 1, 0, 2, 0x2B}, {mp3fixture::kBitsMpeg25, 2, 3, 3, 0x2E},
  };
  for (const Case& c : cases) {
    HeaderFields f;
    f.versionBits = c.versionBits;
    f.rateIndex = c.rateIndex;
    f.channelMode = c.channelMode;
    MpegFrameHeader h;
    ASSERT_TRUE(ParseMpegFrameHeader(mp3fixture::HeaderWord(f), &h));
    EXPECT_EQ(Mp3SoundRateIndex(h), c.rate);
    EXPECT_EQ(Mp3SoundFormat(h), c.format);
  }
}

// ---- Reading movies back ----

struct TagView {
  int32_t code;
  int32_t start;
  int32_t body;
  int32_t end;
};

// The tags from `from` on, up to and including an End tag; the reader must
// find every tag complete.
std::vector<TagView> WalkTags(const Bytes& movie, int32_t from) {
  std::vector<TagView> tags;
  StreamReader r(movie.data(), static_cast<uint32_t>(movie.size()));
  r.SetPosition(from);
  for (;;) {
    const int32_t code = r.ReadTagHeader();
    // A negative code means that no complete tag could be read. The list then ends without an End
    // tag, which the callers notice when they compare the codes.
    if (code < 0) break;
    tags.push_back({code, r.TagStart(), r.Position(), r.TagEnd()});
    // Jumps by the length in the header, so the walk does not depend on what a body contains.
    r.SetPosition(r.TagEnd());
    if (code == 0) break;
  }
  return tags;
}

std::vector<int32_t> Codes(const std::vector<TagView>& tags) {
  std::vector<int32_t> codes;
  for (const TagView& t : tags) codes.push_back(t.code);
  return codes;
}

MovieHeader Header(const Bytes& movie) {
  MovieHeader h;
  // EXPECT is used throughout these helpers because ASSERT can appear only in functions that
  // return void. Where later steps depend on a check, the helper returns early instead.
  EXPECT_EQ(ParseMovieHeader(movie.data(), static_cast<uint32_t>(movie.size()), &h), HeaderStatus::kOk);
  EXPECT_FALSE(h.file.compressed);
  EXPECT_EQ(h.file.version, 6);
  EXPECT_EQ(h.file.totalLength, movie.size());
  return h;
}

// ---- JPEG movie ----

Bytes EncodeJpeg(int width, int height) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  // The error handler must be in place before jpeg_create_compress, which may already report an
  // error through it.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Starting from a null pointer and size 0, the library allocates the buffer and replaces it as
  // it grows. Both variables are final only after jpeg_finish_compress, and the caller has to free
  // the memory.
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  // The colour space must be set before jpeg_set_defaults, which derives its settings from it.
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 50, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      row[x * 3] = static_cast<uint8_t>(x);
      row[x * 3 + 1] = static_cast<uint8_t>(y);
      row[x * 3 + 2] = 128;
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  Bytes result(out, out + size);
  free(out);
  jpeg_destroy_compress(&info);
  return result;
}

// Collects what the shape reader reports. CheckJpegMovie looks at the fills recorded here and
// takes the edges from ReadRecord instead.
class RecordingSink : public ShapeSink {
 public:
  bool FillStyleMade(int32_t index, const FillStyle& fill) override {
    fills.push_back(fill);
    return true;
  }
  bool LineStyleMade(int32_t, const LineStyle&) override {
    ++lines;
    return true;
  }
  void NewStyles(int32_t) override {}
  void MoveTo(const Point& p) override { moves.push_back(p); }
  void Segment(const ShapeSegment& s) override { segments.push_back(s); }
  std::vector<FillStyle> fills;
  int lines = 0;
  std::vector<Point> moves;
  std::vector<ShapeSegment> segments;
};

// Checks the whole JPEG movie and returns its frame rectangle.
Rect CheckJpegMovie(const Bytes& movie, const Bytes& jpeg) {
  const MovieHeader h = Header(movie);
  // 0x0C00 is 12 frames per second in 8.8 fixed point.
  EXPECT_EQ(h.frameRate, 0x0C00);
  EXPECT_EQ(h.frameCount, 1);
  EXPECT_EQ(h.frameRect.xmin, 0);
  EXPECT_EQ(h.frameRect.ymin, 0);
  const std::vector<TagView> tags = WalkTags(movie, h.frameStart);
  EXPECT_EQ(Codes(tags), (std::vector<int32_t>{21, 2, 26, 1, 0}));
  // Everything below indexes the tags, so a wrong count ends the check here, after it has been
  // reported.
  if (tags.size() != 5) return h.frameRect;
  EXPECT_EQ(tags.back().end, static_cast<int32_t>(movie.size()));

  // DefineBitsJPEG2: id 1, an empty table stream, the whole file.
  const TagView& bits = tags[0];
  EXPECT_EQ(bits.body - bits.start, 6);
  Bytes body(movie.begin() + bits.body, movie.begin() + bits.end);
  Bytes expected = {1, 0, 0xFF, 0xD9, 0xFF, 0xD8};
  expected.insert(expected.end(), jpeg.begin(), jpeg.end());
  EXPECT_EQ(body, expected);

  // DefineShape: id 2, the frame as bounds, the bitmap rectangle.
  const TagView& shape = tags[1];
  EXPECT_EQ(shape.body - shape.start, 6);
  // The reader is bounded by the end of this tag, so a shape that runs on too long shows as an
  // overrun instead of reading into the next tag.
  StreamReader r(movie.data(), static_cast<uint32_t>(shape.end));
  r.SetPosition(shape.body);
  EXPECT_EQ(r.ReadU16(), 2);
  const Rect bounds = r.ReadRect();
  EXPECT_EQ(bounds.xmax, h.frameRect.xmax);
  EXPECT_EQ(bounds.ymax, h.frameRect.ymax);
  RecordingSink sink;
  ShapeReader shapes(movie.data() + r.Position(), static_cast<uint32_t>(shape.end - r.Position()), Matrix{},
                     &sink);
  EXPECT_TRUE(shapes.ReadStyles());
  EXPECT_EQ(shapes.FillCount(), 2);
  EXPECT_EQ(shapes.LineCount(), 0);
  EXPECT_EQ(shapes.FillBits(), 2);
  EXPECT_EQ(shapes.LineBits(), 0);
  EXPECT_EQ(sink.fills.size(), 2u);
  // The first fill names id 0xFFFF, which no tag in this movie defines; the second names the
  // bitmap defined as id 1. The edges use the second.
  const uint16_t ids[2] = {0xFFFF, 1};
  for (size_t i = 0; i < sink.fills.size() && i < 2; ++i) {
    EXPECT_EQ(sink.fills[i].type, 0x41);
    EXPECT_EQ(sink.fills[i].bitmapId, ids[i]);
    // A scale of 20 in 16.16 fixed point: one bitmap pixel covers 20 twips, which is one pixel on
    // the stage.
    EXPECT_EQ(sink.fills[i].styleMatrix.a, 20 << 16);
    EXPECT_EQ(sink.fills[i].styleMatrix.d, 20 << 16);
    EXPECT_EQ(sink.fills[i].styleMatrix.b, 0);
    EXPECT_EQ(sink.fills[i].styleMatrix.c, 0);
    EXPECT_EQ(sink.fills[i].styleMatrix.tx, 0);
    EXPECT_EQ(sink.fills[i].styleMatrix.ty, 0);
  }
  const int32_t w = h.frameRect.xmax, ht = h.frameRect.ymax;
  ShapeSegment seg;
  EXPECT_EQ(shapes.ReadRecord(&seg), ShapeReader::kMoveTo | ShapeReader::kFill1);
  EXPECT_EQ(shapes.CurrentPoint().x, w);
  EXPECT_EQ(shapes.CurrentPoint().y, ht);
  // Styles are counted from 1, with 0 for none, so 2 is the fill with the real bitmap. It is also
  // why the fill index takes two bits.
  EXPECT_EQ(shapes.Fill1(), 2);
  EXPECT_EQ(shapes.Fill0(), 0);
  // The path starts in the bottom right corner and runs left, up, right and down, so that the last
  // edge closes the rectangle at its starting point.
  const Point corners[4] = {{0, ht}, {0, 0}, {w, 0}, {w, ht}};
  for (const Point& corner : corners) {
    EXPECT_EQ(shapes.ReadRecord(&seg), ShapeReader::kEdge);
    EXPECT_TRUE(seg.straight);
    EXPECT_EQ(seg.end.x, corner.x);
    EXPECT_EQ(seg.end.y, corner.y);
    EXPECT_EQ(seg.fill1, 2);
  }
  EXPECT_EQ(shapes.ReadRecord(&seg), ShapeReader::kShapeEnd);
  EXPECT_FALSE(shapes.Reader().Overrun());

  // PlaceObject2: flags 0x02, depth 1, character 2.
  const Bytes place(movie.begin() + tags[2].body, movie.begin() + tags[2].end);
  EXPECT_EQ(place, (Bytes{0x02, 1, 0, 2, 0}));
  // ShowFrame has no body, so the tag is just its two-byte header.
  EXPECT_EQ(tags[3].end - tags[3].start, 2);
  return h.frameRect;
}

TEST(JpegMovie, FrameIsTheImageInTwips) {
  const Bytes jpeg = EncodeJpeg(640, 480);
  MovieWriter w;
  ASSERT_TRUE(WriteJpegMovie(jpeg.data(), jpeg.size(), &w));
  const Rect frame = CheckJpegMovie(Contents(w), jpeg);
  EXPECT_EQ(frame.xmax, 640 * 20);
  EXPECT_EQ(frame.ymax, 480 * 20);
}

TEST(JpegMovie, WideImagesAreCappedAt2880Pixels) {
  struct Case {
    int width, height;
    // Width and height are capped separately, without keeping the proportions: 4000 x 8 pixels
    // would be 80000 x 160 twips and becomes 57600 x 160.
    int32_t twipsWide, twipsHigh;
  };
  const Case cases[] = {
      {4000, 8, 57600, 160},
      {2879, 2880, 57580, 57600},  // 57580 is kept; 57600 is not above 57596
      {1, 2881, 20, 57600},
  };
  for (const Case& c : cases) {
    const Bytes jpeg = EncodeJpeg(c.width, c.height);
    MovieWriter w;
    ASSERT_TRUE(WriteJpegMovie(jpeg.data(), jpeg.size(), &w));
    const Rect frame = CheckJpegMovie(Contents(w), jpeg);
    EXPECT_EQ(frame.xmax, c.twipsWide) << c.width;
    EXPECT_EQ(frame.ymax, c.twipsHigh) << c.height;
  }
}

TEST(JpegMovie, UnreadableHeadersWriteNothing) {
  const Bytes jpeg = EncodeJpeg(64, 48);
  MovieWriter w;
  w.WriteU8(0x5A);  // what was there stays
  // Each cut ends the file before the image size can be read. The movie's frame depends on that
  // size, so nothing may be written until it is known.
  for (size_t cut : {size_t{0}, size_t{2}, size_t{20}, size_t{100}}) {
    ASSERT_LT(cut, jpeg.size());
    EXPECT_FALSE(WriteJpegMovie(jpeg.data(), cut, &w)) << cut;
    EXPECT_EQ(w.Length(), 1u);
  }
  const Bytes garbage(500, 0x33);
  EXPECT_FALSE(WriteJpegMovie(garbage.data(), garbage.size(), &w));
  EXPECT_FALSE(WriteJpegMovie(nullptr, 0, &w));
  EXPECT_EQ(Contents(w), Bytes{0x5A});
  // Refused input is not a writer failure: the writer keeps its earlier byte and remains usable.
  EXPECT_FALSE(w.Failed());
}

TEST(JpegMovie, OutOfMemoryWritesNothing) {
  AllocGuard guard;
  const Bytes jpeg = EncodeJpeg(32, 32);
  MovieWriter reference;
  ASSERT_TRUE(WriteJpegMovie(jpeg.data(), jpeg.size(), &reference));
  // Lets k allocations succeed and fails the next one, which moves the failure through the
  // function step by step. Once k is large enough the call succeeds, and its output must equal the
  // reference.
  for (int64_t k = 0; k < 4; ++k) {
    MovieWriter w;
    AllocFailAfter(k);
    const bool ok = WriteJpegMovie(jpeg.data(), jpeg.size(), &w);
    AllocFailAfter(-1);
    if (ok) {
      EXPECT_EQ(Contents(w), Contents(reference));
    } else {
      // A failure halfway must take back what was already written, so the caller never sees part
      // of a movie.
      EXPECT_EQ(w.Length(), 0u) << k;
    }
  }
}

// ---- Event-sound movie ----

HeaderFields Frame(uint32_t versionBits, uint32_t bitrateIndex, uint32_t rateIndex, uint32_t padding,
                   uint32_t channelMode) {
  HeaderFields f;
  f.versionBits = versionBits;
  f.bitrateIndex = bitrateIndex;
  f.rateIndex = rateIndex;
  f.padding = padding;
  f.channelMode = channelMode;
  return f;
}

// The fields in the order in which the tag stores them. The seek count belongs to the MP3 data,
// and data holds what follows it.
struct DefineSoundFields {
  uint16_t id;
  uint8_t format;
  uint32_t samples;
  uint16_t seek;
  Bytes data;
};

DefineSoundFields ReadEventSoundMovie(const Bytes& movie) {
  const MovieHeader h = Header(movie);
  EXPECT_EQ(h.frameRect.xmax, 20);
  EXPECT_EQ(h.frameRect.ymax, 20);
  EXPECT_EQ(h.frameRate, 0x0C00);
  EXPECT_EQ(h.frameCount, 1);
  const std::vector<TagView> tags = WalkTags(movie, h.frameStart);
  EXPECT_EQ(Codes(tags), (std::vector<int32_t>{14, 0}));
  // Zeroed so that an early return gives values that do not match the callers' expectations.
  DefineSoundFields f{};
  if (tags.size() != 2) return f;
  EXPECT_EQ(tags[0].body - tags[0].start, 6);
  StreamReader r(movie.data(), static_cast<uint32_t>(tags[0].end));
  r.SetPosition(tags[0].body);
  f.id = r.ReadU16();
  f.format = r.ReadU8();
  f.samples = r.ReadU32();
  f.seek = r.ReadU16();
  f.data.assign(movie.begin() + r.Position(), movie.begin() + tags[0].end);
  return f;
}

TEST(EventSoundMovie, SoundStartsAtTheFirstFrameAfterAnId3Tag) {
  Bytes mp3;
  mp3fixture::AppendId3(&mp3, Bytes(13, 0x41));  // 23 bytes: the frames start off the 4-byte grid
  const size_t audioStart = mp3.size();
  // Every second frame is padded, so frame lengths alternate and the sample count cannot be
  // derived by dividing by a fixed length.
  for (int i = 0; i < 5; ++i) mp3fixture::AppendFrame(&mp3, Frame(mp3fixture::kBitsMpeg1, 9, 0, i & 1, 1));
  mp3.insert(mp3.end(), {'T', 'A', 'G', 0});  // trailing bytes stay with the sound
  MovieWriter w;
  ASSERT_TRUE(WriteEventSoundMovie(mp3.data(), mp3.size(), &w));
  const DefineSoundFields f = ReadEventSoundMovie(Contents(w));
  EXPECT_EQ(f.id, 1);
  EXPECT_EQ(f.format, 0x2F);  // MP3, 44.1 kHz, 16-bit, stereo
  // Samples come from counting frames, 1152 for each MPEG-1 frame. The four trailing bytes add
  // none, although they stay in the data.
  EXPECT_EQ(f.samples, 5u * 1152u);
  EXPECT_EQ(f.seek, 0);
  EXPECT_EQ(f.data, Bytes(mp3.begin() + static_cast<long>(audioStart), mp3.end()));
}

TEST(EventSoundMovie, FormatAndSamplesPerVersion) {
  struct Case {
    HeaderFields frame;
    int frames;
    uint8_t format;
    uint32_t samples;
  };
  const Case cases[] = {
      {Frame(mp3fixture::kBitsMpeg2, 8, 0, 0, 3), 3, 0x2A, 3 * 576},    // 22.05 kHz mono
      {Frame(mp3fixture::kBitsMpeg25, 4, 0, 0, 3), 4, 0x26, 4 * 576},   // 11.025 kHz mono
      {Frame(mp3fixture::kBitsMpeg1, 14, 2, 1, 0), 2, 0x2F, 2 * 1152},  // 1441-byte frames
  };
  for (const Case& c : cases) {
    Bytes mp3(8, 0);  // junk before the first header, on the 4-byte grid
    for (int i = 0; i < c.frames; ++i) mp3fixture::AppendFrame(&mp3, c.frame);
    mp3.resize(mp3.size() - 1);  // the last frame is cut short: its samples are not counted
    MovieWriter w;
    ASSERT_TRUE(WriteEventSoundMovie(mp3.data(), mp3.size(), &w));
    const DefineSoundFields f = ReadEventSoundMovie(Contents(w));
    EXPECT_EQ(f.format, c.format);
    // An MPEG-1 frame holds 1152 samples and the lower versions 576, so the incomplete last frame
    // takes off that much: the first case gives 3 * 576 - 576 = 1152. The bytes of the cut frame
    // are still in the data checked below.
    EXPECT_EQ(f.samples, c.samples - (c.frame.versionBits == mp3fixture::kBitsMpeg1 ? 1152u : 576u));
    EXPECT_EQ(f.data, Bytes(mp3.begin() + 8, mp3.end()));
  }
}

TEST(EventSoundMovie, NoFrameHeaderWritesNothing) {
  Bytes junk(4000, 0xFF);  // all sync bits, but never a valid header
  MovieWriter w;
  EXPECT_FALSE(WriteEventSoundMovie(junk.data(), junk.size(), &w));
  // The pointer is valid but the length is 0, so no byte may be read.
  EXPECT_FALSE(WriteEventSoundMovie(junk.data(), 0, &w));
  EXPECT_EQ(w.Length(), 0u);
}

// ---- Streaming-sound movie ----

struct StreamResult {
  Bytes movie;
  // Running totals of the output, one per piece fed, which show when each frame came out.
  std::vector<uint32_t> lengthsAfterFeeds;
};

// Feeds `mp3` in pieces of the given sizes (repeated), collecting the output
// after every piece as the loader would, then finishes.
StreamResult Stream(const Bytes& mp3, const std::vector<size_t>& pieces) {
  StreamingSoundMovie s;
  StreamResult result;
  size_t at = 0, i = 0;
  while (at < mp3.size()) {
    // The piece sizes are used in turn and start over at the end of the list; the last piece is
    // cut to what remains.
    const size_t n = std::min(pieces[i++ % pieces.size()], mp3.size() - at);
    EXPECT_TRUE(s.Feed(mp3.data() + at, n));
    at += n;
    result.movie.insert(result.movie.end(), s.Output(), s.Output() + s.OutputLength());
    // Without clearing, the next round would collect the same bytes again.
    s.ClearOutput();
    result.lengthsAfterFeeds.push_back(static_cast<uint32_t>(result.movie.size()));
  }
  EXPECT_TRUE(s.Finish());
  result.movie.insert(result.movie.end(), s.Output(), s.Output() + s.OutputLength());
  s.ClearOutput();
  EXPECT_EQ(s.TotalLength(), result.movie.size());
  // The length field sits in the header, which was handed out long before the total was known. It
  // can only be filled in afterwards, in the collected copy.
  StreamingSoundMovie::PatchTotalLength(result.movie.data(), result.movie.size(), s.TotalLength());
  return result;
}

// Checks the layout and returns the frames' bytes, one entry per block.
std::vector<Bytes> ReadStreamingMovie(const Bytes& movie, uint16_t rate, uint8_t format, uint16_t samples) {
  std::vector<Bytes> frames;
  const MovieHeader h = Header(movie);
  EXPECT_EQ(h.frameRect.xmax, 200);
  EXPECT_EQ(h.frameRect.ymax, 200);
  EXPECT_EQ(h.frameRate, rate);
  // The frame count is the same 1000 for any length of sound, since the header goes out before the
  // number of MPEG frames is known.
  EXPECT_EQ(h.frameCount, 1000);
  EXPECT_EQ(movie[StreamingSoundMovie::kFrameRateOffset], rate & 0xFF);
  EXPECT_EQ(movie[StreamingSoundMovie::kFrameRateOffset + 1], rate >> 8);
  const std::vector<TagView> tags = WalkTags(movie, h.frameStart);
  EXPECT_GE(tags.size(), 2u);
  if (tags.size() < 2) return frames;
  EXPECT_EQ(tags.back().code, 0);
  EXPECT_EQ(tags.back().end, static_cast<int32_t>(movie.size()));
  EXPECT_EQ(tags[0].code, 18);
  const Bytes head(movie.begin() + tags[0].body, movie.begin() + tags[0].end);
  // The format byte appears twice, for playback and for the stream, followed by the samples per
  // block, low byte first, and two zero bytes.
  EXPECT_EQ(head,
            (Bytes{format, format, static_cast<uint8_t>(samples), static_cast<uint8_t>(samples >> 8), 0, 0}));
  // Then a SoundStreamBlock and a ShowFrame for every frame.
  EXPECT_EQ((tags.size() - 2) % 2, 0u);
  // The pairs lie between the head tag and the End tag; the bound i + 1 leaves out the latter.
  for (size_t i = 1; i + 1 < tags.size(); i += 2) {
    const TagView& block = tags[i];
    EXPECT_EQ(block.code, 19);
    EXPECT_EQ(block.body - block.start, 6);
    EXPECT_EQ(tags[i + 1].code, 1);
    StreamReader r(movie.data(), static_cast<uint32_t>(block.end));
    r.SetPosition(block.body);
    // Both leading fields of a block hold the sample count of one MPEG frame; the frame itself
    // starts right after them.
    EXPECT_EQ(r.ReadU16(), samples);
    EXPECT_EQ(r.ReadU16(), samples);
    frames.emplace_back(movie.begin() + r.Position(), movie.begin() + block.end);
  }
  return frames;
}

std::vector<Bytes> SplitFrames(const Bytes& frames) {
  std::vector<Bytes> out;
  size_t at = 0;
  MpegFrameHeader h;
  // Expects whole frames placed back to back and stops at the first position without a valid
  // header.
  while (at + 4 <= frames.size() && ParseMpegFrameHeader(frames.data() + at, &h)) {
    out.emplace_back(frames.begin() + at, frames.begin() + at + h.FrameBytes());
    at += h.FrameBytes();
  }
  return out;
}

TEST(StreamingSoundMovie, OneBlockAndOneFramePerMpegFrameInAnyChunking) {
  // Fixes the time the movie sees, so that StartTime can be compared with an exact value below.
  TestClock clock(4242);
  ScopedClock scoped(&clock);
  Bytes mp3;
  for (int i = 0; i < 12; ++i)
    mp3fixture::AppendFrame(&mp3, Frame(mp3fixture::kBitsMpeg1, 9, 0, i % 3 == 0, 1),
                            static_cast<uint8_t>(i + 1));
  const std::vector<Bytes> expected = SplitFrames(mp3);
  ASSERT_EQ(expected.size(), 12u);
  // 44100 x 256 / 1152 = 9800: 38.28 frames per second, one MPEG frame each.
  constexpr uint16_t kRate = 9800;

  const StreamResult whole = Stream(mp3, {mp3.size()});
  EXPECT_EQ(ReadStreamingMovie(whole.movie, kRate, 0x2F, 1152), expected);
  // The MP3 is 8 * 417 + 4 * 418 = 5008 bytes long. The sizes cover single bytes, pieces of about
  // one frame, 5001, which leaves seven bytes for a second feed, and 7000, which takes everything
  // at once.
  const std::vector<std::vector<size_t>> chunkings = {{1},       {3},    {417},  {418},
                                                      {4999, 1}, {7000}, {5001}, {2, 9, 700}};
  for (const auto& pieces : chunkings) {
    const StreamResult r = Stream(mp3, pieces);
    EXPECT_EQ(r.movie, whole.movie) << "piece " << pieces[0];
  }
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<size_t> pieces;
    for (int i = 0; i < 8; ++i) pieces.push_back(1 + rng() % 3000);
    EXPECT_EQ(Stream(mp3, pieces).movie, whole.movie);
  }

  StreamingSoundMovie s;
  s.Feed(mp3.data(), 10);
  // Ten bytes contain the first frame's header but not the whole frame, and the movie does not
  // start before a frame is complete.
  EXPECT_FALSE(s.Started());
  s.Feed(mp3.data() + 10, expected[0].size() - 10);
  EXPECT_TRUE(s.Started());
  EXPECT_EQ(s.StartTime(), 4242u);
  EXPECT_EQ(s.Frames(), 1);
}

TEST(StreamingSoundMovie, FramesAppearAsSoonAsTheyAreComplete) {
  Bytes mp3;
  for (int i = 0; i < 3; ++i)
    mp3fixture::AppendFrame(&mp3, Frame(mp3fixture::kBitsMpeg2, 8, 0, 0, 3));  // 208 each
  // The running input is 308, 415, 416, 516 and 624 bytes. The second frame ends at 416, so the
  // second piece stops one byte short of it and the single byte after that releases the block.
  const StreamResult r = Stream(mp3, {208 + 100, 107, 1, 100, 108});
  // 8 + 9 (rect) + 4 = 21 header bytes; the head tag is 2 + 6; a block is
  // 6 + 4 + 208 and a ShowFrame 2.
  const uint32_t head = 21 + 8, frame = 6 + 4 + 208 + 2;
  EXPECT_EQ(r.lengthsAfterFeeds, (std::vector<uint32_t>{head + frame, head + frame, head + 2 * frame,
                                                        head + 2 * frame, head + 3 * frame}));
  // The final 2 bytes are the End tag that Finish adds.
  EXPECT_EQ(r.movie.size(), head + 3 * frame + 2);
  // 22050 x 256 / 576 = 9800 again.
  EXPECT_EQ(ReadStreamingMovie(r.movie, 9800, 0x2A, 576).size(), 3u);
}

TEST(StreamingSoundMovie, LongestValidFramesAreKept) {
  Bytes mp3;
  const HeaderFields longest = Frame(mp3fixture::kBitsMpeg1, 14, 2, 1, 0);  // 1441 bytes
  const HeaderFields long1153 = Frame(mp3fixture::kBitsMpeg1, 13, 2, 1, 0);
  for (int i = 0; i < 4; ++i)
    mp3fixture::AppendFrame(&mp3, i & 1 ? long1153 : longest, static_cast<uint8_t>(i));
  const std::vector<Bytes> expected = SplitFrames(mp3);
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(expected[0].size(), 1441u);
  // 32000 x 256 / 1152 = 7111.1
  EXPECT_EQ(ReadStreamingMovie(Stream(mp3, {100}).movie, 7111, 0x2F, 1152), expected);
}

TEST(StreamingSoundMovie, ResyncsAfterBadHeadersAndSkipsAnId3Tag) {
  const HeaderFields f = Frame(mp3fixture::kBitsMpeg1, 9, 0, 0, 3);
  Bytes inTag;  // a whole valid frame inside the tag must not become a block
  mp3fixture::AppendFrame(&inTag, f, 0xEE);
  inTag.resize(inTag.size() + 3, 0);
  Bytes mp3;
  mp3fixture::AppendId3(&mp3, inTag);
  const size_t tagBytes = mp3.size();
  Bytes frames;
  mp3fixture::AppendFrame(&frames, f, 1);
  mp3.insert(mp3.end(), frames.end() - 417, frames.end());
  const Bytes junk = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xE0, 0x12};  // layer I, nothing, reserved layer
  mp3.insert(mp3.end(), junk.begin(), junk.end());
  Bytes rest;
  mp3fixture::AppendFrame(&rest, f, 2);
  mp3fixture::AppendFrame(&rest, f, 3);
  mp3.insert(mp3.end(), rest.begin(), rest.end());
  mp3.insert(mp3.end(), {0xFF, 0xFB, 0x90});  // a header cut short at the end

  // Pieces of one byte split the tag, the junk and each header at every possible place; the last
  // size feeds everything at once.
  for (size_t piece : {size_t{1}, size_t{5}, size_t{64}, mp3.size()}) {
    StreamingSoundMovie s;
    Bytes movie;
    for (size_t at = 0; at < mp3.size(); at += piece) {
      ASSERT_TRUE(s.Feed(mp3.data() + at, std::min(piece, mp3.size() - at)));
      movie.insert(movie.end(), s.Output(), s.Output() + s.OutputLength());
      s.ClearOutput();
    }
    ASSERT_TRUE(s.Finish());
    movie.insert(movie.end(), s.Output(), s.Output() + s.OutputLength());
    StreamingSoundMovie::PatchTotalLength(movie.data(), movie.size(), s.TotalLength());
    EXPECT_EQ(s.Frames(), 3);
    // Skipped bytes are the ID3 tag, the eight junk bytes and the three bytes of the unfinished
    // header, which can be given up only when Finish says that no more input will come.
    EXPECT_EQ(s.SkippedBytes(), tagBytes + junk.size() + 3);
    const std::vector<Bytes> got = ReadStreamingMovie(movie, 9800, 0x2E, 1152);
    ASSERT_EQ(got.size(), 3u) << piece;
    // Byte 4 is the first after the MPEG header and carries the fill value given to AppendFrame.
    // 0xEE here would mean that the frame inside the tag had been taken.
    EXPECT_EQ(got[0][4], 1);
    EXPECT_EQ(got[1][4], 2);
    EXPECT_EQ(got[2][4], 3);
  }
}

TEST(StreamingSoundMovie, NoFramesWritesNothing) {
  StreamingSoundMovie s;
  const Bytes junk(12000, 0x00);
  EXPECT_TRUE(s.Feed(junk.data(), junk.size()));
  EXPECT_TRUE(s.Finish());
  EXPECT_FALSE(s.Started());
  // Finish adds an End tag only to a movie that has started, so the total stays 0 and there is no
  // header to patch.
  EXPECT_EQ(s.TotalLength(), 0u);
  EXPECT_EQ(s.SkippedBytes(), 12000u);
  EXPECT_TRUE(s.Finish());               // once is enough
  EXPECT_TRUE(s.Feed(junk.data(), 10));  // after the end: ignored
  EXPECT_EQ(s.TotalLength(), 0u);
}

TEST(StreamingSoundMovie, OutOfMemoryEndsTheMovieOnATagBoundary) {
  AllocGuard guard;
  Bytes mp3;
  for (int i = 0; i < 40; ++i) mp3fixture::AppendFrame(&mp3, Frame(mp3fixture::kBitsMpeg1, 9, 0, 0, 0));
  int failures = 0;
  for (int64_t k = 0; k < 8; ++k) {
    StreamingSoundMovie s;
    Bytes movie;
    // 1000 bytes hold two whole frames of 417, so the header and the first blocks are out before
    // any allocation is made to fail.
    ASSERT_TRUE(s.Feed(mp3.data(), 1000));
    movie.insert(movie.end(), s.Output(), s.Output() + s.OutputLength());
    s.ClearOutput();
    // The rest in one piece: the output buffer has to grow.
    AllocFailAfter(k);
    const bool ok = s.Feed(mp3.data() + 1000, mp3.size() - 1000);
    AllocFailAfter(-1);
    // What was completed before the failure can still be collected, and is needed for the tag walk
    // below.
    movie.insert(movie.end(), s.Output(), s.Output() + s.OutputLength());
    s.ClearOutput();
    s.Finish();
    movie.insert(movie.end(), s.Output(), s.Output() + s.OutputLength());
    if (ok) {
      // With k beyond the number of allocations made nothing fails, and all frames must be there.
      EXPECT_EQ(s.Frames(), 40);
      continue;
    }
    ++failures;
    EXPECT_TRUE(s.Failed());
    EXPECT_LT(s.Frames(), 40);
    EXPECT_FALSE(s.Feed(mp3.data(), 500));
    // The bytes written walk as whole tags up to the end, without an End tag.
    ASSERT_GE(movie.size(), 29u);
    StreamReader r(movie.data(), static_cast<uint32_t>(movie.size()));
    r.SetPosition(29);
    int blocks = 0;
    while (r.Position() < static_cast<int32_t>(movie.size())) {
      const int32_t code = r.ReadTagHeader();
      // A negative code would be a tag cut short and 0 an End tag; neither may follow a failure.
      ASSERT_GT(code, 0);
      blocks += code == 19;
      r.SetPosition(r.TagEnd());
    }
    // A frame counts only once its block is written, so the counter agrees with the tags even
    // after the failure.
    EXPECT_EQ(blocks, s.Frames());
  }
  // Makes sure that at least one round really ran out of memory; otherwise the checks above would
  // have proved nothing.
  EXPECT_GT(failures, 0);
}

}  // namespace
