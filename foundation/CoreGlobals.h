// The record every player of the process shares: what must exist once per
// process (stream job list, sound mixer, rasterizer tables, capture and audio
// registries, shared pools) hangs from it. It is reference-counted: the first
// Init builds it, the last Release tears it down.
//
// Foundation cannot know the types of the higher subsystems' members, so those
// are opaque slots. Each subsystem registers hooks for its slot once at
// start-up; Init calls the create hooks and the last Release the stop and
// destroy hooks, in an order that ends threads before the registries they use.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/ChunkAllocator.h"
#include "foundation/RandomGenerator.h"

// Shared trivial operations that fill operation tables. DebugLog is the sink
// of every log text ending in "\n".
void DebugLog(const char* text);
void DebugTraceHook();
int32_t ReturnZero();

class CoreGlobals;

enum class CoreSlot : int {
  StreamJobs,      // the registry of asynchronous jobs
  SoundMixer,      // the mixer and its timer thread
  RasterTables,    // the rasterizer's shared routine tables
  PaletteCache,    // null until first asked for, then kept until the last Release
  EntityTable,     // the HTML character-entity table
  CaptureDevices,  // camera and microphone devices
  AudioRegistry,   // audio players the mixer serves
  HostAttach,      // whatever the host attaches (debug console)
  Count
};

struct CoreSlotHooks {
  // Builds the slot's object at Init (null hook or null result: the slot stays
  // empty). Not called for PaletteCache, which its owner fills on demand.
  void* (*create)(CoreGlobals& globals) = nullptr;
  // First pass of the last Release, while every slot still exists (the stream
  // job list marks its jobs finished here).
  void (*stop)(CoreGlobals& globals, void* object) = nullptr;
  // Tears the object down and frees it.
  void (*destroy)(CoreGlobals& globals, void* object) = nullptr;
};

class CoreGlobals {
 public:
  CoreGlobals();
  // Tears down whatever a missing Release left behind.
  ~CoreGlobals();
  CoreGlobals(const CoreGlobals&) = delete;
  CoreGlobals& operator=(const CoreGlobals&) = delete;

  // Process-wide; a subsystem registers its hooks once before the first Init.
  static void RegisterSlotHooks(CoreSlot slot, const CoreSlotHooks& hooks);
  // Payload size of the member pool's blocks (the script objects' member
  // record), taken at the next first Init.
  static void SetMemberRecordSize(uint32_t bytes);

  // Builds every member when the count is 0, then counts one reference.
  // Init and Release are serialised by a lock of the record; hooks must not
  // call them.
  void Init();
  // Drops one reference; the last one tears everything down.
  void Release();
  void AttachHost();
  void DetachHost();

  int32_t RefCount() const { return refCount_.load(std::memory_order_acquire); }

  void* Slot(CoreSlot slot) const { return slots_[Index(slot)].load(std::memory_order_acquire); }
  // For slots filled on demand (the palette cache): the destroy hook frees the
  // object at the last Release.
  void SetSlot(CoreSlot slot, void* object) { slots_[Index(slot)].store(object, std::memory_order_release); }

  // The network URL schemes, ended by a null entry.
  const char* const* SchemeList() const;

  LockedChunkPool& HashEntryPool() { return hashEntryPool_; }
  LockedChunkPool& MemberPool() { return memberPool_; }
  RandomGenerator& Random() { return random_; }
  // Used by the debug console.
  std::recursive_mutex& GlobalsLock() { return globalsLock_; }

  // Insert (1) or overwrite typing of edit text.
  int32_t insertMode = 0;
  // Set while the mixer services its channels; read before and after taking
  // the mixer lock, so callers on other threads skip a busy mixer.
  std::atomic<int32_t> mixerServiceActive{0};
  // Cleared at Init, for subsystems that need one more process-wide flag.
  std::atomic<int32_t> spareFlag{0};

  // Set by the host: its process-wide globals and the font-linking state.
  struct HostPart {
    void* hostGlobals = nullptr;
    bool fontLinkAvailable = false;
    void* multiLanguage = nullptr;
    void* fontLink = nullptr;
    bool comInitialized = false;
  } host;

 private:
  static int Index(CoreSlot slot) { return static_cast<int>(slot); }
  void Build();
  void TearDown();

  std::mutex initLock_;
  std::atomic<int32_t> refCount_{0};
  std::atomic<void*> slots_[static_cast<int>(CoreSlot::Count)] = {};
  CoreSlotHooks hooks_[static_cast<int>(CoreSlot::Count)];  // as taken at Init
  RandomGenerator random_;
  LockedChunkPool hashEntryPool_;
  LockedChunkPool memberPool_;
  std::recursive_mutex globalsLock_;
};
