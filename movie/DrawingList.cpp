/*
 * Records a clip's drawing calls as an array of commands and turns them into styles and segments
 * at draw time. The adders build a command and pass it to Add, which normalises it, tracks pen,
 * line width and bounds, and lets Push store it. When the clip is rendered, ReplayIntoRecords
 * picks the sink's mode from those bounds and has Replay feed it. Order matters, since a segment
 * takes the fill and line set before it. The list owns its array and gradient blocks, and a failed
 * allocation while adding empties it.
 */
#include "movie/DrawingList.h"

#include <cmath>
#include <cstring>
#include <new>

#include "foundation/ChunkAllocator.h"
#include "foundation/QuadCurve.h"
#include "movie/DisplayObject.h"
#include "movie/RenderRecord.h"
#include "movie/ShapeRasterSink.h"
#include "movie/ShapeSink.h"

namespace {

// Script numbers become 16.16 or twips with saturation: NaN is 0, and huge
// values stop at the int32 range instead of overflowing.
int32_t SaturateToInt(double v) {
  // NaN is the one value unequal to itself. It has to be caught first, because both range tests
  // are false for it and the cast would then be undefined.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t ToFixed(double v) {
  // 0.5 gives 32768; 32768.0 and above saturate to INT32_MAX.
  return SaturateToInt(v * 65536.0);
}

int32_t Midpoint(int32_t a, int32_t b) {
  // The sum is taken in 64 bits because two large coordinates can overflow 32. The shift rounds
  // down, so -3 and 0 give -2, not -1.
  return static_cast<int32_t>((int64_t{a} + b) >> 1);
}

// Alpha percent (0..100) as a byte, truncated like the stored ramps.
uint8_t AlphaByte(int32_t percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  // 50 percent gives 12750 / 100 = 127.
  return static_cast<uint8_t>(percent * 255 / 100);
}

DrawingGradientFill* CopyGradientFill(const DrawingGradientFill& source) {
  // The block is raw memory with the object constructed in place, so it must be released by
  // FreeGradientFill, not by delete.
  void* block = AllocMem(sizeof(DrawingGradientFill));
  if (!block) return nullptr;
  return new (block) DrawingGradientFill(source);
}

void FreeGradientFill(DrawingGradientFill* fill) {
  if (!fill) return;
  fill->~DrawingGradientFill();
  FreeMem(fill);
}

// A solid style the way the shape reader makes one: the colour transform,
// then premultiplication when not opaque.
void MakeSolid(uint32_t rgb, int32_t alphaPercent, const ColorTransform& cx, FillStyle& fill) {
  fill.kind = FillStyle::kSolid;
  Color16 color;
  color.red = static_cast<uint16_t>((rgb >> 16) & 0xFF);
  color.green = static_cast<uint16_t>((rgb >> 8) & 0xFF);
  color.blue = static_cast<uint16_t>(rgb & 0xFF);
  color.alpha = AlphaByte(alphaPercent);
  // The transform may change alpha, so it runs before the opacity test and the premultiplication
  // below.
  cx.ApplyToSpan(&color, 1);
  if (color.alpha == 255) {
    fill.transparent = false;
  } else {
    // Using alpha + 1 lets the division by 255 become a shift: red 255 at alpha 127 gives 255 *
    // 128 >> 8 = 127, and alpha 0 gives 255 >> 8 = 0.
    const uint32_t scale = color.alpha + 1u;
    color.red = static_cast<uint16_t>(color.red * scale >> 8);
    color.green = static_cast<uint16_t>(color.green * scale >> 8);
    color.blue = static_cast<uint16_t>(color.blue * scale >> 8);
    fill.transparent = true;
  }
  fill.color = color;
}

void MakeGradient(const DrawingGradientFill& g, const Matrix& transform, const ColorTransform& cx,
                  FillStyle& fill) {
  fill.kind = FillStyle::kGradient;
  fill.type = g.linear ? 0x10 : 0x12;
  // The stop count is capped at what the style's arrays hold, so the loop cannot write past them.
  const int32_t n = g.gradient.count > FillStyle::kMaxStops ? FillStyle::kMaxStops : g.gradient.count;
  fill.stopCount = n;
  bool transparent = false;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* c = g.gradient.colors[i];
    // Red sits in the low byte and alpha in the top one: bytes FF 80 00 FF become 0xFF0080FF.
    const PackedRGBA color =
        uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16 | uint32_t{c[3]} << 24;
    // This looks at the alpha before the colour transform; what the transform can do to it is
    // covered after the loop.
    transparent = transparent || c[3] != 255;
    fill.ratios[i] = g.gradient.ratios[i];
    fill.colors[i] = cx.ApplyToColor(color);
  }
  // The test asks whether the transform could lower alpha, not whether it did. An opaque ramp with
  // alphaMul 128 is therefore marked transparent here.
  if (cx.flags != 0 && (cx.alphaMul < 256 || cx.alphaAdd < 0)) transparent = true;
  fill.transparent = transparent;
  fill.styleMatrix = g.matrix;
  MatrixConcat(fill.styleMatrix, transform, fill.matrix);
}

// The render records of a clip's drawing list: the replay through the same
// sink that defined shapes are read into.
bool ReplayIntoRecords(StageRendering& stage, DisplayObject& object, const Matrix& transform,
                       const ColorTransform& cx, bool asMask, RenderList& list) {
  const DrawingList* drawing = DrawingListOf(object);
  // Having nothing to draw counts as success, so false is kept for real failures.
  if (!drawing || drawing->Count() == 0) return true;
  ShapeRasterSink sink(stage, list, nullptr, asMask);
  Rect device;
  MatrixTransformRect(transform, drawing->Bounds(), device);
  // Geometry past the edge builder's 16-bit range is clamped or split.
  const int32_t kFar = 32000;
  // The mode is chosen once, before the first segment, from the bounds of the whole list. A device
  // xmax of 32001 turns it on, 32000 does not.
  sink.SetWide(!RectIsEmpty(device) &&
               (device.xmin < -kFar || device.xmax > kFar || device.ymin < -kFar || device.ymax > kFar));
  const bool made = drawing->Replay(transform, cx, sink);
  // Finish runs even after a refused style, and Failed is read after it so that an error raised
  // while finishing also counts.
  sink.Finish();
  return made && !sink.Failed();
}

Rect DrawingBounds(const DisplayObject& object) {
  const DrawingList* drawing = DrawingListOf(object);
  return drawing ? drawing->Bounds() : Rect{kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
}

}  // namespace

void DrawingList::InstallRenderHooks() {
  // Every list is made by Create, which runs this first, so a clip with a
  // list always finds the hooks in place. Thread-safe through the static.
  static const bool installed = [] {
    StageRendering::drawingHooks.replay = ReplayIntoRecords;
    StageRendering::drawingHooks.bounds = DrawingBounds;
    return true;
  }();
  (void)installed;
}

DrawingList::DrawingList(DisplayObject* owner) : owner_(owner) {}

DrawingList::~DrawingList() {
  FreeCommands();
}

DrawingList* DrawingList::Create(DisplayObject* owner) {
  InstallRenderHooks();
  void* block = AllocMem(sizeof(DrawingList));
  if (!block) return nullptr;
  return new (block) DrawingList(owner);
}

void DrawingList::Destroy(DrawingList* list) {
  if (!list) return;
  // The object was built with placement new in an AllocMem block, so it is destructed by hand
  // before the memory goes back.
  list->~DrawingList();
  FreeMem(list);
}

void DrawingList::FreeCommands() {
  // The array holds the pointers to the gradient blocks, so they are freed before it.
  for (int32_t i = 0; i < count_; ++i) FreeGradientFill(commands_[i].gradient);
  FreeMem(commands_);
  commands_ = nullptr;
  count_ = 0;
  capacity_ = 0;
}

void DrawingList::Changed() {
  // The invalidation pass drops the owner's cached render list.
  if (owner_) owner_->Invalidate();
}

void DrawingList::Clear() {
  FreeCommands();
  RectSetEmpty(bounds_);
  pen_ = Point{0, 0};
  lineWidth_ = 0;
  Changed();
}

// Takes over command.gradient whether it succeeds or not: the block ends up in the array or is
// freed here. Capacity runs 0, 50, 100, 150, 225, 337 and so on.
bool DrawingList::Push(DrawingCommand command) {
  if (count_ == capacity_) {
    // Steps of 50 while the list is small; beyond that by half again, so a
    // long path is not copied over and over (linear, not quadratic, time).
    const int64_t grown = int64_t{capacity_} + (capacity_ / 2 > kGrowBy ? capacity_ / 2 : kGrowBy);
    void* block = nullptr;
    // Two limits apply: the new capacity must fit int32_t, and its size in bytes must fit size_t.
    if (grown <= INT32_MAX && static_cast<uint64_t>(grown) <= SIZE_MAX / sizeof(DrawingCommand))
      block = AllocMem(static_cast<size_t>(grown) * sizeof(DrawingCommand));
    if (!block) {
      // The new command is not in the array yet, so Clear would miss its gradient block and leak
      // it.
      FreeGradientFill(command.gradient);
      Clear();
      return false;
    }
    // A byte copy moves the gradient pointers along with the commands. The old array is then freed
    // alone, without its gradient blocks, which now belong to the new one.
    if (count_) std::memcpy(block, commands_, static_cast<size_t>(count_) * sizeof(DrawingCommand));
    FreeMem(commands_);
    commands_ = static_cast<DrawingCommand*>(block);
    capacity_ = static_cast<int32_t>(grown);
  }
  commands_[count_++] = command;
  if (invalidateOnAdd) Changed();
  return true;
}

// Must run before the pen moves, since the segment starts at pen_. The box is widened by the line
// width in force now, so a wider style set later does not affect segments already added.
void DrawingList::AddSegmentBounds(const Point& control, const Point& end, bool straight) {
  QuadCurve curve;
  if (straight)
    QuadCurve::MakeLine(pen_, end, curve);
  else
    QuadCurve::Set(pen_, control, end, curve);
  Rect r;
  QuadCurve::Bounds(curve, r);
  RectInflate(lineWidth_, r);
  RectUnion(bounds_, r, bounds_);
  pen_ = end;
}

bool DrawingList::Add(const DrawingCommand& source) {
  DrawingCommand command = source;
  // The caller keeps its own gradient block. Dropping the pointer here means the list cannot end
  // up freeing memory it does not own.
  command.gradient = nullptr;
  switch (command.type) {
    case DrawingCommand::kBeginGradientFill:
      // No command is stored, so a fill already in force carries on at replay.
      if (!source.gradient) return true;  // nothing to fill with
      command.gradient = CopyGradientFill(*source.gradient);
      if (!command.gradient) {
        Clear();
        return false;
      }
      break;
    case DrawingCommand::kMoveTo:
      // A move changes the start of the next segment but adds nothing to the bounds, as it draws
      // nothing itself.
      pen_ = Point{command.words[0], command.words[1]};
      break;
    case DrawingCommand::kLineTo:
      command.words[2] = 1;
      AddSegmentBounds(Point{}, Point{command.words[0], command.words[1]}, true);
      break;
    case DrawingCommand::kCurveTo:
      AddSegmentBounds(Point{command.words[0], command.words[1]}, Point{command.words[2], command.words[3]},
                       false);
      break;
    case DrawingCommand::kLineStyle:
      // The width is clamped before lineWidth_ takes it, so the bounds and the replay use the same
      // value: 6000 becomes 5100.
      if (command.words[0] < 0) command.words[0] = 0;
      if (command.words[0] > kMaxLineWidth) command.words[0] = kMaxLineWidth;
      lineWidth_ = command.words[0];
      break;
    case DrawingCommand::kBeginFill:
    case DrawingCommand::kEndFill:
    case DrawingCommand::kClosePath:
      break;
    default:
      // Unknown types are dropped without an error, which keeps the stored list to types Replay
      // handles.
      return true;  // not a command
  }
  return Push(command);
}

// A no-fill call is still stored, because at replay it has to end the fill before it.
bool DrawingList::BeginFill(bool noFill, uint32_t rgb, int32_t alphaPercent) {
  DrawingCommand c;
  c.type = DrawingCommand::kBeginFill;
  c.words[0] = noFill ? 1 : 0;
  c.words[1] = static_cast<int32_t>(rgb & 0xFFFFFF);
  c.words[2] = alphaPercent < 0 ? 0 : alphaPercent > 100 ? 100 : alphaPercent;
  return Add(c);
}

bool DrawingList::BeginGradientFill(const Matrix& matrix, bool linear, const DrawingGradient& gradient) {
  DrawingGradientFill fill;
  fill.matrix = matrix;
  fill.linear = linear;
  fill.gradient = gradient;
  if (fill.gradient.count > DrawingGradient::kMaxStops) fill.gradient.count = DrawingGradient::kMaxStops;
  DrawingCommand c;
  c.type = DrawingCommand::kBeginGradientFill;
  c.gradient = &fill;  // Add copies it
  return Add(c);
}

bool DrawingList::MoveTo(int32_t x, int32_t y) {
  DrawingCommand c;
  c.type = DrawingCommand::kMoveTo;
  c.words[0] = x;
  c.words[1] = y;
  return Add(c);
}

bool DrawingList::LineTo(int32_t x, int32_t y) {
  DrawingCommand c;
  c.type = DrawingCommand::kLineTo;
  c.words[0] = x;
  c.words[1] = y;
  c.words[2] = 1;
  return Add(c);
}

bool DrawingList::CurveTo(int32_t controlX, int32_t controlY, int32_t x, int32_t y) {
  DrawingCommand c;
  c.type = DrawingCommand::kCurveTo;
  c.words[0] = controlX;
  c.words[1] = controlY;
  c.words[2] = x;
  c.words[3] = y;
  return Add(c);
}

// The width is clamped later, in Add. A style with noLine still sets the width used for the
// bounds.
bool DrawingList::LineStyle(int32_t width, uint32_t rgb, int32_t alphaPercent, bool noLine) {
  DrawingCommand c;
  c.type = DrawingCommand::kLineStyle;
  c.words[0] = width;
  c.words[1] = static_cast<int32_t>(rgb & 0xFFFFFF);
  c.words[2] = alphaPercent < 0 ? 0 : alphaPercent > 100 ? 100 : alphaPercent;
  c.words[3] = noLine ? 1 : 0;
  return Add(c);
}

bool DrawingList::EndFill() {
  DrawingCommand c;
  c.type = DrawingCommand::kEndFill;
  return Add(c);
}

bool DrawingList::ClosePath() {
  DrawingCommand c;
  c.type = DrawingCommand::kClosePath;
  return Add(c);
}

// Adding the commands again rebuilds the bounds, pen and line width, so none of them is copied
// separately.
DrawingList* DrawingList::Copy(DisplayObject* newOwner) const {
  DrawingList* copy = Create(newOwner);
  if (!copy) return nullptr;
  // Held off during the loop so that the new owner is invalidated once at the end instead of once
  // per command.
  copy->invalidateOnAdd = false;
  for (int32_t i = 0; i < count_; ++i) {
    if (!copy->Add(commands_[i])) {
      Destroy(copy);
      return nullptr;
    }
  }
  copy->invalidateOnAdd = invalidateOnAdd;
  copy->Changed();
  return copy;
}

bool DrawingList::Replay(const Matrix& transform, const ColorTransform& colorTransform,
                         ShapeSink& sink) const {
  // Style numbers start at 1, because 0 in fill or line means none.
  int32_t fillCount = 0, lineCount = 0;
  int32_t fill = 0, line = 0;
  Point pen{0, 0};  // twips
  Point start{0, 0};
  bool contourFilled = false;
  // A start value no ordinary point matches, so that the first segment is preceded by a MoveTo.
  Point lastEnd{INT32_MIN, INT32_MIN};  // device end of the last segment given to the sink

  auto device = [&](const Point& p) {
    Point out;
    MatrixTransformPoint(transform, p, out);
    return out;
  };
  auto emit = [&](const Point& from, const Point* control, const Point& to, int32_t segFill,
                  int32_t segLine) {
    ShapeSegment s;
    s.start = device(from);
    s.end = device(to);
    if (control) {
      s.control = device(*control);
      s.straight = false;
    } else {
      // A straight segment still gets a control point, halfway along, so it also reads as a curve
      // with the same shape.
      s.control = Point{Midpoint(s.start.x, s.end.x), Midpoint(s.start.y, s.end.y)};
      s.straight = true;
    }
    s.fill0 = 0;
    s.fill1 = segFill;
    s.line = segLine;
    // Joined segments share one MoveTo. The comparison uses device points, so a pen move that
    // lands on the last end needs none either.
    if (s.start.x != lastEnd.x || s.start.y != lastEnd.y) sink.MoveTo(s.start);
    sink.Segment(s);
    lastEnd = s.end;
  };
  // The open part of the current fill's contour goes back to its start.
  auto closeContour = [&]() {
    if (fill && contourFilled && (pen.x != start.x || pen.y != start.y)) emit(pen, nullptr, start, fill, 0);
    contourFilled = false;
    // The pen stays where it was, so whatever follows a close begins a new contour there, not at
    // the old start.
    start = pen;
  };
  auto segment = [&](const Point* control, const Point& to) {
    // With neither fill nor line nothing reaches the sink, yet the pen still advances so later
    // segments start in the right place.
    if (fill || line) emit(pen, control, to, fill, line);
    if (fill) contourFilled = true;
    pen = to;
  };

  for (int32_t i = 0; i < count_; ++i) {
    const DrawingCommand& c = commands_[i];
    switch (c.type) {
      case DrawingCommand::kBeginFill: {
        closeContour();
        fill = 0;
        if (c.words[0]) break;
        FillStyle style;
        MakeSolid(static_cast<uint32_t>(c.words[1]), c.words[2], colorTransform, style);
        // Numbers are used up only by styles really made: a fill, a no-fill and another fill give
        // 1, 0 and 2.
        if (!sink.FillStyleMade(++fillCount, style)) return false;
        fill = fillCount;
        break;
      }
      case DrawingCommand::kBeginGradientFill: {
        closeContour();
        fill = 0;
        if (c.words[0] || !c.gradient) break;
        FillStyle style;
        MakeGradient(*c.gradient, transform, colorTransform, style);
        if (!sink.FillStyleMade(++fillCount, style)) return false;
        fill = fillCount;
        break;
      }
      case DrawingCommand::kMoveTo:
        closeContour();
        pen = Point{c.words[0], c.words[1]};
        // Replaces the start closeContour has just set, which was the pen before the move.
        start = pen;
        break;
      case DrawingCommand::kLineTo:
        segment(nullptr, Point{c.words[0], c.words[1]});
        break;
      case DrawingCommand::kCurveTo: {
        const Point control{c.words[0], c.words[1]};
        segment(&control, Point{c.words[2], c.words[3]});
        break;
      }
      case DrawingCommand::kLineStyle: {
        // The contour is not closed here, so one filled outline can change line style part of the
        // way round.
        line = 0;
        if (c.words[3]) break;
        // The struct keyword is needed because the method LineStyle hides the type of that name
        // inside this class.
        struct LineStyle style;
        style.width = c.words[0] > 0 ? MatrixTransformDistance(transform, c.words[0]) : 0;
        MakeSolid(static_cast<uint32_t>(c.words[1]), c.words[2], colorTransform, style.fill);
        if (!sink.LineStyleMade(++lineCount, style)) return false;
        line = lineCount;
        break;
      }
      case DrawingCommand::kEndFill:
        closeContour();
        fill = 0;
        break;
      case DrawingCommand::kClosePath:
        closeContour();
        break;
    }
  }
  // Closes a fill still open when the commands run out.
  closeContour();
  return true;
}

Matrix DrawingList::GradientBoxMatrix(double x, double y, double w, double h, double r) {
  Matrix scale, rotate, m;
  // 65536 / 1638.4 is 40, so a pixel of width adds 40 to the 16.16 scale and w = 100 gives about
  // 4000.
  MatrixScale(ToFixed(w / 1638.4), ToFixed(h / 1638.4), scale);
  // The angle is passed in degrees as 16.16, so a quarter turn becomes about 90 * 65536 = 5898240.
  MatrixRotate(ToFixed(r * 180.0 / 3.141592653589793), rotate);
  MatrixConcat(scale, rotate, m);
  // Set after the concatenation so the offset is neither scaled nor rotated. It is the centre of
  // the box in twips: x = 10 with w = 100 gives (50 + 10) * 20 = 1200.
  m.tx = SaturateToInt((w / 2 + x) * 20);
  m.ty = SaturateToInt((h / 2 + y) * 20);
  return m;
}

Matrix DrawingList::GradientMatrixFromMembers(double a, double b, double d, double e, double g, double h) {
  Matrix m;
  // The script's names shift by one here: its d and e land in c and d of the matrix, and g and h
  // become the translation, where 5 pixels give 100 twips.
  m.a = ToFixed(a / 1638.4);
  m.b = ToFixed(b / 1638.4);
  m.c = ToFixed(d / 1638.4);
  m.d = ToFixed(e / 1638.4);
  m.tx = SaturateToInt(g * 20);
  m.ty = SaturateToInt(h * 20);
  return m;
}

DrawingList* DrawingListOf(const DisplayObject& object) {
  return static_cast<DrawingList*>(object.drawingList);
}

DrawingList* EnsureDrawingList(DisplayObject& object) {
  // If Create fails the pointer stays null, so the next drawing call tries again.
  if (!object.drawingList) object.drawingList = DrawingList::Create(&object);
  return DrawingListOf(object);
}

void FreeDrawingList(DisplayObject& object) {
  DrawingList::Destroy(DrawingListOf(object));
  // Clearing the pointer makes a second call harmless, as Destroy returns at once on null.
  object.drawingList = nullptr;
}

bool CopyDrawingList(const DisplayObject& from, DisplayObject& to) {
  const DrawingList* source = DrawingListOf(from);
  // With no source list, the target keeps whatever list it already has.
  if (!source) return true;
  // The copy is made before the target's old list is freed, so a failure leaves the target
  // unchanged.
  DrawingList* copy = source->Copy(&to);
  if (!copy) return false;
  FreeDrawingList(to);
  to.drawingList = copy;
  return true;
}
