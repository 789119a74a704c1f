#include "tools/moviebuild/MovieBuilder.h"

#include <zlib.h>

#include <stdexcept>

void MovieBuilder::AddTag(uint32_t code, std::vector<uint8_t> body, bool forceLong) {
  Tag tag;
  tag.code = code;
  tag.body = std::move(body);
  tag.forceLong = forceLong;
  tags_.push_back(std::move(tag));
}

void MovieBuilder::DefineShape(uint16_t id, const Rect& bounds, const ShapeBuilder& shape, uint32_t code) {
  BitWriter w;
  w.WriteU16(id);
  w.WriteRect(bounds);
  w.WriteBytes(shape.Finish());
  AddTag(code, w);
}

void MovieBuilder::DoInitAction(uint16_t spriteId, const std::vector<uint8_t>& actions) {
  BitWriter w;
  w.WriteU16(spriteId);
  w.WriteBytes(actions);
  AddTag(kTagDoInitAction, w);
}

std::vector<uint8_t> MovieBuilder::BuildTagList(const std::vector<Tag>& tags) {
  BitWriter w;
  for (const Tag& t : tags) w.WriteTag(t.code, t.body, t.forceLong);
  if (tags.empty() || tags.back().code != kTagEnd) w.WriteTagHeader(kTagEnd, 0);
  return w.Take();
}

std::vector<uint8_t> MovieBuilder::BuildBody() const {
  uint16_t frames = frameCount_;
  if (!frameCountSet_) {
    frames = 0;
    for (const Tag& t : tags_) frames += t.code == kTagShowFrame;
  }
  BitWriter w;
  w.WriteRect(frameRect_);
  w.WriteU16(frameRate_);
  w.WriteU16(frames);
  w.WriteBytes(BuildTagList(tags_));
  return w.Take();
}

std::vector<uint8_t> MovieBuilder::Build(bool compressed) const {
  std::vector<uint8_t> body = BuildBody();
  uint32_t total = totalLengthSet_ ? totalLengthOverride_ : static_cast<uint32_t>(body.size() + 8);
  BitWriter w;
  w.WriteU8(compressed ? 'C' : 'X');
  w.WriteU8('V');
  w.WriteU8('Q');
  w.WriteU8(version_);
  w.WriteU32(total);
  w.WriteBytes(compressed ? Deflate(body) : body);
  return w.Take();
}

std::vector<uint8_t> MovieBuilder::Deflate(const std::vector<uint8_t>& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) !=
      Z_OK)
    throw std::runtime_error("zlib compress2 failed");
  out.resize(size);
  return out;
}

std::vector<uint8_t> MovieBuilder::Inflate(const std::vector<uint8_t>& bytes, size_t expectedSize) {
  std::vector<uint8_t> out(expectedSize);
  uLongf size = static_cast<uLongf>(expectedSize);
  // uncompress needs a non-null buffer even for empty output.
  uint8_t dummy = 0;
  int rc =
      uncompress(expectedSize ? out.data() : &dummy, &size, bytes.data(), static_cast<uLong>(bytes.size()));
  if (rc != Z_OK || size != expectedSize) return {};
  return out;
}
