// The display-object tree: placement by depth, names, modification, removal
// with pending unloads, depth swaps and the rewind merge.
#include "movie/DisplayList.h"

#include <gtest/gtest.h>

#include "StageFixture.h"
#include "tools/moviebuild/ControlTags.h"
#include "tools/moviebuild/MovieBuilder.h"

using stage_test::StageFixture;

namespace {

// Exercises a display list through a small stage: a test builds a fixture for one version number,
// defines characters by id, places them at depths, then inspects the sibling chain, object fields
// and queues. The chain runs in ascending depth, and a removed clip that still has unload work
// stays in it under a negative depth until a forced flush. A rewind is a bracket: BeginRewind sets
// the old children aside, placements replay them, and EndRewind merges both sets. A services
// double records what the list reports and decides which timelines have event handlers, so tests
// fill or clear its vectors before the step they check.
TEST(DisplayListTest, PlacesInDepthOrder) {
  StageFixture s(6);
  s.Define(1, kCharShape);
  for (int32_t depth : {5, 1, 3}) ASSERT_NE(s.Place(1, depth), nullptr);
  EXPECT_EQ(StageFixture::Depths(s.level), (std::vector<int32_t>{1, 3, 5}));
}

TEST(DisplayListTest, TakenDepthByVersion) {
  {
    StageFixture s(5);
    s.Define(1, kCharShape);
    DisplayObject* first = s.Place(1, 2);
    DisplayObject* second = s.Place(1, 2);
    ASSERT_NE(second, nullptr);
    // Version 5 accepts a second object at a taken depth and links it in front of the first. The
    // version 6 case below returns null and leaves the chain at one object.
    EXPECT_EQ(StageFixture::Children(s.level), (std::vector<DisplayObject*>{second, first}));
  }
  {
    StageFixture s(6);
    s.Define(1, kCharShape);
    ASSERT_NE(s.Place(1, 2), nullptr);
    EXPECT_EQ(s.Place(1, 2), nullptr);
    EXPECT_EQ(StageFixture::Depths(s.level).size(), 1u);
  }
}

TEST(DisplayListTest, RefusesNegativeDepths) {
  StageFixture s(5);
  s.Define(1, kCharShape);
  // Version 5 is the lenient one about taken depths, yet it refuses this too. Negative depths are
  // where removal parks clips that still have to unload.
  EXPECT_EQ(s.Place(1, -1), nullptr);
  EXPECT_EQ(s.level->firstChild, nullptr);
}

TEST(DisplayListTest, InstanceNames) {
  StageFixture s(6);
  s.Define(1, kCharShape);
  s.Define(2, kCharSprite);
  s.Define(3, kCharButton);
  DisplayObject* sprite = s.Place(2, 1);
  DisplayObject* shape = s.Place(1, 2);
  DisplayObject* button = s.Place(3, 3);
  DisplayObject* named = s.Place(2, 4, nullptr, "hero");
  EXPECT_STREQ(sprite->name, "instance1");
  EXPECT_EQ(shape->name, nullptr);
  EXPECT_STREQ(button->name, "instance2");
  EXPECT_STREQ(named->name, "hero");
  // The counter moves only when a name is generated: the first sprite takes 1 and the button takes
  // 2. The shape stays unnamed and "hero" uses up no number, so placement order decides which
  // number an object gets.
  EXPECT_EQ(s.list.instanceCounter, 2);
}

TEST(DisplayListTest, SpriteGetsItsOwnTimeline) {
  StageFixture s(6);
  s.Define(2, kCharSprite);
  DisplayObject* clip = s.Place(2, 7);
  ASSERT_NE(clip, nullptr);
  ASSERT_TRUE(clip->HasOwnTimeline());
  Timeline* t = clip->timeline;
  EXPECT_EQ(t->displayObject, clip);
  EXPECT_EQ(t->rootMovie, &s.movie);
  EXPECT_EQ(t->depth, 7);
  EXPECT_EQ(t->displayList, &s.list);
  EXPECT_EQ(s.list.timelines, t);
  EXPECT_EQ(t->loadEventFired, 1);
  // Version 6: the class is attached through the construct queue.
  ASSERT_EQ(s.list.constructQueue.Count(), 1);
  EXPECT_EQ(s.list.constructQueue.Head()->target, t);
  // A queued entry with a target but no action is how the pending class set-up appears; there is
  // no bytecode to run.
  EXPECT_EQ(s.list.constructQueue.Head()->action, nullptr);
  EXPECT_EQ(s.services.placedReports.back(), clip);
}

TEST(DisplayListTest, ModifyObject) {
  StageFixture s(6);
  s.Define(1, kCharShape);
  s.Define(4, kCharShape);
  s.Define(2, kCharSprite);
  DisplayObject* o = s.Place(1, 3);
  PlaceRecord r;
  // The flags choose which fields of the record are applied. The same record is reused below with
  // the flags unchanged, so each later call again asks for a matrix, a character and a ratio.
  r.flags = kPlaceMove | kPlaceHasMatrix | kPlaceHasCharacter | kPlaceHasRatio;
  r.depth = 3;
  r.matrix.tx = 40;
  r.ratio = 9;
  r.character = s.movie.FindCharacter(4);
  EXPECT_EQ(s.list.ModifyObject(s.level, r), o);
  EXPECT_EQ(o->matrix.tx, 40);
  EXPECT_EQ(o->ratio, 9);
  EXPECT_EQ(o->character->id, 4u);
  // A shape is not replaced by a sprite.
  r.character = s.movie.FindCharacter(2);
  // The record now names sprite 2 while the object was placed as a shape, so the character swap is
  // skipped and id 4 stays.
  s.list.ModifyObject(s.level, r);
  EXPECT_EQ(o->character->id, 4u);
  // Script-controlled objects and empty depths refuse.
  o->scriptControlled = 1;
  EXPECT_EQ(s.list.ModifyObject(s.level, r), nullptr);
  r.depth = 8;
  EXPECT_EQ(s.list.ModifyObject(s.level, r), nullptr);
}

TEST(DisplayListTest, UnloadHandlerKeepsClipAtRemovalDepth) {
  StageFixture s(6);
  s.Define(2, kCharSprite);
  DisplayObject* keeper = s.Place(2, 4);
  ASSERT_NE(s.Place(2, 6), nullptr);
  // Gives unload work to the keeper's timeline alone. The clip at depth 6 therefore leaves at once
  // and lowers the object count, while the keeper stays linked after its removal.
  s.services.handled.push_back({keeper->timeline, 4});
  // A queued frame action of the clip is voided by the removal.
  static const uint8_t action[3] = {0x88, 1, 0};
  s.list.frameActionQueue.Add(action, action + 3, keeper->timeline, -1, nullptr, nullptr);
  const int32_t before = s.list.ObjectCount();
  EXPECT_EQ(s.list.RemoveObject(s.level, 6), 1);
  EXPECT_EQ(s.list.ObjectCount(), before - 1);
  EXPECT_EQ(s.list.RemoveObject(s.level, 4), 1);
  EXPECT_EQ(StageFixture::Children(s.level), std::vector<DisplayObject*>{keeper});
  // The parking depth is -1 - depth, so 4 becomes -5. This frees depth 4 for a new placement and
  // marks the clip as already removed.
  EXPECT_EQ(keeper->depth, -5);
  EXPECT_EQ(keeper->timeline->unloadPending, 1);
  EXPECT_EQ(s.list.removalsPending, 1);
  // The entry stays in the queue and only its action is nulled, so code walking the queue has to
  // accept entries without one.
  EXPECT_EQ(s.list.frameActionQueue.Head()->action, nullptr);
  // A second removal request does nothing; the flush without force keeps it.
  EXPECT_EQ(s.list.RemoveObject(s.level, -5), 1);
  s.list.FlushRemovals();
  EXPECT_EQ(s.level->firstChild, keeper);
  // Set again by hand so the forced flush has work to do, whatever the unforced one left in this
  // field.
  s.list.removalsPending = 1;
  s.list.removalsForced = 1;
  s.list.FlushRemovals();
  EXPECT_EQ(s.level->firstChild, nullptr);
  EXPECT_EQ(s.list.removalsPending, 0);
  EXPECT_EQ(s.list.removalsForced, 0);
}

TEST(DisplayListTest, FlushRemovesEveryPendingClip) {
  StageFixture s(6);
  s.Define(2, kCharSprite);
  s.services.handled.push_back({nullptr, 4});  // every clip has unload work
  DisplayObject* outer = s.Place(2, 1);
  s.Place(2, 1, outer);
  s.Place(2, 2, outer);
  s.Place(2, 3);
  s.list.RemoveObject(s.level, 1);
  s.list.RemoveObject(s.level, 3);
  // Depth 1 became -2 and depth 3 became -4. The parked clips are kept in ascending order as well,
  // so the one removed last comes first.
  EXPECT_EQ(StageFixture::Depths(s.level), (std::vector<int32_t>{-4, -2}));
  EXPECT_EQ(StageFixture::Depths(outer).size(), 2u);  // the children stay with it
  s.list.removalsForced = 1;
  s.list.FlushRemovals();
  EXPECT_EQ(s.level->firstChild, nullptr);
  // The flush took the outer clip, its two children and the clip from depth 3, so a parked parent
  // takes its subtree with it.
  EXPECT_EQ(s.list.ObjectCount(), 1);  // the level
}

TEST(DisplayListTest, ChildWithUnloadWorkKeepsParent) {
  StageFixture s(6);
  s.Define(2, kCharSprite);
  DisplayObject* outer = s.Place(2, 1);
  DisplayObject* inner = s.Place(2, 1, outer);
  // Only the inner clip has unload work. Removing the outer one must look into its children,
  // otherwise the inner handler would lose its clip before it could run.
  s.services.handled.push_back({inner->timeline, 4});
  s.list.RemoveObject(s.level, 1);
  EXPECT_EQ(outer->depth, -2);
  EXPECT_EQ(outer->firstChild, inner);
  EXPECT_EQ(inner->timeline->unloadPending, 1);
}

TEST(DisplayListTest, ConstructingObjectIsNotRemoved) {
  StageFixture s(6);
  s.Define(1, kCharShape);
  DisplayObject* o = s.Place(1, 1);
  o->constructing = 1;
  // Zero means nothing was removed, here because the object is still being constructed. The last
  // call below gets the same answer because the depth is empty by then.
  EXPECT_EQ(s.list.RemoveObject(s.level, 1), 0);
  o->constructing = 0;
  EXPECT_EQ(s.list.RemoveObject(s.level, 1), 1);
  EXPECT_EQ(s.list.RemoveObject(s.level, 1), 0);
}

TEST(DisplayListTest, SwapDepths) {
  StageFixture s(6);
  s.Define(2, kCharSprite);
  DisplayObject* a = s.Place(2, 0x4001);
  DisplayObject* b = s.Place(2, 0x4005);
  // The returned object is the one that was at the first depth. Both objects are relinked to keep
  // the chain sorted, and the timeline's copy of the depth must follow the object's.
  EXPECT_EQ(s.list.SwapDepths(s.level, 0x4001, s.level, 0x4005), a);
  EXPECT_EQ(StageFixture::Children(s.level), (std::vector<DisplayObject*>{b, a}));
  EXPECT_EQ(a->depth, 0x4005);
  EXPECT_EQ(a->timeline->depth, 0x4005);
  EXPECT_EQ(b->depth, 0x4001);
  // A swap marks both objects as script controlled, after which ModifyObject refuses them.
  EXPECT_TRUE(a->scriptControlled && b->scriptControlled);
  // To an empty depth.
  s.list.SwapDepths(s.level, 0x4001, s.level, 0x4009);
  EXPECT_EQ(StageFixture::Depths(s.level), (std::vector<int32_t>{0x4005, 0x4009}));
  // Equal depths, an empty first depth, or a negative target: nothing.
  EXPECT_EQ(s.list.SwapDepths(s.level, 0x4005, s.level, 0x4005), nullptr);
  EXPECT_EQ(s.list.SwapDepths(s.level, 7, s.level, 0x4005), nullptr);
  EXPECT_EQ(s.list.SwapDepths(s.level, 0x4005, s.level, -3), nullptr);
  // Into another parent, in depth order there.
  DisplayObject* other = s.Place(2, 1);
  s.list.SwapDepths(s.level, 0x4005, other, 3);
  EXPECT_EQ(a->parent, other);
  EXPECT_EQ(other->firstChild, a);
  EXPECT_EQ(StageFixture::Children(s.level), (std::vector<DisplayObject*>{other, b}));
}

TEST(DisplayListTest, AscendingPlacementAppendsAfterRemovals) {
  StageFixture s(6);
  s.Define(1, kCharShape);
  for (int32_t d = 0; d < 50; ++d) s.Place(1, d);
  s.list.RemoveObject(s.level, 49);  // the last one: the append hint is dropped
  s.Place(1, 60);
  // 55 arrives after 60 and must go in before it, so blindly appending would break the order here.
  s.Place(1, 55);
  s.list.RemoveObject(s.level, 0);
  s.Place(1, 70);
  std::vector<int32_t> depths = StageFixture::Depths(s.level);
  // 50 placed, less 49, plus 60 and 55, less 0, plus 70 gives 51.
  ASSERT_EQ(depths.size(), 51u);
  EXPECT_EQ(depths.front(), 1);
  EXPECT_EQ(depths[depths.size() - 3], 55);
  EXPECT_EQ(depths[depths.size() - 2], 60);
  EXPECT_EQ(depths.back(), 70);
}

TEST(DisplayListTest, PlacementNestingIsBounded) {
  // Sprite k's first frame places sprite k + 1: a chain deeper than any
  // movie needs ends at the nesting limit.
  constexpr int kSprites = 100;
  // Holds the tag bytes that the sprites point into. It is declared before the stage, so it is
  // destroyed after it.
  std::vector<std::vector<uint8_t>> lists(kSprites);
  StageFixture s(6);
  for (int k = 0; k < kSprites; ++k) {
    PlaceObject2Fields f;
    // Sprite 10 places 11, 11 places 12 and so on. The last one, 109, gets just a show-frame tag.
    f.characterId = 10 + k + 1;
    f.depth = 1;
    std::vector<MovieBuilder::Tag> tags;
    if (k + 1 < kSprites) tags.push_back({kTagPlaceObject2, ControlTags::PlaceObject2(f), false});
    tags.push_back({kTagShowFrame, {}, false});
    lists[k] = MovieBuilder::BuildTagList(tags);
    Character* sprite = s.Define(10 + k, kCharSprite);
    sprite->data = lists[k].data();
    sprite->dataLength = static_cast<uint32_t>(lists[k].size());
    sprite->info.sprite.dataLength = sprite->dataLength;
  }
  // Placing a sprite runs its first frame at once, so this single call builds the whole chain by
  // recursion.
  ASSERT_NE(s.Place(10, 1), nullptr);
  // Without a limit the count would be 101, the level plus 100 sprites. The lower bound shows that
  // nesting really took place before the limit cut it off.
  EXPECT_GT(s.list.ObjectCount(), 30);
  EXPECT_LE(s.list.ObjectCount(), DisplayList::kMaxPlaceNesting + 2);
}

// Rewind merge: old children against the children the replayed frames made.
struct MergeCase {
  const char* name;
  int32_t version;
  CharacterKind oldKind;
  // Read only when sameCharacter is false; otherwise the replay places character 1 again.
  CharacterKind newKind;
  bool sameCharacter;
  bool sameTransform;
  bool sameRatio;
  bool scriptControlled;
  // True when the old object must survive the merge, false when the replayed one takes its place.
  bool keepsOld;
};

TEST(DisplayListTest, RewindMergeTable) {
  // By these rows a shape survives only if character, transform and ratio all match. A sprite
  // survives a move or a change of character, but not a change of both character and ratio. A
  // button survives a move in version 6 and not in version 5.
  const MergeCase cases[] = {
      {"shape, same everything", 6, kCharShape, kCharShape, true, true, true, false, true},
      {"shape moved", 6, kCharShape, kCharShape, true, false, true, false, false},
      {"shape other ratio", 6, kCharShape, kCharShape, true, true, false, false, false},
      {"shape other character", 6, kCharShape, kCharShape, false, true, true, false, false},
      {"sprite moved", 6, kCharSprite, kCharSprite, true, false, true, false, true},
      {"sprite moved by script", 6, kCharSprite, kCharSprite, true, false, true, true, true},
      {"sprites of other characters", 6, kCharSprite, kCharSprite, false, false, true, false, true},
      {"sprites of other characters and ratios", 6, kCharSprite, kCharSprite, false, true, false, false,
       false},
      {"version-6 button moved", 6, kCharButton, kCharButton, true, false, true, false, true},
      {"version-5 button moved", 5, kCharButton, kCharButton, true, false, true, false, false},
      {"sprite replaced by shape", 6, kCharSprite, kCharShape, false, true, true, false, false},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    StageFixture s(c.version);
    s.Define(1, c.oldKind);
    s.Define(2, c.sameCharacter ? c.oldKind : c.newKind);
    Matrix m;
    m.tx = 100;
    DisplayObject* old = s.Place(1, 3, nullptr, nullptr, m, 0);
    ASSERT_NE(old, nullptr);
    old->scriptControlled = c.scriptControlled ? 1 : 0;
    Matrix moved = m;
    if (!c.sameTransform) moved.tx = 300;
    s.list.BeginRewind(s.level);
    // The old children have left the chain, so the replay can use depth 3 again. In version 6 a
    // depth still taken would refuse the placement.
    EXPECT_EQ(s.level->firstChild, nullptr);
    DisplayObject* fresh = s.Place(c.sameCharacter ? 1 : 2, 3, nullptr, nullptr, moved, c.sameRatio ? 0 : 5);
    ASSERT_NE(fresh, nullptr);
    s.list.EndRewind();
    ASSERT_EQ(StageFixture::Depths(s.level), std::vector<int32_t>{3});
    EXPECT_EQ(s.level->firstChild == old, c.keepsOld);
    EXPECT_EQ(s.list.rewoundObject, nullptr);
    if (c.keepsOld) {
      // A surviving object takes over the replayed matrix, so tx goes from 100 to 300 in the moved
      // rows. Under script control it keeps its own 100.
      EXPECT_EQ(old->matrix.tx, c.scriptControlled ? 100 : moved.tx);
    } else {
      EXPECT_EQ(s.level->firstChild, fresh);
    }
  }
}

TEST(DisplayListTest, RewindKeepsScriptClipsAndDropsTagOnes) {
  StageFixture s(6);
  s.Define(2, kCharSprite);
  DisplayObject* persistent = s.Place(2, 1);
  DisplayObject* later = s.Place(2, 2);  // placed only in later frames
  DisplayObject* scripted = s.Place(2, 0x4001);
  // Reports and queue are emptied here so that the checks below count only what the rewind
  // produces.
  s.services.placedReports.clear();
  s.list.constructQueue.Clear();
  s.list.BeginRewind(s.level);
  DisplayObject* replay = s.Place(2, 1);
  DisplayObject* added = s.Place(2, 5);
  // No class set-up and no report while the rewind is under way.
  EXPECT_TRUE(s.services.placedReports.empty());
  s.list.EndRewind();
  // Depths 1, 5 and 0x4001. Neither the clip at 2 nor the one at 0x4001 was replayed, yet only the
  // one at 2 is dropped.
  EXPECT_EQ(StageFixture::Children(s.level), (std::vector<DisplayObject*>{persistent, added, scripted}));
  EXPECT_NE(replay, persistent);
  EXPECT_EQ(s.services.removedReports.size(), 1u);
  EXPECT_EQ(s.services.removedReports[0], later);
  // The report held back during the rewind comes out at its end, and just for the clip without an
  // old counterpart. The replay at depth 1 lost to the old clip, so it is neither reported nor
  // queued for class set-up.
  EXPECT_EQ(s.services.placedReports, std::vector<DisplayObject*>{added});
  ASSERT_EQ(s.list.constructQueue.Count(), 1);
  EXPECT_EQ(s.list.constructQueue.Head()->target, added->timeline);
}

}  // namespace

namespace {

TEST(DisplayListTest, Version6ButtonGetsItsClassAtOnce) {
  struct ConstructCheck : stage_test::RecordingServices {
    int32_t constructingSeen = 0;
    void AttachDisplayClass(DisplayObject& o) override {
      // The flag has to be read inside the callback, because it is already back to 0 when Place
      // returns.
      constructingSeen = o.constructing;
      RecordingServices::AttachDisplayClass(o);
    }
  };
  ConstructCheck services;  // outlives the stage
  StageFixture s(6);
  s.list.services = &services;
  s.Define(3, kCharButton);
  DisplayObject* b = s.Place(3, 2);
  ASSERT_TRUE(b->HasOwnTimeline());
  EXPECT_EQ(services.attached, std::vector<DisplayObject*>{b});
  EXPECT_EQ(services.constructingSeen, 1);
  EXPECT_EQ(b->constructing, 0);
  EXPECT_EQ(b->classAttached, 1);
  // A version 6 sprite waits in this queue for its class, whereas the button got its class during
  // placement and leaves no entry.
  EXPECT_TRUE(s.list.constructQueue.Empty());
  // Version 5: no class set-up at all.
  StageFixture old(5);
  old.Define(3, kCharButton);
  DisplayObject* b5 = old.Place(3, 2);
  EXPECT_FALSE(b5->HasOwnTimeline());
  EXPECT_EQ(b5->classAttached, 0);
}

TEST(DisplayListTest, EditTextsRebuiltByRewindAreRefreshedOnce) {
  struct Refresh : stage_test::RecordingServices {
    std::vector<DisplayObject*> refreshed;
    void RefreshEditText(DisplayObject& o) override { refreshed.push_back(&o); }
  };
  Refresh services;  // outlives the stage
  StageFixture s(6);
  s.list.services = &services;
  s.Define(9, kCharEditText);
  DisplayObject* text = s.Place(9, 1);
  EXPECT_EQ(services.refreshed, std::vector<DisplayObject*>{text});
  services.refreshed.clear();
  s.list.BeginRewind(s.level);
  s.Place(9, 1);
  EXPECT_TRUE(services.refreshed.empty());  // not while the rewind runs
  // The replayed field only leaves this mark; EndRewind does the refresh once the merge has
  // settled which object stays.
  EXPECT_EQ(s.list.editTextRebuilt, 1);
  s.list.EndRewind();
  // The old field stays (same character and transform) and is refreshed.
  EXPECT_EQ(services.refreshed, std::vector<DisplayObject*>{text});
  EXPECT_EQ(s.level->firstChild, text);
}

}  // namespace

namespace {

TEST(DisplayListTest, OutOfMemory) {
  StageFixture s(6);
  s.Define(1, kCharShape);
  s.Define(2, kCharSprite);
  // With 0 the very next allocation fails, and -1 turns the failure off again. The placement must
  // return null and leave nothing linked under the level.
  AllocFailAfter(0);
  DisplayObject* none = s.Place(1, 1);
  AllocFailAfter(-1);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(s.level->firstChild, nullptr);
  // The object block only: the sprite stays without a timeline of its own.
  AllocFailAfter(1);
  DisplayObject* bare = s.Place(2, 1);
  AllocFailAfter(-1);
  ASSERT_NE(bare, nullptr);
  EXPECT_FALSE(bare->HasOwnTimeline());
  EXPECT_EQ(s.list.RemoveObject(s.level, 1), 1);
}

}  // namespace
