// Inflates a compressed ("CVQ") movie while it arrives: everything after the
// 8-byte file header is one zlib stream, fed in whatever pieces the transfer
// delivers and inflated into the movie's buffer as far as the bytes allow.
//
// Feed keeps every byte it is given until zlib has taken it, so any chunking
// of the input inflates to the same movie. Only a stream that reached its
// proper end counts as finished; a truncated one stays unfinished, and any
// zlib error fails the inflater for good.
#pragma once
#include <cstddef>
#include <cstdint>

#include <zlib.h>

class MovieInflater {
 public:
  // No more input than this is held at once.
  static constexpr uint32_t kMaxBuffered = 0x7FFFFFFF;

  // `capacity`: how much input to expect, a hint for the first input buffer
  // (which starts no larger than 64 KB, whatever a header claims).
  explicit MovieInflater(uint32_t capacity);
  ~MovieInflater();
  MovieInflater(const MovieInflater&) = delete;
  MovieInflater& operator=(const MovieInflater&) = delete;

  // Takes all n bytes. False, with nothing taken, when memory runs out or the
  // input held would pass kMaxBuffered. Bytes after the end of the stream are
  // not part of it and are ignored.
  bool Feed(const uint8_t* bytes, size_t n);

  // Inflates the input held into up to `room` bytes at destination and
  // reports the bytes produced (0 when the input held is used up, the room is
  // 0, or the stream has ended). On the end of the stream zlib is released
  // and the inflater is finished. False on any zlib error or lack of memory,
  // then and on every later call.
  bool Inflate(uint8_t* destination, size_t room, size_t* produced);

  bool Started() const { return started_; }
  bool Finished() const { return finished_; }
  bool Failed() const { return failed_; }
  // Input bytes held that zlib has not taken yet.
  uint32_t Buffered() const { return buffered_ - readOffset_; }

 private:
  uint32_t buffered_ = 0;    // bytes in input_, taken or not
  uint32_t readOffset_ = 0;  // bytes of input_ zlib has taken
  uint32_t capacity_ = 0;    // size of input_
  uint32_t capacityHint_ = 0;
  uint8_t* input_ = nullptr;  // from AllocMem
  bool started_ = false;
  bool finished_ = false;
  bool failed_ = false;
  z_stream stream_{};
};
