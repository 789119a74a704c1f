// Writes movie bytes in memory, and the three small movies the player wraps
// around media files loaded in place of movies: a JPEG image becomes a
// one-frame movie showing it, an MP3 file for event sound a movie holding one
// DefineSound, and an MP3 file for streaming sound a movie of one sound block
// and one frame per MPEG frame, written as the file arrives.
//
// The movie loader takes the results as ordinary movie bytes: the JPEG and
// event-sound movies are each complete in one piece; the streaming movie
// hands out what it has written after every piece it is fed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/Geometry.h"
#include "movie/MpegFrameHeader.h"

class MovieWriter {
 public:
  // No movie grows beyond what a movie's own offsets (int32) can address.
  static constexpr uint32_t kMaxLength = 0x7FFFFFFF;

  MovieWriter() = default;
  ~MovieWriter();
  MovieWriter(const MovieWriter&) = delete;
  MovieWriter& operator=(const MovieWriter&) = delete;

  // Makes room for n more bytes. When the capacity is short it doubles (or,
  // above 65536 bytes, grows by 65536), is at least 256 and, when that is
  // still too small, becomes length + n + 1024. False when memory runs out or
  // the length would pass kMaxLength.
  //
  // A failure is sticky: every later write does nothing, so a movie that
  // could not be written whole ends short instead of missing bytes inside.
  bool EnsureRoom(size_t n);

  // Little-endian integers and raw bytes. Pending bit fields are flushed
  // first, so a byte field after bit fields starts on the next byte, as the
  // reader expects.
  void WriteU8(uint32_t v);
  void WriteU16(uint32_t v);
  void WriteU32(uint32_t v);
  void WriteBytes(const void* bytes, size_t n);

  // The low n bits of value (n 0..32), most significant first, into the
  // pending byte; every full byte is appended.
  void WriteBits(uint32_t value, int n);
  // Appends the pending byte, zero-padded, when it holds bits.
  void FlushBits();

  // RECT, starting on a whole byte: nbits = max(bits of the largest absolute
  // coordinate + 1, 15) in 5 bits, then xmin, xmax, ymin, ymax in nbits each;
  // flushed. Coordinates beyond what 31 bits hold are clamped to it.
  void WriteRect(const Rect& rect);

  // Opens a tag: remembers its code and start and writes a placeholder header
  // (short: u16; long: u16 and u32). An open tag is ended first.
  void BeginTag(uint32_t code, bool longForm);
  // Patches the open tag's header with its body length: long form code x 64
  // + 63 and a u32 length; short form code << 6 | length. A short tag whose
  // body reached 63 bytes is turned into the long form, since the short
  // header cannot say that length.
  void EndTag();

  // Bits needed to hold an unsigned value (0 for 0).
  static int BitsFor(uint32_t value);

  // Rewrites bytes already written (header fields known only later). Out of
  // range offsets do nothing.
  void PatchU16(size_t offset, uint32_t v);
  void PatchU32(size_t offset, uint32_t v);

  const uint8_t* Data() const { return buffer_; }
  uint8_t* Data() { return buffer_; }
  uint32_t Length() const { return length_; }
  uint32_t Capacity() const { return capacity_; }
  bool Failed() const { return failed_; }
  // Drops the bytes from `length` on (an abandoned piece); keeps the buffer.
  // Bits pending and an open tag are dropped too.
  void Truncate(uint32_t length);
  // Forgets the bytes and any failure; keeps the buffer.
  void Clear() {
    Truncate(0);
    failed_ = false;
  }
  // Hands the buffer (from AllocMem; free it with FreeMem) to the caller.
  // The writer is then empty. Null when nothing was written.
  uint8_t* Release(uint32_t* length);

 private:
  void Put(const void* bytes, size_t n);

  uint8_t* buffer_ = nullptr;  // from AllocMem
  uint32_t length_ = 0;
  uint32_t capacity_ = 0;
  int32_t bitCount_ = 8;  // free bits in pending_; 8 when it holds none
  uint8_t pending_ = 0;
  int32_t tagCode_ = -1;  // open tag, -1 when none
  uint32_t tagStart_ = 0;
  bool tagLong_ = false;
  bool failed_ = false;
};

// Rate index of a sound format byte for an MP3 whose first frame is `h`.
int32_t Mp3SoundRateIndex(const MpegFrameHeader& h);
// The sound format byte for such an MP3: codec 2, that rate, 16-bit, stereo
// unless single-channel.
uint8_t Mp3SoundFormat(const MpegFrameHeader& h);

// Appends the one-frame movie that shows a JPEG image (the whole file, from
// its 0xFF 0xD8). Its frame is the image's size in twips (at most 2880
// pixels each way), at 12 frames per second. False, with nothing written,
// when the JPEG header cannot be read or memory runs out.
bool WriteJpegMovie(const uint8_t* jpeg, size_t n, MovieWriter* out);

// Appends the movie that holds an MP3 file as sound 1 (DefineSound): the
// sound starts at the first valid frame header and counts the samples of
// the frames that follow it. False, with nothing written, when there is no
// frame header or memory runs out.
bool WriteEventSoundMovie(const uint8_t* mp3, size_t n, MovieWriter* out);

// The streaming-sound movie, written while the MP3 file arrives. Arriving
// bytes pass through a ring buffer; every complete MPEG frame becomes one
// SoundStreamBlock and one ShowFrame. Bytes that are not a frame header are
// stepped over one at a time until the frames line up again, and an ID3v2
// tag at the start is skipped by its size.
//
// Use: Feed each piece, then append Output() to the movie and ClearOutput().
// At the end of the transfer call Finish, append the rest the same way, and
// write TotalLength() into the movie's length field (PatchTotalLength),
// which holds 0xFFFFFFFF (not yet known) until then.
class StreamingSoundMovie {
 public:
  static constexpr int32_t kRingSize = 10000;
  static constexpr int32_t kPieceSize = 5000;
  // Offsets in the movie.
  static constexpr size_t kLengthOffset = 4;
  static constexpr size_t kFrameRateOffset = 17;
  static constexpr uint16_t kFrameCount = 1000;
  // Tag codes written.
  static constexpr uint32_t kTagSoundStreamHead = 18;
  static constexpr uint32_t kTagSoundStreamBlock = 19;

  StreamingSoundMovie() = default;
  ~StreamingSoundMovie();
  StreamingSoundMovie(const StreamingSoundMovie&) = delete;
  StreamingSoundMovie& operator=(const StreamingSoundMovie&) = delete;

  // Takes all n bytes. False once memory has run out: the movie then ends
  // with the last frame written whole.
  bool Feed(const uint8_t* bytes, size_t n);
  // The end of the transfer: the End tag, once. Bytes still in the ring (an
  // incomplete last frame) are dropped. A stream in which no frame was found
  // writes nothing at all.
  bool Finish();

  // Movie bytes written and not yet taken.
  const uint8_t* Output() const { return writer_.Data(); }
  uint32_t OutputLength() const { return writer_.Length(); }
  void ClearOutput();

  // All movie bytes written so far, taken or not.
  uint32_t TotalLength() const { return taken_ + writer_.Length(); }
  // Writes a total length into the length field of the movie collected from
  // Output() (`movie` of `length` bytes); does nothing to a shorter movie.
  static void PatchTotalLength(uint8_t* movie, size_t length, uint32_t total);

  bool Started() const { return started_; }
  bool Finished() const { return finished_; }
  bool Failed() const { return writer_.Failed() || ringFailed_; }
  int32_t Frames() const { return frames_; }
  // First frame's header (valid once Started).
  const MpegFrameHeader& FirstFrame() const { return first_; }
  // Clock time when the first frame was written.
  uint32_t StartTime() const { return startTime_; }
  // Bytes not part of any frame: stepped over, or left over at the end.
  uint64_t SkippedBytes() const { return skipped_; }

  // 8.8 frames per second that make one movie frame last one MPEG frame.
  static uint16_t FrameRateFor(const MpegFrameHeader& h);

 private:
  void Process();
  void Drop(int32_t n);
  uint8_t Peek(int32_t i) const { return ring_[(readPos_ + i) % kRingSize]; }
  void WriteHead(const MpegFrameHeader& h);
  void WriteFrame(const MpegFrameHeader& h, int32_t bytes);

  MovieWriter writer_;
  // Ring buffer of arrived bytes not yet written or skipped.
  uint8_t* ring_ = nullptr;
  int32_t writePos_ = 0;
  int32_t readPos_ = 0;
  int32_t held_ = 0;  // bytes in the ring
  // Frame parser state.
  uint64_t pendingSkip_ = 0;  // bytes of an ID3v2 tag still to skip
  uint64_t skipped_ = 0;
  bool tagChecked_ = false;  // the start has been looked at for an ID3v2 tag
  bool started_ = false;
  bool finished_ = false;
  bool ringFailed_ = false;
  MpegFrameHeader first_{};
  int32_t frames_ = 0;
  uint32_t startTime_ = 0;
  uint32_t taken_ = 0;  // bytes handed out through Output() and cleared
};
