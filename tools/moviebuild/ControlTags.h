// Bodies of the control tags and the sprite definition that timeline tests
// and fuzz seeds need: placing, removing, actions, labels, exports.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ColorTransform.h"
#include "foundation/Geometry.h"
#include "tools/moviebuild/MovieBuilder.h"

enum ControlTagCode : uint32_t {
  kTagPlaceObject = 4,
  kTagRemoveObject = 5,
  kTagStartSound = 15,
  kTagPlaceObject2 = 26,
  kTagRemoveObject2 = 28,
  kTagDefineSprite = 39,
  kTagFrameLabel = 43,
  kTagExportAssets = 56,
  kTagFreeCharacter = 3,
};

struct PlaceObject2Fields {
  bool move = false;
  int32_t characterId = -1;  // -1: no character field
  uint16_t depth = 0;
  const Matrix* matrix = nullptr;
  const ColorTransform* colorTransform = nullptr;  // written with alpha
  int32_t ratio = -1;
  const char* name = nullptr;
  int32_t clipDepth = -1;
  std::vector<uint8_t> clipActions;  // written when not empty
};

class ControlTags {
 public:
  // PlaceObject: id, depth, matrix and (when given) a CXFORM without alpha.
  static std::vector<uint8_t> PlaceObject(uint16_t id, uint16_t depth, const Matrix& matrix,
                                          const ColorTransform* cx = nullptr);
  static std::vector<uint8_t> PlaceObject2(const PlaceObject2Fields& f);
  static std::vector<uint8_t> RemoveObject(uint16_t id, uint16_t depth);
  static std::vector<uint8_t> RemoveObject2(uint16_t depth);
  static std::vector<uint8_t> FrameLabel(const std::string& label);
  static std::vector<uint8_t> DefineSprite(uint16_t id, uint16_t frameCount,
                                           const std::vector<MovieBuilder::Tag>& tags);
  static std::vector<uint8_t> DoInitAction(uint16_t spriteId, const std::vector<uint8_t>& actions);
  static std::vector<uint8_t> ExportAssets(const std::vector<std::pair<uint16_t, std::string>>& names);
  static std::vector<uint8_t> U16(uint16_t v);
};
