/*
 * Appends bytes to one growing vector and frames action records inside it. Wider integers are
 * split into narrower ones, low byte first, down to U8. BeginAction hands back an offset rather
 * than a pointer, because the vector may reallocate while the data is written; EndAction uses that
 * offset to measure the data and patch the length.
 */
#include "tools/moviebuild/ActionWriter.h"

#include <cstring>
#include <stdexcept>

void ActionWriter::U8(uint32_t v) {
  bytes_.push_back(static_cast<uint8_t>(v));
}

void ActionWriter::U16(uint32_t v) {
  U8(v);
  U8(v >> 8);
}

void ActionWriter::U32(uint32_t v) {
  U16(v);
  U16(v >> 16);
}

void ActionWriter::F32(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  U32(bits);
}

void ActionWriter::F64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  // The high word goes first: 1.0 is 0x3FF0000000000000 and comes out as 00 00 F0 3F 00 00 00 00.
  U32(static_cast<uint32_t>(bits >> 32));
  U32(static_cast<uint32_t>(bits));
}

double ActionWriter::ReadF64(const uint8_t* p) {
  auto word = [](const uint8_t* q) {
    return static_cast<uint32_t>(q[0]) | static_cast<uint32_t>(q[1]) << 8 |
           static_cast<uint32_t>(q[2]) << 16 | static_cast<uint32_t>(q[3]) << 24;
  };
  uint64_t bits = static_cast<uint64_t>(word(p)) << 32 | word(p + 4);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

void ActionWriter::String(std::string_view s) {
  Bytes(s.data(), s.size());
  U8(0);
}

void ActionWriter::Bytes(const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + n);
}

size_t ActionWriter::BeginAction(uint8_t code) {
  size_t start = bytes_.size();
  U8(code);
  if (code >= 0x80) U16(0);
  return start;
}

void ActionWriter::EndAction(size_t start) {
  if (start >= bytes_.size()) throw std::logic_error("EndAction without BeginAction");
  if (bytes_[start] < 0x80) {
    if (bytes_.size() != start + 1) throw std::invalid_argument("an opcode below 0x80 carries no data");
    return;
  }
  // The 3 is the opcode and its two length bytes: a record begun at 10 that ends at 17 holds 4
  // data bytes.
  size_t length = bytes_.size() - start - 3;
  if (length > 0xFFFF) throw std::length_error("action data longer than 65535 bytes");
  PatchU16(start + 1, static_cast<uint32_t>(length));
}

void ActionWriter::Action(uint8_t code) {
  EndAction(BeginAction(code));
}

void ActionWriter::Action(uint8_t code, const std::vector<uint8_t>& data) {
  size_t start = BeginAction(code);
  Bytes(data);
  EndAction(start);
}

void ActionWriter::PatchU8(size_t offset, uint32_t v) {
  if (offset >= bytes_.size()) throw std::out_of_range("patch outside the written bytes");
  bytes_[offset] = static_cast<uint8_t>(v);
}

void ActionWriter::PatchU16(size_t offset, uint32_t v) {
  if (offset + 2 > bytes_.size()) throw std::out_of_range("patch outside the written bytes");
  bytes_[offset] = static_cast<uint8_t>(v);
  bytes_[offset + 1] = static_cast<uint8_t>(v >> 8);
}

std::vector<uint8_t> ActionWriter::Take() {
  std::vector<uint8_t> out;
  // The swap leaves bytes_ empty, so the next record written starts again at offset 0.
  out.swap(bytes_);
  return out;
}
