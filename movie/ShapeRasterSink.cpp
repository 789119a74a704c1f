/*
 * Converts styles and device-space segments into the records and edges of one RenderList. Styles
 * must arrive before the segments that use them: each is stored by number in one of two parallel
 * tables, and Segment looks the numbers up and feeds the curve to a fill builder, a stroke builder
 * or both. The two builders share the list's edge chain. A stroke stays open across joined
 * segments, so its end is only written out when something calls Finish.
 */
#include "movie/ShapeRasterSink.h"

#include <cstring>

#include "foundation/QuadCurve.h"
#include "graphics/raster/BitmapBuffer.h"
#include "movie/Character.h"
#include "movie/DisplayList.h"
#include "movie/MovieTimeline.h"

namespace {

constexpr int32_t kMaxStyles = 1 << 20;

// Rounds to nearest, halves away from zero, and clamps to plus or minus INT32_MAX. An almost
// singular matrix has huge inverse terms that would otherwise overflow the cast.
int32_t SaturateFixed(double v) {
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483647.0) return -INT32_MAX;
  return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5);
}

// The inverse of a matrix whose input is `inScale` units per unit and whose
// output is wanted `outScale` units per unit; false when it is singular.
bool InvertScaled(const Matrix& m, double inScale, double outScale, double deviceScale, Matrix& out) {
  // Forward: device = (a x + c y) / 65536 + tx, scaled to device units by deviceScale.
  const double a = m.a / 65536.0 * deviceScale, b = m.b / 65536.0 * deviceScale;
  const double c = m.c / 65536.0 * deviceScale, d = m.d / 65536.0 * deviceScale;
  const double tx = m.tx * deviceScale, ty = m.ty * deviceScale;
  // Worked case without skew: m.a and m.d of 2.0 at a deviceScale of 1/4 give a = d = 0.5 and det
  // = 0.25, so ia = 2. An m.tx of 40 becomes tx = 10 and itx = -20.
  const double det = a * d - b * c;
  if (det == 0) return false;
  const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  const double itx = -(ia * tx + ic * ty), ity = -(ib * tx + id * ty);
  // Only the linear terms depend on the input scale. The translation is already in output units,
  // so it takes outScale alone: an itx of -20 at 256 is stored as -5120.
  const double k = outScale / inScale;
  out.a = SaturateFixed(ia * k * 65536.0);
  out.b = SaturateFixed(ib * k * 65536.0);
  out.c = SaturateFixed(ic * k * 65536.0);
  out.d = SaturateFixed(id * k * 65536.0);
  out.tx = SaturateFixed(itx * outScale);
  out.ty = SaturateFixed(ity * outScale);
  return true;
}

}  // namespace

ShapeRasterSink::ShapeRasterSink(StageRendering& stage, RenderList& list, MovieTimeline* movie, bool asMask)
    : stage_(stage),
      list_(list),
      movie_(movie),
      asMask_(asMask),
      fills_(&stage, &list.edges),
      stroke_(&stage, &list.edges) {}

// Frees the tables only. The records they point to are chained in the render list and outlive the
// sink.
ShapeRasterSink::~ShapeRasterSink() {
  FreeMem(fillStyles_);
  FreeMem(lineStyles_);
}

void ShapeRasterSink::SetWide(bool wide) {
  fills_.clipFlag = wide;
  stroke_.clipFlag = wide;
}

bool ShapeRasterSink::Grow(int32_t index) {
  if (index < 0 || index >= kMaxStyles) return false;
  if (index < capacity_) return true;
  // Doubling from 16 keeps the capacity a power of two, so it never passes kMaxStyles: index 40 in
  // an empty table gives 64.
  int32_t capacity = capacity_ < 16 ? 16 : capacity_;
  while (capacity <= index) capacity *= 2;
  auto* fills = static_cast<RenderRecord**>(AllocMem(sizeof(RenderRecord*) * size_t(capacity)));
  auto* lines = static_cast<Line*>(AllocMem(sizeof(Line) * size_t(capacity)));
  // Both new tables must exist before either old one is released, so a failed allocation leaves
  // the current styles usable.
  if (!fills || !lines) {
    FreeMem(fills);
    FreeMem(lines);
    return false;
  }
  // Numbers that are never defined stay null, which FillAt and Segment read as no style.
  std::memset(fills, 0, sizeof(RenderRecord*) * size_t(capacity));
  std::memset(lines, 0, sizeof(Line) * size_t(capacity));
  if (capacity_ > 0) {
    std::memcpy(fills, fillStyles_, sizeof(RenderRecord*) * size_t(capacity_));
    std::memcpy(lines, lineStyles_, sizeof(Line) * size_t(capacity_));
  }
  FreeMem(fillStyles_);
  FreeMem(lineStyles_);
  fillStyles_ = fills;
  lineStyles_ = lines;
  capacity_ = capacity;
  return true;
}

RenderRecord* ShapeRasterSink::FillAt(int32_t index) const {
  return index > 0 && index < capacity_ ? fillStyles_[index] : nullptr;
}

// The record joins the list as soon as it is taken, so it is freed with the list whatever happens
// later. Running out of table or pool sets failed_, which is never cleared, and returns false to
// stop the reader.
bool ShapeRasterSink::FillStyleMade(int32_t index, const FillStyle& style) {
  if (!Grow(index)) return !(failed_ = true);
  RenderRecord* r = stage_.NewRecord(&list_.records);
  if (!r) return !(failed_ = true);
  fillStyles_[index] = r;
  if (asMask_) return true;  // clip records carry no paint
  r->transparent = style.transparent;
  r->color = style.color;
  const int32_t factor = stage_.AntialiasFactor();
  switch (style.kind) {
    case FillStyle::kSolid:
      r->kind = FillRecord::kSolid;
      break;
    case FillStyle::kGradient: {
      r->kind = FillRecord::kGradient;
      r->gradient.type = style.type == 0x12 ? FillRecord::kRadialGradient : 0x10;
      // Gradient space is the square -16384..16384; the rasterizer feeds
      // device pixels x 256 and wants gradient units x 256.
      if (!InvertScaled(style.matrix, 256.0, 256.0, 1.0 / factor, r->gradient.matrix)) {
        // A singular matrix cannot be inverted, so a transparent solid stands in. The method still
        // returns true, and the rest of the shape is built.
        r->kind = FillRecord::kSolid;
        r->transparent = true;
        r->color = Color16{};
        break;
      }
      r->gradient.stopCount = style.stopCount;
      for (int32_t i = 0; i < style.stopCount && i < FillRecord::kMaxStops; ++i) {
        r->gradient.ratios[i] = style.ratios[i];
        const PackedRGBA c = style.colors[i];
        // Unpacks from the low byte up, alpha last: 0x80FF4020 becomes 0x20, 0x40, 0xFF, 0x80.
        r->gradient.colors[i][0] = static_cast<uint8_t>(c);
        r->gradient.colors[i][1] = static_cast<uint8_t>(c >> 8);
        r->gradient.colors[i][2] = static_cast<uint8_t>(c >> 16);
        r->gradient.colors[i][3] = static_cast<uint8_t>(c >> 24);
      }
      break;
    }
    case FillStyle::kBitmap: {
      Character* entry = movie_ ? movie_->FindCharacter(style.bitmapId) : nullptr;
      BitmapBuffer* bitmap = entry && entry->kind == kCharBitmap ? movie_->DecodeBitmap(entry) : nullptr;
      // Bitmap pixels are 20 twips; the fill's matrix maps them to AA units.
      if (!bitmap || !InvertScaled(style.matrix, 65536.0, 65536.0, 1.0 / factor, r->bitmap.inverse)) {
        // A missing bitmap draws nothing over what lies below.
        r->kind = FillRecord::kSolid;
        r->transparent = true;
        r->color = Color16{};
        break;
      }
      r->kind = FillRecord::kBitmap;
      r->bitmap.buffer = bitmap;
      r->bitmap.flags = 0;
      if (style.type & 1) r->bitmap.flags |= FillRecord::kBitmapClipped;
      if (style.type & 2) r->bitmap.flags |= FillRecord::kBitmapNeverSmoothed;
      r->bitmap.colorTransform = style.colorTransform;
      const ColorTransform& cx = style.colorTransform;
      // Besides the bitmap's own alpha, a colour transform that can lower alpha (a multiplier
      // below 256 or a negative addend) also makes the fill transparent.
      r->transparent = entry->info.bitmapInfo.alpha != 0 || bitmap->paletteHasAlpha ||
                       (cx.flags != 0 && (cx.alphaMul < 256 || cx.alphaAdd < 0));
      break;
    }
  }
  return true;
}

bool ShapeRasterSink::LineStyleMade(int32_t index, const LineStyle& line) {
  if (!Grow(index)) return !(failed_ = true);
  RenderRecord* r = stage_.NewRecord(&list_.records);
  if (!r) return !(failed_ = true);
  if (!asMask_) {
    r->kind = FillRecord::kSolid;
    r->color = line.fill.color;
    r->transparent = line.fill.transparent;
  }
  lineStyles_[index] = Line{line.width, r};
  return true;
}

// Earlier table entries are kept, because new styles get higher numbers; only the open stroke
// ends.
void ShapeRasterSink::NewStyles(int32_t) {
  Finish();
}

void ShapeRasterSink::MoveTo(const Point&) {
  Finish();
}

// Does nothing when no stroke is open, so the repeated calls from MoveTo, NewStyles and Segment
// are harmless.
void ShapeRasterSink::Finish() {
  if (strokeLine_ != 0) stroke_.EndStroke();
  strokeLine_ = 0;
}

void ShapeRasterSink::Segment(const ShapeSegment& s) {
  QuadCurve curve;
  if (s.straight)
    QuadCurve::MakeLine(s.start, s.end, curve);
  else
    QuadCurve::Set(s.start, s.control, s.end, curve);

  RenderRecord* f0 = FillAt(s.fill0);
  RenderRecord* f1 = FillAt(s.fill1);
  if (f0 == f1) f0 = f1 = nullptr;  // the same fill on both sides toggles nothing
  if (f0 || f1) {
    // A lone fill always goes into fill0, whichever side it came from: s.fill0 = 0 with s.fill1 =
    // 3 gives record 3, null and rule 1.
    fills_.fill0 = f0 ? f0 : f1;
    fills_.fill1 = f0 ? f1 : nullptr;
    fills_.rule = (f0 && f1) ? 0 : 1;
    fills_.AddFillCurve(curve);
  }

  const int32_t line = s.line > 0 && s.line < capacity_ && lineStyles_[s.line].record ? s.line : 0;
  // A stroke continues only while the style is unchanged and the segment starts exactly where the
  // last one ended. Lines (0,0)-(100,0) and (100,0)-(100,50) in style 2 form one stroke; a gap or
  // another style starts a new one, and an unstroked segment just ends it.
  if (line != strokeLine_ || (line != 0 && (strokeEnd_.x != s.start.x || strokeEnd_.y != s.start.y))) {
    Finish();
    if (line != 0) {
      stroke_.SetLineStyle(lineStyles_[line].width, lineStyles_[line].record);
      strokeLine_ = line;
    }
  }
  if (strokeLine_ != 0) {
    stroke_.AddStrokeCurve(curve);
    strokeEnd_ = s.end;
  }
}
