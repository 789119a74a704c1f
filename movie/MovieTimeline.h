// One loaded movie: the main movie, every other level, every movie loaded
// into a clip and every loader movie. A Timeline over the movie's own
// buffer, extended with the character dictionary, the export, import and
// font tables, the header values and the loading state.
#pragma once
#include <cstdint>

#include "foundation/ChunkAllocator.h"
#include "foundation/Geometry.h"
#include "foundation/HashTable.h"
#include "movie/Character.h"
#include "movie/Timeline.h"

class CorePlayer;
class MovieTimeline;

// A counted reference to a movie that may be unloaded (functions, clips and
// the debugger hold these); unloading clears `movie`.
struct MovieHandle {
  MovieTimeline* movie = nullptr;
  int32_t refCount = 0;
  void AddRef() { ++refCount; }
  // Count - 1; frees the handle at 0.
  void Release();
};

// Ascending int32 values without duplicates.
class IntList {
 public:
  IntList() = default;
  IntList(const IntList&) = delete;
  IntList& operator=(const IntList&) = delete;
  ~IntList() { Clear(); }
  // False when memory runs out.
  bool Insert(int32_t value);
  // The first element not below value, or -1.
  int32_t Find(int32_t value) const;
  void Clear();

 private:
  struct Node {
    Node* next;
    int32_t value;
  };
  Node* head_ = nullptr;
};

class MovieTimeline : public Timeline {
 public:
  static constexpr int32_t kBucketCount = 128;

  explicit MovieTimeline(CoreGlobals* globals);
  ~MovieTimeline() override;

  Character* FindCharacter(uint32_t id);
  // A new entry at the head of its bucket, or null when the id is taken or
  // memory runs out.
  Character* NewCharacter(uint32_t id);
  // An entry from the pool that is not linked into the dictionary (the
  // empty clip of a replaced clip); give it back with ReleaseCharacter.
  Character* NewUnlinkedCharacter(uint32_t id);
  void FreeCharacter(uint32_t id);
  void ReleaseCharacter(Character* entry);
  void ClearDefinitions();
  void Unload();
  int32_t GetVersion() const;
  // The export table, then (version 6 and later) the movies exports were
  // imported from, then the fallback movie; each movie is asked once.
  Character* FindExport(const char* name);
  // This movie's font table only (it hides Timeline::FindFont, which also
  // asks the fallback movie).
  Character* FindFont(const char* name, uint32_t styleFlags);
  MovieHandle* GetHandle();

  // Table entries the definition tags add. False when the table cannot take
  // the name (the entry is then left without an export name).
  bool AddExport(const char* name, Character* entry);
  bool AddFont(const char* name, uint32_t styleFlags, Character* font);
  // Records a movie whose exports this one imported.
  bool AddImportSource(MovieTimeline* source);
  // False while an import this movie waits for is not resolved.
  bool ResolveImportsIfReady();

  // Takes a copy of a whole uncompressed movie (file header included),
  // parses its header and makes every frame available, as the loader does
  // once all data are present. False for an invalid or compressed movie, or
  // when memory runs out; the movie is then empty.
  bool SetWholeMovie(const uint8_t* bytes, uint32_t length);

  // Services for the sound mixer, text focus and clip events; never null.
  MovieServices* services;

  // Fields, in the order of the data model (the URL, debugger and script
  // parts are connected by the later subsystems).
  void* url = nullptr;
  int32_t expectedLength = -1;
  int32_t* sharedBufferCount = nullptr;
  int32_t headerBytesCollected = 0;
  uint8_t headerBuffer[8] = {};
  int32_t headerRead = 0;
  // Index of the last complete frame, -1 before the header. Whether every
  // frame is present is `allFramesLoaded`, so movies of any length play to
  // their end.
  int32_t framesLoaded = -1;
  int32_t allFramesLoaded = 0;
  int32_t scanPosition = 0;
  Rect frameRect{0, 1440, 0, 1440};
  int32_t frameRate = 0;    // 16.16 frames per second
  int32_t framePeriod = 0;  // milliseconds
  int32_t version = 0;
  uint8_t started = 0;
  void* jpegTables = nullptr;
  int32_t importSource = -1;
  const uint8_t* importTag = nullptr;
  int32_t loader = 0;
  int32_t complete = 0;
  CorePlayer* player = nullptr;
  MovieTimeline* nextLevel = nullptr;
  HashTable constantPoolCache;
  int32_t dataLoad = 0;
  int32_t debuggerScanPending = 1;
  MovieHandle* handle = nullptr;
  int32_t soundsDisabled = 0;
  Character* dictionary[kBucketCount] = {};
  StringKeyHashTable exportTable;
  HashTable importSourceTable;
  StringKeyHashTable fontTable;
  ChunkPool entryPool;
  int32_t movieFlags = 0;  // kMovieLoadedWhole ...
  // The movie's own buffer (from AllocMem), shared with the timelines counted
  // by sharedBufferCount.
  uint8_t* buffer = nullptr;
  void* inflater = nullptr;

 private:
  struct Visited;
  Character* FindExportIn(const char* name, Visited& visited);
  int32_t GetVersionAt(int32_t nesting) const;
  // Removes the movie's object from the stage's root (ClearDefinitions).
  void RemoveRootObject();
};
