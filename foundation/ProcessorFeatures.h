// What the processor offers to the raster and video routines. The core asks
// GetProcessorFeatures(); the answer is detected once per process, and tests
// may install their own.
#pragma once
#include <cstdint>

struct ProcessorFeatures {
  bool mmx = false;
  bool sse = false;
};

// What the identification instruction reports, for DecideSse.
struct ProcessorIdentity {
  bool identificationAvailable = false;  // The ID flag could be toggled.
  uint32_t highestLeaf = 0;
  char vendor[13] = {};
  uint32_t signature = 0;    // Leaf 1, EAX (stepping, model, family).
  uint32_t featureWord = 0;  // Leaf 1, EDX.
  bool osSupportsSse = false;
};

// The SSE decision from an identity: identification present, a non-zero
// highest leaf, not the early part whose vendor begins "Cyri" with
// family/model bits 0x520, the SSE bit
// (25) of the feature word, and support by the operating system.
bool DecideSse(const ProcessorIdentity& id);

// Reads this machine's identity; all false/zero on processors without the
// identification instruction.
ProcessorIdentity ReadProcessorIdentity();

// The installed features, or those detected on first use.
const ProcessorFeatures& GetProcessorFeatures();
// Installs features (null restores detection). The caller keeps ownership.
void SetProcessorFeatures(const ProcessorFeatures* features);

// Whether the rasterizer may use SSE.
inline bool HasSse() {
  return GetProcessorFeatures().sse;
}
