/*
 * Steps a shift register held in a relaxed atomic and passes each new state through an integer
 * hash to get the number.
 */
#include "foundation/RandomGenerator.h"

#include "foundation/Clock.h"

namespace {

// Arithmetic right shift of the 32-bit pattern, kept in unsigned arithmetic.
uint32_t Sar(uint32_t x, int n) {
  return static_cast<uint32_t>(static_cast<int32_t>(x) >> n);
}

uint32_t Mix(uint32_t x) {
  return (x ^ (x << 13)) - Sar(x, 21);
}

}  // namespace

int32_t IntegerHash(int32_t value) {
  uint32_t x = Mix(static_cast<uint32_t>(value));
  x = x + ((x * (x * x * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu);
  return static_cast<int32_t>(Mix(x));
}

int32_t RandomGenerator::Next() {
  uint32_t state = state_.load(std::memory_order_relaxed);
  // Zero would shift to zero for ever, hence the seeding. If the clock also reads 0, the next call
  // tries again.
  if (state == 0) state = GetClock().Milliseconds() & 0x7FFFFFFFu;
  const bool carry = (state & 1u) != 0;
  state >>= 1;
  if (carry) state ^= kFeedbackMask;
  state_.store(state, std::memory_order_relaxed);
  // The mask clears the sign bit, so the remainder in Below cannot be negative.
  return IntegerHash(static_cast<int32_t>(state * 71u)) & kLimit;
}

int32_t RandomGenerator::Below(int32_t n) {
  if (n <= 0) return 0;
  return Next() % n;
}
