// The stage of one player: the root of the display-object tree, the list of
// all timelines, the four action queues, the object pools, the view
// transform from movie twips to window pixels, and the dirty rectangles that
// must be redrawn. Placement, modification, removal, rewind merging and the
// button machinery of the tree live here too.
#pragma once
#include <cstdint>

#include "foundation/ChunkAllocator.h"
#include "foundation/ColorTransform.h"
#include "foundation/Geometry.h"
#include "movie/ActionQueue.h"
#include "movie/DisplayObject.h"
#include "movie/DisplayServices.h"
#include "movie/PlaceRecord.h"
#include "movie/RenderRecord.h"  // drawing: see the rendering block below

class CoreGlobals;
class CorePlayer;
class MovieTimeline;
struct BitmapBuffer;

// ComputeViewMatrix stage flags: scale mode in bits 0..3, then alignment.
enum StageFlags : int32_t {
  kScaleShowAll = 0,
  kScaleNoBorder = 1,
  kScaleExactFit = 2,
  kScaleNoScale = 3,
  kScaleModeMask = 0x0F,
  kAlignLeft = 0x10,
  kAlignRight = 0x20,
  kAlignTop = 0x40,
  kAlignBottom = 0x80,
};

// Button transitions (also the bit numbers of button condition flags).
enum ButtonTransitionCode : int32_t {
  kIdleToOver = 0,
  kOverToIdle = 1,
  kOverToDown = 2,
  kDownToOver = 3,
  kDownToOutside = 4,
  kOutsideToDown = 5,
  kOutsideToIdle = 6,
  kIdleToDownMenu = 7,
  kDownToIdleMenu = 8,
};

class DisplayList {
 public:
  static constexpr int32_t kMaxDirty = 4;
  // Placements may nest (a sprite's first frame places more sprites); deeper
  // than this a placement is refused, so a sprite that places itself ends.
  static constexpr int32_t kMaxPlaceNesting = 64;

  explicit DisplayList(CoreGlobals* globals);
  DisplayList(const DisplayList&) = delete;
  DisplayList& operator=(const DisplayList&) = delete;
  ~DisplayList();

  // Timelines.
  void AddTimeline(Timeline* timeline);
  void RemoveTimeline(Timeline* timeline);

  // Background and dirty rectangles (anti-aliased device pixels).
  void SetBackgroundColor(PackedRGBA color, int32_t priority);
  void ResetBackground();
  int32_t InvalidateRect(const Rect& rect);
  void InvalidateView();
  void SetTargetBitmap(BitmapBuffer* bitmap);
  void ComputeViewRect();
  void ComputeViewMatrix(const Rect& source, const Rect& client, int32_t quality, int32_t stageFlags);
  Rect DeviceRect(const Rect& rect) const;
  void FlushInvalidate();
  void RedrawDirtyRects(DisplayObject* object);
  void RenderRect(const Rect& deviceRect, DisplayObject* object);
  // Empties the pools' unused chunks.
  void ResetPools();

  // The tree.
  DisplayObject* PlaceObject(DisplayObject* parent, const PlaceRecord& record);
  DisplayObject* ModifyObject(DisplayObject* parent, const PlaceRecord& record);
  int32_t RemoveObject(DisplayObject* parent, int32_t depth);
  // Removes the object a first-child or next-sibling field points to.
  void RemoveChild(DisplayObject** link);
  void MoveToRemovalDepth(DisplayObject* parent, DisplayObject* object);
  void FlushRemovals();
  DisplayObject* SwapDepths(DisplayObject* parent, int32_t depth, DisplayObject* otherParent,
                            int32_t otherDepth);
  void BeginRewind(DisplayObject* object);
  void EndRewind();
  void InitClipClass(DisplayObject* object);
  // The child at exactly that depth, or null.
  static DisplayObject* FindChild(DisplayObject* parent, int32_t depth);
  // Number of objects in use.
  int32_t ObjectCount() const { return objectCount_; }

  // Buttons.
  void SetButtonState(DisplayObject* object, int32_t state);
  void ButtonTransition(DisplayObject* object, int32_t transition);
  int32_t FireButtonTransition(DisplayObject* object, int32_t transition);
  bool TrackButton(DisplayObject* object, bool buttonDown);
  // Hit tests at a point in window pixels; FindButtonAt refuses points
  // outside the view rectangle.
  DisplayObject* FindObjectAt(const Point& point);
  DisplayObject* FindButtonAt(const Point& point);

  // Services above the movie engine; never null.
  DisplayServices* services = nullptr;
  // Draws dirty rectangles; null draws nothing.
  StageRenderer* renderer = nullptr;

  // Fields, in the order of the data model.
  Matrix viewMatrix{};
  ColorTransform viewColorTransform{};
  int32_t viewLocked = 0;
  DisplayObject root;
  PackedRGBA backgroundColor = 0xFFFFFFFFu;
  int32_t backgroundPriority = 0;
  BitmapBuffer* targetBitmap = nullptr;
  int32_t animation = 0;
  int32_t hostTextSwitches[2] = {};
  int32_t needsRedraw = 0;
  Rect viewRect{};
  Rect pendingScreenRect{kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
  Rect dirtyUnion{kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
  int32_t dirtyCount = 0;
  int64_t dirtyAreas[kMaxDirty] = {};  // 64-bit: a view-sized area overflows 32 bits at factor 4
  Rect dirtyRects[kMaxDirty] = {};
  // The rasterizer's settings the stage controls; the rasterizer connects here.
  int32_t antialiasFactor = 1;
  int32_t smoothing = 0;
  int32_t spanMode = 1;
  // Rewind state.
  DisplayObject* rewindOldChildren = nullptr;
  DisplayObject* rewoundObject = nullptr;
  int32_t editTextRebuilt = 0;
  Timeline* timelines = nullptr;  // linked through Timeline::nextTimeline
  // Tracked button.
  DisplayObject* trackedButton = nullptr;
  int32_t trackedState = 0;
  Rect tabFocusRect{kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
  int32_t focusRectEnabled = 1;
  DisplayObject* trackedParent = nullptr;
  Character* trackedCharacter = nullptr;
  int32_t trackedDepth = 0;
  uint16_t trackedRatio = 0;
  int32_t instanceCounter = 0;
  int32_t removalsPending = 0;
  int32_t removalsForced = 0;
  int32_t mouseTracking = 0;
  CorePlayer* owner = nullptr;
  ChunkPool smallPool;
  ChunkPool renderPool;
  ChunkPool objectPool;
  // Run in this order: init actions, construct (class set-up), frame actions
  // (DoAction, button actions), and the deferred queue that is moved in
  // front of the frame actions before each run.
  ActionQueue initActionQueue;
  ActionQueue constructQueue;
  ActionQueue frameActionQueue;
  ActionQueue deferredQueue;
  int32_t scriptContextDepth = 0;
  void* scriptContextStack = nullptr;
  CoreGlobals* globals = nullptr;

  // ---- Drawing (movie/RenderRecord.h): the rasterizer, the render-record
  // and edge pools and the draw traversal. Declared after `renderer`, which
  // it sets to itself.
  StageRendering rendering{this};
  // ---- End of drawing ----

 private:
  DisplayObject* NewObject();
  void DestroyObject(DisplayObject* object);
  void DestroyTree(DisplayObject* object);
  void UnlinkTimeline(Timeline* timeline);
  void MergePairs(bool forced);
  void SplitOverlaps();
  bool MakeClipTimeline(DisplayObject* object, const PlaceRecord& record);
  void MakeFramelessTimeline(DisplayObject* object);
  bool UnloadSubtree(DisplayObject* object, int32_t nesting);
  bool IsInsideRewound(const DisplayObject* object) const;
  void ForgetTrackedButton();
  void RememberTrackedButton(DisplayObject* object);
  MovieTimeline* FallbackMovieFor(DisplayObject* parent, MovieTimeline* movie) const;
  static void InsertByDepth(DisplayObject* parent, DisplayObject* object);
  static DisplayObject** LinkTo(DisplayObject* parent, DisplayObject* object);

  // The queues take a target's domain from the current services.
  class QueueDomains final : public ActionDomainSource {
   public:
    explicit QueueDomains(DisplayList* owner) : owner_(owner) {}
    ActionDomain* DomainOf(Timeline& target) override { return owner_->services->DomainOf(target); }

   private:
    DisplayList* owner_;
  };

  QueueDomains queueDomains_{this};
  int32_t objectCount_ = 0;
  int32_t placeNesting_ = 0;
};
