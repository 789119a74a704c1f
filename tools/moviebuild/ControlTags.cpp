/*
 * Builds tag bodies without their headers, each in a BitWriter of its own, so calls share no
 * state. Optional fields are left out through null pointers, negative numbers or an empty vector.
 * DefineSprite nests a whole tag list, built by MovieBuilder, in its body.
 */
#include "tools/moviebuild/ControlTags.h"

#include "tools/moviebuild/BitWriter.h"

std::vector<uint8_t> ControlTags::PlaceObject(uint16_t id, uint16_t depth, const Matrix& matrix,
                                              const ColorTransform* cx) {
  BitWriter w;
  w.WriteU16(id);
  w.WriteU16(depth);
  w.WriteMatrix(matrix);
  // No flag announces the color transform; just the length of the body shows whether it is there.
  if (cx) w.WriteColorTransform(*cx, false);
  return w.Take();
}

std::vector<uint8_t> ControlTags::PlaceObject2(const PlaceObject2Fields& f) {
  uint8_t flags = 0;
  // Each bit must use the same test as its field below, or a reader would lose its place. A
  // character and a matrix give 0x06. Zero counts as given for the character, ratio and clip
  // depth; the depth has no bit and is always written.
  if (f.move) flags |= 0x01;
  if (f.characterId >= 0) flags |= 0x02;
  if (f.matrix) flags |= 0x04;
  if (f.colorTransform) flags |= 0x08;
  if (f.ratio >= 0) flags |= 0x10;
  if (f.name) flags |= 0x20;
  if (f.clipDepth >= 0) flags |= 0x40;
  if (!f.clipActions.empty()) flags |= 0x80;
  BitWriter w;
  w.WriteU8(flags);
  w.WriteU16(f.depth);
  if (f.characterId >= 0) w.WriteU16(static_cast<uint32_t>(f.characterId));
  if (f.matrix) w.WriteMatrix(*f.matrix);
  if (f.colorTransform) w.WriteColorTransform(*f.colorTransform, true);
  if (f.ratio >= 0) w.WriteU16(static_cast<uint32_t>(f.ratio));
  if (f.name) w.WriteString(f.name);
  if (f.clipDepth >= 0) w.WriteU16(static_cast<uint32_t>(f.clipDepth));
  if (!f.clipActions.empty()) w.WriteBytes(f.clipActions);
  return w.Take();
}

std::vector<uint8_t> ControlTags::RemoveObject(uint16_t id, uint16_t depth) {
  BitWriter w;
  w.WriteU16(id);
  w.WriteU16(depth);
  return w.Take();
}

std::vector<uint8_t> ControlTags::RemoveObject2(uint16_t depth) {
  return U16(depth);
}

std::vector<uint8_t> ControlTags::FrameLabel(const std::string& label) {
  BitWriter w;
  w.WriteString(label);
  return w.Take();
}

std::vector<uint8_t> ControlTags::DefineSprite(uint16_t id, uint16_t frameCount,
                                               const std::vector<MovieBuilder::Tag>& tags) {
  BitWriter w;
  w.WriteU16(id);
  // The frame count is the caller's number and is not derived from the tags.
  w.WriteU16(frameCount);
  w.WriteBytes(MovieBuilder::BuildTagList(tags));
  return w.Take();
}

std::vector<uint8_t> ControlTags::DoInitAction(uint16_t spriteId, const std::vector<uint8_t>& actions) {
  BitWriter w;
  w.WriteU16(spriteId);
  w.WriteBytes(actions);
  return w.Take();
}

std::vector<uint8_t> ControlTags::ExportAssets(const std::vector<std::pair<uint16_t, std::string>>& names) {
  BitWriter w;
  // The count comes first because the zero-terminated names make the entries vary in length.
  w.WriteU16(static_cast<uint32_t>(names.size()));
  for (const auto& [id, name] : names) {
    w.WriteU16(id);
    w.WriteString(name);
  }
  return w.Take();
}

std::vector<uint8_t> ControlTags::U16(uint16_t v) {
  BitWriter w;
  w.WriteU16(v);
  return w.Take();
}
