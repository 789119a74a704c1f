// Copy, Clear and MoveValueFrom on every pair of value kinds: values and
// reference counts as the kinds require, path texts where they belong.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/ChunkAllocator.h"
#include "foundation/CString.h"
#include "foundation/WideString.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/ScriptPlayer.h"

namespace {

class AtomCopyTest : public ::testing::Test {
 protected:
  AtomCopyTest() { holder.SetNewObject(&player); }

  // One atom of each kind; the string and object are shared with the fixture.
  void Make(int32_t kind, ScriptAtom* out) {
    switch (kind) {
      case 0: out->SetNumber(2.5); break;
      case 1: out->SetBoolean(1); break;
      case 2: out->SetString("text", 6); break;
      case 3: out->SetObject(holder.object); break;
      case 4: out->SetNull(); break;
      default: out->Clear(); break;
    }
  }

  void ExpectKind(const ScriptAtom& a, int32_t kind) {
    switch (kind) {
      case 0: EXPECT_EQ(a.type, kAtomNumber); EXPECT_EQ(a.number, 2.5); break;
      case 1: EXPECT_EQ(a.type, kAtomBoolean); EXPECT_EQ(a.boolean, 1); break;
      case 2: {
        ASSERT_EQ(a.type, kAtomString);
        char* t = a.string->ToText();
        EXPECT_STREQ(t, "text");
        FreeMem(t);
        break;
      }
      case 3: EXPECT_EQ(a.type, kAtomObject); EXPECT_EQ(a.object, holder.object); break;
      case 4: EXPECT_EQ(a.type, kAtomNull); break;
      default: EXPECT_EQ(a.type, kAtomUndefined); break;
    }
  }

  ScriptPlayer player;
  ScriptAtom holder;
};

}  // namespace

TEST_F(AtomCopyTest, EveryPairCopiesMovesAndCounts) {
  for (int32_t from = 0; from < 6; ++from) {
    for (int32_t to = 0; to < 6; ++to) {
      SCOPED_TRACE(testing::Message() << from << " -> " << to);
      const int32_t refs = holder.object->valueRefs;
      ScriptAtom source, dest;
      Make(from, &source);
      Make(to, &dest);
      dest.SetPathText("dest/path");
      dest.Copy(source, false);
      ExpectKind(dest, from);
      ExpectKind(source, from);
      EXPECT_STREQ(dest.pathText, "dest/path");
      EXPECT_EQ(holder.object->valueRefs, refs + (from == 3 ? 2 : 0));
      if (from == 2) {
        EXPECT_EQ(source.string, dest.string);
        EXPECT_EQ(source.string->refCount, 2);
      }

      // With the text: the source has none, so the copy has none.
      dest.Copy(source, true);
      EXPECT_EQ(dest.pathText, nullptr);

      ScriptAtom moved;
      moved.SetPathText("moved/path");
      moved.MoveValueFrom(dest);
      ExpectKind(moved, from);
      EXPECT_EQ(dest.type, kAtomUndefined);
      EXPECT_STREQ(moved.pathText, "moved/path");
      EXPECT_EQ(holder.object->valueRefs, refs + (from == 3 ? 2 : 0));

      // Onto itself nothing changes.
      moved.Copy(moved, false);
      moved.Copy(moved, true);
      moved.MoveValueFrom(moved);
      ExpectKind(moved, from);
      EXPECT_STREQ(moved.pathText, "moved/path");

      moved.Clear();
      source.Clear();
      EXPECT_EQ(moved.type, kAtomUndefined);
      EXPECT_EQ(moved.pathText, nullptr);
      EXPECT_EQ(moved.number, 0.0);
      EXPECT_EQ(holder.object->valueRefs, refs);
    }
  }
}

// SetObject onto an atom of every kind, with and without a path text: the
// same value and counts whether or not it held something to let go of.
TEST_F(AtomCopyTest, SetObjectOnEveryKindCountsAlike) {
  ScriptObject* o = holder.object;
  for (int32_t to = 0; to < 6; ++to) {
    for (int32_t withText = 0; withText < 2; ++withText) {
      SCOPED_TRACE(testing::Message() << to << " text " << withText);
      const int32_t refs = o->valueRefs;
      const int32_t engine = o->engineRefs;
      ScriptAtom dest;
      Make(to, &dest);
      if (withText) dest.SetPathText("dest/path");
      dest.SetObject(o);
      ExpectKind(dest, 3);
      // The same object already there: nothing changes, the text stays.
      if (to == 3 && withText) {
        EXPECT_STREQ(dest.pathText, "dest/path");
      } else {
        EXPECT_EQ(dest.pathText, nullptr);
      }
      EXPECT_EQ(o->valueRefs, refs + 1);
      EXPECT_EQ(o->engineRefs, engine);
      dest.SetObject(nullptr);
      EXPECT_EQ(dest.type, kAtomUndefined);
      EXPECT_EQ(o->valueRefs, refs);
    }
  }
}

// A refused access check leaves the atom undefined and the object's counts
// as they were, from an empty atom as from one that held a value.
TEST_F(AtomCopyTest, SetObjectRefusedLeavesCountsAlone) {
  struct RefusingPlayer : ScriptPlayer {
    bool CanAccessObject(ScriptObject*, int32_t) override { return false; }
  } refusing;
  ScriptObject* o = holder.object;
  o->AttachToPlayer(&refusing);
  for (int32_t to = 0; to < 6; ++to) {
    SCOPED_TRACE(to);
    const int32_t refs = o->valueRefs;
    const int32_t engine = o->engineRefs;
    ScriptAtom dest;
    if (to != 3) Make(to, &dest);
    dest.SetObject(o);
    EXPECT_EQ(dest.type, kAtomUndefined);
    EXPECT_EQ(o->valueRefs, refs);
    EXPECT_EQ(o->engineRefs, engine);
  }
  o->AttachToPlayer(&player);
}

TEST_F(AtomCopyTest, ABooleanCopyLeavesNoStaleBits) {
  ScriptAtom n, b;
  n.SetNumber(-1.0);  // every byte of the payload set
  b.SetBoolean(5);
  n.Copy(b, false);
  EXPECT_EQ(n.type, kAtomBoolean);
  EXPECT_EQ(n.boolean, 1);
  ScriptAtom zero;
  zero.SetBoolean(0);
  EXPECT_EQ(std::memcmp(&n.number, &b.number, sizeof(double)), 0);
  n.SetNumber(-1.0);
  n.Copy(zero, false);
  EXPECT_EQ(std::memcmp(&n.number, &zero.number, sizeof(double)), 0);
}
