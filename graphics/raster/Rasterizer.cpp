#include "graphics/raster/Rasterizer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>

#include "foundation/CoreGlobals.h"
#include "graphics/raster/CurveStep.h"
#include "graphics/raster/FillRecord.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QVX_RASTER_SSE2 1
#else
#define QVX_RASTER_SSE2 0
#endif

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

constexpr int32_t kPiece = 256;

// Room for one piece, left uninitialised: clearing 2 KB for every span
// costs more than most spans take. Every use writes a piece before reading it.
struct PieceBuffer {
  alignas(16) unsigned char bytes[kPiece * sizeof(Color16)];
  Color16* pixels() { return reinterpret_cast<Color16*>(bytes); }
};

inline void ClearPixels(Color16* pixels, int32_t n) {
  for (int32_t i = 0; i < n; ++i) pixels[i] = Color16{};
}

std::atomic<RasterMixerService*> gMixerService{nullptr};

bool IsMask(const FillRecord* fill) {
  return fill->kind == FillRecord::kClipMask;
}

// dst = src + dst * (256 - src.alpha) / 256, lane by lane.
inline void Over(const Color16& src, Color16& dst) {
  dst = BlendOver(src, dst);
}

// ---- Edge rules ----

// The list changes; kArray: also on the arrays of the walk at factor 1.
template <bool kArray>
[[gnu::always_inline]] inline void InsertFill(Rasterizer* r, FillRecord* fill, int32_t x) {
  if constexpr (kArray)
    r->InsertArrayFill(fill, x);
  else
    r->InsertActiveFillAt(fill, x);
}

template <bool kArray>
[[gnu::always_inline]] inline void RemoveFill(Rasterizer* r, FillRecord* fill, int32_t x) {
  if constexpr (kArray)
    r->RemoveArrayFill(fill, x);
  else
    r->RemoveActiveFillAt(fill, x);
}

// Every crossing turns the fill on or off (both even-odd forms).
template <bool kArray = false>
[[gnu::always_inline]] inline void ToggleFill(Rasterizer* r, FillRecord* fill, int32_t x) {
  if (!fill) return;
  if (fill->activeState) {
    RemoveFill<kArray>(r, fill, x);
    fill->activeState = 0;
  } else {
    InsertFill<kArray>(r, fill, x);
    fill->activeState = 1;
  }
}

template <bool kArray = false>
[[gnu::always_inline]] inline void BothFills(Rasterizer* r, ActiveEdge* edge) {
  ToggleFill<kArray>(r, edge->fill0, edge->x);
  ToggleFill<kArray>(r, edge->fill1, edge->x);
}

template <bool kArray = false>
[[gnu::always_inline]] inline void EvenOdd(Rasterizer* r, ActiveEdge* edge) {
  ToggleFill<kArray>(r, edge->fill0, edge->x);
}

template <bool kArray = false>
[[gnu::always_inline]] inline void NonZero(Rasterizer* r, ActiveEdge* edge) {
  FillRecord* fill = edge->fill0;
  if (!fill) return;
  const int32_t count = fill->activeState;
  if (count != 0 && count == -edge->direction)
    RemoveFill<kArray>(r, fill, edge->x);
  else if (count == 0)
    InsertFill<kArray>(r, fill, edge->x);
  fill->activeState = count + edge->direction;
}

// The table's routines; the scan loop calls the bodies above directly.
void RuleBothFills(Rasterizer* r, ActiveEdge* edge) {
  BothFills(r, edge);
}

void RuleEvenOdd(Rasterizer* r, ActiveEdge* edge) {
  EvenOdd(r, edge);
}

void RuleNonZero(Rasterizer* r, ActiveEdge* edge) {
  NonZero(r, edge);
}

// The built-in rules in paints whose sub-rows may log their changes; such
// paints' scan loop knows them and inlines their crossings, and the other
// paints keep their loop as it is.
void RuleBothFillsLogged(Rasterizer* r, ActiveEdge* edge) {
  r->LoggedCrossing(edge, 0);
}

void RuleEvenOddLogged(Rasterizer* r, ActiveEdge* edge) {
  r->LoggedCrossing(edge, 1);
}

void RuleNonZeroLogged(Rasterizer* r, ActiveEdge* edge) {
  r->LoggedCrossing(edge, 2);
}

constexpr EdgeRuleRoutine kLoggedRules[3] = {RuleBothFillsLogged, RuleEvenOddLogged, RuleNonZeroLogged};

// ---- Edge stepping ----

// (a * 2^16) / b rounded half away from zero, in 64 bits (b != 0).
int64_t Div16Round(int64_t a, int64_t b) {
  const bool negative = (a < 0) != (b < 0);
  const uint64_t ua = a < 0 ? uint64_t(0) - uint64_t(a) : uint64_t(a);
  const uint64_t ub = b < 0 ? uint64_t(0) - uint64_t(b) : uint64_t(b);
  uint64_t q = (ua << 16) / ub;
  const uint64_t rem = (ua << 16) % ub;
  if (2 * rem >= ub) ++q;
  return negative ? -int64_t(q) : int64_t(q);
}

// Steps a curve forward until it reaches scanline a (or runs out of steps).
// The state is stepped in locals: the edge is written back once.
inline void StepCurveTo(ActiveEdge* e, int32_t a, bool exact) {
  const int64_t target = int64_t(a) * 65536;
  int64_t x16 = e->x16, y16 = e->y16, dx = e->dx, dy = e->dy;
  const int64_t ddx = e->ddx, ddy = e->ddy;
  int32_t stepsLeft = e->stepsLeft;
  int64_t xBefore = x16;
  int64_t yBefore = y16;
  bool moved = false;
  while (y16 < target && stepsLeft >= 0) {
    xBefore = x16;
    yBefore = y16;
    y16 += dy >> 8;
    dy += ddy;
    x16 += dx >> 8;
    dx += ddx;
    stepsLeft -= 1;
    moved = true;
  }
  e->x16 = x16;
  e->y16 = y16;
  e->dx = dx;
  e->dy = dy;
  e->stepsLeft = stepsLeft;
  if (exact && moved) {
    const int64_t chordX = x16 - xBefore;
    const int64_t chordY = y16 - yBefore;
    const int64_t overshoot = target - y16;
    // Only a sane last step is corrected; the bounds keep the product in 64
    // bits for edges that are not monotonic (which the edge builder never makes).
    constexpr int64_t kStepBound = int64_t{1} << 30;
    if (chordY > 0 && chordX < kStepBound && chordX > -kStepBound && overshoot > -kStepBound && overshoot <= 0) {
      // Back along the last chord to where it crosses the scanline.
      const int64_t p = chordX * overshoot;
      const int64_t rounded = (p >> 16) + ((p >> 15) & 1);
      x16 += Div16Round(rounded, chordY);
    }
  }
  e->x = RoundX(x16);
}

void SetUpEdge(ActiveEdge* e, const RasterEdge* edge, int32_t a, bool exact) {
  const int64_t x1 = edge->x1, y1 = edge->y1, cx = edge->cx, cy = edge->cy;
  const int64_t x2 = edge->x2, y2 = edge->y2;
  e->lastY = edge->y2;
  e->isLine = edge->isLine != 0;
  if (e->isLine) {
    e->slope = ((x2 - x1) * 65536) / (y2 - y1);
    e->x16 = x1 * 65536;
    if (a != y1) e->x16 += (a - y1) * e->slope;
    e->x = RoundX(e->x16);
    // Not read for lines; set so the whole record is defined.
    e->dx = e->dy = e->ddx = e->ddy = 0;
    e->stepsLeft = 0;
    return;
  }
  const int64_t n = 2 * (y2 - y1);
  const int64_t h = 0x1000000 / n;
  e->dx = h * 2 * (cx - x1);
  e->dy = h * 2 * (cy - y1);
  const int64_t hh = h * h;
  const int64_t h2 = (hh >> 24) + ((hh >> 23) & 1);
  e->ddx = (x1 + x2 - 2 * cx) * 2 * h2;
  e->ddy = (y1 + y2 - 2 * cy) * 2 * h2;
  e->x16 = x1 * 65536;
  e->y16 = y1 * 65536;
  e->stepsLeft = static_cast<int32_t>(n);
  e->x = static_cast<int32_t>(x1);
  if (y1 < a) StepCurveTo(e, a, exact);
  if (!exact && e->lastY - a == 2) {
    // A sub-row curve stepped once before it ends (short curves, round caps
    // of thin strokes): that step is taken now and the edge goes on as a
    // line to the column it gave.
    ActiveEdge stepped = *e;
    StepCurveSubRow(&stepped, a + 1);
    e->isLine = true;
    e->x16 = int64_t(e->x) * 65536;
    e->slope = int64_t(stepped.x - e->x) * 65536;
  }
}

inline void StepEdge(ActiveEdge* e, int32_t a, bool exact) {
  if (e->isLine) {
    e->x16 += e->slope;
    e->x = RoundX(e->x16);
  } else {
    StepCurveTo(e, a, exact);
  }
}

}  // namespace

// ---- Tables ----

void BuildSpanRoutineTables(SpanRoutineTables& tables) {
  for (int32_t mode = 0; mode < 3; ++mode) tables.converters[mode] = ConverterForMode(mode);
  for (int32_t format = 0; format < kTargetFormatCount; ++format) {
    tables.writers[format] = WriterForFormat(format);
    tables.solidSpanWriters[format] = SolidSpanWriterForFormat(format);
    tables.readers[format] = ReaderForFormat(format);
  }
  tables.edgeRules[0] = RuleBothFills;
  tables.edgeRules[1] = RuleEvenOdd;
  tables.edgeRules[2] = RuleNonZero;
  tables.simdAvailable = false;
}

const SpanRoutineTables* GetSpanRoutineTables(CoreGlobals* globals) {
  if (globals) {
    if (void* slot = globals->Slot(CoreSlot::RasterTables)) return static_cast<SpanRoutineTables*>(slot);
  }
  static const SpanRoutineTables* shared = [] {
    static SpanRoutineTables tables;
    BuildSpanRoutineTables(tables);
    return &tables;
  }();
  return shared;
}

void RegisterRasterTablesSlot() {
  CoreSlotHooks hooks;
  hooks.create = [](CoreGlobals&) -> void* {
    void* memory = AllocMem(sizeof(SpanRoutineTables));
    if (!memory) return nullptr;
    SpanRoutineTables* tables = new (memory) SpanRoutineTables();
    BuildSpanRoutineTables(*tables);
    return tables;
  };
  hooks.destroy = [](CoreGlobals&, void* object) {
    if (!object) return;
    static_cast<SpanRoutineTables*>(object)->~SpanRoutineTables();
    FreeMem(object);
  };
  CoreGlobals::RegisterSlotHooks(CoreSlot::RasterTables, hooks);
}

void SetRasterMixerService(RasterMixerService* service) {
  gMixerService.store(service, std::memory_order_release);
}
RasterMixerService* GetRasterMixerService() {
  return gMixerService.load(std::memory_order_acquire);
}

// ---- Construction ----

Rasterizer::Rasterizer(CoreGlobals* coreGlobals) : globals(coreGlobals) {
  activeEdgePool_.Init(sizeof(ActiveEdge), 64, true, kActiveEdgeTag);
  coveragePool_.Init(CoverageBlock::kBytes, 8, true, kCoverageTag);
  rampPool_.Init(FillRecord::kRampBytes, 16, true, kRampTag);
  colorTablePool_.Init(FillRecord::kColorTableBytes, 8, true, kColorTableTag);
  rampPool = &rampPool_;
  colorTablePool = &colorTablePool_;
  tables = GetSpanRoutineTables(coreGlobals);
  conversionMode = 1;
  ditherEnabled = 1;
  attached = false;
}

Rasterizer::~Rasterizer() {
  ReleaseActiveEdges();
  ReleaseCoverageRuns();
  FreeMem(bucketIndex);
  bucketIndex = nullptr;
  FreeMem(activeRoom_);
  activeRoom_ = nullptr;
  FreeErrorRows();
  activeEdgePool_.FreeAll();
  coveragePool_.FreeAll();
  rampPool_.FreeAll();
  colorTablePool_.FreeAll();
}

uint32_t Rasterizer::PoolChunkCount() const {
  return activeEdgePool_.ChunkCount() + coveragePool_.ChunkCount() + rampPool_.ChunkCount() +
         colorTablePool_.ChunkCount();
}

void Rasterizer::FreePools() {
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

bool Rasterizer::Attach(RasterTarget* newTarget, const Rect* clipRect, int32_t factor) {
  if (factor == 1 || factor == 2 || factor == 4) aaFactor = factor;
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
  if (format != newTarget->format || width != newTarget->width) FreeErrorRows();
  format = newTarget->format;
  width = newTarget->width;
  targetPalette = format <= kTarget8Bit ? newTarget->palette : nullptr;
  reader = tables->readers[format];
  writer = tables->writers[format];
  const int32_t mode = conversionMode < 0 ? 0 : (conversionMode > 2 ? 2 : conversionMode);
  converter = tables->converters[mode];

  // Half-open device rectangle (xmax and ymax excluded): the target,
  // intersected with the caller's clip.
  Rect device{0, newTarget->width, 0, newTarget->height};
  if (clipRect) {
    if (clipRect->xmin == kRectEmpty) return true;
    if (clipRect->xmin > device.xmin) device.xmin = clipRect->xmin;
    if (clipRect->xmax < device.xmax) device.xmax = clipRect->xmax;
    if (clipRect->ymin > device.ymin) device.ymin = clipRect->ymin;
    if (clipRect->ymax < device.ymax) device.ymax = clipRect->ymax;
  }
  if (device.xmin >= device.xmax || device.ymin >= device.ymax) return true;
  deviceClip = device;
  clip = Rect{device.xmin * aaFactor, device.xmax * aaFactor, device.ymin * aaFactor, device.ymax * aaFactor};
  scanlineCount = clip.ymax - clip.ymin + 1;
  return true;
}

// ---- Collecting ----

// No fill active: each sub-row's walk rebuilds the list from its crossings.
void Rasterizer::ClearActiveFills() {
  for (FillRecord* f = activeFills; f;) {
    FillRecord* next = f->activeLink;
    f->activeState = 0;
    f->activeLink = nullptr;
    f = next;
  }
  activeFills = nullptr;
}

void Rasterizer::AllocYIndex() {
  ReleaseActiveEdges();
  ReleaseCoverageRuns();
  ClearActiveFills();
  sharedStamps_ = false;
  foreignFills_ = false;
  addedFills_ = nullptr;
  ++paintGeneration_;
  clippedLayers_ = false;
  layersAdded_ = translucentLayers_ = 0;
  edgesCounted_ = translucentEdges_ = 0;
  edgesAdded = false;
  layerCounter = 0;
  edgesBucketed = 0;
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

// A new edge of the bucket being activated, not yet merged into the active
// list: it goes before list entry `gap` (gap == count: at the end). The
// pending edges are linked (indices into pending_) in list order.
struct Rasterizer::PendingEdge {
  int32_t gap;
  int32_t prev;
  int32_t next;
  int32_t x;
  ActiveEdge* edge;
};

void Rasterizer::BucketEdges(RasterEdge* edges) {
  if (!bucketIndex || bucketCapacity < scanlineCount || scanlineCount <= 0) return;
  int32_t bucketed = 0;
  int64_t counted = 0, translucent = 0;
  for (RasterEdge* e = edges; e; e = e->next) {
    if (!e->fill0 && !e->fill1) continue;  // Nothing to toggle (a stroke-only outline).
    if (e->y1 >= e->y2 || e->rule > 2) continue;
    if (e->y1 > clip.ymax || e->y2 <= clip.ymin) continue;
    const int32_t index = e->y1 > clip.ymin ? e->y1 - clip.ymin : 0;
    e->bucketLink = bucketIndex[index];
    bucketIndex[index] = e;
    if (bucketed < INT32_MAX - edgesBucketed) ++bucketed;
    ++counted;
    translucent += (e->fill0 && e->fill0->transparent) || (e->fill1 && e->fill1->transparent);
  }
  edgesBucketed += bucketed;
  edgesCounted_ += counted;
  translucentEdges_ += translucent;
  ReserveActiveRoom(edgesBucketed);
}

// Grows the active edge arrays to hold `edges` entries (outside a paint).
// When that fails the room stays as it was, and edges past it are not
// activated, as when the edge pool runs dry.
bool Rasterizer::ReserveActiveRoom(int32_t edges) {
  if (edges <= activeCapacity) return true;
  if (activeCount > 0) return false;  // Only between paints.
  int64_t capacity = activeCapacity < 64 ? 64 : int64_t(activeCapacity) * 2;
  if (capacity < edges) capacity = edges;
  const size_t entryBytes = sizeof(ActiveEntry) + sizeof(PendingEdge);
  if (capacity > int64_t(SIZE_MAX / 4 / entryBytes) || capacity > INT32_MAX - kListAhead) return false;
  void* memory = AllocMem(size_t(capacity) * entryBytes + sizeof(ActiveEntry) * kListAhead);
  ++generalAllocations_;
  if (!memory) return false;
  FreeMem(activeRoom_);
  activeRoom_ = memory;
  activeList = static_cast<ActiveEntry*>(memory);
  pending_ = reinterpret_cast<PendingEdge*>(activeList + capacity + kListAhead);
  activeCapacity = int32_t(capacity);
  return true;
}

void Rasterizer::AddEdges(RasterEdge* edges, FillRecord* fills, uintptr_t clipLink) {
  BucketEdges(edges);
  edgesAdded = true;
  // Fills of one chain share their layer: their order on the active list
  // follows the order of their crossings, which the stack log cannot tell.
  if (fills && fills->chainLink) sharedStamps_ = true;
  // An edge naming a fill outside its one-fill chain may give two fills one
  // layer (that fill keeps an old stamp).
  if (!foreignFills_ && !(fills && fills->chainLink)) {
    for (const RasterEdge* e = edges; e && !foreignFills_; e = e->next)
      foreignFills_ = (e->fill0 && e->fill0 != fills) || (e->fill1 && e->fill1 != fills);
  }
  if (fills && !fills->chainLink && fills->paintGeneration != paintGeneration_) {
    fills->paintGeneration = paintGeneration_;
    fills->paintLink = addedFills_;
    addedFills_ = fills;
  }
  if (clipLink != 0) clippedLayers_ = true;
  ++layersAdded_;
  if (fills && fills->transparent) ++translucentLayers_;
  for (FillRecord* f = fills; f; f = f->chainLink) {
    f->clipLink = clipLink;
    f->layerStamp = layerCounter | (f->layerStamp & 0xFFFF);
  }
  layerCounter += 0x10000;
}

void Rasterizer::Flush() {
  if (!edgesAdded) return;
  Paint();
  AllocYIndex();
  targetHoldsPixels = true;
}

// ---- Painting ----

void Rasterizer::Paint() {
  const bool usable =
      attached && pixelBase && scanlineCount > 0 && bucketIndex && bucketCapacity >= scanlineCount;
  if (usable) {
    if (target->flush) target->flush(target->flushContext);
    reader = targetHoldsPixels ? tables->readers[format] : ReadWhiteBackground;
    const bool supersampled = aaFactor > 1;
    direct32_ = (format == kTarget32Bit || format == kTarget32BitAlt) && reader == ReaderForFormat(format) &&
                writer == WriterForFormat(format);
    const int32_t shift = aaFactor == 4 ? 2 : 1;
    const int32_t cellWidth = deviceClip.xmax - deviceClip.xmin;
    const bool plainTarget = supersampled ? direct32_ && cellWidth > 0 && cellWidth < kCellCount
                                          : format == kTarget32Bit || format == kTarget32BitAlt;
    plainSoFar_ = plainTarget && PlainRules();
    plainChecked_[0] = plainChecked_[1] = nullptr;
    cellRow_ = false;
    // The changes of the built-in rules alone can be read from the fills'
    // states (LoggedCrossing). Mostly translucent paints have few plain rows,
    // and the plain walk keeps no log: they take the general walk throughout.
    stackLogPaint_ = supersampled && !sharedStamps_ && tables->edgeRules[0] == RuleBothFills &&
                     tables->edgeRules[1] == RuleEvenOdd && tables->edgeRules[2] == RuleNonZero &&
                     MostlyTranslucent();
    if (stackLogPaint_) plainSoFar_ = false;
    loggedPaints_ += stackLogPaint_;
    // In paints whose edges all bound plain fills (every row takes the plain
    // walk, or at factors 2 and 4 repeats its first sub-row) and whose fills
    // each have a layer of their own, no pixel depends on the order of edges
    // of equal x: the list after the crossings at one x is the set of fills
    // on, in layer order; the first span flushed there shows the top fill as
    // it was before them (each earlier change was beneath it); later ones
    // there are empty; and a span split at x (a winding count that passes 0
    // in one order only) paints what the whole span would: at factor 1 one
    // colour either way, at factors 2 and 4 the same coverage sums, and a
    // pixel covered whole is written that opaque colour either way.
    tieFree_ = plainSoFar_ && !sharedStamps_ && !foreignFills_ && AddedFillsPlain();
    tieFreePaints_ += tieFree_;
    // Without antialiasing, mostly translucent paints keep deep stacks: their
    // walk keeps the active list in arrays too (ScanEdges).
    fillArrayPaint_ = !supersampled && !clippedLayers_ && translucentLayers_ * 2 >= layersAdded_ && layersAdded_ > 0;
    aboveLogged_ = false;
    subRowSpans_ = subRowDeep_ = 1;  // The first sub-row logs.
    RasterMixerService* mixer = GetRasterMixerService();
    for (int32_t y = clip.ymin; y < clip.ymax; ++y) {
      currentY = y;
      const bool rowStart = (y & (aaFactor - 1)) == 0;
      // The fills the device row can show are those of the edges active in it.
      if (plainSoFar_ && rowStart && !tieFree_) plainSoFar_ = EdgesPlain(y, aaFactor);
      const int32_t bucket = y - clip.ymin;
      const bool starting = bucket >= 0 && bucket < scanlineCount && bucketIndex[bucket];
      ActivateEdges(y);
      SortActiveEdges();
      const bool repeats = supersampled && rowStart && SubRowsRepeat(y);
      // Repeating rows paint their first sub-row's spans as whole runs.
      if (supersampled && rowStart) cellRow_ = plainSoFar_ && !repeats;
      // A repeating row below one that repeated, with no edge started
      // between them, crosses the same edges at the same columns: it takes
      // that row's spans, still in the blocks (nothing was recorded since),
      // instead of walking.
      const bool reuse = repeats && reuseReady_ && !starting;  // Repeating rows are never cell rows.
      if (rowStart) reuseReady_ = false;
      if (reuse) {
        subRow = 0;
        subRows[0] = reuseRow_;
        reuseRow_.block->used = reuseUsed_;  // Reset when the row above finished.
      } else if (!supersampled && plainSoFar_)
        ScanPlainEdges<0>(y);
      else if (cellRow_)
        aaFactor == 4 ? ScanPlainEdges<4>(y) : ScanPlainEdges<2>(y);
      else if (!supersampled)
        ScanEdges<true>(y);
      else
        ScanEdges<false>(y);
      if ((y & 31) == 0 && mixer) {
        if (!globals || globals->mixerServiceActive.load(std::memory_order_acquire) == 0) mixer->Service();
      }
      if (repeats && subRow == 0) {
        // The other sub-rows would record the same spans: they read the first one's.
        for (int32_t k = 1; k < aaFactor; ++k) subRows[k] = subRows[0];
        // Logged paints trade their blocks between rows.
        reuseReady_ = !stackLogPaint_ && subRows[0].block;
        if (reuseReady_) {
          reuseRow_ = subRows[0];
          reuseUsed_ = subRows[0].block->used;
        }
        y += aaFactor - 1;
        currentY = y;
      }
      if (supersampled && (y & (aaFactor - 1)) == aaFactor - 1) ResolveCoverageRow(y >> shift);
    }
    // Spans emitted outside a paint (the target may have changed) take the selected routines.
    direct32_ = false;
    stackLogPaint_ = logging_ = aboveLogged_ = false;
    fillArrayPaint_ = false;
    reuseReady_ = false;
    tieFree_ = false;
    diffCount_ = -1;
    copySource_ = nullptr;
  }
  ReleaseActiveEdges();
  ReleaseCoverageRuns();
  if (cellRow_) ClearCells();  // A row left unresolved.
  cellRow_ = false;
  plainSoFar_ = false;
  ClearActiveFills();
}

// The built-in rules, whose crossings the plain walk makes itself.
bool Rasterizer::PlainRules() const {
#if QVX_RASTER_SSE2
  return tables->edgeRules[0] == RuleBothFills && tables->edgeRules[1] == RuleEvenOdd &&
         tables->edgeRules[2] == RuleNonZero;
#else
  return false;
#endif
}

// The check ResolveCellRow makes of a span's fill, for every pattern row,
// plus opaque and outside any mask (so no fill below or beside it ever
// shows), written by the plain routine of a 32-bit target for this
// rasterizer. The last two fills found plain are not checked again.
bool Rasterizer::FillPlain(const FillRecord* fill) {
  if (!fill || fill == plainChecked_[0] || fill == plainChecked_[1]) return true;
  if (fill->kind != FillRecord::kSolid || fill->transparent || fill->clipLink != 0 || fill->highlightMode != 0 ||
      fill->spanRoutine != tables->solidSpanWriters[format] || fill->owner != this)
    return false;
  // The colour a span of it records (SolidStackColour).
  const Color16 c = fill->color;
  if (c.blue > 255 || c.green > 255 || c.red > 255) return false;
  const uint32_t packed = uint32_t(255) << 24 | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | uint32_t(c.blue);
  for (int32_t r = 0; r < 4; ++r)
    if (fill->solid.pattern[r][0] != packed) return false;
  plainChecked_[1] = plainChecked_[0];
  plainChecked_[0] = fill;
  return true;
}

// Every fill of the edges starting in sub-rows y..y+rows-1 is checked once
// per run of edges naming it. Walked just before the edges are activated,
// which then find them in the cache.
bool Rasterizer::EdgesPlain(int32_t y, int32_t rows) {
  for (int32_t k = 0; k < rows; ++k) {
    const int32_t index = y + k - clip.ymin;
    if (index < 0 || index >= scanlineCount) break;
    for (const RasterEdge* e = bucketIndex[index]; e; e = e->bucketLink) {
      if (!FillPlain(e->fill0) || !FillPlain(e->fill1)) return false;
    }
  }
  return true;
}

// Whether every fill added since AllocYIndex is plain. Where every edge names
// only the one fill it was added with, that is every edge's fill (and those of
// edges outside the clip too, which can only make the answer no); a walk of
// the fills is a walk of a few records where that of the buckets is one of
// every edge, scattered.
bool Rasterizer::AddedFillsPlain() {
  // A list longer than the adds that made it (a record freed and made again
  // at its address while listed) is not trusted, nor walked round.
  int32_t left = layersAdded_;
  for (const FillRecord* f = addedFills_; f; f = f->paintLink, --left)
    if (left <= 0 || !FillPlain(f)) return false;
  return true;
}

// Stacks of three fills or more need translucent fills above: paints where
// fewer than half the edges bound one never log. The edges are counted as
// they are bucketed (walking the buckets again cost a pass over every edge).
bool Rasterizer::MostlyTranslucent() const {
  return edgesCounted_ > 0 && translucentEdges_ * 2 >= edgesCounted_;
}

// Whether every sub-row of the device row starting at sub-row y crosses the
// same edges at the same columns with the built-in rules: no edge starts
// below y or ends in the row, and every edge is a vertical line (its x never
// moves). Rows of axis-aligned shapes on whole pixels are of this kind.
//
// The edges' checks hold while no edge joins the list, so their first
// ending is kept for the rows below (edges leave only at their ends).
bool Rasterizer::SubRowsRepeat(int32_t y) {
  for (int32_t k = 1; k < aaFactor; ++k) {
    const int32_t index = y + k - clip.ymin;
    if (index >= 0 && index < scanlineCount && bucketIndex[index]) return false;
  }
  if (y + aaFactor < repeatEnd_) return true;
  int32_t end = INT32_MAX;
  for (int32_t i = 0; i < activeCount; ++i) {
    const ActiveEdge* e = activeList[i].edge;
    if (!e->isLine || e->slope != 0) return false;
    if (e->rule != RuleNonZero && e->rule != RuleEvenOdd && e->rule != RuleBothFills && e->rule != RuleNonZeroLogged &&
        e->rule != RuleEvenOddLogged && e->rule != RuleBothFillsLogged)
      return false;
    if (e->lastY < end) end = e->lastY;
  }
  repeatEnd_ = end;
  return y + aaFactor < end;
}

// A spare edge's first bytes link it to the next one.
inline void* Rasterizer::TakeActiveEdge() {
  ActiveEdge* e = spareEdges_;
  if (!e) return activeEdgePool_.Alloc();
  std::memcpy(&spareEdges_, static_cast<void*>(e), sizeof(ActiveEdge*));
  return e;
}

inline void Rasterizer::DropActiveEdge(ActiveEdge* e) {
  std::memcpy(static_cast<void*>(e), &spareEdges_, sizeof(ActiveEdge*));
  spareEdges_ = e;
}

// An active edge for `edge` set up at scanline y, or null when the pool is dry.
inline ActiveEdge* Rasterizer::NewActiveEdge(const RasterEdge* edge, int32_t y, bool exact) {
  void* memory = TakeActiveEdge();
  if (!memory) return nullptr;
  ActiveEdge* e = new (memory) ActiveEdge;  // Every field is set below.
  repeatEnd_ = INT32_MIN;
  SetUpEdge(e, edge, y, exact);
  e->fill0 = edge->fill0 ? edge->fill0 : edge->fill1;
  e->fill1 = edge->fill0 ? edge->fill1 : nullptr;
  e->direction = int8_t(edge->direction < 0 ? -1 : 1);
  e->rule = stackLogPaint_ ? kLoggedRules[edge->rule] : tables->edgeRules[edge->rule];
  return e;
}

void Rasterizer::ReleaseActiveEdges() {
  for (int32_t i = 0; i < activeCount; ++i) activeEdgePool_.Free(activeList[i].edge);
  activeCount = 0;
  repeatEnd_ = INT32_MIN;
  activeSorted = true;
  while (spareEdges_) activeEdgePool_.Free(TakeActiveEdge());
}

void Rasterizer::ReleaseCoverageRuns() {
  for (CoverageBlock* chain : {coverageBlocks, spareBlocks}) {
    for (CoverageBlock* block = chain; block;) {
      CoverageBlock* next = block->next;
      coveragePool_.Free(block);
      block = next;
    }
  }
  coverageBlocks = coverageTail = spareBlocks = nullptr;
  for (CoverageSubRow& row : subRows) row = CoverageSubRow{};
  subRow = -1;
  rowStacked_ = false;
}

void Rasterizer::ActivateEdges(int32_t y) {
  const int32_t index = y - clip.ymin;
  if (index < 0 || index >= scanlineCount) return;
  RasterEdge* edge = bucketIndex[index];
  if (!edge) return;
  if (tieFree_) {
    ActivateInXOrder(edge, y);
    return;
  }
  const bool exact = aaFactor == 1;
  const ActiveEntry* list = activeList;
  const int32_t n = activeCount;
  PendingEdge* pend = pending_;
  int32_t count = 0;
  int32_t head = -1, tail = -1;
  int32_t last = -1;  // The pending edge inserted last.

  // Each edge is placed by x as a walk along the list would: from the edge
  // placed last (the list head for the first), forward past the edges with
  // a smaller x or backward past those with a greater one. The list (old
  // entries and the pending ones between them) is walked without being
  // changed; one merge at the end builds the new order.
  struct Pos {
    bool pending;
    int32_t i;
  };
  auto xAt = [&](Pos p) { return p.pending ? pend[p.i].x : list[p.i].x; };

  for (; edge; edge = edge->bucketLink) {
    if (n + count >= activeCapacity) break;  // No room: the rest of this bucket is lost.
    ActiveEdge* e = NewActiveEdge(edge, y, exact);
    if (!e) break;  // Pool exhausted: the rest of this bucket is lost.
    const int32_t v = e->x;

    int32_t gap = 0;
    int32_t linkAfter = -1;  // The pending edge it follows in the links (-1: first).
    if (last < 0 && n == 0) {
      gap = 0;  // Into an empty list it goes first.
      linkAfter = -1;
    } else {
      Pos pos = last >= 0 ? Pos{true, last} : Pos{false, 0};
      if (last < 0 && activeSorted && n > 1 && v >= list[0].x) {
        // The first walk starts at the head; on a list still in x order the
        // first entry after the head with an x >= v is found by bisection.
        int32_t lo = 1, hi = n;
        while (lo < hi) {
          const int32_t mid = lo + (hi - lo) / 2;
          if (list[mid].x < v)
            lo = mid + 1;
          else
            hi = mid;
        }
        gap = lo;
        linkAfter = -1;
      } else if (v >= xAt(pos)) {
        int32_t after = -1;  // At a list entry: the first pending edge after it.
        for (;;) {
          Pos succ{};
          int32_t succAfter = -1;
          bool end = false;
          if (pos.pending) {
            const PendingEdge& c = pend[pos.i];
            if (c.next >= 0 && pend[c.next].gap == c.gap) {
              succ = Pos{true, c.next};
            } else if (c.gap < n) {
              succ = Pos{false, c.gap};
              succAfter = c.next;
            } else {
              end = true;
            }
          } else {
            if (after >= 0 && pend[after].gap == pos.i + 1) {
              succ = Pos{true, after};
            } else if (pos.i + 1 < n) {
              succ = Pos{false, pos.i + 1};
              succAfter = after;
            } else {
              end = true;
            }
          }
          if (end) {
            gap = n;
            linkAfter = tail;
            break;
          }
          if (xAt(succ) >= v) {
            // Before succ.
            if (succ.pending) {
              gap = pend[succ.i].gap;
              linkAfter = pend[succ.i].prev;
            } else {
              gap = succ.i;
              linkAfter = succAfter >= 0 ? pend[succAfter].prev : tail;
            }
            break;
          }
          pos = succ;
          after = succ.pending ? pend[succ.i].next : succAfter;
          if (!pos.pending) {
            // Among the old entries up to the next pending edge the walk's
            // stop is the first with an x >= v: found by bisection when they
            // are in x order, else by a plain scan.
            const int32_t lim = after >= 0 ? pend[after].gap : n;
            int32_t lo = pos.i + 1;
            if (activeSorted) {
              int32_t hi = lim;
              while (lo < hi) {
                const int32_t mid = lo + (hi - lo) / 2;
                if (list[mid].x < v)
                  lo = mid + 1;
                else
                  hi = mid;
              }
            } else {
              while (lo < lim && list[lo].x < v) ++lo;
            }
            if (lo < lim) {
              gap = lo;
              linkAfter = after >= 0 ? pend[after].prev : tail;
              break;
            }
            if (lim - 1 > pos.i) pos.i = lim - 1;
          }
        }
      } else {
        int32_t before = -1;  // At a list entry: the last pending edge before it.
        for (;;) {
          Pos pred{};
          int32_t predBefore = -1;
          bool none = false;
          if (pos.pending) {
            const PendingEdge& c = pend[pos.i];
            if (c.prev >= 0 && pend[c.prev].gap == c.gap) {
              pred = Pos{true, c.prev};
            } else if (c.gap > 0) {
              pred = Pos{false, c.gap - 1};
              predBefore = c.prev;
            } else {
              none = true;
            }
          } else {
            if (before >= 0 && pend[before].gap == pos.i) {
              pred = Pos{true, before};
            } else if (pos.i > 0) {
              pred = Pos{false, pos.i - 1};
              predBefore = before;
            } else {
              none = true;
            }
          }
          if (none || xAt(pred) <= v) {
            // Before pos.
            if (pos.pending) {
              gap = pend[pos.i].gap;
              linkAfter = pend[pos.i].prev;
            } else {
              gap = pos.i;
              linkAfter = before;
            }
            break;
          }
          pos = pred;
          before = pred.pending ? pend[pred.i].prev : predBefore;
          if (!pos.pending) {
            // As above, backward: the first old entry after the last one with
            // an x <= v, among those back to the previous pending edge.
            const int32_t first = before >= 0 ? pend[before].gap : 0;
            int32_t lo = first;
            if (activeSorted) {
              int32_t hi = pos.i;
              while (lo < hi) {
                const int32_t mid = lo + (hi - lo) / 2;
                if (list[mid].x <= v)
                  lo = mid + 1;
                else
                  hi = mid;
              }
            } else {
              lo = pos.i;
              while (lo > first && list[lo - 1].x > v) --lo;
            }
            if (lo > first) {
              gap = lo;
              linkAfter = before;
              break;
            }
            pos.i = first;
          }
        }
      }
    }

    const int32_t k = count++;
    PendingEdge& p = pend[k];
    p.gap = gap;
    p.x = v;
    p.edge = e;
    p.prev = linkAfter;
    p.next = linkAfter >= 0 ? pend[linkAfter].next : head;
    if (p.prev >= 0)
      pend[p.prev].next = k;
    else
      head = k;
    if (p.next >= 0)
      pend[p.next].prev = k;
    else
      tail = k;
    last = k;
  }
  if (count == 0) return;

  // Merge in place from the back: each run of old entries moves up by the
  // number of pending edges placed before it.
  ActiveEntry* a = activeList;
  const int32_t total = n + count;
  int32_t src = n;
  int32_t dst = total;
  // The list stays in x order when it was and every new edge is in order
  // with its neighbours (the old entries keep their order): then the sort
  // has nothing to do.
  bool sorted = activeSorted;
  for (int32_t q = tail; q >= 0; q = pend[q].prev) {
    const int32_t g = pend[q].gap;
    const int32_t len = src - g;
    dst -= len;
    if (len > 0 && dst != g) std::memmove(a + dst, a + g, sizeof(ActiveEntry) * size_t(len));
    src = g;
    --dst;
    a[dst].x = pend[q].x;
    a[dst].edge = pend[q].edge;
    // Its right neighbour is in place already; the left one is checked below.
    if (dst + 1 < total && a[dst + 1].x < a[dst].x) sorted = false;
    pend[q].gap = dst;  // From here on: where it went.
  }
  for (int32_t q = head; q >= 0 && sorted; q = pend[q].next) {
    const int32_t d = pend[q].gap;
    if (d > 0 && a[d - 1].x > a[d].x) sorted = false;
  }
  activeSorted = sorted;
  activeCount = n + count;
}

#if QVX_RASTER_SSE2
namespace {
[[gnu::noinline]] void SortMovingEntries(ActiveEntry* a, int32_t n);
}  // namespace
#endif

void Rasterizer::SortActiveEdges() {
  // Stable insertion sort: edges move little between scanlines, so each one is
  // usually already in place, and one that crosses k others costs k steps.
  // Equal x values keep their order.
  if (activeSorted) return;
  ActiveEntry* a = activeList;
  const int32_t n = activeCount;
#if QVX_RASTER_SSE2
  if (tieFree_) {
    SortMovingEntries(a, n);
    activeSorted = true;
    return;
  }
#endif
  for (int32_t i = 1; i < n; ++i) {
    if (a[i].x >= a[i - 1].x) continue;
    const ActiveEntry t = a[i];
    int32_t j = i - 1;
    while (j >= 0 && a[j].x > t.x) {
      a[j + 1] = a[j];
      --j;
    }
    a[j + 1] = t;
  }
  activeSorted = true;
}

// An edge that goes on past the next sub-row is stepped to it and kept, in
// list order (noting when the order breaks); one that ends is freed.
[[gnu::always_inline]] inline void Rasterizer::AdvanceEdge(ActiveEdge* e, int32_t y, bool exact, ActiveEntry* list,
                                                           int32_t& kept, int32_t& previous, bool& sorted) {
  if (y + 1 < e->lastY) {
    if (!exact && !e->isLine)
      StepCurveSubRow(e, y + 1);
    else
      StepEdge(e, y + 1, exact);
    const int32_t stepped = e->x;
    if (stepped < previous) sorted = false;
    previous = stepped;
    list[kept].x = stepped;
    list[kept].edge = e;
    ++kept;
  } else {
    DropActiveEdge(e);
  }
}

// One copy per kind of row (kExact: factor 1), so the sub-rows step their
// curves as the cell walk does while factor 1 keeps the exact step.
template <bool kExact>
void Rasterizer::ScanEdges(int32_t y) {
  bool emit = true;
  if constexpr (kExact) {
    PrepareRow(y);
  } else {
    // Without a block for the row this sub-scanline is skipped; the edges still advance.
    emit = BeginSubRow(y & (aaFactor - 1));
    BeginStackLog(emit);
  }
  ClearActiveFills();
  topHider_ = nullptr;

  const bool exact = kExact;
  ActiveEntry* list = activeList;
  const int32_t n = activeCount;
  int32_t kept = 0;
  bool sorted = true;
  int32_t previous = INT32_MIN;  // The x of the edge kept last.
  int32_t i = 0;
  if (fillArrayPaint_) {
    // The arrays follow the list until a change they cannot take turns them
    // off; the rest of the row takes the loop below.
    fillArrayOn_ = true;
    fillCount_ = firstHider_ = 0;
    for (; i < n && fillArrayOn_; ++i) {
      ActiveEdge* e = list[i].edge;
      if (i + 8 < n) __builtin_prefetch(list[i + 8].edge);
      if (i + 2 < n) __builtin_prefetch(list[i + 2].edge->fill0, 1);
      const EdgeRuleRoutine rule = e->rule;
      if (rule == RuleNonZero) {
        NonZero<true>(this, e);
      } else if (rule == RuleEvenOdd) {
        EvenOdd<true>(this, e);
      } else if (rule == RuleBothFills) {
        BothFills<true>(this, e);
      } else if (rule) {
        fillArrayOn_ = false;
        rule(this, e);
      }
      AdvanceEdge(e, y, exact, list, kept, previous, sorted);
    }
    fillArrayOn_ = false;
  }
  if (stackLogPaint_ && emit) {
    // The logged rules, inlined here for each rule. The entries past the
    // last name an empty edge, so the look-ahead needs no bounds.
    if (list)
      for (int32_t k = 0; k < kListAhead; ++k) list[n + k] = ActiveEntry{0, &lookAheadEdge_};
    for (; i < n; ++i) {
      ActiveEdge* e = list[i].edge;
      __builtin_prefetch(list[i + 8].edge);
      __builtin_prefetch(list[i + 2].edge->fill0, 1);
      const EdgeRuleRoutine rule = e->rule;
      if (rule == RuleNonZeroLogged)
        LoggedStep(e, 2);
      else if (rule == RuleEvenOddLogged)
        LoggedStep(e, 1);
      else if (rule == RuleBothFillsLogged)
        LoggedStep(e, 0);
      else if (rule)
        rule(this, e);
      AdvanceEdge(e, y, exact, list, kept, previous, sorted);
    }
  }
  for (; i < n; ++i) {
    ActiveEdge* e = list[i].edge;
    // The crossings wait on the edges and on their fills' states: the edges
    // are fetched eight turns ahead and their fills two turns ahead (reading
    // a fill pointer further ahead waits on an edge still being fetched).
    if (i + 8 < n) __builtin_prefetch(list[i + 8].edge);
    if (i + 2 < n) __builtin_prefetch(list[i + 2].edge->fill0, 1);
    if (emit) {
      // The table's own rules are called directly, so they can be inlined.
      const EdgeRuleRoutine rule = e->rule;
      if (rule == RuleNonZero)
        NonZero(this, e);
      else if (rule == RuleEvenOdd)
        EvenOdd(this, e);
      else if (rule == RuleBothFills)
        BothFills(this, e);
      else if (rule)
        rule(this, e);
    }
    AdvanceEdge(e, y, exact, list, kept, previous, sorted);
  }
  activeCount = kept;
  activeSorted = sorted;
}

#if QVX_RASTER_SSE2
namespace {
// SortActiveEdges' stable insertion sort, for lists where many entries move
// a little each row in random places (many shallow edges): an entry that
// moves fewer than four places is put there without branches on how far;
// only one that moves further takes the loop. (Stepping through entries
// already in place the same way costs more than the branch on them.)
[[gnu::noinline]] void SortMovingEntries(ActiveEntry* a, int32_t n) {
  static_assert(sizeof(ActiveEntry) == 16, "entries of one vector");
  auto insert = [a](int32_t i) {
    const ActiveEntry t = a[i];
    int32_t j = i - 1;
    while (j >= 0 && a[j].x > t.x) {
      a[j + 1] = a[j];
      --j;
    }
    a[j + 1] = t;
  };
  int32_t i = 1;
  for (; i < n && i < 4; ++i) insert(i);
  __m128i* v = reinterpret_cast<__m128i*>(a);
  for (; i < n; ++i) {
    const int32_t x = a[i].x;
    if (a[i - 1].x <= x) continue;
    if (a[i - 4].x > x) {
      insert(i);
      continue;
    }
    // The entries before it are in order: those of greater x are the last
    // k (1 <= k < 4), which move up one place as it goes before them.
    const __m128i m2 = _mm_set1_epi32(-int32_t(a[i - 2].x > x));
    const __m128i m3 = _mm_set1_epi32(-int32_t(a[i - 3].x > x));
    const __m128i t = _mm_loadu_si128(v + i);
    const __m128i e1 = _mm_loadu_si128(v + i - 1);
    const __m128i e2 = _mm_loadu_si128(v + i - 2);
    const __m128i e3 = _mm_loadu_si128(v + i - 3);
    auto pick = [](__m128i m, __m128i yes, __m128i no) {
      return _mm_or_si128(_mm_and_si128(m, yes), _mm_andnot_si128(m, no));
    };
    _mm_storeu_si128(v + i, e1);
    _mm_storeu_si128(v + i - 1, pick(m2, e2, t));
    _mm_storeu_si128(v + i - 2, pick(m3, e3, pick(m2, t, e2)));
    _mm_storeu_si128(v + i - 3, pick(m3, t, e3));
  }
}
}  // namespace
#endif

void Rasterizer::ActivateInXOrder(RasterEdge* edge, int32_t y) {
  const bool exact = aaFactor == 1;
  const int32_t n = activeCount;
  // The bucket's edges wait in the pending room (as many entries as the list's).
  static_assert(sizeof(ActiveEntry) <= sizeof(PendingEdge) && alignof(ActiveEntry) <= alignof(PendingEdge),
                "the pending room holds the new entries");
  ActiveEntry* fresh = reinterpret_cast<ActiveEntry*>(static_cast<void*>(pending_));
  int32_t count = 0;
  for (; edge; edge = edge->bucketLink) {
    if (n + count >= activeCapacity) break;  // No room: the rest of this bucket is lost.
    ActiveEdge* e = NewActiveEdge(edge, y, exact);
    if (!e) break;  // Pool exhausted: the rest of this bucket is lost.
    new (fresh + count) ActiveEntry{e->x, e};
    ++count;
  }
  if (count == 0) return;
  SortActiveEdges();
  // The new edges in x order (ties in any order), short buckets by insertion.
  if (count <= 16) {
    for (int32_t i = 1; i < count; ++i) {
      const ActiveEntry t = fresh[i];
      int32_t j = i - 1;
      for (; j >= 0 && fresh[j].x > t.x; --j) fresh[j + 1] = fresh[j];
      fresh[j + 1] = t;
    }
  } else {
    std::sort(fresh, fresh + count, [](const ActiveEntry& a, const ActiveEntry& b) { return a.x < b.x; });
  }
  // Merged from the back: each new edge goes after the old entries of x at
  // most its own, which move up past it in one block. Those are counted by
  // bisection over all the old entries, without branches on the data (the
  // places are random), four new edges in step so the searches overlap.
  ActiveEntry* a = activeList;
  int32_t* places = reinterpret_cast<int32_t*>(fresh + count);  // Room: the pending edges' is larger.
  static_assert(sizeof(ActiveEntry) + sizeof(int32_t) <= sizeof(PendingEdge), "the places fit the room");
  int32_t j = 0;
  if (n > 0) {
    for (; j + 4 <= count; j += 4) {
      const int32_t v0 = fresh[j].x, v1 = fresh[j + 1].x, v2 = fresh[j + 2].x, v3 = fresh[j + 3].x;
      const ActiveEntry *b0 = a, *b1 = a, *b2 = a, *b3 = a;
      for (int32_t len = n; len > 1;) {
        const int32_t half = len >> 1;
        b0 = b0[half].x <= v0 ? b0 + half : b0;
        b1 = b1[half].x <= v1 ? b1 + half : b1;
        b2 = b2[half].x <= v2 ? b2 + half : b2;
        b3 = b3[half].x <= v3 ? b3 + half : b3;
        len -= half;
      }
      places[j] = int32_t(b0 - a) + int32_t(b0[0].x <= v0);
      places[j + 1] = int32_t(b1 - a) + int32_t(b1[0].x <= v1);
      places[j + 2] = int32_t(b2 - a) + int32_t(b2[0].x <= v2);
      places[j + 3] = int32_t(b3 - a) + int32_t(b3[0].x <= v3);
    }
  }
  for (; j < count; ++j) {
    const int32_t v = fresh[j].x;
    int32_t lo = 0;
    if (n > 0) {
      const ActiveEntry* base = a;
      for (int32_t len = n; len > 1;) {
        const int32_t half = len >> 1;
        base = base[half].x <= v ? base + half : base;
        len -= half;
      }
      lo = int32_t(base - a) + int32_t(base[0].x <= v);
    }
    places[j] = lo;
  }
  int32_t old = n;  // Old entries [0, old) are still in their first places.
  for (j = count - 1; j >= 0; --j) {
    const int32_t lo = places[j];
    if (old > lo) std::memmove(a + lo + j + 1, a + lo, sizeof(ActiveEntry) * size_t(old - lo));
    a[lo + j] = fresh[j];
    old = lo;
  }
  activeCount = n + count;
  activeSorted = true;
}

// ---- Active fills ----

void Rasterizer::InsertActiveFill(FillRecord* fill) {
  fillArrayOn_ = false;
  FillRecord* prev = nullptr;
  FillRecord* p = activeFills;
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

void Rasterizer::RemoveActiveFill(FillRecord* fill) {
  fillArrayOn_ = false;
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

namespace {
// An opaque fill outside any mask hides every change beneath it.
inline bool Hides(const FillRecord* p) {
  return !p->transparent && p->clipLink == 0 && !IsMask(p);
}

// The active list is in decreasing stamp order: a new fill goes below every
// fill of its own or a higher stamp. Returns the fill it goes above (null at
// the end) and sets `prev` to the one it goes below (null at the head).
[[gnu::always_inline]] inline FillRecord* PlaceByStamp(FillRecord* head, uint64_t stamp, FillRecord*& prev) {
  prev = nullptr;
  FillRecord* p = head;
  while (p && p->layerStamp >= stamp) {
    prev = p;
    p = p->activeLink;
  }
  return p;
}
}  // namespace

bool Rasterizer::ChangeVisible(const FillRecord* fill) const {
  // A mask opens and closes content at any layer.
  if (IsMask(fill)) return true;
  for (const FillRecord* p = activeFills; p && p != fill && p->layerStamp >= fill->layerStamp;
       p = p->activeLink) {
    if (Hides(p)) return false;
  }
  return true;
}

// The difference of the two states: a fill changed by one sub-row and not
// (yet) by the other is in it. Past kMaxStateDiff fills it is given up for
// the rest of the sub-row.
[[gnu::always_inline]] inline void Rasterizer::ToggleStateDiff(const FillRecord* fill, int32_t& diff) {
  for (int32_t i = 0; i < diff; ++i) {
    if (stateDiff_[i] == fill) {
      stateDiff_[i] = stateDiff_[--diff];
      return;
    }
  }
  if (diff == kMaxStateDiff) {
    diff = -1;
    return;
  }
  stateDiff_[diff++] = fill;
}

// One change of the active list: logged, and taken into the difference. The
// sub-row above's changes are taken in while they lie left of x or touch a
// fill the states differ on: whatever order they are taken in, the
// difference stays exact.
inline void Rasterizer::NoteChange(const FillRecord* fill, int32_t x, FillRecord* prev) {
  // The members are read before the log is written: the stores could alias
  // them, and reading them again after each one costs more than the walk.
  StackLog& log = *log_;
  const StackLog& above = *aboveLog_;
  int32_t diff = diffCount_;
  int32_t cursor = aboveCursor_;
  const int32_t aboveCount = above.count;
  const int32_t count = log.count;
  if (count < kStackLogSize) {
    log.count = count + 1;
    spanSlot_ = &log.entries[count].span;
#if QVX_RASTER_SSE2 && UINTPTR_MAX == UINT64_MAX
    // Two stores instead of four: every crossing writes one, beside the
    // spans' stores.
    static_assert(sizeof(StackLogEntry) == 32 && offsetof(StackLogEntry, fill) == 8 &&
                      offsetof(StackLogEntry, span) == 16 && offsetof(StackLogEntry, prev) == 24,
                  "two 16-byte halves");
    __m128i* to = reinterpret_cast<__m128i*>(&log.entries[count]);
    _mm_storeu_si128(to, _mm_set_epi64x(int64_t(reinterpret_cast<uintptr_t>(fill)), int64_t(uint32_t(x))));
    _mm_storeu_si128(to + 1, _mm_set_epi64x(int64_t(reinterpret_cast<uintptr_t>(prev)), 0));
#else
    log.entries[count] = StackLogEntry{x, fill, nullptr, prev};
#endif
  } else {
    log.full = true;
    spanSlot_ = &spareSpanSlot_;
  }
  if (diff < 0) {
    copySource_ = nullptr;
    return;
  }
  // Mostly the states agree and the sub-row above's next change is this
  // fill's: taking both in leaves the difference empty.
  if (diff == 0 && cursor < aboveCount && above.entries[cursor].fill == fill)
    ++cursor;
  else
    ToggleStateDiff(fill, diff);
  while (diff >= 0 && cursor < aboveCount) {
    const StackLogEntry& e = above.entries[cursor];
    if (e.x >= x) {
      bool differs = false;
      for (int32_t i = 0; i < diff; ++i) differs |= stateDiff_[i] == e.fill;
      if (!differs) break;
    }
    ToggleStateDiff(e.fill, diff);
    ++cursor;
  }
  diffCount_ = diff;
  aboveCursor_ = cursor;
  copySource_ = diff == 0 && cursor > 0 ? above.entries[cursor - 1].span : nullptr;
}

// A fill is on the active list exactly while its state is not 0, so the
// changes are read from the states. A second change at the same crossing
// flushes a span of no width, or one whose stack the first change did not
// touch (that change was hidden): its stack is still the logged state's.
void Rasterizer::LoggedCrossing(ActiveEdge* e, int32_t rule) {
  LoggedStep(e, rule);
}

[[gnu::always_inline]] inline void Rasterizer::LoggedStep(ActiveEdge* e, int32_t rule) {
  FillRecord* fill0 = e->fill0;
  FillRecord* fill1 = e->fill1;
  const int32_t x = e->x;
  const bool on0 = fill0 && fill0->activeState != 0;
  const bool on1 = fill1 && fill1->activeState != 0;
  FillRecord* place0 = nullptr;
  FillRecord* place1 = nullptr;
  if (rule == 2) {
    // As NonZero.
    if (fill0) {
      const int32_t count = fill0->activeState;
      if (count != 0 && count == -e->direction)
        LoggedRemove(fill0, x);
      else if (count == 0)
        place0 = LoggedInsert(fill0, x);
      fill0->activeState = count + e->direction;
    }
  } else {
    // As EvenOdd (fill0) and BothFills.
    if (fill0) place0 = LoggedToggle(fill0, x);
    if (rule == 0 && fill1) place1 = LoggedToggle(fill1, x);
  }
  if (!logging_) return;
  if (fill0 && (fill0->activeState != 0) != on0) NoteChange(fill0, x, place0);
  if (rule == 0 && fill1 && (fill1->activeState != 0) != on1) NoteChange(fill1, x, place1);
}

// The fills above the place of a change are those of greater or equal
// stamp; the topmost hiding fill tells whether one of them hides it.
//
// The sub-row above mostly inserted the same fill at the same place, found
// by its log entry near the cursor: a place is right when the fill before
// it is on the list (its state is not 0) with a stamp at least the fill's
// and the one after it has a lower stamp (the list is in stamp order), so
// only a wrong guess walks the list.
[[gnu::always_inline]] inline FillRecord* Rasterizer::LoggedInsert(FillRecord* fill, int32_t x) {
  const uint64_t stamp = fill->layerStamp;
  FillRecord* prev = nullptr;
  FillRecord* p = nullptr;
  bool placed = false;
  if (logging_) {
    const StackLog& above = *aboveLog_;
    const int32_t c = aboveCursor_;
    const StackLogEntry* guess = nullptr;
    if (c < above.count && above.entries[c].fill == fill)
      guess = &above.entries[c];
    else if (c > 0 && above.entries[c - 1].fill == fill)
      guess = &above.entries[c - 1];
    else if (c + 1 < above.count && above.entries[c + 1].fill == fill)
      guess = &above.entries[c + 1];
    if (guess) {
      FillRecord* before = guess->prev;
      FillRecord* after = before ? before->activeLink : activeFills;
      if ((!before || (before->activeState != 0 && before->layerStamp >= stamp)) &&
          (!after || after->layerStamp < stamp)) {
        prev = before;
        p = after;
        placed = true;
        ++guessedPlaces_;
      } else {
        ++wrongGuesses_;
      }
    }
  }
  if (!placed) p = PlaceByStamp(activeFills, stamp, prev);
  const bool visible = !topHider_ || topHider_->layerStamp < stamp;
  if (visible || IsMask(fill)) LoggedFlushSpan(x);
  fill->activeLink = p;
  fill->activePrev = prev;
  if (p) p->activePrev = fill;
  if (prev)
    prev->activeLink = fill;
  else
    activeFills = fill;
  if (Hides(fill) && (!topHider_ || stamp > topHider_->layerStamp)) topHider_ = fill;
  return prev;
}

[[gnu::always_inline]] inline void Rasterizer::LoggedRemove(FillRecord* fill, int32_t x) {
  const uint64_t stamp = fill->layerStamp;
  bool visible = true;
  if (topHider_ && topHider_ != fill) {
    const uint64_t top = topHider_->layerStamp;
    if (top > stamp) {
      visible = false;
    } else if (top == stamp) {
      // Equal stamps: the list order decides.
      for (const FillRecord* p = activeFills; p && p != fill; p = p->activeLink) {
        if (p->layerStamp >= stamp && Hides(p)) visible = false;
      }
    }
  }
  if (visible || IsMask(fill)) LoggedFlushSpan(x);
  FillRecord* prev = fill->activePrev;
  FillRecord* next = fill->activeLink;
  if (prev)
    prev->activeLink = next;
  else
    activeFills = next;
  if (next) next->activePrev = prev;
  fill->activeLink = nullptr;
  fill->activePrev = nullptr;
  if (fill == topHider_) {
    FillRecord* p = next;
    while (p && !Hides(p)) p = p->activeLink;
    topHider_ = p;
  }
}

[[gnu::always_inline]] inline FillRecord* Rasterizer::LoggedToggle(FillRecord* fill, int32_t x) {
  if (fill->activeState) {
    LoggedRemove(fill, x);
    fill->activeState = 0;
    return nullptr;
  }
  FillRecord* place = LoggedInsert(fill, x);
  fill->activeState = 1;
  return place;
}

// One walk finds both the place by layer and whether the change is seen
// (the list is in decreasing stamp order, so the fills above the place are
// exactly those ChangeVisible looks at).
[[gnu::always_inline]] inline void Rasterizer::InsertActiveFillAt(FillRecord* fill, int32_t x) {
  const uint64_t stamp = fill->layerStamp;
  bool visible = true;
  FillRecord* prev = nullptr;
  FillRecord* p = activeFills;
  while (p && p->layerStamp >= stamp) {
    if (Hides(p)) visible = false;
    prev = p;
    p = p->activeLink;
  }
  if (visible || IsMask(fill)) FlushSpan(x);
  fill->activeLink = p;
  if (prev)
    prev->activeLink = fill;
  else
    activeFills = fill;
}

[[gnu::always_inline]] inline void Rasterizer::RemoveActiveFillAt(FillRecord* fill, int32_t x) {
  const uint64_t stamp = fill->layerStamp;
  bool visible = true;
  FillRecord* prev = nullptr;
  FillRecord* p = activeFills;
  for (; p && p != fill; prev = p, p = p->activeLink) {
    if (p->layerStamp >= stamp && Hides(p)) visible = false;
  }
  if (visible || IsMask(fill)) FlushSpan(x);
  if (!p) return;
  if (prev)
    prev->activeLink = p->activeLink;
  else
    activeFills = p->activeLink;
  p->activeLink = nullptr;
}

namespace {
// The length of the prefix of the n stamps (decreasing) at a that are at or
// above s (or, with kAbove, above it). Without branches on the data: the
// places are random.
template <bool kAbove>
inline int32_t StampPrefix(const uint64_t* a, int32_t n, uint64_t s) {
  if (n == 0) return 0;
  const uint64_t* base = a;
  while (n > 1) {
    const int32_t half = n >> 1;
    base = (kAbove ? base[half] > s : base[half] >= s) ? base + half : base;
    n -= half;
  }
  return int32_t(base - a) + int32_t(kAbove ? base[0] > s : base[0] >= s);
}

// Entries [k, count) of a one place up / entries [k + 1, count) one place
// down, in place (8-byte entries). Inline: the lists are short, a library
// call costs more than the move.
template <typename T>
inline void OpenGap(T* a, int32_t k, int32_t count) {
  static_assert(sizeof(T) == 8, "8-byte entries");
#if QVX_RASTER_SSE2
  int32_t i = count - 2;
  for (; i >= k; i -= 2)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i + 1), _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)));
  if (i + 1 == k) a[k + 1] = a[k];
#else
  std::memmove(a + k + 1, a + k, sizeof(T) * size_t(count - k));
#endif
}

template <typename T>
inline void CloseGap(T* a, int32_t k, int32_t count) {
  static_assert(sizeof(T) == 8, "8-byte entries");
#if QVX_RASTER_SSE2
  int32_t i = k;
  for (; i + 2 < count; i += 2)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 1)));
  if (i + 1 < count) a[i] = a[i + 1];
#else
  std::memmove(a + k, a + k + 1, sizeof(T) * size_t(count - k - 1));
#endif
}
}  // namespace

// The span up to x, as FlushSpan paints it (the list holds fills when the
// arrays do).
inline void Rasterizer::FlushArraySpan(int32_t x) {
  int32_t x0 = previousX;
  previousX = x;
  if (fillCount_ == 0) return;
  int32_t x1 = x;
  if (x0 < deviceClip.xmin) x0 = deviceClip.xmin;
  if (x1 > deviceClip.xmax) x1 = deviceClip.xmax;
  if (x0 >= x1) return;
  // No masks: every fill shows down to the first that hides the rest.
  const int32_t n = firstHider_ < fillCount_ ? firstHider_ + 1 : fillCount_;
  FillRecord* top = fillArray_[0];
  if (top->transparent || !top->spanRoutine)
    ComposeSpan(x0, x1, fillArray_, n);
  else
    top->spanRoutine(top, x0, x1);
}

// The same changes on the arrays and the list (once the arrays are off, on
// the list alone). The fills above a place are those before its index, so
// the span shows the change unless the first hider lies above it.
void Rasterizer::InsertArrayFill(FillRecord* fill, int32_t x) {
  if (!fillArrayOn_) {
    InsertActiveFillAt(fill, x);
    return;
  }
  const uint64_t stamp = fill->layerStamp;
  const int32_t count = fillCount_;
  // The first index whose stamp is below the fill's (stamps decrease).
  const int32_t k = StampPrefix<false>(fillStamps_, count, stamp);
  if (firstHider_ >= k || IsMask(fill)) FlushArraySpan(x);
  fill->activeLink = k < count ? fillArray_[k] : nullptr;
  if (k > 0)
    fillArray_[k - 1]->activeLink = fill;
  else
    activeFills = fill;
  // Under a mask or a clipped fill the spans gather their stacks by walking
  // the list (ClipOpen): the arrays are off.
  if (count == kFillArrayRoom || IsMask(fill) || fill->clipLink != 0) {
    fillArrayOn_ = false;
    return;
  }
  OpenGap(fillArray_, k, count);
  OpenGap(fillStamps_, k, count);
  fillArray_[k] = fill;
  fillStamps_[k] = stamp;
  fillCount_ = count + 1;
  if (k <= firstHider_) firstHider_ = Hides(fill) ? k : firstHider_ + 1;
}

void Rasterizer::RemoveArrayFill(FillRecord* fill, int32_t x) {
  if (!fillArrayOn_) {
    RemoveActiveFillAt(fill, x);
    return;
  }
  const uint64_t stamp = fill->layerStamp;
  const int32_t count = fillCount_;
  // The fill is among those of its own stamp, from the first index whose
  // stamp is not above it; where it is missing, k ends past the fills of a
  // stamp not below it, as the list walk would have looked.
  int32_t k = StampPrefix<true>(fillStamps_, count, stamp);
  while (k < count && fillArray_[k] != fill && fillStamps_[k] == stamp) ++k;
  if (firstHider_ >= k || IsMask(fill)) FlushArraySpan(x);
  if (k == count || fillArray_[k] != fill) return;
  if (k > 0)
    fillArray_[k - 1]->activeLink = fill->activeLink;
  else
    activeFills = fill->activeLink;
  fill->activeLink = nullptr;
  CloseGap(fillArray_, k, count);
  CloseGap(fillStamps_, k, count);
  fillCount_ = count - 1;
  if (k < firstHider_) {
    --firstHider_;
  } else if (k == firstHider_) {
    int32_t h = k;
    while (h < fillCount_ && !Hides(fillArray_[h])) ++h;
    firstHider_ = h;
  }
}

// ---- Paints of plain fills only ----

// The walk keeps the active list's head and the last flushed x in locals
// (`head`, `lastX`), written back at its end: as members they were
// reloaded after every store to a fill.

// The span up to x shows the top fill alone.
template <int kCells>
[[gnu::always_inline]] inline void Rasterizer::FlushPlainSpan(FillRecord* head, int32_t& lastX, int32_t x) {
  int32_t x0 = lastX;
  lastX = x;
  const FillRecord* top = head;
  if (!top) return;
  if constexpr (kCells) {
#if QVX_RASTER_SSE2
    // The sub-row has its block (the walk only emits then).
    const int32_t a = x0 < clip.xmin ? clip.xmin : x0;
    const int32_t b = x > clip.xmax ? clip.xmax : x;
    if (a >= b) return;
    uint64_t colourBits;
    std::memcpy(&colourBits, &top->color, 8);
    colourBits = (colourBits & 0x0000FFFFFFFFFFFFull) | 0x00FF000000000000ull;
    // The usual factor with its constants folded in. No partial marks: an
    // opaque span gives each pixel it touches an alpha sum of at least 255
    // (one sample), which the sum's shift never brings to 0, so the mark
    // could not change how it is painted.
    AddCellSpanAt<kCells>(a, b, colourBits);
#endif
  } else {
    int32_t x1 = x;
    if (x0 < deviceClip.xmin) x0 = deviceClip.xmin;
    if (x1 > deviceClip.xmax) x1 = deviceClip.xmax;
    if (x0 >= x1) return;
    // The pixels the plain routine writes (every pattern row is this value),
    // stored here: most spans of such rows are a few pixels, and the call
    // and its set-up cost more than the stores.
    const uint32_t v = top->solid.pattern[0][0];
    uint8_t* p = row + 4 * size_t(x0);
#if QVX_RASTER_SSE2
    if (x1 - x0 >= 4) {
      // Four pixels per store: the first four and the last four (which may
      // overlap), then those between for spans of more than eight, none
      // past the last four.
      const __m128i w = _mm_set1_epi32(int32_t(v));
      uint8_t* const last = p + 4 * size_t(x1 - x0) - 16;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), w);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(last), w);
      for (p += 16; p < last; p += 32) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), w);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 < last ? p + 16 : last), w);
      }
      return;
    }
    // One to three pixels: the first, the middle and the last, without a
    // loop whose count changes from span to span.
    const size_t n = size_t(x1 - x0);
    std::memcpy(p, &v, 4);
    std::memcpy(p + 4 * (n >> 1), &v, 4);
    std::memcpy(p + 4 * (n - 1), &v, 4);
#else
    for (; x0 < x1; ++x0, p += 4) std::memcpy(p, &v, 4);
#endif
  }
}

// Every fill hides what lies beneath it, so a change shows exactly when
// no fill of the same or a higher layer is active before it.
template <int kCells>
[[gnu::always_inline]] inline void Rasterizer::InsertPlainFill(FillRecord*& head, int32_t& lastX, FillRecord* fill,
                                                               int32_t x) {
  FillRecord* prev;
  FillRecord* p = PlaceByStamp(head, fill->layerStamp, prev);
  fill->activeLink = p;
  if (prev) {
    prev->activeLink = fill;
  } else {
    FlushPlainSpan<kCells>(head, lastX, x);
    head = fill;
  }
}

template <int kCells>
[[gnu::always_inline]] inline void Rasterizer::RemovePlainFill(FillRecord*& head, int32_t& lastX, FillRecord* fill,
                                                               int32_t x) {
  FillRecord* p = head;
  if (p == fill) {
    FlushPlainSpan<kCells>(head, lastX, x);
    head = fill->activeLink;
    fill->activeLink = nullptr;
    return;
  }
  const uint64_t stamp = fill->layerStamp;
  bool above = false;
  FillRecord* prev = nullptr;
  for (; p && p != fill; prev = p, p = p->activeLink) above |= p->layerStamp >= stamp;
  if (!above) FlushPlainSpan<kCells>(head, lastX, x);
  if (!p) return;
  prev->activeLink = p->activeLink;
  p->activeLink = nullptr;
}

template <int kCells>
[[gnu::always_inline]] inline void Rasterizer::TogglePlainFill(FillRecord*& head, int32_t& lastX, FillRecord* fill,
                                                               int32_t x) {
  if (!fill) return;
  if (fill->activeState) {
    RemovePlainFill<kCells>(head, lastX, fill, x);
    fill->activeState = 0;
  } else {
    InsertPlainFill<kCells>(head, lastX, fill, x);
    fill->activeState = 1;
  }
}

// A fill turned on at x0 and off at x1 by two crossings in a row: the span
// between shows it where it goes on top (the list walk would insert it as
// the head and remove it as the head), else nothing.
template <int kCells>
[[gnu::always_inline]] inline void Rasterizer::PlainPair(FillRecord* head, int32_t& lastX, FillRecord* fill, int32_t x0,
                                                         int32_t x1) {
  if (!head || head->layerStamp < fill->layerStamp) {
    FlushPlainSpan<kCells>(head, lastX, x0);
    FlushPlainSpan<kCells>(fill, lastX, x1);
  }
}

// Puts t at the end of the x-ordered entries [list, out), the last of which
// has a greater x, moving those of greater x up one place. Most move fewer
// than four places: those are put without branches on how far (as
// SortMovingEntries does).
namespace {
[[gnu::always_inline]] inline void PlaceInOrder(ActiveEntry* list, ActiveEntry* out, ActiveEntry t) {
  const int32_t x = t.x;
#if QVX_RASTER_SSE2
  static_assert(sizeof(ActiveEntry) == 16, "entries of one vector");
  if (out - list >= 4 && out[-4].x <= x) {
    __m128i* v = reinterpret_cast<__m128i*>(out);
    const __m128i m2 = _mm_set1_epi32(-int32_t(out[-2].x > x));
    const __m128i m3 = _mm_set1_epi32(-int32_t(out[-3].x > x));
    const __m128i tv = _mm_set_epi64x(int64_t(reinterpret_cast<uintptr_t>(t.edge)), int64_t(uint32_t(x)));
    const __m128i e1 = _mm_loadu_si128(v - 1);
    const __m128i e2 = _mm_loadu_si128(v - 2);
    const __m128i e3 = _mm_loadu_si128(v - 3);
    auto pick = [](__m128i m, __m128i yes, __m128i no) {
      return _mm_or_si128(_mm_and_si128(m, yes), _mm_andnot_si128(m, no));
    };
    _mm_storeu_si128(v, e1);
    _mm_storeu_si128(v - 1, pick(m2, e2, tv));
    _mm_storeu_si128(v - 2, pick(m3, e3, pick(m2, tv, e2)));
    _mm_storeu_si128(v - 3, pick(m3, tv, e3));
    return;
  }
#endif
  ActiveEntry* p = out;
  do {
    *p = p[-1];
    --p;
  } while (p != list && p[-1].x > x);
  *p = t;
}
}  // namespace

// ScanEdges with the built-in rules on plain fills. kCells: 0 at factor 1,
// where the spans are written as they are found; else the factor (2 or 4)
// of the sub-rows whose spans go into the cells, a constant in each copy.
template <int kCells>
void Rasterizer::ScanPlainEdges(int32_t y) {
  bool emit = true;
  if constexpr (kCells)
    emit = BeginSubRow(y & (aaFactor - 1));
  else
    PrepareRow(y);
  ClearActiveFills();
  FillRecord* head = nullptr;
  int32_t lastX = previousX;

  const bool exact = !kCells && aaFactor == 1;  // Cell rows are sub-rows (factor 2 or 4).
  ActiveEntry* list = activeList;
  const int32_t n = activeCount;
  // The entries past the last name an empty edge, so the look-ahead needs
  // no bounds.
  if (list)
    for (int32_t k = 0; k < kListAhead; ++k) list[n + k] = ActiveEntry{0, &lookAheadEdge_};
  int32_t kept = 0;
  bool sorted = true;
  int32_t previous = INT32_MIN;
  if (!emit) {
    // No block for the sub-row: the edges only advance.
    for (int32_t i = 0; i < n; ++i) AdvanceEdge(list[i].edge, y, exact, list, kept, previous, sorted);
    activeCount = kept;
    activeSorted = sorted;
    return;
  }
  // The walk's own copy of AdvanceEdge: an output cursor instead of the
  // count and the list, and the order check folded into one flag, so the
  // loop's state stays in registers.
  const int32_t next = y + 1;
  ActiveEntry* out = list;
  const ActiveEntry* const end = list + n;
  int32_t unsorted = 0;
  // Where ties cannot show, the entries are sorted by x alone while stepped
  // (sub-rows move them little: there the sort's pass is cheaper).
  const bool inOrder = !kCells && tieFree_;
  // Steps an edge to the next sub-row and keeps it, or frees it.
  auto advance = [&](ActiveEdge* e) {
    if (next < e->lastY) {
      if constexpr (kCells) {
        if (e->isLine) {
          e->x16 += e->slope;
          e->x = RoundX(e->x16);
        } else {
          StepCurveSubRow(e, next);
        }
      } else {
        StepEdge(e, next, exact);
      }
      const int32_t stepped = e->x;
      if (!kCells && stepped >= previous) {
        previous = stepped;
        out->x = stepped;
        out->edge = e;
      } else if (inOrder) {
        // Kept in x order as it goes: the entries kept so far lie behind
        // the read position, so moving them up touches nothing unread. The
        // last one keeps the greatest x.
        PlaceInOrder(list, out, ActiveEntry{stepped, e});
      } else {
        unsorted |= stepped < previous;
        previous = stepped;
        out->x = stepped;
        out->edge = e;
      }
      ++out;
    } else {
      DropActiveEdge(e);
    }
  };
  for (const ActiveEntry* in = list; in != end; ++in) {
    ActiveEdge* e = in->edge;
    __builtin_prefetch(in[8].edge);
    __builtin_prefetch(in[2].edge->fill0, 1);
    const EdgeRuleRoutine rule = e->rule;
    if (rule == RuleNonZero) {
      FillRecord* fill = e->fill0;
      if (fill) {
        const int32_t count = fill->activeState;
        ActiveEdge* e1 = in[1].edge;
        if (count == 0 && e1->fill0 == fill && e1->rule == RuleNonZero && e1->direction == -e->direction) {
          // The next crossing turns the fill off again: its one span, shown
          // when it goes on top, without changing the list.
          PlainPair<kCells>(head, lastX, fill, e->x, e1->x);
          advance(e);
          advance(e1);
          ++in;
          continue;
        }
        if (count != 0 && count == -e->direction)
          RemovePlainFill<kCells>(head, lastX, fill, e->x);
        else if (count == 0)
          InsertPlainFill<kCells>(head, lastX, fill, e->x);
        fill->activeState = count + e->direction;
      }
    } else if (rule == RuleEvenOdd) {
      TogglePlainFill<kCells>(head, lastX, e->fill0, e->x);
    } else if (rule == RuleBothFills) {
      TogglePlainFill<kCells>(head, lastX, e->fill0, e->x);
      TogglePlainFill<kCells>(head, lastX, e->fill1, e->x);
    } else if (rule) {
      activeFills = head;
      previousX = lastX;
      rule(this, e);
      head = activeFills;
      lastX = previousX;
    }
    advance(e);
  }
  activeFills = head;
  previousX = lastX;
  activeCount = int32_t(out - list);
  activeSorted = unsorted == 0;
}

bool Rasterizer::ClipOpen(uintptr_t clipLink) const {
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
    clipLink = mask->clipLink;
  }
  return true;
}

inline int32_t Rasterizer::CollectVisible(FillRecord** out, int32_t max, bool* anyTransparent,
                                          uint32_t* kinds) const {
  int32_t n = 0;
  for (FillRecord* p = activeFills; p; p = p->activeLink) {
    if (IsMask(p)) continue;
    if (p->clipLink != 0 && !ClipOpen(p->clipLink)) continue;
    out[n < max ? n++ : max - 1] = p;
    *kinds |= p->kind;
    if (!p->transparent) return n;
    *anyTransparent = true;
  }
  return n;
}

// ---- Coverage at factors 2 and 4 ----

// Starts recording sub-row `index` of the current device row; false when the
// row has no block to record into.
bool Rasterizer::BeginSubRow(int32_t index) {
  if (!coverageBlocks) {
    void* memory = coveragePool_.Alloc();
    if (!memory) {
      subRow = -1;
      return false;
    }
    coverageBlocks = coverageTail = new (memory) CoverageBlock();
  }
  subRow = index;
  subRows[index] = CoverageSubRow{coverageTail, coverageTail->used, 0};
  return true;
}

// Rows of shallow stacks gain nothing from the log: a sub-row logs while
// the one before it recorded a quarter of its spans or more with three
// fills or more (their colours are composed from every fill).
void Rasterizer::BeginStackLog(bool recording) {
  const bool log = stackLogPaint_ && recording && subRowDeep_ * 4 >= subRowSpans_;
  subRowSpans_ = subRowDeep_ = 0;
  std::swap(log_, aboveLog_);
  log_->count = 0;
  log_->full = false;
  // The log above points at spans of this device row or of the one above,
  // whose blocks are kept while this row is recorded.
  diffCount_ = log && aboveLogged_ ? 0 : -1;
  // Only a followed log is read (its fills are this paint's).
  if (diffCount_ < 0) aboveLog_->count = 0;
  aboveCursor_ = 0;
  copySource_ = nullptr;
  spanSlot_ = &spareSpanSlot_;
  logging_ = log;
  aboveLogged_ = log;
}

namespace {

// The colour of a stack at one device column (bitmap and gradient fills sampled there).
Color16 StackColour(const CoverageSpan* span, int32_t column) {
  if (span->flat) return span->colour;
  const int32_t n = span->count;
  FillRecord* const* fills = span->Fills();
  FillRecord* top = fills[0];
  if (n == 1 && !top->transparent) {
    Color16 colour = top->kind == FillRecord::kSolid ? top->color : top->PixelColor(column);
    colour.alpha = 255;
    return colour;
  }
  Color16 colour{};
  for (int32_t i = n - 1; i >= 0; --i) {
    FillRecord* fill = fills[i];
    const Color16 c = fill->kind == FillRecord::kSolid ? fill->color : fill->PixelColor(column);
    Over(c, colour);
  }
  return colour;
}

bool SameStack(const CoverageSpan* a, const CoverageSpan* b) {
  if (a->stack == b->stack) return true;
  if (a->count != b->count) return false;
  FillRecord* const* fa = a->Fills();
  FillRecord* const* fb = b->Fills();
  for (int32_t i = 0; i < a->count; ++i)
    if (fa[i] != fb[i]) return false;
  return true;
}

}  // namespace

// The colour of an all-solid stack, as SumColour composes it. The bottom
// fill goes over nothing, which leaves it as it is.
inline Color16 Rasterizer::SolidStackColour(FillRecord* const* fills, int32_t n) {
  const FillRecord* top = fills[0];
  if (n == 1 && !top->transparent) {
    Color16 colour = top->color;
    colour.alpha = 255;
    return colour;
  }
  if (n <= 2) {
    Color16 colour = fills[n - 1]->color;
    if (n == 2) Over(top->color, colour);
    return colour;
  }
  return DeepStackColour(fills, n);
}

// Kept out of line so the crossing path stays small. The blends are one
// dependent chain; in lanes each takes a few instructions (BlendOver's
// arithmetic: k = 256 - alpha saturated at 0, and the lanes kept whole at
// alpha 0, where k << 8 would wrap).
Color16 Rasterizer::DeepStackColour(FillRecord* const* fills, int32_t n) {
#if QVX_RASTER_SSE2
  static_assert(sizeof(Color16) == 8, "four 16-bit lanes");
  const __m128i k256 = _mm_set1_epi16(256);
  __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&fills[n - 1]->color));
  for (int32_t i = n - 2; i >= 0; --i) {
    const __m128i colour = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&fills[i]->color));
    const __m128i k = _mm_subs_epu16(k256, _mm_shufflelo_epi16(colour, 0xFF));
    a = _mm_add_epi16(_mm_add_epi16(colour, _mm_mulhi_epu16(a, _mm_slli_epi16(k, 8))),
                      _mm_and_si128(a, _mm_cmpeq_epi16(k, k256)));
  }
  Color16 colour;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&colour), a);
  return colour;
#else
  Color16 colour = fills[n - 1]->color;
  for (int32_t i = n - 2; i >= 0; --i) Over(fills[i]->color, colour);
  return colour;
#endif
}

// Records the span at the end of the current block as a copy of `same`, the
// span of the sub-row above whose state this sub-row holds. Every member it
// changes is read before the copy is stored (the stores could alias them).
[[gnu::always_inline]] inline void Rasterizer::CopySpanAbove(CoverageSpan* span, const CoverageSpan* same,
                                                             CoverageBlock* block, int32_t x0, int32_t x1) {
  const CoverageSpan** slot = spanSlot_;
  CoverageSubRow& row = subRows[subRow];
  const int32_t rowSpans = row.spans;
  const uint32_t used = block->used;
  const int32_t n = same->count;
  const uint32_t bytes = same->Bytes();
  const bool stacked = (n != 1) | (same->kinds != 0);
  // Moved at full size: both lie in blocks with room for the largest span,
  // and the last span above may end where this one starts.
  constexpr size_t kFull = sizeof(CoverageSpan) + sizeof(FillRecord*) * CoverageSpan::kMaxFills;
#if QVX_RASTER_SSE2
  // Every load before the first store (the two may overlap); the first 8
  // bytes (x0, x1) are set below.
  static_assert(kFull - 8 == 7 * 16, "seven 16-byte pieces");
  const __m128i* from = reinterpret_cast<const __m128i*>(reinterpret_cast<const uint8_t*>(same) + 8);
  __m128i* to = reinterpret_cast<__m128i*>(reinterpret_cast<uint8_t*>(span) + 8);
  const __m128i p0 = _mm_loadu_si128(from), p1 = _mm_loadu_si128(from + 1), p2 = _mm_loadu_si128(from + 2);
  const __m128i p3 = _mm_loadu_si128(from + 3), p4 = _mm_loadu_si128(from + 4), p5 = _mm_loadu_si128(from + 5);
  const __m128i p6 = _mm_loadu_si128(from + 6);
  _mm_storeu_si128(to, p0);
  _mm_storeu_si128(to + 1, p1);
  _mm_storeu_si128(to + 2, p2);
  _mm_storeu_si128(to + 3, p3);
  _mm_storeu_si128(to + 4, p4);
  _mm_storeu_si128(to + 5, p5);
  _mm_storeu_si128(to + 6, p6);
#else
  std::memmove(static_cast<void*>(span), same, kFull);
#endif
  span->x0 = x0;
  span->x1 = x1;
  block->used = used + bytes;
  row.spans = rowSpans + 1;
  rowStacked_ |= stacked;
  ++subRowSpans_;
  subRowDeep_ += n >= 3;
  ++copiedSpans_;
  *slot = span;
}

// kLogged: for the logged crossings, which run only in sub-rows that have
// their block, in paints that log.
template <bool kLogged>
[[gnu::always_inline]] inline void Rasterizer::EmitCoverage(int32_t x0, int32_t x1) {
  if (x0 < clip.xmin) x0 = clip.xmin;
  if (x1 > clip.xmax) x1 = clip.xmax;
  if (x0 >= x1) return;
  if (!kLogged && (subRow < 0 || !coverageTail)) return;
  constexpr uint32_t kLargest = sizeof(CoverageSpan) + sizeof(FillRecord*) * CoverageSpan::kMaxFills;
  CoverageBlock* block = coverageTail;
  if (block->used + kLargest > CoverageBlock::kBytes) {
    CoverageBlock* next = block->next;
    if (next) {
      next->used = CoverageBlock::kHeader;  // Kept from an earlier row.
    } else {
      void* memory = coveragePool_.Alloc();
      if (!memory) return;  // The span is dropped.
      next = new (memory) CoverageBlock();
      block->next = next;
    }
    coverageTail = block = next;
  }
  // Every field is set below (the colour only matters for a flat stack).
  CoverageSpan* span = reinterpret_cast<CoverageSpan*>(block->At(block->used));
  if (const CoverageSpan* same = copySource_) {
    CopySpanAbove(span, same, block, x0, x1);
    return;
  }
  bool anyTransparent = false;
  uint32_t kinds = 0;
  const int32_t n = CollectVisible(span->Fills(), CoverageSpan::kMaxFills, &anyTransparent, &kinds);
  if (n == 0) return;  // Records no sub-row: the pixel stays partly uncovered.
  span->x0 = x0;
  span->x1 = x1;
  // Numbers repeat only after 2^32 spans, far more than a row can hold;
  // the results kept by number are forgotten then.
  if (++stackNumber_ == 0) NewStackNumbers();
  span->stack = stackNumber_;
  span->count = static_cast<uint8_t>(n);
  span->transparent = anyTransparent;
  span->kinds = static_cast<uint8_t>(kinds);
  span->flat = kinds == 0;
  span->colour = kinds == 0 ? SolidStackColour(span->Fills(), n) : Color16{};
  rowStacked_ |= (n != 1) | (kinds != 0);
  block->used += span->Bytes();
  ++subRows[subRow].spans;
  if (kLogged || stackLogPaint_) {
    ++subRowSpans_;
    subRowDeep_ += n >= 3;
    *spanSlot_ = span;  // The spare slot when the sub-row does not log.
  }
}

// ---- Spans at factor 1 ----

void Rasterizer::EmitSpan(int32_t x) {
  FlushSpan(x);
}

[[gnu::always_inline]] inline void Rasterizer::FlushSpan(int32_t x) {
  const int32_t x0 = previousX;
  previousX = x;
  if (!activeFills) return;
  if (aaFactor == 1) {
    PaintSpan(x0, x);
    return;
  }
#if QVX_RASTER_SSE2
  if (cellRow_) {
    // The top fill alone shows, opaque (the colour SolidStackColour gives).
    const int32_t a = x0 < clip.xmin ? clip.xmin : x0;
    const int32_t b = x > clip.xmax ? clip.xmax : x;
    if (a >= b || subRow < 0 || !coverageTail) return;
    uint64_t colourBits;
    std::memcpy(&colourBits, &activeFills->color, 8);
    AddCellSpan(a, b, (colourBits & 0x0000FFFFFFFFFFFFull) | 0x00FF000000000000ull);
    return;
  }
#endif
  EmitCoverage<false>(x0, x);
}

// FlushSpan for the logged crossings, whose paints are supersampled and
// never take the cell rows: the span goes straight to the coverage runs.
[[gnu::always_inline]] inline void Rasterizer::LoggedFlushSpan(int32_t x) {
  const int32_t x0 = previousX;
  previousX = x;
  if (!activeFills) return;
  EmitCoverage<true>(x0, x);
}

void Rasterizer::PaintSpan(int32_t x0, int32_t x1) {
  if (x0 < deviceClip.xmin) x0 = deviceClip.xmin;
  if (x1 > deviceClip.xmax) x1 = deviceClip.xmax;
  if (x0 >= x1) return;
  FillRecord* stack[255];
  bool anyTransparent = false;
  uint32_t kinds = 0;
  const int32_t n = CollectVisible(stack, 255, &anyTransparent, &kinds);
  if (n == 0) return;  // Only masks, or fills whose mask is closed, here.
  FillRecord* top = stack[0];
  if (top->transparent || !top->spanRoutine)
    ComposeSpan(x0, x1, stack, n);
  else
    top->spanRoutine(top, x0, x1);
}

#if QVX_RASTER_SSE2
namespace {
// One plain solid fill as BlendColorRun applies it to 16-bit lanes:
// colour + (dst * k >> 8), with dst kept whole at alpha 0 (k = 256).
struct SolidLayer {
  __m128i colour;
  __m128i k8;    // k << 8 for k = 0..255, else 0.
  __m128i keep;  // All ones at alpha 0.
};

constexpr int32_t kMaxSolidLayers = 16;

// Pixels [0, n) of a 32-bit row under solid layers (bottom first), as
// Read32, each layer's ComposeSolidOver and Write32 make them, without the
// pixel buffer between them.
void ComposeSolidLayers32(uint8_t* p, int32_t n, const SolidLayer* layers, int32_t count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_set1_epi16(255);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));
    __m128i a = _mm_unpacklo_epi8(d, zero);
    __m128i b = _mm_unpackhi_epi8(d, zero);
    for (int32_t j = 0; j < count; ++j) {
      const SolidLayer& l = layers[j];
      a = _mm_add_epi16(_mm_add_epi16(l.colour, _mm_mulhi_epu16(a, l.k8)), _mm_and_si128(a, l.keep));
      b = _mm_add_epi16(_mm_add_epi16(l.colour, _mm_mulhi_epu16(b, l.k8)), _mm_and_si128(b, l.keep));
    }
    a = _mm_sub_epi16(a, _mm_subs_epu16(a, top));
    b = _mm_sub_epi16(b, _mm_subs_epu16(b, top));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * i), _mm_packus_epi16(a, b));
  }
  if (i < n) {
    // The last one to three pixels take one more pass over the layers (spans
    // are mostly a few pixels wide): pixels 0..1 in a, pixel 2 in b.
    const int32_t left = n - i;
    uint8_t* q = p + 4 * i;
    __m128i lo;
    __m128i hi = zero;
    if (left >= 2) {
      lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q));
    } else {
      uint32_t bits;
      std::memcpy(&bits, q, 4);
      lo = _mm_cvtsi32_si128(int32_t(bits));
    }
    if (left == 3) {
      uint32_t bits;
      std::memcpy(&bits, q + 8, 4);
      hi = _mm_cvtsi32_si128(int32_t(bits));
    }
    __m128i a = _mm_unpacklo_epi8(lo, zero);
    __m128i b = _mm_unpacklo_epi8(hi, zero);
    for (int32_t j = 0; j < count; ++j) {
      const SolidLayer& l = layers[j];
      a = _mm_add_epi16(_mm_add_epi16(l.colour, _mm_mulhi_epu16(a, l.k8)), _mm_and_si128(a, l.keep));
      b = _mm_add_epi16(_mm_add_epi16(l.colour, _mm_mulhi_epu16(b, l.k8)), _mm_and_si128(b, l.keep));
    }
    a = _mm_sub_epi16(a, _mm_subs_epu16(a, top));
    b = _mm_sub_epi16(b, _mm_subs_epu16(b, top));
    const __m128i out = _mm_packus_epi16(a, b);
    if (left >= 2) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(q), out);
    } else {
      const int32_t bits = _mm_cvtsi128_si32(out);
      std::memcpy(q, &bits, 4);
    }
    if (left == 3) {
      const int32_t bits = _mm_cvtsi128_si32(_mm_srli_si128(out, 8));
      std::memcpy(q + 8, &bits, 4);
    }
  }
}

// True when the n >= 1 32-bit pixels at p all hold `first` (p's first pixel).
inline bool UniformRun32(const uint8_t* p, int32_t n, uint32_t first) {
  if (n < 4) {
    for (int32_t i = 1; i < n; ++i) {
      uint32_t bits;
      std::memcpy(&bits, p + 4 * i, 4);
      if (bits != first) return false;
    }
    return true;
  }
  const __m128i want = _mm_set1_epi32(int32_t(first));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(d, want)) != 0xFFFF) return false;
  }
  if (i < n) {
    // The last block overlaps the one before it.
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * (n - 4)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(d, want)) != 0xFFFF) return false;
  }
  return true;
}

// Stores the 32-bit pixel in every lane of `value` into pixels [0, n), n >= 1.
inline void FillRun32(uint8_t* p, int32_t n, __m128i value) {
  if (n < 4) {
    const int32_t bits = _mm_cvtsi128_si32(value);
    for (int32_t i = 0; i < n; ++i) std::memcpy(p + 4 * i, &bits, 4);
    return;
  }
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * i), value);
  if (i < n) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * (n - 4)), value);
}
}  // namespace
#endif

void Rasterizer::NewStackNumbers() {
  for (UniformResult& known : uniformResults_) known = UniformResult{};
  stackNumber_ = 1;
}

void Rasterizer::ComposeSpan(int32_t x0, int32_t x1, FillRecord* const* stack, int32_t n, uint32_t stackNumber) {
  if (n <= 0 || !writer) return;
#if QVX_RASTER_SSE2
  if (direct32_ && stack[n - 1]->transparent) {
    uint8_t* p = row + 4 * size_t(x0);
    const int32_t len = x1 - x0;
    uint32_t first;
    std::memcpy(&first, p, 4);
    if (UniformRun32(p, len, first)) {
      // The same stack over the same pixel gives the same pixel: the
      // stack's runs on the rows below mostly lie over the same background.
      UniformResult& known = uniformResults_[(stackNumber * 0x9E3779B1u) >> (32 - kUniformResultBits)];
      if (stackNumber != 0 && known.stack == stackNumber && known.under == first) {
        FillRun32(p, len, _mm_set1_epi32(int32_t(known.over)));
        return;
      }
      // Every pixel of the run starts alike (the background, mostly), so all
      // end alike: one pixel goes through the layers, as ComposeSolidLayers32
      // takes them, and fills the run.
      const __m128i zero = _mm_setzero_si128();
      const __m128i k256 = _mm_set1_epi16(256);
      __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(first)), zero);
      int32_t i = n - 1;
      for (; i >= 0; --i) {
        const FillRecord* fill = stack[i];
        if (fill->composeRoutine != ComposeSolidOver) break;
        const __m128i colour = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&fill->color));
        const __m128i alpha = _mm_shufflelo_epi16(colour, 0xFF);
        const __m128i k = _mm_subs_epu16(k256, alpha);
        a = _mm_add_epi16(_mm_add_epi16(colour, _mm_mulhi_epu16(a, _mm_slli_epi16(k, 8))),
                          _mm_and_si128(a, _mm_cmpeq_epi16(k, k256)));
      }
      if (i < 0) {
        a = _mm_sub_epi16(a, _mm_subs_epu16(a, _mm_set1_epi16(255)));
        const __m128i over = _mm_shuffle_epi32(_mm_packus_epi16(a, a), 0);
        if (stackNumber != 0) known = UniformResult{stackNumber, first, uint32_t(_mm_cvtsi128_si32(over))};
        FillRun32(p, len, over);
        return;
      }
    }
  }
  if (direct32_ && n <= kMaxSolidLayers && stack[n - 1]->transparent) {
    // Plain solid fills over the row as it stands: blended in place.
    // Set up in lanes, without branches: k = 256 - alpha saturates to 0 for
    // alpha >= 256, and k << 8 wraps to 0 for k = 256 (alpha 0), where the
    // pixel is kept whole instead.
    SolidLayer layers[kMaxSolidLayers];
    int32_t count = 0;
    const __m128i k256 = _mm_set1_epi16(256);
    for (int32_t i = n - 1; i >= 0; --i) {
      const FillRecord* fill = stack[i];
      if (fill->composeRoutine != ComposeSolidOver) break;
      static_assert(sizeof(Color16) == 8, "four 16-bit lanes");
      const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&fill->color));
      const __m128i colour = _mm_unpacklo_epi64(c, c);
      const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(colour, 0xFF), 0xFF);
      const __m128i k = _mm_subs_epu16(k256, alpha);
      SolidLayer& l = layers[count++];
      l.colour = colour;
      l.k8 = _mm_slli_epi16(k, 8);
      l.keep = _mm_cmpeq_epi16(k, k256);
    }
    if (count == n) {
      ComposeSolidLayers32(row + 4 * size_t(x0), x1 - x0, layers, count);
      return;
    }
  }
#endif
  PieceBuffer piece;
  Color16* buffer = piece.pixels();
  FillRecord* bottom = stack[n - 1];
  for (int32_t px = x0; px < x1; px += kPiece) {
    const int32_t len = x1 - px < kPiece ? x1 - px : kPiece;
    const int32_t end = px + len;
    int32_t next = n - 1;  // The next fill to apply, going up the stack.
    if (bottom->transparent) {
      if (reader)
        reader(this, px, end, buffer);
      else
        ClearPixels(buffer, len);
    } else if (bottom->highlightMode != 0) {
      ClearPixels(buffer, len);
      if (bottom->composeRoutine) bottom->composeRoutine(bottom, px, end, buffer);
      FillRecord::ApplyHighlight(bottom->highlightMode, px, deviceY, buffer, len);
      next = n - 2;
    } else if (bottom->kind != FillRecord::kSolid) {
      // Its compose routine overwrites the buffer (cleared first for one that does not).
      ClearPixels(buffer, len);
    } else {
      Color16 colour = bottom->color;
      next = n - 2;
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

void Rasterizer::PrepareRow(int32_t y) {
  deviceY = y;
  const int32_t r = bottomUp ? height - 1 - y : y;
  row = pixelBase + size_t(r) * size_t(rowBytes);
  if (errorRows) AdvanceErrorRows();
}

// A coverage run: the piece of a device row between two consecutive span
// starts or ends, with the stacks of the sub-rows that cover it, in sub-row
// order.
struct Rasterizer::RunView {
  int32_t xStart = 0;
  int32_t xEnd = 0;
  int32_t subRows = 0;
  uint32_t kinds = 0;
  bool identical = false;  // Every sub-row holds the first one's stack (set when needed).
  bool hasTransparency = false;
  const CoverageSpan* spans[4] = {};
};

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
void Rasterizer::SumColour(const RunView& run, int32_t column, uint32_t sum[4]) {
  sum[0] = sum[1] = sum[2] = sum[3] = 0;
  if (run.identical) {
    AddLanes(sum, StackColour(run.spans[0], column), uint32_t(run.subRows));
    return;
  }
  for (int32_t k = 0; k < run.subRows; ++k) AddLanes(sum, StackColour(run.spans[k], column), 1);
}

void Rasterizer::FlushPending(int32_t column, const uint32_t acc[4]) {
  const uint32_t* lanes = acc;
  if (lanes[3] == 0 || column < deviceClip.xmin || column >= deviceClip.xmax) return;
  const Color16 src = LanesToColour(lanes, aaFactor == 4 ? 4 : 2);
  if (src.alpha == 0) return;
  if (direct32_) {
    // As Read32, BlendOver and Write32 on the one pixel.
    uint8_t* p = row + 4 * size_t(column);
    Color16 pixel = src;
    if (src.alpha != 255) {
      Color16 dst;
      dst.blue = p[0];
      dst.green = p[1];
      dst.red = p[2];
      dst.alpha = p[3];
      pixel = BlendOver(src, dst);
    }
    p[0] = static_cast<uint8_t>(pixel.blue > 255 ? 255 : pixel.blue);
    p[1] = static_cast<uint8_t>(pixel.green > 255 ? 255 : pixel.green);
    p[2] = static_cast<uint8_t>(pixel.red > 255 ? 255 : pixel.red);
    p[3] = static_cast<uint8_t>(pixel.alpha > 255 ? 255 : pixel.alpha);
    return;
  }
  Color16 pixel = src;
  if (src.alpha != 255) {
    Color16 dst;
    if (reader) reader(this, column, column + 1, &dst);
    pixel = BlendOver(src, dst);
  }
  if (writer) writer(this, column, column + 1, &pixel);
}

void Rasterizer::WriteCoveredRun(const RunView& run, int32_t f, int32_t e, const uint32_t* flatSum) {
  if (f < deviceClip.xmin) f = deviceClip.xmin;
  if (e > deviceClip.xmax) e = deviceClip.xmax;
  if (f >= e) return;
  if (run.identical && run.subRows == aaFactor) {
    // Fully covered: painted as at factor 1.
    FillRecord* const* stack = run.spans[0]->Fills();
    if (run.hasTransparency || !stack[0]->spanRoutine)
      ComposeSpan(f, e, stack, run.spans[0]->count, run.spans[0]->stack);
    else
      stack[0]->spanRoutine(stack[0], f, e);
    return;
  }
  if (!writer) return;
  const int32_t shift = aaFactor >> 1;
  const bool opaque = run.subRows == aaFactor && !run.hasTransparency;
  PieceBuffer pieceBuffer;
  PieceBuffer pieceTarget;
  Color16* buffer = pieceBuffer.pixels();
  Color16* target = pieceTarget.pixels();
  uint32_t lanes[4];
  const Color16 flat = flatSum ? LanesToColour(flatSum, shift) : Color16{};
  for (int32_t px = f; px < e; px += kPiece) {
    const int32_t len = e - px < kPiece ? e - px : kPiece;
    if (!opaque) {
      if (reader)
        reader(this, px, px + len, target);
      else
        ClearPixels(target, len);
    }
    if (flatSum) {
      if (!opaque) {
        // One colour over the row as it stands.
        BlendColorRunOver(flat, target, len);
        writer(this, px, px + len, target);
        continue;
      }
      for (int32_t i = 0; i < len; ++i) buffer[i] = flat;
    } else {
      for (int32_t i = 0; i < len; ++i) {
        SumColour(run, px + i, lanes);
        buffer[i] = LanesToColour(lanes, shift);
      }
    }
    if (!opaque) BlendRunOver(buffer, target, buffer, len);
    writer(this, px, px + len, buffer);
  }
}

namespace {
// Stands for the span of a sub-row whose spans are all merged: it starts and
// ends after every real span and adds nothing to a run, so the merge can read
// every sub-row's current span without asking whether it has one.
const CoverageSpan kNoSpan = [] {
  CoverageSpan span;
  span.x0 = INT32_MAX;
  span.x1 = INT32_MAX;
  return span;
}();

// Walks the spans of one sub-row in x order.
struct SpanCursor {
  CoverageBlock* block = nullptr;
  uint32_t offset = 0;
  int32_t left = 0;
  const CoverageSpan* span = &kNoSpan;

  void Load() {
    span = &kNoSpan;
    if (left <= 0) return;
    while (block && offset >= block->used) {
      block = block->next;
      offset = CoverageBlock::kHeader;
    }
    if (!block) {
      left = 0;
      return;
    }
    span = reinterpret_cast<const CoverageSpan*>(block->At(offset));
  }
  void Advance() {
    offset += span->Bytes();
    --left;
    Load();
  }
};
}  // namespace

namespace {
// The four 32-bit colour sums of a partly covered pixel (blue, green, red,
// alpha). Kept in one register on x86-64: written lane by lane and read back
// whole, the sums stalled on every pixel.
#if QVX_RASTER_SSE2
struct LaneSums {
  __m128i v = _mm_setzero_si128();
  static LaneSums Load(const uint32_t* lanes) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes))}; }
  void Store(uint32_t* lanes) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), v); }
  void Add(const Color16& c) {
    static_assert(sizeof(Color16) == 8, "four 16-bit lanes");
    const __m128i lanes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&c));
    v = _mm_add_epi32(v, _mm_unpacklo_epi16(lanes, _mm_setzero_si128()));
  }
  // v += sum * weight, each lane modulo 2^32 as in 32-bit arithmetic.
  void AddScaled(const LaneSums& sum, uint32_t weight) {
    const __m128i w = _mm_set1_epi32(int32_t(weight));
    const __m128i even = _mm_mul_epu32(sum.v, w);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(sum.v, 32), w);
    const __m128i product =
        _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
    v = _mm_add_epi32(v, product);
  }
};
#else
struct LaneSums {
  uint32_t v[4] = {0, 0, 0, 0};
  static LaneSums Load(const uint32_t* lanes) { return {{lanes[0], lanes[1], lanes[2], lanes[3]}}; }
  void Store(uint32_t* lanes) const {
    for (int i = 0; i < 4; ++i) lanes[i] = v[i];
  }
  void Add(const Color16& c) { AddLanes(v, c, 1); }
  void AddScaled(const LaneSums& sum, uint32_t weight) {
    for (int i = 0; i < 4; ++i) v[i] += sum.v[i] * weight;
  }
};
#endif
}  // namespace

#if QVX_RASTER_SSE2
namespace {
// Source bytes of a pixel sum (lanes 0..3), as BlendPending32 makes them.
inline __m128i SumBytes(__m128i sums, int32_t shift) {
  const __m128i v = _mm_srl_epi16(sums, _mm_cvtsi32_si128(shift));
  return _mm_packus_epi16(v, v);
}

// A whole pixel's sum over the pixel as WriteCoveredRun blends it: unlike a
// partial pixel it is blended even at alpha 0.
inline void BlendWhole32(uint8_t* p, __m128i srcBytes) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i src = _mm_unpacklo_epi8(srcBytes, zero);
  uint32_t dstBits;
  std::memcpy(&dstBits, p, 4);
  const __m128i dst = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(dstBits)), zero);
  const __m128i k = _mm_sub_epi16(_mm_set1_epi16(256), _mm_shufflelo_epi16(src, 0xFF));
  // dst * k is at most 255 * 255: exact in 16 bits.
  const __m128i blended = _mm_add_epi16(src, _mm_srli_epi16(_mm_mullo_epi16(dst, k), 8));
  const int32_t out = _mm_cvtsi128_si32(_mm_packus_epi16(blended, blended));
  std::memcpy(p, &out, 4);
}

// FlushPending's in-place path for one pixel of a 32-bit target, in SSE2
// lanes: the same clamps, the same blend. Colour sums of alpha 0 paint
// nothing; at alpha 255 the blend leaves the source (dst * 1 >> 8 is 0).
inline void BlendPending32(uint8_t* p, __m128i sums, int32_t shift) {
  const __m128i v = _mm_srl_epi32(sums, _mm_cvtsi32_si128(shift));
  const __m128i words = _mm_packs_epi32(v, v);            // Lanes stay far below 2^31.
  const __m128i bytes = _mm_packus_epi16(words, words);  // min(v, 255)
  if ((uint32_t(_mm_cvtsi128_si32(bytes)) >> 24) == 0) return;
  BlendWhole32(p, bytes);
}

// Pixels [0, n) at p, all of one sum that covers them whole.
inline void PaintWholeRun32(uint8_t* p, int32_t n, __m128i srcBytes) {
  const uint32_t value = uint32_t(_mm_cvtsi128_si32(srcBytes));
  if (value == 0) return;  // Nothing over the pixels: blending leaves them.
  if ((value >> 24) == 255) {
    const __m128i v = _mm_set1_epi32(int32_t(value));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * i), v);
    for (; i < n; ++i) std::memcpy(p + 4 * i, &value, 4);
    return;
  }
  // dst * k stays below 2^16 (dst <= 255, k <= 256).
  const __m128i zero = _mm_setzero_si128();
  const __m128i src = _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(value)), zero);
  const __m128i k = _mm_sub_epi16(_mm_set1_epi16(256), _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, 0xFF), 0xFF));
  int32_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m128i dst = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 4 * i)), zero);
    const __m128i blended = _mm_add_epi16(src, _mm_srli_epi16(_mm_mullo_epi16(dst, k), 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 4 * i), _mm_packus_epi16(blended, blended));
  }
  if (i < n) BlendWhole32(p + 4 * i, srcBytes);
}
}  // namespace

inline void Rasterizer::AddCellSpan(int32_t x0, int32_t x1, uint64_t colourBits) {
  const int32_t s = aaFactor == 4 ? 2 : 1;
  const int32_t mask = aaFactor - 1;
  x0 -= clip.xmin;
  x1 -= clip.xmin;
  const int32_t q0 = x0 >> s, q1 = x1 >> s;
  const int32_t r0 = x0 & mask, r1 = x1 & mask;
  const __m128i colour = _mm_set1_epi64x(int64_t(colourBits));
  // From the first pixel on: +F * colour; this pixel: -r0 * colour. The
  // factors are spread in registers (lanes put together through memory
  // stall on the narrow stores).
  auto spread = [](int32_t v) {
    return _mm_shuffle_epi32(_mm_cvtsi32_si128(int32_t((uint32_t(v) & 0xFFFFu) * 0x00010001u)), 0);
  };
  const __m128i f = spread(aaFactor);
  const __m128i add0 = _mm_mullo_epi16(colour, _mm_unpacklo_epi64(f, spread(-r0)));
  const __m128i add1 = _mm_mullo_epi16(colour, _mm_unpacklo_epi64(_mm_sub_epi16(_mm_setzero_si128(), f), spread(r1)));
  __m128i* cell0 = reinterpret_cast<__m128i*>(cells_[q0]);
  __m128i* cell1 = reinterpret_cast<__m128i*>(cells_[q1]);
  _mm_store_si128(cell0, _mm_add_epi16(_mm_load_si128(cell0), add0));
  _mm_store_si128(cell1, _mm_add_epi16(_mm_load_si128(cell1), add1));
  cellTouched_[q0 >> 6] |= uint64_t(1) << (q0 & 63);
  cellTouched_[q1 >> 6] |= uint64_t(1) << (q1 & 63);
  cellPartial_[q0 >> 6] |= uint64_t(r0 != 0) << (q0 & 63);
  cellPartial_[q1 >> 6] |= uint64_t(r1 != 0) << (q1 & 63);
}

namespace {
// AddCellSpan's factors for factor 4, by the fraction r: (F, -r) for the
// first cell and (-F, r) for the last, four lanes each.
struct CellFactors {
  alignas(16) int16_t first[4][8];
  alignas(16) int16_t last[4][8];
};
constexpr CellFactors MakeCellFactors() {
  CellFactors t{};
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t k = 0; k < 4; ++k) {
      t.first[r][k] = 4;
      t.first[r][k + 4] = int16_t(-r);
      t.last[r][k] = -4;
      t.last[r][k + 4] = int16_t(r);
    }
  return t;
}
constexpr CellFactors kCellFactors4 = MakeCellFactors();
}  // namespace

// As AddCellSpan without the partial marks, for the walk's opaque spans (a
// copy, so the other callers' code stays as it was).
template <int32_t kFactor>
[[gnu::always_inline]] inline void Rasterizer::AddCellSpanAt(int32_t x0, int32_t x1, uint64_t colourBits) {
  static_assert(kFactor == 2 || kFactor == 4, "the cell walk's factors");
  const int32_t factor = kFactor;
  const int32_t s = factor == 4 ? 2 : 1;
  const int32_t mask = factor - 1;
  // Indexes as wide as a pointer: no widening at each use.
  const intptr_t d0 = x0 - clip.xmin, d1 = x1 - clip.xmin;
  const intptr_t q0 = d0 >> s, q1 = d1 >> s;
  const intptr_t r0 = d0 & mask, r1 = d1 & mask;
  const __m128i colour = _mm_set1_epi64x(int64_t(colourBits));
  __m128i add0, add1;
  if constexpr (kFactor == 4) {
    // The factors from a table: fewer instructions than spreading them.
    add0 = _mm_mullo_epi16(colour, _mm_load_si128(reinterpret_cast<const __m128i*>(kCellFactors4.first[r0])));
    add1 = _mm_mullo_epi16(colour, _mm_load_si128(reinterpret_cast<const __m128i*>(kCellFactors4.last[r1])));
  } else {
    // From the first pixel on: +F * colour; this pixel: -r0 * colour. The
    // factors are spread in registers (lanes put together through memory
    // stall on the narrow stores).
    auto spread = [](int32_t v) {
      return _mm_shuffle_epi32(_mm_cvtsi32_si128(int32_t((uint32_t(v) & 0xFFFFu) * 0x00010001u)), 0);
    };
    const __m128i f = spread(factor);
    add0 = _mm_mullo_epi16(colour, _mm_unpacklo_epi64(f, spread(int32_t(-r0))));
    add1 = _mm_mullo_epi16(colour, _mm_unpacklo_epi64(_mm_sub_epi16(_mm_setzero_si128(), f), spread(int32_t(r1))));
  }
  __m128i* cell0 = reinterpret_cast<__m128i*>(cells_[q0]);
  __m128i* cell1 = reinterpret_cast<__m128i*>(cells_[q1]);
  _mm_store_si128(cell0, _mm_add_epi16(_mm_load_si128(cell0), add0));
  _mm_store_si128(cell1, _mm_add_epi16(_mm_load_si128(cell1), add1));
  cellMarks_[q0] = 0x80;
  cellMarks_[q1] = 0x80;
}

namespace {
// The byte marks of 64 cells as bits, the marks cleared.
inline uint64_t TakeCellMarks(uint8_t* m) {
  __m128i* v = reinterpret_cast<__m128i*>(m);
  const uint64_t bits = uint64_t(uint32_t(_mm_movemask_epi8(_mm_load_si128(v)))) |
                        uint64_t(uint32_t(_mm_movemask_epi8(_mm_load_si128(v + 1)))) << 16 |
                        uint64_t(uint32_t(_mm_movemask_epi8(_mm_load_si128(v + 2)))) << 32 |
                        uint64_t(uint32_t(_mm_movemask_epi8(_mm_load_si128(v + 3)))) << 48;
  if (bits != 0) {
    const __m128i zero = _mm_setzero_si128();
    _mm_store_si128(v, zero);
    _mm_store_si128(v + 1, zero);
    _mm_store_si128(v + 2, zero);
    _mm_store_si128(v + 3, zero);
  }
  return bits;
}
}  // namespace

bool Rasterizer::ResolveCellRow() {
  const int32_t width = deviceClip.xmax - deviceClip.xmin;
  if (width <= 0 || width >= kCellCount) return false;
  const int32_t patternRow = deviceY & 3;
  const FillRecord* plain = nullptr;  // The last fill found plain.
  bool ok = true;
  for (int32_t k = 0; k < aaFactor && ok; ++k) {
    SpanCursor c;
    c.block = subRows[k].block;
    c.offset = subRows[k].offset;
    c.left = subRows[k].spans;
    c.Load();
    for (; c.span != &kNoSpan; c.Advance()) {
      const CoverageSpan* span = c.span;
      const FillRecord* fill = span->Fills()[0];
      uint64_t colourBits;
      static_assert(sizeof(Color16) == 8, "four 16-bit lanes");
      std::memcpy(&colourBits, &span->colour, 8);
      if (fill != plain || !span->flat || span->count != 1) {
        // Plain: painting it whole gives the blend of its colour, as its
        // partial pixels do (no highlight, lanes of 8 bits, the plain
        // routines of a 32-bit target).
        if (!span->flat || span->count != 1 || fill->highlightMode != 0 ||
            (colourBits & 0xFF00FF00FF00FF00ull) != 0) {
          ok = false;
          break;
        }
        if (fill->transparent) {
          if (fill->composeRoutine != ComposeSolidOver) ok = false;
        } else {
          const uint32_t packed = uint32_t(span->colour.alpha) << 24 | uint32_t(span->colour.red) << 16 |
                                  uint32_t(span->colour.green) << 8 | uint32_t(span->colour.blue);
          if (fill->spanRoutine != tables->solidSpanWriters[format] ||
              fill->solid.pattern[patternRow][0] != packed)
            ok = false;
        }
        if (!ok) break;
        plain = fill;
      }
      AddCellSpan(span->x0, span->x1, colourBits);
    }
  }
  if (!ok) {
    ClearCells();
    return false;
  }
  PaintCells();
  return true;
}

void Rasterizer::ClearCells() {
  const int32_t width = deviceClip.xmax - deviceClip.xmin;
  const int32_t words = width <= 0 ? 0 : (width + 1 + 63) >> 6;
  for (int32_t w = 0; w < words && w < kCellCount / 64; ++w) {
    for (uint64_t bits = cellTouched_[w] | TakeCellMarks(cellMarks_ + 64 * w); bits != 0; bits &= bits - 1)
      _mm_store_si128(reinterpret_cast<__m128i*>(cells_[w * 64 + std::countr_zero(bits)]), _mm_setzero_si128());
    cellTouched_[w] = 0;
    cellPartial_[w] = 0;
    TakeCellMarks(cellPartialMarks_ + 64 * w);
  }
}

// skip(q), asked at every touched cell q in order: -1, or the first cell
// after a stretch that is painted elsewhere (q's own part still counts).
template <typename Skip>
[[gnu::always_inline]] inline void Rasterizer::PaintCellsSkipping(Skip&& skip) {
  const int32_t cellBase = deviceClip.xmin;
  const int32_t width = deviceClip.xmax - deviceClip.xmin;
  const int32_t s = aaFactor == 4 ? 2 : 1;
  const int32_t words = (width + 1 + 63) >> 6;  // The cell after the last pixel is touched too.
  // Pixels between touched cells hold the running sum; a touched cell adds
  // its own part. Partial pixels of alpha 0 are left, as the merge leaves them.
  const int32_t shift = 2 * s;
  uint8_t* base = row + 4 * size_t(cellBase);
  __m128i running = _mm_setzero_si128();  // Lanes 0..3.
  int32_t next = 0;                       // The first pixel not yet painted.
  for (int32_t w = 0; w < words; ++w) {
    uint64_t bits = cellTouched_[w] | TakeCellMarks(cellMarks_ + 64 * w);
    const uint64_t partial = cellPartial_[w] | TakeCellMarks(cellPartialMarks_ + 64 * w);
    cellTouched_[w] = 0;
    cellPartial_[w] = 0;
    for (; bits != 0; bits &= bits - 1) {
      const int32_t bit = std::countr_zero(bits);
      const int32_t q = w * 64 + bit;
      if (q > next) PaintWholeRun32(base + 4 * size_t(next), q - next, SumBytes(running, shift));
      __m128i* cell = reinterpret_cast<__m128i*>(cells_[q]);
      const __m128i v = _mm_load_si128(cell);
      _mm_store_si128(cell, _mm_setzero_si128());
      running = _mm_add_epi16(running, v);
      next = q + 1;
      if (const int32_t to = skip(q); to >= 0) {
        next = to;
        continue;
      }
      if (q >= width) continue;  // Only ends land here.
      const __m128i sum = _mm_add_epi16(running, _mm_srli_si128(v, 8));
      if ((partial >> bit) & 1) {
        const __m128i bytes = SumBytes(sum, shift);
        if ((uint32_t(_mm_cvtsi128_si32(bytes)) >> 24) != 0) BlendWhole32(base + 4 * size_t(q), bytes);
      } else {
        BlendWhole32(base + 4 * size_t(q), SumBytes(sum, shift));
      }
    }
  }
}

void Rasterizer::PaintCells() {
  PaintCellsSkipping([](int32_t) { return -1; });
}
#else
bool Rasterizer::ResolveCellRow() {
  return false;
}
void Rasterizer::PaintCells() {}
void Rasterizer::ClearCells() {}
#endif

void Rasterizer::ResolveCoverageRow(int32_t deviceRow) {
  PrepareRow(deviceRow);
  const int32_t s = aaFactor == 4 ? 2 : 1;
  const int32_t mask = aaFactor - 1;
  const int32_t rows = aaFactor;
  LaneSums pending;
  int32_t pendingColumn = -32000;
  uint32_t lanes[4];
  uint32_t flatSum[4];
  LaneSums flatSums;

  auto flushPending = [&]() {
#if QVX_RASTER_SSE2
    if (direct32_) {
      if (pendingColumn >= deviceClip.xmin && pendingColumn < deviceClip.xmax)
        BlendPending32(row + 4 * size_t(pendingColumn), pending.v, aaFactor == 4 ? 4 : 2);
      return;
    }
#endif
    uint32_t acc[4];
    pending.Store(acc);
    FlushPending(pendingColumn, acc);
  };
  auto addPending = [&](int32_t column, const LaneSums& sum, uint32_t weight) {
    if (column != pendingColumn) {
      flushPending();
      pending = LaneSums{};
      pendingColumn = column;
    }
    pending.AddScaled(sum, weight);
  };

  // Paints one run: whole pixels straight away, partial ones added to the
  // pending pixel.
  auto resolveRun = [&](RunView& run) {
    int32_t f = run.xStart >> s;
    const int32_t e = run.xEnd >> s;
    const int32_t startFraction = run.xStart & mask;
    const int32_t endFraction = run.xEnd & mask;
    const bool flat = run.kinds == 0;
    // Whether the sub-rows agree matters for sampled stacks and for runs that
    // cover whole pixels with every sub-row.
    const bool wholePixels = f + (startFraction != 0 ? 1 : 0) < e;
    if (!run.identical && (!flat || (run.subRows == aaFactor && wholePixels))) {
      run.identical = true;
      for (int32_t k = 1; k < run.subRows && run.identical; ++k)
        run.identical = SameStack(run.spans[0], run.spans[k]);
    }
    if (flat) {
      // All solid: the sum is the same at every column.
      flatSums = LaneSums{};
      for (int32_t k = 0; k < 4; ++k) flatSums.Add(run.spans[k]->colour);  // kNoSpan adds 0.
    }
    auto sumAt = [&](int32_t column) -> LaneSums {
      if (flat) return flatSums;
      SumColour(run, column, lanes);
      return LaneSums::Load(lanes);
    };
    if (f == e) {
      addPending(f, sumAt(f), uint32_t(endFraction - startFraction));
    } else {
      if (startFraction != 0) {
        addPending(f, sumAt(f), uint32_t(aaFactor - startFraction));
        ++f;
      }
      if (f < e) {
        if (flat) flatSums.Store(flatSum);
        WriteCoveredRun(run, f, e, flat ? flatSum : nullptr);
      }
      if (endFraction != 0) addPending(e, sumAt(e), uint32_t(endFraction));
    }
  };

  // The row's blocks are kept for the next row when its last sub-row logged
  // (the next row records into the spare ones), else reused.
  auto finishRow = [&]() {
    for (CoverageSubRow& row : subRows) row = CoverageSubRow{};
    subRow = -1;
    rowStacked_ = false;
    if (aboveLogged_) std::swap(coverageBlocks, spareBlocks);
    coverageTail = coverageBlocks;
    if (coverageBlocks) coverageBlocks->used = CoverageBlock::kHeader;
  };

  if (cellRow_) {
    // The crossings added every span to the cells already.
    PaintCells();
    finishRow();
    return;
  }
  bool repeated = rows > 1 && subRows[0].spans > 0;
  for (int32_t k = 1; k < rows && repeated; ++k) {
    repeated = subRows[k].block == subRows[0].block && subRows[k].offset == subRows[0].offset &&
               subRows[k].spans == subRows[0].spans;
  }
  if (repeated) {
    // Every sub-row holds the first one's spans (rows that repeat): each span
    // is a run of all the sub-rows with one stack.
    SpanCursor c;
    c.block = subRows[0].block;
    c.offset = subRows[0].offset;
    c.left = subRows[0].spans;
    c.Load();
    for (; c.span != &kNoSpan; c.Advance()) {
      const CoverageSpan* span = c.span;
      RunView run;
      for (int32_t k = 0; k < 4; ++k) run.spans[k] = k < rows ? span : &kNoSpan;
      run.subRows = rows;
      run.kinds = span->kinds;
      run.hasTransparency = span->transparent;
      run.identical = true;
      run.xStart = span->x0;
      run.xEnd = span->x1;
      resolveRun(run);
    }
    flushPending();
    finishRow();
    return;
  }
  if (direct32_ && !rowStacked_ && ResolveCellRow()) {
    finishRow();
    return;
  }
  if (direct32_ && ResolveFlatRow()) {
    finishRow();
    return;
  }

  // All four cursors are walked whatever the factor: at factor 2 the last two
  // stay on kNoSpan, so the merge loops have a fixed count.
  SpanCursor cursors[4];
  int32_t starts[4];  // The current span of each sub-row (INT32_MAX when done).
  int32_t ends[4];
  for (int32_t k = 0; k < 4; ++k) {
    SpanCursor& c = cursors[k];
    if (k < rows) {
      c.block = subRows[k].block;
      c.offset = subRows[k].offset;
      c.left = subRows[k].spans;
      c.Load();
    }
    starts[k] = c.span->x0;
    ends[k] = c.span->x1;
  }

  // The runs are the pieces between consecutive span starts and ends of all
  // sub-rows; pieces no sub-row covers paint nothing and are skipped. Every
  // current span ends after x. The covering spans are packed in sub-row order
  // and the rest of run.spans holds kNoSpan.
  int32_t x = clip.xmin;
  for (;;) {
    RunView run;
    int32_t next = INT32_MAX;
    int32_t count = 0;
    uint32_t kinds = 0;
    uint32_t transparent = 0;
    for (int32_t k = 0; k < 4; ++k) run.spans[k] = &kNoSpan;
    for (int32_t k = 0; k < 4; ++k) {
      if (starts[k] <= x) {
        const CoverageSpan* span = cursors[k].span;
        run.spans[count++] = span;
        kinds |= span->kinds;
        transparent |= span->transparent;
        if (ends[k] < next) next = ends[k];
      } else if (starts[k] < next) {
        next = starts[k];
      }
    }
    if (next == INT32_MAX) break;
    const int32_t runStart = x;
    x = next;
    // The spans ending here, each moved to its sub-row's next span: stepping
    // only the set bits of a mask mispredicts less than a test per sub-row.
    uint32_t ending = 0;
    for (int32_t k = 0; k < 4; ++k) ending |= uint32_t(ends[k] <= x) << k;
    if (ending == 0xF) {
      // All four end together (bitmaps, rectangles): step them without the
      // mask walk, whose varying trip count mispredicts there.
      for (int32_t k = 0; k < 4; ++k) {
        SpanCursor& c = cursors[k];
        c.Advance();
        starts[k] = c.span->x0;
        ends[k] = c.span->x1;
      }
      ending = 0;
    }
    while (ending != 0) {
      const int32_t k = std::countr_zero(ending);
      ending &= ending - 1;
      SpanCursor& c = cursors[k];
      c.Advance();
      starts[k] = c.span->x0;
      ends[k] = c.span->x1;
    }
    if (count == 0) continue;
    run.subRows = count;
    run.kinds = kinds;
    run.hasTransparency = transparent != 0;
    run.xStart = runStart;
    run.xEnd = next;
    resolveRun(run);
  }
  flushPending();
  finishRow();
}

#if QVX_RASTER_SSE2
namespace {
// A stretch of a device row (AA units, whole pixels) over which every
// sub-row taken so far holds the stack of `span` whole.
struct SameStackPiece {
  int32_t x0;
  int32_t x1;
  const CoverageSpan* span;
};
// Rows with more stretches than this take the merge.
constexpr int32_t kMaxSamePieces = 512;
}  // namespace

// The merge paints a pixel that one run covers, every sub-row with the same
// stack, by composing that stack over it; every other pixel gets the sum of
// its sub-rows' colours, weighted by coverage, as the cells give it (whole
// pixels blended, partial ones left at alpha 0). The sums are linear, so the
// cells take the spans in any order; the same-stack pixels are found by
// intersecting the sub-rows' spans and are left out of the cells' paint.
bool Rasterizer::ResolveFlatRow() {
  const int32_t width = deviceClip.xmax - deviceClip.xmin;
  if (width <= 0 || width >= kCellCount) return false;
  const int32_t rows = aaFactor;
  const int32_t s = aaFactor == 4 ? 2 : 1;
  const int32_t mask = aaFactor - 1;
  auto cursorOf = [&](int32_t k) {
    SpanCursor c;
    c.block = subRows[k].block;
    c.offset = subRows[k].offset;
    c.left = subRows[k].spans;
    c.Load();
    return c;
  };
  // As AddCellSpan, the marks a byte each.
  const __m128i f = _mm_set1_epi16(int16_t(aaFactor));
  auto mark = [&](intptr_t q, intptr_t r) {
    cellMarks_[q] = 0x80;
    cellPartialMarks_[r != 0 ? q : intptr_t(kCellCount)] = 0x80;  // Else the spare byte.
  };
  // A sub-row's spans as the changes of its colour: a span that starts where
  // the one before it ends changes the colour there by one cell update
  // instead of two (the lanes wrap, but every sum read is a true one).
  auto addChange = [&](int32_t x, __m128i change) {
    const intptr_t d = x - clip.xmin;
    const intptr_t q = d >> s, r = d & mask;
    const __m128i factors = _mm_unpacklo_epi64(f, _mm_set1_epi16(int16_t(-r)));
    __m128i* cell = reinterpret_cast<__m128i*>(cells_[q]);
    _mm_store_si128(cell, _mm_add_epi16(_mm_load_si128(cell), _mm_mullo_epi16(change, factors)));
    mark(q, r);
  };
  int32_t openX = INT32_MIN;  // Where the last span ends (INT32_MIN: none open).
  __m128i openColour = _mm_setzero_si128();
  auto addSpan = [&](int32_t x0, int32_t x1, uint64_t colourBits) {
    const __m128i colour = _mm_set1_epi64x(int64_t(colourBits));
    if (x0 == openX) {
      addChange(x0, _mm_sub_epi16(colour, openColour));
    } else {
      if (openX != INT32_MIN) addChange(openX, _mm_sub_epi16(_mm_setzero_si128(), openColour));
      addChange(x0, colour);
    }
    openX = x1;
    openColour = colour;
  };
  auto closeSpans = [&]() {
    if (openX != INT32_MIN) addChange(openX, _mm_sub_epi16(_mm_setzero_si128(), openColour));
    openX = INT32_MIN;
  };
  // Solid stacks with 8-bit lanes: 16 sums of them fit the cells' lanes.
  // Each sub-row's spans then narrow the pieces found so far.
  SameStackPiece first[kMaxSamePieces];
  SameStackPiece second[kMaxSamePieces];
  SameStackPiece* pieces = first;
  int32_t n = 0;
  for (int32_t k = 0; k < rows; ++k) {
    SameStackPiece* out = pieces == first ? second : first;
    int32_t m = 0;
    int32_t i = 0;
    for (SpanCursor c = cursorOf(k); c.span != &kNoSpan; c.Advance()) {
      const CoverageSpan* span = c.span;
      uint64_t colourBits;
      static_assert(sizeof(Color16) == 8, "four 16-bit lanes");
      std::memcpy(&colourBits, &span->colour, 8);
      if (!span->flat || (colourBits & 0xFF00FF00FF00FF00ull) != 0) {
        ClearCells();
        return false;
      }
      addSpan(span->x0, span->x1, colourBits);
      // The whole pixels it covers.
      const int32_t x0 = (span->x0 + mask) & ~mask;
      const int32_t x1 = span->x1 & ~mask;
      if (x0 >= x1) continue;
      if (k == 0) {
        if (m == kMaxSamePieces) {
            ClearCells();
          return false;
        }
        out[m++] = SameStackPiece{x0, x1, span};
        continue;
      }
      while (i < n && pieces[i].x1 <= x0) ++i;
      for (; i < n && pieces[i].x0 < x1; ++i) {
        const SameStackPiece& p = pieces[i];
        if (SameStack(p.span, span)) {
          if (m == kMaxSamePieces) {
                ClearCells();
            return false;
          }
          out[m++] = SameStackPiece{p.x0 > x0 ? p.x0 : x0, p.x1 < x1 ? p.x1 : x1, p.span};
        }
        if (p.x1 > x1) break;  // Reaches the sub-row's next span.
      }
    }
    closeSpans();
    pieces = out;
    n = m;
  }
  // The pieces' bounds break the cells' runs, so each piece starts at a
  // touched cell; no span starts or ends inside a piece.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t a = (pieces[i].x0 - clip.xmin) >> s;
    const int32_t b = (pieces[i].x1 - clip.xmin) >> s;
    cellTouched_[a >> 6] |= uint64_t(1) << (a & 63);
    cellTouched_[b >> 6] |= uint64_t(1) << (b & 63);
  }
  int32_t piece = 0;
  int32_t pieceStart = n > 0 ? (pieces[0].x0 - clip.xmin) >> s : INT32_MAX;
  PaintCellsSkipping([&](int32_t q) {
    if (q != pieceStart) return -1;
    const int32_t to = (pieces[piece].x1 - clip.xmin) >> s;
    ++piece;
    pieceStart = piece < n ? (pieces[piece].x0 - clip.xmin) >> s : INT32_MAX;
    return to;
  });
  // As WriteCoveredRun paints a run of whole pixels with one stack in every sub-row.
  for (int32_t i = 0; i < n; ++i) {
    const CoverageSpan* span = pieces[i].span;
    const int32_t f = pieces[i].x0 >> s;
    const int32_t e = pieces[i].x1 >> s;
    FillRecord* const* stack = span->Fills();
    if (span->transparent || !stack[0]->spanRoutine)
      ComposeSpan(f, e, stack, span->count, span->stack);
    else
      stack[0]->spanRoutine(stack[0], f, e);
  }
  return true;
}
#else
bool Rasterizer::ResolveFlatRow() {
  return false;
}
#endif
