// Process-wide allocator. Temporary pass-through until the pooled allocator lands.
#pragma once
#include <cstddef>
#include <cstdint>

void* AllocMem(size_t n);
void FreeMem(void* p);

// Test hook: after `n` more successful AllocMem calls every call fails (returns
// null) until the hook is disarmed with a negative n. Lets tests check that an
// operation leaves its object unchanged when memory runs out.
void AllocFailAfter(int64_t n);
