// One loaded movie: the main movie, every other level, every movie loaded
// into a clip and every loader movie. A Timeline over the movie's own
// buffer, extended with the character dictionary, the export, import and
// font tables, the header values and the loading state.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/ChunkAllocator.h"
#include "foundation/Geometry.h"
#include "foundation/HashTable.h"
#include "movie/Character.h"
#include "movie/Timeline.h"
#include "script/ScriptAtom.h"

class CorePlayer;
class MovieTimeline;
class MovieInflater;
class MovieLoadServices;
class StreamingSoundMovie;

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

  // The DebugId tag's 16 bytes (all zero until one is read).
  void SetDebugId(const uint8_t id[16]);
  uint8_t debugId[16] = {};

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
  // The first JPEGTables tag's body (in the movie's bytes), from which every
  // DefineBits decode reads its tables; null for none.
  void* jpegTables = nullptr;
  uint32_t jpegTablesLength = 0;
  int32_t importSource = -1;
  const uint8_t* importTag = nullptr;
  uint32_t importTagLength = 0;  // bytes of the ImportAssets body at importTag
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

  // ---- Loading (MovieLoader.cpp) ----
  // What the sniffer made of the arriving bytes.
  enum ContentKind : int32_t {
    kContentUndecided = 0,
    kContentMovie = 1,  // a movie, or text passed through as it is
    kContentJpeg = 2,
    kContentEventSound = 4,      // MP3 for event sound
    kContentStreamingSound = 8,  // MP3 for streaming sound
    kContentVariables = 16,
  };
  // loadFlags: the load is loadSound's.
  static constexpr int32_t kLoadStreamingSound = 0x800;
  static constexpr int32_t kLoadEventSound = 0x1000;
  // status values of a failed load.
  static constexpr int32_t kStatusBadHeader = -1;
  static constexpr int32_t kStatusNoMemory = -2;
  static constexpr int32_t kStatusInflateError = -4;
  // The longest movie accepted: a longer stated length is a bad header, so
  // no header can make the loader allocate more than this.
  static constexpr uint32_t kMaxMovieLength = 0x20000000;
  // Data loads (variables, XML, the streaming-sound movie) stop growing here.
  static constexpr uint32_t kMaxDataLength = 0x20000000;

  // At least 3 bytes beginning "XVQ", "CVQ" or "<?" (ASCII case-insensitive).
  static bool IsMovieData(const uint8_t* bytes, size_t n);
  // The debug-information URL for a movie URL: cut at '?', a final ".qvx"
  // (any case) becomes ".qvd", any other URL gets ".qvd" appended. Null for
  // no URL, a "res://RESOURCE_ID_" URL (any case) or no memory; else new
  // text from AllocMem.
  static char* DebugInfoURLFor(const char* url);

  // Every arriving piece of a load.
  void PushData(const uint8_t* bytes, size_t n);
  // Adds movie bytes (or the bytes of a data load).
  void AppendData(const uint8_t* bytes, size_t n);
  // The movie header once all of it is present, the debugger-enable scan
  // and the count of complete frames. Returns status.
  int32_t ParseHeader();
  // Starts the movie when it can be: 0, or the debugger's hold.
  int32_t StartIfReady();
  void SetExpectedLength(int32_t length);
  void SetBytesTotal(int32_t n);
  // The end of the transfer. The movie may be destroyed by the player
  // before this returns (a data or debug-information load's temporary
  // movie): callers must not touch it afterwards.
  void SetDataComplete(bool success, int32_t version);
  // Resolves the pending ImportAssets body against a complete source movie.
  void ResolveImports(MovieTimeline* source);
  // Resolves now when the player's loader this movie waits for is complete;
  // true when the movie no longer waits.
  bool ResolveImportsFromPlayer();
  bool GetFrameSize(int32_t* width, int32_t* height) const;
  bool IsPlayerRoot() const;
  void RequestDebugInfo();
  // Turns collected JPEG or MP3 bytes into a movie and loads it; other
  // content is appended as it is. Frees the collected bytes.
  void ConvertCompleted();
  // Forgets the state of an earlier load (the sniffer, collected bytes,
  // data-load sizes), for a movie that is loaded again.
  void ResetLoad();
  // The movie's URL (a copy is kept); null for none.
  bool SetURLText(const char* url);
  const char* URLText() const { return load.url; }

  // What a load holds beyond the movie's buffer; freed with the movie.
  struct LoadResources {
    LoadResources() = default;
    LoadResources(const LoadResources&) = delete;
    LoadResources& operator=(const LoadResources&) = delete;
    ~LoadResources() { Release(); }
    void Release();
    void FreeCollected();
    uint8_t* collect = nullptr;  // bytes collected before they are converted
    uint32_t collectSize = 0;
    uint32_t collectCapacity = 0;
    MovieInflater* inflater = nullptr;  // also in `inflater` while loading
    StreamingSoundMovie* streamingSound = nullptr;
    char* url = nullptr;
    MovieHandle* debugInfoFor = nullptr;  // retained
  };

  int32_t contentKind = kContentUndecided;
  int32_t dataExpectedLength = -1;  // data loads: the transfer's length, -1 for none
  int32_t loadFlags = 0;            // kLoadStreamingSound, kLoadEventSound
  uint32_t bufferCapacity = 0;      // bytes allocated at `buffer`
  // Undefined for a movie; a script object (LoadVars, XML), a target path or
  // a level number for a data load.
  ScriptAtom loadTarget;
  // A load into a script object: set, with a retained handle of the movie
  // the object belongs to (cleared when that movie goes).
  int32_t objectTarget = 0;
  MovieHandle* objectOwner = nullptr;
  ScriptObject* loadSoundObject = nullptr;  // the Sound object of loadSound
  int32_t debugInfoLoad = 0;
  uint32_t debugInfoRequestTime = 0;
  int32_t debuggerScanPosition = 0;  // where the debugger-enable scan goes on
  uint32_t sniffRetrySize = 0;       // the MP3 sniffer looks again from this size
  MovieLoadServices* loadServices = nullptr;  // null: the default
  LoadResources load;

 private:
  struct Visited;
  MovieLoadServices& LoadServices() const;
  bool GrowBuffer(uint32_t needed, uint32_t atLeast);
  void AppendLoadData(const uint8_t* bytes, size_t n);
  void AppendMovieData(const uint8_t* bytes, size_t n);
  bool InflateAvailable();
  void ScanForDebugger();
  bool Collect(const uint8_t* bytes, size_t n);
  void SniffCollected();
  void FireDataEvent();
  void FinishStreamingSound();
  void FinishDataLoad(bool success, int32_t textVersion);
  Character* FindExportIn(const char* name, Visited& visited);
  int32_t GetVersionAt(int32_t nesting) const;
  // Removes the movie's object from the stage's root (ClearDefinitions).
  void RemoveRootObject();
};
