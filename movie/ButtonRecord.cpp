// Button definitions and the display list's button machinery: state
// changes, transitions with their actions, handler calls and sounds, and
// the tracking of the button under the pointer.
#include "movie/ButtonRecord.h"

#include "movie/Character.h"
#include "movie/DisplayList.h"
#include "movie/MovieTimeline.h"
#include "movie/Timeline.h"

// Down outside (4) shares mask 2 with over, so a button held while the pointer is dragged off
// shows its over records. The hit-area bit 8 is never returned, so SetButtonState never places a
// record that has only that bit.
uint8_t ButtonStateMask(int32_t state) {
  switch (state) {
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return 4;
    case 4:
      return 2;
    default:
      return 0;
  }
}

ButtonRecordReader::ButtonRecordReader(const Character& button) {
  reader_.SetData(button.data, button.data ? button.dataLength : 0);
  recordsEnd_ = reader_.Size();
  // The kind is tested first because info is a union whose button member is live only for kind 2.
  menu_ = button.kind == 2 && button.info.button.menu;
  if (button.tagCode == kTagDefineButton2) {
    alpha_ = true;
    if (reader_.ReadU8() & 1) menu_ = true;
    const uint32_t offsetField = static_cast<uint32_t>(reader_.Position());
    const uint16_t offset = reader_.ReadU16();
    // The offset is counted from its own field at position 1: an offset of 20 ends the records at
    // 21, where ButtonActionReader starts. Zero, or an offset that reaches the end of the data,
    // leaves the records bounded by the data alone.
    if (offset != 0 && uint64_t{offsetField} + offset < recordsEnd_) recordsEnd_ = offsetField + offset;
    done_ = reader_.Overrun();
  } else if (button.kind == 2 && button.info.button.cxformData) {
    cxform_.SetData(button.info.button.cxformData, button.info.button.cxformLength);
    hasCxform_ = true;
  }
}

bool ButtonRecordReader::Next(ButtonRecord& out) {
  if (done_) return false;
  if (static_cast<uint32_t>(reader_.Position()) >= recordsEnd_) {
    done_ = true;
    return false;
  }
  const uint8_t mask = reader_.ReadU8();
  if (mask == 0) {
    done_ = true;
    // Only this exit has consumed the terminating zero, so only here does Position() give the
    // start of a DefineButton's actions.
    endedAtZero_ = true;
    return false;
  }
  ButtonRecord record;
  record.stateMask = mask;
  record.characterId = reader_.ReadU16();
  record.layer = reader_.ReadU16();
  record.matrix = reader_.ReadMatrix();
  if (alpha_) {
    record.colorTransform = reader_.ReadColorTransform(true);
  } else if (hasCxform_) {
    // These transforms lie in a separate body in record order, so one is consumed for each record
    // read. When that body runs out, the record keeps its default transform and the walk goes on.
    const ColorTransform cx = cxform_.ReadColorTransform(false);
    if (!cxform_.Overrun()) record.colorTransform = cx;
  }
  if (reader_.Overrun() || static_cast<uint32_t>(reader_.Position()) > recordsEnd_) {
    done_ = true;
    return false;
  }
  out = record;
  return true;
}

// done_ starts true, so each early return leaves a reader that yields nothing: no data, a body too
// short for flags and offset, a zero offset, or records without their terminating zero.
ButtonActionReader::ButtonActionReader(const Character& button) {
  data_ = button.data;
  size_ = data_ ? button.dataLength : 0;
  if (!data_) return;
  if (button.tagCode == kTagDefineButton2) {
    if (size_ < 3) return;
    const uint16_t offset = static_cast<uint16_t>(data_[1] | data_[2] << 8);
    if (offset == 0) return;
    position_ = 1u + offset;
    done_ = position_ >= size_;
  } else {
    // The actions follow the zero byte that ends the records.
    ButtonRecordReader records(button);
    ButtonRecord record;
    while (records.Next(record)) {
    }
    if (!records.EndedAtZero()) return;
    position_ = records.Position();
    single_ = true;
    done_ = false;
  }
}

bool ButtonActionReader::Next(ButtonActions& out) {
  if (done_) return false;
  if (single_) {
    done_ = true;
    out.conditions = 1u << 3;  // the release transition
    out.action = data_ + position_;
    out.actionEnd = data_ + size_;
    return true;
  }
  if (uint64_t{position_} + 4 > size_) {
    done_ = true;
    return false;
  }
  // The size counts from its own field and includes the four header bytes. At position 21 a size
  // of 10 gives actions in bytes 25 to 30 and the next list at 31. A size of 0 marks the last
  // list, whose actions run to the end of the data.
  const uint32_t recordSize = data_[position_] | uint32_t{data_[position_ + 1]} << 8;
  out.conditions = static_cast<uint16_t>(data_[position_ + 2] | data_[position_ + 3] << 8);
  out.action = data_ + position_ + 4;
  if (recordSize == 0) {
    out.actionEnd = data_ + size_;
    done_ = true;
    return true;
  }
  if (recordSize < 4 || uint64_t{position_} + recordSize > size_) {
    done_ = true;  // a size that does not fit the definition ends the lists
    return false;
  }
  out.actionEnd = data_ + position_ + recordSize;
  position_ += recordSize;
  return true;
}

bool ReadButtonSound(const uint8_t* body, uint32_t length, int32_t slot, uint16_t* soundId, SoundInfo* info) {
  if (!body || slot < 0 || slot > 3) return false;
  StreamReader reader(body, length);
  // Slots vary in length: an empty one is just a zero id, a used one is an id followed by its
  // sound info. Slot 2 can therefore be found only by reading through slots 0 and 1.
  for (int32_t i = 0; i < slot; ++i) {
    if (reader.ReadU16() != 0) reader.ReadSoundInfo(nullptr);
  }
  const uint16_t id = reader.ReadU16();
  if (reader.Overrun() || id == 0) return false;
  SoundInfo read;
  reader.ReadSoundInfo(&read);
  if (reader.Overrun()) return false;
  *soundId = id;
  *info = read;
  return true;
}

namespace {
struct TransitionInfo {
  uint8_t newState;
  uint32_t clipEvent;
  int8_t soundSlot;  // -1: none
};

// Indexed by transition number, so the row order must match the transition constants and the
// condition bits. Row 2, over to down, gives state 3, clip event 0x400 (press) and sound slot 2.
// Rows 7 and 8 are the menu forms, which reuse the drag-over and drag-out events of rows 5 and 4.
constexpr TransitionInfo kTransitions[9] = {
    {2, 0x2000, 1},  {1, 0x4000, 0}, {3, 0x400, 2},  {2, 0x800, 3},   {4, 0x10000, -1},
    {3, 0x8000, -1}, {1, 0x1000, 0}, {3, 0x8000, 1}, {1, 0x10000, 0},
};

int32_t EventIndex(uint32_t flag) {
  int32_t index = 0;
  while (flag > 1) {
    flag >>= 1;
    ++index;
  }
  return index;
}

// A button state that shows the button itself, or a button it sits in, would
// place copies without end.
bool IsOwnAncestor(const DisplayObject* object, const Character* shown) {
  for (const DisplayObject* o = object; o; o = o->parent)
    if (o->character == shown) return true;
  return false;
}

bool TracksAsMenu(DisplayObject* object) {
  if (!object || object->Kind() != kCharButton) return false;
  return ButtonRecordReader(*object->character).Menu();
}
}  // namespace

// Applies only the difference between two states. From up (mask 1) to over (mask 2), a record with
// mask 3 stays in place, one with mask 1 is removed and one with mask 2 is placed. From over to
// down outside no record changes, as both have mask 2.
void DisplayList::SetButtonState(DisplayObject* object, int32_t state) {
  if (!object || object->Kind() != kCharButton || object->buttonState == state) return;
  Character& button = *object->character;
  const uint8_t oldMask = ButtonStateMask(object->buttonState);
  const uint8_t newMask = ButtonStateMask(state);
  ButtonRecord record;
  {
    // All removals come before any placement, because a record of the new state may use a layer
    // that one of the old state still holds. A reader only moves forward, so the second pass needs
    // its own.
    ButtonRecordReader records(button);
    while (records.Next(record)) {
      if ((record.stateMask & oldMask) && !(record.stateMask & newMask)) {
        // Summed in 64 bits, since a layer of up to 65535 added to a large object depth could
        // overflow int32_t.
        const int64_t depth = int64_t{record.layer} + object->depth;
        if (depth <= INT32_MAX) RemoveObject(object, static_cast<int32_t>(depth));
      }
    }
  }
  {
    ButtonRecordReader records(button);
    while (records.Next(record)) {
      if (!(record.stateMask & newMask) || (record.stateMask & oldMask)) continue;
      const int64_t depth = int64_t{record.layer} + object->depth;
      Character* shown = button.movie ? button.movie->FindCharacter(record.characterId) : nullptr;
      if (!shown || depth > INT32_MAX || IsOwnAncestor(object, shown)) continue;
      PlaceRecord place;
      place.flags = kPlaceHasCharacter | kPlaceHasMatrix | kPlaceHasColorTransform;
      place.character = shown;
      place.matrix = record.matrix;
      place.colorTransform = record.colorTransform;
      place.depth = static_cast<int32_t>(depth);
      place.ratio = 0;
      PlaceObject(object, place);
    }
  }
  object->buttonState = static_cast<uint8_t>(state);
}

void DisplayList::ForgetTrackedButton() {
  trackedButton = nullptr;
  trackedState = DisplayObject::kButtonUp;
  trackedParent = nullptr;
  trackedCharacter = nullptr;
  trackedDepth = 0;
  trackedRatio = 0;
}

void DisplayList::RememberTrackedButton(DisplayObject* object) {
  trackedButton = object;
  trackedParent = object->parent;
  trackedCharacter = object->character;
  trackedDepth = object->depth & 0xFFFF;
  trackedRatio = object->ratio;
}

// Tracking and display are updated before the actions are queued. A disabled button is put back to
// up and forgotten, with no actions, handlers or sounds, whichever transition was asked for.
void DisplayList::ButtonTransition(DisplayObject* object, int32_t transition) {
  if (!object || transition < 0 || transition > 8) return;
  const bool enabled = services->IsEnabled(*object);
  int32_t state = kTransitions[transition].newState;
  if (enabled) {
    trackedState = state;
    if (state == DisplayObject::kButtonUp)
      ForgetTrackedButton();
    else
      RememberTrackedButton(object);
    SetButtonState(object, state);
    FireButtonTransition(object, transition);
  } else {
    state = DisplayObject::kButtonUp;
    ForgetTrackedButton();
    SetButtonState(object, state);
  }
}

int32_t DisplayList::FireButtonTransition(DisplayObject* object, int32_t transition) {
  if (!object || transition < 0 || transition > 8) return 0;
  const TransitionInfo& info = kTransitions[transition];
  const int32_t kind = object->Kind();
  if (kind == kCharSprite) {
    if (!services->ActsAsButton(*object) || !object->HasOwnTimeline()) return 0;
    // Transitions 5 and 7 share a clip event, as do 4 and 8; the last argument tells the menu
    // forms apart.
    return services->FireClipEvent(*object->timeline, info.clipEvent, transition >= 7) ? 1 : 0;
  }
  if (kind != kCharButton) return 0;
  Character& button = *object->character;
  int32_t queued = 0;
  // Condition actions are queued on the timeline of the parent that holds the button, while the
  // version 6 handler below is queued on the button's own.
  Timeline* target = object->parent ? object->parent->timeline : object->timeline;
  if (target) {
    ButtonActionReader lists(button);
    ButtonActions actions;
    while (lists.Next(actions)) {
      // Transition numbers double as condition bits: transition 2 tests the value 4. Bits above 8
      // are never tested here.
      if (actions.conditions & (1u << transition)) {
        if (frameActionQueue.Add(actions.action, actions.actionEnd, target, -1, nullptr, nullptr)) ++queued;
      }
    }
  }
  if (object->CharacterVersion() >= 6 && object->HasOwnTimeline()) {
    const int32_t index = EventIndex(info.clipEvent);
    if (services->HandlesEvent(*object->timeline, index) &&
        frameActionQueue.Add(nullptr, nullptr, object->timeline, index, nullptr, nullptr))
      ++queued;
  }
  if (info.soundSlot >= 0 && button.info.button.soundData && button.movie) {
    uint16_t id = 0;
    SoundInfo sound;
    if (ReadButtonSound(button.info.button.soundData, button.info.button.soundLength, info.soundSlot, &id,
                        &sound)) {
      Character* entry = button.movie->FindCharacter(id);
      if (entry && entry->kind == kCharSound) services->StartSound(*entry, sound);
    }
  }
  return queued;
}

bool DisplayList::TrackButton(DisplayObject* object, bool buttonDown) {
  bool any = false;
  // A second round handles leaving one button and entering the next in one
  // event; it starts untracked, so it cannot lead to a third.
  for (int32_t round = 0; round < 2; ++round) {
    // A disabled button counts as no button, so one disabled while over or down is left on the
    // next call.
    if (object && !services->IsEnabled(*object)) object = nullptr;
    DisplayObject* tracked = trackedButton;
    const int32_t state = tracked ? trackedState : DisplayObject::kButtonUp;
    int32_t transition = -1;
    DisplayObject* subject = tracked;
    switch (state) {
      case DisplayObject::kButtonOver:
        if (object != tracked)
          transition = kOverToIdle;
        else if (buttonDown)
          transition = kOverToDown;
        break;
      case DisplayObject::kButtonDown:
        // A push button keeps the tracking while the pointer is dragged off it, so it can be
        // re-entered or released outside. A menu button lets go at once, which frees the second
        // round to enter its neighbour.
        if (object != tracked)
          transition = TracksAsMenu(tracked) ? kDownToIdleMenu : kDownToOutside;
        else if (!buttonDown)
          transition = kDownToOver;
        break;
      case DisplayObject::kButtonDownOutside:
        if (object != tracked) {
          if (!buttonDown) transition = kOutsideToIdle;
        } else {
          transition = kOutsideToDown;
        }
        break;
      default:
        subject = object;
        // With the mouse already down, only a menu button can be entered.
        if (object && (!buttonDown || TracksAsMenu(object)))
          transition = buttonDown ? kIdleToDownMenu : kIdleToOver;
        break;
    }
    if (transition < 0) return any;
    ButtonTransition(subject, transition);
    any = true;
    // Moving from button A to button B with the mouse up gives over to idle on A, which clears
    // trackedButton, and then idle to over on B in the second round.
    if (trackedButton || !object || round > 0) return any;
  }
  return any;
}
