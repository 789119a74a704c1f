// Synthesised MP3 data for tests: valid Layer III frame headers followed by
// zero payload bytes up to the frame length. No audio is needed to measure,
// sniff or wrap MP3 data, only well-formed frame boundaries.
#pragma once
#include <cstdint>
#include <vector>

namespace mp3fixture {

// The header's own version field: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5.
constexpr uint32_t kBitsMpeg1 = 3;
constexpr uint32_t kBitsMpeg2 = 2;
constexpr uint32_t kBitsMpeg25 = 0;

struct HeaderFields {
  uint32_t versionBits = kBitsMpeg1;
  uint32_t layerBits = 1;  // Layer III
  uint32_t noCrc = 1;      // protection bit
  uint32_t bitrateIndex = 9;
  uint32_t rateIndex = 0;
  uint32_t padding = 0;
  uint32_t privateBit = 0;
  uint32_t channelMode = 0;
  uint32_t modeExtension = 0;
  uint32_t copyright = 0;
  uint32_t original = 0;
  uint32_t emphasis = 0;
};

inline uint32_t HeaderWord(const HeaderFields& f) {
  return 0xFFE00000u | f.versionBits << 19 | f.layerBits << 17 | f.noCrc << 16 | f.bitrateIndex << 12 |
         f.rateIndex << 10 | f.padding << 9 | f.privateBit << 8 | f.channelMode << 6 | f.modeExtension << 4 |
         f.copyright << 3 | f.original << 2 | f.emphasis;
}

inline void AppendWord(std::vector<uint8_t>* out, uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(word >> shift));
}

// Frame length in bytes by the Layer III rule, for the header fields given.
inline uint32_t FrameBytes(const HeaderFields& f) {
  static const uint32_t kRates1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const uint32_t kRates2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  static const uint32_t kSampleRates[4][3] = {
      {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  const bool mpeg1 = f.versionBits == kBitsMpeg1;
  const uint32_t kbps = (mpeg1 ? kRates1 : kRates2)[f.bitrateIndex];
  return (mpeg1 ? 144u : 72u) * kbps * 1000u / kSampleRates[f.versionBits][f.rateIndex] + f.padding;
}

// One frame: the header and zero bytes to its length; the first payload byte
// is `marker` so that frames can be told apart.
inline void AppendFrame(std::vector<uint8_t>* out, const HeaderFields& f, uint8_t marker = 0) {
  const size_t start = out->size();
  AppendWord(out, HeaderWord(f));
  out->resize(start + FrameBytes(f), 0);
  (*out)[start + 4] = marker;
}

// An ID3v2.3 tag with `payload` bytes of body (its size syncsafe-coded).
inline void AppendId3(std::vector<uint8_t>* out, const std::vector<uint8_t>& payload) {
  const uint32_t size = static_cast<uint32_t>(payload.size());
  const uint8_t header[10] = {'I',
                              'D',
                              '3',
                              3,
                              0,
                              0,
                              static_cast<uint8_t>(size >> 21 & 0x7F),
                              static_cast<uint8_t>(size >> 14 & 0x7F),
                              static_cast<uint8_t>(size >> 7 & 0x7F),
                              static_cast<uint8_t>(size & 0x7F)};
  out->insert(out->end(), header, header + 10);
  out->insert(out->end(), payload.begin(), payload.end());
}

}  // namespace mp3fixture
