// A clock that tests advance by hand. In auto-advance mode every read of
// Milliseconds() moves it on by a fixed step after returning the current time,
// so code that polls the clock still terminates. The high-resolution counter
// runs in microseconds with the millisecond time.
#pragma once
#include <atomic>
#include <cstdint>

#include "foundation/Clock.h"

class TestClock : public Clock {
 public:
  explicit TestClock(uint32_t startMs = 0) : now_(startMs) {}

  uint32_t Milliseconds() override { return now_.fetch_add(step_.load()); }
  uint64_t HighResCounter() override { return uint64_t{now_.load()} * 1000u + extraMicros_.load(); }
  uint64_t HighResFrequency() override { return 1000000u; }

  void Set(uint32_t ms) { now_.store(ms); }
  void Advance(uint32_t ms) { now_.fetch_add(ms); }
  // Microseconds added to the high-resolution counter only.
  void AdvanceMicros(uint64_t us) { extraMicros_.fetch_add(us); }
  // Step added after each Milliseconds() read; 0 turns auto-advance off.
  void SetAutoStep(uint32_t ms) { step_.store(ms); }
  // The time without advancing it.
  uint32_t Peek() const { return now_.load(); }

 private:
  std::atomic<uint32_t> now_;
  std::atomic<uint32_t> step_{0};
  std::atomic<uint64_t> extraMicros_{0};
};

// Installs a clock for the scope and restores the previous one after.
class ScopedClock {
 public:
  explicit ScopedClock(Clock* clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};
