// The MPEG audio Layer III frame header: its parser and a walker that counts
// the frames of a run of MP3 bytes. The player uses them alone, without the
// decoder, to recognise MP3 data and to measure it before it is played.
//
// The header is four bytes read as one big-endian word: 11 sync bits, 2
// version bits, 2 layer bits, the protection bit, 4 bitrate bits, 2 sample
// rate bits, padding, the private bit, 2 channel-mode bits, 2 mode-extension
// bits, copyright, original and 2 emphasis bits.
#pragma once
#include <cstddef>
#include <cstdint>

struct MpegFrameHeader {
  // Version as numbered here: 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5 (the header's own
  // field counts the other way round: 3, 2 and 0).
  static constexpr int kMpeg1 = 0;
  static constexpr int kMpeg2 = 1;
  static constexpr int kMpeg25 = 2;
  // Channel modes.
  static constexpr int kStereo = 0;
  static constexpr int kJointStereo = 1;
  static constexpr int kDualChannel = 2;
  static constexpr int kSingleChannel = 3;
  // The longest Layer III frame: 1440 bytes at 320 kbps and 32 kHz (or at
  // 160 kbps and 8 kHz), plus the padding byte.
  static constexpr int32_t kMaxFrameBytes = 1441;

  uint8_t version = 0;          // kMpeg1, kMpeg2 or kMpeg25
  bool protection = false;      // a 16-bit CRC follows the header (protection bit clear)
  uint8_t bitrateIndex = 0;     // 1..14
  uint8_t sampleRateIndex = 0;  // 0..2
  bool padding = false;         // the frame has one extra byte
  bool privateBit = false;
  uint8_t channelMode = 0;    // kStereo .. kSingleChannel
  uint8_t modeExtension = 0;  // joint stereo only
  bool copyright = false;
  bool original = false;
  uint8_t emphasis = 0;

  int32_t sampleRate = 0;       // Hz
  int32_t bitRate = 0;          // bits per second
  int32_t frameLengthBits = 0;  // whole frame, header included: frame bytes x 8
  int32_t samplesPerFrame = 0;  // 1152 for MPEG-1, 576 for MPEG-2 and 2.5

  int32_t FrameBytes() const { return frameLengthBits / 8; }
  bool Stereo() const { return channelMode != kSingleChannel; }
};

// Parses a header word. False for anything that is not a valid Layer III
// header: sync bits not all set, another layer, the reserved version, a
// bitrate index of 0 (free format) or 15, or a sample-rate index of 3. `out`
// is written only when the header is valid; it may be null.
bool ParseMpegFrameHeader(uint32_t word, MpegFrameHeader* out);
// The same over the first four bytes of a frame.
inline bool ParseMpegFrameHeader(const uint8_t* bytes, MpegFrameHeader* out) {
  const uint32_t word =
      uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
  return ParseMpegFrameHeader(word, out);
}

struct MpegFrameWalk {
  int32_t frames = 0;   // complete frames
  int64_t samples = 0;  // their samples per channel
  size_t bytes = 0;     // bytes they cover, from the start of the walk
};

// Walks frame by frame from data[0]: parses a header, counts its samples and
// moves on by its length. Stops at the first invalid header, when fewer than
// four bytes remain, or at a frame that the data cuts short (which is not
// counted: its samples are not all there).
MpegFrameWalk WalkMpegFrames(const uint8_t* data, size_t n);

// Where MP3 audio starts in a file: an ID3v2 tag at the start is stepped over
// by its stated size, then the first valid frame header is looked for at
// 4-byte steps from there. Returns its offset, or -1 when no header is found
// in the first `n` bytes. The header found is stored in `first` (may be null).
int64_t FindMpegAudioStart(const uint8_t* data, size_t n, MpegFrameHeader* first);

// The size of an ID3v2 tag at the start of data (10-byte header, its
// syncsafe size, and a 10-byte footer when flagged), or 0 when data does not
// begin with one. The result may exceed n for a tag that is not all there.
uint64_t Id3v2TagSize(const uint8_t* data, size_t n);
