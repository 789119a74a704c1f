// Buttons: state records, transitions with their condition actions, handler
// calls and sounds, and the tracking of mouse sequences.
#include "movie/ButtonRecord.h"

#include <gtest/gtest.h>

#include <vector>

#include "StageFixture.h"

using stage_test::StageFixture;

namespace {

// Writes the low byte first, the byte order of SWF integers.
void U16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// One state record with an identity matrix (and an identity colour transform
// with alpha for DefineButton2).
void Record(std::vector<uint8_t>& out, uint8_t mask, uint16_t id, uint16_t layer, bool withCxform) {
  // The mask has one bit per state: 1 up, 2 over, 4 down, 8 hit. A record takes 7 bytes with the
  // colour transform and 6 without; the malformed-data test below cuts its body by these sizes.
  out.push_back(mask);
  U16(out, id);
  U16(out, layer);
  out.push_back(0x00);  // MATRIX: no scale, no rotate, 0 translate bits
  if (withCxform) out.push_back(0x00);
}

// Up, over, down and hit records showing characters 10..13 at layer 1.
std::vector<uint8_t> StateRecords(bool withCxform) {
  std::vector<uint8_t> out;
  Record(out, 1, 10, 1, withCxform);
  Record(out, 2, 11, 1, withCxform);
  Record(out, 4, 12, 1, withCxform);
  Record(out, 8, 13, 1, withCxform);
  return out;
}

// A DefineButton2 body after the id: one condition list per transition
// 0..8 whose actions are a marker base + transition.
std::vector<uint8_t> Button2(bool menu, uint8_t markerBase) {
  // The body is a flags byte, a 16-bit offset to the condition lists, the records, a zero byte
  // that ends them, and the lists.
  std::vector<uint8_t> records = StateRecords(true);
  std::vector<uint8_t> out;
  out.push_back(menu ? 1 : 0);
  // The offset counts from its own position: 2 bytes for itself, 28 for four records and 1 for the
  // end byte make 31, so the lists start at byte 32 of the body.
  U16(out, static_cast<uint16_t>(2 + records.size() + 1));
  out.insert(out.end(), records.begin(), records.end());
  out.push_back(0);
  for (int t = 0; t <= 8; ++t) {
    // A list is 7 bytes long: size, condition and three action bytes. A size of 0 marks the last
    // list, which runs to the end of the body.
    U16(out, t == 8 ? 0 : 7);
    // Bit t of the condition selects transition t.
    U16(out, static_cast<uint16_t>(1u << t));
    out.push_back(0x88);
    // Markers() reads this second action byte to tell which list was queued.
    out.push_back(static_cast<uint8_t>(markerBase + t));
    out.push_back(0);
  }
  return out;
}

// A stage with shapes 10..13 for the button states to show. It owns the button bodies, because the
// characters refer to their bytes by pointer.
struct ButtonStage : StageFixture {
  std::vector<std::vector<uint8_t>> bodies;
  explicit ButtonStage(int32_t version) : StageFixture(version) {
    bodies.reserve(16);  // entries point into the bodies
    for (uint16_t id = 10; id <= 13; ++id) Define(id, kCharShape);
  }
  // Stores the body before taking its address, so the character's data lives as long as the
  // fixture. The tag code tells the two button layouts apart, so it has to match the way the body
  // was built.
  Character* DefineButton(uint16_t id, std::vector<uint8_t> body, int32_t tagCode = kTagDefineButton2) {
    bodies.push_back(std::move(body));
    Character* c = Define(id, kCharButton);
    c->tagCode = static_cast<uint8_t>(tagCode);
    c->data = bodies.back().data();
    c->dataLength = static_cast<uint32_t>(bodies.back().size());
    return c;
  }
  // Reads the queue without draining it, so markers add up in queue order over a whole test.
  // Entries without an action list, such as handler calls, are passed over.
  std::vector<int32_t> Markers() const {
    std::vector<int32_t> out;
    for (QueuedAction* a = list.frameActionQueue.Head(); a; a = a->next) {
      if (a->action && a->actionEnd - a->action >= 2) out.push_back(a->action[1]);
    }
    return out;
  }
  // Gives the character ids of the button's direct children in sibling order, which shows what the
  // current state has placed.
  static std::vector<uint32_t> Shown(DisplayObject* button) {
    std::vector<uint32_t> out;
    for (DisplayObject* c = button->firstChild; c; c = c->nextSibling) out.push_back(c->character->id);
    return out;
  }
};

// One mouse sample: whether the pointer is over the button, and whether the mouse button is held
// down.
struct MouseEvent {
  bool over;
  bool down;
};

TEST(ButtonTest, StateRecordsFollowTheState) {
  ButtonStage s(6);
  s.DefineButton(3, Button2(false, 0));
  DisplayObject* b = s.Place(3, 5);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->buttonState, DisplayObject::kButtonUp);
  EXPECT_EQ(ButtonStage::Shown(b), std::vector<uint32_t>{10});
  EXPECT_EQ(b->firstChild->depth, 6);  // layer + the button's depth
  // Indexed by state number, with slot 0 as padding. State 4 shows the over record again, and
  // character 13 of the hit record is shown in none of the four states.
  const uint32_t shown[] = {0, 10, 11, 12, 11};
  for (int32_t state : {2, 3, 4, 1}) {
    s.list.SetButtonState(b, state);
    EXPECT_EQ(ButtonStage::Shown(b), std::vector<uint32_t>{shown[state]});
  }
}

// Buttons 20 and 21 show each other and button 22 shows itself. Without the skip, placing one of
// them would nest without end. Button 20 still shows 21; the chain stops where 21 would show its
// parent 20.
TEST(ButtonTest, StatesThatShowTheButtonOrItsParentsAreSkipped) {
  ButtonStage s(6);
  auto showing = [](uint16_t id) {
    std::vector<uint8_t> records;
    Record(records, 1, id, 1, true);
    std::vector<uint8_t> out{0};
    U16(out, 0);  // no condition actions
    out.insert(out.end(), records.begin(), records.end());
    out.push_back(0);
    return out;
  };
  s.DefineButton(20, showing(21));
  s.DefineButton(21, showing(20));
  s.DefineButton(22, showing(22));
  DisplayObject* a = s.Place(20, 1);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(ButtonStage::Shown(a), std::vector<uint32_t>{21});
  EXPECT_TRUE(ButtonStage::Shown(a->firstChild).empty());
  DisplayObject* self = s.Place(22, 3);
  ASSERT_NE(self, nullptr);
  EXPECT_TRUE(ButtonStage::Shown(self).empty());
}

// The marker base is 0, so the queued markers are the transition numbers themselves. A press that
// began elsewhere gives a plain button no transition when it is dragged in, whereas a menu button
// reacts with 7 and, on leaving, with 8.
TEST(ButtonTest, MouseSequences) {
  struct Case {
    const char* name;
    bool menu;
    std::vector<MouseEvent> events;
    std::vector<int32_t> transitions;
    int32_t finalState;
  } cases[] = {
      {"roll over and out", false, {{true, false}, {false, false}}, {0, 1}, 1},
      {"press and release inside", false, {{true, false}, {true, true}, {true, false}}, {0, 2, 3}, 2},
      {"release outside",
       false,
       {{true, false}, {true, true}, {false, true}, {false, false}},
       {0, 2, 4, 6},
       1},
      {"drag out and back",
       false,
       {{true, false}, {true, true}, {false, true}, {true, true}, {true, false}},
       {0, 2, 4, 5, 3},
       2},
      {"pressed elsewhere, then over", false, {{false, true}, {true, true}}, {}, 1},
      {"menu pressed over and dragged out", true, {{true, true}, {false, true}}, {7, 8}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh stage per case starts with an empty queue and no tracked button.
    ButtonStage s(6);
    s.DefineButton(3, Button2(c.menu, 0));
    DisplayObject* b = s.Place(3, 5);
    // A null button stands for a pointer that is over no button.
    for (const MouseEvent& e : c.events) s.list.TrackButton(e.over ? b : nullptr, e.down);
    EXPECT_EQ(s.Markers(), c.transitions);
    EXPECT_EQ(b->buttonState, c.finalState);
    // Every action of a button runs for the timeline that shows it.
    for (QueuedAction* a = s.list.frameActionQueue.Head(); a; a = a->next) EXPECT_EQ(a->target, &s.movie);
  }
}

// Moving straight from one button to the other queues the old one's roll-out before the new one's
// roll-over: 0 and 1 from the first, then 20 + 0 from the second. Reporting the same button and
// mouse state again changes nothing and returns false.
TEST(ButtonTest, LeavingOneButtonEntersTheNext) {
  ButtonStage s(6);
  s.DefineButton(3, Button2(false, 0));
  s.DefineButton(4, Button2(false, 20));
  DisplayObject* a = s.Place(3, 5);
  DisplayObject* b = s.Place(4, 8);
  EXPECT_TRUE(s.list.TrackButton(a, false));
  EXPECT_TRUE(s.list.TrackButton(b, false));
  EXPECT_EQ(s.Markers(), (std::vector<int32_t>{0, 1, 20}));
  EXPECT_EQ(s.list.trackedButton, b);
  EXPECT_FALSE(s.list.TrackButton(b, false));
}

// All three entry points are tried, since tracking, setting a state and running a transition could
// each bypass the check. The button keeps its up state and does not become the tracked one.
TEST(ButtonTest, DisabledButtonShowsUpAndRunsNothing) {
  ButtonStage s(6);
  s.DefineButton(3, Button2(false, 0));
  DisplayObject* b = s.Place(3, 5);
  s.services.disabled.push_back(b);
  EXPECT_FALSE(s.list.TrackButton(b, false));
  s.list.SetButtonState(b, 2);
  s.list.ButtonTransition(b, kOverToDown);
  EXPECT_EQ(b->buttonState, DisplayObject::kButtonUp);
  EXPECT_EQ(ButtonStage::Shown(b), std::vector<uint32_t>{10});
  EXPECT_TRUE(s.Markers().empty());
  EXPECT_EQ(s.list.trackedButton, nullptr);
}

// Removing the object clears the tracked pointer but must keep the tracked state, so that the same
// character placed again at that depth picks up the press. The markers are 0, 2, 3, with no second
// roll-over for the new object.
TEST(ButtonTest, TrackedStateSurvivesReplacement) {
  ButtonStage s(6);
  s.DefineButton(3, Button2(false, 0));
  DisplayObject* b = s.Place(3, 5);
  s.list.TrackButton(b, false);
  s.list.TrackButton(b, true);
  ASSERT_EQ(s.list.trackedState, DisplayObject::kButtonDown);
  s.list.RemoveObject(s.level, 5);
  EXPECT_EQ(s.list.trackedButton, nullptr);
  DisplayObject* again = s.Place(3, 5);
  EXPECT_EQ(s.list.trackedButton, again);
  EXPECT_EQ(again->buttonState, DisplayObject::kButtonDown);
  EXPECT_EQ(ButtonStage::Shown(again), std::vector<uint32_t>{12});
  s.list.TrackButton(again, false);
  EXPECT_EQ(s.Markers(), (std::vector<int32_t>{0, 2, 3}));
}

TEST(ButtonTest, HandlerCallsFromVersion6) {
  for (int32_t version : {5, 6}) {
    SCOPED_TRACE(version);
    ButtonStage s(version);
    s.DefineButton(3, Button2(false, 0));
    DisplayObject* b = s.Place(3, 5);
    s.services.handledEventIndexes = {10};  // onPress
    // This transition has no handler registered, so it must queue no call; the count below rests
    // on the press alone.
    s.list.ButtonTransition(b, kIdleToOver);
    s.list.ButtonTransition(b, kOverToDown);
    int32_t handlers = 0;
    for (QueuedAction* a = s.list.frameActionQueue.Head(); a; a = a->next) {
      // A negative handler id marks an entry that carries an action list instead of a handler
      // call.
      if (a->handlerId < 0) continue;
      ++handlers;
      EXPECT_EQ(a->handlerId, 10);
      // A handler call goes to the button's own timeline, while its action lists go to the
      // timeline that shows it. The button has a timeline of its own from version 6 on.
      EXPECT_EQ(a->target, b->timeline);
      EXPECT_EQ(a->action, nullptr);
    }
    EXPECT_EQ(handlers, version >= 6 ? 1 : 0);
    EXPECT_EQ(b->HasOwnTimeline(), version >= 6);
  }
}

// A sprite that acts as a button has no condition lists; the same tracking calls raise clip events
// on its timeline instead. The flags are 1 << 13 and 1 << 10, matching roll-over and press.
TEST(ButtonTest, SpriteActingAsButtonFiresClipEvents) {
  ButtonStage s(6);
  s.Define(2, kCharSprite);
  DisplayObject* clip = s.Place(2, 4);
  s.services.buttonSprites.push_back(clip);
  // Drops events from placing the clip, so that the count of two covers the mouse events alone.
  s.services.clipEvents.clear();
  EXPECT_TRUE(s.list.TrackButton(clip, false));
  s.list.TrackButton(clip, true);
  ASSERT_EQ(s.services.clipEvents.size(), 2u);
  EXPECT_EQ(s.services.clipEvents[0].first, clip->timeline);
  EXPECT_EQ(s.services.clipEvents[0].second, 0x2000u);  // rollOver
  EXPECT_EQ(s.services.clipEvents[1].second, 0x400u);   // press
}

TEST(ButtonTest, Sounds) {
  ButtonStage s(6);
  Character* button = s.DefineButton(3, Button2(false, 0));
  s.Define(20, kCharSound);
  s.Define(21, kCharSound);
  // Slots: over->idle none, idle->over 20 looping 3 times, over->down none,
  // down->over 21.
  const std::vector<uint8_t> sounds = {0, 0, 20, 0, 0x04, 3, 0, 0, 0, 21, 0, 0x00};
  button->info.button.soundData = sounds.data();
  button->info.button.soundLength = static_cast<uint32_t>(sounds.size());
  DisplayObject* b = s.Place(3, 5);
  s.list.TrackButton(b, false);
  s.list.TrackButton(b, true);
  // Of the three events, the press hits the empty slot, which leaves two sounds.
  s.list.TrackButton(b, false);
  ASSERT_EQ(s.services.sounds.size(), 2u);
  EXPECT_EQ(s.services.sounds[0].first, 20u);
  EXPECT_EQ(s.services.sounds[0].second.loopCount, 3);
  EXPECT_EQ(s.services.sounds[1].first, 21u);
}

// Slot 0 holds id 0, which means no sound. Slot 1 has just one of its two id bytes, and the later
// slots lie beyond the data, so the reader must return false for all four.
TEST(ButtonTest, CutOffSoundSlotsStartNothing) {
  const std::vector<uint8_t> sounds = {0, 0, 20};
  uint16_t id = 0;
  SoundInfo info;
  for (int32_t slot = 0; slot < 4; ++slot) EXPECT_FALSE(ReadButtonSound(sounds.data(), 3, slot, &id, &info));
}

TEST(ButtonTest, DefineButtonRunsActionsOnRelease) {
  ButtonStage s(5);
  std::vector<uint8_t> body = StateRecords(false);
  // The older layout has no offset and no conditions: after the zero byte that ends the records,
  // the actions run to the end of the body.
  body.push_back(0);
  body.insert(body.end(), {0x88, 3, 0});
  s.DefineButton(3, body, kTagDefineButton);
  DisplayObject* b = s.Place(3, 5);
  EXPECT_EQ(ButtonStage::Shown(b), std::vector<uint32_t>{10});
  for (MouseEvent e : {MouseEvent{true, false}, {true, true}, {true, false}})
    s.list.TrackButton(e.over ? b : nullptr, e.down);
  // Three mouse events give one marker: the actions run on the step from down to over.
  EXPECT_EQ(s.Markers(), std::vector<int32_t>{3});
  EXPECT_EQ(s.list.frameActionQueue.Head()->actionEnd, s.bodies.back().data() + s.bodies.back().size());
}

TEST(ButtonTest, MalformedDefinitionsStopAtTheirEnd) {
  ButtonStage s(6);
  // A condition list whose size runs past the definition.
  std::vector<uint8_t> body = Button2(false, 0);
  // The offset is relative to byte 1, hence the added 1: 1 + 31 is 32.
  const size_t listsStart = 1 + (body[1] | body[2] << 8);
  body.resize(listsStart + 7 + 7);
  // Just 7 bytes remain for this list, so the walk must end here. The first list is complete and
  // still runs on roll-over.
  body[listsStart + 7] = 200;  // second list claims 200 bytes
  s.DefineButton(3, body);
  DisplayObject* b = s.Place(3, 5);
  s.list.TrackButton(b, false);
  s.list.TrackButton(b, true);
  EXPECT_EQ(s.Markers(), std::vector<int32_t>{0});
  // Records cut off in the middle: the complete ones are shown.
  std::vector<uint8_t> cut = Button2(false, 0);
  // Three header bytes, one whole record of 7 bytes, and 4 bytes of the next. The up state finds
  // its record; the over state, whose record is the cut one, shows nothing.
  cut.resize(3 + 7 + 4);
  cut[1] = 0;
  cut[2] = 0;  // no actions: the records run to the end
  s.DefineButton(4, cut);
  DisplayObject* c = s.Place(4, 9);
  EXPECT_EQ(ButtonStage::Shown(c), std::vector<uint32_t>{10});
  s.list.SetButtonState(c, 2);
  EXPECT_TRUE(ButtonStage::Shown(c).empty());
  // An action offset beyond the data.
  std::vector<uint8_t> far = Button2(false, 0);
  // Together the two bytes give 0x7FFF, or 32767, far more than the length of the body.
  far[1] = 0xFF;
  far[2] = 0x7F;
  s.DefineButton(5, far);
  DisplayObject* d = s.Place(5, 12);
  s.list.frameActionQueue.Clear();
  s.list.ButtonTransition(d, kIdleToOver);
  EXPECT_TRUE(s.Markers().empty());
}

}  // namespace
