// The pseudo-random generator behind script random numbers: a 31-bit shift
// register whose state is scrambled by IntegerHash. One instance is shared by
// all players and used from the script and network threads without a lock; the
// state is a relaxed atomic, so a lost update only changes which number comes
// next.
#pragma once
#include <atomic>
#include <cstdint>

// Scrambles x with wrapping 32-bit arithmetic and arithmetic right shifts.
int32_t IntegerHash(int32_t x);

class RandomGenerator {
 public:
  static constexpr uint32_t kFeedbackMask = 0x48000000u;
  static constexpr int32_t kLimit = 0x7FFFFFFF;

  constexpr RandomGenerator() = default;
  RandomGenerator(const RandomGenerator&) = delete;
  RandomGenerator& operator=(const RandomGenerator&) = delete;

  // 0 to 0x7FFFFFFF. Seeds from the clock first when not yet seeded.
  int32_t Next();
  // 0 when n <= 0 (no number is used up); else Next() modulo n.
  int32_t Below(int32_t n);

  // 0 means not yet seeded.
  uint32_t State() const { return state_.load(std::memory_order_relaxed); }
  void SetState(uint32_t state) { state_.store(state, std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> state_{0};
};
