// The stage's queues as the interpreter takes them, and paths, variables and
// the collector seen from running bytecode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClipTree.h"
#include "InterpreterFixture.h"
#include "script/GarbageCollector.h"
#include "tools/moviebuild/ControlTags.h"
#include "tools/moviebuild/MovieBuilder.h"

using scripttest::ClipTree;

namespace {

// Queues assembled bytecode or runs it directly on a version 6 host, then compares the texts the
// scripts trace, so both the values and the order of execution are checked. Add fills a queue,
// RunActions executes what is waiting, and Traces joins the results for one comparison. Tests
// outside the fixture build and show a whole movie instead, so their clips come from placement
// tags rather than from ClipTree. Every test makes its own host, and no queue or variable carries
// over.
class ActionQueuesTest : public ::testing::Test {
 protected:
  vmtest::ScriptHost host{6};
  // Built from host, so host must stay declared above it: members are initialised in declaration
  // order.
  ClipTree tree{host};
  // Keeps the assembled bytes alive for the whole test, because Add hands raw pointers into them
  // to the queues. When the outer vector grows it moves the inner ones, whose buffers stay where
  // they were, so earlier pointers remain valid.
  std::vector<std::vector<uint8_t>> lists;

  // A null target means the root movie. The domain and the last argument come from the host
  // whatever the target is.
  void Add(ActionQueue& queue, const std::string& text, Timeline* target = nullptr) {
    lists.push_back(AssembleText(text));
    const std::vector<uint8_t>& b = lists.back();
    queue.Add(b.data(), b.data() + b.size(), target ? target : &host.rootMovie, -1, &host.domain,
              &host.rootMovie);
  }
  std::string Traces() {
    std::string s;
    // The comma depends on s already holding text, so empty traces at the front leave no mark: ""
    // followed by "a" gives "a".
    for (const std::string& t : host.traces) s += (s.empty() ? "" : ",") + t;
    return s;
  }
};

TEST_F(ActionQueuesTest, InitThenConstructThenFrameActions) {
  DisplayList& stage = host.displayList;
  // The queues are filled in the reverse of the expected order, so insertion order alone could not
  // produce the result. The two frame actions check that order within one queue is kept.
  Add(stage.frameActionQueue, "Push \"f1\"\nTrace");
  Add(stage.frameActionQueue, "Push \"f2\"\nTrace");
  Add(stage.constructQueue, "Push \"c1\"\nTrace");
  Add(stage.initActionQueue, "Push \"i1\"\nTrace");
  host.RunActions(false);
  EXPECT_EQ(Traces(), "i1,c1,f1,f2");
}

TEST_F(ActionQueuesTest, DeferredEntriesRunBeforeWaitingFrameActions) {
  DisplayList& stage = host.displayList;
  Add(stage.frameActionQueue, "Push \"waiting\"\nTrace");
  Add(stage.deferredQueue, "Push \"deferred\"\nTrace");
  // The deferred entry was added second, so only this call can put it first. The expected text has
  // it once, which also checks that it does not run again from its old queue.
  stage.frameActionQueue.PrependQueue(stage.deferredQueue);
  host.RunActions(false);
  EXPECT_EQ(Traces(), "deferred,waiting");
}

TEST_F(ActionQueuesTest, ActionsOfARemovedClipDoNotRun) {
  DisplayObject* a = tree.Clip(tree.level0, "a");
  Add(host.displayList.frameActionQueue, "Push \"gone\"\nTrace", a->timeline);
  Add(host.displayList.frameActionQueue, "Push \"kept\"\nTrace");
  // Entries are matched by the timeline they were queued for: the first has the clip's, the second
  // fell back to the root movie's and stays.
  host.displayList.frameActionQueue.RemoveTarget(a->timeline, false);
  host.RunActions(false);
  EXPECT_EQ(Traces(), "kept");
}

TEST_F(ActionQueuesTest, PathsFromBytecodeInVersion5) {
  host.rootMovie.version = 5;
  DisplayObject* a = tree.Clip(tree.level0, "a");
  tree.Clip(a, "b");
  // One write in slash and colon form is read back through three other spellings, giving the three
  // 1s; the final 0 is the property read.
  host.Run(
      "Push \"_level0/a/b:x\", 1\nSetVariable\n"
      "Push \"/a/b:x\"\nGetVariable\nTrace\n"
      "Push \"_root.a.b.x\"\nGetVariable\nTrace\n"
      "Push \"a.b.x\"\nGetVariable\nTrace\n"
      "Push \"/a/b\", 0\nGetProperty\nTrace\n");
  EXPECT_EQ(Traces(), "1,1,1,0");
}

TEST_F(ActionQueuesTest, Version4DotsAreOneName) {
  host.rootMovie.version = 4;
  DisplayObject* a = tree.Clip(tree.level0, "a");
  tree.Clip(a, "b");
  host.Run(
      "Push \"/a/b:x\", 1\nSetVariable\n"
      "Push \"_root.a.b.x\", 2\nSetVariable\n"
      "Push \"/a/b:x\"\nGetVariable\nTrace\n"
      "Push \"_root.a.b.x\"\nGetVariable\nTrace\n");
  // Had the dotted name been taken as a path, the second write would have replaced the first and
  // both reads would give 2.
  EXPECT_EQ(Traces(), "1,2");
  EXPECT_NE(host.rootMovie.scriptObject->FindMember("_root.a.b.x"), nullptr);
}

TEST_F(ActionQueuesTest, FrameScriptAssignmentOfAGlobalOnlyNameLandsOnTheClip) {
  // The first trace reads g through _global and must still see 1, while the plain name finds the 2
  // assigned afterwards.
  host.Run(
      "Push \"_global\"\nGetVariable\nPush \"g\", 1\nSetMember\n"
      "Push \"g\", 2\nSetVariable\n"
      "Push \"_global\"\nGetVariable\nPush \"g\"\nGetMember\nTrace\n"
      "Push \"g\"\nGetVariable\nTrace\n");
  EXPECT_EQ(Traces(), "1,2");
  ASSERT_NE(host.rootMovie.scriptObject->FindMember("g"), nullptr);
}

TEST_F(ActionQueuesTest, ClosureKeepsItsActivationAcrossCollections) {
  // Once outer has returned, its local is reachable only through the inner function. The name
  // "inner" is pushed before the call so that it lies beneath the result when SetVariable takes
  // both.
  host.Run(
      "DefineFunction \"outer\"\n"
      "  Push \"secret\", 42\nDefineLocal\n"
      "  DefineFunction \"\"\n"
      "    Push \"secret\"\nGetVariable\nReturn\n"
      "  EndFunction\n"
      "  Return\n"
      "EndFunction\n"
      "Push \"inner\", 0, \"outer\"\nCallFunction\nSetVariable\n");
  host.CollectGarbageNow();
  host.Run("Push 0, \"inner\"\nCallFunction\nTrace\n");
  EXPECT_EQ(Traces(), "42");
  // Dropping the only variable that holds it lets the cycle go.
  const int32_t before = host.objectRegistry->ObjectCount();
  // Delete2 leaves a result on the stack, which Pop discards.
  host.Run("Push \"inner\"\nDelete2\nPop\n");
  host.CollectGarbageNow();
  EXPECT_LT(host.objectRegistry->ObjectCount(), before);
}

TEST(ScriptPathsOnAMovie, PlacedClipsAreAddressable) {
  MovieBuilder b(6);
  b.AddTag(kTagDefineSprite, ControlTags::DefineSprite(1, 1, {MovieBuilder::Tag{kTagShowFrame, {}, false}}));
  Matrix m;
  // Positions in the file are in twips, 20 to a pixel, so 400 is read back by the script as an _x
  // of 20.
  m.tx = 400;
  PlaceObject2Fields place;
  place.characterId = 1;
  place.depth = 5;
  // Only the address is stored, so m has to outlive the PlaceObject2 call that reads it.
  place.matrix = &m;
  place.name = "holder";
  b.AddTag(kTagPlaceObject2, ControlTags::PlaceObject2(place));
  b.DoAction(AssembleText(
      "Push \"/holder:v\", 3\nSetVariable\n"
      "Push \"holder.v\"\nGetVariable\nTrace\n"
      "Push \"holder\"\nGetVariable\nPush \"_x\"\nGetMember\nTrace\n"
      "Push \"holder\"\nGetVariable\nPush \"_target\"\nGetMember\nTrace\n"
      "Push \"holder\"\nGetVariable\nPush \"_parent\"\nGetMember\nPush \"_target\"\nGetMember\nTrace\n"));
  b.ShowFrame();
  vmtest::ScriptHost host(6);
  ASSERT_TRUE(host.ShowMovie(b.Build()));
  host.RunActions(false);
  std::string s;
  for (const std::string& t : host.traces) s += (s.empty() ? "" : ",") + t;
  EXPECT_EQ(s, "3,20,/holder,/");
}

TEST(ScriptPathsOnAMovie, ReferenceToARemovedClipFindsItsSuccessor) {
  MovieBuilder b(6);
  b.AddTag(kTagDefineSprite, ControlTags::DefineSprite(1, 1, {MovieBuilder::Tag{kTagShowFrame, {}, false}}));
  PlaceObject2Fields place;
  place.characterId = 1;
  place.depth = 5;
  place.name = "holder";
  b.AddTag(kTagPlaceObject2, ControlTags::PlaceObject2(place));
  b.ShowFrame();
  vmtest::ScriptHost host(6);
  ASSERT_TRUE(host.ShowMovie(b.Build()));
  ScriptAtom kept;
  ASSERT_EQ(host.GetVariable(&host.rootMovie, "holder", &kept, nullptr, 0), 1);
  ASSERT_EQ(kept.type, kAtomClip);
  DisplayObject* d = DisplayList::FindChild(host.rootMovie.displayObject, 5);
  ASSERT_NE(d, nullptr);
  host.RemoveSprite(d->timeline);
  // The kept reference is expected to resolve to nothing after the removal and this flush.
  host.displayList.FlushRemovals();
  EXPECT_EQ(host.ResolveClip(kept.clip), nullptr);
  // A new clip of the same name at the same path.
  PlaceRecord record;
  record.flags = kPlaceHasCharacter | kPlaceHasName;
  record.character = host.rootMovie.FindCharacter(1);
  record.name = "holder";
  // A different depth from the first clip's 5, so the old reference cannot succeed by depth and
  // has to go by the name.
  record.depth = 6;
  ASSERT_NE(record.character, nullptr);
  DisplayObject* again = host.displayList.PlaceObject(host.rootMovie.displayObject, record);
  ASSERT_NE(again, nullptr);
  ScriptObject* now = host.ResolveClip(kept.clip);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->timeline, again->timeline);
}

TEST(ScriptPathsOnAMovie, CloneSpritePlacesANamedCopy) {
  MovieBuilder b(6);
  b.AddTag(kTagDefineSprite, ControlTags::DefineSprite(1, 1, {MovieBuilder::Tag{kTagShowFrame, {}, false}}));
  PlaceObject2Fields place;
  place.characterId = 1;
  place.depth = 5;
  place.name = "holder";
  b.AddTag(kTagPlaceObject2, ControlTags::PlaceObject2(place));
  b.ShowFrame();
  vmtest::ScriptHost host(6);
  ASSERT_TRUE(host.ShowMovie(b.Build()));
  Timeline* holder = host.FindTarget(nullptr, "holder");
  ASSERT_NE(holder, nullptr);
  host.CloneSprite(holder, "copy", 0x4001, nullptr);
  // Found from the root, so the copy sits beside holder and not inside it.
  Timeline* copy = host.FindTarget(nullptr, "/copy");
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, holder);
  ASSERT_NE(copy->displayObject, nullptr);
  EXPECT_EQ(copy->displayObject->depth, 0x4001);
  // Out-of-range depths and level roots are refused.
  host.CloneSprite(holder, "bad", -1, nullptr);
  host.CloneSprite(&host.rootMovie, "root", 0x4002, nullptr);
  // The refusal is observed through the missing names, since nothing is read back from the calls
  // themselves.
  EXPECT_EQ(host.FindTarget(nullptr, "bad"), nullptr);
  EXPECT_EQ(host.FindTarget(nullptr, "root"), nullptr);
}

}  // namespace
