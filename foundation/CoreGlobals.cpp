#include "foundation/CoreGlobals.h"

#include "foundation/HashTable.h"

namespace {
constexpr int kSlotCount = static_cast<int>(CoreSlot::Count);

std::mutex gHooksLock;
CoreSlotHooks gHooks[kSlotCount];
std::atomic<uint32_t> gMemberRecordSize{64};

const char* const kSchemes[] = {"http://", "https://", "ftp://", "rtmp://", nullptr};

// Build order at Init (the host attach comes last, from AttachHost).
constexpr CoreSlot kBuildOrder[] = {CoreSlot::StreamJobs,  CoreSlot::SoundMixer,     CoreSlot::RasterTables,
                                    CoreSlot::EntityTable, CoreSlot::CaptureDevices, CoreSlot::AudioRegistry};
// Teardown order at the last Release: the stream jobs are told first that they
// are finished; then threads end before the registries they use (the mixer
// before the audio registry and the capture devices), the host detaches, and
// the passive tables go last.
constexpr CoreSlot kTeardownOrder[] = {
    CoreSlot::SoundMixer, CoreSlot::CaptureDevices, CoreSlot::AudioRegistry, CoreSlot::HostAttach,
    CoreSlot::StreamJobs, CoreSlot::PaletteCache,   CoreSlot::RasterTables,  CoreSlot::EntityTable};
}  // namespace

void DebugLog(const char* text) {}
void DebugTraceHook() {}
int32_t ReturnZero() {
  return 0;
}

void CoreGlobals::RegisterSlotHooks(CoreSlot slot, const CoreSlotHooks& hooks) {
  std::lock_guard<std::mutex> hold(gHooksLock);
  gHooks[Index(slot)] = hooks;
}

void CoreGlobals::SetMemberRecordSize(uint32_t bytes) {
  gMemberRecordSize.store(bytes, std::memory_order_relaxed);
}

CoreGlobals::CoreGlobals() = default;

CoreGlobals::~CoreGlobals() {
  std::lock_guard<std::mutex> hold(initLock_);
  if (refCount_.load(std::memory_order_relaxed) > 0) TearDown();
  refCount_.store(0, std::memory_order_relaxed);
}

const char* const* CoreGlobals::SchemeList() const {
  return kSchemes;
}

void CoreGlobals::Init() {
  std::lock_guard<std::mutex> hold(initLock_);
  if (refCount_.load(std::memory_order_relaxed) == 0) Build();
  refCount_.fetch_add(1, std::memory_order_acq_rel);
}

void CoreGlobals::Release() {
  std::lock_guard<std::mutex> hold(initLock_);
  int32_t count = refCount_.load(std::memory_order_relaxed);
  if (count <= 0) return;  // unbalanced Release: nothing to tear down
  if (count == 1) TearDown();
  refCount_.store(count - 1, std::memory_order_release);
}

void CoreGlobals::Build() {
  DebugLog("Initializing core globals.\n");
  {
    std::lock_guard<std::mutex> hold(gHooksLock);
    for (int i = 0; i < kSlotCount; ++i) hooks_[i] = gHooks[i];
  }
  for (auto& slot : slots_) slot.store(nullptr, std::memory_order_relaxed);
  insertMode = 1;
  mixerServiceActive.store(0, std::memory_order_relaxed);
  spareFlag.store(0, std::memory_order_relaxed);
  random_.SetState(0);
  hashEntryPool_.Init(sizeof(HashTable::Entry), 256, false, 0x74747474);
  memberPool_.Init(gMemberRecordSize.load(std::memory_order_relaxed), 256, false, 0x76767676);
  for (CoreSlot slot : kBuildOrder) {
    const CoreSlotHooks& h = hooks_[Index(slot)];
    if (h.create) SetSlot(slot, h.create(*this));
  }
  AttachHost();
}

void CoreGlobals::TearDown() {
  {
    // A slot filled on demand may have had its hooks registered after Init.
    std::lock_guard<std::mutex> hold(gHooksLock);
    for (int i = 0; i < kSlotCount; ++i)
      if (!hooks_[i].destroy && !hooks_[i].stop) hooks_[i] = gHooks[i];
  }
  for (CoreSlot slot :
       {CoreSlot::StreamJobs, CoreSlot::SoundMixer, CoreSlot::CaptureDevices, CoreSlot::AudioRegistry,
        CoreSlot::HostAttach, CoreSlot::PaletteCache, CoreSlot::RasterTables, CoreSlot::EntityTable}) {
    const CoreSlotHooks& h = hooks_[Index(slot)];
    if (void* object = Slot(slot); object && h.stop) h.stop(*this, object);
  }
  for (CoreSlot slot : kTeardownOrder) {
    if (slot == CoreSlot::HostAttach) {
      DetachHost();
      DebugLog("Destroying core globals.\n");
      continue;
    }
    void* object = Slot(slot);
    SetSlot(slot, nullptr);
    const CoreSlotHooks& h = hooks_[Index(slot)];
    if (object && h.destroy) h.destroy(*this, object);
  }
  hashEntryPool_.Destroy();
  memberPool_.Destroy();
  random_.SetState(0);
}

void CoreGlobals::AttachHost() {
  const CoreSlotHooks& h = hooks_[Index(CoreSlot::HostAttach)];
  if (h.create && !Slot(CoreSlot::HostAttach)) SetSlot(CoreSlot::HostAttach, h.create(*this));
}

void CoreGlobals::DetachHost() {
  void* object = Slot(CoreSlot::HostAttach);
  SetSlot(CoreSlot::HostAttach, nullptr);
  const CoreSlotHooks& h = hooks_[Index(CoreSlot::HostAttach)];
  if (object && h.destroy) h.destroy(*this, object);
}
