// Morph shapes at a ratio: the start and end edge streams are walked in step
// (docs/morph-shapes.md), every anchor and control point interpolated, and
// the result drawn like a shape. The start stream bounds the drawing.
#include "movie/Character.h"
#include "movie/DisplayObject.h"
#include "movie/MovieTimeline.h"
#include "movie/RenderRecord.h"
#include "movie/ShapeRasterSink.h"
#include "movie/ShapeReader.h"

namespace {

int32_t Lerp(int32_t from, int32_t to, int32_t t) {
  const int32_t delta = static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
  return static_cast<int32_t>(static_cast<uint32_t>(from) + static_cast<uint32_t>(FixedMul(t, delta)));
}

Point LerpPoint(const Point& a, const Point& b, int32_t t) {
  return Point{Lerp(a.x, b.x, t), Lerp(a.y, b.y, t)};
}

// The end stream with one record of look-ahead.
struct EndStream {
  explicit EndStream(ShapeReader& r) : reader(r) {}
  ShapeReader& reader;
  bool have = false;
  bool done = false;
  int kind = 0;
  ShapeSegment segment;
  Point after{};
  // The next record: kEdge, style-change flags, or kShapeEnd once done.
  int Peek() {
    if (done) return ShapeReader::kShapeEnd;
    if (!have) {
      kind = reader.ReadRecord(&segment);
      after = reader.CurrentPoint();
      have = true;
      if (kind == ShapeReader::kShapeEnd || kind == ShapeReader::kShapeError) {
        done = true;
        return ShapeReader::kShapeEnd;
      }
    }
    return kind;
  }
  void Consume() { have = false; }
};

constexpr int32_t kMaxRecords = 1 << 24;

}  // namespace

bool StageRendering::BuildMorph(DisplayObject& object, const Matrix& transform, const ColorTransform& cx,
                                bool asMask, RenderList& list) {
  const Character* c = object.character;
  if (!c->data || c->dataLength < 4) return true;
  const uint8_t* d = c->data;
  const uint32_t offset = uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
  if (offset > c->dataLength - 4) return true;  // no end edges: drawn as nothing
  const uint32_t endStart = 4 + offset;
  const int32_t t = object.ratio;  // 16.16
  const int32_t version = c->movie ? c->movie->GetVersion() : -1;

  ShapeRasterSink sink(*this, list, c->movie, asMask);
  Rect device;
  MatrixTransformRect(transform, CharacterBounds(object), device);
  sink.SetWide(!RectIsEmpty(device) &&
               (device.xmin < -32000 || device.xmax > 32000 || device.ymin < -32000 || device.ymax > 32000));
  {
    ShapeReader styles(d + 4, c->dataLength - 4, transform, &sink, version);
    styles.SetColorTransform(cx);
    styles.SetMorphRatio(t);
    if (!styles.ReadMorphStyles()) return !sink.Failed();
  }
  const Matrix identity;
  ShapeReader start(d + 4, c->dataLength - 4, identity, nullptr, version);
  start.SetMorphRatio(t);
  if (!start.ReadMorphStyles()) return true;
  // The end edges begin after the start edges' bit counts at the earliest.
  if (endStart < 4 + static_cast<uint32_t>(start.Reader().Position())) return true;
  ShapeReader endReader(d + endStart, c->dataLength - endStart, identity, nullptr, version);
  EndStream end(endReader);
  if (!endReader.ReadBitCounts()) end.done = true;

  Point pen = start.CurrentPoint();  // interpolated, twips
  Point penDevice;
  MatrixTransformPoint(transform, pen, penDevice);
  ShapeSegment s;
  for (int32_t n = 0; n < kMaxRecords; ++n) {
    const int r = start.ReadRecord(&s);
    if (r == ShapeReader::kShapeEnd || r == ShapeReader::kShapeError) break;
    if (r == ShapeReader::kEdge) {
      // The next end edge; end records that only change styles are skipped.
      int e = end.Peek();
      while (e != ShapeReader::kEdge && e != ShapeReader::kShapeEnd && !(e & ShapeReader::kMoveTo)) {
        end.Consume();
        e = end.Peek();
      }
      Point control = s.control, anchor = s.end;
      bool straight = s.straight;
      if (e == ShapeReader::kEdge) {
        end.Consume();
        control = LerpPoint(s.control, end.segment.control, t);
        anchor = LerpPoint(s.end, end.segment.end, t);
        straight = s.straight && end.segment.straight;
      } else {
        end.done = true;  // broken pairing: the rest is drawn as at the start
      }
      ShapeSegment out = s;
      out.start = penDevice;
      MatrixTransformPoint(transform, anchor, out.end);
      if (straight) {
        out.control.x = static_cast<int32_t>((int64_t{out.start.x} + out.end.x) >> 1);
        out.control.y = static_cast<int32_t>((int64_t{out.start.y} + out.end.y) >> 1);
      } else {
        MatrixTransformPoint(transform, control, out.control);
      }
      out.straight = straight;
      sink.Segment(out);
      pen = anchor;
      penDevice = out.end;
      continue;
    }
    if (r & ShapeReader::kMoveTo) {
      Point target = start.CurrentPoint();
      const int e = end.Peek();
      if (e != ShapeReader::kEdge && e != ShapeReader::kShapeEnd && (e & ShapeReader::kMoveTo)) {
        end.Consume();
        target = LerpPoint(target, end.after, t);
      }
      pen = target;
      MatrixTransformPoint(transform, pen, penDevice);
      sink.MoveTo(penDevice);
    }
  }
  sink.Finish();
  return !sink.Failed();
}
