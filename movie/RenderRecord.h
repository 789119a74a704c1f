// Render records: what the rasterizer needs to draw one display object (its
// fill records and edges, built with the object's full stage transform and
// colour transform), cached per object until the object changes, plus the
// stage's drawing machinery: the rasterizer, the pools the records and edges
// come from, the draw traversal with masks and clip layers, and the queries
// that walk the same records (hit tests, bounds).
//
// Coordinates of edges and device rectangles are anti-aliased device units
// (device pixels times the stage's anti-alias factor), like the view matrix.
#pragma once
#include <cstdint>

#include "foundation/ChunkAllocator.h"
#include "foundation/ColorTransform.h"
#include "foundation/Geometry.h"
#include "graphics/raster/EdgeBuilder.h"
#include "graphics/raster/FillRecord.h"
#include "graphics/raster/RasterEdge.h"
#include "graphics/raster/Rasterizer.h"
#include "movie/DisplayServices.h"

class DisplayList;
class DisplayObject;
struct Character;

// A fill record of the rasterizer taken from the stage's record pool. The
// records of one list are chained through FillRecord::chainLink, so a list
// can be handed to Rasterizer::AddEdges as it is.
using RenderRecord = FillRecord;

// The cached render list of one object.
struct RenderList {
  RasterEdge* edges = nullptr;      // chained through RasterEdge::next
  RenderRecord* records = nullptr;  // chained through chainLink
};

// The stage's text painter seam: static and edit texts are built here once
// the text engine connects. The default builds nothing (texts are not drawn
// and have no shape to hit).
class TextRenderHook {
 public:
  virtual ~TextRenderHook() = default;
  // Adds the text's edges and records to `list`, built with `matrix` (to AA
  // units) and `colorTransform`. False when nothing was built.
  virtual bool BuildText(DisplayObject& /*object*/, const Matrix& /*matrix*/,
                         const ColorTransform& /*colorTransform*/, RenderList& /*list*/) {
    return false;
  }
};

// The drawing machinery one DisplayList owns (DisplayList::rendering).
class StageRendering final : public EdgeBuildContext, public StageRenderer {
 public:
  // Objects nested deeper than this are neither drawn, invalidated, hit nor
  // measured: scripts and movies can build trees of any depth.
  static constexpr int32_t kMaxTreeDepth = 200;

  explicit StageRendering(DisplayList* owner);
  ~StageRendering();
  StageRendering(const StageRendering&) = delete;
  StageRendering& operator=(const StageRendering&) = delete;

  // ---- EdgeBuildContext ----
  int32_t AntialiasFactor() const override;
  bool PassThrough() const override { return false; }
  RasterEdge* NewRasterEdge() override;

  // ---- StageRenderer ----
  void Begin(BitmapBuffer& target, const Rect& deviceClip) override;
  void FillRect(const Rect& deviceRect, PackedRGBA color) override;
  void DrawTree(DisplayObject& from, const Matrix& view, const ColorTransform& viewColor) override;
  void Finish() override;

  // ---- Records ----
  // A record from the pool, initialised as a clip record (kind 3) of this
  // stage's rasterizer and linked at the head of *list; null when the pool
  // is exhausted.
  RenderRecord* NewRecord(RenderRecord** list);
  void FreeRecords(RenderRecord* records);
  void FreeEdges(RasterEdge* edges);

  // ---- Per object ----
  // Builds the object's cached render list for the transform (to AA units)
  // unless it exists. Returns the list, or null when the object has nothing
  // to draw.
  RenderList* BuildRender(DisplayObject& object, const Matrix& transform, const ColorTransform& cx);
  // Returns the object's records and edges to their pools.
  void FreeRender(DisplayObject& object);
  // The invalidation pass: frees the render lists of changed objects and
  // their descendants and dirties their old and new device rectangles.
  void InvalidateTree();
  // The object's matrices and its ancestors' with the view matrix.
  Matrix StageTransform(const DisplayObject& object) const;
  // The object's character bounds (twips, its own frame): a morph's at its
  // ratio, a sprite's drawing-list bounds when it has one.
  Rect CharacterBounds(const DisplayObject& object) const;
  // Union of the object's and its descendants' character bounds, each
  // through the concatenated matrices, the object's own drawn with `matrix`.
  Rect BoundsIn(const DisplayObject& object, const Matrix& matrix) const;
  // The subtree's bounds in twips: through the object's and its ancestors'
  // matrices (stage twips), or in the object's own frame.
  Rect GetBoundsIn(const DisplayObject& object, bool throughAncestors) const;
  // Bounds in AA device units through the view: a button's are the union of
  // the device rectangles of the characters of its hit state.
  Rect GetBounds(DisplayObject& object);

  // ---- Hit tests (points in AA units) ----
  // Topmost object under the point whose shape contains it.
  DisplayObject* FindObjectAt(DisplayObject& root, const Point& point);
  // Topmost button (or button-like clip) under the point.
  DisplayObject* FindButtonAt(DisplayObject& root, const Point& point);
  // Whether the object's own shape, drawn with `transform`, contains the point.
  bool ShapeHit(DisplayObject& object, const Matrix& transform, const Point& point);

  // The rectangle's corners through the matrix as four straight edges:
  // through the stroker when given, else winding-rule edges of the fill.
  void TransformRectToEdges(const Rect& rect, const Matrix& matrix, RenderRecord* fill, RasterEdge** list,
                            EdgeBuilder* stroker);

  // Ends every mask relation that names `mask` (it is going away).
  void DissolveMask(DisplayObject& mask);

  // The drawing API's seam: a clip's drawing list replayed into records
  // (through a ShapeRasterSink) and the list's bounds (twips, the clip's own
  // frame). Set once by the drawing-list code; null: clips draw nothing of
  // their own.
  struct DrawingHooks {
    bool (*replay)(StageRendering& stage, DisplayObject& object, const Matrix& transform,
                   const ColorTransform& cx, bool asMask, RenderList& list) = nullptr;
    Rect (*bounds)(const DisplayObject& object) = nullptr;
    // The clip a button-like clip's "hitArea" member names, or null (the
    // script engine connects here); null hook: the clip itself is its region.
    DisplayObject* (*hitArea)(DisplayObject& clip) = nullptr;
  };
  static DrawingHooks drawingHooks;

  DisplayList* owner;
  Rasterizer raster;
  TextRenderHook* textHook = nullptr;  // null: texts are not drawn
  // Counts render-list rebuilds (for tests and benchmarks).
  uint32_t buildCount = 0;

 private:
  struct PtrArray {
    void** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    bool Push(void* p);
    void Clear() { count = 0; }
    void Free();
  };
  void DrawObject(DisplayObject& object, const Matrix& parent, const ColorTransform& parentCx, uintptr_t clip,
                  int32_t depth);
  void DrawChildren(DisplayObject& object, const Matrix& transform, const ColorTransform& cx, uintptr_t clip,
                    int32_t depth);
  // Builds a mask from the object's subtree, drawn with `transform` for the
  // object itself; returns its first record (the clip link of what it
  // masks), or 0 when it has nothing.
  uintptr_t AddMask(DisplayObject& object, const Matrix& transform, uintptr_t outerClip);
  void CollectMask(DisplayObject& object, const Matrix& transform, RenderRecord** records, RasterEdge** edges,
                   int32_t depth);
  bool BuildInto(DisplayObject& object, const Matrix& transform, const ColorTransform& cx, bool asMask,
                 RenderList& list);
  bool BuildMorph(DisplayObject& object, const Matrix& transform, const ColorTransform& cx, bool asMask,
                  RenderList& list);
  void AddList(RenderList& list, uintptr_t clip);
  void InvalidateObject(DisplayObject& object, const Matrix& parent, bool ancestorChanged, int32_t depth);
  Rect DeviceRectFor(const DisplayObject& object, const Matrix& transform) const;
  DisplayObject* FindObject(DisplayObject& object, const Matrix& parent, const Point& point, bool changed,
                            int32_t depth);
  DisplayObject* FindButton(DisplayObject& object, const Matrix& parent, const Point& point, bool changed,
                            int32_t depth);
  bool InsideMask(DisplayObject& object, const Point& point);
  bool SubtreeHit(DisplayObject& object, const Matrix& transform, const Point& point, int32_t depth);
  bool ButtonHit(DisplayObject& button, const Matrix& transform, const Point& point);
  void UnionBounds(const DisplayObject& object, const Matrix& matrix, Rect& out, int32_t depth) const;

  ChunkPool edgePool_;
  ChunkPool recordPool_;
  RasterTarget target_;
  bool begun_ = false;
  // Records prepared for the current paint, and the temporary lists (masks,
  // background rectangles) freed by Finish.
  PtrArray prepared_;
  PtrArray tempChains_;  // record chains
  RasterEdge* tempEdges_ = nullptr;
};
