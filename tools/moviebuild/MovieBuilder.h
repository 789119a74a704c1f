// Builds whole movies: the file header (plain "XVQ" or zlib-compressed
// "CVQ"), the movie header and a list of tags. Tag bodies are made with a
// BitWriter (or one of the record builders such as ShapeBuilder) and added in
// the order they should play.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/Geometry.h"
#include "tools/moviebuild/BitWriter.h"
#include "tools/moviebuild/ShapeBuilder.h"

// Tag codes the builder itself writes or that tests use often.
enum MovieTagCode : uint32_t {
  kTagEnd = 0,
  kTagShowFrame = 1,
  kTagDefineShape = 2,
  kTagSetBackgroundColor = 9,
  kTagDoAction = 12,
  kTagDefineShape2 = 22,
  kTagDefineShape3 = 32,
  kTagDefineMorphShape = 46,
  kTagDoInitAction = 59,
};

class MovieBuilder {
 public:
  struct Tag {
    uint32_t code = 0;
    std::vector<uint8_t> body;
    bool forceLong = false;
  };

  explicit MovieBuilder(uint8_t version = 6) : version_(version) {}

  void SetVersion(uint8_t version) { version_ = version; }
  void SetFrameRect(const Rect& r) { frameRect_ = r; }
  // 8.8 fixed point frames per second (0x0C00 = 12 fps).
  void SetFrameRate(uint16_t rate) { frameRate_ = rate; }
  // By default the frame count is the number of ShowFrame tags.
  void SetFrameCount(uint16_t count) {
    frameCount_ = count;
    frameCountSet_ = true;
  }
  // Writes the total length field as given instead of the true length.
  void SetTotalLengthOverride(uint32_t length) {
    totalLengthOverride_ = length;
    totalLengthSet_ = true;
  }

  void AddTag(uint32_t code, std::vector<uint8_t> body, bool forceLong = false);
  void AddTag(uint32_t code, BitWriter& body, bool forceLong = false) {
    AddTag(code, body.Take(), forceLong);
  }
  void ShowFrame() { AddTag(kTagShowFrame, {}); }
  // A shape definition: id, bounds, then the shape records. The tag code
  // should match the shape's colours (kTagDefineShape3 for RGBA).
  void DefineShape(uint16_t id, const Rect& bounds, const ShapeBuilder& shape,
                   uint32_t code = kTagDefineShape);
  // Frame actions (bytes from Assembler::Finish or AssembleText).
  void DoAction(std::vector<uint8_t> actions) { AddTag(kTagDoAction, std::move(actions)); }
  // Init actions of a sprite: the sprite id, then the actions.
  void DoInitAction(uint16_t spriteId, const std::vector<uint8_t>& actions);
  const std::vector<Tag>& Tags() const { return tags_; }

  // The movie bytes; an End tag is appended unless the last tag is one.
  std::vector<uint8_t> Build(bool compressed = false) const;
  // The bytes after the 8-byte file header, uncompressed.
  std::vector<uint8_t> BuildBody() const;

  // The tag list alone (for sprite bodies): the tags and an End tag.
  static std::vector<uint8_t> BuildTagList(const std::vector<Tag>& tags);

  // zlib helpers, also used by tests to check compressed output.
  static std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes);
  // Empty when the data is not one complete zlib stream.
  static std::vector<uint8_t> Inflate(const std::vector<uint8_t>& bytes, size_t expectedSize);

 private:
  uint8_t version_;
  Rect frameRect_{0, 550 * 20, 0, 400 * 20};
  uint16_t frameRate_ = 0x0C00;
  uint16_t frameCount_ = 0;
  bool frameCountSet_ = false;
  uint32_t totalLengthOverride_ = 0;
  bool totalLengthSet_ = false;
  std::vector<Tag> tags_;
};
