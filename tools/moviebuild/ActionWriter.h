// Writes script action records: an opcode byte, and for opcodes 0x80 and up a
// u16 length and that many data bytes. BeginAction/EndAction frame a record
// and fill in its length; the plain byte writers on their own are the raw
// escape for deliberately malformed lists (wrong lengths, truncated records).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ActionWriter {
 public:
  // Raw bytes, little-endian.
  void U8(uint32_t v);
  void U16(uint32_t v);
  void S16(int32_t v) { U16(static_cast<uint16_t>(v)); }
  void U32(uint32_t v);
  void F32(float v);
  // A double as push data stores it: the high 32-bit word first, each word
  // little-endian.
  void F64(double v);
  // The bytes and a terminating zero byte.
  void String(std::string_view s);
  void Bytes(const void* data, size_t n);
  void Bytes(const std::vector<uint8_t>& b) { Bytes(b.data(), b.size()); }

  // The inverse of F64, for readers of push data (8 bytes at p).
  static double ReadF64(const uint8_t* p);

  // Starts a record and returns its offset; for opcodes from 0x80 a length
  // placeholder follows the opcode.
  size_t BeginAction(uint8_t code);
  // Sets the record's length to the data written since BeginAction. Throws
  // when the data does not fit a u16 or an opcode below 0x80 got data.
  void EndAction(size_t start);
  // A whole record without data.
  void Action(uint8_t code);
  void Action(uint8_t code, const std::vector<uint8_t>& data);

  // Overwrite bytes already written.
  void PatchU8(size_t offset, uint32_t v);
  void PatchU16(size_t offset, uint32_t v);

  size_t Size() const { return bytes_.size(); }
  const std::vector<uint8_t>& Data() const { return bytes_; }
  std::vector<uint8_t> Take();

 private:
  std::vector<uint8_t> bytes_;
};
