/*
 * Queues compressed bytes in one growing buffer and runs zlib over them on request. Feed appends,
 * and Inflate takes from readOffset_ onward, so the bytes between readOffset_ and buffered_ are
 * those still waiting. The zlib stream is opened on the first Inflate with room to write and
 * closed as soon as it ends or fails.
 */
#include "movie/MovieInflater.h"

#include <algorithm>
#include <cstring>

#include "foundation/ChunkAllocator.h"

namespace {
// zlib's own allocations go through the allocator, so they are counted and
// can be made to fail like every other.
voidpf ZAlloc(voidpf, uInt items, uInt size) {
  // The product is made in 64 bits so that it can't wrap before the limit is checked.
  const uint64_t bytes = uint64_t{items} * size;
  if (bytes > 0x7FFFFFFF) return Z_NULL;
  return AllocMem(static_cast<size_t>(bytes));
}
void ZFree(voidpf, voidpf p) {
  FreeMem(p);
}

constexpr uint32_t kFirstBuffer = 65536;
}  // namespace

MovieInflater::MovieInflater(uint32_t capacity) : capacityHint_(std::min(capacity, kFirstBuffer)) {}

MovieInflater::~MovieInflater() {
  // The end and error paths in Inflate have already called inflateEnd, so it is called here just
  // for a stream still open.
  if (started_ && !finished_ && !failed_) inflateEnd(&stream_);
  FreeMem(input_);
}

bool MovieInflater::Feed(const uint8_t* bytes, size_t n) {
  if (finished_ || failed_) return !failed_;
  if (n == 0) return true;
  if (!bytes) return false;
  const uint32_t held = buffered_ - readOffset_;
  // Comparing with the room left avoids a sum that could overflow.
  if (n > kMaxBuffered - held) return false;
  const uint32_t need = held + static_cast<uint32_t>(n);
  if (need > capacity_) {
    // Grow geometrically so a trickle of small pieces costs linear time.
    uint64_t grown = std::max<uint64_t>({uint64_t{capacity_} * 2, need, capacityHint_, 4096});
    grown = std::min<uint64_t>(grown, kMaxBuffered);
    auto* bigger = static_cast<uint8_t*>(AllocMem(static_cast<size_t>(grown)));
    if (!bigger) return false;
    if (held) std::memcpy(bigger, input_ + readOffset_, held);
    FreeMem(input_);
    input_ = bigger;
    capacity_ = static_cast<uint32_t>(grown);
    buffered_ = held;
    readOffset_ = 0;
  } else if (need > capacity_ - readOffset_) {
    // The buffer is large enough once the bytes already taken are dropped. The ranges may overlap,
    // hence memmove.
    std::memmove(input_, input_ + readOffset_, held);
    buffered_ = held;
    readOffset_ = 0;
  }
  std::memcpy(input_ + buffered_, bytes, n);
  buffered_ += static_cast<uint32_t>(n);
  return true;
}

bool MovieInflater::Inflate(uint8_t* destination, size_t room, size_t* produced) {
  if (produced) *produced = 0;
  if (failed_) return false;
  if (finished_ || room == 0 || !destination) return true;
  if (!started_) {
    std::memset(&stream_, 0, sizeof(stream_));
    stream_.zalloc = ZAlloc;
    stream_.zfree = ZFree;
    if (inflateInit(&stream_) != Z_OK) {
      failed_ = true;
      return false;
    }
    started_ = true;
  }
  const uint32_t held = buffered_ - readOffset_;
  stream_.next_in = held ? input_ + readOffset_ : Z_NULL;
  stream_.avail_in = held;
  stream_.next_out = destination;
  stream_.avail_out = static_cast<uInt>(std::min<size_t>(room, 0x7FFFFFFF));
  const uInt roomGiven = stream_.avail_out;
  // With nothing held, zlib is not called and the result is treated as no progress.
  const int result = held ? inflate(&stream_, Z_NO_FLUSH) : Z_BUF_ERROR;
  readOffset_ += held - stream_.avail_in;
  if (readOffset_ == buffered_) readOffset_ = buffered_ = 0;
  if (produced) *produced = roomGiven - stream_.avail_out;
  // Neither buffer need outlive the call, so no pointers to them are kept.
  stream_.next_in = stream_.next_out = Z_NULL;
  switch (result) {
    case Z_OK:
    case Z_BUF_ERROR:  // no progress possible until more input or room
      return true;
    case Z_STREAM_END:
      inflateEnd(&stream_);
      finished_ = true;
      // What follows the stream is not part of the movie.
      readOffset_ = buffered_ = 0;
      return true;
    default:
      inflateEnd(&stream_);
      failed_ = true;
      if (produced) *produced = 0;
      return false;
  }
}
