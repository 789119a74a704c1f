// The millisecond clock and the high-resolution counter the core reads. The
// host installs its own; tests install one they advance by hand, so every rule
// that depends on time is deterministic.
#pragma once
#include <cstdint>

class Clock {
public:
  virtual ~Clock() = default;
  // Milliseconds since some fixed start; wraps at 2^32 like the system's.
  virtual uint32_t Milliseconds() = 0;
  // High-resolution counter and its ticks per second; a frequency of 0 means
  // the machine has no such counter.
  virtual uint64_t HighResCounter() = 0;
  virtual uint64_t HighResFrequency() = 0;
};

// The installed clock; a steady system clock until the host installs one.
Clock& GetClock();
// Installs a clock (null restores the default). The caller keeps ownership.
void SetClock(Clock* clock);
