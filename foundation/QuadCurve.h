// Quadratic Bezier segments and straight lines: the edges of shapes, glyph
// outlines and drawing-API paths. The edge builder, the stroker and the shape
// hit test build, bound, split and test them here. Coordinates are twips and
// all arithmetic is integer.
#pragma once
#include <cstdint>

#include "foundation/Geometry.h"

// The same curve as a cubic Bezier.
struct CubicCurve {
  Point anchor1;
  Point control1;
  Point control2;
  Point anchor2;
};

struct QuadCurve {
  Point anchor1;
  Point control;
  Point anchor2;
  int32_t isLine = 0;  // 1: straight, control is the midpoint of the anchors

  static void Set(const Point& anchor1, const Point& control, const Point& anchor2, QuadCurve& out);
  static void MakeLine(const Point& anchor1, const Point& anchor2, QuadCurve& out);
  // The anchors' box, for a curve grown to hold the control point.
  static void Bounds(const QuadCurve& curve, Rect& out);
  // How far the control point lies from the chord midpoint (octagonal
  // estimate); 0 for a line.
  static int32_t Flatness(const QuadCurve& curve);
  // A curve bends far enough from its chord to be split before flattening.
  static bool NeedsSplit(const QuadCurve& curve);
  // left and right may alias the curve.
  static void SplitHalf(const QuadCurve& curve, QuadCurve& left, QuadCurve& right);
  static void SplitAt(const QuadCurve& curve, int32_t t, QuadCurve& left, QuadCurve& right);
  static void Reverse(const QuadCurve& curve, QuadCurve& out);
  // How often a ray from the point towards increasing x crosses the curve.
  // Crossings are half-open in y, so a ray through an anchor shared by two
  // pieces counts once. Callers start with depth 0.
  static int32_t Crossings(const QuadCurve& curve, const Point& point, int32_t depth);
  static void ToCubic(const QuadCurve& curve, CubicCurve& out);
  // Moves the curve onto new end points, keeping the longer arm of the
  // control point and scaling it by the change in chord length.
  static void Refit(const QuadCurve& curve, const Point& newAnchor1, const Point& newAnchor2, QuadCurve& out);
};
