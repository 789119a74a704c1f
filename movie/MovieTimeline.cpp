/*
 * Keeps what a movie has defined and the bytes it was read from, and answers lookups by id, export
 * name and font. Entries come from one pool and are chained in a 128-bucket dictionary; the export
 * and font tables lead from a name to an id, which then goes through the dictionary again. An
 * export that is not found locally is searched for in import sources and then in the fallback
 * movie. SetWholeMovie fills the movie from a complete byte block, while Unload returns it to the
 * empty state and also serves construction, destruction and reloading.
 */
#include "movie/MovieTimeline.h"

#include <cstring>
#include <new>

#include "foundation/CString.h"
#include "movie/DisplayList.h"
#include "movie/MovieHeader.h"
#include "movie/MovieServices.h"

namespace {

constexpr int32_t kMaxVersionNesting = 64;
constexpr int32_t kMaxPlaceholderHops = 16;

// Font key: one style character, (style & 0x43) | 0x20, then the name, so
// fonts of one name with other style bits stay apart.
char* MakeFontKey(const char* name, uint32_t styleFlags) {
  // The block holds the style character, the name and its terminator, hence n + 2. Setting 0x20
  // keeps the first character nonzero, so the key never ends before the name: flags 0x00 and 0x04
  // both give 0x20, flags 0x03 give 0x23.
  const size_t n = StrLength(name);
  if (n > 0x7FFFFFF0u) return nullptr;
  char* key = static_cast<char*>(AllocMem(n + 2));
  if (!key) return nullptr;
  key[0] = static_cast<char>((styleFlags & 0x43) | 0x20);
  std::memcpy(key + 1, name, n + 1);
  return key;
}

}  // namespace

void MovieHandle::Release() {
  if (--refCount <= 0) {
    this->~MovieHandle();
    FreeMem(this);
  }
}

// The list stays ascending and free of duplicates; inserting 5 into 3, 7 gives 3, 5, 7. A value
// already present counts as success, so false means only that allocation failed.
bool IntList::Insert(int32_t value) {
  Node** link = &head_;
  while (*link && (*link)->value < value) link = &(*link)->next;
  if (*link && (*link)->value == value) return true;
  Node* node = static_cast<Node*>(AllocMem(sizeof(Node)));
  if (!node) return false;
  node->value = value;
  node->next = *link;
  *link = node;
  return true;
}

// Gives the smallest stored value that is not below the argument, relying on the order kept by
// Insert. With 3, 5, 7 in the list, asking for 4 gives 5 and asking for 8 gives -1.
int32_t IntList::Find(int32_t value) const {
  for (Node* n = head_; n; n = n->next) {
    if (n->value >= value) return n->value;
  }
  return -1;
}

void IntList::Clear() {
  while (head_) {
    Node* next = head_->next;
    FreeMem(head_);
    head_ = next;
  }
}

// Movies already asked during one export lookup, so import cycles end.
struct MovieTimeline::Visited {
  static constexpr int32_t kMax = 64;
  MovieTimeline* movies[kMax];
  int32_t count = 0;
  // False when the movie was seen or the lookup has gone too far.
  bool Enter(MovieTimeline* m) {
    for (int32_t i = 0; i < count; ++i) {
      if (movies[i] == m) return false;
    }
    // Refusing the 65th movie keeps the write inside the array and also bounds the recursion of
    // FindExportIn.
    if (count == kMax) return false;
    movies[count++] = m;
    return true;
  }
};

MovieTimeline::MovieTimeline(CoreGlobals* globals)
    : Timeline(globals),
      services(&MovieServices::Default()),
      constantPoolCache(globals, 127),
      exportTable(globals, 15),
      importSourceTable(globals, 127),
      fontTable(globals, 15) {
  // The export and font tables take over the key strings passed to Insert, which is why AddExport
  // and AddFont free a key only when Insert fails. The import source table has no such flag
  // because its keys are movie pointers.
  exportTable.flags = StringKeyHashTable::kOwnsKeys;
  fontTable.flags = StringKeyHashTable::kOwnsKeys;
  entryPool.Init(sizeof(Character), 32, true, 0x66666666u);
  rootMovie = this;
  Unload();
}

MovieTimeline::~MovieTimeline() {
  Unload();
  // Done here while the services pointer is still a member; the base
  // destructor then sees no root movie.
  StopStreamSound();
  services->DetachTimeline(*this);
  rootMovie = nullptr;
  if (objectOwner) {
    MovieHandle* owner = objectOwner;
    objectOwner = nullptr;
    owner->Release();
  }
  if (handle) {
    // Other holders may keep the handle alive after this, so its back pointer is cleared before
    // the movie drops its own reference.
    handle->movie = nullptr;
    MovieHandle* h = handle;
    handle = nullptr;
    h->Release();
  }
  // Comes last because Unload still reads entries and hands them back to the pool.
  entryPool.FreeAll();
}

// The low seven bits pick the bucket, so ids 2 and 130 share one and the full id must be compared.
// An import placeholder is followed to its target for up to 16 hops, which ends placeholder
// cycles; an unresolved one gives null.
Character* MovieTimeline::FindCharacter(uint32_t id) {
  Character* c = dictionary[id & 0x7f];
  while (c && c->id != id) c = c->next;
  for (int32_t hops = 0; c && c->kind == kCharImportPlaceholder; ++hops) {
    if (hops == kMaxPlaceholderHops) return nullptr;
    c = c->importTarget;
  }
  return c;
}

// Refuses an id that is already defined, so the first definition stays. Null therefore means
// either a duplicate or a failed allocation.
Character* MovieTimeline::NewCharacter(uint32_t id) {
  Character** bucket = &dictionary[id & 0x7f];
  for (Character* c = *bucket; c; c = c->next) {
    if (c->id == id) return nullptr;
  }
  Character* c = NewUnlinkedCharacter(id);
  if (!c) return nullptr;
  c->next = *bucket;
  *bucket = c;
  return c;
}

// The entry is not in the dictionary, so neither FindCharacter nor ClearDefinitions reaches it.
// Unless it is passed to ReleaseCharacter, it keeps its block until the pool is freed with the
// movie.
Character* MovieTimeline::NewUnlinkedCharacter(uint32_t id) {
  void* block = entryPool.Alloc();
  if (!block) return nullptr;
  Character* c = static_cast<Character*>(block);
  InitCharacter(*c, this, id);
  return c;
}

void MovieTimeline::FreeCharacter(uint32_t id) {
  Character** link = &dictionary[id & 0x7f];
  while (*link) {
    Character* c = *link;
    if (c->id == id) {
      *link = c->next;
      // The link already points at the next entry here, so it is not advanced; stepping through
      // the released entry would read a freed block.
      ReleaseCharacter(c);
    } else {
      link = &c->next;
    }
  }
}

// Expects an entry that is already out of its bucket chain, since its block goes back to the pool.
void MovieTimeline::ReleaseCharacter(Character* entry) {
  if (!entry) return;
  switch (entry->kind) {
    case kCharBitmap:
    case kCharVideoStream:
      services->FreeCharacterResources(*entry);
      break;
    case kCharSound:
      services->StopBySound(*entry);
      break;
    default:
      break;
  }
  if (entry->exportName) {
    uintptr_t id = 0;
    // The name may by now lead to another character, so the table entry is removed only if it
    // still holds this id.
    if (exportTable.Lookup(reinterpret_cast<uintptr_t>(entry->exportName), &id) && id == entry->id) {
      exportTable.Remove(reinterpret_cast<uintptr_t>(entry->exportName));
    }
    FreeMem(const_cast<char*>(entry->exportName));
    entry->exportName = nullptr;
  }
  entryPool.Free(entry);
}

void MovieTimeline::ClearDefinitions() {
  if (displayObject) {
    RemoveRootObject();
    displayObject = nullptr;
  }
  for (Character*& head : dictionary) {
    while (head) {
      Character* c = head;
      // The head moves on before the release, while the next pointer can still be read.
      head = c->next;
      ReleaseCharacter(c);
    }
  }
  // The inflater and the JPEG decoder state belong to the loader, which
  // frees them before the movie is cleared; only the links are dropped here.
  inflater = nullptr;
  exportTable.RemoveAll();
  importSourceTable.RemoveAll();
  fontTable.RemoveAll();
  reader.SetPosition(frameStart);
  reader.ClearOverrun();
  currentFrame = -1;
  lastFrameLabel = nullptr;
  endReached = 0;
  jpegTables = nullptr;
}

// Only the movie's own level object is removed: a movie shown by a clip
// elsewhere in the tree is removed by that clip's owner, and the level at
// the same depth may then belong to another movie.
void MovieTimeline::RemoveRootObject() {
  // Reads displayObject without a null test; ClearDefinitions has made that test before calling.
  if (displayList && displayObject->parent == &displayList->root &&
      DisplayList::FindChild(&displayList->root, depth) == displayObject) {
    displayList->RemoveObject(&displayList->root, depth);
  }
}

void MovieTimeline::Unload() {
  // Failing the movie's pending URL streams is done by the network layer
  // when it connects to the player.
  ClearDefinitions();
  if (buffer) {
    bool lastUser = true;
    if (sharedBufferCount) {
      // Without a counter this movie is the buffer's sole owner. With a count of 2 the buffer is
      // left to the other user and the count drops to 1; the user that finds 1 frees both counter
      // and buffer.
      lastUser = *sharedBufferCount <= 1;
      if (--*sharedBufferCount <= 0) FreeMem(sharedBufferCount);
      sharedBufferCount = nullptr;
    }
    if (lastUser) {
      StopStreamSound();
      if (!services->DeferBufferFree(buffer)) FreeMem(buffer);
    }
    buffer = nullptr;
  }
  Reset();
  headerRead = 0;
  endReached = 0;
  headerBytesCollected = 0;
  expectedLength = -1;
  framesLoaded = -1;
  allFramesLoaded = 0;
  complete = 0;
  scanPosition = 0;
  audioSource = nullptr;
  videoSource = nullptr;
  debuggerScanPending = 1;
  constantPoolCache.RemoveAll();
  dataLoad = 0;
  movieFlags = 0;
  ResetLoad();
}

int32_t MovieTimeline::GetVersion() const {
  return GetVersionAt(0);
}

// A movie without a header takes the version of the movie that shows it,
// except that a clip of a version-5 or older movie reports 0.
int32_t MovieTimeline::GetVersionAt(int32_t nesting) const {
  // A version of 0 stands for no header. Shown by a version 8 movie, such a movie reports 8; shown
  // by a version 5 movie, it reports 0. With no parent to ask, or once the nesting limit is
  // reached, the answer is 6.
  if (version != 0) return version;
  const DisplayObject* parent = displayObject ? displayObject->parent : nullptr;
  if (!parent) return 6;
  const Timeline* shower = parent->timeline;
  if (!shower || !shower->rootMovie || shower->rootMovie == this || nesting >= kMaxVersionNesting) return 6;
  const int32_t v = shower->rootMovie->GetVersionAt(nesting + 1);
  return v <= 5 ? 0 : v;
}

Character* MovieTimeline::FindExport(const char* name) {
  if (!name) return nullptr;
  // One visited set serves the whole search, so a movie reachable by several routes is asked once.
  Visited visited;
  return FindExportIn(name, visited);
}

Character* MovieTimeline::FindExportIn(const char* name, Visited& visited) {
  if (!visited.Enter(this)) return nullptr;
  uintptr_t id = 0;
  if (exportTable.Lookup(reinterpret_cast<uintptr_t>(name), &id)) {
    // A name whose id no longer resolves does not end the search; import sources and the fallback
    // movie are still tried.
    if (Character* c = FindCharacter(static_cast<uint32_t>(id))) return c;
  }
  if (GetVersion() >= 6 && importSourceTable.Count() > 0) {
    struct Search {
      const char* name;
      Visited* visited;
      Character* found;
    } search{name, &visited, nullptr};
    importSourceTable.ForEach(
        [](uintptr_t value, void* data) {
          Search* s = static_cast<Search*>(data);
          // The walk is not stopped at a match, so this test keeps the first result and skips the
          // remaining sources.
          if (!s->found)
            s->found = reinterpret_cast<MovieTimeline*>(value)->FindExportIn(s->name, *s->visited);
        },
        &search);
    if (search.found) return search.found;
  }
  if (fallbackMovie) return fallbackMovie->FindExportIn(name, visited);
  return nullptr;
}

Character* MovieTimeline::FindFont(const char* name, uint32_t styleFlags) {
  if (!name) return nullptr;
  // Must be built by the same function as in AddFont, or the lookup would miss. The key is
  // temporary and is freed whatever the outcome.
  char* key = MakeFontKey(name, styleFlags);
  if (!key) return nullptr;
  uintptr_t id = 0;
  const bool found = fontTable.Lookup(reinterpret_cast<uintptr_t>(key), &id);
  FreeMem(key);
  return found ? FindCharacter(static_cast<uint32_t>(id)) : nullptr;
}

// The handle is created on first use, and its count of 1 is the movie's own reference, dropped in
// the destructor. No reference is added for the caller, so one that keeps the pointer must count
// itself.
MovieHandle* MovieTimeline::GetHandle() {
  if (!handle) {
    void* block = AllocMem(sizeof(MovieHandle));
    if (!block) return nullptr;
    handle = new (block) MovieHandle;
    handle->movie = this;
    handle->refCount = 1;
  }
  return handle;
}

// Tables map names to ids rather than entries, so a name whose entry was
// freed (FreeCharacter) finds nothing instead of a released block.
bool MovieTimeline::AddExport(const char* name, Character* entry) {
  if (!name || !entry) return false;
  char* key = CreateStr(name);
  if (!key) return false;
  if (!exportTable.Insert(reinterpret_cast<uintptr_t>(key), entry->id)) {
    FreeMem(key);
    return false;
  }
  // Only the first export name is recorded on the entry; further names exist in the table alone.
  // If this copy fails, the export still stands and true is returned.
  if (!entry->exportName) entry->exportName = CreateStr(name);
  return true;
}

bool MovieTimeline::AddFont(const char* name, uint32_t styleFlags, Character* font) {
  if (!name || !font) return false;
  char* key = MakeFontKey(name, styleFlags);
  if (!key) return false;
  if (!fontTable.Insert(reinterpret_cast<uintptr_t>(key), font->id)) {
    FreeMem(key);
    return false;
  }
  return true;
}

bool MovieTimeline::AddImportSource(MovieTimeline* source) {
  if (!source || source == this) return false;
  // The pointer is both key and value because the callback in FindExportIn receives only the
  // value.
  return importSourceTable.Insert(reinterpret_cast<uintptr_t>(source), reinterpret_cast<uintptr_t>(source));
}

bool MovieTimeline::ResolveImportsIfReady() { return ResolveImportsFromPlayer(); }

bool MovieTimeline::SetWholeMovie(const uint8_t* bytes, uint32_t length) {
  // The old content goes first, so a failed call leaves the movie empty rather than unchanged. The
  // bytes must not lie in this movie's own buffer, which may be freed here; they are copied below,
  // so the caller keeps ownership.
  Unload();
  MovieHeader header;
  if (!bytes || ParseMovieHeader(bytes, length, &header) != HeaderStatus::kOk) return false;
  if (header.file.compressed) return false;
  // The smaller length wins: 100 bytes with a header total of 80 keep 80, and 60 bytes keep 60.
  // The cap that follows lets the size fit the signed expectedLength.
  uint32_t size = length < header.file.totalLength ? length : header.file.totalLength;
  if (size > 0x7FFFFFFFu) size = 0x7FFFFFFFu;
  buffer = static_cast<uint8_t*>(AllocMem(size ? size : 1));
  if (!buffer) return false;
  std::memcpy(buffer, bytes, size);
  version = header.file.version;
  frameRect = header.frameRect;
  frameRate = int32_t{header.frameRate} << 8;
  framePeriod = header.FramePeriod();
  expectedLength = static_cast<int32_t>(size);
  SetTagData(buffer, size, header.frameStart, header.frameCount);
  headerRead = 1;
  // Count the complete frames.
  StreamReader scan(buffer, size, version);
  scan.SetPosition(header.frameStart);
  int32_t frames = 0;
  for (;;) {
    const int32_t code = scan.ReadTagHeader();
    // Tag code 0 ends the movie and a negative result stops the scan too. Code 1 is ShowFrame,
    // which closes a frame; other tags are skipped by jumping to their end.
    if (code <= 0) break;
    if (code == 1) ++frames;
    scan.SetPosition(scan.TagEnd());
  }
  // Holds the index of the last complete frame, not a count: three ShowFrame tags give 2, and none
  // gives -1, the value Unload sets.
  framesLoaded = frames - 1;
  allFramesLoaded = 1;
  complete = 1;
  return true;
}
