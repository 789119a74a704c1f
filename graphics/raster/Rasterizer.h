// The anti-aliasing scanline renderer of the stage.
//
// Edges (RasterEdge chains from the edge builder) are bucketed by their first
// scanline and walked top to bottom in an x-sorted active edge list. At every
// crossing an edge rule changes the active fill list, which is kept ordered by
// layer so the topmost fill comes first. The span between two crossings is
// painted straight away at factor 1; at factors 2 and 4 it is recorded in
// coverage runs of sub-pixel width that are resolved once per device row, so
// only edge pixels pay for supersampling. Colour is premultiplied Color16,
// composited in pieces of at most 256 pixels.
//
// Per-scanline records come from pools, never from the general allocator
// while painting.
#pragma once
#include <cstdint>

#include "foundation/ChunkAllocator.h"
#include "foundation/Color16.h"
#include "foundation/Geometry.h"
#include "graphics/raster/PixelFormats.h"
#include "graphics/raster/RasterEdge.h"
#include "graphics/raster/SpanRoutineTables.h"

class CoreGlobals;
class PaletteEntry;
struct FillRecord;

// The bitmap drawn into, described by the host.
struct RasterTarget {
  int32_t format = 7;               // 0..8, see PixelFormats.h
  PaletteEntry* palette = nullptr;  // Formats 0..3.
  bool bottomUp = false;            // Row 0 of the image is the last row in memory.
  uint8_t* pixels = nullptr;        // Null: nothing is drawn.
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowBytes = 0;
  // Called at the start of every paint so pending host drawing on the same
  // bitmap lands first (the platform's GDI flush). Null: nothing to flush.
  void (*flush)(void* context) = nullptr;
  void* flushContext = nullptr;
};

// The sound mixer's service call, made every 32 scanlines during a paint so
// long paints do not starve the sound output. Null by default.
class RasterMixerService {
 public:
  virtual ~RasterMixerService() = default;
  virtual void Service() = 0;
};
void SetRasterMixerService(RasterMixerService* service);
RasterMixerService* GetRasterMixerService();

// One edge crossing the current scanline (pooled). Left uninitialised by its
// constructor: the rasterizer sets every field when it activates an edge
// (clearing the whole record first cost more than setting it up).
// Kept small (88 bytes, a 96-byte pool block): the walk reads every active
// edge on every sub-row, so the line and curve states share their room.
struct ActiveEdge {
  int32_t x;      // Current column, AA units.
  int32_t lastY;  // The edge's y2: dropped before that scanline is painted.
  // Lines: x16 and slope in 16.16. Curves: x16/y16 positions in 16.16, first
  // differences dx/dy and second differences ddx/ddy in 24.8 relative to them.
  // 64-bit so long edges at the +-32000 extremes cannot overflow.
  int64_t x16;
  union {
    int64_t slope;  // Lines.
    int64_t y16;    // Curves.
  };
  int64_t dx, dy, ddx, ddy;  // Curves.
  int32_t stepsLeft;         // Curves.
  bool isLine;
  int8_t direction;  // +1 or -1.
  FillRecord* fill0;
  FillRecord* fill1;
  EdgeRuleRoutine rule;
};
static_assert(sizeof(void*) != 8 || sizeof(ActiveEdge) == 88, "ActiveEdge grew: the walk reads it per sub-row");

// The active edge list is kept as an array in list order, each entry with a
// copy of its edge's x, so the insertion walks and the sort read contiguous
// memory. Its room is sized while edges are added, never while painting.
struct ActiveEntry {
  int32_t x = 0;
  ActiveEdge* edge = nullptr;
};

// One span of one sub-row at factors 2 and 4: the visible stack between two
// crossings (topmost first), followed in memory by its fill pointers. The
// spans of a sub-row are recorded in x order; the coverage runs of a device
// row are the pieces between every recorded start and end, found by merging
// the sub-rows' span lists when the row is resolved.
struct alignas(8) CoverageSpan {
  static constexpr int kMaxFills = 12;
  int32_t x0 = 0;  // AA units, end exclusive.
  int32_t x1 = 0;
  uint8_t count = 0;        // 1..kMaxFills fills.
  bool transparent = false;  // Some fill of the stack is transparent.
  uint8_t kinds = 0;         // OR of the fills' kinds; 0: all solid.
  bool flat = false;         // All solid: `colour` is the stack's colour.
  Color16 colour;
  // Spans copied from one another share it, so equal numbers mean equal
  // stacks (unequal ones say nothing). 0: kNoSpan.
  uint32_t stack = 0;
  FillRecord** Fills() { return reinterpret_cast<FillRecord**>(this + 1); }
  FillRecord* const* Fills() const { return reinterpret_cast<FillRecord* const*>(this + 1); }
  uint32_t Bytes() const { return uint32_t(sizeof(CoverageSpan) + sizeof(FillRecord*) * count); }
};

static_assert(sizeof(CoverageSpan) == 24, "CoverageSpan grew: every recorded span pays for it");

// Pooled storage for the spans of one device row, chained.
struct CoverageBlock {
  static constexpr uint32_t kBytes = 4096;
  static constexpr uint32_t kHeader = 16;
  CoverageBlock* next = nullptr;
  uint32_t used = kHeader;  // Bytes used, the header included.
  uint8_t* At(uint32_t offset) { return reinterpret_cast<uint8_t*>(this) + offset; }
};

// Where the spans of one sub-row start, and how many there are.
struct CoverageSubRow {
  CoverageBlock* block = nullptr;
  uint32_t offset = 0;
  int32_t spans = 0;
};

// The rasterizer is the PixelContext its fills and pixel routines read: the
// current row, the modes, the selected routines and its pools.
class Rasterizer : public PixelContext {
 public:
  // Sets up the pools and takes the routine tables (from the globals' raster
  // slot, or the process-wide tables when globals is null). Detached, factor 1.
  explicit Rasterizer(CoreGlobals* globals = nullptr);
  ~Rasterizer();
  Rasterizer(const Rasterizer&) = delete;
  Rasterizer& operator=(const Rasterizer&) = delete;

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
  // Spans recorded so far as copies of a span of the sub-row above (for tests).
  uint32_t CopiedSpanCount() const { return copiedSpans_; }
  // Insertions placed where the sub-row above put the same fill, and
  // guesses of that kind found wrong (for tests).
  uint32_t GuessedPlaceCount() const { return guessedPlaces_; }
  uint32_t WrongGuessCount() const { return wrongGuesses_; }
  // Paints so far whose new edges were merged in x order alone (for tests).
  uint32_t TieFreePaintCount() const { return tieFreePaints_; }
  // Paints so far whose sub-rows logged their changes (for tests).
  uint32_t LoggedPaintCount() const { return loggedPaints_; }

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
  // The active edges in x order (after the sort), and the room for them: at
  // least as many entries as edges were bucketed since AllocYIndex.
  ActiveEntry* activeList = nullptr;
  int32_t activeCount = 0;
  int32_t activeCapacity = 0;
  int32_t edgesBucketed = 0;
  bool activeSorted = true;  // The list is known to be in x order (the sort then has nothing to do).
  RasterEdge** bucketIndex = nullptr;
  int32_t bucketCapacity = 0;
  int32_t scanlineCount = 0;
  int32_t currentY = 0;
  // Spans of the device row being accumulated (factors 2 and 4): the row's
  // blocks, the one being filled, and where each sub-row's spans start.
  CoverageBlock* coverageBlocks = nullptr;
  CoverageBlock* coverageTail = nullptr;
  // The blocks of the device row resolved last: kept while the next row is
  // recorded (its first sub-row copies spans of the row above), then reused.
  CoverageBlock* spareBlocks = nullptr;
  CoverageSubRow subRows[4];
  // The first sub-row of the last row that repeated, while its spans are
  // still in the blocks, and its first block's use then.
  bool reuseReady_ = false;
  CoverageSubRow reuseRow_;
  uint32_t reuseUsed_ = 0;
  int32_t subRow = -1;  // The sub-row being recorded; -1: none this row.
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
  // The rules' changes: Insert/RemoveActiveFill, first flushing the span up
  // to x when ChangeVisible holds for the fill. Defined inline in
  // Rasterizer.cpp for its edge rules (they run at every crossing).
  void InsertActiveFillAt(FillRecord* fill, int32_t x);
  void RemoveActiveFillAt(FillRecord* fill, int32_t x);
  // The same, also kept in the walk's arrays while they are on (ScanEdges
  // without antialiasing).
  void InsertArrayFill(FillRecord* fill, int32_t x);
  void RemoveArrayFill(FillRecord* fill, int32_t x);
  // Selects row `deviceY` of the target as the current row.
  void PrepareRow(int32_t deviceY);
  // Composes the stack (topmost first) over x0..x1 of the current row.
  // stackNumber: the CoverageSpan::stack of `stack` (0: none), which keys
  // the results over runs of one colour.
  void ComposeSpan(int32_t x0, int32_t x1, FillRecord* const* stack, int32_t n, uint32_t stackNumber = 0);
  struct UniformResult {
    uint32_t stack = 0;  // 0: empty (no span has that number).
    uint32_t under = 0;  // The pixel the stack went over, and what it gave.
    uint32_t over = 0;
  };
  static constexpr int32_t kUniformResultBits = 10;
  // Span numbers are never given out twice (until they wrap, when the
  // table is cleared), so an entry matches only a stack of its paint.
  UniformResult uniformResults_[1 << kUniformResultBits];
  [[gnu::cold]] void NewStackNumbers();
  // Whether a fill with this clip link shows where the active list stands.
  bool ClipOpen(uintptr_t clipLink) const;
  // A crossing under built-in rule `rule` (0..2) in a paint whose sub-rows
  // may log their list changes (see StackLog).
  void LoggedCrossing(ActiveEdge* edge, int32_t rule);

 private:
  struct PendingEdge;
  void BucketEdges(RasterEdge* edges);
  bool ReserveActiveRoom(int32_t edges);
  void ActivateEdges(int32_t y);
  void SortActiveEdges();
  // Where no pixel can tell the order of the active edges of equal x (set
  // at every paint, see Paint), a bucket's edges are sorted and merged into
  // the sorted list by x alone, without the walk that places ties.
  void ActivateInXOrder(RasterEdge* edge, int32_t y);
  ActiveEdge* NewActiveEdge(const RasterEdge* edge, int32_t y, bool exact);
  template <bool kExact>
  void ScanEdges(int32_t y);
  void ClearActiveFills();
  inline void AdvanceEdge(ActiveEdge* e, int32_t y, bool exact, ActiveEntry* list, int32_t& kept, int32_t& previous,
                          bool& sorted);
  bool SubRowsRepeat(int32_t y);
  // Below this sub-row the rows of the active edges repeat (INT32_MIN: not
  // known; reset whenever an edge joins the list).
  int32_t repeatEnd_ = INT32_MIN;
  void ResolveCoverageRow(int32_t deviceRow);
  // Rows whose spans all have solid stacks, on direct 32-bit targets: the
  // sums go to the cells, and only the whole pixels every sub-row covers
  // with one stack are composed as runs. False (cells left empty): the
  // merge resolves the row.
  bool ResolveFlatRow();
  void ReleaseActiveEdges();
  void ReleaseCoverageRuns();
  struct RunView;
  void FlushSpan(int32_t x);
  void LoggedFlushSpan(int32_t x);
  void PaintSpan(int32_t x0, int32_t x1);
  template <bool kLogged>
  void EmitCoverage(int32_t x0, int32_t x1);
  bool BeginSubRow(int32_t index);
  int32_t CollectVisible(FillRecord** out, int32_t max, bool* anyTransparent, uint32_t* kinds) const;
  void SumColour(const RunView& run, int32_t column, uint32_t sum[4]);
  void FlushPending(int32_t column, const uint32_t acc[4]);
  void WriteCoveredRun(const RunView& run, int32_t f, int32_t e, const uint32_t* flatSum);
  Color16 SolidStackColour(FillRecord* const* fills, int32_t n);
  [[gnu::noinline]] Color16 DeepStackColour(FillRecord* const* fills, int32_t n);

  // The target is 32-bit and read and written by the plain routines, so
  // single pixels are blended in place (set at every paint).
  bool direct32_ = false;

  // Without antialiasing, ScanEdges also keeps the active list as arrays in
  // list order (top first): the crossings find their places, and the spans
  // their stacks, without walking the list (each step of that walk waits on
  // the one before). Off for the rest of the row once the list outgrows them
  // or changes by other means, or a mask or clipped fill joins it.
  static constexpr int32_t kFillArrayRoom = 255;  // A painted stack's room.
  bool fillArrayPaint_ = false;  // Set at every paint (no masks about: the arrays would soon be off).
  bool fillArrayOn_ = false;
  // Since AllocYIndex: masks or clipped layers added; layers; layers whose
  // (first) fill is translucent.
  bool clippedLayers_ = false;
  int32_t layersAdded_ = 0;
  int32_t translucentLayers_ = 0;
  int32_t fillCount_ = 0;
  int32_t firstHider_ = 0;  // Index of the first fill that hides those below; fillCount_: none.
  FillRecord* fillArray_[kFillArrayRoom];
  uint64_t fillStamps_[kFillArrayRoom];
  void FlushArraySpan(int32_t x);

  // Sub-rows mostly see the same stacks as the sub-row above, a little
  // shifted. Each sub-row logs its active-list changes (read at the
  // crossings from the fills' states: every change adds or drops one fill)
  // and the span recorded for the state after each; the next sub-row walks
  // that log along its own changes and keeps the set of fills on which the
  // two states differ. While that set is empty the states hold the same
  // fills, so (no two fills sharing a layer) the same visible stack: its span
  // is copied instead of walking the list and looking up its colour. Only
  // paints of translucent fills log, with the built-in rules.
  struct StackLogEntry {
    int32_t x;
    const FillRecord* fill;
    const CoverageSpan* span;  // Recorded for the state after this change; null: none.
    FillRecord* prev;          // An insertion's place: the fill it went below (null: the head).
  };
  static constexpr int32_t kStackLogSize = 1024;
  static constexpr int32_t kMaxStateDiff = 8;
  struct StackLog {
    int32_t count = 0;
    bool full = false;  // Changes past kStackLogSize were not logged.
    StackLogEntry entries[kStackLogSize];
  };
  inline void NoteChange(const FillRecord* fill, int32_t x, FillRecord* prev);
  // LoggedCrossing's body, inlined in the scan loop.
  inline void LoggedStep(ActiveEdge* edge, int32_t rule);
  // The logged crossings' own list changes: the list is also linked
  // backwards (activePrev) and its topmost fill that hides what lies beneath
  // is known, so a removal neither walks to its fill nor asks each fill
  // above whether it hides the change.
  // Insertions return their place (see StackLogEntry::prev); removals null.
  inline FillRecord* LoggedInsert(FillRecord* fill, int32_t x);
  inline void LoggedRemove(FillRecord* fill, int32_t x);
  inline FillRecord* LoggedToggle(FillRecord* fill, int32_t x);
  inline void CopySpanAbove(CoverageSpan* span, const CoverageSpan* same, CoverageBlock* block, int32_t x0, int32_t x1);
  void BeginStackLog(bool recording);
  bool MostlyTranslucent() const;
  inline void ToggleStateDiff(const FillRecord* fill, int32_t& diff);
  StackLog stackLogs_[2];
  StackLog* log_ = &stackLogs_[0];       // The log of the sub-row being scanned.
  StackLog* aboveLog_ = &stackLogs_[1];  // The other one: the sub-row above's.
  bool logging_ = false;       // The current sub-row logs its changes.
  bool stackLogPaint_ = false;  // This paint may log (set at every paint).
  bool aboveLogged_ = false;   // The other log holds the sub-row above (this device row or the one before).
  bool sharedStamps_ = false;  // Some AddEdges chain since AllocYIndex had several fills.
  int32_t aboveCursor_ = 0;    // Changes of the sub-row above taken into the difference.
  int32_t diffCount_ = -1;     // Fills in stateDiff_; -1: not followed.
  // Kept by NoteChange: the span of the state of the sub-row above's last
  // change taken in while the states agree (null: none), and where the span
  // recorded for this sub-row's last logged change goes.
  const CoverageSpan* copySource_ = nullptr;
  const CoverageSpan** spanSlot_ = &spareSpanSlot_;
  const CoverageSpan* spareSpanSlot_ = nullptr;
  const FillRecord* stateDiff_[kMaxStateDiff] = {};
  int32_t subRowSpans_ = 0;  // Spans recorded in the current sub-row, and of three fills or more.
  int32_t subRowDeep_ = 0;
  uint32_t copiedSpans_ = 0;
  uint32_t guessedPlaces_ = 0;
  uint32_t wrongGuesses_ = 0;
  uint32_t stackNumber_ = 0;  // The last CoverageSpan::stack given out.

  // Rows whose spans are all single plain solid fills, on direct 32-bit
  // targets, are summed per pixel instead of merging the sub-rows: each
  // span adds its colour to the cells of its first and last pixels (lanes
  // 0..3: change of the running sum from this pixel on; lanes 4..7: this
  // pixel only), and one pass over the touched cells paints the row. Sums
  // stay below 16 x 255, so 16-bit lanes are exact.
  static constexpr int32_t kCellCount = 2048;  // Wider rows take the merge.
  bool ResolveCellRow();
  // Adds one span of a single plain solid colour (x in AA units) to the cells.
  inline void AddCellSpan(int32_t x0, int32_t x1, uint64_t colourBits);
  // The same for a factor fixed in the code (0: aaFactor), setting no
  // partial marks: for opaque spans (the pixels they touch are painted,
  // marked or not).
  template <int32_t kFactor>
  inline void AddCellSpanAt(int32_t x0, int32_t x1, uint64_t colourBits);
  // Paints the row from the cells and empties them.
  void PaintCells();
  template <typename Skip>
  void PaintCellsSkipping(Skip&& skip);
  void ClearCells();
  // Rows of paints whose edge fills so far are all opaque plain solids
  // outside any mask, with the built-in rules: every span then has the top
  // active fill alone, so (rows that do not repeat) the crossings add their
  // spans straight to the cells and record nothing.
  bool PlainRules() const;
  bool EdgesPlain(int32_t y, int32_t rows);
  bool FillPlain(const FillRecord* fill);
  bool AddedFillsPlain();
  // The crossings of such rows at factor 1, and of their cell rows: only
  // the top active fill shows, so the active list is kept in layer order
  // without the visibility checks, and each span is written (factor 1) or
  // added to the cells with the top fill alone. A separate walk, so the
  // other paints run ScanEdges as it is.
  template <int kCells>
  void ScanPlainEdges(int32_t y);
  template <int kCells>
  void InsertPlainFill(FillRecord*& head, int32_t& lastX, FillRecord* fill, int32_t x);
  template <int kCells>
  void RemovePlainFill(FillRecord*& head, int32_t& lastX, FillRecord* fill, int32_t x);
  template <int kCells>
  inline void PlainPair(FillRecord* head, int32_t& lastX, FillRecord* fill, int32_t x0, int32_t x1);
  template <int kCells>
  void TogglePlainFill(FillRecord*& head, int32_t& lastX, FillRecord* fill, int32_t x);
  template <int kCells>
  void FlushPlainSpan(FillRecord* head, int32_t& lastX, int32_t x);
  // Every edge activated so far in this paint has plain fills, on a target
  // that takes them (set at every paint).
  bool plainSoFar_ = false;
  const FillRecord* plainChecked_[2] = {nullptr, nullptr};  // Fills found plain last.
  // The one-fill chains added since AllocYIndex (FillRecord::paintLink).
  FillRecord* addedFills_ = nullptr;
  uint64_t paintGeneration_ = 1;
  bool cellRow_ = false;     // The current device row is summed in cells as its spans are found.
  bool rowStacked_ = false;  // A span of the row has several fills or a sampled one.
  alignas(16) uint16_t cells_[kCellCount][8] = {};
  uint64_t cellTouched_[kCellCount / 64] = {};
  uint64_t cellPartial_[kCellCount / 64] = {};  // A span starts or ends inside the pixel.
  // The cell walk's and the flat resolve's marks of touched cells, a byte
  // each (0x80: touched): one store where a bit costs a read, a shift and a
  // write. Taken into cellTouched_ a word at a time when the cells are
  // painted or cleared.
  alignas(16) uint8_t cellMarks_[kCellCount] = {};
  // Pixels a span starts or ends inside, the same way; the byte past the
  // cells takes the marks of cells that are not.
  alignas(16) uint8_t cellPartialMarks_[kCellCount + 16] = {};

  // The plain walks read the list this far past its last entry.
  static constexpr int32_t kListAhead = 8;
  ActiveEdge lookAheadEdge_{};
  // One allocation: the active list and the pending insertions of one
  // bucket (capacity entries each, the list kListAhead more).
  void* activeRoom_ = nullptr;
  PendingEdge* pending_ = nullptr;
  ChunkPool activeEdgePool_;
  // Edges ended during the paint, kept for the edges it starts later (a
  // pool round trip costs more); given back to the pool when it ends.
  ActiveEdge* spareEdges_ = nullptr;
  inline void* TakeActiveEdge();
  inline void DropActiveEdge(ActiveEdge* e);
  ChunkPool coveragePool_;
  ChunkPool rampPool_;
  ChunkPool colorTablePool_;
  uint32_t generalAllocations_ = 0;
  FillRecord* topHider_ = nullptr;  // Set by the logged crossings; cleared with the list at every sub-row.
  // Paints where the order of edges of equal x cannot show (ActivateInXOrder).
  bool tieFree_ = false;
  bool foreignFills_ = false;  // Since AllocYIndex, some edge named a fill outside its one-fill chain.
  uint32_t tieFreePaints_ = 0;
  uint32_t loggedPaints_ = 0;
  // Since AllocYIndex: edges bucketed, and those naming a translucent fill
  // (counted as they are bucketed, for MostlyTranslucent).
  int64_t edgesCounted_ = 0;
  int64_t translucentEdges_ = 0;
};
