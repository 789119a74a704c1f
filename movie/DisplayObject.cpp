// The tree of display objects: placement, modification, removal with
// unload, depth swaps, the rewind merge and class set-up, plus the transform
// properties that scripts set on a clip's timeline.
#include "movie/DisplayObject.h"

#include <cmath>
#include <cstring>
#include <new>

#include "foundation/ChunkAllocator.h"
#include "foundation/FixedTrig.h"
#include "movie/Character.h"
#include "movie/DisplayList.h"
#include "movie/DrawingList.h"
#include "movie/MovieTimeline.h"
#include "movie/Timeline.h"

// -1 stands for no character, so the result can go straight into a kind test such as IsClipKind
// without a null check first.
int32_t DisplayObject::Kind() const {
  return character ? character->kind : -1;
}

// Marking is cheap and may be repeated: nothing is drawn or measured here. The next
// DisplayList::FlushInvalidate sees needsRedraw and walks the tree once for all the objects
// changed since the last pass.
void DisplayObject::Invalidate() {
  changed = 1;
  if (displayList) displayList->needsRedraw = 1;
}

// An object without a character or a movie counts as version 0 and so takes the branches for
// versions below 6.
int32_t DisplayObject::CharacterVersion() const {
  return character && character->movie ? character->movie->GetVersion() : 0;
}

namespace {
bool IsClipKind(int32_t kind) {
  return kind == kCharSprite || kind == kCharLoadedMovie;
}

// Exact comparison without tolerance. EndRewind uses it to tell whether a tag placed the same
// thing again, so one unit of difference in any matrix field counts as a change.
bool SameTransform(const DisplayObject& a, const DisplayObject& b) {
  const Matrix& m = a.matrix;
  const Matrix& n = b.matrix;
  return m.a == n.a && m.b == n.b && m.c == n.c && m.d == n.d && m.tx == n.tx && m.ty == n.ty &&
         a.colorTransform.Equals(b.colorTransform);
}

// The text must not be null. The copy comes from AllocMem and belongs to the object whose name it
// becomes; DestroyObject gives it back with FreeMem. It is null when memory runs out, which leaves
// the object nameless.
char* CopyText(const char* text) {
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(AllocMem(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

// The digits come out lowest first and are copied back reversed: 12 is stored as '2', '1' and
// gives "instance12". A 32-bit value has at most 10 digits, so 8 letters, the digits and the
// terminator take 19 of the 24 bytes.
char* InstanceName(int32_t counter) {
  char text[24] = "instance";
  char digits[12];
  int n = 0;
  uint32_t v = static_cast<uint32_t>(counter);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  char* p = text + 8;
  while (n) *p++ = digits[--n];
  *p = 0;
  return CopyText(text);
}

// The block comes from AllocMem and the object is built in place, so it has to be released through
// DeleteTimeline, which runs the destructor and then FreeMem. A plain delete would use the wrong
// heap.
Timeline* NewTimeline(CoreGlobals* globals) {
  void* block = AllocMem(sizeof(Timeline));
  return block ? new (block) Timeline(globals) : nullptr;
}

void DeleteTimeline(Timeline* timeline) {
  timeline->~Timeline();
  FreeMem(timeline);
}
}  // namespace

// The object comes back unlinked: the caller sets the parent and puts it into a child list.
// objectCount_ rises here and falls in DestroyObject.
DisplayObject* DisplayList::NewObject() {
  void* block = objectPool.Alloc();
  if (!block) return nullptr;
  ++objectCount_;
  DisplayObject* object = new (block) DisplayObject;
  object->displayList = this;
  return object;
}

// Expects an object that is out of its parent's list and has no children left. ReleaseObject comes
// first, while the timeline, drawing list and name still exist.
void DisplayList::DestroyObject(DisplayObject* object) {
  services->ReleaseObject(*object);
  if (trackedButton == object) trackedButton = nullptr;
  if (rewoundObject == object) rewoundObject = nullptr;
  Timeline* t = object->timeline;
  // A child without a timeline of its own carries its parent's pointer (see PlaceObject). The back
  // pointer tells the two apart; without this test, destroying a plain shape would tear down the
  // clip around it.
  if (t && t->displayObject == object) {
    t->displayObject = nullptr;
    if (object->ownsTimeline) {
      DeleteTimeline(t);  // unlinks itself from the timelines
    } else {
      // A loaded movie shown directly in the clip outlives the object, so it is only detached: its
      // queued actions are dropped and it leaves the stage's list.
      RemoveTimeline(t);
      t->displayList = nullptr;
    }
  }
  FreeDrawingList(*object);
  FreeMem(object->name);
  object->~DisplayObject();
  objectPool.Free(object);
  --objectCount_;
}

// Destroys the object and everything below it, deepest first, without
// recursion (trees made by scripts can be deep).
void DisplayList::DestroyTree(DisplayObject* top) {
  // The top must already be unlinked, as its parent's list is not touched here. With children A
  // (holding A1) and B the order is A1, A, B, top.
  DisplayObject* node = top;
  for (;;) {
    while (node->firstChild) node = node->firstChild;
    if (node == top) {
      DestroyObject(node);
      return;
    }
    // The descent follows firstChild, so the node is the head of its parent's list and taking it
    // out needs no search.
    DisplayObject* parent = node->parent;
    parent->firstChild = node->nextSibling;
    if (parent->lastChildHint == node) parent->lastChildHint = nullptr;
    DestroyObject(node);
    node = parent;
  }
}

// The list is sorted by ascending depth, so the walk stops at the first greater one. Where two
// children share a depth, the one nearer the front is found.
DisplayObject* DisplayList::FindChild(DisplayObject* parent, int32_t depth) {
  if (!parent) return nullptr;
  for (DisplayObject* c = parent->firstChild; c; c = c->nextSibling) {
    if (c->depth == depth) return c;
    if (c->depth > depth) break;
  }
  return nullptr;
}

// Returns the address of the pointer that leads to the object, which lets Unlink treat the first
// child like any other. The address goes stale as soon as the neighbouring object is moved or
// destroyed; null means the object is not a child of this parent.
DisplayObject** DisplayList::LinkTo(DisplayObject* parent, DisplayObject* object) {
  if (!parent) return nullptr;
  for (DisplayObject** link = &parent->firstChild; *link; link = &(*link)->nextSibling) {
    if (*link == object) return link;
  }
  return nullptr;
}

// Before the first child of the same or a greater depth; the last-child hint
// makes appending in ascending order constant time.
void DisplayList::InsertByDepth(DisplayObject* parent, DisplayObject* object) {
  // With children at 1, 3 and 5, depth 7 starts at the hint and is appended at once, while depth 3
  // starts at the head and lands before the existing 3. The hint may be null but must not point to
  // an object that has left the list.
  DisplayObject** link = &parent->firstChild;
  DisplayObject* last = parent->lastChildHint;
  if (last && last->depth < object->depth) link = &last->nextSibling;
  while (*link && (*link)->depth < object->depth) link = &(*link)->nextSibling;
  object->parent = parent;
  object->nextSibling = *link;
  *link = object;
  if (!object->nextSibling) parent->lastChildHint = object;
}

// The link and the object behind it must not be null. The object keeps its parent pointer. The
// hint is cleared rather than moved back, since a singly linked list does not give the
// predecessor; the next insertion then walks from the head.
static void Unlink(DisplayObject** link) {
  DisplayObject* object = *link;
  *link = object->nextSibling;
  object->nextSibling = nullptr;
  if (object->parent && object->parent->lastChildHint == object) object->parent->lastChildHint = nullptr;
}

// A movie without a loader, or below version 6, is its own fallback. Otherwise the nearest
// ancestor timeline whose root movie has no loader supplies it, and null is the answer when there
// is none.
MovieTimeline* DisplayList::FallbackMovieFor(DisplayObject* parent, MovieTimeline* movie) const {
  if (!movie || !movie->loader || movie->GetVersion() < 6) return movie;
  for (DisplayObject* p = parent; p; p = p->parent) {
    if (p->timeline && p->timeline->rootMovie && !p->timeline->rootMovie->loader)
      return p->timeline->rootMovie;
  }
  return nullptr;
}

bool DisplayList::IsInsideRewound(const DisplayObject* object) const {
  for (const DisplayObject* p = object; p; p = p->parent) {
    if (p == rewoundObject) return true;
  }
  return false;
}

// Gives an object that has no frames a timeline of its own, with empty tag data. The character
// must be set already. If memory runs out the object simply keeps its parent's timeline.
void DisplayList::MakeFramelessTimeline(DisplayObject* object) {
  Timeline* t = NewTimeline(globals);
  if (!t) return;
  MovieTimeline* movie = object->character->movie;
  t->rootMovie = movie;
  t->fallbackMovie = FallbackMovieFor(object->parent, movie);
  t->depth = object->depth;
  t->displayObject = object;
  t->displayList = this;
  AddTimeline(t);
  t->SetTagData(nullptr, 0, 0, 0);
  t->frameCount = 0;
  t->status = kFramelessStatus;
  object->timeline = t;
  object->ownsTimeline = 1;
  t->CacheTransform(object);
  // During a rewind the object may still be thrown away in favour of the old one, so class set-up
  // waits until EndRewind has decided.
  if (!rewoundObject) InitClipClass(object);
}

// The clip's own timeline for a sprite or a loaded movie; false when none
// could be made (the object then keeps its parent's timeline).
bool DisplayList::MakeClipTimeline(DisplayObject* object, const PlaceRecord& record) {
  Character* c = object->character;
  MovieTimeline* movie = c->movie;
  Timeline* t = nullptr;
  if (c->kind == kCharSprite) {
    t = NewTimeline(globals);
    if (!t) return false;
    t->rootMovie = movie;
    // The smaller length wins, so the reader stays inside the character's data: a declared 500
    // bytes over 300 present gives 300.
    const uint32_t length =
        c->info.sprite.dataLength < c->dataLength ? c->info.sprite.dataLength : c->dataLength;
    t->SetTagData(c->data, length, 0, c->info.sprite.frameCount);
    if (movie) t->reader.SetVersion(movie->GetVersion());
    object->ownsTimeline = 1;
  } else {
    // A loaded movie shown in a clip: the movie itself becomes the clip's
    // timeline (the loader fills it as data arrive). A copy that needs a
    // movie of its own shares the movie's buffer once it is complete.
    if (!movie) return false;
    if (record.flags & kPlaceOwnMovie) {
      // The copy takes over the data length and frame counts once, as they are now, so an
      // unfinished movie is refused.
      if (!movie->complete) return false;
      void* block = AllocMem(sizeof(MovieTimeline));
      if (!block) return false;
      // The counter is made at the first sharing and starts at 1 for the original movie; the
      // increment below adds the copy, giving 2. Until the constructor has run, the block is raw
      // memory and a failure just frees it.
      if (!movie->sharedBufferCount) {
        movie->sharedBufferCount = static_cast<int32_t*>(AllocMem(sizeof(int32_t)));
        if (!movie->sharedBufferCount) {
          FreeMem(block);
          return false;
        }
        *movie->sharedBufferCount = 1;
      }
      MovieTimeline* copy = new (block) MovieTimeline(globals);
      copy->rootMovie = copy;
      copy->services = movie->services;
      copy->version = movie->version;
      copy->frameRect = movie->frameRect;
      copy->frameRate = movie->frameRate;
      copy->framePeriod = movie->framePeriod;
      copy->buffer = movie->buffer;
      copy->sharedBufferCount = movie->sharedBufferCount;
      copy->SetTagData(movie->reader.Data(), static_cast<uint32_t>(movie->dataLength), movie->frameStart,
                       movie->frameCount);
      copy->framesLoaded = movie->framesLoaded;
      copy->allFramesLoaded = movie->allFramesLoaded;
      copy->complete = movie->complete;
      copy->headerRead = 1;
      copy->movieFlags = movie->movieFlags;
      ++*movie->sharedBufferCount;
      t = copy;
      object->ownsTimeline = 1;
    } else {
      // The movie is its own buffer's user here; counting it again would
      // keep the buffer alive after the movie is unloaded.
      t = movie;
      t->Reset();
      object->ownsTimeline = 0;
    }
  }
  t->fallbackMovie = FallbackMovieFor(object->parent, movie);
  t->depth = object->depth;
  t->displayObject = object;
  t->displayList = this;
  AddTimeline(t);
  // From here the object and its timeline point to each other. Both links have to stand before the
  // services below receive the timeline, since they may go from one to the other.
  object->timeline = t;

  const int32_t version = movie ? movie->GetVersion() : 0;
  if ((record.flags & kPlaceHasClipActions) && (record.clipActions || record.movedClipActions)) {
    if (record.movedClipActions) {
      // The record gives up its clip actions only when the services accept them. On refusal the
      // pointer stays set and ownership stays with the record.
      if (services->AdoptClipActions(*t, record.movedClipActions)) record.movedClipActions = nullptr;
    } else {
      services->SetClipActions(*t, record.clipActions, record.clipActionsLength, record.clipActionVersion);
    }
    services->FireClipEvent(*t, 0x200, false);
  }
  // An empty clip of version 6 or later gets no load event here, while an empty version 5 clip
  // does. loadEventFired records which case applied.
  bool fireLoad = t->dataLength > 0 || version < 6;
  if (c->kind == kCharLoadedMovie && c->copyFlag && version >= 6) fireLoad = false;
  if (fireLoad) {
    services->FireClipEvent(*t, 1, false);
    t->loadEventFired = 1;
  } else {
    t->loadEventFired = 0;
  }
  if (record.initialObject) services->CopyInitialObject(*t, *record.initialObject);
  if (!rewoundObject) {
    InitClipClass(object);
    services->ReportPlacedObject(*object);
  }
  return true;
}

DisplayObject* DisplayList::PlaceObject(DisplayObject* parent, const PlaceRecord& record) {
  Character* c = record.character;
  // Negative depths belong to clips whose unload is pending.
  if (!parent || !c || record.depth < 0) return nullptr;
  if (placeNesting_ >= kMaxPlaceNesting) return nullptr;
  const int32_t version = c->movie ? c->movie->GetVersion() : 0;

  // The same search as in InsertByDepth, done before anything is allocated because the place found
  // also tells whether the depth is taken.
  DisplayObject** link = &parent->firstChild;
  DisplayObject* last = parent->lastChildHint;
  if (last && last->depth < record.depth) link = &last->nextSibling;
  while (*link && (*link)->depth < record.depth) link = &(*link)->nextSibling;
  if (*link && (*link)->depth == record.depth) {
    // A taken depth refuses the placement as soon as either side is version 6 or later. With 5 and
    // 5 both objects stay, the new one in front, so FindChild then returns the new one. An
    // occupant without a character is judged by the newcomer's version.
    const int32_t takenVersion = (*link)->character ? (*link)->CharacterVersion() : version;
    if (takenVersion >= 6 || version >= 6) return nullptr;
  }

  DisplayObject* object = NewObject();
  if (!object) return nullptr;
  object->parent = parent;
  object->nextSibling = *link;
  *link = object;
  if (!object->nextSibling) parent->lastChildHint = object;
  object->character = c;
  object->matrix = record.matrix;
  object->colorTransform = record.colorTransform;
  object->depth = record.depth;
  object->ratio = record.ratio;
  object->visible = record.visible;

  const int32_t kind = c->kind;
  if (record.name) {
    object->name = CopyText(record.name);
  } else if (kind == kCharSprite || kind == kCharLoadedMovie || kind == kCharButton ||
             (kind == kCharEditText && version >= 6)) {
    // The counter is raised first, so the first automatic name on a stage is "instance1". Edit
    // texts get such a name from version 6 on.
    object->name = InstanceName(++instanceCounter);
  }
  // The parent's timeline is the starting value; the cases below replace it for kinds that get
  // their own, and it remains when that fails.
  object->timeline = parent->timeline;
  object->clipDepth = (record.flags & kPlaceHasClipDepth) ? static_cast<int16_t>(record.clipDepth) : 0;
  object->Invalidate();

  // The switch can run a first frame that places more objects and comes back here. No path returns
  // between this and the decrement; an early exit added there would use up nesting levels for
  // good.
  ++placeNesting_;
  switch (kind) {
    case kCharButton: {
      int32_t state = DisplayObject::kButtonUp;
      // A button placed with the parent, character, depth and ratio of the tracked one takes over
      // its state and the tracking. Without this, placing it again would drop a pressed button
      // back to up.
      if (trackedParent == parent && trackedCharacter == c && trackedDepth == (record.depth & 0xFFFF) &&
          trackedRatio == record.ratio && trackedState > DisplayObject::kButtonUp) {
        state = trackedState;
        trackedButton = object;
      }
      SetButtonState(object, state);
      if (version >= 6) {
        MakeFramelessTimeline(object);
        if (!rewoundObject) services->ReportPlacedObject(*object);
      }
      break;
    }
    case kCharSprite:
    case kCharLoadedMovie:
      if (MakeClipTimeline(object, record)) {
        Timeline* t = object->timeline;
        // Set when InitClipClass has already run the first frame during MakeClipTimeline; seeking
        // again would run that frame twice.
        if (!t->skipNextAdvance) {
          t->CacheTransform(object);
          t->Seek(0, false);
        }
        // The first frame may have removed the clip again (its own tags).
        if (t->displayObject == object) t->skipNextAdvance = 0;
      }
      break;
    case kCharEditText: {
      services->CreateEditText(*object);
      const bool rebuilt = rewoundObject && IsInsideRewound(parent);
      // The refresh is put off to EndRewind, which does it for the subtree once old and new
      // children are merged.
      if (rebuilt) editTextRebuilt = 1;
      if (version >= 6) MakeFramelessTimeline(object);
      if (!rebuilt) services->RefreshEditText(*object);
      if (version >= 6 && !rewoundObject) services->ReportPlacedObject(*object);
      break;
    }
    case kCharVideoStream:
      // The video decoder and its bitmap belong to the media code.
      object->videoFrameIndex = -1;
      MakeFramelessTimeline(object);
      break;
    case kCharMovieRoot:
      if (!rewoundObject) services->ReportPlacedObject(*object);
      break;
    default:
      break;
  }
  --placeNesting_;
  return object;
}

DisplayObject* DisplayList::ModifyObject(DisplayObject* parent, const PlaceRecord& record) {
  DisplayObject* object = FindChild(parent, record.depth);
  // Objects moved by SwapDepths are marked scriptControlled, and from then on modifications by
  // record leave them alone.
  if (!object || object->scriptControlled) return nullptr;
  object->Invalidate();
  if ((record.flags & kPlaceHasCharacter) && record.character) {
    const int32_t oldKind = object->Kind();
    const int32_t newKind = record.character->kind;
    auto special = [](int32_t k) { return k == kCharSprite || k == kCharButton; };
    // A sprite or button can change only to a character of its own kind, because its timeline or
    // button records were built for that kind at placement. When the change is refused, the
    // matrix, colour and ratio below still apply.
    if (oldKind == newKind || (!special(oldKind) && !special(newKind))) object->character = record.character;
  }
  if (record.flags & kPlaceHasMatrix) {
    object->matrix = record.matrix;
    // SetTransformProperty rebuilds the matrix from the cached scales and rotation, so a stale
    // cache would bring the old transform back at the next change.
    if (object->HasOwnTimeline()) object->timeline->CacheTransform(object);
  }
  if (record.flags & kPlaceHasColorTransform) object->colorTransform = record.colorTransform;
  if (record.flags & kPlaceHasRatio) object->ratio = record.ratio;
  return object;
}

int32_t DisplayList::RemoveObject(DisplayObject* parent, int32_t depth) {
  if (!parent) return 0;
  for (DisplayObject** link = &parent->firstChild; *link; link = &(*link)->nextSibling) {
    DisplayObject* c = *link;
    if (c->depth > depth) break;
    if (c->depth != depth) continue;
    // AttachDisplayClass is still working on this object, so destroying it now would pull it away
    // underneath. The caller gets 0, as if nothing had been there.
    if (c->constructing) return 0;
    RemoveChild(link);
    return 1;
  }
  return 0;
}

// Fires the unload event of every clip below the object. Clips with unload
// work stay (pending) and the others are destroyed. True when one stays.
bool DisplayList::UnloadSubtree(DisplayObject* object, int32_t nesting) {
  bool stays = false;
  DisplayObject** link = &object->firstChild;
  while (*link) {
    DisplayObject* c = *link;
    // The nesting limit bounds the recursion. Clips beyond it, like children that are no clips,
    // stay in the list and go when the object above them is destroyed.
    if (IsClipKind(c->Kind()) && c->HasOwnTimeline() && nesting < 256) {
      Timeline* t = c->timeline;
      if (t->unloadPending) {
        stays = true;
        link = &c->nextSibling;
        continue;
      }
      const bool childStays = UnloadSubtree(c, nesting + 1);
      // The clips inside were handled first, so unload events run from the inside out.
      // unloadPending is set afterwards and keeps the event from firing again.
      const bool ran = services->FireClipEvent(*t, 4, false);
      t->unloadPending = 1;
      frameActionQueue.RemoveTarget(t, ran || childStays, services);
      deferredQueue.RemoveTarget(t, ran || childStays, services);
      if (ran || childStays) {
        stays = true;
        link = &c->nextSibling;
      } else {
        if (c->drawn) InvalidateRect(c->deviceBounds);
        // Unlinking moves the next sibling into *link, so the loop goes on without advancing;
        // stepping on here would skip a child.
        Unlink(link);
        DestroyTree(c);
      }
      continue;
    }
    link = &c->nextSibling;
  }
  return stays;
}

// Three outcomes: a clip already waiting is left alone, a clip with unload work moves to a
// negative depth and waits, and anything else is destroyed now. removalsForced skips the waiting,
// which is how FlushRemovals and the destructor get rid of pending clips.
void DisplayList::RemoveChild(DisplayObject** link) {
  if (!link || !*link) return;
  DisplayObject* object = *link;
  const int32_t kind = object->Kind();
  if (IsClipKind(kind) && !removalsForced && object->HasOwnTimeline()) {
    Timeline* t = object->timeline;
    if (t->unloadPending) return;
    const bool childStays = UnloadSubtree(object, 0);
    const bool ran = services->FireClipEvent(*t, 4, false);
    t->unloadPending = 1;
    const bool work = ran || childStays;
    frameActionQueue.RemoveTarget(t, work, services);
    deferredQueue.RemoveTarget(t, work, services);
    if (work) {
      MoveToRemovalDepth(object->parent, object);
      removalsPending = 1;
      return;
    }
  }
  if (IsClipKind(kind) || kind == kCharMovieRoot) {
    // During a rewind EndRewind has already reported objects placed by tags before handing them
    // over, so only those at script depths are reported here.
    if (!rewoundObject || object->depth >= kScriptDepthBase) services->OnObjectRemoved(*object);
  }
  if (object->drawn) InvalidateRect(object->deviceBounds);
  Unlink(link);
  DestroyTree(object);
}

// Depth 0 becomes -1 and 5 becomes -6. Waiting clips thus sort before the live children and free
// their old depth for a new placement.
void DisplayList::MoveToRemovalDepth(DisplayObject* parent, DisplayObject* object) {
  DisplayObject** link = LinkTo(parent, object);
  if (!link) return;
  Unlink(link);
  // Bitwise complement: -depth - 1, never overflowing.
  object->depth = ~object->depth;
  InsertByDepth(parent, object);
}

void DisplayList::FlushRemovals() {
  if (!removalsPending) return;
  // Without force only the flags are reset, and waiting clips stay where they are.
  if (removalsForced) {
    // Each removal changes the timeline list, so the walk starts again after
    // every one; timelines whose object cannot be found are passed over.
    for (;;) {
      DisplayObject** found = nullptr;
      for (Timeline* t = timelines; t && !found; t = t->nextTimeline) {
        DisplayObject* object = t->displayObject;
        if (!t->unloadPending || !object || object->timeline != t) continue;
        found = LinkTo(object->parent, object);
      }
      if (!found) break;
      // With removalsForced set this destroys the object and detaches its timeline, so each round
      // leaves fewer candidates and the loop ends.
      RemoveChild(found);
    }
  }
  removalsPending = 0;
  removalsForced = 0;
}

DisplayObject* DisplayList::SwapDepths(DisplayObject* parent, int32_t depth, DisplayObject* otherParent,
                                       int32_t otherDepth) {
  if (depth == otherDepth || !parent || !otherParent || otherDepth < 0) return nullptr;
  DisplayObject* a = FindChild(parent, depth);
  if (!a) return nullptr;
  // May be null, in which case the first object is simply moved to the free depth.
  DisplayObject* b = FindChild(otherParent, otherDepth);
  // An object cannot move below itself.
  for (DisplayObject* p = otherParent; p; p = p->parent) {
    if (p == a) return nullptr;
  }
  if (b) {
    for (DisplayObject* p = parent; p; p = p->parent) {
      if (p == b) return nullptr;
    }
  }
  // The depths change while the objects are out of their lists, because the lists must stay
  // sorted. With objects at 3 and 7, the first ends at 7 and the second at 3, each under the
  // other's parent, and an own timeline's copy of the depth follows.
  Unlink(LinkTo(parent, a));
  a->Invalidate();
  a->scriptControlled = 1;
  a->depth = otherDepth;
  if (a->HasOwnTimeline()) a->timeline->depth = otherDepth;
  if (b) {
    Unlink(LinkTo(otherParent, b));
    b->Invalidate();
    b->scriptControlled = 1;
    b->depth = depth;
    if (b->HasOwnTimeline()) b->timeline->depth = depth;
    InsertByDepth(parent, b);
  }
  InsertByDepth(otherParent, a);
  return a;
}

// Sets the current children aside so that the frames run next place onto an empty list; EndRewind
// then merges the two. There is one slot for the old children, so a second call before EndRewind
// would overwrite it.
void DisplayList::BeginRewind(DisplayObject* object) {
  if (!object) return;
  rewoundObject = object;
  rewindOldChildren = object->firstChild;
  object->firstChild = nullptr;
  object->lastChildHint = nullptr;
  editTextRebuilt = 0;
}

void DisplayList::EndRewind() {
  DisplayObject* object = rewoundObject;
  if (!object) return;
  // Both lists are sorted by depth and are merged in one pass. Old children at 1 and 3 and new
  // ones at 1 and 2: the pair at 1 is compared, 2 is added as new, and 3, if within the tag
  // depths, is removed.
  DisplayObject* o = rewindOldChildren;
  DisplayObject* n = object->firstChild;
  rewindOldChildren = nullptr;
  object->firstChild = nullptr;
  object->lastChildHint = nullptr;
  DisplayObject** tail = &object->firstChild;
  auto append = [&](DisplayObject* x) {
    x->nextSibling = nullptr;
    *tail = x;
    tail = &x->nextSibling;
  };
  // Old objects to remove with unload handling once the new list is whole
  // (a removal may re-insert an object at its removal depth).
  DisplayObject* removeList = nullptr;
  auto markRemove = [&](DisplayObject* x) {
    x->nextSibling = removeList;
    removeList = x;
  };
  auto markNew = [](DisplayObject* x) { x->rewindNew = 1; };
  auto takeTransform = [&](DisplayObject* keep, DisplayObject* from) {
    if (keep->scriptControlled) return;
    keep->matrix = from->matrix;
    keep->colorTransform = from->colorTransform;
    keep->Invalidate();
    if (keep->HasOwnTimeline()) keep->timeline->CacheTransform(keep);
  };
  while (o) {
    if (!n || o->depth < n->depth) {
      DisplayObject* next = o->nextSibling;
      // Depths outside the tag range, including the negative ones of waiting clips, were not set
      // by the frames just replayed and so survive.
      if (o->depth >= 0 && o->depth <= kMaxTagDepth) {
        services->OnObjectRemoved(*o);
        markRemove(o);
      } else {
        append(o);  // placed by a script: kept
      }
      o = next;
    } else if (o->depth > n->depth) {
      DisplayObject* next = n->nextSibling;
      append(n);
      markNew(n);
      n = next;
    } else {
      DisplayObject* nextO = o->nextSibling;
      DisplayObject* nextN = n->nextSibling;
      bool keep = false;
      const int32_t ko = o->Kind();
      // Keeping the old object preserves its timeline and what scripts did to it. If only the
      // transform differs, a sprite, or a button or edit text from version 6 on, is still kept and
      // takes the new transform; other kinds are replaced.
      if (o->character == n->character && o->ratio == n->ratio && o->clipDepth == n->clipDepth) {
        if (SameTransform(*o, *n)) {
          keep = true;
        } else if (ko == kCharSprite ||
                   (o->CharacterVersion() >= 6 && (ko == kCharButton || ko == kCharEditText))) {
          keep = true;
          takeTransform(o, n);
        }
      } else if (o->ratio == n->ratio && IsClipKind(ko) && IsClipKind(n->Kind())) {
        keep = true;
        takeTransform(o, n);
      }
      if (keep) {
        // The discarded duplicate may have taken over the tracking in PlaceObject. It goes back to
        // the kept object before DestroyTree, which would otherwise clear it.
        if (trackedButton == n) trackedButton = o;
        n->nextSibling = nullptr;
        DestroyTree(n);
        append(o);
      } else {
        append(n);
        markNew(n);
        services->OnObjectRemoved(*o);
        markRemove(o);
      }
      o = nextO;
      n = nextN;
    }
  }
  while (n) {
    DisplayObject* next = n->nextSibling;
    append(n);
    markNew(n);
    n = next;
  }
  object->lastChildHint = nullptr;
  // Set up the new objects while the rewind still counts as under way, so
  // InitClipClass reaches their children too.
  for (DisplayObject* x = object->firstChild; x; x = x->nextSibling) {
    if (!x->rewindNew) continue;
    x->rewindNew = 0;
    InitClipClass(x);
    services->ReportPlacedObject(*x);
  }
  while (removeList) {
    DisplayObject* x = removeList;
    removeList = x->nextSibling;
    // RemoveChild works on a link in the parent's list, so the object goes back in for a moment.
    // It lands before a new object of the same depth, and LinkTo finds it by pointer, not by
    // depth.
    InsertByDepth(object, x);
    RemoveChild(LinkTo(object, x));
  }
  if (editTextRebuilt) {
    // Every edit text of the rewound subtree, walked without recursion.
    DisplayObject* node = object->firstChild;
    while (node) {
      if (node->Kind() == kCharEditText) services->RefreshEditText(*node);
      if (node->firstChild) {
        node = node->firstChild;
        continue;
      }
      while (node && node != object && !node->nextSibling) node = node->parent;
      node = (node && node != object) ? node->nextSibling : nullptr;
    }
    editTextRebuilt = 0;
  }
  // Reset last, because InitClipClass and RemoveChild above behave differently while it is set.
  rewoundObject = nullptr;
}

// classAttached makes repeated calls harmless for the object itself. Buttons, edit texts, video
// streams and duplicates made while actions run are set up at once; others wait in constructQueue.
void DisplayList::InitClipClass(DisplayObject* object) {
  if (!object || object->CharacterVersion() < 6) return;
  if (object->HasOwnTimeline() && !object->classAttached) {
    object->classAttached = 1;
    const int32_t kind = object->Kind();
    const bool atOnce = kind == kCharButton || kind == kCharEditText || kind == kCharVideoStream ||
                        (object->ratio == kRatioDuplicate && services->RunningActions());
    if (atOnce) {
      Timeline* t = object->timeline;
      // The first frame runs before the class is attached, so its children already exist at that
      // point. skipNextAdvance then tells PlaceObject not to run the frame again.
      if (kind == kCharSprite) {
        t->CacheTransform(object);
        t->Seek(0, false);
        t->skipNextAdvance = 1;
      }
      object->constructing = 1;
      services->AttachDisplayClass(*object);
      object->constructing = 0;
    } else {
      constructQueue.Add(nullptr, nullptr, object->timeline, -1, nullptr, nullptr);
    }
  }
  if (rewoundObject) {
    for (DisplayObject* c = object->firstChild; c; c = c->nextSibling) InitClipClass(c);
  }
}

// Transform properties of the timeline's own object.
namespace {
constexpr double kTwoTo16 = 65536.0;

// Converting a double outside the int32_t range is undefined in C++, so the limits are tested
// first. NaN is the value that differs from itself and becomes 0.
int32_t SaturatingInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}
}  // namespace

void Timeline::CacheTransform(DisplayObject* object) {
  if (!object) return;
  const Matrix& m = object->matrix;
  // Scales are percentages of 16.16 fixed-point axis lengths: a = 0, b = 131072 has length 2.0 and
  // gives 200. Working in double keeps the squares from overflowing.
  xScale = std::hypot(static_cast<double>(m.a), static_cast<double>(m.b)) * 100.0 / kTwoTo16;
  yScale = std::hypot(static_cast<double>(m.c), static_cast<double>(m.d)) * 100.0 / kTwoTo16;
  xAngle = PointAngle(Point{m.a, m.b});
  // For a pure rotation d equals a and -c equals b, so both angles agree, and a difference between
  // them is skew. The sign is changed in double because the smallest int32_t has no positive
  // counterpart.
  yAngle = PointAngle(Point{m.d, SaturatingInt(-static_cast<double>(m.c))});
  rotation = xAngle / kTwoTo16;
}

void Timeline::SetTransformProperty(int32_t property, double value) {
  DisplayObject* object = displayObject;
  if (!object) return;
  DisplayList* stage = object->displayList;
  const double rotationDegrees = std::fmod(rotation, 360.0);
  const int32_t r = SaturatingInt(rotationDegrees * kTwoTo16);
  // The skew between the axes, in 16.16 degrees. It is kept through the change: the second axis is
  // later turned by the new rotation plus this amount. The unsigned subtraction wraps instead of
  // overflowing.
  const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(yAngle) - static_cast<uint32_t>(xAngle));
  switch (property) {
    case 2:
      xScale = value;
      break;
    case 3:
      yScale = value;
      break;
    case 10:
      rotation = value;
      break;
    case 8:
    case 9: {
      if (object->Kind() == kCharEditText) {
        if (value >= 0 && stage)
          stage->services->SetEditTextSize(*object, property == 9, SaturatingInt(value * 20.0));
        return;
      }
      if (!stage) return;
      // The same rotation and skew at scale 1, whose bounds serve as the 100 percent size. If that
      // box is 50 pixels wide and the width is set to 100, xScale becomes 200.
      Matrix unscaled = object->matrix;
      unscaled.a = FixedCos(r, 16, 16);
      unscaled.b = FixedSin(r, 16, 16);
      unscaled.c = -FixedSin(SaturatingInt(static_cast<double>(r) + s), 16, 16);
      unscaled.d = FixedCos(SaturatingInt(static_cast<double>(r) + s), 16, 16);
      const Rect now = stage->services->GetBounds(*object, object->matrix);
      const Rect base = stage->services->GetBounds(*object, unscaled);
      auto width = [](const Rect& b) {
        return RectIsEmpty(b) ? 0.0 : (static_cast<double>(b.xmax) - b.xmin) / 20.0;
      };
      auto height = [](const Rect& b) {
        return RectIsEmpty(b) ? 0.0 : (static_cast<double>(b.ymax) - b.ymin) / 20.0;
      };
      const double baseW = width(base);
      const double baseH = height(base);
      // The dimension not being set keeps its present size as the target, so both scales are
      // worked out afresh from the bounding boxes.
      const double setW = property == 8 ? value : width(now);
      const double setH = property == 9 ? value : height(now);
      // An object without extent on an axis would divide by zero, so its scale becomes 0.
      xScale = baseW == 0 ? 0.0 : setW / baseW * 100.0;
      yScale = baseH == 0 ? 0.0 : setH / baseH * 100.0;
      break;
    }
    default:
      return;
  }
  // fmod brings the angle below a full turn so it fits 16.16: 450 degrees becomes 90. The
  // translation is not touched by the rebuild below.
  const int32_t rr = SaturatingInt(std::fmod(rotation, 360.0) * kTwoTo16);
  const int32_t rs = SaturatingInt(static_cast<double>(rr) + s);
  const int32_t xs = SaturatingInt(xScale * 0.01 * kTwoTo16);
  const int32_t ys = SaturatingInt(yScale * 0.01 * kTwoTo16);
  Matrix& m = object->matrix;
  m.a = FixedMul(FixedCos(rr, 16, 16), xs);
  m.b = FixedMul(FixedSin(rr, 16, 16), xs);
  m.c = static_cast<int32_t>(0u - static_cast<uint32_t>(FixedMul(FixedSin(rs, 16, 16), ys)));
  m.d = FixedMul(FixedCos(rs, 16, 16), ys);
  object->Invalidate();
}
