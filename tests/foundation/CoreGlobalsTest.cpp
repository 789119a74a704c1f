/*
 * Drives CoreGlobals through Init, Release, host attach and detach, and destruction, and checks
 * the order in which it runs the slot hooks. The fixture registers a set of recording hooks for
 * each slot; they append a line to one shared log, and a test takes the log after each phase and
 * compares it with the expected list. The hooks are registered statically rather than on an
 * instance, so they must be in place before Init and are replaced by empty ones after each test.
 */
#include "foundation/CoreGlobals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Hooks record what they did; each slot's object is a small heap record so
// LeakSanitizer notices a slot that is never destroyed.
std::mutex gLogLock;
std::vector<std::string> gLog;

void Log(std::string s) {
  std::lock_guard<std::mutex> hold(gLogLock);
  gLog.push_back(std::move(s));
}

// Indexed by the numeric slot value, so the order must follow CoreSlot: SoundMixer is 1 here and
// in the check of its stored object.
const char* const kNames[] = {"jobs", "mixer", "raster", "palette", "entities", "capture", "audio", "host"};

struct SlotObject {
  int slot;
};

// The hook receives only the CoreGlobals, so the slot number is baked in as a template argument
// and each slot gets its own function. The object made here belongs to the slot until the matching
// Destroy deletes it.
template <int kSlot>
void* Create(CoreGlobals&) {
  Log(std::string("create ") + kNames[kSlot]);
  return new SlotObject{kSlot};
}
template <int kSlot>
void Stop(CoreGlobals&, void* object) {
  EXPECT_EQ(static_cast<SlotObject*>(object)->slot, kSlot);
  Log(std::string("stop ") + kNames[kSlot]);
}
template <int kSlot>
void Destroy(CoreGlobals&, void* object) {
  EXPECT_EQ(static_cast<SlotObject*>(object)->slot, kSlot);
  Log(std::string("destroy ") + kNames[kSlot]);
  delete static_cast<SlotObject*>(object);
}

template <int kSlot>
void Register(bool withStop) {
  CoreSlotHooks h;
  h.create = &Create<kSlot>;
  h.stop = withStop ? &Stop<kSlot> : nullptr;
  h.destroy = &Destroy<kSlot>;
  CoreGlobals::RegisterSlotHooks(static_cast<CoreSlot>(kSlot), h);
}

class CoreGlobalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog.clear();
    Register<0>(true);  // the stream job list marks its jobs finished first
    Register<1>(false);
    Register<2>(false);
    Register<3>(false);
    Register<4>(false);
    Register<5>(false);
    Register<6>(false);
    Register<7>(false);
  }
  void TearDown() override {
    for (int i = 0; i < static_cast<int>(CoreSlot::Count); ++i)
      CoreGlobals::RegisterSlotHooks(static_cast<CoreSlot>(i), CoreSlotHooks{});
  }
  // Swaps the log out under the lock, so each call returns just the events since the previous one.
  // Hooks may run on several threads at once.
  static std::vector<std::string> TakeLog() {
    std::lock_guard<std::mutex> hold(gLogLock);
    std::vector<std::string> out;
    out.swap(gLog);
    return out;
  }
};

TEST_F(CoreGlobalsTest, FirstInitBuildsInOrder) {
  CoreGlobals g;
  g.Init();
  EXPECT_EQ(TakeLog(),
            (std::vector<std::string>{"create jobs", "create mixer", "create raster", "create entities",
                                      "create capture", "create audio", "create host"}));
  EXPECT_EQ(g.RefCount(), 1);
  EXPECT_EQ(g.insertMode, 1);
  EXPECT_EQ(g.mixerServiceActive.load(), 0);
  EXPECT_EQ(g.Random().State(), 0u);
  EXPECT_EQ(g.Slot(CoreSlot::PaletteCache), nullptr);  // made on first use only
  ASSERT_NE(g.Slot(CoreSlot::SoundMixer), nullptr);
  EXPECT_EQ(static_cast<SlotObject*>(g.Slot(CoreSlot::SoundMixer))->slot, 1);
  const char* const* schemes = g.SchemeList();
  EXPECT_STREQ(schemes[0], "http://");
  EXPECT_STREQ(schemes[1], "https://");
  EXPECT_STREQ(schemes[2], "ftp://");
  EXPECT_STREQ(schemes[3], "rtmp://");
  EXPECT_EQ(schemes[4], nullptr);
  g.Release();
  TakeLog();
}

TEST_F(CoreGlobalsTest, SecondInitOnlyCounts) {
  CoreGlobals g;
  g.Init();
  TakeLog();
  g.Init();
  EXPECT_EQ(g.RefCount(), 2);
  g.Release();
  EXPECT_EQ(g.RefCount(), 1);
  // The log was last emptied before the second Init, so this covers that Init and the first
  // Release together: neither may run a hook.
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_NE(g.Slot(CoreSlot::StreamJobs), nullptr);
  g.Release();
  EXPECT_EQ(g.RefCount(), 0);
  EXPECT_EQ(g.Slot(CoreSlot::StreamJobs), nullptr);
  g.Release();  // unbalanced: nothing happens
  EXPECT_EQ(g.RefCount(), 0);
}

TEST_F(CoreGlobalsTest, LastReleaseStopsThreadsBeforeRegistries) {
  CoreGlobals g;
  g.Init();
  // Init leaves this slot empty, so it is filled by hand. The slot takes over the object, and
  // Release must destroy it through the slot 3 hook.
  g.SetSlot(CoreSlot::PaletteCache, Create<3>(g));
  TakeLog();
  g.Release();
  std::vector<std::string> log = TakeLog();
  // Teardown is not the reverse of creation: the job list is stopped first, yet destroyed only
  // after the mixer, capture, audio and host.
  EXPECT_EQ(log, (std::vector<std::string>{"stop jobs", "destroy mixer", "destroy capture", "destroy audio",
                                           "destroy host", "destroy jobs", "destroy palette",
                                           "destroy raster", "destroy entities"}));
  for (int i = 0; i < static_cast<int>(CoreSlot::Count); ++i)
    EXPECT_EQ(g.Slot(static_cast<CoreSlot>(i)), nullptr) << i;
}

TEST_F(CoreGlobalsTest, NewInitStartsFresh) {
  CoreGlobals g;
  g.Init();
  // The state is moved off its initial values here so that the checks after the second Init prove
  // a reset: 12345 back to 0, insertMode 0 back to 1.
  g.Random().SetState(12345);
  g.insertMode = 0;
  g.mixerServiceActive = 1;
  void* block = g.HashEntryPool().Alloc();
  ASSERT_NE(block, nullptr);
  g.HashEntryPool().Free(block);
  g.Release();
  EXPECT_EQ(g.HashEntryPool().ChunkCount(), 0u);
  TakeLog();
  g.Init();
  EXPECT_EQ(g.Random().State(), 0u);
  EXPECT_EQ(g.insertMode, 1);
  EXPECT_EQ(g.mixerServiceActive.load(), 0);
  EXPECT_EQ(TakeLog().size(), 7u);             // every member rebuilt
  EXPECT_NE(g.MemberPool().Alloc(), nullptr);  // left for Release to reclaim
  g.Release();
}

TEST_F(CoreGlobalsTest, HostAttachAndDetach) {
  CoreGlobals g;
  g.Init();
  TakeLog();
  // Init has already attached the host, so detaching logs a destroy and no create.
  g.DetachHost();
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"destroy host"});
  g.AttachHost();
  g.AttachHost();  // already attached: once
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"create host"});
  g.Release();
}

TEST_F(CoreGlobalsTest, DestructorTearsDownLeftovers) {
  {
    CoreGlobals g;
    g.Init();
    // The count is 2 with no Release, so the destructor must tear down whatever the count is.
    g.Init();
  }
  EXPECT_EQ(TakeLog().size(), 7u + 1u + 7u);  // creates, the stop, destroys (no palette cache was made)
}

TEST_F(CoreGlobalsTest, StressInitReleaseFromThreads) {
  CoreGlobals g;
  g.Init();  // held throughout: the members must be built exactly once
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&g] {
      for (int i = 0; i < 2000; ++i) {
        g.Init();
        EXPECT_NE(g.Slot(CoreSlot::SoundMixer), nullptr);
        g.Release();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(g.RefCount(), 1);
  // The log was not taken after the first Init, so its seven creates are still there. A count that
  // touched 0 during the 8000 Init/Release pairs would have added more lines.
  EXPECT_EQ(TakeLog().size(), 7u);
  g.Release();
}

TEST(CoreTrivialOpsTest, DoNothingAndReturnZero) {
  DebugLog("text\n");
  DebugTraceHook();
  EXPECT_EQ(ReturnZero(), 0);
}

}  // namespace
