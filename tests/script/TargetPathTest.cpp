/*
 * Checks how the player turns target paths into script objects and clips, and clips back into path
 * text. The tests share one small tree, level 0 holding a, which holds b, and level 1 holding c.
 * Each picks a script version where the result depends on it, then resolves a path from a starting
 * clip and compares the outcome with the known clip. The later tests cover clip references that
 * outlive their clip, scope chains, property names and odd paths.
 */
#include "script/TargetPath.h"

#include <gtest/gtest.h>

#include <string>

#include "ClipTree.h"
#include "ScriptTestSupport.h"
#include "foundation/CoreGlobals.h"
#include "foundation/StringBuffer.h"
#include "script/ScriptContext.h"

using scripttest::ClipTree;
using scripttest::Take;

namespace {

// The members depend on each other in declaration order: the host takes the address of globals,
// and the tree is built on the host. Destruction runs the other way, so the host must stay between
// the two.
class TargetPathTest : public ::testing::Test {
 protected:
  CoreGlobals globals;
  TestHost host{&globals};
  ClipTree tree{host};
  DisplayObject* a = nullptr;
  DisplayObject* b = nullptr;
  DisplayObject* c = nullptr;  // _level1/c

  void SetUp() override {
    a = tree.Clip(tree.level0, "a");
    b = tree.Clip(a, "b");
    c = tree.Clip(tree.Level(1), "c");
  }
  // Keeps the version and the old-code flag in step: Mode(4) sets the flag, Mode(5) clears it.
  // Setting only one of them would test a mixture.
  void Mode(int32_t version) {
    host.version = version;
    host.oldVersionCode = version < 5;
  }
  // Goes from clip to script object, resolves, and comes back to the display object. Null means
  // either that nothing was found or that the result is an object without a timeline, so tests
  // expecting a plain object call ResolveTargetPath themselves.
  DisplayObject* Resolve(DisplayObject* from, const char* path, int32_t flags = 0) {
    ScriptObject* o = host.ResolveTargetPath(tree.ObjectOf(from), path, flags);
    return o && o->timeline ? o->timeline->displayObject : nullptr;
  }
  // Copies the text into a std::string, because the buffer ends with this call.
  std::string Path(DisplayObject* d, char separator) {
    StringBuffer out;
    host.GetTargetPath(&out, d->timeline, separator);
    return out.Text();
  }
};

// Slash, dot and mixed spellings of one path must meet at the same clip. In version 4 dots do not
// separate and neither _root nor _parent is known, so "_root.a.b" finds nothing there, while
// "/a/b" still works.
TEST_F(TargetPathTest, PathEquivalenceAcrossVersions) {
  struct Case {
    int32_t version;
    const char* from;  // "0" level 0, "a", "b"
    const char* path;
    const char* expect;  // "a", "b", "c", "0", "1" or "-" for none
  } const cases[] = {
      {5, "0", "/a/b", "b"},
      {5, "0", "_level0/a/b", "b"},
      {5, "0", "_root.a.b", "b"},
      {5, "0", "a.b", "b"},
      {5, "0", "a/b", "b"},
      {5, "b", "_parent", "a"},
      {5, "b", "..", "a"},
      {5, "b", "../..", "0"},
      {5, "b", "_root", "0"},
      {5, "b", "/", "0"},
      {5, "0", "_level1/c", "c"},
      {5, "0", "_level1.c", "c"},
      {5, "0", "_LEVEL1/C", "c"},
      {5, "0", "_level7", "-"},
      {5, "0", "..", "-"},
      {5, "0", "nothing", "-"},
      {5, "b", "_parent._parent.a", "a"},
      {4, "0", "/a/b", "b"},
      {4, "0", "_level0/a/b", "b"},
      {4, "0", "a/b", "b"},
      {4, "b", "..", "a"},
      {4, "b", "../..", "0"},
      {4, "0", "_root.a.b", "-"},
      {4, "b", "_parent", "-"},
      {4, "0", "a.b", "-"},
      {6, "0", "_root.a.b", "b"},
      {6, "b", "_global", "-"},  // _global is an object, not a clip
  };
  for (const Case& k : cases) {
    Mode(k.version);
    DisplayObject* from = std::string(k.from) == "0" ? tree.level0 : std::string(k.from) == "a" ? a : b;
    DisplayObject* got = Resolve(from, k.path);
    // Stays null for "-", so such a case passes only if no clip comes back.
    DisplayObject* want = nullptr;
    const std::string e = k.expect;
    if (e == "a") want = a;
    if (e == "b") want = b;
    if (e == "c") want = c;
    if (e == "0") want = tree.level0;
    EXPECT_EQ(got, want) << "v" << k.version << " from " << k.from << " path " << k.path;
  }
}

TEST_F(TargetPathTest, GlobalIsAnObjectFromVersion6) {
  Mode(6);
  EXPECT_EQ(host.ResolveTargetPath(tree.ObjectOf(b), "_global", 0), host.GetGlobalObject());
  Mode(5);
  // Version-5 code does not know _global while a script runs.
  ScriptContext ctx(&host);
  // Having a context on this stack is what counts as a running script here.
  host.displayList.scriptContextStack = &ctx;
  EXPECT_EQ(host.ResolveTargetPath(tree.ObjectOf(b), "_global", 0), nullptr);
  // The host outlives ctx, so the pointer has to be cleared before ctx goes out of scope.
  host.displayList.scriptContextStack = nullptr;
}

TEST_F(TargetPathTest, MemberObjectsAndClipsMix) {
  Mode(6);
  ScriptAtom holder;
  holder.SetNewObject(&host);
  ScriptAtom clipAtom;
  clipAtom.SetObject(tree.ObjectOf(b));
  holder.object->SetMember("inner", clipAtom, false, 0);
  tree.ObjectOf(a)->SetMember("o", holder, false, 0);
  // The holder is a plain object, for which the Resolve helper would return null, so the object
  // itself is compared.
  EXPECT_EQ(host.ResolveTargetPath(tree.ObjectOf(tree.level0), "a.o", 0), holder.object);
  // Through a member holding a clip, clip mode resumes.
  EXPECT_EQ(Resolve(tree.level0, "a.o.inner"), b);
  // _parent follows the display tree, not the members walked: b was reached through the holder,
  // yet its parent is a.
  EXPECT_EQ(Resolve(tree.level0, "a.o.inner._parent"), a);
  // Only clip names with flags bit 1.
  EXPECT_EQ(host.ResolveTargetPath(tree.ObjectOf(tree.level0), "a.o", kPathClipsOnly), nullptr);
}

// The slash form leaves level 0 unnamed but names other levels; the dot form names the level in
// both cases.
TEST_F(TargetPathTest, TargetPathTexts) {
  EXPECT_EQ(Path(b, '/'), "/a/b");
  EXPECT_EQ(Path(b, '.'), "_level0.a.b");
  EXPECT_EQ(Path(tree.level0, '/'), "/");
  EXPECT_EQ(Path(tree.level0, '.'), "_level0");
  EXPECT_EQ(Path(c, '/'), "_level1/c");
  EXPECT_EQ(Path(c, '.'), "_level1.c");
  DisplayObject* unnamed = tree.Clip(a, "x");
  // The old name is freed before its pointer is overwritten, otherwise the block would leak. A
  // clip without a name shows as "?".
  FreeMem(unnamed->name);
  unnamed->name = nullptr;
  EXPECT_EQ(Path(unnamed, '/'), "/a/?");
}

TEST_F(TargetPathTest, FindTargetUsesRootMovieWithoutObject) {
  Mode(5);
  EXPECT_EQ(host.FindTarget(nullptr, "/a/b"), b->timeline);
  EXPECT_EQ(host.FindTargetChecked(a->timeline, "b", kAccessMember), b->timeline);
  EXPECT_EQ(host.FindTargetChecked(a->timeline, "zz", kAccessMember), nullptr);
}

TEST_F(TargetPathTest, StaleReferenceFindsTheNewClipAtTheSamePath) {
  Mode(6);
  ScriptAtom kept;
  kept.SetObject(tree.ObjectOf(b));
  // The clip field is read below, which makes sense only for an atom of this type.
  ASSERT_EQ(kept.type, kAtomClip);
  EXPECT_EQ(host.ResolveClip(kept.clip), tree.ObjectOf(b));
  tree.Remove(b);
  EXPECT_EQ(host.ResolveClip(kept.clip), nullptr);
  // Same name under the same parent, so the kept reference, which resolved to null a moment ago,
  // now leads to b2.
  DisplayObject* b2 = tree.Clip(a, "b");
  EXPECT_EQ(host.ResolveClip(kept.clip), tree.ObjectOf(b2));
  // The value reads as the new clip through the conversions too.
  EXPECT_EQ(Take(host.AtomToString(kept)), "_level0.a.b");
}

TEST_F(TargetPathTest, ScopeChainSharesAndHolds) {
  ScriptAtom o;
  o.SetNewObject(&host);
  ScriptObject* raw = o.object;
  // Taken while the atom o already holds the object, so the checks below measure only what the
  // chains add.
  const int32_t before = raw->valueRefs;
  {
    ScopeChain chain(&host);
    ASSERT_TRUE(chain.Add(raw));
    ASSERT_TRUE(chain.Add(tree.ObjectOf(b)));
    EXPECT_EQ(raw->valueRefs, before + 1);
    EXPECT_EQ(chain.InnermostClip(), b->timeline);
    ScopeChain* copy = chain.Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Entry(0), chain.Entry(0));
    chain.Clear();
    // The copy keeps the object alive on its own.
    EXPECT_EQ(raw->valueRefs, before + 1);
    ScopeChain::Destroy(copy);
  }
  // Clear emptied the first chain and Destroy released the copy, so the count is back where it
  // began.
  EXPECT_EQ(raw->valueRefs, before);
  ScopeChain full(&host);
  // The same object may be added repeatedly. Once the chain is full, Add returns false and the
  // count stays put.
  for (int32_t i = 0; i < kMaxScopeEntries; ++i) ASSERT_TRUE(full.Add(raw));
  EXPECT_FALSE(full.Add(raw));
  EXPECT_EQ(full.Count(), kMaxScopeEntries);
}

// Names match without regard to case. PropertyIndex needs the leading underscore and gives -1
// without it, whereas LookupPropertyName takes the name bare.
TEST_F(TargetPathTest, PropertyNames) {
  EXPECT_EQ(host.PropertyIndex("_x"), 0);
  EXPECT_EQ(host.PropertyIndex("_YMOUSE"), 21);
  EXPECT_EQ(host.PropertyIndex("_Rotation"), 10);
  EXPECT_EQ(host.PropertyIndex("x"), -1);
  EXPECT_EQ(host.PropertyIndex("_nothing"), -1);
  EXPECT_EQ(LookupPropertyName("framesloaded"), 12);
}

TEST_F(TargetPathTest, OldCodeColonsBelongToNamesExceptBeforeASlash) {
  // A colon before a slash separates even where colons belong to names; an
  // empty name before it used to stop the walk on the spot, for ever.
  Mode(4);
  EXPECT_EQ(Resolve(tree.level0, "a:/b", kPathColonInNames), b);
  EXPECT_EQ(Resolve(tree.level0, ":/a", kPathColonInNames), a);
  // The empty name before the colon moves nowhere, so the walk ends where it started.
  EXPECT_EQ(Resolve(b, ":/", kPathColonInNames), b);
  EXPECT_EQ(Resolve(b, "::/", kPathColonInNames), nullptr);  // a clip named ":" is not there
  // No slash follows the colon, so "a:b" is one name, and no clip has it.
  EXPECT_EQ(Resolve(tree.level0, "a:b", kPathColonInNames), nullptr);
}

TEST_F(TargetPathTest, LongAndOddPathsStopCleanly) {
  Mode(6);
  std::string longName(1000, 'q');
  EXPECT_EQ(Resolve(tree.level0, longName.c_str()), nullptr);
  std::string deep;
  // b lies two steps below level 0, so the third "../" already has nowhere to go and the result is
  // null.
  for (int i = 0; i < 2000; ++i) deep += "../";
  EXPECT_EQ(Resolve(b, deep.c_str()), nullptr);
  // Separators alone stay at the starting clip, unlike the empty path below, which finds nothing.
  EXPECT_EQ(Resolve(b, ":::"), b);
  EXPECT_EQ(Resolve(b, ""), nullptr);
  EXPECT_EQ(host.ResolveTargetPath(nullptr, "a", 0), nullptr);
}

}  // namespace
