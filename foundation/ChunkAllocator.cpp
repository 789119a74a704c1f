#include "foundation/ChunkAllocator.h"

#include <cstdlib>

void* AllocMem(size_t n) { return std::malloc(n ? n : 1); }
void FreeMem(void* p) { std::free(p); }
