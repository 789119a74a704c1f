/*
 * Checks how ShapeReader turns shape records into styles, moves and edges. Most tests build bytes
 * with ShapeBuilder, run them through a reader, and compare what a recording sink received with
 * numbers worked out by hand. Settings such as alpha, colour transform, morph ratio and style
 * counts go to the reader before the styles or bit counts are read, and records follow until an
 * end or error result. Later tests cut a sample shape at every length, feed random bytes, and
 * compare random shapes with a model kept alongside the builder.
 */
#include "movie/ShapeReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tools/moviebuild/BitWriter.h"
#include "tools/moviebuild/ShapeBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Red goes in the lowest byte and alpha in the highest: Rgba(1, 2, 3) is 0xFF030201. Each part
// must be at most 255, as nothing is masked off.
constexpr PackedRGBA Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  return r | g << 8 | b << 16 | a << 24;
}

// Keeps what the reader reports in one list per kind of call. Order is kept within a list but not
// between lists, so a test cannot see from it whether a move came before a style.
struct RecordingSink : ShapeSink {
  struct Fill {
    int32_t index;
    FillStyle style;
  };
  struct Line {
    int32_t index;
    LineStyle style;
  };
  std::vector<Fill> fills;
  std::vector<Line> lines;
  std::vector<int32_t> newStyles;
  std::vector<Point> moves;
  std::vector<ShapeSegment> segments;
  // A negative value refuses nothing. With 1 the first fill is accepted and the second refused,
  // because the size is compared before the new fill is added.
  int failFillAfter = -1;  // refuse the fill after this many

  bool FillStyleMade(int32_t index, const FillStyle& fill) override {
    if (failFillAfter >= 0 && static_cast<int>(fills.size()) >= failFillAfter) return false;
    fills.push_back({index, fill});
    return true;
  }
  bool LineStyleMade(int32_t index, const LineStyle& line) override {
    lines.push_back({index, line});
    return true;
  }
  // The base is what the reader adds to the style numbers of a newly started table.
  void NewStyles(int32_t base) override { newStyles.push_back(base); }
  void MoveTo(const Point& p) override { moves.push_back(p); }
  void Segment(const ShapeSegment& s) override { segments.push_back(s); }
};

// Reads styles and every record; the last ReadRecord result.
int ReadAll(ShapeReader& reader, bool morph = false) {
  // Styles come before the records in the data, so a failure here ends the run with the same
  // result as a bad record.
  if (!(morph ? reader.ReadMorphStyles() : reader.ReadStyles())) return ShapeReader::kShapeError;
  ShapeSegment seg;
  // The limit turns a reader that never ends into a failed test instead of a hang. The shapes in
  // these tests have far fewer records.
  for (int guard = 0; guard < 1000000; guard++) {
    int r = reader.ReadRecord(&seg);
    // Other results are edges or style changes. They are not looked at here, since the sink has
    // already received their content.
    if (r == ShapeReader::kShapeEnd || r == ShapeReader::kShapeError) return r;
  }
  // A value of its own for running out of tries, so that callers can tell it from a shape that
  // ended or failed.
  return -2;
}

// Parses with a reader that lives only for this call, so the bytes may be a temporary. The matrix,
// alpha setting and colour transform are in place before any style is read, because styles are
// converted as they are read.
int ParseInto(const Bytes& b, RecordingSink& sink, const Matrix& m = Matrix{}, bool withAlpha = false,
              const ColorTransform* cx = nullptr) {
  ShapeReader reader(b.data(), static_cast<uint32_t>(b.size()), m, &sink);
  reader.SetWithAlpha(withAlpha);
  if (cx) reader.SetColorTransform(*cx);
  return ReadAll(reader);
}

void ExpectPoint(const Point& p, int32_t x, int32_t y) {
  EXPECT_EQ(p.x, x);
  EXPECT_EQ(p.y, y);
}

// ---- The stated edge cases ----

TEST(ShapeReaderCases, ExtendedCountReads256Fills) {
  // The red value of each fill is its position, so a skipped or repeated fill would show in the
  // last one.
  ShapeBuilder sb;
  for (int i = 0; i < 256; i++) sb.AddSolidFill(Rgba(i, 0, 0));
  Bytes b = sb.Finish();
  // 255 then the u16 0x0100.
  ASSERT_EQ(b[0], 255);
  // The 16-bit count has its low byte first: 0x00 then 0x01 makes 256.
  ASSERT_EQ(b[1], 0x00);
  ASSERT_EQ(b[2], 0x01);
  RecordingSink sink;
  EXPECT_EQ(ParseInto(b, sink), ShapeReader::kShapeEnd);
  ASSERT_EQ(sink.fills.size(), 256u);
  // Style numbers start at 1, since 0 means no style. The fill at position 255 therefore has
  // number 256.
  EXPECT_EQ(sink.fills[255].index, 256);
  EXPECT_EQ(sink.fills[255].style.color.red, 255);
}

TEST(ShapeReaderCases, ExtendedCountFormForSmallCounts) {
  ShapeBuilder sb;
  sb.AddSolidFill(Rgba(1, 2, 3));
  sb.AddLineStyle(20, Rgba(4, 5, 6));
  // A count of 1 would fit in the first byte, but the long form is also valid for it and must give
  // the same styles.
  sb.ForceExtendedCounts(true, true);
  RecordingSink sink;
  EXPECT_EQ(ParseInto(sb.Finish(), sink), ShapeReader::kShapeEnd);
  EXPECT_EQ(sink.fills.size(), 1u);
  EXPECT_EQ(sink.lines.size(), 1u);
}

// A straight edge still gets a control point, the middle of its ends. The odd sum 405 shows that
// the half is rounded down.
TEST(ShapeReaderCases, VerticalStraightEdgeMovesOnlyY) {
  ShapeBuilder sb;
  sb.MoveTo(100, 200);
  sb.Line(0, 5, ShapeBuilder::EdgeForm::kVertical, 4);
  Bytes b = sb.Finish();
  RecordingSink sink;
  ASSERT_EQ(ParseInto(b, sink), ShapeReader::kShapeEnd);
  ASSERT_EQ(sink.segments.size(), 1u);
  ExpectPoint(sink.segments[0].start, 100, 200);
  ExpectPoint(sink.segments[0].end, 100, 205);
  ExpectPoint(sink.segments[0].control, 100, 202);  // (200 + 205) >> 1
  EXPECT_TRUE(sink.segments[0].straight);
}

TEST(ShapeReaderCases, EveryEdgeForm) {
  // The points are a running sum from (-10, 10): (20, 10), (20, 3), (15, 12), (21, 12), then the
  // curve to (17, 28). A wrong delta in one edge would shift all later ones.
  ShapeBuilder sb;
  sb.MoveTo(-10, 10);
  sb.Line(30, 0);  // horizontal
  sb.Line(0, -7);  // vertical
  sb.Line(-5, 9, ShapeBuilder::EdgeForm::kGeneral);
  sb.Line(6, 0, ShapeBuilder::EdgeForm::kGeneral);  // a horizontal move in the general form
  // The second pair counts from the control point, not from the start: (21, 12) + (4, 4) = (25,
  // 16), then + (-8, 12) = (17, 28).
  sb.Curve(4, 4, -8, 12);
  sb.Line(-65536, 65535);  // widest deltas (17 bits)
  RecordingSink sink;
  ASSERT_EQ(ParseInto(sb.Finish(), sink), ShapeReader::kShapeEnd);
  ASSERT_EQ(sink.segments.size(), 6u);
  ExpectPoint(sink.segments[0].end, 20, 10);
  ExpectPoint(sink.segments[1].end, 20, 3);
  ExpectPoint(sink.segments[2].end, 15, 12);
  ExpectPoint(sink.segments[3].end, 21, 12);
  ExpectPoint(sink.segments[4].start, 21, 12);
  ExpectPoint(sink.segments[4].control, 25, 16);
  ExpectPoint(sink.segments[4].end, 17, 28);
  EXPECT_FALSE(sink.segments[4].straight);
  ExpectPoint(sink.segments[5].end, 17 - 65536, 28 + 65535);
}

TEST(ShapeReaderCases, NewStylesNumberAfterEarlierOnes) {
  ShapeBuilder sb;
  sb.AddSolidFill(Rgba(1, 0, 0));
  sb.AddSolidFill(Rgba(2, 0, 0));
  sb.AddLineStyle(20, Rgba(3, 0, 0));
  sb.SetFill0(2);
  sb.SetLine(1);
  sb.Line(10, 0);
  sb.NewStyles();
  sb.AddSolidFill(Rgba(4, 0, 0));
  sb.AddLineStyle(40, Rgba(5, 0, 0));
  sb.AddLineStyle(60, Rgba(6, 0, 0));
  sb.SetFill1(1);
  sb.SetLine(2);
  sb.Line(0, 10);
  RecordingSink sink;
  ASSERT_EQ(ParseInto(sb.Finish(), sink), ShapeReader::kShapeEnd);
  ASSERT_EQ(sink.fills.size(), 3u);
  EXPECT_EQ(sink.fills[0].index, 1);
  EXPECT_EQ(sink.fills[1].index, 2);
  EXPECT_EQ(sink.fills[2].index, 4) << "base 3 (2 fills + 1 line) + index 1";
  EXPECT_EQ(sink.fills[2].style.color.red, 4);
  ASSERT_EQ(sink.lines.size(), 3u);
  EXPECT_EQ(sink.lines[0].index, 1);
  EXPECT_EQ(sink.lines[2].index, 5);
  EXPECT_EQ(sink.lines[2].style.width, 60);
  ASSERT_EQ(sink.newStyles.size(), 1u);
  EXPECT_EQ(sink.newStyles[0], 3);
  ASSERT_EQ(sink.segments.size(), 2u);
  EXPECT_EQ(sink.segments[0].fill0, 2);
  EXPECT_EQ(sink.segments[0].line, 1);
  EXPECT_EQ(sink.segments[1].fill0, 2) << "styles not changed keep their numbers";
  EXPECT_EQ(sink.segments[1].fill1, 4);
  EXPECT_EQ(sink.segments[1].line, 5);
}

TEST(ShapeReaderCases, PremultipliedTransparentSolid) {
  // The builder writes colours with an alpha byte, so the parse below must be told to expect one.
  // If the two differed, the reader would fall out of step after the first colour.
  ShapeBuilder sb(true);
  sb.AddSolidFill(Rgba(255, 0, 0, 128));
  sb.AddSolidFill(Rgba(10, 20, 30, 255));
  sb.AddSolidFill(Rgba(200, 100, 50, 0));
  RecordingSink sink;
  ASSERT_EQ(ParseInto(sb.Finish(), sink, Matrix{}, true), ShapeReader::kShapeEnd);
  ASSERT_EQ(sink.fills.size(), 3u);
  const FillStyle& f = sink.fills[0].style;
  EXPECT_EQ(f.kind, FillStyle::kSolid);
  EXPECT_TRUE(f.transparent);
  EXPECT_EQ(f.color.red, 128);  // 255 x 129 >> 8
  EXPECT_EQ(f.color.green, 0);
  EXPECT_EQ(f.color.alpha, 128);
  EXPECT_FALSE(sink.fills[1].style.transparent);
  // At alpha 255 the colour is unchanged: 30 x 256 >> 8 = 30.
  EXPECT_EQ(sink.fills[1].style.color.blue, 30);
  EXPECT_TRUE(sink.fills[2].style.transparent);
  EXPECT_EQ(sink.fills[2].style.color.red, 0);  // 200 x 1 >> 8
}

TEST(ShapeReaderCases, RgbColoursAreOpaque) {
  // Colours are stored here without an alpha byte, so the 255 expected below comes from the reader
  // and not from the data.
  ShapeBuilder sb(false);
  sb.AddSolidFill(Rgba(9, 8, 7));
  RecordingSink sink;
  ASSERT_EQ(ParseInto(sb.Finish(), sink), ShapeReader::kShapeEnd);
  EXPECT_EQ(sink.fills[0].style.color.alpha, 255);
  EXPECT_FALSE(sink.fills[0].style.transparent);
}

TEST(ShapeReaderCases, EndRecordIs128) {
  ShapeBuilder sb;
  Bytes b = sb.Finish();
  ShapeReader reader(b.data(), static_cast<uint32_t>(b.size()), Matrix{}, nullptr);
  ASSERT_TRUE(reader.ReadStyles());
  ShapeSegment seg;
  // Compared with the plain number on purpose: using the constant would not notice if its value
  // changed.
  EXPECT_EQ(reader.ReadRecord(&seg), 128);
}

TEST(ShapeReaderCases, StyleChangeResultIsTheFlags) {
  ShapeBuilder sb;
  sb.AddSolidFill(Rgba(1, 1, 1));
  sb.MoveTo(5, -5);
  // The move and the fill are both set before any edge, and the test expects them in one record
  // whose result has both flags.
  sb.SetFill1(1);
  Bytes b = sb.Finish();
  RecordingSink sink;
  ShapeReader reader(b.data(), static_cast<uint32_t>(b.size()), Matrix{}, &sink);
  ASSERT_TRUE(reader.ReadStyles());
  ShapeSegment seg;
  EXPECT_EQ(reader.ReadRecord(&seg), ShapeReader::kMoveTo | ShapeReader::kFill1);
  EXPECT_EQ(reader.Fill1(), 1);
  ExpectPoint(reader.CurrentPoint(), 5, -5);
  ASSERT_EQ(sink.moves.size(), 1u);
  ExpectPoint(sink.moves[0], 5, -5);
  // The next record is already the end, which confirms that the move and the fill did not take two
  // records.
  EXPECT_EQ(reader.ReadRecord(&seg), ShapeReader::kShapeEnd);
}

TEST(ShapeReaderCases, OutOfRangeStyleIndicesAreNone) {
  ShapeBuilder sb;
  sb.AddSolidFill(Rgba(1, 1, 1));
  sb.AddLineStyle(1, Rgba(1, 1, 1));
  // With 15 bits per style number even 32767 can be written, so the range check is left to the
  // reader.
  sb.SetMinStyleBits(15, 15);
  sb.SetFill0(1);
  sb.SetFill1(2);  // one past the table
  sb.SetLine(32767);
  sb.Line(1, 1);
  // The second edge uses valid numbers again, to show that an unusable number clears only its own
  // slot and only until the next change.
  sb.SetFill0(0);
  sb.SetFill1(1);
  sb.SetLine(1);
  sb.Line(1, 1);
  RecordingSink sink;
  ASSERT_EQ(ParseInto(sb.Finish(), sink), ShapeReader::kShapeEnd);
  ASSERT_EQ(sink.segments.size(), 2u);
  EXPECT_EQ(sink.segments[0].fill0, 1);
  EXPECT_EQ(sink.segments[0].fill1, 0);
  EXPECT_EQ(sink.segments[0].line, 0);
  EXPECT_EQ(sink.segments[1].fill0, 0);
  EXPECT_EQ(sink.segments[1].fill1, 1);
  EXPECT_EQ(sink.segments[1].line, 1);
}

TEST(ShapeReaderCases, GradientWithMoreThanEightStops) {
  std::vector<GradientStop> stops;
  // The ratios run 0, 25, ... 250, all within a byte. Only the first eight stops are kept, so the
  // last one kept is number 7, with ratio 7 x 25 = 175 and colour (7, 14, 21).
  for (int i = 0; i < 11; i++) stops.push_back({static_cast<uint8_t>(i * 25), Rgba(i, 2 * i, 3 * i, 255)});
  Matrix gm;
  gm.a = gm.d = 0x8000;
  gm.tx = 100;
  ShapeBuilder sb(true);
  sb.AddGradientFill(ShapeBuilder::kRadialGradient, gm, stops);
  sb.AddSolidFill(Rgba(7, 7, 7, 255));  // still read in step after the skipped stops
  RecordingSink sink;
  ASSERT_EQ(ParseInto(sb.Finish(), sink, Matrix{}, true), ShapeReader::kShapeEnd);
  ASSERT_EQ(sink.fills.size(), 2u);
  const FillStyle& g = sink.fills[0].style;
  EXPECT_EQ(g.kind, FillStyle::kGradient);
  EXPECT_EQ(g.type, 0x12);
  EXPECT_EQ(g.stopCount, 8);
  EXPECT_EQ(g.ratios[7], 175);
  EXPECT_EQ(g.colors[7], Rgba(7, 14, 21, 255));
  EXPECT_FALSE(g.transparent);
  EXPECT_EQ(g.styleMatrix.a, 0x8000);
  EXPECT_EQ(g.styleMatrix.tx, 100);
  // The style's own matrix is kept apart from the one joined with the reader's matrix. They agree
  // here because the reader was given the identity.
  EXPECT_EQ(g.matrix.tx, 100) << "followed by the identity";
  EXPECT_EQ(sink.fills[1].style.color.red, 7);
}

// A gradient counts as transparent when a stop's alpha is below 255 or when the transform can
// lower alpha, by a multiplier under 256 or a negative adder. Raising an alpha that is already
// full changes nothing.
TEST(ShapeReaderCases, GradientTransparency) {
  struct Case {
    const char* name;
    uint32_t stopAlpha;
    int16_t alphaMul, alphaAdd;
    bool transparent;
  } cases[] = {
      {"opaque", 255, 256, 0, false},
      {"stop alpha", 254, 256, 0, true},
      {"alpha multiplier below 256", 255, 255, 0, true},
      {"negative alpha adder", 255, 256, -1, true},
      {"positive alpha adder", 255, 256, 10, false},
      {"multiplier above 256", 255, 300, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapeBuilder sb(true);
    // Only the second stop takes the alpha under test; the first stays opaque, so a single stop
    // must be enough to make the fill transparent.
    sb.AddGradientFill(ShapeBuilder::kLinearGradient, Matrix{},
                       {{0, Rgba(0, 0, 0, 255)}, {255, Rgba(255, 255, 255, c.stopAlpha)}});
    ColorTransform cx;
    cx.alphaMul = c.alphaMul;
    cx.alphaAdd = c.alphaAdd;
    cx.UpdateFlags();
    RecordingSink sink;
    ASSERT_EQ(ParseInto(sb.Finish(), sink, Matrix{}, true, &cx), ShapeReader::kShapeEnd);
    EXPECT_EQ(sink.fills[0].style.transparent, c.transparent);
  }
}

TEST(ShapeReaderCases, ColourTransformAppliedToColours) {
  // Red: 200 x 512 >> 8 - 255 = 145; 100 x 512 >> 8 - 255 < 0 clamps to 0.
  ColorTransform cx;
  cx.redMul = 512;
  cx.redAdd = -255;
  cx.greenAdd = 10;
  cx.UpdateFlags();
  ShapeBuilder sb;
  sb.AddSolidFill(Rgba(200, 20, 30));
  sb.AddGradientFill(ShapeBuilder::kLinearGradient, Matrix{}, {{0, Rgba(100, 250, 0)}});
  sb.AddLineStyle(20, Rgba(200, 0, 0));
  RecordingSink sink;
  // The one transform must reach solid fills, gradient stops and line colours alike, each of which
  // is checked below.
  ASSERT_EQ(ParseInto(sb.Finish(), sink, Matrix{}, false, &cx), ShapeReader::kShapeEnd);
  EXPECT_EQ(sink.fills[0].style.color.red, 145);
  EXPECT_EQ(sink.fills[0].style.color.green, 30);
  EXPECT_EQ(sink.fills[0].style.color.blue, 30);
  // Green shows the upper limit: 250 + 10 = 260 is held at 255.
  EXPECT_EQ(sink.fills[1].style.colors[0], Rgba(0, 255, 0));
  EXPECT_EQ(sink.lines[0].style.fill.color.red, 145);
}

TEST(ShapeReaderCases, BitmapFillKeepsIdAndMatrix) {
  Matrix bm;
  // The scale is 20 in 16.16 fixed point.
  bm.a = bm.d = 20 << 16;
  bm.tx = 40;
  ShapeBuilder sb;
  sb.AddBitmapFill(999, bm, ShapeBuilder::kRepeatingBitmapNoSmoothing);
  Matrix shape;
  shape.tx = 5;
  shape.ty = 7;
  ColorTransform cx;
  cx.blueMul = 128;
  cx.UpdateFlags();
  RecordingSink sink;
  ASSERT_EQ(ParseInto(sb.Finish(), sink, shape, false, &cx), ShapeReader::kShapeEnd);
  ASSERT_EQ(sink.fills.size(), 1u);
  const FillStyle& f = sink.fills[0].style;
  EXPECT_EQ(f.kind, FillStyle::kBitmap);
  EXPECT_EQ(f.type, 0x42);
  EXPECT_EQ(f.bitmapId, 999);
  EXPECT_EQ(f.styleMatrix.a, 20 << 16);
  Matrix expected;
  // The bitmap's matrix is applied first and the shape's second. The matrix as read stays in
  // styleMatrix.
  MatrixConcat(bm, shape, expected);
  EXPECT_EQ(f.matrix.a, expected.a);
  EXPECT_EQ(f.matrix.tx, expected.tx);
  EXPECT_EQ(f.matrix.ty, expected.ty);
  // There is no colour in a bitmap fill to convert while reading, so the transform is passed along
  // in the fill.
  EXPECT_EQ(f.colorTransform.blueMul, 128);
}

TEST(ShapeReaderCases, LineWidthAndPointsThroughTheMatrix) {
  // The scales differ on the two axes and one skew term is set, so mixing up axes or terms would
  // give other points.
  Matrix m;
  m.a = 0x20000;
  m.d = 0x18000;
  m.b = 0x1000;
  m.tx = 1000;
  m.ty = -300;
  ShapeBuilder sb;
  sb.AddLineStyle(40, Rgba(0, 0, 0));
  sb.MoveTo(10, 20);
  sb.Line(30, 0);
  sb.Curve(5, 5, 5, -5);
  RecordingSink sink;
  ASSERT_EQ(ParseInto(sb.Finish(), sink, m), ShapeReader::kShapeEnd);
  EXPECT_EQ(sink.lines[0].style.width, MatrixTransformDistance(m, 40));
  // The expected points use the same transform function as a reference, so the rounding is the
  // same and exact comparison is possible.
  auto T = [&](int32_t x, int32_t y) {
    Point p{x, y}, out;
    MatrixTransformPoint(m, p, out);
    return out;
  };
  ASSERT_EQ(sink.segments.size(), 2u);
  // Before the transform the path is (10, 20) to (40, 20), then a curve by way of (45, 25) to (50,
  // 20).
  Point p0 = T(10, 20), p1 = T(40, 20), c = T(45, 25), p2 = T(50, 20);
  ExpectPoint(sink.moves[0], p0.x, p0.y);
  ExpectPoint(sink.segments[0].start, p0.x, p0.y);
  ExpectPoint(sink.segments[0].end, p1.x, p1.y);
  // The control point is the middle of the two transformed ends. Transforming the original middle
  // could differ by rounding.
  ExpectPoint(sink.segments[0].control, (p0.x + p1.x) >> 1, (p0.y + p1.y) >> 1);
  ExpectPoint(sink.segments[1].control, c.x, c.y);
  ExpectPoint(sink.segments[1].end, p2.x, p2.y);
}

TEST(ShapeReaderCases, SinkRefusalFailsTheShape) {
  ShapeBuilder sb;
  sb.AddSolidFill(Rgba(1, 1, 1));
  sb.AddSolidFill(Rgba(2, 2, 2));
  Bytes b = sb.Finish();
  RecordingSink sink;
  // The first fill is taken and the second refused, and the refusal alone must make ReadStyles
  // fail, as the data itself is valid.
  sink.failFillAfter = 1;
  ShapeReader reader(b.data(), static_cast<uint32_t>(b.size()), Matrix{}, &sink);
  EXPECT_FALSE(reader.ReadStyles());
}

TEST(ShapeReaderCases, GlyphOutlineWithoutTables) {
  // A glyph outline starts with the two bit counts; its caller says how many
  // styles there are.
  ShapeBuilder sb;
  sb.SetMinStyleBits(1, 0);
  sb.SetFill1(1);
  sb.Line(100, 0);
  Bytes records = sb.FinishRecords();
  BitWriter w;
  // The two 4-bit counts fill exactly one byte, so the records can follow as whole bytes. They
  // must match the widths of 1 and 0 the records were built with.
  w.WriteUBits(1, 4);
  w.WriteUBits(0, 4);
  w.WriteBytes(records);
  Bytes b = w.Take();
  RecordingSink sink;
  ShapeReader reader(b.data(), static_cast<uint32_t>(b.size()), Matrix{}, &sink);
  // The data has no style tables here, so this count is what makes fill number 1 valid. With a
  // count of 0 it would be past the end and read as none.
  reader.SetStyleCounts(1, 0);
  ASSERT_TRUE(reader.ReadBitCounts());
  ShapeSegment seg;
  int r;
  while ((r = reader.ReadRecord(&seg)) != ShapeReader::kShapeEnd && r != ShapeReader::kShapeError) {
  }
  EXPECT_EQ(r, ShapeReader::kShapeEnd);
  ASSERT_EQ(sink.segments.size(), 1u);
  EXPECT_EQ(sink.segments[0].fill1, 1);
}

// ---- Morph styles ----

TEST(ShapeReaderMorph, InterpolatesAtTheRatio) {
  Matrix m0, m1;
  m1.a = 0x30000;
  m1.tx = 200;
  MorphStylesBuilder mb;
  mb.AddSolidFill(Rgba(0, 100, 200, 255), Rgba(255, 200, 0, 255));
  mb.AddGradientFill(ShapeBuilder::kLinearGradient, m0, m1,
                     {{0, Rgba(0, 0, 0, 255), 255, Rgba(255, 255, 255, 255)},
                      {10, Rgba(10, 10, 10, 255), 20, Rgba(30, 30, 30, 255)}});
  // The matrices are passed in the opposite order to the gradient's, so the start matrix is the
  // scaled one. The bitmap fill is expected to keep it at each ratio tested below.
  mb.AddBitmapFill(5, m1, m0);
  mb.AddLineStyle(20, 60, Rgba(0, 0, 0, 255), Rgba(100, 0, 0, 255));
  BitWriter w;
  mb.Write(w);
  ShapeBuilder records;
  // The records must use the style number widths that follow from the morph table, which has three
  // fills and one line.
  records.SetMinStyleBits(mb.FillBits(), mb.LineBits());
  records.SetFill0(3);
  records.Line(5, 5);
  // Only the start records are added, since these tests read the styles and the first edge list
  // and go no further.
  w.WriteBytes(records.FinishRecords());
  Bytes b = w.Take();

  // One row per ratio. Halfway, the matrix scale is (0x10000 + 0x30000) / 2 = 0x20000, the second
  // stop's ratio (10 + 20) / 2 = 15 and the line width (20 + 60) / 2 = 40.
  struct Expect {
    int32_t t;
    uint16_t red, green, blue;
    uint8_t ratio0;
    PackedRGBA color0;
    uint8_t ratio1;
    int32_t matrixA, matrixTx;
    int32_t width;
  } expects[] = {
      // FixedMul(t, to - from) rounded half up, e.g. 255 x 0.5 = 127.5 -> 128.
      {0, 0, 100, 200, 0, Rgba(0, 0, 0, 255), 10, 0x10000, 0, 20},
      {0x10000, 255, 200, 0, 255, Rgba(255, 255, 255, 255), 20, 0x30000, 200, 60},
      {0x8000, 128, 150, 100, 128, Rgba(128, 128, 128, 255), 15, 0x20000, 100, 40},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.t);
    RecordingSink sink;
    ShapeReader reader(b.data(), static_cast<uint32_t>(b.size()), Matrix{}, &sink);
    // Styles are blended while they are read, so the ratio has to be set first and each row needs
    // a new reader.
    reader.SetMorphRatio(e.t);
    ASSERT_EQ(ReadAll(reader, true), ShapeReader::kShapeEnd);
    ASSERT_EQ(sink.fills.size(), 3u);
    const FillStyle& s = sink.fills[0].style;
    EXPECT_EQ(s.color.red, e.red);
    EXPECT_EQ(s.color.green, e.green);
    EXPECT_EQ(s.color.blue, e.blue);
    const FillStyle& g = sink.fills[1].style;
    EXPECT_EQ(g.stopCount, 2);
    EXPECT_EQ(g.ratios[0], e.ratio0);
    EXPECT_EQ(g.colors[0], e.color0);
    EXPECT_EQ(g.ratios[1], e.ratio1);
    EXPECT_EQ(g.styleMatrix.a, e.matrixA);
    EXPECT_EQ(g.styleMatrix.tx, e.matrixTx);
    const FillStyle& bmp = sink.fills[2].style;
    EXPECT_EQ(bmp.bitmapId, 5);
    EXPECT_EQ(bmp.styleMatrix.a, 0x30000) << "the start matrix";
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].style.width, MatrixTransformDistance(Matrix{}, e.width));
    ASSERT_EQ(sink.segments.size(), 1u);
    EXPECT_EQ(sink.segments[0].fill0, 3);
  }
}

// ---- Hostile and truncated data ----

Bytes SampleShape() {
  // A sample with solid, gradient and bitmap fills, a line, several edge kinds and a second style
  // table, so that cuts fall inside many kinds of field.
  ShapeBuilder sb(true);
  sb.AddSolidFill(Rgba(1, 2, 3, 100));
  std::vector<GradientStop> stops;
  // Ten stops are two more than the reader keeps, so some cuts also fall among the skipped ones.
  for (int i = 0; i < 10; i++) stops.push_back({static_cast<uint8_t>(i), Rgba(i, i, i, 200)});
  Matrix gm;
  gm.b = 0x1234;
  gm.c = -0x4321;
  sb.AddGradientFill(ShapeBuilder::kLinearGradient, gm, stops);
  sb.AddBitmapFill(3, gm);
  sb.AddLineStyle(30, Rgba(9, 9, 9, 9));
  sb.MoveTo(-500, 600);
  sb.SetFill0(1);
  sb.SetFill1(2);
  sb.SetLine(1);
  sb.Line(100, 0);
  sb.Line(0, 100);
  sb.Curve(-50, 50, -50, -50);
  sb.NewStyles();
  sb.AddSolidFill(Rgba(5, 5, 5, 255));
  sb.SetFill0(1);
  sb.Line(-1000, -2000);
  return sb.Finish();
}

TEST(ShapeReaderHostile, TruncatedAtEveryLengthStopsCleanly) {
  Bytes full = SampleShape();
  RecordingSink whole;
  // The uncut shape must parse to its end first, as its segments are the reference for all the
  // cuts.
  ASSERT_EQ(ParseInto(full, whole, Matrix{}, true), ShapeReader::kShapeEnd);
  ASSERT_EQ(whole.segments.size(), 4u);
  for (size_t n = 0; n < full.size(); n++) {
    // A copy of exactly n bytes so that ASan sees any read past them.
    Bytes cut(full.begin(), full.begin() + n);
    RecordingSink sink;
    int r = ParseInto(cut, sink, Matrix{}, true);
    EXPECT_NE(r, -2) << n;
    EXPECT_LE(sink.segments.size(), whole.segments.size());
    // Segments seen before the cut must equal the first ones of the whole shape. A reader that
    // made up zeros for missing bits and went on would report edges that are not there.
    for (size_t i = 0; i < sink.segments.size(); i++) {
      EXPECT_EQ(sink.segments[i].end.x, whole.segments[i].end.x);
      EXPECT_EQ(sink.segments[i].end.y, whole.segments[i].end.y);
    }
    if (r == ShapeReader::kShapeEnd) {
      // Only the very last byte's padding bits can be missing without harm.
      EXPECT_EQ(sink.segments.size(), whole.segments.size()) << n;
    }
  }
}

TEST(ShapeReaderHostile, RandomBytes) {
  // The fixed seed makes each run use the same bytes, so a failure can be repeated.
  std::mt19937 rng(99);
  for (int iter = 0; iter < 3000; iter++) {
    // The length may be 0, in which case the reader gets no bytes at all and the data pointer may
    // be null.
    Bytes b(std::uniform_int_distribution<int>(0, 64)(rng));
    for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
    // Each buffer is read both as plain and as morph styles. Either an end or an error is
    // accepted; only running on without an end fails.
    for (bool morph : {false, true}) {
      NullShapeSink sink;
      ShapeReader reader(b.data(), static_cast<uint32_t>(b.size()), Matrix{}, &sink);
      reader.SetWithAlpha(rng() & 1);
      int r = ReadAll(reader, morph);
      EXPECT_NE(r, -2);
    }
  }
}

// ---- Round trip of random shapes ----

TEST(ShapeReaderRoundTrip, RandomShapes) {
  std::mt19937 rng(4242);
  auto Uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int iter = 0; iter < 2000; iter++) {
    bool alpha = rng() & 1;
    ShapeBuilder sb(alpha);
    int fills = Uniform(0, 5), lines = Uniform(0, 3);
    std::vector<PackedRGBA> fillColours;
    for (int i = 0; i < fills; i++) {
      PackedRGBA c = static_cast<uint32_t>(rng());
      // A shape without alpha stores only three bytes per colour, so the model must hold 255 for
      // the check at the end to agree.
      if (!alpha) c |= 0xFF000000;
      fillColours.push_back(c);
      sb.AddSolidFill(c);
    }
    std::vector<uint16_t> widths;
    for (int i = 0; i < lines; i++) {
      // Widths come from the full 16-bit range, including 0.
      widths.push_back(static_cast<uint16_t>(rng()));
      sb.AddLineStyle(widths.back(), Rgba(0, 0, 0));
    }
    // What the sink should report for one edge. It is worked out next to the builder calls and
    // never from the bytes.
    struct Model {
      Point start, control, end;
      bool straight;
      int32_t fill0, fill1, line;
    };
    std::vector<Model> model;
    Point cur{};
    // No fill or line is selected at the start of a shape, which is number 0.
    int32_t f0 = 0, f1 = 0, ln = 0;
    int ops = Uniform(0, 40);
    for (int k = 0; k < ops; k++) {
      switch (Uniform(0, 5)) {
        case 0: {
          // At most 40 steps follow, and one edge moves an axis by at most 2 x 65536, so positions
          // stay near 6.3 million at most and cannot overflow.
          int32_t x = Uniform(-1000000, 1000000), y = Uniform(-1000000, 1000000);
          sb.MoveTo(x, y);
          cur = {x, y};
          break;
        }
        case 1:
          // Without fills there is no number to choose, so the step does nothing. The range
          // includes 0, which switches the fill off again.
          if (fills) {
            int i = Uniform(0, fills);
            sb.SetFill0(i);
            f0 = i;
          }
          if (fills) {
            int i = Uniform(0, fills);
            sb.SetFill1(i);
            f1 = i;
          }
          break;
        case 2:
          if (lines) {
            int i = Uniform(0, lines);
            sb.SetLine(i);
            ln = i;
          }
          break;
        case 3:
        case 4: {
          // One time in four the delta is forced to 0, so that horizontal, vertical and even
          // zero-length edges turn up. Plain random numbers would almost never give them.
          int32_t dx = Uniform(0, 3) == 0 ? 0 : Uniform(-65536, 65535);
          int32_t dy = Uniform(0, 3) == 0 ? 0 : Uniform(-65536, 65535);
          sb.Line(dx, dy);
          Point next{cur.x + dx, cur.y + dy};
          // The shift rounds down for negative sums as well: ends at -2 and -1 give -3 >> 1 = -2,
          // where dividing by 2 would give -1.
          model.push_back({cur, {(cur.x + next.x) >> 1, (cur.y + next.y) >> 1}, next, true, f0, f1, ln});
          cur = next;
          break;
        }
        case 5: {
          int32_t cdx = Uniform(-65536, 65535), cdy = Uniform(-65536, 65535);
          int32_t adx = Uniform(-65536, 65535), ady = Uniform(-65536, 65535);
          sb.Curve(cdx, cdy, adx, ady);
          // The control point counts from the current point and the end from the control point, so
          // one curve can move by two full deltas.
          Point c{cur.x + cdx, cur.y + cdy};
          Point next{c.x + adx, c.y + ady};
          model.push_back({cur, c, next, false, f0, f1, ln});
          cur = next;
          break;
        }
      }
    }
    Bytes b = sb.Finish();
    RecordingSink sink;
    ASSERT_EQ(ParseInto(b, sink, Matrix{}, alpha), ShapeReader::kShapeEnd);
    ASSERT_EQ(sink.fills.size(), static_cast<size_t>(fills));
    for (int i = 0; i < fills; i++) {
      const Color16& c = sink.fills[i].style.color;
      uint32_t a = fillColours[i] >> 24;
      // The expected premultiplied value. With alpha 127, a part of 200 becomes 200 x 128 >> 8 =
      // 100; with alpha 0 it becomes 0.
      auto pm = [&](uint32_t v) { return a == 255 ? v : v * (a + 1) >> 8; };
      ASSERT_EQ(c.red, pm(fillColours[i] & 0xFF));
      ASSERT_EQ(c.green, pm(fillColours[i] >> 8 & 0xFF));
      ASSERT_EQ(c.blue, pm(fillColours[i] >> 16 & 0xFF));
      ASSERT_EQ(c.alpha, a);
    }
    for (int i = 0; i < lines; i++)
      ASSERT_EQ(sink.lines[i].style.width, MatrixTransformDistance(Matrix{}, widths[i]));
    // Equal counts come first, because the loop below uses one index for both lists.
    ASSERT_EQ(sink.segments.size(), model.size());
    for (size_t i = 0; i < model.size(); i++) {
      const ShapeSegment& s = sink.segments[i];
      const Model& m = model[i];
      ASSERT_EQ(s.start.x, m.start.x);
      ASSERT_EQ(s.start.y, m.start.y);
      ASSERT_EQ(s.control.x, m.control.x);
      ASSERT_EQ(s.control.y, m.control.y);
      ASSERT_EQ(s.end.x, m.end.x);
      ASSERT_EQ(s.end.y, m.end.y);
      ASSERT_EQ(s.straight, m.straight);
      // The builder never starts a second style table in this test, so the local numbers in the
      // model are also the numbers for the whole shape.
      ASSERT_EQ(s.fill0, m.fill0);
      ASSERT_EQ(s.fill1, m.fill1);
      ASSERT_EQ(s.line, m.line);
    }
  }
}

}  // namespace
