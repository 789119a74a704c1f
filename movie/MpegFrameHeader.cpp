#include "movie/MpegFrameHeader.h"

namespace {
// Layer III bit rates in kbps by bitrate index; 0 is free format and 15 is
// not allowed.
constexpr int32_t kBitRatesMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr int32_t kBitRatesMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
// Sample rates by version (as numbered here) and sample-rate index.
constexpr int32_t kSampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
}  // namespace

bool ParseMpegFrameHeader(uint32_t word, MpegFrameHeader* out) {
  if ((word >> 21) != 0x7FF) return false;
  const uint32_t versionBits = (word >> 19) & 3;
  const uint32_t layerBits = (word >> 17) & 3;
  const uint32_t bitrateIndex = (word >> 12) & 15;
  const uint32_t rateIndex = (word >> 10) & 3;
  if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
    return false;
  if (!out) return true;

  MpegFrameHeader h;
  h.version = versionBits == 3   ? MpegFrameHeader::kMpeg1
              : versionBits == 2 ? MpegFrameHeader::kMpeg2
                                 : MpegFrameHeader::kMpeg25;
  h.protection = ((word >> 16) & 1) == 0;
  h.bitrateIndex = static_cast<uint8_t>(bitrateIndex);
  h.sampleRateIndex = static_cast<uint8_t>(rateIndex);
  h.padding = (word >> 9) & 1;
  h.privateBit = (word >> 8) & 1;
  h.channelMode = static_cast<uint8_t>((word >> 6) & 3);
  h.modeExtension = static_cast<uint8_t>((word >> 4) & 3);
  h.copyright = (word >> 3) & 1;
  h.original = (word >> 2) & 1;
  h.emphasis = static_cast<uint8_t>(word & 3);

  const bool mpeg1 = h.version == MpegFrameHeader::kMpeg1;
  h.sampleRate = kSampleRates[h.version][rateIndex];
  h.bitRate = (mpeg1 ? kBitRatesMpeg1 : kBitRatesMpeg2)[bitrateIndex] * 1000;
  h.samplesPerFrame = mpeg1 ? 1152 : 576;
  // Bytes per frame = (samples / 8) x bit rate / sample rate, whole bytes,
  // plus the padding byte.
  const int32_t bytes = (mpeg1 ? 144 : 72) * h.bitRate / h.sampleRate + (h.padding ? 1 : 0);
  h.frameLengthBits = bytes * 8;
  *out = h;
  return true;
}

MpegFrameWalk WalkMpegFrames(const uint8_t* data, size_t n) {
  MpegFrameWalk walk;
  MpegFrameHeader h;
  while (n - walk.bytes >= 4 && ParseMpegFrameHeader(data + walk.bytes, &h)) {
    const size_t length = static_cast<size_t>(h.FrameBytes());
    if (length > n - walk.bytes) break;
    walk.bytes += length;
    walk.frames += 1;
    walk.samples += h.samplesPerFrame;
  }
  return walk;
}

uint64_t Id3v2TagSize(const uint8_t* data, size_t n) {
  if (n < 10 || data[0] != 'I' || data[1] != 'D' || data[2] != '3') return 0;
  // Version bytes are never 0xFF and the four size bytes keep their top bit
  // clear; anything else is not a tag header.
  if (data[3] == 0xFF || data[4] == 0xFF) return 0;
  uint64_t size = 0;
  for (int i = 6; i < 10; ++i) {
    if (data[i] & 0x80) return 0;
    size = size << 7 | data[i];
  }
  const bool footer = data[5] & 0x10;
  return 10 + size + (footer ? 10 : 0);
}

int64_t FindMpegAudioStart(const uint8_t* data, size_t n, MpegFrameHeader* first) {
  const uint64_t tag = Id3v2TagSize(data, n);
  for (uint64_t at = tag; at + 4 <= n; at += 4) {
    if (ParseMpegFrameHeader(data + at, first)) return static_cast<int64_t>(at);
  }
  return -1;
}
