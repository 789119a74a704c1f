// Movie loading over arbitrary bytes in arbitrary pieces. The first byte
// picks the mode (bit 0: wrap the rest as a compressed movie body, bits 1-2:
// a loadSound load for streaming or event sound, bit 3: load into a player's
// level 0 so the movie starts and runs its first frame), the next four seed
// the piece sizes. A load without a player must end in the same state
// whether the bytes come whole or in pieces.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/ChunkAllocator.h"
#include "movie/CorePlayer.h"
#include "movie/MovieTimeline.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

struct State {
  int32_t status, headerRead, dataLength, framesLoaded, allFramesLoaded, frameCount;
  std::vector<uint8_t> bytes;
};

void Feed(MovieTimeline& m, const uint8_t* data, size_t size, uint32_t seed) {
  uint32_t state = seed | 1;
  size_t at = 0;
  while (at < size) {
    state = state * 1103515245u + 12345u;
    size_t n = (state >> 16) % 32 + 1;
    if ((state & 0x300) == 0) n = (state >> 4) % 5000 + 1;
    if (n > size - at) n = size - at;
    m.PushData(data + at, n);
    at += n;
  }
}

State Load(const uint8_t* data, size_t size, int32_t flags, bool pieces, uint32_t seed) {
  MovieTimeline m(nullptr);
  m.loadFlags = flags;
  if (pieces) {
    Feed(m, data, size, seed);
  } else if (size) {
    m.PushData(data, size);
  }
  m.SetDataComplete(true, 6);
  State s{m.status, m.headerRead, m.dataLength, m.framesLoaded, m.allFramesLoaded, m.frameCount, {}};
  if (m.buffer && m.dataLength > 0) s.bytes.assign(m.buffer, m.buffer + m.dataLength);
  return s;
}

// "CVQ" with the given body deflated; the stated length counts the body.
std::vector<uint8_t> Compressed(const uint8_t* body, size_t n) {
  std::vector<uint8_t> out(8);
  const uint32_t total = static_cast<uint32_t>(n + 8);
  out[0] = 'C';
  out[1] = 'V';
  out[2] = 'Q';
  out[3] = 6;
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(total >> (8 * i));
  uLongf packed = compressBound(static_cast<uLong>(n));
  out.resize(8 + packed);
  if (compress(out.data() + 8, &packed, body, static_cast<uLong>(n)) != Z_OK) return {};
  out.resize(8 + packed);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > (1u << 20)) return 0;
  const uint8_t mode = data[0];
  const uint32_t seed =
      uint32_t{data[1]} | uint32_t{data[2]} << 8 | uint32_t{data[3]} << 16 | uint32_t{data[4]} << 24;
  std::vector<uint8_t> input(data + 5, data + size);
  if (mode & 1) input = Compressed(input.data(), input.size());
  const int32_t flags =
      (mode & 2 ? MovieTimeline::kLoadStreamingSound : 0) | (mode & 4 ? MovieTimeline::kLoadEventSound : 0);

  if (mode & 8) {
    CorePlayer player(nullptr);
    MovieTimeline& root = player.rootMovie;
    if (!root.displayList) root.displayList = &player.displayList;
    root.loadFlags = flags;
    Feed(root, input.data(), input.size(), seed);
    root.SetDataComplete(true, 6);
    if (root.headerRead) root.Advance(1, false);
    return 0;
  }

  const State whole = Load(input.data(), input.size(), flags, false, seed);
  const State pieces = Load(input.data(), input.size(), flags, true, seed);
  Check(whole.status == pieces.status);
  if (whole.status == 0) {
    Check(whole.headerRead == pieces.headerRead);
    Check(whole.dataLength == pieces.dataLength);
    Check(whole.framesLoaded == pieces.framesLoaded);
    Check(whole.allFramesLoaded == pieces.allFramesLoaded);
    Check(whole.frameCount == pieces.frameCount);
    Check(whole.bytes == pieces.bytes);
  }
  return 0;
}
