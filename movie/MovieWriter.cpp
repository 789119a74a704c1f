/*
 * Builds movie files in memory: a growable little-endian byte and bit writer, and on top of it
 * three producers that wrap a JPEG image, a whole MP3 or an arriving MP3 stream in a minimal
 * movie. The writer keeps a sticky failure flag, so producers can issue a run of writes and test
 * for failure at the end. Tags are opened with a blank header that is filled in when they are
 * closed. The two whole-file producers append at the writer's current length and cut back to it on
 * failure. The streaming one collects input in a ring buffer and emits one movie frame per
 * complete MP3 frame, while its caller empties the output between feeds.
 */
#include "movie/MovieWriter.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "foundation/ChunkAllocator.h"
#include "foundation/Clock.h"
#include "graphics/raster/SilentJpegErrors.h"

// ---------------------------------------------------------------------------
// MovieWriter

MovieWriter::~MovieWriter() {
  FreeMem(buffer_);
}

// Makes sure n more bytes fit, growing if needed. After one failure it keeps returning false, so
// later writes do nothing and the bytes already written stay as they were. A successful call may
// move the buffer, so pointers into it must be taken afterwards.
bool MovieWriter::EnsureRoom(size_t n) {
  if (failed_) return false;
  if (n <= capacity_ - length_) return true;
  // Written as a subtraction so that a huge n cannot wrap the sum. It also guarantees that the cap
  // applied below never cuts the new size under what is needed.
  if (n > kMaxLength - length_) {
    failed_ = true;
    return false;
  }
  const uint64_t need = uint64_t{length_} + n;
  // Doubles up to 64 KB and then adds 64 KB at a time, with a floor of 256. A larger request gets
  // its own size plus 1024: with capacity 256, length 250 and n 1000, doubling gives 512, which is
  // below 1250, so 2274 bytes are allocated.
  uint64_t grown = capacity_ > 65536 ? uint64_t{capacity_} + 65536 : uint64_t{capacity_} * 2;
  grown = std::max<uint64_t>(grown, 256);
  if (grown < need) grown = need + 1024;
  grown = std::min<uint64_t>(grown, kMaxLength);
  auto* bigger = static_cast<uint8_t*>(AllocMem(static_cast<size_t>(grown)));
  if (!bigger) {
    failed_ = true;
    return false;
  }
  if (length_) std::memcpy(bigger, buffer_, length_);
  FreeMem(buffer_);
  buffer_ = bigger;
  capacity_ = static_cast<uint32_t>(grown);
  return true;
}

// Appends all n bytes or none. It leaves pending bits alone, which is why FlushBits and WriteBits
// can call it; the byte-level writers flush first so that their data start on a byte boundary.
void MovieWriter::Put(const void* bytes, size_t n) {
  if (n == 0 || !EnsureRoom(n)) return;
  std::memcpy(buffer_ + length_, bytes, n);
  length_ += static_cast<uint32_t>(n);
}

void MovieWriter::WriteU8(uint32_t v) {
  FlushBits();
  const uint8_t b = static_cast<uint8_t>(v);
  Put(&b, 1);
}

void MovieWriter::WriteU16(uint32_t v) {
  FlushBits();
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  Put(b, 2);
}

void MovieWriter::WriteU32(uint32_t v) {
  FlushBits();
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  Put(b, 4);
}

void MovieWriter::WriteBytes(const void* bytes, size_t n) {
  FlushBits();
  if (bytes) Put(bytes, n);
}

// Writes the low n bits of value, highest first. bitCount_ is the number of free bits left in
// pending_, so 8 means empty. From empty, writing 15 in 5 bits gives pending_ 0x78 with 3 bits
// free; the next value puts its top 3 bits there before a byte is emitted.
void MovieWriter::WriteBits(uint32_t value, int n) {
  n = std::clamp(n, 0, 32);
  while (n > 0) {
    const int take = std::min(n, static_cast<int>(bitCount_));
    // The shift is done in 64 bits and take is at most 8, so neither the shift nor the mask can
    // overflow, even for n = 32.
    const uint32_t bits = static_cast<uint32_t>(uint64_t{value} >> (n - take)) & ((1u << take) - 1);
    pending_ = static_cast<uint8_t>(pending_ | bits << (bitCount_ - take));
    bitCount_ -= take;
    n -= take;
    if (bitCount_ == 0) {
      const uint8_t b = pending_;
      pending_ = 0;
      bitCount_ = 8;
      Put(&b, 1);
    }
  }
}

// Pads a partly filled byte with zero bits on the right and emits it. On a byte boundary it writes
// nothing, so extra calls are harmless.
void MovieWriter::FlushBits() {
  if (bitCount_ == 8) return;
  const uint8_t b = pending_;
  pending_ = 0;
  bitCount_ = 8;
  Put(&b, 1);
}

// Position of the highest set bit: 0 gives 0, 255 gives 8, 256 gives 9. Callers storing signed
// values add one for the sign bit.
int MovieWriter::BitsFor(uint32_t value) {
  int bits = 0;
  while (value) {
    ++bits;
    value >>= 1;
  }
  return bits;
}

// Writes a 5-bit width and then four signed values of that width, in the order xmin, xmax, ymin,
// ymax, padded to a byte. The width is at least 15: a largest value of 200 needs 9 bits but gets
// 15, so the rectangle takes 65 bits, or 9 bytes.
void MovieWriter::WriteRect(const Rect& rect) {
  // 31 bits is the most the 5-bit count can announce.
  constexpr int32_t kMax = (1 << 30) - 1;
  constexpr int32_t kMin = -(1 << 30);
  const int32_t v[4] = {std::clamp(rect.xmin, kMin, kMax), std::clamp(rect.xmax, kMin, kMax),
                        std::clamp(rect.ymin, kMin, kMax), std::clamp(rect.ymax, kMin, kMax)};
  uint32_t largest = 0;
  for (int32_t c : v)
    largest = std::max(largest, c < 0 ? 0u - static_cast<uint32_t>(c) : static_cast<uint32_t>(c));
  // For -(1 << 30) the magnitude needs 31 bits and the sum is 32. The cut to 31 loses nothing,
  // because that value is exactly the lowest a 31-bit signed field can hold.
  const int nbits = std::min(std::max(BitsFor(largest) + 1, 15), 31);
  FlushBits();
  WriteBits(static_cast<uint32_t>(nbits), 5);
  for (int32_t c : v) WriteBits(static_cast<uint32_t>(c), nbits);
  FlushBits();
}

// Opens a tag by reserving a blank header that EndTag fills in. Tags do not nest: one still open
// is closed first. Long form reserves the 32-bit length at once, which spares EndTag from moving a
// large body.
void MovieWriter::BeginTag(uint32_t code, bool longForm) {
  if (tagCode_ >= 0) EndTag();
  FlushBits();
  tagCode_ = static_cast<int32_t>(code & 0x3FF);
  tagStart_ = length_;
  tagLong_ = longForm;
  WriteU16(0);
  if (longForm) WriteU32(0);
}

void MovieWriter::EndTag() {
  if (tagCode_ < 0) return;
  FlushBits();
  const uint32_t code = static_cast<uint32_t>(tagCode_);
  // Cleared before the failure test, so a failed writer is not left with an open tag.
  tagCode_ = -1;
  if (failed_) return;
  const uint32_t header = tagLong_ ? 6 : 2;
  const uint32_t body = length_ - tagStart_ - header;
  // The low six bits of the short header hold the length, and 63 there announces a 32-bit length,
  // so 62 is the longest short body. A tag with code 26 and a 5-byte body gets 26 * 64 + 5 =
  // 0x0685, stored as 85 06.
  if (!tagLong_ && body >= 63) {
    // Make room for the u32 length behind the u16 already there.
    if (!EnsureRoom(4)) return;
    // Taken after EnsureRoom, which may have replaced the buffer. The body moves up by 4 bytes
    // over itself, hence memmove.
    uint8_t* start = buffer_ + tagStart_;
    std::memmove(start + 6, start + 2, body);
    length_ += 4;
    tagLong_ = true;
  }
  if (tagLong_) {
    PatchU16(tagStart_, code << 6 | 63);
    PatchU32(tagStart_ + 2, body);
  } else {
    PatchU16(tagStart_, code << 6 | body);
  }
}

// Overwrites bytes already written and never extends the output; an offset that does not leave
// room for the whole value is ignored. Comparing offset with length_ first keeps the subtraction
// from wrapping.
void MovieWriter::PatchU16(size_t offset, uint32_t v) {
  if (offset > length_ || length_ - offset < 2) return;
  buffer_[offset] = static_cast<uint8_t>(v);
  buffer_[offset + 1] = static_cast<uint8_t>(v >> 8);
}

void MovieWriter::PatchU32(size_t offset, uint32_t v) {
  if (offset > length_ || length_ - offset < 4) return;
  for (int i = 0; i < 4; ++i) buffer_[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Cuts back to an earlier length and forgets pending bits and any open tag. The buffer is kept for
// reuse, and a failure stays recorded.
void MovieWriter::Truncate(uint32_t length) {
  if (length < length_) length_ = length;
  pending_ = 0;
  bitCount_ = 8;
  tagCode_ = -1;
}

// Hands the buffer to the caller, who must free it with FreeMem, and leaves the writer empty and
// reusable. An empty writer gives null. Pending bits are not flushed, and the failure flag is
// cleared, so it has to be checked before this call.
uint8_t* MovieWriter::Release(uint32_t* length) {
  uint8_t* result = length_ ? buffer_ : nullptr;
  if (length) *length = length_;
  if (!result) FreeMem(buffer_);
  buffer_ = nullptr;
  length_ = capacity_ = 0;
  pending_ = 0;
  bitCount_ = 8;
  tagCode_ = -1;
  failed_ = false;
  return result;
}

// ---------------------------------------------------------------------------
// Shared pieces of the synthesised movies

namespace {
constexpr uint32_t kTagEnd = 0;
constexpr uint32_t kTagShowFrame = 1;
constexpr uint32_t kTagDefineShape = 2;
constexpr uint32_t kTagDefineSound = 14;
constexpr uint32_t kTagDefineBitsJpeg2 = 21;
constexpr uint32_t kTagPlaceObject2 = 26;
constexpr uint8_t kMovieVersion = 6;
// Stands in the length field of a streamed movie until the total is known; Finish or
// PatchTotalLength replaces it.
constexpr uint32_t kUnknownLength = 0xFFFFFFFF;

// Signature, version and a length field patched when the movie is done.
void WriteFileHeader(MovieWriter* w, uint32_t length) {
  w->WriteU8('X');
  w->WriteU8('V');
  w->WriteU8('Q');
  w->WriteU8(kMovieVersion);
  w->WriteU32(length);
}

// The rate is 8.8 fixed point, so 0x0C00 is 12 frames per second.
void WriteMovieHeader(MovieWriter* w, const Rect& frame, uint16_t rate, uint16_t frames) {
  w->WriteRect(frame);
  w->WriteU16(rate);
  w->WriteU16(frames);
}

// A straight edge along one axis.
void WriteAxisEdge(MovieWriter* w, int32_t delta, bool vertical) {
  const uint32_t magnitude = delta < 0 ? 0u - static_cast<uint32_t>(delta) : static_cast<uint32_t>(delta);
  // The width is stored less 2 in 4 bits, so 17 bits is the most that can be announced. ImageTwips
  // stops at 57600, which needs 16 bits plus the sign and just fits.
  const int nbits = std::max(MovieWriter::BitsFor(magnitude) + 1, 2);
  w->WriteBits(1, 1);  // edge
  w->WriteBits(1, 1);  // straight
  w->WriteBits(static_cast<uint32_t>(nbits - 2), 4);
  w->WriteBits(0, 1);  // not a general line
  w->WriteBits(vertical ? 1 : 0, 1);
  w->WriteBits(static_cast<uint32_t>(delta), nbits);
}

// A clipped bitmap fill scaled by 20 (one image pixel per 20 twips).
void WriteBitmapFill(MovieWriter* w, uint16_t bitmapId) {
  constexpr int32_t kScale = 20 << 16;
  // 20 << 16 takes 21 bits, so with the sign bit the scale is written in 22.
  const int nbits = MovieWriter::BitsFor(kScale) + 1;
  w->WriteU8(0x41);
  w->WriteU16(bitmapId);
  w->WriteBits(1, 1);  // scale
  w->WriteBits(static_cast<uint32_t>(nbits), 5);
  w->WriteBits(static_cast<uint32_t>(kScale), nbits);
  w->WriteBits(static_cast<uint32_t>(kScale), nbits);
  w->WriteBits(0, 1);  // no rotation
  w->WriteBits(0, 5);  // no translation
  w->FlushBits();
}

// Reads the dimensions of a JPEG image from its header. C-style: between
// setjmp and a jump out of libjpeg this frame holds only plain data.
struct JpegHeaderState {
  jpeg_decompress_struct info;
  SilentJpegErrors errors;
  uint32_t width;
  uint32_t height;
  bool ok;
};

bool ReadJpegSize(const uint8_t* jpeg, size_t n, uint32_t* width, uint32_t* height) {
  if (!jpeg || n < 4) return false;
  // Kept on the heap because locals changed between setjmp and the jump would have indeterminate
  // values afterwards. Zeroed, so that ok is false and the destroy call works even if setting up
  // the decoder failed early.
  auto* state = static_cast<JpegHeaderState*>(AllocMem(sizeof(JpegHeaderState)));
  if (!state) return false;
  std::memset(state, 0, sizeof(JpegHeaderState));
  state->info.err = InitSilentJpegErrors(&state->errors);
  state->errors.armed = true;
  if (setjmp(state->errors.jump) == 0) {
    jpeg_create_decompress(&state->info);
    jpeg_mem_src(&state->info, const_cast<unsigned char*>(jpeg), static_cast<unsigned long>(n));
    if (jpeg_read_header(&state->info, TRUE) == JPEG_HEADER_OK) {
      state->width = state->info.image_width;
      state->height = state->info.image_height;
      state->ok = state->width > 0 && state->height > 0;
    }
  }
  state->errors.armed = false;
  // Reached both after a normal read and after a jump, so the decoder's memory is released either
  // way.
  jpeg_destroy_decompress(&state->info);
  const bool ok = state->ok;
  *width = state->width;
  *height = state->height;
  FreeMem(state);
  return ok;
}

// Image pixels to twips, at most 2880 pixels.
int32_t ImageTwips(uint32_t pixels) {
  // Widened first so that a large pixel count cannot wrap. 2879 pixels give 57580 twips, and 2880
  // or more give 57600; since the fill scale is fixed, a bigger image is cropped rather than
  // shrunk.
  const uint64_t twips = uint64_t{pixels} * 20;
  return twips > 57596 ? 57600 : static_cast<int32_t>(twips);
}

// Ends a synthesised movie: its length goes into the file header.
bool FinishMovie(MovieWriter* out, uint32_t base) {
  if (out->Failed()) {
    out->Truncate(base);
    return false;
  }
  out->PatchU32(base + 4, out->Length() - base);
  return true;
}
}  // namespace

// Gives the two-bit rate code for the format byte. MPEG-1 frames always get 3; lower codes come
// from MPEG-2 index 0 and from MPEG-2.5 indexes 0 and 1.
int32_t Mp3SoundRateIndex(const MpegFrameHeader& h) {
  if (h.version == MpegFrameHeader::kMpeg25)
    return h.sampleRateIndex == 0 ? 1 : h.sampleRateIndex == 1 ? 2 : 3;
  return h.version == MpegFrameHeader::kMpeg2 && h.sampleRateIndex == 0 ? 2 : 3;
}

// An MPEG-1 stereo frame gives 0x20 + 0x0C + 0x02 + 0x01 = 0x2F; a mono MPEG-2 frame with rate
// index 0 gives 0x2A.
uint8_t Mp3SoundFormat(const MpegFrameHeader& h) {
  return static_cast<uint8_t>(2 << 4 | Mp3SoundRateIndex(h) << 2 | 1 << 1 | (h.Stereo() ? 1 : 0));
}

// ---------------------------------------------------------------------------
// JPEG movie

bool WriteJpegMovie(const uint8_t* jpeg, size_t n, MovieWriter* out) {
  // Appends a one-frame movie in which the image is character 1 and a rectangle filled with it is
  // character 2, placed at depth 1. The image size is read before anything is written, so an
  // unreadable JPEG leaves the writer unchanged.
  if (!out || out->Failed()) return false;
  // Room for the header, the shape and the tags around the image.
  constexpr uint32_t kOverhead = 256;
  if (n > MovieWriter::kMaxLength - kOverhead - out->Length()) return false;
  uint32_t pixelsWide = 0, pixelsHigh = 0;
  if (!ReadJpegSize(jpeg, n, &pixelsWide, &pixelsHigh)) return false;
  const int32_t width = ImageTwips(pixelsWide);
  const int32_t height = ImageTwips(pixelsHigh);
  const Rect frame{0, width, 0, height};

  const uint32_t base = out->Length();
  // Reserving the whole size here means the image is copied without the buffer being regrown part
  // way.
  if (!out->EnsureRoom(n + kOverhead)) {
    out->Truncate(base);
    return false;
  }
  WriteFileHeader(out, 0);
  WriteMovieHeader(out, frame, 0x0C00, 1);

  out->BeginTag(kTagDefineBitsJpeg2, true);
  out->WriteU16(1);
  // An empty table stream (end of image, start of image) before the image.
  const uint8_t kNoTables[4] = {0xFF, 0xD9, 0xFF, 0xD8};
  out->WriteBytes(kNoTables, 4);
  out->WriteBytes(jpeg, n);
  out->EndTag();

  out->BeginTag(kTagDefineShape, true);
  out->WriteU16(2);
  out->WriteRect(frame);
  out->WriteU8(2);  // fill styles
  WriteBitmapFill(out, 0xFFFF);
  WriteBitmapFill(out, 1);
  out->WriteU8(0);  // line styles
  // Fill indexes are 2 bits wide and line indexes 0 bits, so no line style is written in the shape
  // records below.
  out->WriteBits(2, 4);
  out->WriteBits(0, 4);
  // Move to the far corner with the image as fill style 1, then round the
  // frame.
  const int moveBits = MovieWriter::BitsFor(static_cast<uint32_t>(std::max(width, height))) + 1;
  out->WriteBits(0, 1);
  out->WriteBits(0x04 | 0x01, 5);  // fill style 1, move-to
  out->WriteBits(static_cast<uint32_t>(moveBits), 5);
  out->WriteBits(static_cast<uint32_t>(width), moveBits);
  out->WriteBits(static_cast<uint32_t>(height), moveBits);
  // Index 2 selects the second fill, the one that refers to character 1.
  out->WriteBits(2, 2);
  // From (width, height) the edges run to (0, height), (0, 0), (width, 0) and back, so the outline
  // closes exactly.
  WriteAxisEdge(out, -width, false);
  WriteAxisEdge(out, -height, true);
  WriteAxisEdge(out, width, false);
  WriteAxisEdge(out, height, true);
  out->WriteBits(0, 6);  // end of shape
  out->EndTag();

  out->BeginTag(kTagPlaceObject2, false);
  out->WriteU8(0x02);  // has character
  out->WriteU16(1);    // depth
  out->WriteU16(2);    // the shape
  out->EndTag();

  out->BeginTag(kTagShowFrame, false);
  out->EndTag();
  out->BeginTag(kTagEnd, false);
  out->EndTag();
  return FinishMovie(out, base);
}

// ---------------------------------------------------------------------------
// Event-sound movie

bool WriteEventSoundMovie(const uint8_t* mp3, size_t n, MovieWriter* out) {
  if (!out || out->Failed() || !mp3) return false;
  MpegFrameHeader first;
  // Bytes ahead of the first audio frame are left out. The rest is copied unchanged, and that
  // first frame decides the format byte for the whole sound.
  const int64_t start = FindMpegAudioStart(mp3, n, &first);
  if (start < 0) return false;
  const uint8_t* sound = mp3 + start;
  const size_t soundBytes = n - static_cast<size_t>(start);
  constexpr uint32_t kOverhead = 64;
  if (soundBytes > MovieWriter::kMaxLength - kOverhead - out->Length()) return false;
  const MpegFrameWalk walk = WalkMpegFrames(sound, soundBytes);
  // The sample count field has 32 bits, so a larger count is held at the maximum instead of
  // wrapping.
  const uint32_t samples = static_cast<uint32_t>(std::min<int64_t>(walk.samples, 0xFFFFFFFF));

  const uint32_t base = out->Length();
  if (!out->EnsureRoom(soundBytes + kOverhead)) {
    out->Truncate(base);
    return false;
  }
  WriteFileHeader(out, 0);
  WriteMovieHeader(out, Rect{0, 20, 0, 20}, 0x0C00, 1);
  out->BeginTag(kTagDefineSound, true);
  out->WriteU16(1);
  out->WriteU8(Mp3SoundFormat(first));
  out->WriteU32(samples);
  out->WriteU16(0);  // seek samples
  out->WriteBytes(sound, soundBytes);
  out->EndTag();
  out->BeginTag(kTagEnd, false);
  out->EndTag();
  return FinishMovie(out, base);
}

// ---------------------------------------------------------------------------
// Streaming-sound movie

StreamingSoundMovie::~StreamingSoundMovie() {
  FreeMem(ring_);
}

// One MP3 frame becomes one movie frame, so the movie must run at the MP3 frame rate, in 8.8 fixed
// point. 44100 Hz with 1152 samples gives 9800, about 38.28 frames per second. The clamp keeps the
// rate from being zero or overflowing 16 bits.
uint16_t StreamingSoundMovie::FrameRateFor(const MpegFrameHeader& h) {
  if (h.samplesPerFrame <= 0) return 0x0C00;
  const int64_t rate = int64_t{h.sampleRate} * 256 / h.samplesPerFrame;
  return static_cast<uint16_t>(std::clamp<int64_t>(rate, 1, 0xFFFF));
}

// For bytes already taken out of the writer, where Finish can no longer reach the length field.
// The block passed in must begin at the start of the movie.
void StreamingSoundMovie::PatchTotalLength(uint8_t* movie, size_t length, uint32_t total) {
  if (!movie || length < kLengthOffset + 4) return;
  for (int i = 0; i < 4; ++i) movie[kLengthOffset + i] = static_cast<uint8_t>(total >> (8 * i));
}

// Call this once the output has been consumed. taken_ keeps the running total, and a nonzero value
// tells Finish that the movie's start has gone.
void StreamingSoundMovie::ClearOutput() {
  taken_ += writer_.Length();
  writer_.Truncate(0);
}

// Input may be split anywhere; incomplete frames wait in the ring for the next call. Once
// finished, further bytes are ignored.
bool StreamingSoundMovie::Feed(const uint8_t* bytes, size_t n) {
  if (finished_) return !Failed();
  if (Failed()) return false;
  if (!ring_) {
    ring_ = static_cast<uint8_t*>(AllocMem(kRingSize));
    if (!ring_) {
      ringFailed_ = true;
      return false;
    }
  }
  while (n > 0 && !Failed()) {
    // After Process the ring holds less than one frame, so a piece always
    // fits; the check keeps the ring safe regardless.
    const int32_t room = kRingSize - held_;
    const int32_t piece = static_cast<int32_t>(std::min<size_t>({n, size_t{kPieceSize}, size_t(room)}));
    if (piece <= 0) {
      // Cannot happen: a ring this full would hold a whole frame.
      skipped_ += static_cast<uint64_t>(held_);
      Drop(held_);
      continue;
    }
    // A piece may wrap: with 100 bytes left before the ring's end and a piece of 300, 100 go to
    // the end and 200 to the start.
    const int32_t first = std::min(piece, kRingSize - writePos_);
    std::memcpy(ring_ + writePos_, bytes, static_cast<size_t>(first));
    if (piece > first) std::memcpy(ring_, bytes + first, static_cast<size_t>(piece - first));
    writePos_ = (writePos_ + piece) % kRingSize;
    held_ += piece;
    bytes += piece;
    n -= static_cast<size_t>(piece);
    Process();
  }
  return !Failed();
}

void StreamingSoundMovie::Drop(int32_t n) {
  n = std::min(n, held_);
  readPos_ = (readPos_ + n) % kRingSize;
  held_ -= n;
}

// Consumes what it can and returns when it needs more input. Pending skips come first, then the
// single check for a leading tag, then frames.
void StreamingSoundMovie::Process() {
  while (held_ > 0 && !Failed()) {
    if (pendingSkip_ > 0) {
      // A skip can be longer than what is held, so the remainder carries over into later calls.
      const int32_t n = static_cast<int32_t>(std::min<uint64_t>(pendingSkip_, static_cast<uint64_t>(held_)));
      pendingSkip_ -= static_cast<uint64_t>(n);
      skipped_ += static_cast<uint64_t>(n);
      Drop(n);
      continue;
    }
    if (!tagChecked_) {
      // An ID3v2 tag can only be recognised from its 10-byte header.
      uint8_t head[10];
      const int32_t have = std::min<int32_t>(held_, 10);
      for (int32_t i = 0; i < have; ++i) head[i] = Peek(i);
      static const uint8_t kId3[3] = {'I', 'D', '3'};
      // Waits only while the bytes so far could still begin a tag: a lone 'I' waits, while 'I'
      // followed by 'X' goes straight on to the frame search.
      if (have < 10 && std::memcmp(head, kId3, static_cast<size_t>(std::min(have, 3))) == 0) return;
      tagChecked_ = true;
      pendingSkip_ = have == 10 ? Id3v2TagSize(head, 10) : 0;
      continue;
    }
    if (held_ < 4) return;
    const uint8_t word[4] = {Peek(0), Peek(1), Peek(2), Peek(3)};
    MpegFrameHeader h;
    // The length limits matter for progress: a zero length would drop nothing and loop forever,
    // and an oversized one might never fit in the ring.
    if (!ParseMpegFrameHeader(word, &h) || h.FrameBytes() < 4 ||
        h.FrameBytes() > MpegFrameHeader::kMaxFrameBytes) {
      // Not a frame here: look for one at the next byte.
      skipped_ += 1;
      Drop(1);
      continue;
    }
    if (held_ < h.FrameBytes()) return;  // wait for the rest of the frame
    // The header is delayed until a complete frame is held, because frame rate and sound format
    // are taken from it.
    if (!started_) WriteHead(h);
    WriteFrame(h, h.FrameBytes());
    Drop(h.FrameBytes());
  }
}

void StreamingSoundMovie::WriteHead(const MpegFrameHeader& h) {
  started_ = true;
  first_ = h;
  startTime_ = GetClock().Milliseconds();
  WriteFileHeader(&writer_, kUnknownLength);
  WriteMovieHeader(&writer_, Rect{0, 200, 0, 200}, FrameRateFor(h), kFrameCount);
  const uint8_t format = Mp3SoundFormat(h);
  writer_.BeginTag(kTagSoundStreamHead, false);
  writer_.WriteU8(format);  // playback
  writer_.WriteU8(format);  // stream
  writer_.WriteU16(static_cast<uint32_t>(h.samplesPerFrame));
  writer_.WriteU16(0);  // latency seek
  writer_.EndTag();
}

void StreamingSoundMovie::WriteFrame(const MpegFrameHeader& h, int32_t bytes) {
  // A frame is written whole or not at all, so a movie cut short by lack of
  // memory still ends on a tag boundary.
  const uint32_t before = writer_.Length();
  // Besides the frame, the two tags need 12 bytes: a 6-byte long header, two 16-bit fields and a
  // 2-byte ShowFrame. The 16 reserved here cover that, so the writes below cannot run out part
  // way.
  if (!writer_.EnsureRoom(static_cast<size_t>(bytes) + 16)) {
    writer_.Truncate(before);
    return;
  }
  writer_.BeginTag(kTagSoundStreamBlock, true);
  writer_.WriteU16(static_cast<uint32_t>(h.samplesPerFrame));
  writer_.WriteU16(static_cast<uint32_t>(h.samplesPerFrame));
  // The frame may wrap round the ring's end, in which case it is written in two parts. The bytes
  // stay in the ring until Process drops them.
  const int32_t first = std::min(bytes, kRingSize - readPos_);
  writer_.WriteBytes(ring_ + readPos_, static_cast<size_t>(first));
  if (bytes > first) writer_.WriteBytes(ring_, static_cast<size_t>(bytes - first));
  writer_.EndTag();
  writer_.BeginTag(kTagShowFrame, false);
  writer_.EndTag();
  frames_ += 1;
}

// Ends the stream; repeated calls change nothing. A partial frame still held is counted as
// skipped. If no frame was ever found, nothing is written and the result is still true unless
// something failed.
bool StreamingSoundMovie::Finish() {
  if (finished_) return !Failed();
  finished_ = true;
  skipped_ += static_cast<uint64_t>(held_);
  Drop(held_);
  if (!started_ || Failed()) return !Failed();
  writer_.BeginTag(kTagEnd, false);
  writer_.EndTag();
  // When the start of the movie has not been taken yet its length field is
  // still here to be set.
  if (taken_ == 0) writer_.PatchU32(kLengthOffset, writer_.Length());
  return !Failed();
}
