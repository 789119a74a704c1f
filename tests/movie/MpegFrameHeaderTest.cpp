/*
 * Checks the MP3 frame-header parser and the routines built on top of it: the walk that counts
 * consecutive frames, the ID3v2 tag measurer and the search for the first frame. Headers are
 * mostly built field by field through the fixture, packed into a 32-bit word and parsed, and the
 * results are compared with literal numbers instead of the fixture's own length formula. The
 * buffer tests append synthetic frames to a vector, then cut, extend or shift it to reach the edge
 * cases. Their steps depend on order, because later checks reuse the same buffer.
 */
#include "movie/MpegFrameHeader.h"

#include <gtest/gtest.h>

#include <vector>

#include "Mp3Fixture.h"

namespace {

using mp3fixture::HeaderFields;
using mp3fixture::HeaderWord;
using mp3fixture::kBitsMpeg1;
using mp3fixture::kBitsMpeg2;
using mp3fixture::kBitsMpeg25;

// Fields not passed in keep the fixture defaults, so the result is Layer III without CRC. The
// values are shifted into the word unmasked, so padding must stay 0 or 1; a 2 would land in the
// sample-rate bits.
HeaderFields Fields(uint32_t versionBits, uint32_t bitrateIndex, uint32_t rateIndex, uint32_t padding = 0) {
  HeaderFields f;
  f.versionBits = versionBits;
  f.bitrateIndex = bitrateIndex;
  f.rateIndex = rateIndex;
  f.padding = padding;
  return f;
}

TEST(MpegFrameHeader, RejectsEachInvalidField) {
  const uint32_t valid = HeaderWord(HeaderFields{});
  // The baseline has to parse, or the rejections below would prove nothing. It also fixes that a
  // null output pointer is accepted when only validity matters.
  ASSERT_TRUE(ParseMpegFrameHeader(valid, nullptr));
  struct Case {
    const char* name;
    uint32_t word;
  };
  // Builds a header that differs from the valid default only in what the callback changes, so a
  // rejection can be pinned on that one field.
  auto with = [](auto change) {
    HeaderFields f;
    change(f);
    return HeaderWord(f);
  };
  const Case cases[] = {
      {"top sync bit clear", valid & ~0x80000000u},
      {"lowest sync bit clear", valid & ~0x00200000u},
      {"no sync at all", 0x00000000u},
      {"reserved version", with([](HeaderFields& f) { f.versionBits = 1; })},
      {"layer bits 00", with([](HeaderFields& f) { f.layerBits = 0; })},
      {"layer II", with([](HeaderFields& f) { f.layerBits = 2; })},
      {"layer I", with([](HeaderFields& f) { f.layerBits = 3; })},
      {"free-format bitrate", with([](HeaderFields& f) { f.bitrateIndex = 0; })},
      {"bitrate index 15", with([](HeaderFields& f) { f.bitrateIndex = 15; })},
      {"sample-rate index 3", with([](HeaderFields& f) { f.rateIndex = 3; })},
  };
  for (const Case& c : cases) {
    MpegFrameHeader h;
    // A bit rate of -7 cannot come from a real header, so any write to this field before the
    // parser gives up would show.
    h.bitRate = -7;
    EXPECT_FALSE(ParseMpegFrameHeader(c.word, &h)) << c.name;
    EXPECT_EQ(h.bitRate, -7) << c.name << ": untouched on failure";
  }
}

TEST(MpegFrameHeader, VersionsAndSampleRates) {
  struct Case {
    uint32_t versionBits;
    uint32_t rateIndex;
    int version;
    int32_t sampleRate;
    int32_t samplesPerFrame;
  };
  // At the same index the rate halves from one version to the next, as in 44100, 22050, 11025, so
  // picking the wrong version's row gives a visibly wrong rate.
  const Case cases[] = {
      {kBitsMpeg1, 0, MpegFrameHeader::kMpeg1, 44100, 1152},
      {kBitsMpeg1, 1, MpegFrameHeader::kMpeg1, 48000, 1152},
      {kBitsMpeg1, 2, MpegFrameHeader::kMpeg1, 32000, 1152},
      {kBitsMpeg2, 0, MpegFrameHeader::kMpeg2, 22050, 576},
      {kBitsMpeg2, 1, MpegFrameHeader::kMpeg2, 24000, 576},
      {kBitsMpeg2, 2, MpegFrameHeader::kMpeg2, 16000, 576},
      {kBitsMpeg25, 0, MpegFrameHeader::kMpeg25, 11025, 576},
      {kBitsMpeg25, 1, MpegFrameHeader::kMpeg25, 12000, 576},
      {kBitsMpeg25, 2, MpegFrameHeader::kMpeg25, 8000, 576},
  };
  // The numbering is the one the sound-format rate map relies on.
  static_assert(MpegFrameHeader::kMpeg1 == 0 && MpegFrameHeader::kMpeg2 == 1 &&
                MpegFrameHeader::kMpeg25 == 2);
  for (const Case& c : cases) {
    MpegFrameHeader h;
    // Bitrate index 5 is valid for all three versions: 64 kbps in MPEG-1 and 40 kbps in the other
    // two.
    ASSERT_TRUE(ParseMpegFrameHeader(HeaderWord(Fields(c.versionBits, 5, c.rateIndex)), &h));
    EXPECT_EQ(h.version, c.version);
    EXPECT_EQ(h.sampleRateIndex, c.rateIndex);
    EXPECT_EQ(h.sampleRate, c.sampleRate);
    EXPECT_EQ(h.samplesPerFrame, c.samplesPerFrame);
  }
}

TEST(MpegFrameHeader, BitRatesAndFrameLengths) {
  // Expected bytes: floor(144 (MPEG-1) or 72 (MPEG-2, 2.5) x bit rate / sample
  // rate) + padding, worked out by hand.
  struct Case {
    uint32_t versionBits, bitrateIndex, rateIndex, padding;
    int32_t bitRate;
    int32_t bytes;
  };
  const Case cases[] = {
      {kBitsMpeg1, 9, 0, 0, 128000, 417},     // 417.96
      {kBitsMpeg1, 9, 0, 1, 128000, 418},     //
      {kBitsMpeg1, 1, 1, 0, 32000, 96},       // 32 kbps at 48 kHz: exactly 96
      {kBitsMpeg1, 14, 2, 0, 320000, 1440},   // the longest frames
      {kBitsMpeg1, 14, 2, 1, 320000, 1441},   //
      {kBitsMpeg1, 13, 2, 1, 256000, 1153},   // 256 kbps at 32 kHz: above 1050 bytes
      {kBitsMpeg2, 8, 0, 0, 64000, 208},      // 208.98
      {kBitsMpeg2, 8, 0, 1, 64000, 209},      //
      {kBitsMpeg2, 14, 2, 0, 160000, 720},    // 160 kbps at 16 kHz
      {kBitsMpeg2, 1, 1, 0, 8000, 24},        // 8 kbps at 24 kHz
      {kBitsMpeg25, 1, 2, 0, 8000, 72},       // 8 kbps at 8 kHz
      {kBitsMpeg25, 14, 2, 1, 160000, 1441},  // 160 kbps at 8 kHz, padded
      {kBitsMpeg25, 4, 0, 0, 32000, 208},     // 208.98 at 11025 Hz
  };
  for (const Case& c : cases) {
    MpegFrameHeader h;
    ASSERT_TRUE(
        ParseMpegFrameHeader(HeaderWord(Fields(c.versionBits, c.bitrateIndex, c.rateIndex, c.padding)), &h));
    EXPECT_EQ(h.bitRate, c.bitRate) << c.versionBits << "/" << c.bitrateIndex;
    EXPECT_EQ(h.FrameBytes(), c.bytes) << c.versionBits << "/" << c.bitrateIndex << "/" << c.rateIndex;
    // The length in bits is that of the whole bytes, after rounding down and padding: 417 bytes
    // give 3336, not the bits of 417.96.
    EXPECT_EQ(h.frameLengthBits, c.bytes * 8);
    EXPECT_EQ(h.padding, c.padding == 1);
    // The limit must cover the longest padded frame, 1441 bytes, which both MPEG-1 and MPEG-2.5
    // reach in the table.
    EXPECT_LE(h.FrameBytes(), MpegFrameHeader::kMaxFrameBytes);
  }
}

TEST(MpegFrameHeader, RemainingFields) {
  HeaderFields f;
  // The header bit is inverted: 0 means a CRC is present, so the parsed protection flag is
  // expected to be true.
  f.noCrc = 0;
  f.privateBit = 1;
  f.channelMode = 1;
  f.modeExtension = 2;
  f.copyright = 1;
  f.original = 0;
  f.emphasis = 3;
  MpegFrameHeader h;
  ASSERT_TRUE(ParseMpegFrameHeader(HeaderWord(f), &h));
  EXPECT_TRUE(h.protection);
  EXPECT_TRUE(h.privateBit);
  EXPECT_EQ(h.channelMode, MpegFrameHeader::kJointStereo);
  EXPECT_EQ(h.modeExtension, 2);
  EXPECT_TRUE(h.copyright);
  EXPECT_FALSE(h.original);
  EXPECT_EQ(h.emphasis, 3);
  EXPECT_TRUE(h.Stereo());

  // The same output struct is parsed into again, so flags set by the first header must be actively
  // cleared, not just left alone.
  f = HeaderFields{};
  f.channelMode = 3;
  f.original = 1;
  ASSERT_TRUE(ParseMpegFrameHeader(HeaderWord(f), &h));
  EXPECT_FALSE(h.protection);
  EXPECT_FALSE(h.privateBit);
  EXPECT_EQ(h.channelMode, MpegFrameHeader::kSingleChannel);
  EXPECT_FALSE(h.Stereo());
  EXPECT_FALSE(h.copyright);
  EXPECT_TRUE(h.original);

  // The byte form reads the word big-endian.
  const uint8_t bytes[4] = {0xFF, 0xFB, 0x90, 0x44};  // MPEG-1, no CRC, 128 kbps, 44.1 kHz, joint stereo
  ASSERT_TRUE(ParseMpegFrameHeader(bytes, &h));
  EXPECT_EQ(h.bitRate, 128000);
  EXPECT_EQ(h.sampleRate, 44100);
  EXPECT_EQ(h.channelMode, MpegFrameHeader::kJointStereo);
}

TEST(MpegFrameWalk, CountsCompleteFramesUntilTheFirstInvalidHeader) {
  std::vector<uint8_t> data;
  mp3fixture::AppendFrame(&data, Fields(kBitsMpeg1, 9, 0, 0));   // 417
  mp3fixture::AppendFrame(&data, Fields(kBitsMpeg1, 9, 0, 1));   // 418
  mp3fixture::AppendFrame(&data, Fields(kBitsMpeg1, 14, 2, 1));  // 1441
  const size_t frames = data.size();
  ASSERT_EQ(frames, 417u + 418u + 1441u);

  MpegFrameWalk w = WalkMpegFrames(data.data(), data.size());
  EXPECT_EQ(w.frames, 3);
  // All three frames are MPEG-1 and carry 1152 samples, whatever their byte length.
  EXPECT_EQ(w.samples, 3 * 1152);
  EXPECT_EQ(w.bytes, frames);

  // Fewer than four bytes after the last frame.
  data.push_back(0xFF);
  data.push_back(0xFB);
  data.push_back(0x90);
  // The three extra bytes begin a plausible header, so only the missing fourth byte can end the
  // walk here.
  w = WalkMpegFrames(data.data(), data.size());
  EXPECT_EQ(w.frames, 3);
  EXPECT_EQ(w.bytes, frames);

  // An invalid header stops the walk even when valid frames follow.
  data.resize(frames);
  // The walk does not search for a new sync point, so the good frame appended next stays
  // uncounted.
  mp3fixture::AppendWord(&data, 0xFFFFFF00u);  // layer I
  mp3fixture::AppendFrame(&data, Fields(kBitsMpeg1, 9, 0, 0));
  w = WalkMpegFrames(data.data(), data.size());
  EXPECT_EQ(w.frames, 3);

  // A frame the data cuts short is not counted.
  data.resize(frames);
  mp3fixture::AppendFrame(&data, Fields(kBitsMpeg2, 8, 0, 0));  // 208
  // Leaves 207 of 208 bytes: the header is intact and readable, but the frame must fit completely
  // to count.
  data.resize(data.size() - 1);
  w = WalkMpegFrames(data.data(), data.size());
  EXPECT_EQ(w.frames, 3);
  EXPECT_EQ(w.bytes, frames);

  // The buffer still starts with valid frames; the length argument alone must keep the walk from
  // reading a header.
  EXPECT_EQ(WalkMpegFrames(data.data(), 0).frames, 0);
  EXPECT_EQ(WalkMpegFrames(data.data(), 3).frames, 0);
}

TEST(MpegAudioStart, Id3TagAndAlignedSearch) {
  // Syncsafe size: 0x00 0x00 0x02 0x01 = 2 x 128 + 1 = 257, plus the header.
  const uint8_t tag[10] = {'I', 'D', '3', 4, 0, 0, 0, 0, 2, 1};
  EXPECT_EQ(Id3v2TagSize(tag, 10), 267u);
  // Flag 0x10 announces a footer, which adds another 10 bytes: 10 + 257 + 10 = 277.
  uint8_t footer[10] = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 2, 1};
  EXPECT_EQ(Id3v2TagSize(footer, 10), 277u);
  footer[8] = 0x82;  // not syncsafe
  // Syncsafe bytes keep their top bit clear; one that does not makes the size 0, meaning no usable
  // tag.
  EXPECT_EQ(Id3v2TagSize(footer, 10), 0u);
  EXPECT_EQ(Id3v2TagSize(tag, 9), 0u);

  // A 13-byte tag body puts the first frame at 23, off the 4-byte grid.
  std::vector<uint8_t> data;
  mp3fixture::AppendId3(&data, std::vector<uint8_t>(13, 0x20));
  mp3fixture::AppendFrame(&data, Fields(kBitsMpeg2, 8, 0, 0));
  MpegFrameHeader h;
  // Offset 23 is not a multiple of 4, so it can only be reached by skipping the tag by its size:
  // 10 + 13.
  EXPECT_EQ(FindMpegAudioStart(data.data(), data.size(), &h), 23);
  EXPECT_EQ(h.sampleRate, 22050);

  // Without a tag, headers are looked for at 4-byte steps.
  data.assign(8, 0);
  data.push_back(0x11);
  mp3fixture::AppendFrame(&data, Fields(kBitsMpeg1, 9, 0, 0));  // at 9: not on the grid
  EXPECT_EQ(FindMpegAudioStart(data.data(), data.size(), nullptr), -1);
  // Dropping one leading byte moves the frame from 9 to 8 without changing its contents, so
  // alignment alone decides between -1 and a hit.
  data.erase(data.begin());  // now at 8
  EXPECT_EQ(FindMpegAudioStart(data.data(), data.size(), nullptr), 8);
  // Three bytes cannot hold a header, so the search reports -1.
  data.assign(3, 0);
  EXPECT_EQ(FindMpegAudioStart(data.data(), data.size(), nullptr), -1);
}

}  // namespace
