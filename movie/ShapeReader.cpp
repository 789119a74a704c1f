/*
 * Decodes a shape's style tables and bit-packed records, passing finished styles, moves and
 * segments to the sink. The caller sets the colour transform, alpha mode and morph ratio first,
 * since styles are converted as they are read, then reads the tables or states the counts, then
 * calls ReadRecord until it reports the end or an error. Positions accumulate in shape units and
 * are transformed one by one, so rounding does not build up along an outline. Style numbers run on
 * across tables through styleBase_, and a set overrun flag on the stream reader turns into failure
 * before anything half read is delivered.
 */
#include "movie/ShapeReader.h"

namespace {

// Coordinates add up in unsigned arithmetic: hostile deltas wrap instead of
// overflowing.
int32_t AddWrap(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Sums in 64 bits so that two large coordinates cannot overflow; the shift rounds down, so -3 and
// 0 give -2.
int32_t Midpoint(int32_t a, int32_t b) {
  return static_cast<int32_t>((int64_t{a} + b) >> 1);
}

// With t = 0x8000, 20 to 60 gives 20 + 40 / 2 = 40.
int32_t Lerp(int32_t from, int32_t to, int32_t t) {
  return AddWrap(from,
                 FixedMul(t, static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from))));
}

// Tests one bit, not the whole value. The readers ask this before IsBitmap, so a type with both
// bits is a gradient, and one with neither is a solid.
bool IsGradient(uint8_t type) {
  return type & 0x10;
}
bool IsBitmap(uint8_t type) {
  return type & 0x40;
}

}  // namespace

ShapeReader::ShapeReader(const uint8_t* data, uint32_t length, const Matrix& matrix, ShapeSink* sink,
                         int32_t version)
    : reader_(data, length, version), sink_(sink), matrix_(matrix) {
  // Gives an edge that comes before any move a valid device start point.
  currentDevice_ = Transform(current_);
}

void ShapeReader::SetMorphRatio(int32_t ratio) {
  // ReadMorphFillStyle relies on this clamp when it narrows interpolated ratios to a byte.
  morphRatio_ = ratio < 0 ? 0 : ratio > 0x10000 ? 0x10000 : ratio;
}

Point ShapeReader::Transform(const Point& p) const {
  Point out;
  MatrixTransformPoint(matrix_, p, out);
  return out;
}

int32_t ShapeReader::ReadCount() {
  int32_t count = reader_.ReadU8();
  // 255 is an escape for a 16-bit count, so 254 is the largest count held in one byte.
  if (count == 255) count = reader_.ReadU16();
  return count;
}

int32_t ShapeReader::StyleNumber(uint32_t index, int32_t count) const {
  // Turns an index within the current table into a shape-wide number. With styleBase_ = 5 and 3
  // entries, index 2 gives 7, while index 4 gives 0.
  if (index == 0 || index > static_cast<uint32_t>(count)) return 0;
  return styleBase_ + static_cast<int32_t>(index);
}

void ShapeReader::MakeSolid(Color16 color, FillStyle* fill) const {
  fill->kind = FillStyle::kSolid;
  // The transform must come before the premultiply below, because it can change the alpha that the
  // channels are scaled by.
  colorTransform_.ApplyToSpan(&color, 1);
  if (color.alpha == 255) {
    fill->transparent = false;
  } else {
    // Using alpha + 1 allows a shift by 8 instead of a division: alpha 127 gives scale 128, and a
    // red of 200 becomes 100.
    const uint32_t scale = color.alpha + 1u;
    color.red = static_cast<uint16_t>(color.red * scale >> 8);
    color.green = static_cast<uint16_t>(color.green * scale >> 8);
    color.blue = static_cast<uint16_t>(color.blue * scale >> 8);
    fill->transparent = true;
  }
  fill->color = color;
}

// Expects styleMatrix, stopCount and the colours to be filled in already. Unlike MakeSolid, it
// does not premultiply the colours.
void ShapeReader::FinishGradient(FillStyle* fill) const {
  fill->kind = FillStyle::kGradient;
  bool transparent = false;
  for (int32_t i = 0; i < fill->stopCount; i++) {
    // Tests the alpha as stored, before the transform is applied. A stop that the transform makes
    // opaque therefore still marks the gradient transparent.
    transparent = transparent || (fill->colors[i] >> 24) != 255;
    fill->colors[i] = colorTransform_.ApplyToColor(fill->colors[i]);
  }
  if (colorTransform_.flags != 0 && (colorTransform_.alphaMul < 256 || colorTransform_.alphaAdd < 0))
    transparent = true;
  fill->transparent = transparent;
  MatrixConcat(fill->styleMatrix, matrix_, fill->matrix);
}

void ShapeReader::MakeBitmap(uint16_t id, const Matrix& styleMatrix, FillStyle* fill) const {
  fill->kind = FillStyle::kBitmap;
  fill->bitmapId = id;
  fill->styleMatrix = styleMatrix;
  MatrixConcat(styleMatrix, matrix_, fill->matrix);
  // The pixels are not available here, so the colour transform travels with the fill instead of
  // being applied.
  fill->colorTransform = colorTransform_;
}

bool ShapeReader::EmitFill(int32_t index, const FillStyle& fill) {
  // Values read past the end are meaningless, so a truncated style is dropped here. Without a sink
  // the tables are still parsed, which keeps the counts and the stream position right.
  if (reader_.Overrun()) return false;
  return !sink_ || sink_->FillStyleMade(styleBase_ + index, fill);
}

bool ShapeReader::EmitLine(int32_t index, const LineStyle& line) {
  if (reader_.Overrun()) return false;
  return !sink_ || sink_->LineStyleMade(styleBase_ + index, line);
}

bool ShapeReader::ReadFillStyle(int32_t index) {
  FillStyle fill;
  fill.type = reader_.ReadU8();
  if (IsGradient(fill.type)) {
    fill.styleMatrix = reader_.ReadMatrix();
    int32_t stops = reader_.ReadU8();
    fill.stopCount = stops < FillStyle::kMaxStops ? stops : FillStyle::kMaxStops;
    // Stops beyond kMaxStops are read and discarded, so that the next style starts at the right
    // byte. The overrun test ends the loop early on truncated data.
    for (int32_t i = 0; i < stops && !reader_.Overrun(); i++) {
      uint8_t ratio = reader_.ReadU8();
      PackedRGBA color = reader_.ReadRGBA(withAlpha_);
      if (i < FillStyle::kMaxStops) {
        fill.ratios[i] = ratio;
        fill.colors[i] = color;
      }
    }
    FinishGradient(&fill);
  } else if (IsBitmap(fill.type)) {
    uint16_t id = reader_.ReadU16();
    Matrix m = reader_.ReadMatrix();
    MakeBitmap(id, m, &fill);
  } else {
    MakeSolid(reader_.ReadColor16(withAlpha_), &fill);
  }
  return EmitFill(index, fill);
}

bool ShapeReader::ReadMorphFillStyle(int32_t index) {
  const int32_t t = morphRatio_;
  FillStyle fill;
  fill.type = reader_.ReadU8();
  if (IsGradient(fill.type)) {
    Matrix start = reader_.ReadMatrix();
    Matrix end = reader_.ReadMatrix();
    // The matrices are blended first, and FinishGradient then joins the result to the shape's
    // matrix.
    InterpolateMatrix(start, end, t, fill.styleMatrix);
    int32_t stops = reader_.ReadU8();
    fill.stopCount = stops < FillStyle::kMaxStops ? stops : FillStyle::kMaxStops;
    for (int32_t i = 0; i < stops && !reader_.Overrun(); i++) {
      int32_t startRatio = reader_.ReadU8();
      PackedRGBA startColor = reader_.ReadRGBA(true);
      int32_t endRatio = reader_.ReadU8();
      PackedRGBA endColor = reader_.ReadRGBA(true);
      if (i < FillStyle::kMaxStops) {
        // Ratios stay within the two bytes because t is within 0..1.
        fill.ratios[i] = static_cast<uint8_t>(startRatio + FixedMul(endRatio - startRatio, t));
        InterpolateRGBA(startColor, endColor, t, fill.colors[i]);
      }
    }
    FinishGradient(&fill);
  } else if (IsBitmap(fill.type)) {
    uint16_t id = reader_.ReadU16();
    Matrix start = reader_.ReadMatrix();
    // It still has to be consumed, or the next style would be read from the wrong place.
    reader_.ReadMatrix();  // the end matrix is not used
    MakeBitmap(id, start, &fill);
  } else {
    Color16 start = reader_.ReadColor16(true);
    Color16 end = reader_.ReadColor16(true);
    Color16 color;
    InterpolateColor16(start, end, t, color);
    MakeSolid(color, &fill);
  }
  return EmitFill(index, fill);
}

bool ShapeReader::ReadStyleBits() {
  // The bit counts start on a byte boundary. Each is a 4-bit value, so a style index has at most
  // 15 bits.
  reader_.AlignBits();
  fillBits_ = static_cast<int32_t>(reader_.ReadUBits(4));
  lineBits_ = static_cast<int32_t>(reader_.ReadUBits(4));
  return !reader_.Overrun();
}

bool ShapeReader::ReadBitCounts() {
  return ReadStyleBits();
}

void ShapeReader::SetStyleCounts(int32_t fills, int32_t lines) {
  fillCount_ = fills < 0 ? 0 : fills;
  lineCount_ = lines < 0 ? 0 : lines;
}

bool ShapeReader::ReadStyles() {
  // Clearing both counts first means that a failed read leaves no count from the previous table
  // for StyleNumber to accept.
  fillCount_ = lineCount_ = 0;
  int32_t fills = ReadCount();
  if (reader_.Overrun()) return false;
  fillCount_ = fills;
  for (int32_t i = 1; i <= fills; i++)
    if (!ReadFillStyle(i)) return false;
  int32_t lines = ReadCount();
  if (reader_.Overrun()) return false;
  lineCount_ = lines;
  for (int32_t i = 1; i <= lines; i++) {
    LineStyle line;
    int32_t width = reader_.ReadU16();
    line.width = MatrixTransformDistance(matrix_, width);
    MakeSolid(reader_.ReadColor16(withAlpha_), &line.fill);
    if (!EmitLine(i, line)) return false;
  }
  return ReadStyleBits();
}

bool ShapeReader::ReadMorphStyles() {
  fillCount_ = lineCount_ = 0;
  int32_t fills = ReadCount();
  if (reader_.Overrun()) return false;
  fillCount_ = fills;
  for (int32_t i = 1; i <= fills; i++)
    if (!ReadMorphFillStyle(i)) return false;
  int32_t lines = ReadCount();
  if (reader_.Overrun()) return false;
  lineCount_ = lines;
  for (int32_t i = 1; i <= lines; i++) {
    LineStyle line;
    int32_t startWidth = reader_.ReadU16();
    int32_t endWidth = reader_.ReadU16();
    // The width is interpolated in shape units and only then scaled to device units.
    line.width = MatrixTransformDistance(matrix_, Lerp(startWidth, endWidth, morphRatio_));
    Color16 start = reader_.ReadColor16(true);
    Color16 end = reader_.ReadColor16(true);
    Color16 color;
    InterpolateColor16(start, end, morphRatio_, color);
    MakeSolid(color, &line.fill);
    if (!EmitLine(i, line)) return false;
  }
  return ReadStyleBits();
}

// Works on local copies and stores them only after the overrun test, so a truncated record changes
// neither the current point nor the selected styles.
int ShapeReader::ReadRecord(ShapeSegment* segment) {
  StreamReader& r = reader_;
  if (r.Overrun()) return kShapeError;
  if (r.ReadUBits(1)) {
    ShapeSegment seg;
    const bool straight = r.ReadUBits(1);
    // The stored width is biased by 2, giving deltas of 2 to 17 bits.
    const int n = static_cast<int>(r.ReadUBits(4)) + 2;
    Point next = current_;
    if (straight) {
      // One bit selects a general line with both deltas. Otherwise a second bit tells a vertical
      // line (1) from a horizontal one (0), and only that delta is stored.
      if (r.ReadUBits(1)) {
        next.x = AddWrap(next.x, r.ReadSBits(n));
        next.y = AddWrap(next.y, r.ReadSBits(n));
      } else if (r.ReadUBits(1)) {
        next.y = AddWrap(next.y, r.ReadSBits(n));
      } else {
        next.x = AddWrap(next.x, r.ReadSBits(n));
      }
      if (r.Overrun()) return kShapeError;
      // Reuses the previous end instead of transforming it again, so joined segments meet exactly.
      // ShapeRasterSink::Segment compares these points to decide whether a stroke continues.
      seg.start = currentDevice_;
      seg.end = Transform(next);
      seg.control.x = Midpoint(seg.start.x, seg.end.x);
      seg.control.y = Midpoint(seg.start.y, seg.end.y);
      seg.straight = true;
    } else {
      Point control;
      // The control point is relative to the current point, and the end is relative to the control
      // point: from (0,0), deltas (10,0) and (0,10) give control (10,0) and end (10,10).
      control.x = AddWrap(current_.x, r.ReadSBits(n));
      control.y = AddWrap(current_.y, r.ReadSBits(n));
      next.x = AddWrap(control.x, r.ReadSBits(n));
      next.y = AddWrap(control.y, r.ReadSBits(n));
      if (r.Overrun()) return kShapeError;
      seg.start = currentDevice_;
      seg.control = Transform(control);
      seg.end = Transform(next);
      seg.straight = false;
    }
    seg.fill0 = fill0_;
    seg.fill1 = fill1_;
    seg.line = line_;
    current_ = next;
    currentDevice_ = seg.end;
    if (segment) *segment = seg;
    if (sink_) sink_->Segment(seg);
    return kEdge;
  }

  const int flags = static_cast<int>(r.ReadUBits(5));
  // Five zero bits end the shape, but the overrun test comes first so that exhausted data is not
  // reported as a normal end.
  if (flags == 0) return r.Overrun() ? kShapeError : kShapeEnd;
  Point move = current_;
  int32_t fill0 = fill0_, fill1 = fill1_, line = line_;
  if (flags & kMoveTo) {
    const int n = static_cast<int>(r.ReadUBits(5));
    // A move is measured from the shape's origin, not from the current point, so it replaces the
    // coordinates instead of adding to them.
    move.x = r.ReadSBits(n);
    move.y = r.ReadSBits(n);
  }
  // The fields must be read in this order, as the stream has no markers between them. Their
  // indices refer to the tables in force before any kNewStyles in the same record.
  if (flags & kFill0) fill0 = StyleNumber(r.ReadUBits(fillBits_), fillCount_);
  if (flags & kFill1) fill1 = StyleNumber(r.ReadUBits(fillBits_), fillCount_);
  if (flags & kLine) line = StyleNumber(r.ReadUBits(lineBits_), lineCount_);
  if (r.Overrun()) return kShapeError;
  fill0_ = fill0;
  fill1_ = fill1;
  line_ = line;
  if (flags & kMoveTo) {
    current_ = move;
    currentDevice_ = Transform(move);
    if (sink_) sink_->MoveTo(currentDevice_);
  }
  // With 3 fills and 2 lines the base goes from 0 to 5, so the next table's first fill is number
  // 6. The sum must be taken before ReadStyles, which resets both counts.
  if (flags & kNewStyles) {
    // Later tables number their styles after all earlier ones.
    styleBase_ += fillCount_ + lineCount_;
    if (sink_) sink_->NewStyles(styleBase_);
    if (!ReadStyles()) return kShapeError;
  }
  return flags;
}
