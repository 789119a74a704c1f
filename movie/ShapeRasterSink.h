// Turns what a ShapeReader delivers into render records and edges: every
// fill style becomes a record of the list, edges go to the edge builder
// (two fills: both toggle; one fill: even-odd) and line styles are stroked.
// The drawing list's replay uses the same sink.
#pragma once
#include <cstdint>

#include "graphics/raster/EdgeBuilder.h"
#include "movie/RenderRecord.h"
#include "movie/ShapeSink.h"

class MovieTimeline;

class ShapeRasterSink final : public ShapeSink {
 public:
  // asMask: every record is a clip record (the shape is part of a mask).
  // movie finds the bitmaps of bitmap fills (may be null).
  ShapeRasterSink(StageRendering& stage, RenderList& list, MovieTimeline* movie, bool asMask);
  ~ShapeRasterSink() override;
  ShapeRasterSink(const ShapeRasterSink&) = delete;
  ShapeRasterSink& operator=(const ShapeRasterSink&) = delete;

  // Far-off geometry is clamped or split by the edge builder.
  void SetWide(bool wide);

  bool FillStyleMade(int32_t index, const FillStyle& fill) override;
  bool LineStyleMade(int32_t index, const LineStyle& line) override;
  void NewStyles(int32_t styleBase) override;
  void MoveTo(const Point& device) override;
  void Segment(const ShapeSegment& segment) override;
  // Ends the open stroke; call once after the last segment.
  void Finish();

  // Whether a style could not be made (the record pool ran out).
  bool Failed() const { return failed_; }

 private:
  struct Line {
    int32_t width;
    RenderRecord* record;
  };
  bool Grow(int32_t index);
  RenderRecord* FillAt(int32_t index) const;

  StageRendering& stage_;
  RenderList& list_;
  MovieTimeline* movie_;
  bool asMask_;
  bool failed_ = false;
  EdgeBuilder fills_;
  EdgeBuilder stroke_;
  // Styles by number (fills and lines share the numbering of the reader).
  RenderRecord** fillStyles_ = nullptr;
  Line* lineStyles_ = nullptr;
  int32_t capacity_ = 0;
  int32_t strokeLine_ = 0;  // line style of the open stroke, 0 for none
  Point strokeEnd_{};
};
