// Play settings of one event sound as a movie states them (the SOUNDINFO
// record of StartSound tags and button sounds). The sound mixer copies these
// into a channel; the defaults are what a channel plays with when the record
// leaves a field out.
#pragma once
#include <cstdint>

struct SoundEnvelopePoint {
  uint32_t position = 0;   // 44.1 kHz samples from the in point
  uint16_t leftLevel = 0;  // 0x8000 leaves a sample unchanged
  uint16_t rightLevel = 0;
};

struct SoundInfo {
  // A channel keeps this many envelope points; longer envelopes are cut.
  static constexpr int kMaxEnvelopePoints = 8;
  // syncFlags bits.
  static constexpr int32_t kSyncNoMultiple = 0x1;  // do not start while playing
  static constexpr int32_t kSyncStop = 0x2;        // stop the sound instead

  int32_t syncFlags = 0;
  int32_t envelopeCount = 0;  // 0..kMaxEnvelopePoints
  SoundEnvelopePoint envelope[kMaxEnvelopePoints];
  int32_t loopCount = 0;           // 0 and 1 both play once
  uint32_t inPoint = 0;            // 44.1 kHz samples
  uint32_t outPoint = 0x7FFFFFFF;  // 44.1 kHz samples; "to the end"
};
