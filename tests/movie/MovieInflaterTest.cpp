/*
 * Feeds zlib streams to MovieInflater in many shapes and checks that the inflated bytes equal the
 * original movie body. Input goes in through Feed, which only holds it, and comes out through
 * Inflate, which the Drain helper repeats until a call produces nothing. An empty result can mean
 * either that more input is needed or that the stream has ended, so the tests ask Finished and
 * Failed to tell these apart. The remaining cases cover truncated and damaged streams, trailing
 * bytes and allocation failure.
 */
#include "movie/MovieInflater.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "foundation/ChunkAllocator.h"
#include "tools/moviebuild/MovieBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Switches the injected allocation failure off on every way out of a test, including the early
// return of a failed ASSERT, so that later tests can allocate.
struct AllocGuard {
  ~AllocGuard() { AllocFailAfter(-1); }
};

// A small movie with a few frames and some bytes that compress poorly.
Bytes SmallMovieBody() {
  MovieBuilder b;
  b.SetFrameRect(Rect{0, 2000, 0, 1000});
  std::mt19937 rng(5);
  for (int frame = 0; frame < 4; ++frame) {
    Bytes body(100 + frame * 37);
    // The body starts as zeros, so even frames become runs of one value (frame 2 is 174 bytes of
    // 2) while odd frames get random bytes. The fixed seed makes each call return the same body.
    for (uint8_t& x : body) x = static_cast<uint8_t>(frame % 2 ? rng() : x + frame);
    b.AddTag(kTagDoAction, body);
    b.ShowFrame();
  }
  return b.BuildBody();
}

// The zlib stream of a compressed movie: everything after its 8-byte header.
Bytes CompressedStream(const Bytes& body) {
  return MovieBuilder::Deflate(body);
}

// Inflates what the inflater holds into `out`, `step` bytes of room at a
// time, until it produces nothing more.
bool Drain(MovieInflater& inflater, Bytes* out, size_t step) {
  for (;;) {
    const size_t at = out->size();
    out->resize(at + step);
    // A nonzero start value exposes an Inflate that leaves produced unset: the output would then
    // gain bytes that were never written.
    size_t produced = 99;
    const bool ok = inflater.Inflate(out->data() + at, step, &produced);
    out->resize(at + produced);
    if (!ok) return false;
    if (produced == 0) return true;
  }
}

TEST(MovieInflater, EverySplitPointGivesTheWholeMovie) {
  const Bytes body = SmallMovieBody();
  const Bytes stream = CompressedStream(body);
  ASSERT_GT(stream.size(), 100u);
  // Both ends are included: split 0 makes the first Feed empty, and split equal to the size makes
  // the second one empty.
  for (size_t split = 0; split <= stream.size(); ++split) {
    MovieInflater inflater(static_cast<uint32_t>(body.size()));
    Bytes out;
    ASSERT_TRUE(inflater.Feed(stream.data(), split));
    ASSERT_TRUE(Drain(inflater, &out, 4096));
    // A zlib stream ends with a four-byte checksum, so even one missing byte keeps it unfinished,
    // although the whole body may already be out.
    EXPECT_EQ(inflater.Finished(), split == stream.size()) << split;
    ASSERT_TRUE(inflater.Feed(stream.data() + split, stream.size() - split));
    ASSERT_TRUE(Drain(inflater, &out, 4096));
    EXPECT_TRUE(inflater.Finished()) << split;
    EXPECT_EQ(out, body) << split;
  }
}

TEST(MovieInflater, OneByteFeedsAndSmallRoom) {
  const Bytes body = SmallMovieBody();
  const Bytes stream = CompressedStream(body);
  for (size_t room : {size_t{1}, size_t{7}, size_t{1 << 16}}) {
    MovieInflater inflater(8);
    Bytes out;
    for (uint8_t byte : stream) {
      ASSERT_TRUE(inflater.Feed(&byte, 1));
      ASSERT_TRUE(Drain(inflater, &out, room));
    }
    EXPECT_TRUE(inflater.Finished());
    EXPECT_EQ(out, body) << room;
    EXPECT_EQ(inflater.Buffered(), 0u);
  }
}

TEST(MovieInflater, FeedKeepsMoreThanTheCapacity) {
  // Poorly compressible input well beyond the stated capacity, all fed
  // before anything is inflated: nothing may be dropped.
  std::mt19937 rng(11);
  Bytes body(200000);
  // Values below 200 carry about 7.6 bits each, so the stream stays near 190000 bytes, far above
  // the capacity of 64.
  for (uint8_t& x : body) x = static_cast<uint8_t>(rng() % 200);
  const Bytes stream = CompressedStream(body);
  MovieInflater inflater(64);
  for (size_t at = 0; at < stream.size(); at += 999)
    ASSERT_TRUE(inflater.Feed(stream.data() + at, std::min<size_t>(999, stream.size() - at)));
  EXPECT_EQ(inflater.Buffered(), stream.size());
  Bytes out;
  ASSERT_TRUE(Drain(inflater, &out, 1000));
  EXPECT_TRUE(inflater.Finished());
  EXPECT_EQ(out, body);
}

TEST(MovieInflater, InterleavedFeedsAndPartialInflates) {
  const Bytes body = SmallMovieBody();
  const Bytes stream = CompressedStream(body);
  std::mt19937 rng(3);
  for (int round = 0; round < 50; ++round) {
    MovieInflater inflater(static_cast<uint32_t>(body.size()));
    Bytes out;
    size_t at = 0;
    while (!inflater.Finished()) {
      const size_t n = std::min<size_t>(rng() % 40, stream.size() - at);
      ASSERT_TRUE(inflater.Feed(stream.data() + at, n));
      at += n;
      // Only part of what could be inflated, so input stays held.
      const size_t room = rng() % 64;
      // The extra byte keeps chunk.data() pointing at real storage when room is 0, a case that
      // Inflate must accept.
      Bytes chunk(room + 1);
      size_t produced = 0;
      ASSERT_TRUE(inflater.Inflate(chunk.data(), room, &produced));
      out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<long>(produced));
      // With all input fed and room to write, an empty result must mean the end. Without this
      // check an inflater that stalls would keep the loop running forever.
      if (at == stream.size() && produced == 0 && room > 0) {
        ASSERT_TRUE(inflater.Finished());
      }
    }
    EXPECT_EQ(out, body);
  }
}

TEST(MovieInflater, TruncatedStreamsNeverFinish) {
  const Bytes body = SmallMovieBody();
  const Bytes stream = CompressedStream(body);
  // Cutting four bytes removes just the checksum, and cutting one leaves it incomplete. Missing
  // input counts as waiting, not as an error.
  for (size_t cut :
       {size_t{0}, size_t{1}, size_t{2}, stream.size() / 2, stream.size() - 4, stream.size() - 1}) {
    MovieInflater inflater(1000);
    Bytes out;
    ASSERT_TRUE(inflater.Feed(stream.data(), cut));
    EXPECT_TRUE(Drain(inflater, &out, 4096)) << cut;
    EXPECT_FALSE(inflater.Finished()) << cut;
    EXPECT_FALSE(inflater.Failed()) << cut;
    EXPECT_LE(out.size(), body.size());
  }
}

TEST(MovieInflater, ZlibErrorsFailForGood) {
  const Bytes body = SmallMovieBody();
  Bytes stream = CompressedStream(body);
  // The low four bits of the first byte name the compression method and must be 8 for deflate, so
  // zlib rejects 0 whatever follows.
  stream[0] = 0x00;  // wrong header check
  MovieInflater inflater(1000);
  ASSERT_TRUE(inflater.Feed(stream.data(), stream.size()));
  Bytes out(4096);
  size_t produced = 7;
  EXPECT_FALSE(inflater.Inflate(out.data(), out.size(), &produced));
  EXPECT_EQ(produced, 0u);
  EXPECT_TRUE(inflater.Failed());
  EXPECT_FALSE(inflater.Finished());
  // The same call is made again to show that the error is remembered.
  EXPECT_FALSE(inflater.Inflate(out.data(), out.size(), &produced));

  // Damage inside the compressed data (a bad block type) fails too.
  Bytes broken = CompressedStream(body);
  // After the two header bytes, bits 1 and 2 of the next byte are the first block's type. Setting
  // both gives type 3, which deflate reserves.
  broken[2] |= 0x06;
  MovieInflater second(1000);
  ASSERT_TRUE(second.Feed(broken.data(), broken.size()));
  Bytes sink;
  EXPECT_FALSE(Drain(second, &sink, 4096));
  EXPECT_TRUE(second.Failed());
}

TEST(MovieInflater, BytesAfterTheStreamAreIgnored) {
  const Bytes body = SmallMovieBody();
  Bytes stream = CompressedStream(body);
  stream.insert(stream.end(), {1, 2, 3, 4, 5});
  MovieInflater inflater(1000);
  ASSERT_TRUE(inflater.Feed(stream.data(), stream.size()));
  Bytes out;
  ASSERT_TRUE(Drain(inflater, &out, 100));
  EXPECT_TRUE(inflater.Finished());
  EXPECT_EQ(out, body);
  const uint8_t more[3] = {9, 9, 9};
  // Once the stream has ended, Feed still succeeds but keeps nothing, so a caller need not stop
  // feeding at the exact end.
  EXPECT_TRUE(inflater.Feed(more, 3));
  EXPECT_EQ(inflater.Buffered(), 0u);
  ASSERT_TRUE(Drain(inflater, &out, 100));
  EXPECT_EQ(out, body);
}

TEST(MovieInflater, OutOfMemory) {
  AllocGuard guard;
  const Bytes body = SmallMovieBody();
  const Bytes stream = CompressedStream(body);
  MovieInflater inflater(1000);
  AllocFailAfter(0);
  EXPECT_FALSE(inflater.Feed(stream.data(), stream.size()));
  AllocFailAfter(-1);
  EXPECT_EQ(inflater.Buffered(), 0u);
  // The failed Feed took none of the bytes, so the same stream can be fed again from its start.
  ASSERT_TRUE(inflater.Feed(stream.data(), stream.size()));
  // zlib's own state comes from the allocator too.
  AllocFailAfter(0);
  Bytes out(8192);
  size_t produced = 0;
  EXPECT_FALSE(inflater.Inflate(out.data(), out.size(), &produced));
  AllocFailAfter(-1);
  EXPECT_TRUE(inflater.Failed());
}

}  // namespace
