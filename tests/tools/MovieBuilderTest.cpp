/*
 * Checks the writing side of the movie format, from single bits up to whole files. BitWriter
 * output is compared with bytes worked out by hand, while movies and shapes from MovieBuilder and
 * ShapeBuilder are read back through ParseMovieHeader, StreamReader and ShapeReader. Those tests
 * follow one path: add tags, Build, parse the header, move to frameStart, then walk the tags. They
 * therefore depend on writer and readers agreeing on the layout.
 */
#include "tools/moviebuild/MovieBuilder.h"

#include <gtest/gtest.h>

#include <vector>

#include "movie/MovieHeader.h"
#include "movie/ShapeReader.h"
#include "movie/StreamReader.h"
#include "tools/moviebuild/BitWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(BitWriterTest, BitCounts) {
  struct U {
    uint32_t v;
    int bits;
  } us[] = {{0, 0}, {1, 1}, {2, 2}, {255, 8}, {256, 9}, {0xFFFFFFFF, 32}};
  for (const U& u : us) EXPECT_EQ(BitWriter::UBitsFor(u.v), u.bits) << u.v;
  // Signed widths include the sign bit, so 15 needs 5 bits (01111) and 16 needs 6, while -16 still
  // fits in 5 (10000). -1 is a single 1 bit, and 0 takes no bits at all.
  struct S {
    int32_t v;
    int bits;
  } ss[] = {{0, 0}, {1, 2}, {-1, 1}, {-2, 2}, {15, 5}, {-16, 5}, {16, 6}, {INT32_MIN, 32}, {INT32_MAX, 32}};
  for (const S& s : ss) EXPECT_EQ(BitWriter::SBitsFor(s.v), s.bits) << s.v;
}

TEST(BitWriterTest, BitsAndBytes) {
  BitWriter w;
  // Bits fill each byte from the top: 101, 0010100 and 111100 join to 10100101 00111100, which is
  // A5 3C. The single 1 is then padded with zeros to 0x80 before the little-endian 0x1234.
  w.WriteUBits(0b101, 3);
  w.WriteUBits(0b0010100, 7);
  w.WriteUBits(0b111100, 6);
  w.WriteUBits(1, 1);
  w.WriteU16(0x1234);  // flushes the one pending bit first
  EXPECT_EQ(w.Take(), (Bytes{0xA5, 0x3C, 0x80, 0x34, 0x12}));
}

TEST(BitWriterTest, TagHeaderForms) {
  BitWriter w;
  w.WriteTag(1, {});
  // 62 is the longest body for the short header, since 63 in the low six bits marks the long form
  // with a u32 length after it. The fourth tag asks for the long form although its body is one
  // byte.
  w.WriteTag(2, Bytes(62, 0));
  w.WriteTag(3, Bytes(63, 0));
  w.WriteTag(4, {7}, true);
  Bytes b = w.Take();
  EXPECT_EQ(b[0], 0x40);
  EXPECT_EQ(b[1], 0x00);
  EXPECT_EQ(b[2], 0xBE);  // 2 << 6 | 62
  EXPECT_EQ(b[3], 0x00);
  // Offset 66: the empty first tag, the second header and its 62 bytes. A long header takes 6
  // bytes, so the fourth tag starts at 135 and the whole is 142 bytes.
  size_t third = 2 + 2 + 62;
  EXPECT_EQ(b[third], 0xFF);  // 3 << 6 | 0x3F
  EXPECT_EQ(b[third + 2], 63);
  size_t fourth = third + 6 + 63;
  EXPECT_EQ(b[fourth], 0x3F);  // 4 << 6 = 0x100: low byte 0x3F, high 0x01
  EXPECT_EQ(b[fourth + 1], 0x01);
  EXPECT_EQ(b[fourth + 2], 1);
  EXPECT_EQ(b.size(), fourth + 7);
}

TEST(MovieBuilderTest, PlainMovieReadsBack) {
  MovieBuilder mb(5);
  mb.SetFrameRect(Rect{0, 4000, 0, 3000});
  mb.SetFrameRate(0x1800);
  mb.AddTag(kTagSetBackgroundColor, {1, 2, 3});
  mb.ShowFrame();
  mb.ShowFrame();
  Bytes movie = mb.Build();
  MovieHeader h;
  ASSERT_EQ(ParseMovieHeader(movie.data(), static_cast<uint32_t>(movie.size()), &h), HeaderStatus::kOk);
  EXPECT_EQ(h.file.totalLength, movie.size());
  EXPECT_EQ(h.file.version, 5);
  // Never set by the test; the builder derives it from the two ShowFrame calls.
  EXPECT_EQ(h.frameCount, 2);
  EXPECT_EQ(h.frameRect.xmax, 4000);
  StreamReader r(movie.data(), static_cast<uint32_t>(movie.size()));
  r.SetPosition(h.frameStart);
  std::vector<int32_t> codes;
  for (;;) {
    int32_t code = r.ReadTagHeader();
    ASSERT_GE(code, 0);
    codes.push_back(code);
    r.SetPosition(r.TagEnd());
    if (code == 0) break;
  }
  // The final 0 was not added above: Build closes the tag list itself, and nothing may follow it.
  EXPECT_EQ(codes, (std::vector<int32_t>{9, 1, 1, 0}));
  EXPECT_EQ(r.Remaining(), 0u);
}

TEST(MovieBuilderTest, CompressedMovieInflatesToThePlainBody) {
  MovieBuilder mb(6);
  for (int i = 0; i < 50; i++) {
    mb.AddTag(kTagSetBackgroundColor, {static_cast<uint8_t>(i), 0, 0});
    mb.ShowFrame();
  }
  // Both forms come from the same builder, so Build must leave the collected tags in place.
  Bytes plain = mb.Build(false);
  Bytes packed = mb.Build(true);
  ASSERT_GE(packed.size(), 8u);
  EXPECT_EQ(packed[0], 'C');
  EXPECT_EQ(packed[1], 'V');
  EXPECT_EQ(packed[2], 'Q');
  EXPECT_EQ(packed[3], 6);
  // The length field is the uncompressed total in both.
  EXPECT_TRUE(std::equal(plain.begin() + 4, plain.begin() + 8, packed.begin() + 4));
  // The first 8 bytes (signature, version, length) stay uncompressed, so inflating starts after
  // them and the expected size is the plain total less 8.
  Bytes inflated = MovieBuilder::Inflate(Bytes(packed.begin() + 8, packed.end()), plain.size() - 8);
  ASSERT_EQ(inflated.size(), plain.size() - 8);
  EXPECT_TRUE(std::equal(inflated.begin(), inflated.end(), plain.begin() + 8));
  EXPECT_LT(packed.size(), plain.size());
}

TEST(MovieBuilderTest, ShapeTagParsesThroughTheReaders) {
  ShapeBuilder sb(true);
  sb.AddSolidFill(0xFF0000FF);
  sb.SetFill1(1);
  sb.MoveTo(0, 0);
  sb.LineTo(200, 0);
  sb.LineTo(200, 200);
  sb.LineTo(0, 0);
  MovieBuilder mb;
  mb.DefineShape(1, Rect{0, 200, 0, 200}, sb, kTagDefineShape3);
  mb.ShowFrame();
  Bytes movie = mb.Build();
  MovieHeader h;
  ASSERT_EQ(ParseMovieHeader(movie.data(), static_cast<uint32_t>(movie.size()), &h), HeaderStatus::kOk);
  StreamReader r(movie.data(), static_cast<uint32_t>(movie.size()));
  r.SetPosition(h.frameStart);
  ASSERT_EQ(r.ReadTagHeader(), static_cast<int32_t>(kTagDefineShape3));
  StreamReader body = r.TagBody();
  EXPECT_EQ(body.ReadU16(), 1);
  Rect bounds = body.ReadRect();
  EXPECT_EQ(bounds.xmax, 200);
  NullShapeSink sink;
  // The id and bounds must be read first, because the shape data starts at the body's position
  // after them.
  ShapeReader reader(body.Data() + body.Position(), body.Remaining(), Matrix{}, &sink);
  // Must be set before ReadStyles, as it decides how many bytes a fill colour takes.
  reader.SetWithAlpha(true);
  ASSERT_TRUE(reader.ReadStyles());
  int edges = 0, result;
  ShapeSegment seg;
  // Stops on the end record or on an error, so the checks below must look at the result to tell
  // them apart. Style changes pass through uncounted, and seg keeps the last edge's values after
  // the loop.
  while ((result = reader.ReadRecord(&seg)) != ShapeReader::kShapeEnd && result != ShapeReader::kShapeError)
    edges += result == ShapeReader::kEdge;
  EXPECT_EQ(result, ShapeReader::kShapeEnd);
  EXPECT_EQ(edges, 3);
  EXPECT_EQ(seg.end.x, 0);
  EXPECT_EQ(seg.fill1, 1);
}

TEST(MovieBuilderTest, TagListEndsWithEnd) {
  std::vector<MovieBuilder::Tag> tags(2);
  tags[0].code = kTagShowFrame;
  tags[1].code = kTagShowFrame;
  tags[1].forceLong = true;
  Bytes list = MovieBuilder::BuildTagList(tags);
  // A short header of 2, a forced long one of 6, and 2 for the closing tag that BuildTagList
  // appends. MeasureTagList counts that closing tag too.
  EXPECT_EQ(list.size(), 2u + 6 + 2);
  EXPECT_EQ(StreamReader::MeasureTagList(list.data(), static_cast<uint32_t>(list.size())), 10);
}

}  // namespace
