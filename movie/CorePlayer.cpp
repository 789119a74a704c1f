// The player object: construction and teardown, levels and loaders, the
// movies made for loads, pause and queued calls, the view (zoom, scale mode,
// stage size) and reset. The frame step and the redraw are in FrameStep.cpp.
#include "movie/CorePlayer.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/CString.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/CoreGlobals.h"
#include "movie/ClipActions.h"
#include "movie/DefinitionTags.h"
#include "script/ScriptObject.h"

// Movies enter the player through the New... methods and GetLevel, which build a timeline in
// AllocMem memory, give it the player's services and put it in one of three places: the level
// chain behind the root movie, the loader chain, or the array of owned load movies. All of them
// leave through DestroyMovieObject, whose detach step also clears the timeline from snapshots
// still being walked. Host and script work is held back by two counters: a pause queues calls, and
// a positive actionDepth postpones buffer frees and the redraw after a frame jump. View changes
// meet in UpdateView, which recomputes the stage matrix from the zoom rectangle, scale mode and
// client area.
const char kPlayerVersionText[] = "WIN 6,0,4,0";

namespace {

// An empty rectangle is tested first because its coordinates are markers, not positions, and
// counts as width 0. The subtraction is done in 64 bits so that edges far apart on both sides of
// zero cannot overflow a signed 32-bit value midway.
int32_t RectWidth(const Rect& r) {
  return RectIsEmpty(r) ? 0 : static_cast<int32_t>(int64_t{r.xmax} - r.xmin);
}
int32_t RectHeight(const Rect& r) {
  return RectIsEmpty(r) ? 0 : static_cast<int32_t>(int64_t{r.ymax} - r.ymin);
}

// Length of the "scheme:" prefix of an absolute URL, or 0 for a relative one.
size_t SchemeLength(const char* url) {
  size_t i = 0;
  while (url[i] &&
         ((url[i] >= 'a' && url[i] <= 'z') || (url[i] >= 'A' && url[i] <= 'Z') ||
          (i > 0 && ((url[i] >= '0' && url[i] <= '9') || url[i] == '+' || url[i] == '-' || url[i] == '.'))))
    ++i;
  return (i > 0 && url[i] == ':') ? i + 1 : 0;
}

// A new text of a and b joined (AllocMem); null without memory.
char* Join(const char* a, size_t aLength, const char* b) {
  const size_t bLength = std::strlen(b);
  // The sum below needs room for both texts and the terminator; this test keeps it from wrapping
  // around size_t. aLength may be shorter than a, so callers can pass just the front part of a
  // base URL.
  if (aLength > SIZE_MAX - bLength - 1) return nullptr;
  char* out = static_cast<char*>(AllocMem(aLength + bLength + 1));
  if (!out) return nullptr;
  std::memcpy(out, a, aLength);
  std::memcpy(out + aLength, b, bLength + 1);
  return out;
}

// Resolves url against base. Stands in for the URL parser of the network
// layer: absolute URLs are kept, "/path" takes the base's scheme and host,
// anything else replaces the base's last path segment.
char* ResolveAgainst(const char* base, const char* url) {
  if (!base || !*base || SchemeLength(url) > 0) return CreateStr(url);
  if (url[0] == '/') {
    const size_t scheme = SchemeLength(base);
    size_t end = scheme;
    if (base[end] == '/' && base[end + 1] == '/') {
      end += 2;
      while (base[end] && base[end] != '/') ++end;
    }
    return Join(base, end, url);
  }
  const char* cut = std::strrchr(base, '/');
  const char* query = std::strpbrk(base, "?#");
  if (query && cut && cut > query) {
    // A slash inside the query is no path separator.
    cut = nullptr;
    for (const char* p = base; p < query; ++p)
      if (*p == '/') cut = p;
  }
  const size_t keep = cut ? static_cast<size_t>(cut - base) + 1 : 0;
  return Join(base, keep, url);
}

}  // namespace

// ---- Construction ----

CorePlayer::GlobalsReference::GlobalsReference(CoreGlobals* g) : globals(g) {
  DebugLog("Core Player constructor\n");
  if (globals) globals->Init();
  DebugLog("Core Player globals init\n");
}

CorePlayer::GlobalsReference::~GlobalsReference() {
  if (globals) globals->Release();
}

CorePlayer::CorePlayer(CoreGlobals* g)
    : ScriptPlayer(g), globalsReference(g), rootMovie(g), displayList(g), coreGlobals(g) {
  // The stage needs its owner and services before AdoptMovie links the root movie into it. The
  // root has the player's services from then on, and is level 0 because its depth is 0.
  displayList.owner = this;
  displayList.services = &stageServices_;
  AdoptMovie(&rootMovie, 0);
  displayList.SetTargetBitmap(nullptr);
  SetVersionVariable(&rootMovie);
  DebugLog("Core Player constructor complete\n");
}

CorePlayer::~CorePlayer() {
  // From here on DeferBufferFree refuses to postpone, so movie buffers released during teardown go
  // at once instead of joining the deferred list.
  beingDestroyed = 1;
  currentDomain = nullptr;
  FreeQueuedCalls();
  // The script engine goes first: its objects refer to the timelines.
  ReleaseInterpreter();
  ReleaseScriptEngine();
  // Takes down levels and loaders, while the loop below destroys the load movies from the end of
  // the array. DestroyMovie lowers ownedCount_ through ForgetOwned, which is what ends that loop.
  RemoveAllLevels();
  while (ownedCount_ > 0) DestroyMovie(ownedMovies_[ownedCount_ - 1]);
  FreeMem(ownedMovies_);
  ownedMovies_ = nullptr;
  FreeOffscreen();
  FreeMem(playerURL);
  FreeMem(baseURL);
  playerURL = baseURL = nullptr;
  // The root movie outlives these members: hand it and the stage the default
  // services before they go, and free what the player's services kept.
  movieServices_.DetachTimeline(rootMovie);
  for (Timeline* t = displayList.timelines; t; t = t->nextTimeline) movieServices_.DetachTimeline(*t);
  rootMovie.services = &MovieServices::Default();
  displayList.services = &DisplayServices::Default();
  // FreeDeferredBuffers returns without freeing while actionDepth is above 0. Clearing it lets
  // buffers postponed before the teardown go now, as there is no later call to free them.
  actionDepth = 0;
  FreeDeferredBuffers();
}

// With link false the movie gets services, player and depth but stays out of the stage's timeline
// list. NewMovieForClip uses that form, since placing the clip does the linking.
void CorePlayer::AdoptMovie(MovieTimeline* movie, int32_t depth, bool link) {
  movie->services = &movieServices_;
  movie->player = this;
  movie->depth = depth;
  if (link) {
    movie->displayList = &displayList;
    displayList.AddTimeline(movie);
  }
}

// The movie is built in place in AllocMem memory, so it has to end through DestroyMovieObject and
// not through delete. It belongs to no chain or array yet: the caller must link or remember it, or
// destroy it on failure.
MovieTimeline* CorePlayer::NewOwnedMovie() {
  void* block = AllocMem(sizeof(MovieTimeline));
  if (!block) return nullptr;
  return new (block) MovieTimeline(coreGlobals);
}

void CorePlayer::DestroyMovieObject(MovieTimeline* movie) {
  if (!movie) return;
  // Detaching comes while the timeline is still whole, because it frees the script object and clip
  // actions and clears snapshot slots that point here. After the destructor a running broadcast
  // could otherwise reach freed memory.
  movieServices_.DetachTimeline(*movie);
  movie->~MovieTimeline();
  FreeMem(movie);
}

bool CorePlayer::RememberOwned(MovieTimeline* movie) {
  // Capacity starts at 8 and doubles: the ninth movie moves the array to 16 slots. If the new
  // block cannot be had, the old array and count are left as they were and the movie is not
  // recorded, so the caller still has to destroy it.
  if (ownedCount_ == ownedCapacity_) {
    if (ownedCapacity_ > INT32_MAX / 2) return false;
    const int32_t capacity = ownedCapacity_ ? ownedCapacity_ * 2 : 8;
    auto* grown =
        static_cast<MovieTimeline**>(AllocMem(sizeof(MovieTimeline*) * static_cast<size_t>(capacity)));
    if (!grown) return false;
    if (ownedCount_)
      std::memcpy(grown, ownedMovies_, sizeof(MovieTimeline*) * static_cast<size_t>(ownedCount_));
    FreeMem(ownedMovies_);
    ownedMovies_ = grown;
    ownedCapacity_ = capacity;
  }
  ownedMovies_[ownedCount_++] = movie;
  return true;
}

void CorePlayer::ForgetOwned(MovieTimeline* movie) {
  for (int32_t i = 0; i < ownedCount_; ++i) {
    if (ownedMovies_[i] == movie) {
      // The last entry fills the gap, so the order of the array is not kept: removing B from A, B,
      // C leaves A, C, and removing A from A, B, C leaves C, B. A movie that is not in the array,
      // such as a level, changes nothing.
      ownedMovies_[i] = ownedMovies_[--ownedCount_];
      return;
    }
  }
}

void CorePlayer::SetVersionVariable(MovieTimeline* movie) {
  // Until the script engine binds an object to the movie there is nothing
  // to set; binding sets it then.
  if (movie && movie->scriptObject)
    movie->scriptObject->SetStringMember("$version", kPlayerVersionText, false);
}

// ---- Host operations with core defaults ----

void CorePlayer::KeyUp(int32_t /*key*/) {}
void CorePlayer::KeyDown(int32_t /*key*/) {}

void CorePlayer::InitBaseURL() {
  FreeMem(baseURL);
  // Without a base URL, ResolveURL falls back to the player URL and ResolveURLIfRelativeMode
  // returns a plain copy of its input.
  baseURL = nullptr;
}

bool CorePlayer::ResolveURL(const char* url, char** out) {
  *out = nullptr;
  if (!url) return false;
  // A null base and "." both select the player URL. The text put in *out is new and belongs to the
  // caller; on failure *out is null.
  const char* base = (!baseURL || std::strcmp(baseURL, ".") == 0) ? playerURL : baseURL;
  *out = ResolveAgainst(base, url);
  return *out != nullptr;
}

bool CorePlayer::ResolveURLIfRelativeMode(const char* url, char** out) {
  if (baseURL) return ResolveURL(url, out);
  *out = url ? CreateStr(url) : nullptr;
  return *out != nullptr;
}

// ---- Levels and loaders ----

MovieTimeline* CorePlayer::FindLevel(MovieTimeline* first, int32_t number) {
  for (MovieTimeline* m = first; m; m = m->nextLevel)
    if (m->depth == number) return m;
  return nullptr;
}

MovieTimeline* CorePlayer::GetLevel(int32_t number, bool keepContents, bool allowHigh) {
  // Negative numbers would collide with the unload-pending depths.
  if (number < 0) return nullptr;
  if (number > kMaxUserLevel && !allowHigh) return nullptr;
  // Asking for level 0 without keeping its contents resets the whole player, not just the root
  // movie, when a movie is loaded there. Other levels and loaders go with it.
  if (number == 0 && rootMovie.buffer && !keepContents) Reset();
  MovieTimeline* level = FindLevel(&rootMovie, number);
  if (!level) {
    level = NewOwnedMovie();
    if (!level) return nullptr;
    // The new level goes directly behind the root, so the chain is in order of creation, newest
    // first, and not sorted by number. Lookups therefore have to walk it by depth.
    level->nextLevel = rootMovie.nextLevel;
    rootMovie.nextLevel = level;
    AdoptMovie(level, number);
  } else if ((level->buffer || number != 0) && !keepContents) {
    level->Unload();
  }
  SetVersionVariable(level);
  // Code that makes a level hands it its own domain.
  if (SecurityDomain* domain = CurrentDomain()) {
    if (ScriptObject* object = TimelineObject(level)) object->SetSecurityDomain(domain);
  }
  return level;
}

// Level 0 is part of the player object and cannot be unlinked or freed, so unloading it means a
// reset. Another level is taken out of the chain before it is destroyed; a number that matches no
// level is ignored.
void CorePlayer::UnloadLevel(int32_t number) {
  if (number == 0) {
    Reset();
    return;
  }
  for (MovieTimeline* prev = &rootMovie; prev->nextLevel; prev = prev->nextLevel) {
    MovieTimeline* level = prev->nextLevel;
    if (level->depth == number) {
      prev->nextLevel = level->nextLevel;
      level->nextLevel = nullptr;
      DestroyMovieObject(level);
      return;
    }
  }
}

void CorePlayer::RemoveAllLevels() {
  // The head moves on before the movie is destroyed, so whatever runs during its teardown finds a
  // chain without it. The root movie stays and is just unloaded. The loader loop below works the
  // same way.
  while (MovieTimeline* level = rootMovie.nextLevel) {
    rootMovie.nextLevel = level->nextLevel;
    level->nextLevel = nullptr;
    DestroyMovieObject(level);
  }
  rootMovie.Unload();
  while (MovieTimeline* loader = loaders) {
    loaders = loader->nextLevel;
    loader->nextLevel = nullptr;
    DestroyMovieObject(loader);
  }
  handCursorOff = 0;
}

MovieTimeline* CorePlayer::NewLoaderMovie(int32_t number) {
  MovieTimeline* movie = NewOwnedMovie();
  if (!movie) return nullptr;
  movie->loader = 1;
  // New loaders go to the front, so FindLoader and FindLoaderByURL meet the newest one first when
  // several share a number or URL.
  movie->nextLevel = loaders;
  loaders = movie;
  AdoptMovie(movie, number);
  return movie;
}

MovieTimeline* CorePlayer::FindLoader(int32_t number) {
  return FindLevel(loaders, number);
}

MovieTimeline* CorePlayer::FindLoaderByURL(const char* url) {
  char* resolved = nullptr;
  // The URL is made absolute before the search so that a relative spelling can match a loader that
  // holds the full address. The resolved text is owned here and freed on the way out, whether or
  // not a loader was found.
  if (!ResolveURL(url, &resolved)) return nullptr;
  MovieTimeline* found = nullptr;
  for (MovieTimeline* m = loaders; m && !found; m = m->nextLevel) {
    // The loader's own copy; the older url slot while some loads still set it.
    const char* text = m->URLText() ? m->URLText() : static_cast<const char*>(m->url);
    if (text && StrEqualNoCase(text, resolved)) found = m;
  }
  FreeMem(resolved);
  return found;
}

int32_t CorePlayer::LoadImportSource(const char* url) {
  // Numbers start at 1 and return to 1 after INT32_MAX, which avoids signed overflow. The longest
  // target, "_level2147483647", takes 17 bytes with its terminator and fits the 24-byte buffer.
  const int32_t number = loaderCounter == INT32_MAX ? 1 : loaderCounter + 1;
  loaderCounter = number;
  char target[24];
  std::snprintf(target, sizeof target, "_level%d", static_cast<int>(number));
  RequestURL(url, target, 256);
  return number;
}

// ---- Movies for loads ----

MovieTimeline* CorePlayer::NewMovieForValue(const ScriptAtom& target) {
  MovieTimeline* movie = NewOwnedMovie();
  if (!movie) return nullptr;
  // An unrecorded movie would be missed by the destructor's loop, so a failure here destroys it at
  // once. This happens before AdoptMovie, when it is not yet in the stage's timelines.
  if (!RememberOwned(movie)) {
    DestroyMovieObject(movie);
    return nullptr;
  }
  AdoptMovie(movie, 0);
  movie->loadTarget.Copy(target, false);
  return movie;
}

MovieTimeline* CorePlayer::NewMovieForObject(const ScriptAtom& object) {
  MovieTimeline* movie = NewMovieForValue(object);
  if (!movie) return nullptr;
  movie->objectTarget = 1;
  // A clip belongs to its own movie; other objects keep no record of the
  // movie that made them, so they count as the level-0 movie's.
  Timeline* clip = object.GetSprite(this);
  MovieTimeline* owner = clip && clip->rootMovie ? clip->rootMovie : &rootMovie;
  if (MovieHandle* handle = owner->GetHandle()) {
    // The load holds its own reference on the owner's handle instead of a bare movie pointer. If
    // no handle can be had, the movie is still returned, without an owner set here.
    handle->AddRef();
    movie->objectOwner = handle;
  }
  return movie;
}

MovieTimeline* CorePlayer::NewDetachedMovie() {
  ScriptAtom none;
  MovieTimeline* movie = NewMovieForValue(none);
  if (movie) movie->dataLoad = 1;
  return movie;
}

void CorePlayer::DestroyMovie(MovieTimeline* movie) {
  // The root movie is a member of the player, so freeing it as a heap block would corrupt memory.
  // For other movies both chains and the owned array are searched, which lets callers pass a movie
  // without knowing where it is kept.
  if (!movie || movie == &rootMovie) return;
  // A level or a loader is unlinked from its chain first.
  for (MovieTimeline* prev = &rootMovie; prev->nextLevel; prev = prev->nextLevel) {
    if (prev->nextLevel == movie) {
      prev->nextLevel = movie->nextLevel;
      break;
    }
  }
  for (MovieTimeline** link = &loaders; *link; link = &(*link)->nextLevel) {
    if (*link == movie) {
      *link = movie->nextLevel;
      break;
    }
  }
  movie->nextLevel = nullptr;
  ForgetOwned(movie);
  DestroyMovieObject(movie);
}

MovieTimeline* CorePlayer::NewMovieForClip(Timeline* target) {
  if (!target || !target->displayObject) return nullptr;
  DisplayObject* object = target->displayObject;
  if (object->depth < 0) {
    // Its removal is pending: find the live object at the recorded depth.
    DisplayObject* live = nullptr;
    // The search begins at the object itself and follows its later siblings. The dying object has
    // a negative depth, while its timeline still records the old one; the sibling now at that
    // depth takes over as the target.
    for (DisplayObject* o = object; o; o = o->nextSibling) {
      if (o->depth == target->depth) {
        live = o;
        break;
      }
    }
    if (!live || !live->timeline) return nullptr;
    target = live->timeline;
    object = live;
    // The previous value is put back after the flush, so a caller that had already forced removals
    // keeps its setting.
    const int32_t forced = displayList.removalsForced;
    displayList.removalsForced = 1;
    displayList.FlushRemovals();
    displayList.removalsForced = forced;
  }
  DisplayObject* parent = object->parent;
  if (!parent || !parent->timeline) return nullptr;
  Timeline* parentTimeline = parent->timeline;

  // Everything up to the replacement of the old clip can fail without touching the stage. From
  // ReplaceWithEmptyClip on, a failure can no longer bring the old clip back.
  MovieTimeline* movie = NewOwnedMovie();
  if (!movie) return nullptr;
  if (!RememberOwned(movie)) {
    DestroyMovieObject(movie);
    return nullptr;
  }
  // Placing the clip links the movie into the stage's timelines.
  AdoptMovie(movie, object->depth, false);
  // The new movie is placed like any other character: this entry, owned by the movie itself,
  // points back to it so that the place record can carry it onto the stage.
  Character* entry = movie->NewUnlinkedCharacter(kCharIdLoadedMovie);
  if (!entry) {
    DestroyMovie(movie);
    return nullptr;
  }
  entry->kind = kCharLoadedMovie;
  entry->copyFlag = 1;
  entry->movie = movie;
  if (object->character) entry->bounds = object->character->bounds;

  PlaceRecord record;
  record.flags = kPlaceHasCharacter | kPlaceHasMatrix;
  record.character = entry;
  record.depth = object->depth;
  record.matrix = object->matrix;
  record.visible = object->visible;
  record.placingTimeline = parentTimeline;
  if (object->colorTransform.flags) {
    record.colorTransform = object->colorTransform;
    record.flags |= kPlaceHasColorTransform;
  }
  record.ratio = object->ratio;
  char* name = object->name ? CreateStr(object->name) : nullptr;
  if (name) {
    record.name = name;
    record.flags |= kPlaceHasName;
  }
  if (object->clipDepth) {
    record.clipDepth = static_cast<uint16_t>(object->clipDepth);
    record.flags |= kPlaceHasClipDepth;
  }
  // The clip actions move with the clip: the list keeps pointers into the
  // old movie's bytes, which stay loaded.
  record.movedClipActions = TakeClipActions(*target);
  if (record.movedClipActions) {
    record.flags |= kPlaceHasClipActions;
    record.clipActionVersion = record.movedClipActions->Version();
  }
  // Read now because the old display object is not used again once its timeline has been replaced.
  // The name is copied above for the same reason, and that copy is freed after placing.
  const bool scriptControlled = object->scriptControlled != 0;

  parentTimeline->ReplaceWithEmptyClip(target, false);
  DisplayObject* placed = displayList.PlaceObject(parent, record);
  FreeMem(name);
  DestroyClipActionList(record.movedClipActions);
  if (!placed) {
    movie->ReleaseCharacter(entry);
    DestroyMovie(movie);
    return nullptr;
  }
  placed->scriptControlled = scriptControlled ? 1 : 0;
  movie->displayObject = placed;
  return movie;
}

// ---- Pause and queued calls ----

void CorePlayer::SetPaused(bool flag) {
  const bool wasPaused = paused != 0;
  paused = flag ? 1 : 0;
  // Queued calls run just on the change from paused to running. The flag is already cleared at
  // that point, so code they call sees a running player.
  if (wasPaused && !flag) RunQueuedCalls();
}

void CorePlayer::QueueCall(QueuedCall* call) {
  if (!call) return;
  call->next = nullptr;
  QueuedCall** link = &queuedCalls;
  while (*link) link = &(*link)->next;
  *link = call;
}

void CorePlayer::NotifyScriptThread() {}

namespace {
void FreeCall(QueuedCall* call) {
  if (call->args) {
    // The arguments lie in raw AllocMem memory, so each one needs an explicit destructor call
    // before the block is freed. The clip reference is given back with Release, as others may
    // still hold it.
    for (int32_t i = 0; i < call->argc; ++i) call->args[i].~ScriptAtom();
    FreeMem(call->args);
  }
  if (call->clip) call->clip->Release();
  FreeMem(call->functionName);
  call->~QueuedCall();
  FreeMem(call);
}
}  // namespace

void CorePlayer::RunQueuedCalls() {
  // Calls queued while these run wait for the next pause to end.
  QueuedCall* list = queuedCalls;
  // Detaching the whole list first lets QueueCall start a fresh one while the calls run. Each
  // successful call is followed by DoActions, so the actions it queued get their turn before the
  // next call.
  queuedCalls = nullptr;
  while (list) {
    QueuedCall* call = list;
    list = call->next;
    // A clip that has gone since the call was queued is skipped.
    const bool dead = call->clip && !ResolveClip(call->clip);
    if (!dead && CallQueuedFunction(*call)) DoActions(0);
    FreeCall(call);
  }
}

// Drops the waiting calls without running them, but still releases their arguments and clip
// references.
void CorePlayer::FreeQueuedCalls() {
  while (QueuedCall* call = queuedCalls) {
    queuedCalls = call->next;
    FreeCall(call);
  }
}

void CorePlayer::GotoFrame(int32_t frame) {
  rootMovie.GotoFrame(frame);
  // When called from a running action, the jump leaves the queued actions and the redraw to the
  // outer run instead of nesting another one.
  if (actionDepth <= 0) {
    DoActions(0);
    UpdateScreenViaPlatform();
  }
}

// ---- View ----

void CorePlayer::FreeOffscreen() {
  if (offscreen) {
    OffscreenSurface* surface = offscreen;
    // The member is cleared before Release so that nothing reached from the release can find the
    // surface through the player.
    offscreen = nullptr;
    surface->Release();
  }
}

void CorePlayer::FreeBuffer() {
  DebugLog("FreeBuffer\n");
  FreeOffscreen();
  displayList.SetTargetBitmap(nullptr);
  displayList.InvalidateView();
}

void CorePlayer::CheckStageResize() {
  int32_t width, height;
  // Without scaling the stage size follows the window, in pixels, and a change is announced to
  // listeners unless a reset is under way. In the other modes it is the movie's own size: frame
  // coordinates are twips, 20 to a pixel, so 11000 by 8000 gives 550 by 400.
  if ((stageFlags & kScaleModeMask) == kScaleNoScale) {
    Rect client{kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
    GetClientRect(&client);
    width = RectWidth(client);
    height = RectHeight(client);
    const bool changed =
        lastStageWidth == 0 || lastStageHeight == 0 || width != lastStageWidth || height != lastStageHeight;
    if (changed && !resetting) SendStageResize();
  } else {
    width = RectWidth(rootMovie.frameRect) / 20;
    height = RectHeight(rootMovie.frameRect) / 20;
  }
  lastStageWidth = width;
  lastStageHeight = height;
}

void CorePlayer::UpdateView(int32_t redrawMode) {
  CheckStageResize();
  Rect client{kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
  GetClientRect(&client);
  displayList.animation = (rootMovie.frameCount >= 2 && !noAnimation) ? 1 : 0;
  const bool noScale = (stageFlags & kScaleModeMask) == kScaleNoScale;
  // The zoom rectangle counts only while scaling is on; in the no-scale mode the full frame is the
  // source even if a zoom is still stored.
  const Rect source = (RectIsEmpty(zoomRect) || noScale) ? rootMovie.frameRect : zoomRect;
  displayList.ComputeViewMatrix(source, client, quality, stageFlags);
  if (redrawMode == 1)
    UpdateScreen();
  else if (redrawMode == 2)
    UpdateScreenViaPlatform();
  PlaceSettingsPanel();
}

void CorePlayer::ZoomAt(int32_t factor, const Point* windowPoint) {
  // The device matrix: the view matrix without the anti-alias scale.
  Matrix device = displayList.viewMatrix;
  const int32_t f = displayList.antialiasFactor > 0 ? displayList.antialiasFactor : 1;
  device.a /= f;
  device.b /= f;
  device.c /= f;
  device.d /= f;
  device.tx /= f;
  device.ty /= f;
  Matrix inverse;
  MatrixInvert(device, inverse);
  Rect client{kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
  GetClientRect(&client);
  if (RectIsEmpty(client)) return;
  Rect visible;
  MatrixTransformRect(inverse, client, visible);
  // The visible area is scaled, not the matrix, so a smaller factor shows less of the movie and
  // magnifies it more. SetZoomRect then limits the result to the frame.
  const int32_t width = FixedMul(RectWidth(visible), factor);
  const int32_t height = FixedMul(RectHeight(visible), factor);
  Point centre;
  if (windowPoint) {
    MatrixTransformPoint(inverse, *windowPoint, centre);
  } else {
    centre.x = static_cast<int32_t>((int64_t{visible.xmin} + visible.xmax) / 2);
    centre.y = static_cast<int32_t>((int64_t{visible.ymin} + visible.ymax) / 2);
  }
  SetZoomRect(width, height, centre.x, centre.y);
}

void CorePlayer::SetZoomRect(int32_t width, int32_t height, int32_t centerX, int32_t centerY) {
  if ((stageFlags & kScaleModeMask) == kScaleNoScale)
    stageFlags = (stageFlags & ~kScaleModeMask) | kScaleShowAll;
  Rect client{kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
  GetClientRect(&client);
  // One pixel per twip at most: 20 times magnification.
  if (width < RectWidth(client)) width = RectWidth(client);
  if (height < RectHeight(client)) height = RectHeight(client);
  const Rect& frame = rootMovie.frameRect;
  int64_t x0 = int64_t{centerX} - width / 2;
  int64_t y0 = int64_t{centerY} - height / 2;
  int64_t x1 = x0 + width;
  int64_t y1 = y0 + height;
  // An area that sticks out on one side is pushed back with its size kept. With a frame from 0 to
  // 11000, width 4000 and centre 1000, the span -1000 to 3000 becomes 0 to 4000. One wider than
  // the frame still sticks out afterwards and is cut by the intersection below.
  if (x0 < frame.xmin) {
    x1 += frame.xmin - x0;
    x0 = frame.xmin;
  } else if (x1 > frame.xmax) {
    x0 -= x1 - frame.xmax;
    x1 = frame.xmax;
  }
  if (y0 < frame.ymin) {
    y1 += frame.ymin - y0;
    y0 = frame.ymin;
  } else if (y1 > frame.ymax) {
    y0 -= y1 - frame.ymax;
    y1 = frame.ymax;
  }
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN + 1 ? INT32_MIN + 1 : (v > INT32_MAX ? INT32_MAX : v));
  };
  Rect zoom{clamp(x0), clamp(x1), clamp(y0), clamp(y1)};
  Rect result;
  RectIntersect(zoom, frame, result);
  // A zoom that shows nothing or the whole frame is the same as no zoom, so the stored rectangle
  // is emptied. ResetZoom updates the view itself, hence the early return.
  if (RectIsEmpty(result) ||
      (RectWidth(result) >= RectWidth(frame) && RectHeight(result) >= RectHeight(frame))) {
    ResetZoom();
    return;
  }
  zoomRect = result;
  UpdateView(2);
}

void CorePlayer::ResetZoom() {
  if ((stageFlags & kScaleModeMask) == kScaleNoScale)
    stageFlags = (stageFlags & ~kScaleModeMask) | kScaleShowAll;
  RectSetEmpty(zoomRect);
  UpdateView(2);
}

void CorePlayer::ViewActualSize() {
  RectSetEmpty(zoomRect);
  stageFlags = (stageFlags & ~0x0C) | 0x03;
  UpdateView(2);
}

void CorePlayer::Reset() {
  // The old value is restored at the end, so a reset inside another does not end the outer one's
  // state. While the flag is set, CheckStageResize sends no resize event.
  const int32_t wasResetting = resetting;
  resetting = 1;
  pausePending = 0;
  if (paused) NotifyScriptThread();
  ResetSubsystems();
  StopPlaying();
  RemoveAllLevels();
  RectSetEmpty(zoomRect);
  dragTarget = nullptr;
  dragPending = 0;
  focusObject = nullptr;
  focusMemo = nullptr;
  UpdateView(2);
  SetVersionVariable(&rootMovie);
  resetting = wasResetting;
}

// ---- Clip events on the player ----

int32_t CorePlayer::ClipEventIndexByName(const char* name) {
  return ::ClipEventIndexByName(name);
}

ClipActionList* CorePlayer::ClipActionsOf(Timeline& timeline, bool create) {
  if (timeline.clipActionList || !create) return static_cast<ClipActionList*>(timeline.clipActionList);
  void* block = AllocMem(sizeof(ClipActionList));
  if (!block) return nullptr;
  timeline.clipActionList = new (block) ClipActionList(&timeline);
  return static_cast<ClipActionList*>(timeline.clipActionList);
}

bool CorePlayer::TakeSnapshot(TimelineSnapshot& snapshot) {
  int32_t count = 0;
  for (Timeline* t = displayList.timelines; t; t = t->nextTimeline) ++count;
  snapshot.count = 0;
  snapshot.items = nullptr;
  if (count > 0) {
    snapshot.items = static_cast<Timeline**>(AllocMem(sizeof(Timeline*) * static_cast<size_t>(count)));
    // On failure the snapshot has not been linked into snapshots_, so the caller can leave without
    // DropSnapshot. After success DropSnapshot is required, because the list would otherwise point
    // to a record that has gone out of scope.
    if (!snapshot.items) return false;
    for (Timeline* t = displayList.timelines; t && snapshot.count < count; t = t->nextTimeline)
      snapshot.items[snapshot.count++] = t;
  }
  snapshot.outer = snapshots_;
  snapshots_ = &snapshot;
  return true;
}

void CorePlayer::DropSnapshot(TimelineSnapshot& snapshot) {
  for (TimelineSnapshot** link = &snapshots_; *link; link = &(*link)->outer) {
    if (*link == &snapshot) {
      *link = snapshot.outer;
      break;
    }
  }
  FreeMem(snapshot.items);
  snapshot.items = nullptr;
  snapshot.count = 0;
}

bool CorePlayer::BroadcastEvent(uint32_t eventFlag, bool runNow) {
  // While the settings panel is up, mouse and key events stay inside it.
  const bool modal = (eventFlag & 0xF8u) != 0 && ModalOverlayUp();
  bool queued = false;
  TimelineSnapshot snapshot;
  if (!TakeSnapshot(snapshot)) return false;
  // Handlers may destroy timelines on the way, and DetachTimeline empties their slots, which is
  // why null entries are skipped. Timelines added during the walk are not in the snapshot and do
  // not get this event.
  for (int32_t i = 0; i < snapshot.count; ++i) {
    Timeline* t = snapshot.items[i];
    if (!t) continue;
    if (modal && !BelongsToModalOverlay(*t)) continue;
    ClipActionList* actions = ClipActionsOf(*t, true);
    if (actions && actions->RunEvent(*this, eventFlag, 0, false, false)) queued = true;
  }
  DropSnapshot(snapshot);
  // Actions are run once after all timelines have had the event, not per timeline. With runNow
  // false the caller gets true as the sign that queued actions are waiting.
  if (runNow && queued) {
    DoActions(0);
    UpdateScreen();
    RepaintPending();
  }
  return queued;
}

// ---- Services ----

bool CorePlayer::StageServices::IsLoadAction(const QueuedAction& entry) {
  // Bare handler calls carry their event index; action lists are looked up.
  if (entry.handlerId == 0 || entry.handlerId == 2) return true;
  if (entry.handlerId != -1 || !entry.target) return false;
  auto* actions = static_cast<ClipActionList*>(entry.target->clipActionList);
  return actions && actions->IsLoadAction(entry.action, -1);
}

bool CorePlayer::StageServices::FireClipEvent(Timeline& timeline, uint32_t eventFlag, bool menu) {
  ClipActionList* actions = player_->ClipActionsOf(timeline, true);
  return actions && actions->RunEvent(*player_, eventFlag, 0, menu, false);
}

void CorePlayer::StageServices::SetClipActions(Timeline& timeline, const uint8_t* bytes, uint32_t length,
                                               int32_t version) {
  ClipActionList* actions = player_->ClipActionsOf(timeline, true);
  if (actions) actions->AddBlock(bytes, length, version);
}

bool CorePlayer::StageServices::AdoptClipActions(Timeline& timeline, ClipActionList* actions) {
  // On false the list still belongs to the caller. On true the timeline owns it, its former list
  // has been destroyed, and the owner has been changed from the old clip to this one.
  if (!actions) return false;
  DestroyClipActionList(TakeClipActions(timeline));
  actions->SetOwner(&timeline);
  timeline.clipActionList = actions;
  return true;
}

void CorePlayer::StageServices::StartSound(Character& sound, const SoundInfo& info) {
  player_->StartSoundChannel(player_->rootMovie, sound, info, nullptr);
}

bool CorePlayer::StageServices::ActsAsButton(DisplayObject& object) {
  return IsButtonLikeClip(&object);
}

bool CorePlayer::StageServices::IsEnabled(DisplayObject& object) {
  return ClipBooleanMember(&object, "enabled", true);
}

bool CorePlayer::StageServices::HandlesEvent(Timeline& timeline, int32_t eventIndex) {
  return player_->HasEventHandler(timeline, eventIndex);
}

bool CorePlayer::StageServices::RunningActions() {
  return player_->actionDepth > 0;
}

ActionDomain* CorePlayer::StageServices::DomainOf(Timeline& target) {
  return player_->DomainOfTimeline(target);
}

void CorePlayer::PlayerMovieServices::DetachTimeline(Timeline& timeline) {
  // The clip's script object goes with it; references to it find its
  // successor by path.
  player_->DestroyTimelineObject(&timeline);
  for (TimelineSnapshot* s = player_->snapshots_; s; s = s->outer)
    for (int32_t i = 0; i < s->count; ++i)
      if (s->items[i] == &timeline) s->items[i] = nullptr;
  if (timeline.clipActionList) {
    auto* actions = static_cast<ClipActionList*>(timeline.clipActionList);
    // The field is emptied before the destructor runs, so code reached from it cannot pick up a
    // half-destroyed list.
    timeline.clipActionList = nullptr;
    actions->~ClipActionList();
    FreeMem(actions);
  }
}

void CorePlayer::PlayerMovieServices::StopStreamSound(Timeline& timeline) {
  player_->StopStreamChannel(timeline);
}

void CorePlayer::PlayerMovieServices::FreeCharacterResources(Character& entry) {
  ReleaseDefinitionResources(entry);
}

void CorePlayer::PlayerMovieServices::StartSound(Timeline& timeline, const uint8_t* body, uint32_t length) {
  StreamReader tag(body, length);
  timeline.StartSound(nullptr, -1, 0, 0, &tag);
}

bool CorePlayer::PlayerMovieServices::StartChannel(Timeline& timeline, Character& sound, const SoundInfo& info,
                                                   ScriptObject* soundObject) {
  return player_->StartSoundChannel(timeline, sound, info, soundObject);
}

bool CorePlayer::PlayerMovieServices::DeferBufferFree(void* buffer) {
  // False tells the caller that it must free the buffer itself. Postponing matters just while
  // actions run, since they may still be reading bytes from it.
  if (player_->actionDepth <= 0 || player_->beingDestroyed) return false;
  auto* node = static_cast<DeferredFree*>(AllocMem(sizeof(DeferredFree)));
  if (!node) return false;  // freeing now is the only choice left
  node->buffer = buffer;
  node->next = player_->deferredFrees_;
  player_->deferredFrees_ = node;
  return true;
}

void CorePlayer::FreeDeferredBuffers() {
  // Returning here leaves the list intact for a later call made when no action runs. Each node is
  // unlinked before its buffer and the node itself are freed.
  if (actionDepth > 0) return;
  while (DeferredFree* node = deferredFrees_) {
    deferredFrees_ = node->next;
    FreeMem(node->buffer);
    FreeMem(node);
  }
}
