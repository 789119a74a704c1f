/*
 * Turns drawing calls into the packed bit stream of a shape in two stages. Style calls serialise
 * at once into the byte buffers of the current table, while moves, style selections and edges are
 * queued as records that remember which table they belong to. Packing waits until the end because
 * the width of a style index depends on how many styles its table finally holds. Edges are stored
 * as deltas, so the builder tracks the current point as they are added. The morph builder has no
 * record list: it writes paired start and end styles for callers that take the edges from
 * elsewhere.
 */
#include "tools/moviebuild/ShapeBuilder.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Counts 0 to 254 take one byte. The byte 255 announces a u16, so a count of exactly 255 must use
// the long form too: 255, then 255 as u16.
void WriteCount(BitWriter& w, uint32_t count, bool extended) {
  if (count > 0xFFFF) throw std::length_error("style table too large");
  if (extended || count >= 255) {
    w.WriteU8(255);
    w.WriteU16(count);
  } else {
    w.WriteU8(count);
  }
}

// Bits for an edge field (the field stores n - 2 in 4 bits).
int EdgeBits(std::initializer_list<int32_t> values, int forced) {
  // Two bits is the smallest width the field can express: 2 is stored as 0 and 17 as 15.
  int n = 2;
  for (int32_t v : values) n = std::max(n, BitWriter::SBitsFor(v));
  // A forced width can only widen the field, never cut a delta short; the default of -1 leaves the
  // computed width alone. Forcing more than 17 throws like an oversized delta.
  if (forced >= 0) n = std::max(n, forced);
  if (n > 17) throw std::out_of_range("edge delta needs more than 17 bits");
  return n;
}

}  // namespace

int ShapeBuilder::Table::FillBits() const {
  // Indices count from 1, so the count is also the largest index to be stored. WriteTable() puts
  // the result in a 4-bit field, so a minimum has to stay at 15 or below.
  return std::max(minFillBits, BitWriter::UBitsFor(fillCount));
}
int ShapeBuilder::Table::LineBits() const {
  return std::max(minLineBits, BitWriter::UBitsFor(lineCount));
}

ShapeBuilder::ShapeBuilder(bool withAlpha) : withAlpha_(withAlpha) {
  // The first table exists from the start, so Current() and Finish() can use it even when no style
  // was added.
  tables_.emplace_back();
}

void ShapeBuilder::WriteColor(BitWriter& w, PackedRGBA c) const {
  if (withAlpha_)
    w.WriteRGBA(c);
  else
    w.WriteRGB(c);
}

int ShapeBuilder::AddSolidFill(PackedRGBA color) {
  Table& t = Current();
  t.fills.WriteU8(kSolid);
  WriteColor(t.fills, color);
  // Incrementing before returning makes the first style index 1.
  return static_cast<int>(++t.fillCount);
}

int ShapeBuilder::AddGradientFill(uint8_t type, const Matrix& matrix,
                                  const std::vector<GradientStop>& stops) {
  Table& t = Current();
  t.fills.WriteU8(type);
  t.fills.WriteMatrix(matrix);
  // The stop count is written as a single byte.
  if (stops.size() > 255) throw std::length_error("too many gradient stops");
  t.fills.WriteU8(static_cast<uint32_t>(stops.size()));
  for (const GradientStop& s : stops) {
    t.fills.WriteU8(s.ratio);
    WriteColor(t.fills, s.color);
  }
  return static_cast<int>(++t.fillCount);
}

int ShapeBuilder::AddBitmapFill(uint16_t bitmapId, const Matrix& matrix, uint8_t type) {
  Table& t = Current();
  t.fills.WriteU8(type);
  t.fills.WriteU16(bitmapId);
  t.fills.WriteMatrix(matrix);
  return static_cast<int>(++t.fillCount);
}

int ShapeBuilder::AddLineStyle(uint16_t width, PackedRGBA color) {
  Table& t = Current();
  t.lines.WriteU16(width);
  WriteColor(t.lines, color);
  return static_cast<int>(++t.lineCount);
}

void ShapeBuilder::ForceExtendedCounts(bool fills, bool lines) {
  // Applies to the current table alone; a table opened later by NewStyles() starts with short
  // counts and no minimum widths.
  Current().extendedFills = fills;
  Current().extendedLines = lines;
}

void ShapeBuilder::SetMinStyleBits(int fillBits, int lineBits) {
  Current().minFillBits = fillBits;
  Current().minLineBits = lineBits;
}

// While changePending_ is set, the last record is a style change still open for merging. A setter
// called twice before an edge therefore overwrites its earlier value. The reference is good only
// until the next record is appended, since the vector may reallocate.
ShapeBuilder::Record& ShapeBuilder::PendingChange() {
  if (!changePending_) {
    Record r;
    r.kind = Record::kChange;
    r.table = tables_.size() - 1;
    records_.push_back(r);
    changePending_ = true;
  }
  return records_.back();
}

// The target is absolute, unlike the deltas of edges, and becomes the point from which LineTo()
// and CurveTo() work out theirs.
void ShapeBuilder::MoveTo(int32_t x, int32_t y) {
  Record& r = PendingChange();
  r.flags |= 0x01;
  r.x = x;
  r.y = y;
  x_ = x;
  y_ = y;
}

void ShapeBuilder::SetFill0(uint32_t index) {
  Record& r = PendingChange();
  r.flags |= 0x02;
  r.fill0 = index;
}

void ShapeBuilder::SetFill1(uint32_t index) {
  Record& r = PendingChange();
  r.flags |= 0x04;
  r.fill1 = index;
}

void ShapeBuilder::SetLine(uint32_t index) {
  Record& r = PendingChange();
  r.flags |= 0x08;
  r.line = index;
}

void ShapeBuilder::NewStyles() {
  // Closing the pending record first keeps selections already made tied to the old table and its
  // index widths. The flag stays clear afterwards, so later selections start a fresh record that
  // uses the new table.
  changePending_ = false;
  tables_.emplace_back();
  Record r;
  r.kind = Record::kChange;
  r.flags = 0x10;
  r.table = tables_.size() - 1;
  records_.push_back(r);
}

void ShapeBuilder::Line(int32_t dx, int32_t dy, EdgeForm form, int nbits) {
  changePending_ = false;
  // A zero delta on one axis picks the shorter form; a (0, 0) line counts as horizontal.
  if (form == EdgeForm::kAuto)
    form = dy == 0 ? EdgeForm::kHorizontal : dx == 0 ? EdgeForm::kVertical : EdgeForm::kGeneral;
  // The short forms store one delta, so a nonzero one on the other axis would be lost.
  if ((form == EdgeForm::kHorizontal && dy != 0) || (form == EdgeForm::kVertical && dx != 0))
    throw std::invalid_argument("edge form cannot hold the delta");
  Record r;
  r.kind = Record::kLine;
  r.x = dx;
  r.y = dy;
  r.form = form;
  // Throws before the record is appended, so a rejected edge is not stored and does not move the
  // point. For example, (100, 0) needs 8 signed bits, which is later stored as 6.
  r.nbits = EdgeBits({dx, dy}, nbits);
  r.table = tables_.size() - 1;
  records_.push_back(r);
  x_ += dx;
  y_ += dy;
}

void ShapeBuilder::Curve(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady, int nbits) {
  changePending_ = false;
  Record r;
  r.kind = Record::kCurve;
  r.x = cdx;
  r.y = cdy;
  r.ax = adx;
  r.ay = ady;
  r.nbits = EdgeBits({cdx, cdy, adx, ady}, nbits);
  r.table = tables_.size() - 1;
  records_.push_back(r);
  // The point moves to the anchor, which is the sum of both deltas: from (0, 0), Curve(10, 0, 10,
  // 20) ends at (20, 20).
  x_ += cdx + adx;
  y_ += cdy + ady;
}

void ShapeBuilder::WriteTable(BitWriter& w, const Table& t) {
  WriteCount(w, t.fillCount, t.extendedFills);
  w.WriteBytes(t.fills.Bytes());
  WriteCount(w, t.lineCount, t.extendedLines);
  w.WriteBytes(t.lines.Bytes());
  // The widths follow both style arrays and apply to the records after this table.
  w.WriteUBits(t.FillBits(), 4);
  w.WriteUBits(t.LineBits(), 4);
}

void ShapeBuilder::WriteRecords(BitWriter& w) const {
  for (const Record& r : records_) {
    // Widths come from the record's own table, not the latest one, so indices on either side of a
    // NewStyles() are packed differently.
    const Table& t = tables_[r.table];
    switch (r.kind) {
      case Record::kChange: {
        if (r.flags == 0) break;  // nothing changed; an empty record would end the shape
        w.WriteUBits(0, 1);
        w.WriteUBits(r.flags, 5);
        if (r.flags & 0x01) {
          // Both coordinates share one width, that of the wider.
          int n = std::max(BitWriter::SBitsFor(r.x), BitWriter::SBitsFor(r.y));
          w.WriteUBits(n, 5);
          w.WriteSBits(r.x, n);
          w.WriteSBits(r.y, n);
        }
        if (r.flags & 0x02) w.WriteUBits(r.fill0, t.FillBits());
        if (r.flags & 0x04) w.WriteUBits(r.fill1, t.FillBits());
        if (r.flags & 0x08) w.WriteUBits(r.line, t.LineBits());
        // The table goes last in the record, after the flags that announce it.
        if (r.flags & 0x10) WriteTable(w, t);
        break;
      }
      case Record::kLine:
        w.WriteUBits(1, 1);
        w.WriteUBits(1, 1);
        w.WriteUBits(r.nbits - 2, 4);
        if (r.form == EdgeForm::kGeneral) {
          w.WriteUBits(1, 1);
          w.WriteSBits(r.x, r.nbits);
          w.WriteSBits(r.y, r.nbits);
        } else {
          w.WriteUBits(0, 1);
          // One bit names the axis, then only that axis's delta follows; Line() has made sure that
          // the other is zero.
          bool vertical = r.form == EdgeForm::kVertical;
          w.WriteUBits(vertical, 1);
          w.WriteSBits(vertical ? r.y : r.x, r.nbits);
        }
        break;
      case Record::kCurve:
        w.WriteUBits(1, 1);
        w.WriteUBits(0, 1);
        w.WriteUBits(r.nbits - 2, 4);
        w.WriteSBits(r.x, r.nbits);
        w.WriteSBits(r.y, r.nbits);
        w.WriteSBits(r.ax, r.nbits);
        w.WriteSBits(r.ay, r.nbits);
        break;
    }
  }
  // A type bit of 0 with all five change flags clear marks the end.
  w.WriteUBits(0, 6);  // end of shape
  w.FlushBits();
}

std::vector<uint8_t> ShapeBuilder::Finish() const {
  BitWriter w;
  WriteTable(w, tables_.front());
  WriteRecords(w);
  return w.Take();
}

// Records before the first NewStyles() are still packed with this builder's first-table widths. A
// caller writing its own first table must announce the same widths; SetMinStyleBits() can raise
// them here to match.
std::vector<uint8_t> ShapeBuilder::FinishRecords() const {
  BitWriter w;
  WriteRecords(w);
  return w.Take();
}

int MorphStylesBuilder::AddSolidFill(PackedRGBA start, PackedRGBA end) {
  fills_.WriteU8(ShapeBuilder::kSolid);
  fills_.WriteRGBA(start);
  fills_.WriteRGBA(end);
  return static_cast<int>(++fillCount_);
}

int MorphStylesBuilder::AddGradientFill(uint8_t type, const Matrix& start, const Matrix& end,
                                        const std::vector<MorphGradientStop>& stops) {
  fills_.WriteU8(type);
  fills_.WriteMatrix(start);
  fills_.WriteMatrix(end);
  if (stops.size() > 255) throw std::length_error("too many gradient stops");
  fills_.WriteU8(static_cast<uint32_t>(stops.size()));
  // Each stop is a full start pair of ratio and colour, then its end pair, so both states have the
  // same number of stops.
  for (const MorphGradientStop& s : stops) {
    fills_.WriteU8(s.startRatio);
    fills_.WriteRGBA(s.startColor);
    fills_.WriteU8(s.endRatio);
    fills_.WriteRGBA(s.endColor);
  }
  return static_cast<int>(++fillCount_);
}

int MorphStylesBuilder::AddBitmapFill(uint16_t bitmapId, const Matrix& start, const Matrix& end,
                                      uint8_t type) {
  fills_.WriteU8(type);
  fills_.WriteU16(bitmapId);
  fills_.WriteMatrix(start);
  fills_.WriteMatrix(end);
  return static_cast<int>(++fillCount_);
}

int MorphStylesBuilder::AddLineStyle(uint16_t startWidth, uint16_t endWidth, PackedRGBA start,
                                     PackedRGBA end) {
  // Both widths come before both colours, rather than each state being written whole.
  lines_.WriteU16(startWidth);
  lines_.WriteU16(endWidth);
  lines_.WriteRGBA(start);
  lines_.WriteRGBA(end);
  return static_cast<int>(++lineCount_);
}

// Follows the layout of ShapeBuilder's tables, but uses the long count form only from 255 styles
// up.
void MorphStylesBuilder::Write(BitWriter& w) const {
  WriteCount(w, fillCount_, false);
  w.WriteBytes(fills_.Bytes());
  WriteCount(w, lineCount_, false);
  w.WriteBytes(lines_.Bytes());
  w.WriteUBits(FillBits(), 4);
  w.WriteUBits(LineBits(), 4);
}
