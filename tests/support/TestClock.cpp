/*
 * Swaps the current clock for a scope, saving the old one before installing the new and restoring
 * it at the end.
 */
#include "TestClock.h"

ScopedClock::ScopedClock(Clock* clock) : previous_(&GetClock()) {
  SetClock(clock);
}

ScopedClock::~ScopedClock() {
  SetClock(previous_);
}
