// A plain copy of the rasterizer as it was before its coverage recording and
// edge handling were made faster: the slow, obvious form, kept only as the
// oracle of the differential tests (same pixels on every target format and
// factor). Not used by the player.
#pragma once
#include <cstdint>

#include "graphics/raster/Rasterizer.h"

namespace rasterref {

// One edge crossing the current scanline (pooled).
struct ActiveEdge {
  ActiveEdge* next = nullptr;
  ActiveEdge* prev = nullptr;
  int32_t x = 0;      // Current column, AA units.
  int32_t lastY = 0;  // The edge's y2: dropped before that scanline is painted.
  // Lines: x16 and slope in 16.16. Curves: x16/y16 positions in 16.16, first
  // differences dx/dy and second differences ddx/ddy in 24.8 relative to them.
  // 64-bit so long edges at the +-32000 extremes cannot overflow.
  int64_t x16 = 0;
  int64_t y16 = 0;
  int64_t slope = 0;
  int64_t dx = 0, dy = 0, ddx = 0, ddy = 0;
  int32_t stepsLeft = 0;
  bool isLine = true;
  FillRecord* fill0 = nullptr;
  FillRecord* fill1 = nullptr;
  int32_t direction = 1;
  uint8_t rule = 0;
};

// A run of sub-pixel columns of one device row, with the fill stack of each
// recorded sub-row (factors 2 and 4 only; pooled).
struct CoverageRun {
  static constexpr int kMaxFills = 12;
  int32_t xStart = 0;  // AA units, end exclusive.
  int32_t xEnd = 0;
  CoverageRun* next = nullptr;
  int32_t subRows = 0;    // 0..4 recorded sub-rows.
  uint32_t kinds = 0;     // OR of the recorded fills' kinds; non-zero: not all solid.
  bool identical = true;  // Every sub-row holds the first sub-row's fills.
  bool hasTransparency = false;
  uint8_t fillCount[4] = {};
  FillRecord* fills[4][kMaxFills] = {};  // Topmost first.
};

// The rasterizer is the PixelContext its fills and pixel routines read: the
// current row, the modes, the selected routines and its pools.
class ReferenceRasterizer : public PixelContext {
 public:
  // Sets up the pools and takes the routine tables (from the globals' raster
  // slot, or the process-wide tables when globals is null). Detached, factor 1.
  explicit ReferenceRasterizer(CoreGlobals* globals = nullptr);
  ~ReferenceRasterizer();
  ReferenceRasterizer(const ReferenceRasterizer&) = delete;
  ReferenceRasterizer& operator=(const ReferenceRasterizer&) = delete;

  // A non-zero factor (1, 2 or 4) replaces the current one. With a target:
  // caches its facts and routines and sets the clip to the target bounds
  // intersected with `clip` (device pixels, half-open: xmax and ymax are
  // excluded; null: the whole target). Targets of unknown format, without
  // pixels or palette, with rows too short, or too large for 16-bit AA
  // coordinates at the factor are refused and leave the rasterizer detached.
  // Returns whether a target is attached.
  bool Attach(RasterTarget* target, const Rect* clip, int32_t factor);
  // Makes the bucket index cover the clip and empties all lists.
  void AllocYIndex();
  // Buckets the edges and stamps the fills of the chain (linked through
  // their chain link): clip link and layer. Later calls are drawn on top.
  // clipLink: 0 for content outside any mask; the mask's first FillRecord
  // for content inside a mask; for a mask's own fills the outer mask's first
  // FillRecord, or kMaskChainEnd when there is none. A mask is the union of
  // its records: the records reachable from its first FillRecord through
  // the chain link (one AddEdges chain); a pixel is inside the mask where any
  // of them is active.
  void AddEdges(RasterEdge* edges, FillRecord* fills, uintptr_t clipLink);
  // Paints every scanline of the clip.
  void Paint();
  // Paints what was added since the last AllocYIndex, then starts a new
  // collection and marks the target as holding pixels.
  void Flush();
  // Returns the empty chunks of the active-edge, coverage and ramp pools to
  // the allocator.
  void FreePools();

  static constexpr uintptr_t kMaskChainEnd = 1;

  // Number of general allocations (AllocMem) made so far; steady-state
  // paints make none.
  uint32_t GeneralAllocationCount() const { return generalAllocations_; }
  // Chunks the per-scanline pools hold (for tests).
  uint32_t PoolChunkCount() const;

  int32_t aaFactor = 1;
  bool targetHoldsPixels = false;  // While false, reads of the target yield transparent white.
  bool edgesAdded = false;
  // Advanced by 0x10000 per AddEdges; 64 bits so the layer order never wraps.
  uint64_t layerCounter = 0;
  RasterTarget* target = nullptr;
  Rect clip{0, -1, 0, -1};  // AA units, half-open in x and y (xmax, ymax excluded).
  Rect deviceClip{0, -1, 0, -1};
  const SpanRoutineTables* tables = nullptr;
  FillRecord* activeFills = nullptr;
  int32_t previousX = 0;
  ActiveEdge* activeEdges = nullptr;
  RasterEdge** bucketIndex = nullptr;
  int32_t bucketCapacity = 0;
  int32_t scanlineCount = 0;
  int32_t currentY = 0;
  CoverageRun* coverageRuns = nullptr;
  CoverageRun* coverageCursor = nullptr;
  // Cached target facts (format and width are the PixelContext's).
  bool bottomUp = false;
  uint8_t* pixelBase = nullptr;
  int32_t rowBytes = 0;
  int32_t height = 0;
  CoreGlobals* globals = nullptr;

  // ---- Building blocks, public for the edge rules ----
  // Flushes the span from previousX to x with the current active fills.
  void EmitSpan(int32_t x);
  // Inserts after every fill with a stamp greater or equal.
  void InsertActiveFill(FillRecord* fill);
  void RemoveActiveFill(FillRecord* fill);
  // Whether a change of `fill` on the active list could be seen: false once
  // an opaque, unclipped fill above it is active.
  bool ChangeVisible(const FillRecord* fill) const;
  // Selects row `deviceY` of the target as the current row.
  void PrepareRow(int32_t deviceY);
  // Composes the stack (topmost first) over x0..x1 of the current row.
  void ComposeSpan(int32_t x0, int32_t x1, FillRecord* const* stack, int32_t n);
  // Whether a fill with this clip link shows where the active list stands.
  bool ClipOpen(uintptr_t clipLink) const;

 private:
  void BucketEdges(RasterEdge* edges);
  void ActivateEdges(int32_t y);
  void SortActiveEdges();
  void ScanEdges(int32_t y);
  void ResolveCoverageRow(int32_t deviceRow);
  void ReleaseActiveEdges();
  void ReleaseCoverageRuns();
  void EmitCoverage(int32_t x0, int32_t x1);
  int32_t CollectVisible(FillRecord** out, int32_t max, bool* anyTransparent, uint32_t* kinds) const;
  CoverageRun* SplitRun(CoverageRun* run, int32_t x);
  void SumColour(const CoverageRun* run, int32_t column, uint32_t sum[4]);
  void FlushPending(int32_t column, const uint32_t acc[4]);
  void WriteCoveredRun(const CoverageRun* run, int32_t f, int32_t e);

  ChunkPool activeEdgePool_;
  ChunkPool coveragePool_;
  ChunkPool rampPool_;
  ChunkPool colorTablePool_;
  uint32_t generalAllocations_ = 0;
};

}  // namespace rasterref
