// Conversions between device pixels and AA units (device pixels times the
// rasterizer's supersampling factor of 1, 2 or 4).
//
// Empty rectangles stay empty, and products saturate to the 32-bit range
// instead of wrapping, so a scaled far-off rectangle never turns into a
// small one on the other side of the stage.
#pragma once
#include <cstdint>

#include "foundation/Geometry.h"

struct AntialiasScale {
  // The view matrix of the stage maps to AA units; this removes the AA scale
  // again (the matrix followed by a uniform scale of 1 / factor).
  static Matrix ScaleMatrixDown(int32_t factor, const Matrix& matrix) {
    Matrix out = matrix;
    ScaleMatrixDownInPlace(factor, out);
    return out;
  }
  static void ScaleMatrixDownInPlace(int32_t factor, Matrix& matrix) {
    if (factor <= 1) return;
    Matrix down;
    MatrixScale(kFixedOne / factor, kFixedOne / factor, down);
    MatrixConcat(matrix, down, matrix);
  }

  static void ScaleRect(int32_t factor, Rect& rect) {
    if (RectIsEmpty(rect)) return;
    rect.xmin = Multiply(factor, rect.xmin);
    rect.xmax = Multiply(factor, rect.xmax);
    rect.ymin = Multiply(factor, rect.ymin);
    rect.ymax = Multiply(factor, rect.ymax);
  }
  // Integer division toward zero.
  static void DivideRect(int32_t factor, Rect& rect) {
    if (RectIsEmpty(rect) || factor <= 1) return;
    rect.xmin /= factor;
    rect.xmax /= factor;
    rect.ymin /= factor;
    rect.ymax /= factor;
  }

  static void ScalePoint(int32_t factor, Point& point) {
    point.x = Multiply(factor, point.x);
    point.y = Multiply(factor, point.y);
  }
  static void DividePoint(int32_t factor, Point& point) {
    if (factor <= 1) return;
    point.x /= factor;
    point.y /= factor;
  }

  // The stage's view matrix without the AA scale: what device fonts and text
  // fields need to work in device pixels.
  static Matrix DeviceMatrix(int32_t factor, const Matrix& stageMatrix) {
    return ScaleMatrixDown(factor, stageMatrix);
  }

 private:
  static int32_t Multiply(int32_t factor, int32_t v) {
    const int64_t p = static_cast<int64_t>(v) * (factor < 1 ? 1 : factor);
    if (p > INT32_MAX) return INT32_MAX;
    if (p < INT32_MIN + 1) return INT32_MIN + 1;  // never produce the empty marker
    return static_cast<int32_t>(p);
  }
};
