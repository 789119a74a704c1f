// Render records and lists, building an object's list by character kind,
// bounds, and the player's drawing queries.
#include "movie/RenderRecord.h"

#include <new>

#include "foundation/QuadCurve.h"
#include "movie/ButtonRecord.h"
#include "movie/Character.h"
#include "movie/CorePlayer.h"
#include "movie/DisplayList.h"
#include "movie/MovieTimeline.h"
#include "movie/ShapeRasterSink.h"
#include "movie/ShapeReader.h"

namespace {

constexpr uint32_t kEdgeTag = 0x45444753;    // "EDGS"
constexpr uint32_t kRecordTag = 0x52524543;  // "RREC"
// Compared with device coordinates, after the transform; exactly 32000 still counts as near.
constexpr int32_t kWideLimit = 32000;
constexpr uint8_t kTagDefineShape3 = 32;

// The morph ratio of an object (0..65535) is the 16.16 interpolation factor.
int32_t MorphT(uint16_t ratio) {
  // 32768 is exactly halfway; 65535 is one step short of 65536 (1.0), so the end bounds are
  // approached but not quite reached.
  return ratio;
}

bool FarOff(const Rect& r) {
  return !RectIsEmpty(r) &&
         (r.xmin < -kWideLimit || r.xmax > kWideLimit || r.ymin < -kWideLimit || r.ymax > kWideLimit);
}

}  // namespace

// Shared by all StageRendering objects. Each hook is tested for null before its call, so without
// them a drawing list adds no records and no bounds of its own.
StageRendering::DrawingHooks StageRendering::drawingHooks;

StageRendering::StageRendering(DisplayList* stage) : owner(stage), raster(stage ? stage->globals : nullptr) {
  edgePool_.Init(sizeof(RasterEdge), 512, true, kEdgeTag);
  // Render lists and their records come from the same pool, so a slot must fit the larger of the
  // two.
  const uint32_t recordSize =
      sizeof(FillRecord) > sizeof(RenderList) ? sizeof(FillRecord) : sizeof(RenderList);
  recordPool_.Init(recordSize, 64, true, kRecordTag);
  if (owner) owner->renderer = this;
}

StageRendering::~StageRendering() {
  prepared_.Free();
  tempChains_.Free();
  edgePool_.FreeAll();
  recordPool_.FreeAll();
}

// Capacity goes 0, 32, 64 and so on. Growth is refused once it exceeds 2^26, which keeps the
// doubling within int32. On failure the old array and its count are untouched.
bool StageRendering::PtrArray::Push(void* p) {
  if (count == capacity) {
    if (capacity > (1 << 26)) return false;
    const int32_t grown = capacity < 32 ? 32 : capacity * 2;
    void** items2 = static_cast<void**>(AllocMem(sizeof(void*) * size_t(grown)));
    if (!items2) return false;
    for (int32_t i = 0; i < count; ++i) items2[i] = items[i];
    FreeMem(items);
    items = items2;
    capacity = grown;
  }
  items[count++] = p;
  return true;
}

void StageRendering::PtrArray::Free() {
  FreeMem(items);
  items = nullptr;
  count = capacity = 0;
}

int32_t StageRendering::AntialiasFactor() const {
  return owner ? owner->antialiasFactor : 1;
}

RasterEdge* StageRendering::NewRasterEdge() {
  void* memory = edgePool_.Alloc();
  return memory ? new (memory) RasterEdge() : nullptr;
}

// A new record starts as a transparent clip mask. With a list given it is pushed at the front, so
// the chain runs from newest to oldest.
RenderRecord* StageRendering::NewRecord(RenderRecord** list) {
  void* memory = recordPool_.Alloc();
  if (!memory) return nullptr;
  RenderRecord* r = new (memory) FillRecord();
  r->Init(&raster);
  r->kind = FillRecord::kClipMask;
  r->transparent = true;
  if (list) {
    r->chainLink = *list;
    *list = r;
  }
  return r;
}

void StageRendering::FreeRecords(RenderRecord* records) {
  while (records) {
    // The link is read first because the slot goes back to the pool below.
    RenderRecord* next = records->chainLink;
    records->ReleaseCache();
    records->~FillRecord();
    recordPool_.Free(records);
    records = next;
  }
}

void StageRendering::FreeEdges(RasterEdge* edges) {
  while (edges) {
    RasterEdge* next = edges->next;
    edgePool_.Free(edges);
    edges = next;
  }
}

// The object is detached before anything is freed, so a second call finds null and does nothing.
// The next BuildRender then builds afresh.
void StageRendering::FreeRender(DisplayObject& object) {
  RenderList* list = static_cast<RenderList*>(object.renderList);
  object.renderList = nullptr;
  if (!list) return;
  FreeEdges(list->edges);
  FreeRecords(list->records);
  list->~RenderList();
  recordPool_.Free(list);
}

RenderList* StageRendering::BuildRender(DisplayObject& object, const Matrix& transform,
                                        const ColorTransform& cx) {
  // An existing list is returned whatever transform and cx are passed. After either changes,
  // FreeRender must come first or the old geometry stays in use.
  if (object.renderList) return static_cast<RenderList*>(object.renderList);
  void* memory = recordPool_.Alloc();
  if (!memory) return nullptr;
  RenderList* list = new (memory) RenderList();
  ++buildCount;
  if (!BuildInto(object, transform, cx, false, *list)) {
    // A list that failed half way is dropped, so it is tried again next time.
    FreeEdges(list->edges);
    FreeRecords(list->records);
    list->~RenderList();
    recordPool_.Free(list);
    return nullptr;
  }
  object.renderList = list;
  return list;
}

// True with an empty list means there is nothing to draw, and BuildRender keeps that result. False
// means the build failed, and the caller discards what was added.
bool StageRendering::BuildInto(DisplayObject& object, const Matrix& transform, const ColorTransform& cx,
                               bool asMask, RenderList& list) {
  Character* c = object.character;
  const int32_t kind = object.Kind();
  switch (kind) {
    case kCharShape: {
      if (!c->data || c->dataLength == 0) return true;
      ShapeRasterSink sink(*this, list, c->movie, asMask);
      Rect device;
      MatrixTransformRect(transform, c->bounds, device);
      // Judged on the transformed bounds, before any record is read: an edge at 20000 scaled by 2
      // lands at 40000, beyond the limit, though the character's own bounds are within it.
      sink.SetWide(FarOff(device));
      ShapeReader reader(c->data, c->dataLength, transform, &sink, c->movie ? c->movie->GetVersion() : -1);
      reader.SetColorTransform(cx);
      reader.SetWithAlpha(c->tagCode == kTagDefineShape3);
      if (reader.ReadStyles()) {
        // The cap ends the loop even if the data never yields an end or an error. An error stops
        // reading just as the end does, and the edges read so far are kept; only a failed sink
        // fails the build.
        for (int i = 0; i < (1 << 24); ++i) {
          const int r = reader.ReadRecord(nullptr);
          if (r == ShapeReader::kShapeEnd || r == ShapeReader::kShapeError) break;
        }
      }
      sink.Finish();
      return !sink.Failed();
    }
    case kCharMorphShape:
      return BuildMorph(object, transform, cx, asMask, list);
    case kCharSprite:
    case kCharLoadedMovie:
    case kCharMovieRoot:
      if (object.drawingList && drawingHooks.replay)
        return drawingHooks.replay(*this, object, transform, cx, asMask, list);
      return true;
    case kCharText:
    case kCharEditText:
      if (textHook) textHook->BuildText(object, transform, cx, list);
      return true;
    default:
      return true;
  }
}

// Concatenates from the inside out: own matrix, each parent, then the view. A point at x 100 under
// a parent that scales by 2 and moves by 10 ends at 210 before the view is applied. The depth
// limit also ends a parent chain that loops.
Matrix StageRendering::StageTransform(const DisplayObject& object) const {
  Matrix m = object.matrix;
  int32_t depth = 0;
  for (const DisplayObject* p = object.parent; p && depth < kMaxTreeDepth; p = p->parent, ++depth)
    MatrixConcat(m, p->matrix, m);
  if (owner) MatrixConcat(m, owner->viewMatrix, m);
  return m;
}

// Bounds in the character's own coordinates, without children. Loaded movies and roots have none
// unless a drawing list supplies them.
Rect StageRendering::CharacterBounds(const DisplayObject& object) const {
  Rect out;
  RectSetEmpty(out);
  const Character* c = object.character;
  if (!c) return out;
  switch (c->kind) {
    case kCharMorphShape:
      // With either end empty there is nothing sensible to interpolate, so the start bounds stand.
      if (RectIsEmpty(c->bounds) || RectIsEmpty(c->info.morphEndBounds)) return c->bounds;
      InterpolateRect(c->bounds, c->info.morphEndBounds, MorphT(object.ratio), out);
      return out;
    case kCharSprite:
    case kCharLoadedMovie:
    case kCharMovieRoot:
      if (object.drawingList && drawingHooks.bounds) return drawingHooks.bounds(object);
      return c->kind == kCharSprite ? c->bounds : out;
    default:
      return c->bounds;
  }
}

// Adds to out, which the caller must first set empty. Each child's matrix is applied before its
// parent's, so all rectangles meet in one space. The first one found replaces out instead of being
// united with an empty rectangle.
void StageRendering::UnionBounds(const DisplayObject& object, const Matrix& matrix, Rect& out,
                                 int32_t depth) const {
  if (depth > kMaxTreeDepth) return;
  const Rect own = CharacterBounds(object);
  if (!RectIsEmpty(own)) {
    Rect t;
    MatrixTransformRect(matrix, own, t);
    if (RectIsEmpty(out))
      out = t;
    else
      RectUnion(out, t, out);
  }
  for (const DisplayObject* child = object.firstChild; child; child = child->nextSibling) {
    Matrix m;
    MatrixConcat(child->matrix, matrix, m);
    UnionBounds(*child, m, out, depth + 1);
  }
}

Rect StageRendering::BoundsIn(const DisplayObject& object, const Matrix& matrix) const {
  Rect out;
  RectSetEmpty(out);
  UnionBounds(object, matrix, out, 0);
  return out;
}

// Without ancestors not even the object's own matrix is applied. With them the result includes
// every matrix up to the root but, unlike StageTransform, not the view.
Rect StageRendering::GetBoundsIn(const DisplayObject& object, bool throughAncestors) const {
  Matrix m;
  if (throughAncestors) {
    m = object.matrix;
    int32_t depth = 0;
    for (const DisplayObject* p = object.parent; p && depth < kMaxTreeDepth; p = p->parent, ++depth)
      MatrixConcat(m, p->matrix, m);
  }
  return BoundsIn(object, m);
}

// A button is measured by the characters in its records, not by its children. Other objects take
// the union over their subtree.
Rect StageRendering::GetBounds(DisplayObject& object) {
  const Matrix stage = StageTransform(object);
  if (object.Kind() != kCharButton || !object.character || !object.character->movie)
    return BoundsIn(object, stage);
  Rect out;
  RectSetEmpty(out);
  ButtonRecordReader records(*object.character);
  ButtonRecord record;
  for (int32_t n = 0; n < 0x10000 && records.Next(record); ++n) {
    // Only records with bit 8 count: a mask of 9 passes, 7 does not.
    if (!(record.stateMask & 8)) continue;
    Character* shown = object.character->movie->FindCharacter(record.characterId);
    // Unknown ids are skipped, and so is a record that names the button itself.
    if (!shown || shown == object.character) continue;
    // A temporary object carries the character into DeviceRectFor, so a sprite here counts with
    // its own bounds only.
    DisplayObject temp;
    temp.character = shown;
    Matrix m;
    MatrixConcat(record.matrix, stage, m);
    const Rect r = DeviceRectFor(temp, m);
    if (RectIsEmpty(r)) continue;
    if (RectIsEmpty(out))
      out = r;
    else
      RectUnion(out, r, out);
  }
  return out;
}

Rect StageRendering::DeviceRectFor(const DisplayObject& object, const Matrix& transform) const {
  Rect out;
  RectSetEmpty(out);
  const Rect bounds = CharacterBounds(object);
  if (RectIsEmpty(bounds)) return out;
  MatrixTransformRect(transform, bounds, out);
  // Editable text is grown by the antialias factor, which is 1 when there is no stage.
  if (object.Kind() == kCharEditText) RectInflate(AntialiasFactor(), out);
  return out;
}

// Corners are transformed one by one, so a rotated rectangle keeps its shape instead of becoming
// its bounding box. With a stroker the outline goes there, and fill and list are not used.
void StageRendering::TransformRectToEdges(const Rect& rect, const Matrix& matrix, RenderRecord* fill,
                                          RasterEdge** list, EdgeBuilder* stroker) {
  if (RectIsEmpty(rect)) return;
  Point corners[4];
  const Point local[4] = {
      {rect.xmin, rect.ymin}, {rect.xmax, rect.ymin}, {rect.xmax, rect.ymax}, {rect.xmin, rect.ymax}};
  for (int i = 0; i < 4; ++i) MatrixTransformPoint(matrix, local[i], corners[i]);
  if (stroker) {
    for (int i = 0; i < 4; ++i) {
      QuadCurve line;
      QuadCurve::MakeLine(corners[i], corners[(i + 1) & 3], line);
      stroker->AddStrokeCurve(line);
    }
    return;
  }
  EdgeBuilder builder(this, list);
  builder.fill0 = fill;
  builder.rule = 2;
  // The mask by 3 wraps the index, so the last line runs from corner 3 back to corner 0 and closes
  // the outline.
  for (int i = 0; i < 4; ++i) builder.AddFillLine(corners[i], corners[(i + 1) & 3]);
}

// ---- The player's drawing queries ----

Rect CorePlayer::StageServices::GetBounds(DisplayObject& object, const Matrix& matrix) {
  return player_->displayList.rendering.BoundsIn(object, matrix);
}

DisplayObject* CorePlayer::StageServices::HitTest(DisplayObject& from, const Point& point, bool buttons) {
  StageRendering& r = player_->displayList.rendering;
  return buttons ? r.FindButtonAt(from, point) : r.FindObjectAt(from, point);
}

void CorePlayer::StageServices::ReleaseObject(DisplayObject& object) {
  DisplayList& stage = player_->displayList;
  stage.rendering.FreeRender(object);
  // A mask relation ends with either side. The mask is not touched from
  // here: when a whole subtree goes, it may already be gone.
  object.mask = nullptr;
  // Clearing the object's own mask pointer does not reach objects that use it as their mask, so
  // that side is handled separately.
  if (object.isMask) stage.rendering.DissolveMask(object);
}
