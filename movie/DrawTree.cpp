// The draw traversal (masks, clip layers, colour transforms) and the
// invalidation pass that turns changed objects into dirty rectangles.
#include <new>

#include "graphics/raster/BitmapBuffer.h"
#include "movie/Character.h"
#include "movie/DisplayList.h"
#include "movie/RenderRecord.h"

namespace {

// Content of a clip layer whose mask could not be made is not drawn.
constexpr uintptr_t kHidden = ~uintptr_t{0};
// Bounds the layer stack of one sibling list; each call of DrawChildren starts with a fresh stack.
constexpr int32_t kMaxClipLayers = 32;

// Kinds that DrawObject still builds when their own device bounds are empty; other kinds are
// skipped in that case.
bool IsClipKind(int32_t kind) {
  return kind == kCharSprite || kind == kCharLoadedMovie || kind == kCharMovieRoot;
}

}  // namespace

// An open pass is finished first, so its edges and records are not mixed with the new target's.
// When Attach refuses the target, begun_ stays false: FillRect and DrawTree then return at once
// and Finish releases without painting.
void StageRendering::Begin(BitmapBuffer& bitmap, const Rect& deviceClip) {
  if (begun_) Finish();
  target_ = RasterTarget{};
  target_.format = kTarget32Bit;
  target_.pixels = bitmap.pixels;
  target_.width = bitmap.width;
  target_.height = bitmap.height;
  target_.rowBytes = bitmap.rowBytes;
  if (bitmap.format != BitmapBuffer::kFormat32Bit) target_.pixels = nullptr;  // refused below
  begun_ = raster.Attach(&target_, &deviceClip, AntialiasFactor());
  raster.smoothingAllowed = owner && owner->smoothing != 0;
  raster.targetHoldsPixels = true;
  raster.AllocYIndex();
}

// The fill joins the same edge set as the tree and shows only once Finish paints. After a
// successful push the record belongs to tempChains_; before that, a failure must free it here.
void StageRendering::FillRect(const Rect& deviceRect, PackedRGBA color) {
  if (!begun_ || RectIsEmpty(deviceRect)) return;
  RenderRecord* chain = nullptr;
  RenderRecord* r = NewRecord(&chain);
  if (!r || !tempChains_.Push(chain)) {
    FreeRecords(chain);
    return;
  }
  r->kind = FillRecord::kSolid;
  const uint32_t alpha = color >> 24;
  // Scales a colour lane by alpha with a shift instead of a division: alpha 128 and lane 255 give
  // 255 * 129 >> 8 = 128, and alpha 0 gives 0.
  auto lane = [&](uint32_t v) { return static_cast<uint16_t>(alpha == 255 ? v : (v * (alpha + 1)) >> 8); };
  r->color.red = lane(color & 0xFF);
  r->color.green = lane((color >> 8) & 0xFF);
  r->color.blue = lane((color >> 16) & 0xFF);
  r->color.alpha = static_cast<uint16_t>(alpha);
  r->transparent = alpha != 255;
  RasterEdge* edges = nullptr;
  Matrix identity;
  TransformRectToEdges(deviceRect, identity, r, &edges, nullptr);
  RenderList list{edges, r};
  AddList(list, 0);
  // Temporary edges are returned by Finish.
  for (RasterEdge* e = edges; e;) {
    RasterEdge* next = e->next;
    e->next = tempEdges_;
    tempEdges_ = e;
    e = next;
  }
}

void StageRendering::DrawTree(DisplayObject& from, const Matrix& view, const ColorTransform& viewColor) {
  if (!begun_) return;
  DrawObject(from, view, viewColor, 0, 0);
}

// The order matters. Painting needs the records and edges, and prepared_ may point at records
// owned by tempChains_, so their caches are released before the chains are freed.
void StageRendering::Finish() {
  if (begun_) raster.Paint();
  for (int32_t i = 0; i < prepared_.count; ++i)
    static_cast<RenderRecord*>(prepared_.items[i])->ReleaseCache();
  prepared_.Clear();
  for (int32_t i = 0; i < tempChains_.count; ++i)
    FreeRecords(static_cast<RenderRecord*>(tempChains_.items[i]));
  tempChains_.Clear();
  FreeEdges(tempEdges_);
  tempEdges_ = nullptr;
  raster.AllocYIndex();
  begun_ = false;
}

void StageRendering::AddList(RenderList& list, uintptr_t clip) {
  for (RenderRecord* r = list.records; r; r = r->chainLink) {
    if (r->kind == FillRecord::kClipMask || r->prepared) continue;
    // Recorded before Prepare, so that no prepared fill can be missed when Finish releases the
    // caches.
    if (!prepared_.Push(r)) continue;  // unprepared fills draw as their solid fallback
    r->Prepare();
  }
  raster.AddEdges(list.edges, list.records, clip);
}

// Here `parent` excludes the object's own matrix. `clip` is 0 for no clip, kHidden, or the address
// of a mask's record chain. An invisible object or one serving as a mask is left out together with
// its children.
void StageRendering::DrawObject(DisplayObject& object, const Matrix& parent, const ColorTransform& parentCx,
                                uintptr_t clip, int32_t depth) {
  if (depth > kMaxTreeDepth || clip == kHidden) return;
  if (!object.visible || object.isMask) return;
  if (object.mask) {
    // The mask is placed by its own position on the stage, not by the masked object's, and is
    // chained to the clip already in force so both apply.
    clip = AddMask(*object.mask, StageTransform(*object.mask), clip);
    if (clip == kHidden) return;
  }
  Matrix m;
  MatrixConcat(object.matrix, parent, m);
  ColorTransform cx = parentCx;
  cx.Concat(object.colorTransform);
  if (object.character) {
    const bool clipLike = IsClipKind(object.Kind());
    const bool empty = RectIsEmpty(object.deviceBounds);
    // Only the object's own shape is culled here; its children are still visited and tested by
    // their own bounds.
    if ((empty && clipLike) || (!empty && RectsOverlap(object.deviceBounds, raster.clip))) {
      if (RenderList* list = BuildRender(object, m, cx)) AddList(*list, clip);
    }
    // Set even when the shape was culled, so the next change also invalidates the old bounds.
    object.drawn = 1;
  }
  DrawChildren(object, m, cx, clip, depth + 1);
}

void StageRendering::DrawChildren(DisplayObject& object, const Matrix& transform, const ColorTransform& cx,
                                  uintptr_t clip, int32_t depth) {
  // A stack of the clip layers open at the current child. It relies on siblings being in ascending
  // depth: with a layer at depth 5 and clipDepth 10, the child at depth 8 is drawn inside it, and
  // the child at 11 pops it first.
  struct Layer {
    int32_t clipDepth;
    uintptr_t link;
  } layers[kMaxClipLayers];
  int32_t layerCount = 0;
  for (DisplayObject* child = object.firstChild; child; child = child->nextSibling) {
    while (layerCount > 0 && child->depth > layers[layerCount - 1].clipDepth) --layerCount;
    const uintptr_t current = layerCount > 0 ? layers[layerCount - 1].link : clip;
    if (child->clipDepth > 0) {
      Matrix m;
      MatrixConcat(child->matrix, transform, m);
      // A layer opened inside a hidden one stays hidden, and no mask is built for it.
      uintptr_t link = current == kHidden ? kHidden : AddMask(*child, m, current);
      if (layerCount == kMaxClipLayers) link = kHidden;  // too deeply nested: nothing shows through
      if (layerCount < kMaxClipLayers)
        layers[layerCount++] = Layer{child->clipDepth, link};
      else
        layers[layerCount - 1] = Layer{child->clipDepth, link};
      // The layer object only shapes the clip and is not drawn itself.
      continue;
    }
    DrawObject(*child, transform, cx, current, depth);
  }
}

// Returns the head of the mask's record chain as the clip link. The link is valid until Finish
// frees tempChains_.
uintptr_t StageRendering::AddMask(DisplayObject& object, const Matrix& transform, uintptr_t outerClip) {
  RenderRecord* records = nullptr;
  RasterEdge* edges = nullptr;
  // The first record made ends the chain: a mask with no shape still hides.
  if (!NewRecord(&records)) return kHidden;
  CollectMask(object, transform, &records, &edges, 0);
  // Ownership is settled before the rasterizer sees the edges, so the failure path can free both
  // lists with nothing pointing at them.
  if (!tempChains_.Push(records)) {
    FreeRecords(records);
    FreeEdges(edges);
    return kHidden;
  }
  raster.AddEdges(edges, records, outerClip ? outerClip : Rasterizer::kMaskChainEnd);
  for (RasterEdge* e = edges; e;) {
    RasterEdge* next = e->next;
    e->next = tempEdges_;
    tempEdges_ = e;
    e = next;
  }
  return reinterpret_cast<uintptr_t>(records);
}

// Unlike DrawObject, `transform` already includes the object's own matrix. The whole subtree adds
// to one shared pair of lists, whose heads go into BuildInto and are written back; colour is
// irrelevant to a mask, hence the identity.
void StageRendering::CollectMask(DisplayObject& object, const Matrix& transform, RenderRecord** records,
                                 RasterEdge** edges, int32_t depth) {
  if (depth > kMaxTreeDepth) return;
  object.drawn = 1;  // its area is redrawn when it changes
  if (object.character) {
    RenderList list{*edges, *records};
    ColorTransform identity;
    BuildInto(object, transform, identity, true, list);
    *edges = list.edges;
    *records = list.records;
  }
  for (DisplayObject* child = object.firstChild; child; child = child->nextSibling) {
    Matrix m;
    MatrixConcat(child->matrix, transform, m);
    CollectMask(*child, m, records, edges, depth + 1);
  }
}

void StageRendering::InvalidateTree() {
  if (!owner) return;
  DisplayObject& root = owner->root;
  const bool changed = root.changed != 0;
  // Cleared here because InvalidateObject only handles the objects below the root; the saved value
  // still forces an update of them all.
  root.changed = 0;
  for (DisplayObject* child = root.firstChild; child; child = child->nextSibling)
    InvalidateObject(*child, owner->viewMatrix, changed, 1);
}

// A change passes down to all descendants, since their device position and colour depend on it.
// Unchanged objects are still walked, as a descendant may have changed alone.
void StageRendering::InvalidateObject(DisplayObject& object, const Matrix& parent, bool ancestorChanged,
                                      int32_t depth) {
  if (depth > kMaxTreeDepth) return;
  Matrix m;
  MatrixConcat(object.matrix, parent, m);
  const bool changed = ancestorChanged || object.changed;
  if (changed) {
    FreeRender(object);
    if (object.drawn) {
      // The old area must be reported before deviceBounds is overwritten, or a moved object would
      // leave its former image behind.
      owner->InvalidateRect(object.deviceBounds);
      object.drawn = 0;
    }
    object.deviceBounds = DeviceRectFor(object, m);
    owner->InvalidateRect(object.deviceBounds);
    object.changed = 0;
  }
  for (DisplayObject* child = object.firstChild; child; child = child->nextSibling)
    InvalidateObject(*child, m, changed, depth + 1);
}

// Clears every link to the mask below the root, so that no object is still clipped by it once it
// draws as an ordinary object again.
void StageRendering::DissolveMask(DisplayObject& mask) {
  if (!owner) return;
  // Iterative walk: the tree may be deep.
  DisplayObject* node = owner->root.firstChild;
  while (node) {
    if (node->mask == &mask) {
      node->mask = nullptr;
      node->Invalidate();
    }
    if (node->firstChild) {
      node = node->firstChild;
      continue;
    }
    // Climbs from a finished subtree to the nearest ancestor with a next sibling; reaching the
    // root ends the walk.
    while (node && !node->nextSibling) {
      node = node->parent;
      if (node == &owner->root) node = nullptr;
    }
    if (node) node = node->nextSibling;
  }
  mask.isMask = 0;
}
