/*
 * Hands out the clock held in an atomic pointer, or a built-in steady one while that pointer is
 * null.
 */
#include "foundation/Clock.h"

#include <atomic>
#include <chrono>

namespace {

class SteadyClock final : public Clock {
public:
  uint32_t Milliseconds() override {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // The cast keeps the low 32 bits, so 4294967301 ms reads as 5.
    return static_cast<uint32_t>(ms.count());
  }
  uint64_t HighResCounter() override {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint64_t>(ns.count());
  }
  uint64_t HighResFrequency() override { return 1000000000u; }
};

SteadyClock gSteadyClock;
std::atomic<Clock*> gClock{nullptr};

}  // namespace

Clock& GetClock() {
  Clock* c = gClock.load(std::memory_order_acquire);
  return c ? *c : gSteadyClock;
}

// Pairs with the acquire load in GetClock, so a thread that sees the new pointer also sees the
// writes that set the clock up.
void SetClock(Clock* clock) { gClock.store(clock, std::memory_order_release); }
