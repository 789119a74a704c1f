// Turns quadratic segments in AA units into RasterEdge chains the rasterizer
// can step without tests: every edge runs downward, is monotonic in y, is at
// most 256 units tall when curved and fits in 16-bit coordinates. The same
// builder strokes paths (thin bands, or offset curves with round joins and
// caps) into closed outlines filled under the non-zero winding rule.
#pragma once
#include <cstdint>

#include "foundation/Geometry.h"
#include "graphics/raster/AntialiasScale.h"
#include "graphics/raster/RasterEdge.h"

struct FillRecord;
struct QuadCurve;

// What the builder needs from the stage that owns it. The stage lives in a
// higher room, so it reaches the builder through this interface.
class EdgeBuildContext {
 public:
  // The rasterizer's supersampling factor: 1, 2 or 4.
  virtual int32_t AntialiasFactor() const = 0;
  // Segments go out unchanged (no orientation, splitting or dropping).
  virtual bool PassThrough() const = 0;
  // A record from the stage's edge pool, or null when the pool is exhausted.
  virtual RasterEdge* NewRasterEdge() = 0;

 protected:
  ~EdgeBuildContext() = default;
};

class EdgeBuilder {
 public:
  static constexpr int32_t kNoPoint = INT32_MIN;  // lastPoint.x when there is none
  static constexpr int32_t kMaxSplitDepth = 16;   // deeper pieces are dropped
  static constexpr int32_t kMaxCurveHeight = 256;

  // context may be null (then factor 1, no pass-through, and no edges can be
  // had, so nothing is emitted).
  EdgeBuilder(EdgeBuildContext* context, RasterEdge** output);

  // Fill edges.
  void AddFillCurve(const QuadCurve& curve);
  void AddFillLine(const Point& p1, const Point& p2);
  // Turns a curve into the vertical line at x over its rows, clamped to
  // -32000..32000: far-off geometry still toggles the fills to its right.
  static void MakeFarVerticalLine(QuadCurve& curve, int32_t x);

  // Strokes. Every run of connected segments with one line style starts with
  // SetLineStyle and ends with EndStroke.
  void SetLineStyle(int32_t width, FillRecord* lineFill);
  void AddStrokeCurve(const QuadCurve& curve);
  void EndStroke();
  // An arc of the stroke's half width around centre from p1 to p2 when they
  // turn by at most 180 degrees, else the straight line p1 -> p2.
  void AddRoundJoin(const Point& p1, const Point& p2, const Point& centre);

  int32_t AntialiasFactor() const;
  bool PassThrough() const;

  EdgeBuildContext* renderContext = nullptr;
  bool clipFlag = false;          // clamp or split curves reaching past +-32000
  FillRecord* fill0 = nullptr;    // written into every edge
  FillRecord* fill1 = nullptr;    // may be null
  uint8_t rule = 2;               // 0 both fills toggle, 1 even-odd, 2 non-zero winding
  int16_t widthWord = 0;          // the stroke width in pass-through mode, else 0
  RasterEdge** output = nullptr;  // head of the caller's chain; new edges go in front
  int32_t depth = 0;              // recursion depth of curve splitting

  // Stroke state.
  bool wide = false;        // stroke width > 3
  int32_t strokeWidth = 1;  // AA units, never below minimumWidth
  bool pending = false;     // a segment of the current stroke has been added
  Point firstStartLeft, firstStartCentre, firstStartRight;
  Point lastEndLeft, lastEndCentre, lastEndRight;
  Point lastPoint{kNoPoint, 0};
  int32_t minimumWidth = 1;  // the AA factor: hairlines stay one device pixel wide

 private:
  void AddSplitHalves(const QuadCurve& left, const QuadCurve& right);
  // passThrough is PassThrough() as the caller already asked it.
  void Emit(const QuadCurve& curve, int8_t direction, bool passThrough);
  // Emit's body, for a piece from top to bottom (oriented downward unless
  // passed through); straight tells whether the rasterizer may step it as a
  // line.
  void EmitPoints(const Point& top, const Point& control, const Point& bottom, bool straight, int8_t direction,
                  bool passThrough);
  // AddFillCurve for a line from p1 to p2 with the given control, when the
  // caller has already checked pass-through and fills; false when the line
  // lies far off and needs the general path.
  bool AddNearLine(const Point& p1, const Point& control, const Point& p2);
  void SnapSegment(QuadCurve& curve) const;
  void AddWideSegment(const QuadCurve& curve);
  void AddThinLine(const QuadCurve& curve);
  void AddThinCurve(const QuadCurve& curve, int32_t splits);
  void AddThinBand(const QuadCurve& curve);
};
