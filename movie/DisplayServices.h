// What the display list needs from the parts of the player above the movie
// engine: the clips' script objects (clip events, "enabled", class set-up,
// event handlers), the sound mixer (button sounds), edit texts, bounds and
// drawing of the tree, and the debugger. The defaults do nothing (no
// handlers, enabled buttons, empty bounds), so a stage with no player above
// it still places, removes and tracks objects.
#pragma once
#include <cstdint>

#include "foundation/ColorTransform.h"
#include "foundation/Geometry.h"
#include "movie/ActionQueue.h"
#include "movie/SoundInfo.h"

struct Character;
struct BitmapBuffer;
class DisplayObject;
class ScriptObject;
class Timeline;
class ClipActionList;

class DisplayServices : public ActionDomainSource, public LoadActionTest {
 public:
  virtual ~DisplayServices() = default;

  // Domain of the target clip's script object (the script engine connects
  // here); null: the target has none.
  ActionDomain* DomainOf(Timeline& /*target*/) override { return nullptr; }
  // Queued entries that are load or unload clip events.
  bool IsLoadAction(const QueuedAction& /*entry*/) override { return false; }

  // Clip events on the timeline's clip-action list and script handlers
  // (flag: 1 load, 4 unload, 0x200 initialize, button events...). Returns
  // true when a handler ran or was queued (for unload: unload work exists).
  virtual bool FireClipEvent(Timeline& /*timeline*/, uint32_t /*eventFlag*/, bool /*menu*/) { return false; }
  // The clip's clip-action bytes from its placement.
  virtual void SetClipActions(Timeline& /*timeline*/, const uint8_t* /*bytes*/, uint32_t /*length*/,
                              int32_t /*version*/) {}
  // Takes over a replaced clip's clip-action list; false leaves it the caller's.
  virtual bool AdoptClipActions(Timeline& /*timeline*/, ClipActionList* /*actions*/) { return false; }
  // Members of the placement's initial object copied into the new clip.
  virtual void CopyInitialObject(Timeline& /*timeline*/, ScriptObject& /*initial*/) {}
  // A sprite whose clip actions or handlers include button events.
  virtual bool ActsAsButton(DisplayObject& /*object*/) { return false; }
  // The object's "enabled" member (true when it has none).
  virtual bool IsEnabled(DisplayObject& /*object*/) { return true; }
  // The clip's script object handles the clip event of that index.
  virtual bool HandlesEvent(Timeline& /*timeline*/, int32_t /*eventIndex*/) { return false; }
  // The player is running actions (script-made copies get their class at once).
  virtual bool RunningActions() { return false; }
  // Gives a version-6 object its script class.
  virtual void AttachDisplayClass(DisplayObject& /*object*/) {}

  // A button sound: a sound character started with the record's settings.
  virtual void StartSound(Character& /*sound*/, const SoundInfo& /*info*/) {}

  // Edit texts: the field of a new edit-text object, its refresh from its
  // variable, and the width/height setters (value in pixels).
  virtual void CreateEditText(DisplayObject& /*object*/) {}
  virtual void RefreshEditText(DisplayObject& /*object*/) {}
  virtual void SetEditTextSize(DisplayObject& /*object*/, bool /*height*/, int32_t /*twips*/) {}

  // Bounds of the object's subtree in its parent's coordinates when drawn
  // with `matrix` (the rendering code connects here).
  virtual Rect GetBounds(DisplayObject& /*object*/, const Matrix& /*matrix*/) {
    Rect r;
    return RectSetEmpty(r);
  }
  // Hit test of the tree from `from` at a point in anti-aliased device
  // pixels: any shape under it, or with `buttons` the topmost button target.
  virtual DisplayObject* HitTest(DisplayObject& /*from*/, const Point& /*point*/, bool /*buttons*/) {
    return nullptr;
  }
  // Releases what the renderer and the other subsystems hold for an object
  // that is being destroyed.
  virtual void ReleaseObject(DisplayObject& /*object*/) {}

  // Debugger reports.
  virtual void ReportPlacedObject(DisplayObject& /*object*/) {}
  virtual void OnObjectRemoved(DisplayObject& /*object*/) {}

  // The instance used by stages that were given none.
  static DisplayServices& Default();
};

// Drawing of dirty rectangles into the stage's target bitmap (the rasterizer
// connects here).
class StageRenderer {
 public:
  virtual ~StageRenderer() = default;
  // Attach to the target with the device rectangle as clip, edge index cleared.
  virtual void Begin(BitmapBuffer& target, const Rect& deviceClip) = 0;
  // An opaque filled rectangle (background, focus bars), in anti-aliased
  // device pixels like the view matrix.
  virtual void FillRect(const Rect& deviceRect, PackedRGBA color) = 0;
  // Draw the tree from `from` through the view transforms.
  virtual void DrawTree(DisplayObject& from, const Matrix& view, const ColorTransform& viewColor) = 0;
  // Paint, then release the fills and temporary render records.
  virtual void Finish() = 0;
};
