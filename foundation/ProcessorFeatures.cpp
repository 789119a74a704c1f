/*
 * Reads the processor's identification leaves into a plain record, decides on SSE and MMX from
 * that record alone, and caches the result in a function-local static. An atomic pointer can put
 * another answer in front of the cache, and readers look at it first.
 */
#include "foundation/ProcessorFeatures.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

std::atomic<const ProcessorFeatures*> gOverride{nullptr};

ProcessorFeatures Detect() {
  const ProcessorIdentity id = ReadProcessorIdentity();
  ProcessorFeatures f;
  f.sse = DecideSse(id);
  f.mmx = id.identificationAvailable && id.highestLeaf != 0 && (id.featureWord & (1u << 23)) != 0;
  return f;
}

}  // namespace

bool DecideSse(const ProcessorIdentity& id) {
  if (!id.identificationAvailable || id.highestLeaf == 0) return false;
  if (std::strncmp(id.vendor, "Cyri", 4) == 0 && (id.signature & 0xFF0u) == 0x520u) return false;
  if ((id.featureWord & (1u << 25)) == 0) return false;
  return id.osSupportsSse;
}

ProcessorIdentity ReadProcessorIdentity() {
  ProcessorIdentity id;
#if defined(__x86_64__)
  // In 64-bit mode the identification instruction always exists, and the
  // operating system must save the SSE state, so neither needs probing.
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(0, a, b, c, d);
  id.identificationAvailable = true;
  id.highestLeaf = a;
  std::memcpy(id.vendor + 0, &b, 4);
  std::memcpy(id.vendor + 4, &d, 4);
  std::memcpy(id.vendor + 8, &c, 4);
  id.vendor[12] = '\0';
  // Without leaf 1 the signature and feature word stay zero, so both decisions come out false.
  if (a >= 1) {
    __cpuid(1, a, b, c, d);
    id.signature = a;
    id.featureWord = d;
  }
  id.osSupportsSse = true;
#endif
  return id;
}

const ProcessorFeatures& GetProcessorFeatures() {
  const ProcessorFeatures* installed = gOverride.load(std::memory_order_acquire);
  // The caller's object is handed out by reference, so it must outlive its readers as well as its
  // installation.
  if (installed) return *installed;
  // Concurrent first callers wait here for one Detect().
  static const ProcessorFeatures detected = Detect();
  return detected;
}

void SetProcessorFeatures(const ProcessorFeatures* features) {
  gOverride.store(features, std::memory_order_release);
}
