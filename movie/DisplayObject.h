// One object on the stage: a node of the tree under the DisplayList's root
// object. Levels are the root's children; below them are the objects that
// PlaceObject tags and scripts put there. Children form a singly linked list
// in ascending depth order.
#pragma once
#include <cstdint>

#include "foundation/ColorTransform.h"
#include "foundation/Geometry.h"

struct Character;
struct BitmapBuffer;
class DisplayList;
class Timeline;

// Depths from tags are 0..kMaxTagDepth; scripts place at kScriptDepthBase and
// above; a clip whose unload is pending sits at -depth - 1.
constexpr int32_t kMaxTagDepth = 0x3FFF;
constexpr int32_t kScriptDepthBase = 0x4000;

class DisplayObject {
 public:
  // Button states.
  enum : uint8_t { kButtonNone = 0, kButtonUp = 1, kButtonOver = 2, kButtonDown = 3, kButtonDownOutside = 4 };

  // The object's character kind, or -1 without a character.
  int32_t Kind() const;
  // Marks the object changed so its area is redrawn.
  void Invalidate();
  // Format version of the movie of the object's character (0 without one).
  int32_t CharacterVersion() const;
  // The timeline is the object's own (not the parent's).
  bool HasOwnTimeline() const {
    return timeline != nullptr && (parent == nullptr || timeline != parent->timeline);
  }

  // Fields, in the order of the data model.
  DisplayList* displayList = nullptr;
  DisplayObject* parent = nullptr;
  DisplayObject* nextSibling = nullptr;
  DisplayObject* firstChild = nullptr;
  Character* character = nullptr;
  int32_t depth = 0;
  uint16_t ratio = 0;
  char* name = nullptr;  // owned (AllocMem)
  Timeline* timeline = nullptr;
  Matrix matrix{};
  ColorTransform colorTransform{};
  Rect deviceBounds{kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
  uint8_t scriptControlled = 0;
  uint8_t buttonState = kButtonNone;
  uint8_t drawn = 0;
  uint8_t changed = 0;
  uint8_t visible = 1;
  uint8_t classAttached = 0;
  uint8_t constructing = 0;
  int16_t clipDepth = 0;
  DisplayObject* mask = nullptr;
  uint8_t isMask = 0;
  BitmapBuffer* videoBitmap = nullptr;
  int32_t videoFrameIndex = -1;
  void* videoDecoder = nullptr;
  // Render and hit-test bookkeeping of the rendering code.
  void* renderList = nullptr;
  void* hitRenderList = nullptr;
  Rect cachedRect{kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
  int32_t renderCounters[2] = {};
  void* editText = nullptr;  // the edit-text code connects here
  int32_t tabIndex = -1;
  int32_t secondIndex = -1;
  void* drawingList = nullptr;
  // The display list made `timeline` for this object and destroys it with it.
  uint8_t ownsTimeline = 0;
  // The last child, or null when not known; keeps appending in ascending
  // depth order from walking the whole list.
  DisplayObject* lastChildHint = nullptr;
  // Set while a rewind merge collects the objects it must set up.
  uint8_t rewindNew = 0;
};
