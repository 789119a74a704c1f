// Builds shape records: fill and line style tables, then edges and
// style-change records, as the DefineShape tags (and glyphs) carry them.
//
// Styles are added to the current table: the first one, or the one opened by
// NewStyles(). Style indices count from 1 within their table. Records are
// kept as a list and packed by Finish(), once every table's size (and so its
// index bit counts) is known.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/ColorTransform.h"
#include "foundation/Geometry.h"
#include "tools/moviebuild/BitWriter.h"

struct GradientStop {
  uint8_t ratio = 0;
  PackedRGBA color = 0;
};

class ShapeBuilder {
 public:
  // Fill style type bytes.
  static constexpr uint8_t kSolid = 0x00;
  static constexpr uint8_t kLinearGradient = 0x10;
  static constexpr uint8_t kRadialGradient = 0x12;
  static constexpr uint8_t kRepeatingBitmap = 0x40;
  static constexpr uint8_t kClippedBitmap = 0x41;
  static constexpr uint8_t kRepeatingBitmapNoSmoothing = 0x42;
  static constexpr uint8_t kClippedBitmapNoSmoothing = 0x43;

  // Edge encodings.
  enum class EdgeForm { kAuto, kGeneral, kHorizontal, kVertical };

  // withAlpha: colours are written as RGBA (the third shape kind).
  explicit ShapeBuilder(bool withAlpha = false);

  // Styles of the current table; each returns the style's index.
  int AddSolidFill(PackedRGBA color);
  int AddGradientFill(uint8_t type, const Matrix& matrix, const std::vector<GradientStop>& stops);
  int AddBitmapFill(uint16_t bitmapId, const Matrix& matrix, uint8_t type = kClippedBitmap);
  int AddLineStyle(uint16_t width, PackedRGBA color);
  // Writes the table's counts as 255 followed by a u16 even when they are small.
  void ForceExtendedCounts(bool fills, bool lines);
  // Index bit counts of the current table at least these (to write indices
  // beyond the table, or wide fields).
  void SetMinStyleBits(int fillBits, int lineBits);

  // Style-change records. Consecutive changes are merged into one record,
  // which is written before the next edge, NewStyles() or Finish().
  void MoveTo(int32_t x, int32_t y);
  void SetFill0(uint32_t index);
  void SetFill1(uint32_t index);
  void SetLine(uint32_t index);
  // Opens a new style table, written inside a record of its own.
  void NewStyles();

  // Edges from the current point, in twips. Deltas must fit 17 signed bits.
  void LineTo(int32_t x, int32_t y) { Line(x - x_, y - y_); }
  void Line(int32_t dx, int32_t dy, EdgeForm form = EdgeForm::kAuto, int nbits = -1);
  void CurveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay) { Curve(cx - x_, cy - y_, ax - cx, ay - cy); }
  // Control point relative to the current point, anchor relative to the control point.
  void Curve(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady, int nbits = -1);

  int32_t X() const { return x_; }
  int32_t Y() const { return y_; }

  // The first table, the records and the end-of-shape record.
  std::vector<uint8_t> Finish() const;
  // The records without the first table, starting on a byte boundary (for
  // callers that write the first table themselves, such as morph shapes).
  std::vector<uint8_t> FinishRecords() const;

 private:
  struct Table {
    BitWriter fills;
    BitWriter lines;
    uint32_t fillCount = 0;
    uint32_t lineCount = 0;
    bool extendedFills = false;
    bool extendedLines = false;
    int minFillBits = 0;
    int minLineBits = 0;
    int FillBits() const;
    int LineBits() const;
  };
  struct Record {
    enum Kind { kChange, kLine, kCurve } kind = kChange;
    int flags = 0;           // style-change flags
    int32_t x = 0, y = 0;    // move target, or line delta, or curve control delta
    int32_t ax = 0, ay = 0;  // curve anchor delta
    uint32_t fill0 = 0, fill1 = 0, line = 0;
    size_t table = 0;  // table in force (or opened, with the new-styles flag)
    EdgeForm form = EdgeForm::kAuto;
    int nbits = -1;
  };

  Table& Current() { return tables_.back(); }
  Record& PendingChange();
  void WriteColor(BitWriter& w, PackedRGBA c) const;
  static void WriteTable(BitWriter& w, const Table& t);
  void WriteRecords(BitWriter& w) const;

  bool withAlpha_;
  std::vector<Table> tables_;
  std::vector<Record> records_;
  bool changePending_ = false;
  int32_t x_ = 0, y_ = 0;
};

// The style tables of a morph shape: every style as a start and an end
// state. Colours are always RGBA.
struct MorphGradientStop {
  uint8_t startRatio = 0;
  PackedRGBA startColor = 0;
  uint8_t endRatio = 0;
  PackedRGBA endColor = 0;
};

class MorphStylesBuilder {
 public:
  int AddSolidFill(PackedRGBA start, PackedRGBA end);
  int AddGradientFill(uint8_t type, const Matrix& start, const Matrix& end,
                      const std::vector<MorphGradientStop>& stops);
  int AddBitmapFill(uint16_t bitmapId, const Matrix& start, const Matrix& end,
                    uint8_t type = ShapeBuilder::kClippedBitmap);
  int AddLineStyle(uint16_t startWidth, uint16_t endWidth, PackedRGBA start, PackedRGBA end);

  int FillBits() const { return BitWriter::UBitsFor(fillCount_); }
  int LineBits() const { return BitWriter::UBitsFor(lineCount_); }
  // Both tables, then the index bit counts.
  void Write(BitWriter& w) const;

 private:
  BitWriter fills_;
  BitWriter lines_;
  uint32_t fillCount_ = 0;
  uint32_t lineCount_ = 0;
};
