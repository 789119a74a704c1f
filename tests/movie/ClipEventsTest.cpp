// Clip events: the handler-name table, button-state labels, per-frame run
// limits, key codes, version-6 handler calls and labels, broadcasts, and
// clip-action blocks that lie about their lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "movie/ClipActions.h"
#include "movie/CorePlayer.h"
#include "support/TestHost.h"
#include "tools/moviebuild/ControlTags.h"
#include "tools/moviebuild/MovieBuilder.h"

namespace {

// One record of a clip-action block as the tests describe it. The key is written out just for
// key-press records, so -1 never reaches the data.
struct EventRecord {
  uint32_t flags;
  uint8_t marker;    // the actions are {marker, 0}
  int32_t key = -1;  // key code of a key-press record
};

// Event flags are 16 bits wide before version 6 and 32 bits from then on, low byte first. Flags
// above bit 15, such as key press, are lost in an older block.
void PutFlags(std::vector<uint8_t>& out, uint32_t flags, int version) {
  out.push_back(static_cast<uint8_t>(flags));
  out.push_back(static_cast<uint8_t>(flags >> 8));
  if (version >= 6) {
    out.push_back(static_cast<uint8_t>(flags >> 16));
    out.push_back(static_cast<uint8_t>(flags >> 24));
  }
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A clip-action block: all-events flags, the records, a zero flags value.
std::vector<uint8_t> Block(int version, const std::vector<EventRecord>& records) {
  // The leading value is the union of the records' flags.
  uint32_t all = 0;
  for (const EventRecord& r : records) all |= r.flags;
  std::vector<uint8_t> out;
  PutFlags(out, all, version);
  for (const EventRecord& r : records) {
    PutFlags(out, r.flags, version);
    const bool key = (r.flags & kClipEventKeyPress) != 0;
    // The length counts the key code as well as the two action bytes, hence 3 or 2. A version 6
    // block with one plain record takes 4 + 4 + 4 + 2 + 4 = 18 bytes, with the length at byte 8;
    // the overrun test at the end patches that field.
    PutU32(out, key ? 3 : 2);
    if (key) out.push_back(static_cast<uint8_t>(r.key));
    out.push_back(r.marker);
    out.push_back(0);
  }
  // Zero flags end the list, so the terminator has the width of the flags for that version.
  PutFlags(out, 0, version);
  return out;
}

// A movie of `version` with sprite 1 (frames labelled by `labels`, one frame
// each) placed at depth `depth` for every entry of `placements` (clip actions).
std::vector<uint8_t> MovieWithClips(int version, const std::vector<std::vector<uint8_t>>& placements,
                                    const std::vector<const char*>& labels = {}) {
  // The tags are added in playing order: the sprite is defined first, then placed once per entry
  // at depths 1, 2, 3 and so on, which is how the tests find their clips through ClipAt. The main
  // timeline has two frames.
  MovieBuilder b(static_cast<uint8_t>(version));
  std::vector<MovieBuilder::Tag> tags;
  // Without labels the sprite still needs one frame of its own.
  if (labels.empty()) tags.push_back(MovieBuilder::Tag{kTagShowFrame, {}, false});
  for (const char* label : labels) {
    tags.push_back(MovieBuilder::Tag{kTagFrameLabel, ControlTags::FrameLabel(label), false});
    tags.push_back(MovieBuilder::Tag{kTagShowFrame, {}, false});
  }
  const uint16_t frames = static_cast<uint16_t>(labels.empty() ? 1 : labels.size());
  b.AddTag(kTagDefineSprite, ControlTags::DefineSprite(1, frames, tags));
  uint16_t depth = 1;
  for (const auto& actions : placements) {
    PlaceObject2Fields place;
    place.characterId = 1;
    place.depth = depth++;
    place.clipActions = actions;
    b.AddTag(kTagPlaceObject2, ControlTags::PlaceObject2(place));
  }
  b.ShowFrame();
  b.ShowFrame();
  return b.Build();
}

// Looks among the root movie's direct children and returns null when the depth is empty. The
// timeline has to be looked up again after a clip has been replaced.
Timeline* ClipAt(TestHost& host, int32_t depth) {
  DisplayObject* o = DisplayList::FindChild(host.rootMovie.displayObject, depth);
  return o ? o->timeline : nullptr;
}

// Markers of the action lists queued for a target since the last clear.
std::vector<uint8_t> Ran(TestHost& host, Timeline* target) {
  // Runs what is still queued, then picks out this target's action lists by their first byte. The
  // log is cleared for all targets, so a second call for another clip finds nothing of the same
  // run; tests also call this just to discard earlier output.
  host.DoActions(0);
  std::vector<uint8_t> out;
  for (const TestHost::RanAction& r : host.ran)
    if (r.target == target && r.action) out.push_back(r.action[0]);
  host.ran.clear();
  return out;
}

// The counterpart of Ran() for handler calls, which carry a handler id of 0 or more. It empties
// the same log, so use one of the two for a given run.
std::vector<int32_t> HandlerCalls(TestHost& host, Timeline* target) {
  host.DoActions(0);
  std::vector<int32_t> out;
  for (const TestHost::RanAction& r : host.ran)
    if (r.target == target && r.handlerId >= 0) out.push_back(r.handlerId);
  host.ran.clear();
  return out;
}

// Names 17 and 18 can be read by index but are not found by name, since they belong to text
// fields; the lookup returns -1 for them.
TEST(ClipEventsTest, HandlerNames) {
  const char* expected[19] = {"onLoad",     "onEnterFrame", "onUnload",         "onMouseMove", "onMouseDown",
                              "onMouseUp",  "onKeyDown",    "onKeyUp",          "onData",      "onInitialize",
                              "onPress",    "onRelease",    "onReleaseOutside", "onRollOver",  "onRollOut",
                              "onDragOver", "onDragOut",    "onChanged",        "onScroller"};
  for (int32_t i = 0; i < 19; ++i) {
    EXPECT_STREQ(GetClipEventName(i), expected[i]);
    EXPECT_EQ(ClipEventIndexByName(expected[i]), i <= 16 ? i : -1) << expected[i];
    EXPECT_EQ(IsTextFieldEvent(i), i >= 17);
  }
  EXPECT_EQ(GetClipEventName(19), nullptr);
  EXPECT_EQ(GetClipEventName(-1), nullptr);
  // The lookup ignores case but needs the whole name: "onLoadX" does not match "onLoad".
  EXPECT_EQ(ClipEventIndexByName("ONLOAD"), 0);
  EXPECT_EQ(ClipEventIndexByName("onenterframe"), 1);
  EXPECT_EQ(ClipEventIndexByName("onLoadX"), -1);
  EXPECT_EQ(ClipEventIndexByName(nullptr), -1);
  TestHost host;
  EXPECT_EQ(host.ClipEventIndexByName("OnDragOut"), 16);
}

TEST(ClipEventsTest, LimitsAndLabels) {
  for (int32_t i = 0; i < kClipEventCount; ++i) {
    // Load, enter-frame, unload, data and initialize may run once per frame; the largest 32-bit
    // value amounts to no limit for the rest.
    const bool once = i == 0 || i == 1 || i == 2 || i == 8 || i == 9;
    EXPECT_EQ(ClipEventLimit(i), once ? 1 : 0x7FFFFFFF) << i;
    // The flag of event i is bit i. Zero, or a value with several bits such as 3, has no single
    // index and gives -1.
    EXPECT_EQ(ClipEventIndexOf(1u << i), i);
  }
  EXPECT_EQ(ClipEventIndexOf(0), -1);
  EXPECT_EQ(ClipEventIndexOf(3), -1);
  // The flag is the menu setting and is varied for drag-out, index 16: a menu goes back to "_up"
  // while a plain button stays at "_over". Indexes that are not button events have no label.
  struct Case {
    int32_t index;
    bool flag;
    const char* label;
  } cases[] = {{10, false, "_down"}, {15, false, "_down"}, {11, false, "_over"}, {13, false, "_over"},
               {12, false, "_up"},   {14, false, "_up"},   {16, true, "_up"},    {16, false, "_over"},
               {9, false, nullptr},  {17, false, nullptr}};
  for (const Case& c : cases) {
    const char* got = ButtonStateLabel(c.index, c.flag);
    if (c.label)
      EXPECT_STREQ(got, c.label) << c.index;
    else
      EXPECT_EQ(got, nullptr) << c.index;
  }
}

// The mouse-down record sits in the same block to show that placing the clip picks out the load
// record and does not run the block as a whole.
TEST(ClipEventsTest, LoadRunsWhenTheClipIsPlaced) {
  TestHost host;
  ASSERT_TRUE(
      host.ShowMovie(MovieWithClips(6, {Block(6, {{kClipEventLoad, 0x41}, {kClipEventMouseDown, 0x42}})})));
  Timeline* clip = ClipAt(host, 1);
  ASSERT_NE(clip, nullptr);
  // ShowMovie's frame already ran the queues: look at what ran for the clip.
  std::vector<uint8_t> loads;
  for (const TestHost::RanAction& r : host.ran)
    if (r.target == clip && r.action) loads.push_back(r.action[0]);
  EXPECT_EQ(loads, std::vector<uint8_t>{0x41});
}

TEST(ClipEventsTest, EnterFrameRunsOncePerFrameMouseMoveEveryTime) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(
      MovieWithClips(6, {Block(6, {{kClipEventEnterFrame, 0x11}, {kClipEventMouseMove, 0x12}})})));
  Timeline* clip = ClipAt(host, 1);
  ASSERT_NE(clip, nullptr);
  ClipActionList* list = host.ClipActionsOf(*clip, false);
  ASSERT_NE(list, nullptr);
  // Discards what the first frame ran, so that the markers below come from the direct RunEvent
  // calls.
  Ran(host, clip);
  // A new frame: enter-frame runs once however often it is fired.
  host.frameSerial += 7;
  // RunEvent returns true when it has queued something. The limit is tied to the frame serial, so
  // the second enter-frame under the same serial is refused, while mouse-move passes three times.
  EXPECT_TRUE(list->RunEvent(host, kClipEventEnterFrame, 0, false, false));
  EXPECT_FALSE(list->RunEvent(host, kClipEventEnterFrame, 0, false, false));
  EXPECT_TRUE(list->RunEvent(host, kClipEventMouseMove, 0, false, false));
  EXPECT_TRUE(list->RunEvent(host, kClipEventMouseMove, 0, false, false));
  EXPECT_TRUE(list->RunEvent(host, kClipEventMouseMove, 0, false, false));
  EXPECT_EQ(Ran(host, clip), (std::vector<uint8_t>{0x11, 0x12, 0x12, 0x12}));
  // The next frame of the player lets it run again.
  host.Tick(100);
  host.ran.clear();
  // The tick has already fired enter-frame under its own serial; another step is needed before a
  // direct call may run it again.
  ++host.frameSerial;
  EXPECT_TRUE(list->RunEvent(host, kClipEventEnterFrame, 0, false, false));
  EXPECT_EQ(Ran(host, clip), std::vector<uint8_t>{0x11});
}

// Here the player's own frame step fires the event, not a direct call, and one tick must give
// exactly one run.
TEST(ClipEventsTest, FrameStepFiresEnterFrameOnce) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(MovieWithClips(6, {Block(6, {{kClipEventEnterFrame, 0x11}})})));
  Timeline* clip = ClipAt(host, 1);
  ASSERT_NE(clip, nullptr);
  host.ran.clear();
  host.Tick(100);
  std::vector<uint8_t> got;
  for (const TestHost::RanAction& r : host.ran)
    if (r.target == clip && r.action) got.push_back(r.action[0]);
  EXPECT_EQ(got, std::vector<uint8_t>{0x11});
}

// The third argument of RunEvent is the key code, and a record runs when its stored code is equal.
// The key-down record must stay quiet on key-press events, and code 65, which no record has,
// returns false.
TEST(ClipEventsTest, KeyPressRecordsMatchTheirKeyCode) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(MovieWithClips(6, {Block(6, {{kClipEventKeyPress, 0x21, 13},
                                                          {kClipEventKeyPress, 0x22, 32},
                                                          {kClipEventKeyDown, 0x23}})})));
  Timeline* clip = ClipAt(host, 1);
  ASSERT_NE(clip, nullptr);
  ClipActionList* list = host.ClipActionsOf(*clip, false);
  ASSERT_NE(list, nullptr);
  Ran(host, clip);
  EXPECT_TRUE(list->RunEvent(host, kClipEventKeyPress, 13, false, false));
  EXPECT_EQ(Ran(host, clip), std::vector<uint8_t>{0x21});
  EXPECT_TRUE(list->RunEvent(host, kClipEventKeyPress, 32, false, false));
  EXPECT_EQ(Ran(host, clip), std::vector<uint8_t>{0x22});
  EXPECT_FALSE(list->RunEvent(host, kClipEventKeyPress, 65, false, false));
  EXPECT_TRUE(Ran(host, clip).empty());
}

TEST(ClipEventsTest, KeyPressDoesNotCallOnChanged) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(MovieWithClips(6, {Block(6, {{kClipEventKeyPress, 0x21, 13}})})));
  Timeline* clip = ClipAt(host, 1);
  ASSERT_NE(clip, nullptr);
  // Key press is flag bit 17, and index 17 in the handler table is onChanged. Turning the flag
  // into a handler index without an exception would call the wrong handler.
  host.handlers.insert({clip, kOnChangedIndex});
  // The clip gets the focus so that a missing focus cannot be the reason for the absent call.
  host.keyFocus = clip;
  ClipActionList* list = host.ClipActionsOf(*clip, false);
  ASSERT_NE(list, nullptr);
  HandlerCalls(host, clip);
  list->RunEvent(host, kClipEventKeyPress, 13, false, false);
  EXPECT_TRUE(HandlerCalls(host, clip).empty());
}

// Handlers 4 and 10 are registered and the button labels exist, yet version 5 must use neither.
// The mouse-down runs its record with no handler call, and the press, which has no record, leaves
// the clip at frame 0.
TEST(ClipEventsTest, Version5RunsOnlyClipActionRecords) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(
      MovieWithClips(5, {Block(5, {{kClipEventMouseDown, 0x31}})}, {"_up", "_over", "_down"})));
  Timeline* clip = ClipAt(host, 1);
  ASSERT_NE(clip, nullptr);
  host.handlers.insert({clip, 4});
  host.handlers.insert({clip, 10});
  ClipActionList* list = host.ClipActionsOf(*clip, false);
  ASSERT_NE(list, nullptr);
  host.DoActions(0);
  host.ran.clear();
  list->RunEvent(host, kClipEventMouseDown, 0, false, false);
  list->RunEvent(host, kClipEventPress, 0, false, false);
  host.DoActions(0);
  ASSERT_EQ(host.ran.size(), 1u);
  EXPECT_EQ(host.ran[0].action[0], 0x31);
  EXPECT_EQ(host.ran[0].handlerId, -1);
  EXPECT_EQ(clip->currentFrame, 0);  // no button labels below version 6
}

// Frames count from 0 in label order: "_up" 0, "_over" 1, "_down" 2. The block has no press
// record, so the press is answered by the label and the handler alone.
TEST(ClipEventsTest, Version6ButtonClipGoesToItsStateLabels) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(
      MovieWithClips(6, {Block(6, {{kClipEventMouseMove, 0x51}})}, {"_up", "_over", "_down"})));
  Timeline* clip = ClipAt(host, 1);
  ASSERT_NE(clip, nullptr);
  host.handlers.insert({clip, 10});  // onPress
  ClipActionList* list = host.ClipActionsOf(*clip, false);
  ASSERT_NE(list, nullptr);
  HandlerCalls(host, clip);
  EXPECT_TRUE(list->RunEvent(host, kClipEventPress, 0, false, false));
  EXPECT_EQ(clip->currentFrame, 2);  // "_down"
  EXPECT_EQ(HandlerCalls(host, clip), std::vector<int32_t>{10});
  // The label change does not depend on a handler: release has none here and still moves the clip.
  list->RunEvent(host, kClipEventRelease, 0, false, false);
  EXPECT_EQ(clip->currentFrame, 1);               // "_over"
  EXPECT_TRUE(HandlerCalls(host, clip).empty());  // no onRelease handler
  // The fourth argument says that the clip is tracked as a menu; with false, drag-out would lead
  // to "_over".
  list->RunEvent(host, kClipEventDragOut, 0, true, false);
  EXPECT_EQ(clip->currentFrame, 0);  // "_up" as a menu
}

// The same key-down event is sent twice, and the focus is the one thing that changes in between.
// Index 6 is onKeyDown.
TEST(ClipEventsTest, KeyHandlersNeedTheFocus) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(MovieWithClips(6, {Block(6, {{kClipEventMouseMove, 0x51}})})));
  Timeline* clip = ClipAt(host, 1);
  ASSERT_NE(clip, nullptr);
  host.handlers.insert({clip, 6});
  ClipActionList* list = host.ClipActionsOf(*clip, false);
  ASSERT_NE(list, nullptr);
  HandlerCalls(host, clip);
  list->RunEvent(host, kClipEventKeyDown, 0, false, false);
  EXPECT_TRUE(HandlerCalls(host, clip).empty());
  host.keyFocus = clip;
  list->RunEvent(host, kClipEventKeyDown, 0, false, false);
  EXPECT_EQ(HandlerCalls(host, clip), std::vector<int32_t>{6});
}

TEST(ClipEventsTest, QueuesByEventKind) {
  TestHost host;
  ASSERT_TRUE(
      host.ShowMovie(MovieWithClips(6, {Block(6, {{kClipEventData, 0x61}, {kClipEventMouseUp, 0x62}})})));
  Timeline* clip = ClipAt(host, 1);
  ClipActionList* list = host.ClipActionsOf(*clip, false);
  ASSERT_NE(list, nullptr);
  host.DoActions(0);
  host.ran.clear();
  list->RunEvent(host, kClipEventMouseUp, 0, false, true);  // late: the construct queue
  list->RunEvent(host, kClipEventData, 0, false, false);
  host.DoActions(0);
  ASSERT_EQ(host.ran.size(), 2u);
  // The queue numbers are checked because the run order alone proves little: the mouse-up was also
  // fired first.
  EXPECT_EQ(host.ran[0].queue, 1);
  EXPECT_EQ(host.ran[0].action[0], 0x62);
  EXPECT_EQ(host.ran[1].queue, 2);
}

// Two of the three clips have a record for the event. Passing true makes the broadcast run the
// queues itself, which the count of DoActions calls shows.
TEST(ClipEventsTest, BroadcastReachesEveryClipAndRunsNow) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(
      MovieWithClips(6, {Block(6, {{kClipEventMouseDown, 0x71}}), Block(6, {{kClipEventMouseDown, 0x72}}),
                         Block(6, {{kClipEventMouseUp, 0x73}})})));
  host.ran.clear();
  const int32_t calls = host.doActionsCalls;
  EXPECT_TRUE(host.BroadcastEvent(kClipEventMouseDown, true));
  EXPECT_EQ(host.doActionsCalls, calls + 1);
  std::vector<uint8_t> got;
  for (const TestHost::RanAction& r : host.ran)
    if (r.action) got.push_back(r.action[0]);
  // Sorting keeps the test independent of the order in which the clips are visited.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<uint8_t>{0x71, 0x72}));
  // No clip has a key-up record, so nothing is queued, the result is false and the queues are not
  // run.
  EXPECT_FALSE(host.BroadcastEvent(kClipEventKeyUp, true));
  EXPECT_EQ(host.doActionsCalls, calls + 1);
}

// The settings panel is up and owns the clip at depth 2.
class ModalHost : public TestHost {
 public:
  bool ModalOverlayUp() override { return true; }
  bool BelongsToModalOverlay(Timeline& t) override { return &t == panel; }
  // It can be set only once the movie is shown, because the clip does not exist before that; while
  // it is null, no timeline counts as part of the overlay.
  Timeline* panel = nullptr;
};

// Both clips have the same two kinds of record, so what runs depends on the overlay alone: the
// mouse-down gives 0x72 from the panel's clip, and the data event runs in both.
TEST(ClipEventsTest, MouseAndKeyEventsStayInsideTheModalOverlay) {
  ModalHost host;
  ASSERT_TRUE(
      host.ShowMovie(MovieWithClips(6, {Block(6, {{kClipEventMouseDown, 0x71}, {kClipEventData, 0x74}}),
                                        Block(6, {{kClipEventMouseDown, 0x72}, {kClipEventData, 0x75}})})));
  host.panel = ClipAt(host, 2);
  ASSERT_NE(host.panel, nullptr);
  host.ran.clear();
  EXPECT_TRUE(host.BroadcastEvent(kClipEventMouseDown, true));
  ASSERT_EQ(host.ran.size(), 1u);
  EXPECT_EQ(host.ran[0].action[0], 0x72);
  host.ran.clear();
  // Other events reach every clip.
  EXPECT_TRUE(host.BroadcastEvent(kClipEventData, true));
  EXPECT_EQ(host.ran.size(), 2u);
}

TEST(ClipEventsTest, ClipActionsMoveToAMovieLoadedIntoTheClip) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(MovieWithClips(6, {Block(6, {{kClipEventMouseDown, 0x71}})})));
  Timeline* clip = ClipAt(host, 1);
  ASSERT_NE(clip, nullptr);
  MovieTimeline* movie = host.NewMovieForClip(clip);
  ASSERT_NE(movie, nullptr);
  // The list is looked up through the new movie's timeline. Mask and owner are checked separately:
  // the records must have come along, and the list must name the movie as its owner, no longer the
  // clip.
  ClipActionList* list = host.ClipActionsOf(*movie, false);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->EventMask(), kClipEventMouseDown);
  EXPECT_EQ(list->Owner(), movie);
}

TEST(ClipEventsTest, ClipActionsMoveToTheEmptyClipThatReplacesIt) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(MovieWithClips(6, {Block(6, {{kClipEventMouseDown, 0x71}})})));
  Timeline* clip = ClipAt(host, 1);
  ASSERT_NE(clip, nullptr);
  host.rootMovie.ReplaceWithEmptyClip(clip, true);
  Timeline* empty = ClipAt(host, 1);
  // The old pointer is not used after the replacement; the depth is looked up afresh to reach the
  // new clip.
  ASSERT_NE(empty, nullptr);
  ASSERT_NE(empty->displayObject->character, nullptr);
  EXPECT_EQ(empty->displayObject->character->id, kCharIdEmptyClip);
  ClipActionList* list = host.ClipActionsOf(*empty, false);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->EventMask(), kClipEventMouseDown);
  EXPECT_EQ(list->Owner(), empty);
  host.ran.clear();
  // The broadcast shows that the moved list is still reached and that its actions now run for the
  // new clip.
  EXPECT_TRUE(host.BroadcastEvent(kClipEventMouseDown, true));
  EXPECT_EQ(Ran(host, empty), std::vector<uint8_t>{0x71});
}

TEST(ClipEventsTest, ButtonLikeClipsAndLoadActions) {
  TestHost host;
  ASSERT_TRUE(
      host.ShowMovie(MovieWithClips(6, {Block(6, {{kClipEventRollOver, 0x81}}),
                                        Block(6, {{kClipEventLoad, 0x82}, {kClipEventUnload, 0x83}})})));
  DisplayObject* a = DisplayList::FindChild(host.rootMovie.displayObject, 1);
  DisplayObject* b = DisplayList::FindChild(host.rootMovie.displayObject, 2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // A roll-over record is enough to make a clip behave like a button; load and unload records are
  // not.
  EXPECT_TRUE(IsButtonLikeClip(a));
  EXPECT_FALSE(IsButtonLikeClip(b));
  EXPECT_EQ(ObjectVersion(a), 6);
  // For a clip with a timeline of its own, the result is that timeline and not the one of the
  // movie around it.
  EXPECT_EQ(GetParentTimeline(a), a->timeline);
  EXPECT_FALSE(TrackAsMenu(a));
  EXPECT_TRUE(ClipBooleanMember(a, "enabled", true));
  ClipActionList* list = host.ClipActionsOf(*b->timeline, false);
  ASSERT_NE(list, nullptr);
  // Given no action pointer, the index decides: 0 for load and 2 for unload count as load actions,
  // 5 for mouse-up does not.
  EXPECT_TRUE(list->IsLoadAction(nullptr, 0));
  EXPECT_TRUE(list->IsLoadAction(nullptr, 2));
  EXPECT_FALSE(list->IsLoadAction(nullptr, 5));
  static const uint8_t other[] = {0x82, 0};
  // These are the same bytes as the load record's actions but at another address, so actions are
  // recognised by where they lie and not by what they contain.
  EXPECT_FALSE(list->IsLoadAction(other, -1));
  EXPECT_EQ(list->EventMask(), kClipEventLoad | kClipEventUnload);
}

TEST(ClipEventsTest, RecordsThatOverrunTheirBlockEndTheWalk) {
  TestHost host;
  ASSERT_TRUE(host.ShowMovie(MovieWithClips(6, {Block(6, {{kClipEventMouseDown, 0x91}})})));
  Timeline* clip = ClipAt(host, 1);
  ASSERT_NE(clip, nullptr);
  // This list is built by hand on the clip's timeline, so it holds just the malformed blocks and
  // not the well-formed one from the movie.
  ClipActionList list(clip);
  // A record claiming 1000 bytes in an exactly sized block, then one cut in
  // the middle of its length field, then a key press with no room for its code.
  std::vector<uint8_t> liar = Block(6, {{kClipEventMouseDown, 0x92}});
  // The length follows two 4-byte flags values; 0xE8 and 0x03 make 0x03E8, or 1000.
  liar[8] = 0xE8;
  liar[9] = 0x03;
  // Bit 4 is mouse-down, so this record matches the event, but just two of the four bytes of its
  // length are there.
  std::vector<uint8_t> cut = {0x10, 0, 0, 0, 0x10, 0, 0, 0, 5, 0};
  // Key press is bit 17, set by the 2 in the third byte. The length is 0, so the record has no
  // place for the key code that its flag calls for.
  std::vector<uint8_t> keyless = {0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0};
  // The blocks get heap buffers of their own, where a memory checker can notice a read past the
  // end. They stay allocated until the last RunEvent call has walked them.
  auto* a = new std::vector<uint8_t>(liar);
  auto* b = new std::vector<uint8_t>(cut);
  auto* c = new std::vector<uint8_t>(keyless);
  // A block is accepted as soon as its leading flags fit, which takes 4 bytes in version 6; a bad
  // record is met later, when RunEvent walks the block.
  ASSERT_TRUE(list.AddBlock(a->data(), static_cast<uint32_t>(a->size()), 6));
  ASSERT_TRUE(list.AddBlock(b->data(), static_cast<uint32_t>(b->size()), 6));
  ASSERT_TRUE(list.AddBlock(c->data(), static_cast<uint32_t>(c->size()), 6));
  EXPECT_FALSE(list.AddBlock(c->data(), 3, 6));  // no room for the all-events flags
  host.DoActions(0);
  host.ran.clear();
  // Both the overlong and the cut record match mouse-down, so false means that neither was queued.
  // The key press with code 0 must not match the record whose code is absent.
  EXPECT_FALSE(list.RunEvent(host, kClipEventMouseDown, 0, false, false));
  EXPECT_FALSE(list.RunEvent(host, kClipEventKeyPress, 0, false, false));
  delete a;
  delete b;
  delete c;
}

}  // namespace
