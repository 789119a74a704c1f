// Growable byte array in which binary messages and files are assembled, and
// from whose front received bytes are consumed. Multi-byte values are written
// little-endian. Growth is geometric and consumption moves a read offset, so
// building or draining a large buffer stays linear.
#pragma once
#include <cstddef>
#include <cstdint>

class ByteBuffer {
 public:
  static constexpr int32_t kInitialCapacity = 1024;
  static constexpr int32_t kGrowStep = 1024;

  // Starts with 1024 bytes of capacity (0 when that allocation fails).
  ByteBuffer();
  virtual ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Makes room for n more bytes. False when the size would pass the int32
  // range or memory runs out; the buffer is then unchanged.
  bool Reserve(size_t n);
  // Append; false (and nothing appended) when the room cannot be made.
  bool PutU8(uint8_t v);
  bool PutU16(uint16_t v);
  bool PutU32(uint32_t v);
  bool PutBytes(const void* p, size_t n);
  // Consumes n bytes from the front; n above the length empties the buffer.
  void DropFront(size_t n);
  // Zeroes the whole capacity and empties the buffer.
  void Reset();

  // The unconsumed bytes.
  const uint8_t* Data() const { return data_ ? data_ + start_ : nullptr; }
  uint8_t* Data() { return data_ ? data_ + start_ : nullptr; }
  int32_t Length() const { return length_; }
  int32_t Capacity() const { return capacity_; }

 private:
  void Compact();

  uint8_t* data_ = nullptr;
  int32_t capacity_ = 0;
  int32_t length_ = 0;
  int32_t start_ = 0;  // bytes already consumed at the front of data_
};
