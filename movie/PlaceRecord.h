// What the placing tags (PlaceObject, PlaceObject2) and the script operations
// that create clips hand to DisplayList::PlaceObject / ModifyObject.
#pragma once
#include <cstdint>

#include "foundation/ColorTransform.h"
#include "foundation/Geometry.h"

struct Character;
class Timeline;
class ScriptObject;
class StreamReader;

enum PlaceFlags : int32_t {
  kPlaceMove = 0x01,  // modify the object at that depth
  kPlaceHasCharacter = 0x02,
  kPlaceHasMatrix = 0x04,
  kPlaceHasColorTransform = 0x08,
  kPlaceHasRatio = 0x10,
  kPlaceHasName = 0x20,
  kPlaceHasClipDepth = 0x40,
  kPlaceHasClipActions = 0x80,
  kPlaceOwnMovie = 0x100,  // a loaded-movie character that gets a movie of its own
};

// Ratio of a copy made by duplication.
constexpr uint16_t kRatioDuplicate = 0xFFFF;

class ClipActionList;

struct PlaceRecord {
  Matrix matrix{};
  ColorTransform colorTransform{};
  int32_t flags = 0;
  Character* character = nullptr;
  Timeline* placingTimeline = nullptr;  // null for the tags of versions below 3
  int32_t depth = 0;
  uint16_t ratio = 0;
  uint16_t clipDepth = 0;
  uint8_t visible = 1;         // copied into the display object
  const char* name = nullptr;  // not owned; NUL-terminated
  // Clip-action bytes (not owned) and how many of them there are.
  const uint8_t* clipActions = nullptr;
  uint32_t clipActionsLength = 0;
  // Instead of bytes: the clip-action list of a clip being replaced. The
  // placement clears it when the new clip takes it over; whatever is left
  // afterwards is still the caller's to destroy.
  mutable ClipActionList* movedClipActions = nullptr;
  ScriptObject* initialObject = nullptr;  // members copied into the new clip
  int32_t clipActionVersion = 0;
};

// Parse the body of a placing tag from `body` (a reader bounded by the tag
// end, positioned at the body). The character is not looked up: its id is
// returned in *characterId (PlaceObject always has one; PlaceObject2 only
// with kPlaceHasCharacter). False when the body is truncated or malformed (a
// name that is not terminated inside the tag); the record is then unusable.
bool ReadPlaceObject(StreamReader& body, PlaceRecord& out, uint16_t* characterId);
bool ReadPlaceObject2(StreamReader& body, PlaceRecord& out, uint16_t* characterId);
