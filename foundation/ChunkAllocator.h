// Process-wide allocator. Temporary pass-through until the pooled allocator lands.
#pragma once
#include <cstddef>

void* AllocMem(size_t n);
void FreeMem(void* p);
