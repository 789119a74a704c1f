// Hit tests: an object's shape at a point (the crossings of a ray with its
// edges under each edge's rule), masks and clip layers, the topmost object
// and the topmost button under a point. Points are AA units.
#include "foundation/QuadCurve.h"
#include "movie/ButtonRecord.h"
#include "movie/Character.h"
#include "movie/DisplayList.h"
#include "movie/MovieTimeline.h"
#include "movie/RenderRecord.h"

namespace {

// Size of the fixed arrays in LayerStack. Clip layers nested beyond this are handled in Push, so
// the arrays never overflow.
constexpr int32_t kMaxClipLayers = 32;
constexpr uint8_t kHitStateBit = 8;

// Kinds that ShapeHit does not reject by their bounds before looking at their edges.
bool IsClipKind(int32_t kind) {
  return kind == kCharSprite || kind == kCharLoadedMovie || kind == kCharMovieRoot;
}

// All four sides count as inside, and an empty rectangle contains nothing.
bool Contains(const Rect& r, const Point& p) {
  return !RectIsEmpty(r) && p.x >= r.xmin && p.x <= r.xmax && p.y >= r.ymin && p.y <= r.ymax;
}

// Clip layers of one child list: whether the point is inside each.
struct LayerStack {
  int32_t clipDepth[kMaxClipLayers];
  bool inside[kMaxClipLayers];
  int32_t count = 0;
  // A layer covers depths up to and including its clipDepth. With clipDepth 5 on top, a child at
  // depth 5 is still clipped, and one at depth 6 pops the layer. Call this for each child before
  // Open or Push.
  void EndBefore(int32_t depth) {
    while (count > 0 && depth > clipDepth[count - 1]) --count;
  }
  // With no layers the answer is true; otherwise the point has to be inside every layer on the
  // stack.
  bool Open() const {
    for (int32_t i = 0; i < count; ++i)
      if (!inside[i]) return false;
    return true;
  }
  void Push(int32_t depth, bool in) {
    if (count == kMaxClipLayers) {
      inside[count - 1] = false;  // nested too deeply: nothing shows through
      return;
    }
    clipDepth[count] = depth;
    inside[count] = in;
    ++count;
  }
};

}  // namespace

// Counts crossings in the activeState of the fill records the edges refer to, then reads and
// clears them. The counters must be zero on entry, which the last loop provides for the next test
// of the same list.
bool StageRendering::ShapeHit(DisplayObject& object, const Matrix& transform, const Point& point) {
  if (!object.character) return false;
  if (object.Kind() == kCharEditText) {
    // Text is tested by its box. Taking the point back into the object's own space keeps the test
    // exact when the field is rotated or skewed.
    Matrix inverse;
    MatrixInvert(transform, inverse);
    Point local;
    MatrixTransformPoint(inverse, point, local);
    return Contains(CharacterBounds(object), local);
  }
  // A cheap rejection before the render list is built.
  if (!Contains(DeviceRectFor(object, transform), point) && !IsClipKind(object.Kind())) return false;
  RenderList* list = BuildRender(object, transform, ColorTransform{});
  if (!list) return false;
  for (RasterEdge* e = list->edges; e; e = e->next) {
    if (!e->fill0) continue;
    // The top end counts and the bottom end does not. For an edge from y 0 to 20 and the next from
    // 20 to 40, a point at y 20 belongs to the second alone, so a shared corner is not counted
    // twice.
    if (!(e->y1 <= point.y && point.y < e->y2)) continue;
    QuadCurve curve;
    curve.anchor1 = Point{e->x1, e->y1};
    curve.control = Point{e->cx, e->cy};
    curve.anchor2 = Point{e->x2, e->y2};
    curve.isLine = e->isLine;
    // A curve crossed twice leaves the fill state as it was, so an odd count alone matters.
    if ((QuadCurve::Crossings(curve, point, 0) & 1) == 0) continue;
    // Rule 0 toggles the fills on both sides, or once when both sides are the same record. Rule 1
    // toggles fill0 alone. Otherwise directions are summed: two nested contours in the same
    // direction give 2, a hit, where toggling would give 0.
    switch (e->rule) {
      case 0:
        e->fill0->activeState ^= 1;
        if (e->fill1 && e->fill1 != e->fill0) e->fill1->activeState ^= 1;
        break;
      case 1:
        e->fill0->activeState ^= 1;
        break;
      default:
        e->fill0->activeState += e->direction;
        break;
    }
  }
  bool hit = false;
  // No early exit on a hit, because every record's counter has to return to zero.
  for (RenderRecord* r = list->records; r; r = r->chainLink) {
    if (r->activeState != 0) hit = true;
    r->activeState = 0;
  }
  return hit;
}

// Tests the object and all its descendants as one area, for masks and clip layers. Visibility,
// masks and clip layers inside the subtree are not considered.
bool StageRendering::SubtreeHit(DisplayObject& object, const Matrix& transform, const Point& point,
                                int32_t depth) {
  if (depth > kMaxTreeDepth) return false;
  if (ShapeHit(object, transform, point)) return true;
  for (DisplayObject* child = object.firstChild; child; child = child->nextSibling) {
    Matrix m;
    MatrixConcat(child->matrix, transform, m);
    if (SubtreeHit(*child, m, point, depth + 1)) return true;
  }
  return false;
}

// The mask may sit elsewhere in the tree, so its own stage transform is used and not that of the
// object it masks.
bool StageRendering::InsideMask(DisplayObject& mask, const Point& point) {
  return SubtreeHit(mask, StageTransform(mask), point, 0);
}

DisplayObject* StageRendering::FindObjectAt(DisplayObject& root, const Point& point) {
  // FindObject applies root's own matrix itself, so it is given the parent's transform. Without a
  // parent that is the view matrix, or the identity when there is no owner.
  const Matrix parent = root.parent ? StageTransform(*root.parent) : (owner ? owner->viewMatrix : Matrix{});
  return FindObject(root, parent, point, false, 0);
}

DisplayObject* StageRendering::FindButtonAt(DisplayObject& root, const Point& point) {
  const Matrix parent = root.parent ? StageTransform(*root.parent) : (owner ? owner->viewMatrix : Matrix{});
  return FindButton(root, parent, point, false, 0);
}

// Returns the last match in drawing order: a child replaces its parent's own shape, and a later
// sibling replaces an earlier one. `changed` passes down, so a moved ancestor also makes its
// descendants rebuild their lists.
DisplayObject* StageRendering::FindObject(DisplayObject& object, const Matrix& parent, const Point& point,
                                          bool changed, int32_t depth) {
  if (depth > kMaxTreeDepth || !object.visible || object.isMask) return nullptr;
  if (object.mask && !InsideMask(*object.mask, point)) return nullptr;
  Matrix m;
  MatrixConcat(object.matrix, parent, m);
  changed = changed || object.changed;
  DisplayObject* result = nullptr;
  if (object.character) {
    // A list built before a change that the invalidation pass has not seen
    // yet would answer for the old place.
    if (changed) FreeRender(object);
    if (ShapeHit(object, m, point)) result = &object;
  }
  LayerStack layers;
  for (DisplayObject* child = object.firstChild; child; child = child->nextSibling) {
    layers.EndBefore(child->depth);
    if (child->clipDepth > 0) {
      Matrix cm;
      MatrixConcat(child->matrix, m, cm);
      // Open is asked first, so a layer nested in a closed one is closed too, without testing its
      // shape. The layer object itself can't become the result.
      layers.Push(child->clipDepth, layers.Open() && SubtreeHit(*child, cm, point, depth + 1));
      continue;
    }
    if (!layers.Open()) continue;
    if (DisplayObject* hit = FindObject(*child, m, point, changed, depth + 1)) result = hit;
  }
  return result;
}

// A button is hit where one of its hit-state records is, whatever state it shows now.
bool StageRendering::ButtonHit(DisplayObject& button, const Matrix& transform, const Point& point) {
  Character* c = button.character;
  if (!c || !c->movie) return false;
  ButtonRecordReader records(*c);
  ButtonRecord record;
  // The count bounds the loop however long the record data runs.
  for (int32_t n = 0; n < 0x10000 && records.Next(record); ++n) {
    if (!(record.stateMask & kHitStateBit)) continue;
    Character* shown = c->movie->FindCharacter(record.characterId);
    // A record that names the button itself is passed over, as is, further down, any record that
    // shows another button.
    if (!shown || shown == c) continue;
    // A temporary object for the record, released before the next one, so
    // no record's lists outlive the test.
    DisplayObject temp;
    temp.displayList = owner;
    temp.parent = &button;
    temp.character = shown;
    temp.matrix = record.matrix;
    temp.colorTransform = record.colorTransform;
    // The sum is made in 64 bits and held at INT32_MAX, so a large layer can't wrap to a negative
    // depth.
    temp.depth = static_cast<int32_t>(
        int64_t{button.depth} + record.layer > INT32_MAX ? INT32_MAX : int64_t{button.depth} + record.layer);
    Matrix m;
    MatrixConcat(record.matrix, transform, m);
    const bool hit = shown->kind != kCharButton && ShapeHit(temp, m, point);
    FreeRender(temp);
    if (hit) return true;
  }
  return false;
}

// Walks the tree like FindObject, but answers with a button or with a clip that acts as one.
DisplayObject* StageRendering::FindButton(DisplayObject& object, const Matrix& parent, const Point& point,
                                          bool changed, int32_t depth) {
  if (depth > kMaxTreeDepth || !object.visible || object.isMask) return nullptr;
  if (object.mask && !InsideMask(*object.mask, point)) return nullptr;
  Matrix m;
  MatrixConcat(object.matrix, parent, m);
  changed = changed || object.changed;
  const int32_t kind = object.Kind();
  // A button is decided by its hit records alone; its children are not searched.
  if (kind == kCharButton) return ButtonHit(object, m, point) ? &object : nullptr;
  if ((kind == kCharSprite || kind == kCharLoadedMovie) && owner && owner->services->ActsAsButton(object)) {
    DisplayObject* region = drawingHooks.hitArea ? drawingHooks.hitArea(object) : nullptr;
    // A separate hit area is placed by its own parent, not by this clip. It is searched with
    // `changed` set, so its lists are rebuilt first. A hit makes the clip win over buttons inside
    // it; on a miss the children are still searched.
    if (region && region != &object) {
      const Matrix regionParent =
          region->parent ? StageTransform(*region->parent) : (owner ? owner->viewMatrix : Matrix{});
      if (FindObject(*region, regionParent, point, true, depth)) return &object;
    } else if (FindObject(object, parent, point, changed, depth)) {
      return &object;
    }
  }
  DisplayObject* result = nullptr;
  LayerStack layers;
  for (DisplayObject* child = object.firstChild; child; child = child->nextSibling) {
    layers.EndBefore(child->depth);
    if (child->clipDepth > 0) {
      Matrix cm;
      MatrixConcat(child->matrix, m, cm);
      layers.Push(child->clipDepth, layers.Open() && SubtreeHit(*child, cm, point, depth + 1));
      continue;
    }
    if (!layers.Open()) continue;
    if (DisplayObject* hit = FindButton(*child, m, point, changed, depth + 1)) result = hit;
  }
  return result;
}
