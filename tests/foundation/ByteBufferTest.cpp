/*
 * Checks the growing byte buffer: how its capacity steps up, how bytes are appended and dropped
 * from the front, and what survives a failed allocation. Most tests fill a buffer, then compare
 * its live bytes with a plain vector through one shared helper. Allocation failures come from a
 * process-wide hook that a scope object arms and disarms. A randomised test runs the buffer
 * against a deque as its model, and the last test covers the small DebugId value type.
 */
#include "foundation/ByteBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "foundation/ChunkAllocator.h"
#include "foundation/DebugId.h"

namespace {

// Disarms the hook in the destructor, so an ASSERT that leaves the test early cannot make later
// tests fail to allocate.
struct FailAfter {
  explicit FailAfter(int64_t n) { AllocFailAfter(n); }
  ~FailAfter() { AllocFailAfter(-1); }
};

std::vector<uint8_t> Bytes(const ByteBuffer& b) {
  return {b.Data(), b.Data() + b.Length()};
}

TEST(ByteBufferTest, StartsWith1024Bytes) {
  ByteBuffer b;
  EXPECT_EQ(b.Capacity(), 1024);
  EXPECT_EQ(b.Length(), 0);
}

TEST(ByteBufferTest, GrowthSteps) {
  std::vector<uint8_t> big(3000, 7);
  ByteBuffer a;
  ASSERT_TRUE(a.PutBytes(big.data(), big.size()));
  EXPECT_EQ(a.Capacity(), 3072);  // 1024 + 1024, then the rest of 3000 in 1024s
  EXPECT_EQ(a.Length(), 3000);

  ByteBuffer b;
  // Exactly 1024 bytes fill the first block without growth; the single byte after them adds the
  // next 1024.
  ASSERT_TRUE(b.PutBytes(big.data(), 1024));
  EXPECT_EQ(b.Capacity(), 1024);
  ASSERT_TRUE(b.PutU8(1));
  EXPECT_EQ(b.Capacity(), 2048);
  EXPECT_EQ(b.Length(), 1025);
}

TEST(ByteBufferTest, LittleEndianPuts) {
  ByteBuffer b;
  ASSERT_TRUE(b.PutU32(0x01020304));
  ASSERT_TRUE(b.PutU16(0xA1B2));
  ASSERT_TRUE(b.PutU8(0xFF));
  EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01, 0xB2, 0xA1, 0xFF}));
}

TEST(ByteBufferTest, DropFront) {
  struct Case {
    size_t drop;
    std::vector<uint8_t> left;
  };
  // Dropping more than is held empties the buffer. SIZE_MAX also shows that the count is not
  // narrowed to a negative number.
  const Case cases[] = {{0, {1, 2, 3}}, {2, {3}}, {3, {}}, {100, {}}, {SIZE_MAX, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drop);
    ByteBuffer b;
    const uint8_t in[] = {1, 2, 3};
    ASSERT_TRUE(b.PutBytes(in, 3));
    b.DropFront(c.drop);
    EXPECT_EQ(Bytes(b), c.left);
    ASSERT_TRUE(b.PutU8(9));  // still appends behind what is left
    std::vector<uint8_t> expect = c.left;
    expect.push_back(9);
    EXPECT_EQ(Bytes(b), expect);
  }
}

TEST(ByteBufferTest, ResetZeroesCapacity) {
  ByteBuffer b;
  std::vector<uint8_t> ones(1500, 1);
  ASSERT_TRUE(b.PutBytes(ones.data(), ones.size()));
  b.DropFront(10);
  b.Reset();
  EXPECT_EQ(b.Length(), 0);
  // Runs to Capacity rather than Length, so old bytes beyond the now empty content are checked
  // too.
  for (int32_t i = 0; i < b.Capacity(); ++i) ASSERT_EQ(b.Data()[i], 0) << i;
}

TEST(ByteBufferTest, FailedGrowthLeavesBufferUnchanged) {
  ByteBuffer b;
  ASSERT_TRUE(b.PutU16(0x0201));
  std::vector<uint8_t> big(5000, 3);
  {
    FailAfter fail(0);
    EXPECT_FALSE(b.Reserve(2000));
    EXPECT_FALSE(b.PutBytes(big.data(), big.size()));
    EXPECT_TRUE(b.PutU32(0x06050403));  // fits without growing
  }
  EXPECT_EQ(b.Capacity(), 1024);
  EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(ByteBufferTest, SizesPastInt32AreRefused) {
  ByteBuffer b;
  ASSERT_TRUE(b.PutU8(1));
  // Added to the one byte held, SIZE_MAX would wrap to 0 in size_t and look like a tiny request.
  EXPECT_FALSE(b.Reserve(SIZE_MAX));
  EXPECT_FALSE(b.Reserve(size_t{0x80000000}));
  EXPECT_FALSE(b.Reserve(size_t{0x7FFFFFFF}));  // plus the byte held
  EXPECT_FALSE(b.PutBytes(b.Data(), SIZE_MAX));
  EXPECT_EQ(b.Length(), 1);
}

TEST(ByteBufferTest, FailedConstructionStillWorksLater) {
  // Held by pointer so that construction happens while the hook is armed and the object outlives
  // that scope.
  std::unique_ptr<ByteBuffer> b;
  {
    FailAfter fail(0);
    b = std::make_unique<ByteBuffer>();
  }
  EXPECT_EQ(b->Capacity(), 0);
  EXPECT_EQ(b->Length(), 0);
  ASSERT_TRUE(b->PutU8(5));
  EXPECT_EQ(b->Capacity(), 1024);
  EXPECT_EQ(Bytes(*b), std::vector<uint8_t>{5});
}

TEST(ByteBufferTest, AppendsItsOwnBytesAcrossGrowth) {
  ByteBuffer b;
  for (uint8_t i = 0; i < 200; ++i) b.PutU8(i);
  b.DropFront(100);
  std::vector<uint8_t> expect = Bytes(b);
  for (int round = 0; round < 6; ++round) {
    std::vector<uint8_t> copy = expect;
    expect.insert(expect.end(), copy.begin(), copy.end());
    // The source lies inside the buffer being grown, so its bytes must still be readable when the
    // storage is replaced. Six doublings take 100 bytes to 6400, well past the first 1024.
    ASSERT_TRUE(b.PutBytes(b.Data(), static_cast<size_t>(b.Length())));
  }
  EXPECT_EQ(Bytes(b), expect);
}

TEST(ByteBufferTest, RandomPutsAndDropsMatchQueue) {
  ByteBuffer b;
  std::deque<uint8_t> model;
  std::mt19937 rng(99);
  uint8_t next = 0;
  for (int step = 0; step < 3000; ++step) {
    // Two steps in three append up to 699 bytes and the rest drop up to 899, so the content grows
    // overall but is sometimes emptied. The fixed seed repeats the same sequence in each run.
    if (rng() % 3) {
      std::vector<uint8_t> chunk(rng() % 700);
      for (uint8_t& c : chunk) c = next++;
      ASSERT_TRUE(b.PutBytes(chunk.data(), chunk.size()));
      model.insert(model.end(), chunk.begin(), chunk.end());
    } else {
      size_t n = rng() % 900;
      b.DropFront(n);
      // The buffer accepts a count beyond its length, but erasing past the end of a deque is
      // undefined, so the model clamps it.
      model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(std::min(n, model.size())));
    }
    ASSERT_EQ(static_cast<size_t>(b.Length()), model.size());
    ASSERT_LE(b.Length(), b.Capacity());
  }
  EXPECT_EQ(Bytes(b), std::vector<uint8_t>(model.begin(), model.end()));
}

TEST(DebugIdTest, CopyAndCompare) {
  DebugId zero;
  for (int32_t w : zero.words) EXPECT_EQ(w, 0);
  DebugId a;
  // A difference in one word, here words[3] and later words[0], must be enough to make two ids
  // unequal.
  a.words[3] = 0x100;
  EXPECT_TRUE(a.NotEquals(zero));
  DebugId b;
  b.Set(a);
  EXPECT_TRUE(b.Equals(a));
  DebugId c;
  c.Copy(a);
  c = c;  // self-assignment keeps the value
  EXPECT_TRUE(c.Equals(a));
  c.words[0] = -1;
  EXPECT_FALSE(c.Equals(a));
  EXPECT_TRUE(c.NotEquals(a));
}

}  // namespace
