// The oracle copy of the rasterizer (see ReferenceRasterizer.h).
#include "ReferenceRasterizer.h"

#include <atomic>
#include <cstring>
#include <new>

#include "foundation/CoreGlobals.h"
#include "graphics/raster/FillRecord.h"

namespace rasterref {

namespace {

constexpr uint32_t kActiveEdgeTag = 0x45444745;  // "EDGE"
constexpr uint32_t kCoverageTag = 0x434F5652;    // "COVR"
constexpr uint32_t kRampTag = 0x52414D50;        // "RAMP"
constexpr uint32_t kColorTableTag = 0x43544142;  // "CTAB"

// How far a clip chain or a mask's record chain is followed; deeper chains
// can only come from a broken caller and are treated as closed.
constexpr int32_t kMaxMaskDepth = 64;
constexpr int32_t kMaxMaskRecords = 1 << 16;

// The widest AA coordinate an edge can carry.
constexpr int64_t kMaxAaExtent = 32767;

// Composition works on stack buffers of this many pixels, so a long span is cut up: 600 columns go
// out as pieces of 256, 256 and 88.
constexpr int32_t kPiece = 256;


bool IsMask(const FillRecord* fill) {
  return fill->kind == FillRecord::kClipMask;
}

// dst = src + dst * (256 - src.alpha) / 256, lane by lane.
inline void Over(const Color16& src, Color16& dst) {
  dst = BlendOver(src, dst);
}

// ---- Edge rules ----

// Every crossing turns the fill on or off (both even-odd forms).
inline void ToggleFill(ReferenceRasterizer* r, FillRecord* fill, int32_t x) {
  // The span left of x belongs to the old set of fills, so it is emitted before the list or
  // activeState changes. When the change is hidden, no cut is made and previousX stays put, so the
  // running span simply continues to the next visible change.
  if (!fill) return;
  if (r->ChangeVisible(fill)) r->EmitSpan(x);
  if (fill->activeState) {
    r->RemoveActiveFill(fill);
    fill->activeState = 0;
  } else {
    r->InsertActiveFill(fill);
    fill->activeState = 1;
  }
}

void RuleBothFills(ReferenceRasterizer* r, ActiveEdge* edge) {
  // On an edge shared by two fills, one usually closes and the other opens at the same x. The
  // second toggle can ask for another span, but it starts and ends at x and so paints nothing.
  ToggleFill(r, edge->fill0, edge->x);
  ToggleFill(r, edge->fill1, edge->x);
}

void RuleEvenOdd(ReferenceRasterizer* r, ActiveEdge* edge) {
  // Looking at fill0 alone is enough, because ActivateEdges moves a lone fill1 into fill0.
  ToggleFill(r, edge->fill0, edge->x);
}

void RuleNonZero(ReferenceRasterizer* r, ActiveEdge* edge) {
  FillRecord* fill = edge->fill0;
  if (!fill) return;
  // Under this rule activeState is a signed winding count, not a 0/1 flag. With count 1, a
  // direction of -1 brings it to 0 and closes the fill, while a direction of 1 makes it 2 and
  // leaves the list alone.
  const int32_t count = fill->activeState;
  if (count != 0 && count == -edge->direction) {
    if (r->ChangeVisible(fill)) r->EmitSpan(edge->x);
    r->RemoveActiveFill(fill);
  } else if (count == 0) {
    if (r->ChangeVisible(fill)) r->EmitSpan(edge->x);
    r->InsertActiveFill(fill);
  }
  // Updated after EmitSpan, since ClipOpen reads activeState of mask records while the span to the
  // left is being collected and must still see the old value.
  fill->activeState = count + edge->direction;
}

// ---- Edge stepping ----

// (a * 2^16) / b rounded half away from zero, in 64 bits (b != 0).
int64_t Div16Round(int64_t a, int64_t b) {
  const bool negative = (a < 0) != (b < 0);
  // Negating in unsigned arithmetic keeps even the lowest 64-bit value defined. The shift below
  // needs a magnitude under 2^48; StepCurveTo's bounds keep its argument under that.
  const uint64_t ua = a < 0 ? uint64_t(0) - uint64_t(a) : uint64_t(a);
  const uint64_t ub = b < 0 ? uint64_t(0) - uint64_t(b) : uint64_t(b);
  uint64_t q = (ua << 16) / ub;
  const uint64_t rem = (ua << 16) % ub;
  // Rounds the magnitude, so halves move away from zero for both signs: a = 1, b = 131072 gives
  // quotient 0 with remainder 65536, which becomes 1.
  if (2 * rem >= ub) ++q;
  return negative ? -int64_t(q) : int64_t(q);
}

inline int32_t RoundX(int64_t x16) {
  // Halves round to the right, also for negative positions: 1.5 becomes 2 and -1.5 becomes -1.
  return static_cast<int32_t>((x16 + 0x8000) >> 16);
}

// Steps a curve forward until it reaches scanline a (or runs out of steps).
void StepCurveTo(ActiveEdge* e, int32_t a, bool exact) {
  const int64_t target = int64_t(a) * 65536;
  int64_t xBefore = e->x16;
  int64_t yBefore = e->y16;
  bool moved = false;
  // SetUpEdge stores n in stepsLeft and the test admits zero, so up to n + 1 steps can run. The
  // limit ends the loop for a curve whose y never reaches the target.
  while (e->y16 < target && e->stepsLeft >= 0) {
    xBefore = e->x16;
    yBefore = e->y16;
    // Each position moves by the current first difference before that difference takes its second
    // difference; swapping the two would bend the curve a step early. The shift by 8 drops the
    // differences from 24 fraction bits to the 16 of the positions.
    e->y16 += e->dy >> 8;
    e->dy += e->ddy;
    e->x16 += e->dx >> 8;
    e->dx += e->ddx;
    e->stepsLeft -= 1;
    moved = true;
  }
  int64_t x16 = e->x16;
  const int64_t chordX = e->x16 - xBefore;
  const int64_t chordY = e->y16 - yBefore;
  // Zero or negative once the scanline is reached; positive when the steps ran out short of it, in
  // which case the end position is used uncorrected.
  const int64_t overshoot = target - e->y16;
  // Only a sane last step is corrected; the bounds keep the product in 64 bits
  // for edges that are not monotonic (which the edge builder never makes).
  constexpr int64_t kStepBound = int64_t{1} << 30;
  if (exact && moved && chordY > 0 && chordX < kStepBound && chordX > -kStepBound &&
      overshoot > -kStepBound && overshoot <= 0) {
    // Back along the last chord to where it crosses the scanline.
    const int64_t p = chordX * overshoot;
    const int64_t rounded = (p >> 16) + ((p >> 15) & 1);
    // Example: the last step goes from (0, 9.75) to (4, 10.25) and the scanline is 10. The
    // overshoot is -0.25 and chordY 0.5, so the correction is 4 * -0.25 / 0.5 = -2 and x becomes
    // 2.
    x16 += Div16Round(rounded, chordY);
  }
  // Only the rounded column takes the correction. e->x16 keeps the uncorrected curve position, so
  // the next call steps on from the true end of the last step.
  e->x = RoundX(x16);
}

void SetUpEdge(ActiveEdge* e, const RasterEdge* edge, int32_t a, bool exact) {
  const int64_t x1 = edge->x1, y1 = edge->y1, cx = edge->cx, cy = edge->cy;
  const int64_t x2 = edge->x2, y2 = edge->y2;
  e->lastY = edge->y2;
  e->isLine = edge->isLine != 0;
  if (e->isLine) {
    // The height is at least 1 because BucketEdges drops edges with y1 >= y2; the division here
    // and the one by n below depend on that.
    e->slope = ((x2 - x1) * 65536) / (y2 - y1);
    e->x16 = x1 * 65536;
    // An edge that starts above the clip jumps straight to scanline a. From (0, 0) to (10, 4) the
    // slope is 2.5, so at a = 2 the position is 5, the same as after two single steps.
    if (a != y1) e->x16 += (a - y1) * e->slope;
    e->x = RoundX(e->x16);
    return;
  }
  // The curve is walked in two parameter steps per scanline of its height. h is 1/n with 24
  // fraction bits: a height of 4 gives n = 8 and h = 0x200000.
  const int64_t n = 2 * (y2 - y1);
  const int64_t h = 0x1000000 / n;
  e->dx = h * 2 * (cx - x1);
  e->dy = h * 2 * (cy - y1);
  const int64_t hh = h * h;
  // The square of h, rounded back to 24 fraction bits. It scales the second derivative to one
  // step, just as h scales the starting tangent in dx and dy.
  const int64_t h2 = (hh >> 24) + ((hh >> 23) & 1);
  e->ddx = (x1 + x2 - 2 * cx) * 2 * h2;
  e->ddy = (y1 + y2 - 2 * cy) * 2 * h2;
  e->x16 = x1 * 65536;
  e->y16 = y1 * 65536;
  e->stepsLeft = static_cast<int32_t>(n);
  e->x = static_cast<int32_t>(x1);
  if (y1 < a) StepCurveTo(e, a, exact);
}

void StepEdge(ActiveEdge* e, int32_t a, bool exact) {
  if (e->isLine) {
    // Adds exactly one scanline of slope whatever a is, so a line has to be stepped for each
    // scanline in turn. Curves instead catch up with a by themselves.
    e->x16 += e->slope;
    e->x = RoundX(e->x16);
  } else {
    StepCurveTo(e, a, exact);
  }
}

}  // namespace

// ---- Construction ----

ReferenceRasterizer::ReferenceRasterizer(CoreGlobals* coreGlobals) : globals(coreGlobals) {
  activeEdgePool_.Init(sizeof(ActiveEdge), 64, true, kActiveEdgeTag);
  coveragePool_.Init(sizeof(CoverageRun), 128, true, kCoverageTag);
  rampPool_.Init(FillRecord::kRampBytes, 16, true, kRampTag);
  colorTablePool_.Init(FillRecord::kColorTableBytes, 8, true, kColorTableTag);
  // Fills reach these two pools through the PixelContext pointers, which aim into this object
  // itself.
  rampPool = &rampPool_;
  colorTablePool = &colorTablePool_;
  tables = GetSpanRoutineTables(coreGlobals);
  conversionMode = 1;
  ditherEnabled = 1;
  attached = false;
}

ReferenceRasterizer::~ReferenceRasterizer() {
  // Edges and runs still listed go back to their pools first, while the chunks that hold them
  // exist; FreeAll then drops the chunks.
  ReleaseActiveEdges();
  ReleaseCoverageRuns();
  FreeMem(bucketIndex);
  bucketIndex = nullptr;
  FreeErrorRows();
  activeEdgePool_.FreeAll();
  coveragePool_.FreeAll();
  rampPool_.FreeAll();
  colorTablePool_.FreeAll();
}

uint32_t ReferenceRasterizer::PoolChunkCount() const {
  return activeEdgePool_.ChunkCount() + coveragePool_.ChunkCount() + rampPool_.ChunkCount() +
         colorTablePool_.ChunkCount();
}

void ReferenceRasterizer::FreePools() {
  // The colour table pool is left out here, although PoolChunkCount includes it.
  activeEdgePool_.FreeEmptyChunks();
  coveragePool_.FreeEmptyChunks();
  rampPool_.FreeEmptyChunks();
}

// ---- Attach ----

namespace {
bool TargetUsable(const RasterTarget& t, int32_t factor) {
  if (t.format < 0 || t.format >= kTargetFormatCount) return false;
  if (!t.pixels || t.width <= 0 || t.height <= 0 || t.rowBytes <= 0) return false;
  if (t.format <= kTarget8Bit && !t.palette) return false;
  // Edge coordinates are 16-bit AA units.
  if (int64_t(t.width) * factor > kMaxAaExtent || int64_t(t.height) * factor > kMaxAaExtent) return false;
  const int64_t rowBits = int64_t(t.width) * TargetBitsPerPixel(t.format);
  return int64_t(t.rowBytes) * 8 >= rowBits;
}
}  // namespace

bool ReferenceRasterizer::Attach(RasterTarget* newTarget, const Rect* clipRect, int32_t factor) {
  // Any other factor keeps the current one. This comes before the size check, which depends on the
  // factor in force.
  if (factor == 1 || factor == 2 || factor == 4) aaFactor = factor;
  // Starting from an empty clip and no scanlines means that each early return below leaves a state
  // in which Paint draws nothing.
  const Rect empty{0, -1, 0, -1};
  clip = deviceClip = empty;
  scanlineCount = 0;
  if (!newTarget || !TargetUsable(*newTarget, aaFactor)) {
    target = nullptr;
    targetPalette = nullptr;
    pixelBase = nullptr;
    attached = false;
    row = nullptr;
    return false;
  }
  target = newTarget;
  attached = true;
  bottomUp = newTarget->bottomUp;
  pixelBase = newTarget->pixels;
  rowBytes = newTarget->rowBytes;
  height = newTarget->height;
  // Compared before the cached format and width are overwritten. Error rows belong to one width
  // and are dropped on a change; AllocYIndex sets up new ones when they are needed.
  if (format != newTarget->format || width != newTarget->width) FreeErrorRows();
  format = newTarget->format;
  width = newTarget->width;
  targetPalette = format <= kTarget8Bit ? newTarget->palette : nullptr;
  reader = tables->readers[format];
  writer = tables->writers[format];
  // Clamped to 0..2 because it indexes the converter table.
  const int32_t mode = conversionMode < 0 ? 0 : (conversionMode > 2 ? 2 : conversionMode);
  converter = tables->converters[mode];

  // Half-open device rectangle (xmax and ymax excluded): the target,
  // intersected with the caller's clip.
  Rect device{0, newTarget->width, 0, newTarget->height};
  if (clipRect) {
    // An empty clip still counts as attached: the result is true, but scanlineCount stays 0 and
    // nothing is painted.
    if (clipRect->xmin == kRectEmpty) return true;
    if (clipRect->xmin > device.xmin) device.xmin = clipRect->xmin;
    if (clipRect->xmax < device.xmax) device.xmax = clipRect->xmax;
    if (clipRect->ymin > device.ymin) device.ymin = clipRect->ymin;
    if (clipRect->ymax < device.ymax) device.ymax = clipRect->ymax;
  }
  if (device.xmin >= device.xmax || device.ymin >= device.ymax) return true;
  deviceClip = device;
  clip = Rect{device.xmin * aaFactor, device.xmax * aaFactor, device.ymin * aaFactor, device.ymax * aaFactor};
  // One more than the scanlines painted, because BucketEdges lets y1 equal clip.ymax. With ymin 0
  // and ymax 100 such an edge lands in bucket 100, while Paint visits 0 to 99.
  scanlineCount = clip.ymax - clip.ymin + 1;
  return true;
}

// ---- Collecting ----

void ReferenceRasterizer::AllocYIndex() {
  // Call this after Attach, whose scanlineCount sets the size, and before AddEdges, whose buckets
  // it clears.
  ReleaseActiveEdges();
  ReleaseCoverageRuns();
  for (FillRecord* f = activeFills; f;) {
    FillRecord* next = f->activeLink;
    // A fill may be used again in the next collection, where a leftover count would read as
    // already active.
    f->activeState = 0;
    f->activeLink = nullptr;
    f = next;
  }
  activeFills = nullptr;
  edgesAdded = false;
  layerCounter = 0;
  // The index only grows and its old contents are not carried over, so the old block is freed
  // first. If the allocation fails, capacity stays 0 and both BucketEdges and Paint skip their
  // work.
  if (scanlineCount > bucketCapacity) {
    FreeMem(bucketIndex);
    bucketIndex = nullptr;
    bucketCapacity = 0;
    void* memory = AllocMem(sizeof(RasterEdge*) * size_t(scanlineCount));
    ++generalAllocations_;
    if (!memory) return;
    bucketIndex = static_cast<RasterEdge**>(memory);
    bucketCapacity = scanlineCount;
  }
  if (bucketIndex && scanlineCount > 0)
    std::memset(bucketIndex, 0, sizeof(RasterEdge*) * size_t(scanlineCount));
  // Error diffusion keeps its rows between paints, so a paint never allocates.
  if (attached && format <= kTarget8Bit && conversionMode == 2 && (!errorRows || errorWidth != width)) {
    ++generalAllocations_;
    EnsureErrorRows();
  }
}

void ReferenceRasterizer::BucketEdges(RasterEdge* edges) {
  if (!bucketIndex || bucketCapacity < scanlineCount || scanlineCount <= 0) return;
  for (RasterEdge* e = edges; e; e = e->next) {
    if (!e->fill0 && !e->fill1) continue;  // Nothing to toggle (a stroke-only outline).
    // The height test protects the divisions in SetUpEdge. The rule test matters because ScanEdges
    // handles every value other than 0 and 1 as non-zero winding.
    if (e->y1 >= e->y2 || e->rule > 2) continue;
    if (e->y1 > clip.ymax || e->y2 <= clip.ymin) continue;
    // Edges that begin above the clip share bucket 0 and are moved down to clip.ymin on
    // activation. With ymin 10, an edge from 4 to 20 goes to bucket 0 and one starting at 13 to
    // bucket 3.
    const int32_t index = e->y1 > clip.ymin ? e->y1 - clip.ymin : 0;
    // The link lives in the edge itself, so the caller's edges must stay alive and unmoved until
    // they are painted, and an edge can be in just one bucket list.
    e->bucketLink = bucketIndex[index];
    bucketIndex[index] = e;
  }
}

void ReferenceRasterizer::AddEdges(RasterEdge* edges, FillRecord* fills, uintptr_t clipLink) {
  BucketEdges(edges);
  edgesAdded = true;
  for (FillRecord* f = fills; f; f = f->chainLink) {
    f->clipLink = clipLink;
    // The call's layer goes above the low 16 bits, which keep the fill's own order within the
    // chain. On the third call after AllocYIndex a fill with low bits 5 gets 0x20005, above
    // everything from the first two.
    f->layerStamp = layerCounter | (f->layerStamp & 0xFFFF);
  }
  layerCounter += 0x10000;
}

void ReferenceRasterizer::Flush() {
  if (!edgesAdded) return;
  Paint();
  // Clears edgesAdded and restarts the layers at 0, which is fine because the earlier layers are
  // already in the target. The flag below is set after Paint, so the first paint still reads a
  // white background.
  AllocYIndex();
  targetHoldsPixels = true;
}

// ---- Painting ----

void ReferenceRasterizer::Paint() {
  const bool usable =
      attached && pixelBase && scanlineCount > 0 && bucketIndex && bucketCapacity >= scanlineCount;
  if (usable) {
    if (target->flush) target->flush(target->flushContext);
    reader = targetHoldsPixels ? tables->readers[format] : ReadWhiteBackground;
    const bool supersampled = aaFactor > 1;
    const int32_t shift = aaFactor == 4 ? 2 : 1;
    RasterMixerService* mixer = GetRasterMixerService();
    for (int32_t y = clip.ymin; y < clip.ymax; ++y) {
      currentY = y;
      // New edges join a list that the previous scanline has stepped but not sorted again, so the
      // sort has to follow activation, and the scan needs the sorted result.
      ActivateEdges(y);
      SortActiveEdges();
      ScanEdges(y);
      // Runs on the last sub-scanline of each device row: at factor 4, y = 7 resolves row 1.
      // Attach multiplies the clip by the factor, so it always starts and ends on whole device
      // rows.
      if (supersampled && (y & (aaFactor - 1)) == aaFactor - 1) ResolveCoverageRow(y >> shift);
      // A long paint would otherwise hold up the mixer, so it is serviced every 32 scanlines,
      // unless the globals flag it as already active.
      if ((y & 31) == 0 && mixer) {
        if (!globals || globals->mixerServiceActive.load(std::memory_order_acquire) == 0) mixer->Service();
      }
    }
  }
  // Reached even when nothing could be painted, so the lists are empty after each call.
  ReleaseActiveEdges();
  ReleaseCoverageRuns();
  for (FillRecord* f = activeFills; f;) {
    FillRecord* next = f->activeLink;
    f->activeState = 0;
    f->activeLink = nullptr;
    f = next;
  }
  activeFills = nullptr;
}

void ReferenceRasterizer::ReleaseActiveEdges() {
  for (ActiveEdge* e = activeEdges; e;) {
    ActiveEdge* next = e->next;
    activeEdgePool_.Free(e);
    e = next;
  }
  activeEdges = nullptr;
}

void ReferenceRasterizer::ReleaseCoverageRuns() {
  for (CoverageRun* run = coverageRuns; run;) {
    CoverageRun* next = run->next;
    coveragePool_.Free(run);
    run = next;
  }
  coverageRuns = coverageCursor = nullptr;
}

void ReferenceRasterizer::ActivateEdges(int32_t y) {
  const int32_t index = y - clip.ymin;
  if (index < 0 || index >= scanlineCount) return;
  const bool exact = aaFactor == 1;
  ActiveEdge* last = nullptr;
  for (RasterEdge* edge = bucketIndex[index]; edge; edge = edge->bucketLink) {
    void* memory = activeEdgePool_.Alloc();
    if (!memory) break;  // Pool exhausted: the rest of this bucket is lost.
    ActiveEdge* e = new (memory) ActiveEdge();
    SetUpEdge(e, edge, y, exact);
    // An edge with one fill carries it in fill0, the only one that the even-odd and non-zero rules
    // look at.
    e->fill0 = edge->fill0 ? edge->fill0 : edge->fill1;
    e->fill1 = edge->fill0 ? edge->fill1 : nullptr;
    // Forced to 1 or -1 (zero counts as 1), because RuleNonZero detects a closing fill by
    // comparing the count with -direction.
    e->direction = edge->direction < 0 ? -1 : 1;
    e->rule = edge->rule;
    // Insert by x, starting from the edge inserted last.
    ActiveEdge* p = last ? last : activeEdges;
    // The list may be locally out of order here, so this only finds a near place; SortActiveEdges
    // settles the final order.
    if (!p) {
      activeEdges = e;
    } else if (e->x >= p->x) {
      while (p->next && p->next->x < e->x) p = p->next;
      e->prev = p;
      e->next = p->next;
      if (p->next) p->next->prev = e;
      p->next = e;
    } else {
      while (p->prev && p->prev->x > e->x) p = p->prev;
      e->next = p;
      e->prev = p->prev;
      if (p->prev)
        p->prev->next = e;
      else
        activeEdges = e;
      p->prev = e;
    }
    last = e;
  }
}

void ReferenceRasterizer::SortActiveEdges() {
  // Stable insertion sort: edges move little between scanlines, so each one is
  // usually already in place, and one that crosses k others costs k steps
  // (a repeated bubble pass would walk the whole list k times). Equal x values
  // keep their order.
  ActiveEdge* e = activeEdges ? activeEdges->next : nullptr;
  while (e) {
    ActiveEdge* next = e->next;
    ActiveEdge* p = e->prev;
    // The walk starts at the second edge, so p is never null here. Example: for 5, 9, 3 the edge
    // at 3 is unlinked, p runs back past 9 and 5 to null, and 3 becomes the head.
    if (e->x < p->x) {
      // Unlink e, then find the last edge at or left of it.
      p->next = next;
      if (next) next->prev = p;
      while (p && p->x > e->x) p = p->prev;
      // Never null: the search above moves back at least once, so an edge right of e always
      // follows the gap.
      ActiveEdge* after = p ? p->next : activeEdges;
      e->prev = p;
      e->next = after;
      after->prev = e;
      if (p)
        p->next = e;
      else
        activeEdges = e;
    }
    e = next;
  }
}

void ReferenceRasterizer::ScanEdges(int32_t y) {
  bool emit = true;
  if (aaFactor == 1) {
    PrepareRow(y);
  } else {
    // The first sub-scanline of a device row starts with one empty run over the whole clip width;
    // EmitCoverage splits it where spans begin and end.
    if (!coverageRuns) {
      void* memory = coveragePool_.Alloc();
      if (memory) {
        CoverageRun* run = new (memory) CoverageRun();
        run->xStart = clip.xmin;
        run->xEnd = clip.xmax;
        coverageRuns = run;
      } else {
        emit = false;  // This sub-scanline is skipped; the edges still advance.
      }
    }
    // Each sub-scanline records from the left again, so the cursor returns to the first run.
    coverageCursor = coverageRuns;
  }
  // Each scanline starts with no active fill, so an outline left open cannot leak into the next
  // one. previousX needs no reset: the first change on an empty list counts as visible, and that
  // EmitSpan call stores x and paints nothing.
  for (FillRecord* f = activeFills; f;) {
    FillRecord* next = f->activeLink;
    f->activeState = 0;
    f->activeLink = nullptr;
    f = next;
  }
  activeFills = nullptr;

  const bool exact = aaFactor == 1;
  for (ActiveEdge* e = activeEdges; e;) {
    ActiveEdge* next = e->next;
    if (emit) {
      if (e->rule == 0) RuleBothFills(this, e);
      else if (e->rule == 1) RuleEvenOdd(this, e);
      else RuleNonZero(this, e);
    }
    // y2 is exclusive: with lastY 20 the edge is used for the last time on scanline 19 and dropped
    // there. The others are stepped now, after their rule has used x for this scanline.
    if (y + 1 < e->lastY) {
      StepEdge(e, y + 1, exact);
    } else {
      if (e->prev)
        e->prev->next = e->next;
      else
        activeEdges = e->next;
      if (e->next) e->next->prev = e->prev;
      activeEdgePool_.Free(e);
    }
    e = next;
  }
}

// ---- Active fills ----

void ReferenceRasterizer::InsertActiveFill(FillRecord* fill) {
  FillRecord* prev = nullptr;
  FillRecord* p = activeFills;
  // The list runs from the highest stamp to the lowest, which lets CollectVisible stop at the
  // first opaque fill.
  while (p && p->layerStamp >= fill->layerStamp) {
    prev = p;
    p = p->activeLink;
  }
  fill->activeLink = p;
  if (prev)
    prev->activeLink = fill;
  else
    activeFills = fill;
}

void ReferenceRasterizer::RemoveActiveFill(FillRecord* fill) {
  FillRecord* prev = nullptr;
  for (FillRecord* p = activeFills; p; prev = p, p = p->activeLink) {
    if (p != fill) continue;
    if (prev)
      prev->activeLink = p->activeLink;
    else
      activeFills = p->activeLink;
    p->activeLink = nullptr;
    return;
  }
}

bool ReferenceRasterizer::ChangeVisible(const FillRecord* fill) const {
  // A mask opens and closes content at any layer.
  if (IsMask(fill)) return true;
  // The search ends at the fill itself or at the first lower layer, since only fills above it can
  // hide the change.
  for (const FillRecord* p = activeFills; p && p != fill && p->layerStamp >= fill->layerStamp;
       p = p->activeLink) {
    // An opaque fill under a mask does not count, because its mask may be closed at this column.
    if (!p->transparent && p->clipLink == 0 && !IsMask(p)) return false;
  }
  return true;
}

bool ReferenceRasterizer::ClipOpen(uintptr_t clipLink) const {
  // Values 0 and kMaskChainEnd end the walk. Nested masks all have to be open, so the first closed
  // one decides.
  for (int32_t depth = 0; clipLink > kMaskChainEnd; ++depth) {
    if (depth >= kMaxMaskDepth) return false;
    const FillRecord* mask = reinterpret_cast<const FillRecord*>(clipLink);
    // The mask is the union of its records.
    bool active = false;
    int32_t records = 0;
    for (const FillRecord* m = mask; m && records < kMaxMaskRecords; m = m->chainLink, ++records) {
      if (m->activeState != 0) {
        active = true;
        break;
      }
    }
    if (!active) return false;
    // The first record can speak for the whole mask, because AddEdges gives each fill of a chain
    // the same clip link.
    clipLink = mask->clipLink;
  }
  return true;
}

int32_t ReferenceRasterizer::CollectVisible(FillRecord** out, int32_t max, bool* anyTransparent,
                                   uint32_t* kinds) const {
  int32_t n = 0;
  for (FillRecord* p = activeFills; p; p = p->activeLink) {
    if (IsMask(p)) continue;
    if (p->clipLink != 0 && !ClipOpen(p->clipLink)) continue;
    // When the stack is full, the last slot is overwritten, so the upper fills and the lowest one
    // survive. With max 12 and 14 visible fills, slots 0 to 10 hold the top 11 and slot 11 the
    // 14th.
    out[n < max ? n++ : max - 1] = p;
    *kinds |= p->kind;
    if (!p->transparent) return n;
    *anyTransparent = true;
  }
  return n;
}

// ---- Spans at factor 1 ----

void ReferenceRasterizer::EmitSpan(int32_t x) {
  int32_t x0 = previousX;
  int32_t x1 = x;
  // Stored before any early return, so a stretch without fills or outside the clip is still
  // consumed and the next span starts at x.
  previousX = x;
  if (!activeFills) return;
  if (aaFactor > 1) {
    EmitCoverage(x0, x1);
    return;
  }
  if (x0 < deviceClip.xmin) x0 = deviceClip.xmin;
  if (x1 > deviceClip.xmax) x1 = deviceClip.xmax;
  if (x0 >= x1) return;
  FillRecord* stack[255];
  bool anyTransparent = false;
  uint32_t kinds = 0;
  const int32_t n = CollectVisible(stack, 255, &anyTransparent, &kinds);
  if (n == 0) return;  // Only masks, or fills whose mask is closed, here.
  FillRecord* top = stack[0];
  // A visible opaque top fill hides the rest, so its own span routine can paint alone. Otherwise
  // the stack is composed in a buffer.
  if (top->transparent || !top->spanRoutine)
    ComposeSpan(x0, x1, stack, n);
  else
    top->spanRoutine(top, x0, x1);
}

void ReferenceRasterizer::ComposeSpan(int32_t x0, int32_t x1, FillRecord* const* stack, int32_t n) {
  if (n <= 0 || !writer) return;
  Color16 buffer[kPiece];
  FillRecord* bottom = stack[n - 1];
  for (int32_t px = x0; px < x1; px += kPiece) {
    const int32_t len = x1 - px < kPiece ? x1 - px : kPiece;
    const int32_t end = px + len;
    int32_t next = n - 1;  // The next fill to apply, going up the stack.
    // The stack ends in a transparent fill only when no opaque one lies beneath it, so the
    // target's pixels form the base.
    if (bottom->transparent) {
      if (reader) reader(this, px, end, buffer);
    } else if (bottom->highlightMode != 0) {
      if (bottom->composeRoutine) bottom->composeRoutine(bottom, px, end, buffer);
      // The highlight applies to the bottom fill alone, so it comes before the fills above are
      // composed, and the loop below starts one higher.
      FillRecord::ApplyHighlight(bottom->highlightMode, px, deviceY, buffer, len);
      next = n - 2;
    } else if (bottom->kind != FillRecord::kSolid) {
      // Its compose routine overwrites the buffer.
    } else {
      Color16 colour = bottom->color;
      next = n - 2;
      // Plain solids directly above a solid bottom are folded into one colour, computed once per
      // piece. With a non-solid fill at index 1 of a stack of 4, indexes 3 and 2 are folded and
      // the loop below applies 1 and then 0.
      while (next >= 0 && stack[next]->kind == FillRecord::kSolid && stack[next]->highlightMode == 0) {
        Over(stack[next]->color, colour);
        --next;
      }
      for (int32_t i = 0; i < len; ++i) buffer[i] = colour;
    }
    for (int32_t i = next; i >= 0; --i) {
      if (stack[i]->composeRoutine) stack[i]->composeRoutine(stack[i], px, end, buffer);
    }
    writer(this, px, end, buffer);
  }
}

void ReferenceRasterizer::PrepareRow(int32_t y) {
  deviceY = y;
  // Bottom-up targets store the last row first: with height 100, row 0 is at memory row 99.
  // deviceY stays unflipped.
  const int32_t r = bottomUp ? height - 1 - y : y;
  row = pixelBase + size_t(r) * size_t(rowBytes);
  // This moves the error rows on as a side effect, so a device row should be prepared once, when
  // its painting starts.
  if (errorRows) AdvanceErrorRows();
}

// ---- Coverage at factors 2 and 4 ----

CoverageRun* ReferenceRasterizer::SplitRun(CoverageRun* run, int32_t x) {
  void* memory = coveragePool_.Alloc();
  // Checked before the run is touched, so a failed split leaves the list as it was.
  if (!memory) return nullptr;
  CoverageRun* right = new (memory) CoverageRun();
  right->xStart = x;
  right->xEnd = run->xEnd;
  right->next = run->next;
  right->subRows = run->subRows;
  right->kinds = run->kinds;
  right->identical = run->identical;
  right->hasTransparency = run->hasTransparency;
  for (int32_t k = 0; k < run->subRows; ++k) {
    right->fillCount[k] = run->fillCount[k];
    std::memcpy(right->fills[k], run->fills[k], sizeof(FillRecord*) * run->fillCount[k]);
  }
  // The left part keeps the original node: splitting [0, 400) at 120 gives [0, 120) and a new
  // [120, 400), both with the same recorded sub-rows.
  run->xEnd = x;
  run->next = right;
  return right;
}

void ReferenceRasterizer::EmitCoverage(int32_t x0, int32_t x1) {
  if (x0 < clip.xmin) x0 = clip.xmin;
  if (x1 > clip.xmax) x1 = clip.xmax;
  if (x0 >= x1) return;
  FillRecord* stack[CoverageRun::kMaxFills];
  bool anyTransparent = false;
  uint32_t kinds = 0;
  const int32_t n = CollectVisible(stack, CoverageRun::kMaxFills, &anyTransparent, &kinds);
  if (n == 0) return;  // Records no sub-row: the pixel stays partly uncovered.

  // Edges are sorted, so spans arrive from left to right and the search can resume at the last run
  // touched.
  CoverageRun* run = coverageCursor ? coverageCursor : coverageRuns;
  while (run && run->xEnd <= x0) run = run->next;
  if (!run) return;
  if (run->xStart < x0) {
    run = SplitRun(run, x0);
    if (!run) return;
  }
  while (run && run->xStart < x1) {
    if (run->xEnd > x1 && !SplitRun(run, x1)) return;
    // Sub-rows are stored in the order they are covered, not by their position in the row:
    // coverage in sub-rows 0 and 2 fills slots 0 and 1. Only their number affects the result.
    const int32_t k = run->subRows;
    if (k < 4) {
      run->fillCount[k] = static_cast<uint8_t>(n);
      for (int32_t i = 0; i < n; ++i) run->fills[k][i] = stack[i];
      // Comparing with slot 0 is enough, since the flag is still true only if the earlier slots
      // matched it too.
      if (k > 0 && run->identical) {
        if (run->fillCount[0] != n) {
          run->identical = false;
        } else {
          for (int32_t i = 0; i < n; ++i) {
            if (run->fills[0][i] != stack[i]) {
              run->identical = false;
              break;
            }
          }
        }
      }
      run->kinds |= kinds;
      if (anyTransparent) run->hasTransparency = true;
      run->subRows = k + 1;
    }
    coverageCursor = run;
    run = run->next;
  }
}

namespace {
inline void AddLanes(uint32_t acc[4], const Color16& c, uint32_t weight) {
  acc[0] += c.blue * weight;
  acc[1] += c.green * weight;
  acc[2] += c.red * weight;
  acc[3] += c.alpha * weight;
}
inline Color16 LanesToColour(const uint32_t acc[4], int32_t shift) {
  Color16 c;
  uint32_t v[4];
  for (int i = 0; i < 4; ++i) {
    // Shifting turns the sum into an average over all samples. With shift 2, four opaque sub-rows
    // give 1020 >> 2 = 255, and two give 510 >> 2 = 127.
    v[i] = acc[i] >> shift;
    if (v[i] > 255) v[i] = 255;
  }
  c.blue = static_cast<uint16_t>(v[0]);
  c.green = static_cast<uint16_t>(v[1]);
  c.red = static_cast<uint16_t>(v[2]);
  c.alpha = static_cast<uint16_t>(v[3]);
  return c;
}
}  // namespace

// The colours of the run's sub-rows at one device column, added up (four
// lanes in sum[0..3], each at most 4 x 255).
void ReferenceRasterizer::SumColour(const CoverageRun* run, int32_t column, uint32_t sum[4]) {
  uint32_t* lanes = sum;
  lanes[0] = lanes[1] = lanes[2] = lanes[3] = 0;
  // Identical sub-rows are evaluated once and weighted by their number, which yields the same sum
  // as adding each of them.
  const int32_t rows = run->identical ? 1 : run->subRows;
  const uint32_t weight = run->identical ? uint32_t(run->subRows) : 1u;
  for (int32_t k = 0; k < rows; ++k) {
    const int32_t n = run->fillCount[k];
    if (n == 0) continue;
    Color16 colour;
    FillRecord* top = run->fills[k][0];
    if (n == 1 && !top->transparent) {
      colour = top->kind == FillRecord::kSolid ? top->color : top->PixelColor(column);
      colour.alpha = 255;
    } else {
      colour = Color16{};
      // Composed from the bottom up over transparent black; whatever alpha is missing is filled
      // from the target when the pixel is written.
      for (int32_t i = n - 1; i >= 0; --i) {
        FillRecord* fill = run->fills[k][i];
        const Color16 c = fill->kind == FillRecord::kSolid ? fill->color : fill->PixelColor(column);
        Over(c, colour);
      }
    }
    AddLanes(lanes, colour, weight);
  }
}

void ReferenceRasterizer::FlushPending(int32_t column, const uint32_t acc[4]) {
  const uint32_t* lanes = acc;
  // Also catches the first call of a row, when nothing has been gathered and the column is still
  // the starting marker.
  if (lanes[3] == 0 || column < deviceClip.xmin || column >= deviceClip.xmax) return;
  // A pixel has 16 samples at factor 4 and 4 at factor 2. An opaque fill over 3 sub-columns in 2
  // sub-rows at factor 4 sums to 6 * 255 = 1530, and 1530 >> 4 gives alpha 95.
  const Color16 src = LanesToColour(lanes, aaFactor == 4 ? 4 : 2);
  if (src.alpha == 0) return;
  Color16 pixel = src;
  if (src.alpha != 255) {
    Color16 dst;
    if (reader) reader(this, column, column + 1, &dst);
    pixel = BlendOver(src, dst);
  }
  if (writer) writer(this, column, column + 1, &pixel);
}

void ReferenceRasterizer::WriteCoveredRun(const CoverageRun* run, int32_t f, int32_t e) {
  if (f < deviceClip.xmin) f = deviceClip.xmin;
  if (e > deviceClip.xmax) e = deviceClip.xmax;
  if (f >= e) return;
  if (run->identical && run->subRows == aaFactor && run->fillCount[0] > 0) {
    // Fully covered: painted as at factor 1.
    FillRecord* const* stack = run->fills[0];
    if (run->hasTransparency || !stack[0]->spanRoutine)
      ComposeSpan(f, e, stack, run->fillCount[0]);
    else
      stack[0]->spanRoutine(stack[0], f, e);
    return;
  }
  if (!writer) return;
  // Columns are whole here, so only the sub-rows are averaged: shift 1 at factor 2 and shift 2 at
  // factor 4.
  const int32_t shift = aaFactor >> 1;
  const bool opaque = run->subRows == aaFactor && !run->hasTransparency;
  Color16 buffer[kPiece];
  Color16 target[kPiece];
  uint32_t lanes[4];
  Color16 flat{};
  // With solid fills only, the colour is the same in each column and is computed once for the run.
  if (run->kinds == 0) {
    SumColour(run, f, lanes);
    flat = LanesToColour(lanes, shift);
  }
  for (int32_t px = f; px < e; px += kPiece) {
    const int32_t len = e - px < kPiece ? e - px : kPiece;
    for (int32_t i = 0; i < len; ++i) {
      if (run->kinds == 0) {
        buffer[i] = flat;
      } else {
        SumColour(run, px + i, lanes);
        buffer[i] = LanesToColour(lanes, shift);
      }
    }
    // With sub-rows missing or a transparent fill, the averaged alpha can be below 255, so the
    // target has to show through.
    if (!opaque) {
      if (reader) reader(this, px, px + len, target);
      for (int32_t i = 0; i < len; ++i) buffer[i] = BlendOver(buffer[i], target[i]);
    }
    writer(this, px, px + len, buffer);
  }
}

void ReferenceRasterizer::ResolveCoverageRow(int32_t deviceRow) {
  PrepareRow(deviceRow);
  CoverageRun* runs = coverageRuns;
  // The list is detached so that the next device row starts with a fresh run; the loop below frees
  // each detached run after using it.
  coverageRuns = coverageCursor = nullptr;
  const int32_t s = aaFactor == 4 ? 2 : 1;
  const int32_t mask = aaFactor - 1;
  uint32_t pending[4] = {0, 0, 0, 0};
  int32_t pendingColumn = -32000;
  uint32_t lanes[4];

  auto addPending = [&](int32_t column, const uint32_t* sum, uint32_t weight) {
    // Runs come in x order and several can end in the same pixel. Its sums are gathered until the
    // column changes, so the pixel is blended once with its full coverage.
    if (column != pendingColumn) {
      FlushPending(pendingColumn, pending);
      pending[0] = pending[1] = pending[2] = pending[3] = 0;
      pendingColumn = column;
    }
    for (int i = 0; i < 4; ++i) pending[i] += sum[i] * weight;
  };

  for (CoverageRun* run = runs; run;) {
    CoverageRun* next = run->next;
    if (run->subRows > 0) {
      int32_t f = run->xStart >> s;
      const int32_t e = run->xEnd >> s;
      const int32_t startFraction = run->xStart & mask;
      const int32_t endFraction = run->xEnd & mask;
      // The run lies within one pixel: at factor 4, [5, 7) adds weight 2 to column 1.
      if (f == e) {
        SumColour(run, f, lanes);
        addPending(f, lanes, uint32_t(endFraction - startFraction));
      } else {
        // A run can cover a partial pixel, whole pixels and another partial one: at factor 4, [5,
        // 14) gives column 1 weight 3, writes column 2 as a whole and gives column 3 weight 2.
        if (startFraction != 0) {
          SumColour(run, f, lanes);
          addPending(f, lanes, uint32_t(aaFactor - startFraction));
          ++f;
        }
        if (f < e) WriteCoveredRun(run, f, e);
        if (endFraction != 0) {
          SumColour(run, e, lanes);
          addPending(e, lanes, uint32_t(endFraction));
        }
      }
    }
    coveragePool_.Free(run);
    run = next;
  }
  // The last partial pixel has no later column to trigger its write.
  FlushPending(pendingColumn, pending);
}

}  // namespace rasterref
