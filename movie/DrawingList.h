// The drawing commands a script gives a clip (fills, gradients, pen moves,
// lines, curves, line styles), kept in order and replayed into the clip's
// render records whenever the clip is drawn.
//
// Commands hold their values in plain words; a gradient fill owns one
// separate block (its matrix and colour ramp) through a real pointer, so
// the list works the same with any pointer size.
#pragma once
#include <cstdint>

#include "foundation/ColorTransform.h"
#include "foundation/Geometry.h"

class DisplayObject;
class ShapeSink;

// A gradient's stops: at most 8 ratios (0 to 255) with their colours,
// each colour as red, green, blue, alpha bytes.
struct DrawingGradient {
  static constexpr int32_t kMaxStops = 8;
  uint8_t count = 0;
  uint8_t ratios[kMaxStops] = {};
  uint8_t colors[kMaxStops][4] = {};
};

// What a begin gradient fill command owns.
struct DrawingGradientFill {
  Matrix matrix{};  // gradient square to the clip's twips
  bool linear = true;
  DrawingGradient gradient;
};

struct DrawingCommand {
  enum Type : uint8_t {
    kBeginFill = 0,          // words: no-fill flag, RGB, alpha percent
    kBeginGradientFill = 1,  // words: no-fill flag (never set); gradient owned
    kMoveTo = 2,             // words: x, y
    kLineTo = 3,             // words: x, y, 1
    kCurveTo = 4,            // words: control x, control y, anchor x, anchor y
    kLineStyle = 5,          // words: width (twips, 0..5100), RGB, alpha percent, no-line flag
    kEndFill = 6,
    kClosePath = 7,
  };
  Type type = kEndFill;
  int32_t words[4] = {};
  DrawingGradientFill* gradient = nullptr;  // owned; begin gradient fill only
};

class DrawingList {
 public:
  static constexpr int32_t kGrowBy = 50;          // the smallest growth step
  static constexpr int32_t kMaxLineWidth = 5100;  // twips: 255 pixels

  // A list from AllocMem, or null without memory. The owner may be null.
  static DrawingList* Create(DisplayObject* owner);
  // Connects replay and bounds to the stage's rendering (Create does it).
  static void InstallRenderHooks();
  static void Destroy(DrawingList* list);
  // A new list for newOwner with every command added again (owned gradient
  // blocks copied); null without memory.
  DrawingList* Copy(DisplayObject* newOwner) const;

  // Command adders. Each returns false when memory ran out; the list is then
  // empty (as after Clear, without touching the owner).
  bool BeginFill(bool noFill, uint32_t rgb, int32_t alphaPercent);
  bool BeginGradientFill(const Matrix& matrix, bool linear, const DrawingGradient& gradient);
  bool MoveTo(int32_t x, int32_t y);
  bool LineTo(int32_t x, int32_t y);
  bool CurveTo(int32_t controlX, int32_t controlY, int32_t x, int32_t y);
  bool LineStyle(int32_t width, uint32_t rgb, int32_t alphaPercent, bool noLine);
  bool EndFill();
  bool ClosePath();
  // Adds one command as it stands (the gradient block, when any, is copied).
  bool Add(const DrawingCommand& command);

  // Frees all commands and owned blocks, empties the bounds, resets the pen
  // and the line width, and invalidates the owner.
  void Clear();

  // Replays the commands as styles and device-space segments, the way a
  // shape reader hands a defined shape to the same sink: every begin fill
  // and line style makes a new style number; segments carry the current
  // fill on their right side (fill1) and the current line. A fill that is
  // left open is closed back to its contour's start when the next fill,
  // move or the end comes, so fills are always closed areas. False when the
  // sink refused a style.
  bool Replay(const Matrix& transform, const ColorTransform& colorTransform, ShapeSink& sink) const;

  // Gradient matrices from a script's matrix object. The "box" form: w, h,
  // x, y in pixels, r in radians.
  static Matrix GradientBoxMatrix(double x, double y, double w, double h, double r);
  // The general form: members a, b, d, e (each / 1638.4) and g, h (pixels).
  static Matrix GradientMatrixFromMembers(double a, double b, double d, double e, double g, double h);

  const DrawingCommand* Commands() const { return commands_; }
  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  const Rect& Bounds() const { return bounds_; }
  Point Pen() const { return pen_; }
  int32_t LineWidth() const { return lineWidth_; }
  DisplayObject* Owner() const { return owner_; }

  bool invalidateOnAdd = true;

 private:
  explicit DrawingList(DisplayObject* owner);
  ~DrawingList();
  void FreeCommands();
  void Changed();
  bool Push(DrawingCommand command);
  void AddSegmentBounds(const Point& control, const Point& end, bool straight);

  DrawingCommand* commands_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  Rect bounds_{kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
  Point pen_{0, 0};
  int32_t lineWidth_ = 0;
  DisplayObject* owner_ = nullptr;
};

// The owner's drawing list (DisplayObject::drawingList), or null.
DrawingList* DrawingListOf(const DisplayObject& object);
// The owner's list, made on its first drawing call; null without memory.
DrawingList* EnsureDrawingList(DisplayObject& object);
// Frees the object's list, if any (when the object is destroyed).
void FreeDrawingList(DisplayObject& object);
// Gives `to` a copy of `from`'s list (duplicating a clip); true when there
// was none to copy or the copy was made.
bool CopyDrawingList(const DisplayObject& from, DisplayObject& to);
