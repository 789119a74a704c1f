// Reads shape records (the style tables and the bit-packed stream of edge and
// style-change records of shapes, morph shapes and glyphs) for drawing. Each
// style goes to the sink with the object's colour transform applied, and each
// point is transformed through the object's matrix, so the sink receives
// device coordinates. The caller pulls one record at a time.
//
// The reader is bounded by the length it is given: a truncated or hostile
// shape ends with kShapeError, never with a read past the data. Style indices
// beyond the current tables are taken as 0 (no style).
#pragma once
#include <cstdint>

#include "foundation/ColorTransform.h"
#include "foundation/Geometry.h"
#include "movie/ShapeSink.h"
#include "movie/StreamReader.h"

class ShapeReader {
 public:
  // ReadRecord results besides the style-change flags (1..31).
  static constexpr int kEdge = 0;
  static constexpr int kShapeEnd = 128;
  static constexpr int kShapeError = -1;  // the data ran out, or a style could not be made

  // Style-change flags.
  static constexpr int kMoveTo = 0x01;
  static constexpr int kFill0 = 0x02;
  static constexpr int kFill1 = 0x04;
  static constexpr int kLine = 0x08;
  static constexpr int kNewStyles = 0x10;

  // A reader at the start of `length` bytes of shape data; the sink may be
  // null. The current point starts at (0, 0), transformed.
  ShapeReader(const uint8_t* data, uint32_t length, const Matrix& matrix, ShapeSink* sink,
              int32_t version = -1);

  void SetColorTransform(const ColorTransform& cx) { colorTransform_ = cx; }
  // Colours are RGBA (shapes of the third kind, some glyphs) instead of RGB.
  void SetWithAlpha(bool withAlpha) { withAlpha_ = withAlpha; }
  // 16.16 interpolation factor of morph shapes, 0 (start) to 0x10000 (end).
  // Values outside that range are clamped to it.
  void SetMorphRatio(int32_t ratio);

  // Fill style table, line style table, then the fill and line bit counts.
  // False when the data ran out or the sink could not make a style.
  bool ReadStyles();
  // The same tables of a morph shape, each style read as a start and an end
  // and interpolated at the morph ratio. Morph colours always carry alpha.
  bool ReadMorphStyles();
  // Glyph outlines have no style tables: their callers state the counts and
  // read only the bit counts.
  void SetStyleCounts(int32_t fills, int32_t lines);
  bool ReadBitCounts();

  // One record: kEdge (segment filled in), the style-change flags, kShapeEnd,
  // or kShapeError. A record cut off by the end of the data is not delivered.
  int ReadRecord(ShapeSegment* segment);

  StreamReader& Reader() { return reader_; }
  int32_t FillCount() const { return fillCount_; }
  int32_t LineCount() const { return lineCount_; }
  int32_t StyleBase() const { return styleBase_; }
  int32_t FillBits() const { return fillBits_; }
  int32_t LineBits() const { return lineBits_; }
  // Current style numbers (base included); 0 = none.
  int32_t Fill0() const { return fill0_; }
  int32_t Fill1() const { return fill1_; }
  int32_t Line() const { return line_; }
  const Point& CurrentPoint() const { return current_; }
  const Point& CurrentDevicePoint() const { return currentDevice_; }

 private:
  int32_t ReadCount();
  // Turns a solid colour into the described fill: colour transform, then
  // premultiplied unless opaque.
  void MakeSolid(Color16 color, FillStyle* fill) const;
  void FinishGradient(FillStyle* fill) const;
  void MakeBitmap(uint16_t id, const Matrix& styleMatrix, FillStyle* fill) const;
  bool ReadFillStyle(int32_t index);
  bool ReadMorphFillStyle(int32_t index);
  bool EmitFill(int32_t index, const FillStyle& fill);
  bool EmitLine(int32_t index, const LineStyle& line);
  bool ReadStyleBits();
  int32_t StyleNumber(uint32_t index, int32_t count) const;
  Point Transform(const Point& p) const;

  StreamReader reader_;
  ShapeSink* sink_;
  Matrix matrix_;  // shape twips to device coordinates
  ColorTransform colorTransform_{};
  int32_t morphRatio_ = 0;
  bool withAlpha_ = false;
  int32_t fillCount_ = 0;  // entries of the current tables
  int32_t lineCount_ = 0;
  int32_t styleBase_ = 0;  // styles defined by earlier tables of this shape
  int32_t fillBits_ = 0;
  int32_t lineBits_ = 0;
  int32_t fill0_ = 0;
  int32_t fill1_ = 0;
  int32_t line_ = 0;
  Point current_{};  // shape twips
  Point currentDevice_{};
};
