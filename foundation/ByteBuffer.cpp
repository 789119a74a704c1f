#include "foundation/ByteBuffer.h"

#include <cstring>

#include "foundation/ChunkAllocator.h"

namespace {
// Largest capacity: the int32 range rounded down to the growth step.
constexpr uint64_t kMaxCapacity = 0x7FFFFC00u;

constexpr uint64_t RoundUpStep(uint64_t n) {
  return (n + ByteBuffer::kGrowStep - 1) / ByteBuffer::kGrowStep * ByteBuffer::kGrowStep;
}
}  // namespace

ByteBuffer::ByteBuffer() {
  data_ = static_cast<uint8_t*>(AllocMem(kInitialCapacity));
  capacity_ = data_ ? kInitialCapacity : 0;
}

ByteBuffer::~ByteBuffer() {
  FreeMem(data_);
}

void ByteBuffer::Compact() {
  if (start_ == 0) return;
  if (length_ > 0) std::memmove(data_, data_ + start_, static_cast<size_t>(length_));
  start_ = 0;
}

bool ByteBuffer::Reserve(size_t n) {
  uint64_t need = static_cast<uint64_t>(length_) + n;
  if (n > kMaxCapacity || need > kMaxCapacity) return false;
  if (need <= static_cast<uint64_t>(capacity_ - start_)) return true;
  if (need <= static_cast<uint64_t>(capacity_)) {
    Compact();
    return true;
  }
  // Steps of 1024 with one jump to cover n, as small buffers always grew; at
  // least doubling keeps large buffers linear to build.
  uint64_t cap = static_cast<uint64_t>(capacity_) + kGrowStep;
  if (cap < n) cap += RoundUpStep(n - cap);
  if (cap < need) cap += RoundUpStep(need - cap);
  uint64_t doubled = static_cast<uint64_t>(capacity_) * 2;
  if (cap < doubled) cap = doubled;
  if (cap > kMaxCapacity) cap = kMaxCapacity;
  auto* fresh = static_cast<uint8_t*>(AllocMem(static_cast<size_t>(cap)));
  if (!fresh) return false;
  if (length_ > 0) std::memcpy(fresh, data_ + start_, static_cast<size_t>(length_));
  FreeMem(data_);
  data_ = fresh;
  capacity_ = static_cast<int32_t>(cap);
  start_ = 0;
  return true;
}

bool ByteBuffer::PutU8(uint8_t v) {
  return PutBytes(&v, 1);
}

bool ByteBuffer::PutU16(uint16_t v) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  return PutBytes(bytes, 2);
}

bool ByteBuffer::PutU32(uint32_t v) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  return PutBytes(bytes, 4);
}

bool ByteBuffer::PutBytes(const void* p, size_t n) {
  if (n == 0) return true;
  if (!p) return false;
  // Appending the buffer's own bytes must survive the move that growth makes.
  const uint8_t* src = static_cast<const uint8_t*>(p);
  bool own = data_ && src >= data_ && src < data_ + capacity_;
  size_t offset = own ? static_cast<size_t>(src - data_) - static_cast<size_t>(start_) : 0;
  if (!Reserve(n)) return false;
  if (own) src = data_ + start_ + offset;
  std::memmove(data_ + start_ + length_, src, n);
  length_ += static_cast<int32_t>(n);
  return true;
}

void ByteBuffer::DropFront(size_t n) {
  if (n >= static_cast<size_t>(length_)) {
    length_ = 0;
    start_ = 0;
    return;
  }
  start_ += static_cast<int32_t>(n);
  length_ -= static_cast<int32_t>(n);
  // Move the rest down once the consumed part outweighs it, so each byte is
  // moved at most about once.
  if (start_ >= length_) Compact();
}

void ByteBuffer::Reset() {
  if (data_) std::memset(data_, 0, static_cast<size_t>(capacity_));
  length_ = 0;
  start_ = 0;
}
