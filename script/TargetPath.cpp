// Target paths: walking slash and dot paths through the display tree and
// object members, writing a clip's path, clip references that find their
// clip again by path, and the scope chain's reference bookkeeping.
#include "script/TargetPath.h"

#include <new>

#include "foundation/CString.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/StringBuffer.h"
#include "movie/Character.h"
#include "movie/CorePlayer.h"
#include "script/ScriptContext.h"
#include "script/ScriptObject.h"

// ---- Scope references ----

ClipReference* MakeHoldingReference(ScriptObject* object, const uint8_t* withStart, const uint8_t* withEnd) {
  if (!object) return nullptr;
  ClipReference* ref = ClipReference::Create(object);
  if (!ref) return nullptr;
  ref->holdsValue = true;
  ref->withStart = withStart;
  ref->withEnd = withEnd;
  // Taken only after the reference exists, so a failed Create leaves the object's count as it was.
  object->AddValueRef();
  return ref;
}

void RetainScopeReference(ClipReference* ref) {
  if (ref) ref->AddRef();
}

// On the last count of a holding reference the object pointer is copied out first, because Release
// frees the block it is stored in. The object's value reference is dropped at the very end, so
// whatever that sets off finds nothing half released. With more than one count left, or for a clip
// reference, only Release runs.
void ReleaseScopeReference(ClipReference* ref) {
  if (!ref) return;
  if (ref->refCount == 1 && ref->holdsValue) {
    ScriptObject* held = ref->object;
    ref->object = nullptr;
    ref->holdsValue = false;
    ref->Release();
    if (held) held->ReleaseValueRef();
    return;
  }
  ref->Release();
}

// ---- ScopeChain ----

bool ScopeChain::Add(ScriptObject* object, const uint8_t* withStart, const uint8_t* withEnd) {
  if (!object || count >= kMaxScopeEntries) return false;
  // A borrowed chain has not counted its entries, so it must count them before it adds one that is
  // counted; otherwise the later release would drop counts it never took.
  if (borrowed_) Own();
  ClipReference* ref = nullptr;
  // A clip always goes in through its shared reference, which forgets the
  // object when the clip goes away (a With block's range is kept by the
  // context, not the entry).
  if (object->timeline) {
    // TimelineObject normally made this reference already. One made here has no target path yet,
    // so it cannot find its clip again by path until a path is stored in it, as
    // DestroyTimelineObject does.
    if (!object->clipReference) {
      object->clipReference = ClipReference::Create(object);
      if (!object->clipReference) return false;
      object->clipReference->resolvable = true;
    }
    ref = object->clipReference;
    ref->AddRef();
  } else if (object->activation && !withStart && !withEnd && !ownUsed_) {
    // The first activation object uses the reference inside the chain, which saves an allocation.
    // A second one added while it is in use gets a heap reference from the branch below.
    ownUsed_ = true;
    own_.refCount = 1;
    own_.object = object;
    own_.holdsValue = true;
    object->AddValueRef();
    ref = &own_;
  } else {
    ref = MakeHoldingReference(object, withStart, withEnd);
    if (!ref) return false;
  }
  entries[count++] = ref;
  return true;
}

// Puts a heap reference in the same slot, so the order of the chain stays as it was. It is const
// because copying changes the source only in how it stores the entry. A pointer to the old entry
// obtained earlier no longer leads to the object afterwards.
bool ScopeChain::ShareOwnEntry() const {
  if (!ownUsed_) return true;
  // The new reference takes its value reference before DropOwnEntry gives up the old one, so the
  // object's count does not touch zero in between.
  ClipReference* moved = MakeHoldingReference(own_.object, nullptr, nullptr);
  if (!moved) return false;
  auto* self = const_cast<ScopeChain*>(this);
  for (int32_t i = 0; i < count; ++i)
    if (entries[i] == &own_) self->entries[i] = moved;
  // The moved reference holds its own value reference: this one goes.
  DropOwnEntry();
  return true;
}

void ScopeChain::DropOwnEntry() const {
  ScriptObject* held = own_.object;
  own_.object = nullptr;
  own_.holdsValue = false;
  ownUsed_ = false;
  if (held) held->ReleaseValueRef();
}

void ScopeChain::ReleaseEntry(ClipReference* ref) {
  // The kept entry is a member of the chain, not a block of its own, so it must not reach Release,
  // which frees the reference on its last count.
  if (ref == &own_) {
    DropOwnEntry();
  } else {
    ReleaseScopeReference(ref);
  }
}

bool ScopeChain::AddReference(ClipReference* ref) {
  if (!ref || count >= kMaxScopeEntries) return false;
  if (borrowed_) Own();
  RetainScopeReference(ref);
  entries[count++] = ref;
  return true;
}

void ScopeChain::RemoveInnermost() {
  if (count == 0) return;
  if (borrowed_) Own();
  // The slot is emptied and the count lowered before the release, so the chain does not list an
  // entry that is being freed.
  ClipReference* ref = entries[--count];
  entries[count] = nullptr;
  ReleaseEntry(ref);
}

void ScopeChain::ReleaseAll() {
  while (count > 0) RemoveInnermost();
}

bool ScopeChain::Borrow(const ScopeChain& other) {
  // A kept entry lives inside the other chain and would be lost when that chain drops it, and a
  // borrowed chain has no counts that could keep its entries alive.
  if (&other == this || other.ownUsed_ || other.borrowed_) return false;
  Clear();
  for (int32_t i = 0; i < other.count; ++i) entries[i] = other.entries[i];
  count = other.count;
  owner = other.owner;
  borrowed_ = true;
  return true;
}

// Turns a borrowed chain into a counting one before its first change. With two borrowed entries,
// Add first retains both, then stores the third, and all three are released later in the same way.
void ScopeChain::Own() {
  borrowed_ = false;
  for (int32_t i = 0; i < count; ++i) RetainScopeReference(entries[i]);
}

bool ScopeChain::CopyFrom(const ScopeChain& other) {
  if (&other == this) return true;
  // This can fail for lack of memory, so it comes before anything in this chain changes. After it,
  // no entry points into the other chain.
  if (!other.ShareOwnEntry()) return false;
  // Retain first: the other chain's entries may be held only by this one.
  for (int32_t i = 0; i < other.count; ++i) RetainScopeReference(other.entries[i]);
  Clear();
  for (int32_t i = 0; i < other.count; ++i) entries[i] = other.entries[i];
  count = other.count;
  owner = other.owner;
  return true;
}

ScopeChain* ScopeChain::Clone() const {
  void* block = AllocMem(sizeof(ScopeChain));
  if (!block) return nullptr;
  ScopeChain* copy = new (block) ScopeChain(owner);
  if (!copy->CopyFrom(*this)) {
    // A failed CopyFrom left the new chain empty, so destroying it releases no references.
    Destroy(copy);
    return nullptr;
  }
  return copy;
}

void ScopeChain::Destroy(ScopeChain* chain) {
  if (!chain) return;
  // The chain was built by placement new in an AllocMem block, so the destructor is called by hand
  // and the block goes back through FreeMem.
  chain->~ScopeChain();
  FreeMem(chain);
}

Timeline* ScopeChain::InnermostClip() const {
  for (int32_t i = count - 1; i >= 0; --i) {
    ClipReference* ref = entries[i];
    // Holding references stand for With and activation objects, not clips. The others go through
    // ResolveClip, which can find a replaced clip by its path; without an owner only the stored
    // pointer is left to try.
    if (!ref || ref->holdsValue) continue;
    ScriptObject* o = owner ? owner->ResolveClip(ref) : ref->object;
    if (o && o->timeline) return o->timeline;
  }
  return nullptr;
}

// ---- Property names ----

const char* const kPropertyNames[kPropertyCount] = {
    "x",          "y",     "xscale",      "yscale",    "currentframe", "totalframes",  "alpha",
    "visible",    "width", "height",      "rotation",  "target",       "framesloaded", "name",
    "droptarget", "url",   "highquality", "focusrect", "soundbuftime", "quality",      "xmouse",
    "ymouse"};

int32_t LookupPropertyName(const char* name) {
  if (!name) return -1;
  // One underscore is skipped: "_x" and "x" both give 0, while "__x" is compared as "_x" and gives
  // -1.
  if (*name == '_') ++name;
  for (int32_t i = 0; i < kPropertyCount; ++i) {
    if (StrEqualNoCase(name, kPropertyNames[i])) return i;
  }
  return -1;
}

int32_t CorePlayer::PropertyIndex(const char* name) {
  // Only the underscore forms are property names in scripts.
  if (!name || name[0] != '_') return -1;
  return LookupPropertyName(name);
}

// ---- Helpers over the tree ----

namespace {

// "_level" and decimal digits only; -1 otherwise.
int32_t ParseLevelNumber(const char* name) {
  const char* rest = SkipPrefixNoCase(name, "_level");
  if (!rest || !*rest) return -1;
  int64_t n = 0;
  for (const char* c = rest; *c; ++c) {
    if (*c < '0' || *c > '9') return -1;
    n = n * 10 + (*c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
    // "_level12" gives 12; "_level", "_level2a" and "_level2147483648" give -1.
    if (n > 0x7fffffff) return -1;
  }
  return static_cast<int32_t>(n);
}

bool IsAddressableKind(int32_t kind) {
  return kind == kCharButton || kind == kCharSprite || kind == kCharEditText || kind == kCharLoadedMovie;
}

}  // namespace

// Climbs to the ancestor directly below the stage root, which is the root of the object's level.
// Null and the stage root itself give null.
static DisplayObject* LevelRootOf(CorePlayer& p, DisplayObject* object) {
  DisplayObject* stageRoot = &p.displayList.root;
  while (object && object->parent && object->parent != stageRoot) object = object->parent;
  return object && object != stageRoot ? object : nullptr;
}

// Case is ignored, and of several children with the same name the first in sibling order wins.
// Children with a negative depth, without a name or without a timeline of their own are passed
// over.
static DisplayObject* ChildNamed(DisplayObject* parent, const char* name) {
  for (DisplayObject* c = parent ? parent->firstChild : nullptr; c; c = c->nextSibling) {
    if (c->depth < 0 || !c->name || !c->HasOwnTimeline()) continue;
    if (!IsAddressableKind(c->Kind())) continue;
    if (StrEqualNoCase(c->name, name)) return c;
  }
  return nullptr;
}

static DisplayObject* LevelObject(CorePlayer& p, int32_t number) {
  MovieTimeline* m = CorePlayer::FindLevel(&p.rootMovie, number);
  return m ? m->displayObject : nullptr;
}

// Creates the object on first use and caches it in the timeline. When the clip reference cannot be
// allocated the object is still returned, and ScopeChain::Add tries again to make one.
ScriptObject* CorePlayer::TimelineObject(Timeline* timeline) {
  if (!timeline) return nullptr;
  if (timeline->scriptObject) return timeline->scriptObject;
  ScriptObject* o = ScriptObject::Create(globals);
  if (!o) return nullptr;
  o->BindSprite(timeline);
  o->owner = this;
  o->clipReference = ClipReference::Create(o);
  if (o->clipReference) {
    o->clipReference->resolvable = true;
    char* path = GetTargetPath(o);
    o->clipReference->targetPath = path;
  }
  // Stored before the version variable is set, so that a lookup of this timeline's object from
  // then on finds this one instead of creating a second.
  timeline->scriptObject = o;
  if (timeline->rootMovie == timeline) SetVersionVariable(static_cast<MovieTimeline*>(timeline));
  return o;
}

static bool AttachedToStage(CorePlayer& p, Timeline* timeline) {
  if (timeline == &p.rootMovie) return true;
  int32_t depth = 0;
  // The step limit ends the walk even if the parent links should form a loop.
  for (DisplayObject* d = timeline->displayObject; d && depth < 4096; d = d->parent, ++depth)
    if (d == &p.displayList.root) return true;
  return false;
}

void CorePlayer::DestroyTimelineObject(Timeline* timeline) {
  if (!timeline || !timeline->scriptObject) return;
  ScriptObject* o = timeline->scriptObject;
  timeline->scriptObject = nullptr;
  if (o->clipReference && AttachedToStage(*this, timeline)) {
    // The path at the clip's end is the one to find its successor by; a clip
    // already taken off the stage keeps the path it was last reached by.
    char* path = GetTargetPath(o);
    // Without memory for the new text the older path stays, which may still lead to the successor.
    if (path) {
      FreeMem(o->clipReference->targetPath);
      o->clipReference->targetPath = path;
    }
  }
  o->~ScriptObject();
  FreeMem(o);
}

ScriptObject* CorePlayer::GetGlobalObject() {
  if (!globalObject) {
    globalObject = ScriptObject::Create(globals);
    if (!globalObject) return nullptr;
    globalObject->AddRef();
    // Registered so that collections walk through its members.
    AttachNewObject(globalObject);
  }
  return globalObject;
}

int32_t CorePlayer::TimelineCharacterKind(Timeline* timeline) {
  DisplayObject* d = timeline ? timeline->displayObject : nullptr;
  // A timeline without a display object, or with a negative kind, counts as a sprite.
  if (!d) return kCharSprite;
  const int32_t k = d->Kind();
  return k < 0 ? kCharSprite : k;
}

int32_t CorePlayer::TimelineMovieVersion(Timeline* timeline) {
  return timeline ? timeline->GetMovieVersion() : version;
}

// ---- ResolveTargetPath ----

ScriptObject* CorePlayer::ResolveTargetPath(ScriptObject* start, const char* path, int32_t flags) {
  if (!start || !path || !*path) return nullptr;
  const bool old = oldVersionCode;
  // "_global" is a keyword for version 6 and up, or when no script context is running; otherwise
  // it is looked up like an ordinary name.
  const bool globalKnown = version > 5 || displayList.scriptContextStack == nullptr;
  bool dots = !old;
  bool levels = true;
  // The walk stands either on a clip (cur) or on an object (obj), and exactly one of them is set
  // at the start of each step. It moves to object mode when a name is no child clip, and back when
  // a member turns out to be a clip.
  DisplayObject* cur = nullptr;
  ScriptObject* obj = nullptr;
  if (start->timeline && start->timeline->displayObject)
    cur = start->timeline->displayObject;
  else
    obj = start;

  const char* p = path;
  // A leading slash starts at the level's root and fixes slash form: dots now belong to names, so
  // "/a.b" is one clip called "a.b", and "_level" names are no longer special.
  if (cur && *p == '/') {
    cur = LevelRootOf(*this, cur);
    if (!cur) return nullptr;
    ++p;
    levels = false;
    dots = false;
  }
  bool first = true;
  char comp[kMaxPathComponent + 1];
  // Holds the object the walk stands on, which a getter may have made.
  ScriptAtom current;
  while (*p) {
    if (*p == '/') {
      ++p;
      continue;
    }
    // A colon that ends a name (any colon, or in old code one before a
    // slash) separates; skipping it also keeps a name that is empty before
    // it from stopping the walk here.
    if (*p == ':' && (!(flags & kPathColonInNames) || p[1] == '/')) {
      ++p;
      continue;
    }
    int32_t n = 0;
    if (dots && p[0] == '.' && p[1] == '.') {
      comp[n++] = '.';
      comp[n++] = '.';
      p += 2;
      // After "..", dots belong to names too: "../a.b" goes up once and then looks for "a.b".
      dots = false;
    } else if (dots && p[0] == '.') {
      ++p;  // a separating dot
      continue;
    } else {
      while (*p) {
        const char c = *p;
        if (c == '/') break;
        if (c == ':' && (!(flags & kPathColonInNames) || p[1] == '/')) break;
        if (c == '.' && dots) break;
        // Characters past the limit are dropped but still consumed, so the rest of a long name is
        // not taken for another component.
        if (n < kMaxPathComponent) comp[n++] = c;
        ++p;
      }
    }
    comp[n] = 0;
    if (n == 0) continue;
    const bool isFirst = first;
    first = false;

    if (cur) {
      int32_t level;
      // A level name counts only as the first component of a path without a leading slash.
      // "_level1.a" starts at level 1, while in "a._level1" it is an ordinary name.
      if (isFirst && levels && (level = ParseLevelNumber(comp)) >= 0) {
        cur = LevelObject(*this, level);
        if (!cur) return nullptr;
        continue;
      }
      if (!old && StrEqualNoCase(comp, "_root")) {
        cur = LevelRootOf(*this, cur);
        if (!cur) return nullptr;
        continue;
      }
      if ((comp[0] == '.' && comp[1] == '.' && !comp[2]) || (!old && StrEqualNoCase(comp, "_parent"))) {
        DisplayObject* parent = cur->parent;
        // The parent of a level's root is the stage root, which scripts cannot address, so going
        // up from there fails.
        if (!parent || parent == &displayList.root) return nullptr;
        cur = parent;
        continue;
      }
      if (globalKnown && StrEqualNoCase(comp, "_global")) {
        obj = GetGlobalObject();
        cur = nullptr;
        if (!obj) return nullptr;
        continue;
      }
      // A child clip wins over a member of the same name. Only when no child matches does the same
      // component go on to the member lookup on this clip's object.
      if (DisplayObject* child = ChildNamed(cur, comp)) {
        cur = child;
        continue;
      }
      obj = TimelineObject(cur->timeline);
      cur = nullptr;
      if (!obj) return nullptr;
    }
    // Object mode.
    if (flags & kPathClipsOnly) return nullptr;
    ScriptAtom value;
    if (!GetMember(obj, comp, &value, 0)) return nullptr;
    ScriptObject* next = AtomToObject(&value);
    if (!next) return nullptr;
    // The old hold is replaced only after the next object has been read from it, and the new one
    // is held before value goes out of scope.
    current = value;
    obj = next;
    if (obj->timeline && obj->timeline->displayObject && obj != globalObject) {
      cur = obj->timeline->displayObject;
      obj = nullptr;
    }
  }
  if (cur) obj = TimelineObject(cur->timeline);
  if (!obj || !CanAccessObject(obj, kAccessStore)) return nullptr;
  return obj;
}

Timeline* CorePlayer::FindTarget(DisplayObject* object, const char* path) {
  // The walk starts at the root movie when the object is null or has no timeline. A path that ends
  // on a plain object gives null.
  Timeline* from = object && object->timeline ? object->timeline : &rootMovie;
  ScriptObject* o = ResolveTargetPath(TimelineObject(from), path, oldVersionCode ? kPathColonInNames : 0);
  return o && o->timeline ? o->timeline : nullptr;
}

Timeline* CorePlayer::FindTargetChecked(Timeline* timeline, const char* path, int32_t accessMode) {
  Timeline* t = FindTarget(timeline ? timeline->displayObject : nullptr, path);
  // FindTarget is given a display object, so for a timeline without one it searched from the root
  // movie. If that found nothing, the path is tried from the timeline's own object.
  if (!t && timeline && !timeline->displayObject) {
    ScriptObject* o =
        ResolveTargetPath(TimelineObject(timeline), path, oldVersionCode ? kPathColonInNames : 0);
    t = o && o->timeline ? o->timeline : nullptr;
  }
  if (!t) return nullptr;
  ScriptObject* o = TimelineObject(t);
  return o && CanAccessObject(o, accessMode) ? t : nullptr;
}

// ---- GetTargetPath ----

static void AppendLevelName(StringBuffer* out, int32_t level) {
  if (level == kGlobalPseudoLevel) {
    out->Append("_global");
    return;
  }
  char buf[16];
  int32_t n = level, i = 15;
  // Digits are written from the end of the buffer backwards: 12 puts '2' at index 14 and '1' at
  // 13. The largest level has ten digits, so they fit.
  buf[i] = 0;
  if (n == 0) buf[--i] = '0';
  while (n > 0 && i > 0) {
    buf[--i] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  out->Append("_level");
  out->Append(buf + i);
}

bool CorePlayer::GetTargetPath(StringBuffer* out, Timeline* timeline, char separator) {
  if (!out) return false;
  out->Set("");
  if (!timeline) return false;
  DisplayObject* d = timeline->displayObject;
  if (!d) {
    const int32_t level = timeline->depth;
    if (separator == '.' || level > 0)
      AppendLevelName(out, level);
    else
      out->Set("/");
    return out->Length() > 0;
  }
  DisplayObject* chain[kMaxPathClips];
  int32_t n = 0;
  DisplayObject* stageRoot = &displayList.root;
  // Collects the clips from the inside out and stops at the level's root, whose depth is the level
  // number. For b inside a on level 1 the chain is b, a, and the text becomes "_level1/a/b" or
  // "_level1.a.b". On level 0 the slash form has no prefix: "/a/b".
  while (d && d->parent && d->parent != stageRoot && n < kMaxPathClips) {
    chain[n++] = d;
    d = d->parent;
  }
  const int32_t level = d ? d->depth : 0;
  if (level > 0 || separator == '.') AppendLevelName(out, level);
  for (int32_t i = n - 1; i >= 0; --i) {
    out->AppendChar(separator);
    // An unnamed clip still takes up its place in the path. ChildNamed passes over unnamed clips,
    // so such a text does not lead back to it.
    out->Append(chain[i]->name ? chain[i]->name : "?");
  }
  // Reached with empty text when the slash form names the root of level 0, which is "/".
  if (out->Length() == 0) out->Set(separator == '/' ? "/" : "_root");
  return out->Length() > 0;
}

char* CorePlayer::GetTargetPath(ScriptObject* clipObject) {
  if (!clipObject || !clipObject->timeline) return nullptr;
  StringBuffer b;
  if (!GetTargetPath(&b, clipObject->timeline, '.')) return nullptr;
  return CreateStr(b.Text());
}

// ---- Clip references ----

static bool TimelineLive(CorePlayer& p, Timeline* timeline) {
  // The pointer is only compared, not followed, since its timeline may already be gone.
  if (timeline == &p.rootMovie) return true;
  for (Timeline* t = p.displayList.timelines; t; t = t->nextTimeline)
    if (t == timeline) return true;
  return false;
}

ScriptObject* CorePlayer::ResolveClip(ClipReference* clip) {
  if (!clip) return nullptr;
  if (clip->holdsValue) return clip->object;
  // A clip object whose timeline went away without the object being freed
  // with it must not be handed out: free it now, then find the clip by path.
  if (!timelineObjectsFollowTimelines && clip->object && clip->object->timeline &&
      !TimelineLive(*this, clip->object->timeline)) {
    ScriptObject* orphan = clip->object;
    orphan->~ScriptObject();
    FreeMem(orphan);
    clip->object = nullptr;
  }
  if (!clip->object && clip->resolvable && clip->targetPath) {
    const bool savedOld = oldVersionCode;
    const int32_t savedVersion = version;
    // The saved path is in dot form: resolve it as version-6 code does.
    oldVersionCode = false;
    // ResolveTargetPath reads both settings, the flag for dots and "_root" and the version for
    // "_global", so both are switched here and must be put back before returning.
    version = version < 6 ? 6 : version;
    ScriptObject* o = ResolveTargetPath(TimelineObject(&rootMovie), clip->targetPath, kPathClipsOnly);
    oldVersionCode = savedOld;
    version = savedVersion;
    // The found object is not stored in the reference, so each call walks the path again and
    // follows whichever clip has that path at the time.
    return o;
  }
  if (clip->object && !CanAccessObject(clip->object, kAccessStore)) return nullptr;
  return clip->object;
}

// ---- Coordinates ----

static Matrix ConcatToStage(CorePlayer& p, DisplayObject* object) {
  // Starts with the object's own matrix and applies its ancestors' from the inside out, stopping
  // below the stage root. A null object gives a default matrix.
  Matrix m = object ? object->matrix : Matrix{};
  for (DisplayObject* a = object ? object->parent : nullptr; a && a != &p.displayList.root; a = a->parent) {
    Matrix combined;
    MatrixConcat(m, a->matrix, combined);
    m = combined;
  }
  return m;
}

void CorePlayer::LocalToGlobal(DisplayObject* object, Point* point, bool throughView) {
  if (!point) return;
  Matrix m = ConcatToStage(*this, object);
  if (throughView) {
    Matrix combined;
    Matrix view = displayList.viewMatrix;
    // Undoes the enlargement of the view matrix by the antialias factor: with factor 4 a tx of 400
    // becomes 100. A factor of zero or less counts as 1, so the division is defined.
    const int32_t f = displayList.antialiasFactor > 0 ? displayList.antialiasFactor : 1;
    view.a /= f;
    view.b /= f;
    view.c /= f;
    view.d /= f;
    view.tx /= f;
    view.ty /= f;
    MatrixConcat(m, view, combined);
    m = combined;
  }
  Point out;
  MatrixTransformPoint(m, *point, out);
  *point = out;
}

// Builds the same matrix as LocalToGlobal and applies its inverse. The view step has to match
// there and here, and callers must pass the same throughView, or a point does not come back to
// where it started.
void CorePlayer::GlobalToLocal(DisplayObject* object, Point* point, bool throughView) {
  if (!point) return;
  Matrix m = ConcatToStage(*this, object);
  if (throughView) {
    Matrix combined;
    Matrix view = displayList.viewMatrix;
    const int32_t f = displayList.antialiasFactor > 0 ? displayList.antialiasFactor : 1;
    view.a /= f;
    view.b /= f;
    view.c /= f;
    view.d /= f;
    view.tx /= f;
    view.ty /= f;
    MatrixConcat(m, view, combined);
    m = combined;
  }
  Matrix inverse;
  MatrixInvert(m, inverse);
  Point out;
  MatrixTransformPoint(inverse, *point, out);
  *point = out;
}

// Uses the clip matrices alone, as LocalToGlobal does with throughView false.
Rect CorePlayer::LocalToGlobalRect(DisplayObject* object, const Rect& rect) {
  Matrix m = ConcatToStage(*this, object);
  Rect out;
  MatrixTransformRect(m, rect, out);
  return out;
}
