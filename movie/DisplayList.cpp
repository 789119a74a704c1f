// The stage: timelines, background, dirty rectangles, view matrix and the
// redraw of dirty rectangles. The tree operations are in DisplayObject.cpp
// and the button machinery in ButtonRecord.cpp.
#include "movie/DisplayList.h"

#include <new>

#include "graphics/raster/AntialiasScale.h"
#include "graphics/raster/BitmapBuffer.h"
#include "movie/Timeline.h"

namespace {
// Dirty rectangles are areas of pixels: a rectangle covers [min, max) on
// each axis, and two rectangles that only share an edge do not overlap.
int64_t Area(const Rect& r) {
  if (RectIsEmpty(r)) return 0;
  return (int64_t{r.xmax} - r.xmin) * (int64_t{r.ymax} - r.ymin);
}

bool OverlapStrictly(const Rect& a, const Rect& b) {
  if (RectIsEmpty(a) || RectIsEmpty(b)) return false;
  return a.xmin < b.xmax && b.xmin < a.xmax && a.ymin < b.ymax && b.ymin < a.ymax;
}

Rect Union(const Rect& a, const Rect& b) {
  Rect out;
  RectUnion(a, b, out);
  return out;
}

Rect Band(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
  Rect r{xmin, xmax, ymin, ymax};
  if (xmax <= xmin || ymax <= ymin) RectSetEmpty(r);
  return r;
}
}  // namespace

DisplayList::DisplayList(CoreGlobals* coreGlobals) : globals(coreGlobals) {
  services = &DisplayServices::Default();
  root.displayList = this;
  smallPool.Init(36, 600, true, 0x22222222u);
  renderPool.Init(172, 64, true, 0x44444444u);
  objectPool.Init(sizeof(DisplayObject), 32, true, 0x55555555u);
  ActionQueue* queues[] = {&initActionQueue, &constructQueue, &frameActionQueue, &deferredQueue};
  for (ActionQueue* q : queues) q->SetDomainSource(&queueDomains_);
  ComputeViewRect();
}

DisplayList::~DisplayList() {
  removalsForced = 1;
  while (root.firstChild) {
    DisplayObject* child = root.firstChild;
    root.firstChild = child->nextSibling;
    DestroyTree(child);
  }
  root.lastChildHint = nullptr;
  for (Timeline* t = timelines; t;) {
    Timeline* next = t->nextTimeline;
    t->displayList = nullptr;
    t->nextTimeline = nullptr;
    t = next;
  }
  timelines = nullptr;
  initActionQueue.Clear();
  constructQueue.Clear();
  frameActionQueue.Clear();
  deferredQueue.Clear();
  smallPool.FreeAll();
  renderPool.FreeAll();
  objectPool.FreeAll();
}

void DisplayList::AddTimeline(Timeline* timeline) {
  if (!timeline) return;
  timeline->nextTimeline = timelines;
  timelines = timeline;
}

void DisplayList::UnlinkTimeline(Timeline* timeline) {
  for (Timeline** link = &timelines; *link; link = &(*link)->nextTimeline) {
    if (*link == timeline) {
      *link = timeline->nextTimeline;
      timeline->nextTimeline = nullptr;
      return;
    }
  }
}

void DisplayList::RemoveTimeline(Timeline* timeline) {
  if (!timeline) return;
  initActionQueue.RemoveTarget(timeline, false);
  constructQueue.RemoveTarget(timeline, false);
  frameActionQueue.RemoveTarget(timeline, false);
  deferredQueue.RemoveTarget(timeline, false);
  // The script contexts' own queues are cleared by the interpreter, which
  // connects to scriptContextStack.
  UnlinkTimeline(timeline);
}

void DisplayList::SetBackgroundColor(PackedRGBA color, int32_t priority) {
  if (backgroundPriority >= priority) return;
  if (color != backgroundColor) {
    InvalidateRect(viewRect);
    backgroundColor = color;
  }
  backgroundPriority = priority;
}

void DisplayList::ResetBackground() {
  if (backgroundPriority > 1) return;
  backgroundColor = 0xFFFFFFFFu;
  backgroundPriority = 0;
  InvalidateRect(viewRect);
}

int32_t DisplayList::InvalidateRect(const Rect& rect) {
  Rect r = rect;
  if (RectIsEmpty(r)) return 0;
  const int32_t grow = antialiasFactor * 2;
  // Saturating: a rectangle at the edge of the coordinate range must not
  // wrap round to the other side.
  r.xmin = r.xmin < INT32_MIN + 1 + grow ? INT32_MIN + 1 : r.xmin - grow;
  r.ymin = r.ymin < INT32_MIN + 1 + grow ? INT32_MIN + 1 : r.ymin - grow;
  r.xmax = r.xmax > INT32_MAX - grow ? INT32_MAX : r.xmax + grow;
  r.ymax = r.ymax > INT32_MAX - grow ? INT32_MAX : r.ymax + grow;
  if (!RectsOverlap(r, viewRect)) return 0;
  Rect clipped;
  RectIntersect(r, viewRect, clipped);
  if (RectIsEmpty(clipped)) return 0;
  const bool forced = dirtyCount >= kMaxDirty - 1;
  dirtyRects[dirtyCount] = clipped;
  dirtyAreas[dirtyCount] = Area(clipped);
  ++dirtyCount;
  dirtyUnion = Union(dirtyUnion, clipped);
  const int32_t before = dirtyCount;
  MergePairs(forced);
  return dirtyCount < before ? 1 : 0;
}

// Merges the pair whose union adds the least area. Unless forced, only a
// pair whose union is smaller than its two areas together (they overlap
// enough) is merged. One merge per call.
void DisplayList::MergePairs(bool forced) {
  int32_t bestI = -1;
  int32_t bestJ = -1;
  int64_t bestCost = 0;
  for (int32_t i = 0; i < dirtyCount; ++i) {
    for (int32_t j = i + 1; j < dirtyCount; ++j) {
      const int64_t cost = Area(Union(dirtyRects[i], dirtyRects[j])) - dirtyAreas[i] - dirtyAreas[j];
      if (bestI < 0 || cost < bestCost) {
        bestI = i;
        bestJ = j;
        bestCost = cost;
      }
    }
  }
  if (bestI < 0) return;
  if (!forced && bestCost >= 0) return;
  dirtyRects[bestI] = Union(dirtyRects[bestI], dirtyRects[bestJ]);
  dirtyAreas[bestI] = Area(dirtyRects[bestI]);
  for (int32_t k = bestJ; k + 1 < dirtyCount; ++k) {
    dirtyRects[k] = dirtyRects[k + 1];
    dirtyAreas[k] = dirtyAreas[k + 1];
  }
  --dirtyCount;
}

// Splits every strictly overlapping pair into two rectangles that do not
// overlap and together cover both. A split can make a new overlap with a
// third rectangle, so the passes repeat; should they not settle, the pair is
// merged instead, which always ends.
void DisplayList::SplitOverlaps() {
  for (int32_t pass = 0;; ++pass) {
    bool split = false;
    for (int32_t i = 0; i < dirtyCount && !split; ++i) {
      for (int32_t j = i + 1; j < dirtyCount && !split; ++j) {
        const Rect a = dirtyRects[i];
        const Rect b = dirtyRects[j];
        if (!OverlapStrictly(a, b)) continue;
        split = true;
        Rect first;
        Rect second;
        if (pass >= 16) {
          first = Union(a, b);
          RectSetEmpty(second);
        } else {
          const Rect& upper = a.ymin <= b.ymin ? a : b;
          const Rect& lower = a.ymax >= b.ymax ? a : b;
          const int32_t y1 = a.ymin > b.ymin ? a.ymin : b.ymin;  // the lower top edge
          const int32_t y2 = a.ymax < b.ymax ? a.ymax : b.ymax;  // the higher bottom edge
          const Rect top = Band(upper.xmin, upper.xmax, upper.ymin, y1);
          const Rect middle =
              Band(a.xmin < b.xmin ? a.xmin : b.xmin, a.xmax > b.xmax ? a.xmax : b.xmax, y1, y2);
          const Rect bottom = Band(lower.xmin, lower.xmax, y2, lower.ymax);
          const Rect withTop = Union(top, middle);
          const Rect withBottom = Union(middle, bottom);
          if (Area(withTop) + Area(bottom) <= Area(top) + Area(withBottom)) {
            first = withTop;
            second = bottom;
          } else {
            first = top;
            second = withBottom;
          }
        }
        dirtyRects[i] = first;
        dirtyAreas[i] = Area(first);
        dirtyRects[j] = second;
        dirtyAreas[j] = Area(second);
      }
    }
    // Drop the bands that came out empty.
    int32_t n = 0;
    for (int32_t k = 0; k < dirtyCount; ++k) {
      if (RectIsEmpty(dirtyRects[k])) continue;
      dirtyRects[n] = dirtyRects[k];
      dirtyAreas[n] = dirtyAreas[k];
      ++n;
    }
    dirtyCount = n;
    if (!split) return;
  }
}

void DisplayList::InvalidateView() {
  ComputeViewRect();
  InvalidateRect(viewRect);
  root.Invalidate();
}

void DisplayList::SetTargetBitmap(BitmapBuffer* bitmap) {
  targetBitmap = bitmap;
  ComputeViewRect();
  InvalidateRect(viewRect);
}

void DisplayList::ComputeViewRect() {
  if (targetBitmap)
    viewRect = Rect{0, targetBitmap->width, 0, targetBitmap->height};
  else
    viewRect = Rect{0, 2000, 0, 2000};
  AntialiasScale::ScaleRect(antialiasFactor, viewRect);
}

void DisplayList::ComputeViewMatrix(const Rect& source, const Rect& clientIn, int32_t quality,
                                    int32_t stageFlags) {
  if (quality < 0) quality = 0;
  if (quality > 2) quality = 2;
  const int32_t f = 1 << quality;
  if (viewLocked && f == antialiasFactor) return;
  Rect client = clientIn;
  if (RectIsEmpty(client) || client.xmax == client.xmin || client.ymax == client.ymin) {
    client = source;
    if (!RectIsEmpty(client)) {
      client.xmin /= 20;
      client.xmax /= 20;
      client.ymin /= 20;
      client.ymax /= 20;
    }
  }
  if (RectIsEmpty(client) || RectIsEmpty(source)) return;
  AntialiasScale::ScaleRect(f, client);
  auto extent = [](int32_t lo, int32_t hi) {
    const int64_t e = int64_t{hi} - lo;
    return e > INT32_MAX ? INT32_MAX : (e < 16 ? 16 : static_cast<int32_t>(e));
  };
  int32_t sx = FixedDiv(extent(client.xmin, client.xmax), extent(source.xmin, source.xmax));
  int32_t sy = FixedDiv(extent(client.ymin, client.ymax), extent(source.ymin, source.ymax));
  switch (stageFlags & kScaleModeMask) {
    case kScaleShowAll:
      sx = sy = sx < sy ? sx : sy;
      break;
    case kScaleNoBorder:
      sx = sy = sx > sy ? sx : sy;
      break;
    case kScaleExactFit:
      break;
    default:  // noScale: one pixel per 20 twips
      sx = sy = static_cast<int32_t>(int64_t{f} * 65536 / 20);
      break;
  }
  auto centre = [](int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} + b) >> 1); };
  int32_t sourceX, clientX, sourceY, clientY;
  if (stageFlags & kAlignLeft) {
    sourceX = source.xmin;
    clientX = client.xmin;
  } else if (stageFlags & kAlignRight) {
    sourceX = source.xmax;
    clientX = client.xmax;
  } else {
    sourceX = centre(source.xmin, source.xmax);
    clientX = centre(client.xmin, client.xmax);
  }
  if (stageFlags & kAlignTop) {
    sourceY = source.ymin;
    clientY = client.ymin;
  } else if (stageFlags & kAlignBottom) {
    sourceY = source.ymax;
    clientY = client.ymax;
  } else {
    sourceY = centre(source.ymin, source.ymax);
    clientY = centre(client.ymin, client.ymax);
  }
  // Rounded down to a multiple of the factor (two's complement masking
  // floors negative values too).
  const uint32_t mask = ~static_cast<uint32_t>(f - 1);
  Matrix m;
  m.a = sx;
  m.b = 0;
  m.c = 0;
  m.d = sy;
  m.tx = static_cast<int32_t>(
      (static_cast<uint32_t>(clientX) - static_cast<uint32_t>(FixedMul(sourceX, sx))) & mask);
  m.ty = static_cast<int32_t>(
      (static_cast<uint32_t>(clientY) - static_cast<uint32_t>(FixedMul(sourceY, sy))) & mask);
  const int32_t smooth = (f != 1 && !animation) ? 1 : 0;
  spanMode = f == 1 ? 1 : 2;
  if (m.a == viewMatrix.a && m.b == viewMatrix.b && m.c == viewMatrix.c && m.d == viewMatrix.d &&
      m.tx == viewMatrix.tx && m.ty == viewMatrix.ty && f == antialiasFactor && smooth == smoothing)
    return;
  viewMatrix = m;
  antialiasFactor = f;
  smoothing = smooth;
  InvalidateView();
}

Rect DisplayList::DeviceRect(const Rect& rect) const {
  Rect r = rect;
  if (!RectIsEmpty(r) && antialiasFactor != 1) AntialiasScale::DivideRect(antialiasFactor, r);
  return r;
}

// The invalidation pass of the drawing code: changed objects lose their
// render lists and dirty their old and new areas.
void DisplayList::FlushInvalidate() {
  if (!needsRedraw) return;
  rendering.InvalidateTree();
  needsRedraw = 0;
}

void DisplayList::RedrawDirtyRects(DisplayObject* object) {
  FlushInvalidate();
  if (dirtyCount > 0 && targetBitmap) {
    for (;;) {
      const int32_t before = dirtyCount;
      MergePairs(false);
      if (dirtyCount == before) break;
    }
    SplitOverlaps();
    for (int32_t i = 0; i < dirtyCount; ++i) {
      const Rect device = DeviceRect(dirtyRects[i]);
      pendingScreenRect = Union(pendingScreenRect, device);
      RenderRect(device, object);
    }
  }
  RectSetEmpty(dirtyUnion);
  dirtyCount = 0;
}

void DisplayList::RenderRect(const Rect& deviceRect, DisplayObject* object) {
  if (!renderer || !targetBitmap || RectIsEmpty(deviceRect)) return;
  renderer->Begin(*targetBitmap, deviceRect);
  Rect area = deviceRect;
  AntialiasScale::ScaleRect(antialiasFactor, area);
  // With a background of 0 the tree is drawn onto a transparent target.
  if (backgroundColor != 0) renderer->FillRect(area, backgroundColor);
  renderer->DrawTree(object ? *object : root, viewMatrix, viewColorTransform);
  if (focusRectEnabled && !RectIsEmpty(tabFocusRect)) {
    const Rect& f = tabFocusRect;
    const int32_t w = 3 * antialiasFactor;
    const PackedRGBA yellow = 0xFF00FFFFu;  // red 255, green 255, blue 0, alpha 255
    renderer->FillRect(Rect{f.xmin, f.xmax, f.ymin, f.ymin + w}, yellow);
    renderer->FillRect(Rect{f.xmin, f.xmax, f.ymax - w, f.ymax}, yellow);
    renderer->FillRect(Rect{f.xmin, f.xmin + w, f.ymin, f.ymax}, yellow);
    renderer->FillRect(Rect{f.xmax - w, f.xmax, f.ymin, f.ymax}, yellow);
  }
  renderer->Finish();
}

DisplayObject* DisplayList::FindObjectAt(const Point& point) {
  Point p = point;
  AntialiasScale::ScalePoint(antialiasFactor, p);
  return services->HitTest(root, p, false);
}

DisplayObject* DisplayList::FindButtonAt(const Point& point) {
  Point p = point;
  AntialiasScale::ScalePoint(antialiasFactor, p);
  if (!RectContainsPoint(viewRect, p)) return nullptr;
  return services->HitTest(root, p, true);
}

void DisplayList::ResetPools() {
  // The render records of the tree belong to the rendering code, which
  // returns them through DisplayServices::ReleaseObject.
  smallPool.FreeEmptyChunks();
  renderPool.FreeEmptyChunks();
  objectPool.FreeEmptyChunks();
}

DisplayServices& DisplayServices::Default() {
  static DisplayServices services;
  return services;
}
