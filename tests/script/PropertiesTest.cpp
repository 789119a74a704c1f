/*
 * Writes clip properties by index through the host and checks both what reading gives back and the
 * display object's own fields, such as its matrix. Each test starts with clip b inside clip a on
 * level 0, in version 6; the tests of old code switch to version 4 first. Later tests reach the
 * same clips through path texts, for variables, frame targets and renamed clips, and the last one
 * converts points between coordinate spaces.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ClipTree.h"
#include "ScriptTestSupport.h"
#include "foundation/CoreGlobals.h"
#include "script/TargetPath.h"

using scripttest::ClipTree;
using scripttest::Take;

namespace {

class PropertiesTest : public ::testing::Test {
 protected:
  // Declaration order matters: host is built with the address of globals and tree with host, so
  // each must be constructed before, and destroyed after, the one that uses it.
  CoreGlobals globals;
  TestHost host{&globals};
  ClipTree tree{host};
  DisplayObject* a = nullptr;
  DisplayObject* b = nullptr;

  void SetUp() override {
    a = tree.Clip(tree.level0, "a");
    b = tree.Clip(a, "b");
    Mode(6);
  }
  // Keeps the two host fields in step: Mode(4) also marks the code as old, Mode(6) does not.
  void Mode(int32_t version) {
    host.version = version;
    host.oldVersionCode = version < 5;
  }
  void Set(DisplayObject* d, int32_t index, double v) {
    ScriptAtom value;
    value.SetNumber(v);
    host.SetProperty(d->timeline, index, value);
  }
  ScriptAtom Get(DisplayObject* d, int32_t index) {
    ScriptAtom out;
    host.GetProperty(d->timeline, index, &out);
    return out;
  }
  // A value that is not a number comes back as -12345, which no test expects, so a wrong type
  // fails the comparison.
  double Num(DisplayObject* d, int32_t index) {
    ScriptAtom v = Get(d, index);
    return v.type == kAtomNumber ? v.number : -12345.0;
  }
  std::string Str(DisplayObject* d, int32_t index) {
    ScriptAtom v = Get(d, index);
    return Take(host.AtomToString(v));
  }
};

// The matrix holds positions in twentieths of a pixel: 10 is stored as 200 and -2.5 as -50.
TEST_F(PropertiesTest, PositionAndNaN) {
  Set(b, kPropX, 10);
  EXPECT_EQ(b->matrix.tx, 200);
  EXPECT_EQ(Num(b, kPropX), 10);
  Set(b, kPropY, -2.5);
  EXPECT_EQ(b->matrix.ty, -50);
  EXPECT_EQ(Num(b, kPropY), -2.5);
  // NaN, and text that is no number, change nothing.
  Set(b, kPropX, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(b->matrix.tx, 200);
  ScriptAtom text;
  text.SetString("abc", 6);
  host.SetProperty(b->timeline, kPropX, text);
  EXPECT_EQ(b->matrix.tx, 200);
  EXPECT_TRUE(b->scriptControlled);
}

// Alpha is a percentage outside and a multiplier with 256 as 100 % inside, so 50 is stored as 128.
// The upper limit is the largest signed 16-bit value. Visibility is written here as a number but
// reads back as a boolean.
TEST_F(PropertiesTest, AlphaAndVisibility) {
  Set(b, kPropAlpha, 50);
  EXPECT_EQ(b->colorTransform.alphaMul, 128);
  EXPECT_EQ(Num(b, kPropAlpha), 50);
  Set(b, kPropAlpha, 1e12);  // out of range saturates instead of wrapping
  EXPECT_EQ(b->colorTransform.alphaMul, 32767);
  Set(b, kPropVisible, 0);
  EXPECT_EQ(b->visible, 0);
  ScriptAtom v = Get(b, kPropVisible);
  ASSERT_EQ(v.type, kAtomBoolean);
  EXPECT_EQ(v.boolean, 0);
}

// Whole turns are added or removed: 270 - 360 = -90 and -190 + 360 = 170.
TEST_F(PropertiesTest, RotationReadsIntoMinus180To180) {
  Set(b, kPropRotation, 270);
  EXPECT_DOUBLE_EQ(Num(b, kPropRotation), -90);
  Set(b, kPropRotation, -190);
  EXPECT_DOUBLE_EQ(Num(b, kPropRotation), 170);
}

// Scales are 16.16 fixed point, with 65536 as 100 %. Setting 100 leaves 65549 alone because it is
// already close enough, whereas 50 is a real change and gives about 32768.
TEST_F(PropertiesTest, OldCodeScaleToleranceOnTheMatrix) {
  Mode(4);
  b->matrix.a = 65549;  // 100.02 %
  Set(b, kPropXScale, 100);
  EXPECT_EQ(b->matrix.a, 65549);
  Set(b, kPropXScale, 50);
  EXPECT_NEAR(b->matrix.a, 32768, 2);
  EXPECT_NEAR(b->matrix.b, 0, 2);
  EXPECT_NEAR(Num(b, kPropXScale), 50, 0.01);
  b->matrix = Matrix{};
  b->matrix.d = 131072;
  EXPECT_DOUBLE_EQ(Num(b, kPropYScale), 200);
}

// A quarter turn takes the x axis (2, 0) to (0, 2) and the y axis (0, 1) to (-1, 0), so the
// unequal lengths move into b and c and the x scale still reads 200. The tolerances allow for
// fixed-point rounding.
TEST_F(PropertiesTest, OldCodeRotationKeepsLengths) {
  Mode(4);
  b->matrix = Matrix{};
  b->matrix.a = 2 * 65536;  // x scale 200 %
  Set(b, kPropRotation, 90);
  EXPECT_NEAR(b->matrix.a, 0, 4);
  EXPECT_NEAR(b->matrix.b, 131072, 4);
  EXPECT_NEAR(b->matrix.c, -65536, 4);
  EXPECT_NEAR(b->matrix.d, 0, 4);
  EXPECT_NEAR(Num(b, kPropRotation), 90, 0.01);
  EXPECT_NEAR(Num(b, kPropXScale), 200, 0.01);
}

TEST_F(PropertiesTest, FramesNamesAndPaths) {
  b->timeline->frameCount = 5;
  // The timeline counts frames from 0 and the property from 1, so 2 reads as 3.
  b->timeline->currentFrame = 2;
  EXPECT_EQ(Num(b, kPropCurrentFrame), 3);
  EXPECT_EQ(Num(b, kPropTotalFrames), 5);
  EXPECT_EQ(Num(b, kPropFramesLoaded), 5);
  EXPECT_EQ(Str(b, kPropTarget), "/a/b");
  EXPECT_EQ(Str(b, kPropName), "b");
  // Read-only ones ignore writes.
  Set(b, kPropCurrentFrame, 1);
  Set(b, kPropTarget, 1);
  EXPECT_EQ(Num(b, kPropCurrentFrame), 3);

  DisplayObject* button = tree.Clip(a, "btn", kCharButton);
  EXPECT_TRUE(Get(button, kPropCurrentFrame).IsUndefined());
  EXPECT_TRUE(Get(button, kPropTotalFrames).IsUndefined());
  EXPECT_TRUE(Get(button, kPropFramesLoaded).IsUndefined());
  // The indexes just past either end of the property range read as undefined.
  EXPECT_TRUE(Get(b, kPropertyCount).IsUndefined());
  EXPECT_TRUE(Get(b, -1).IsUndefined());
}

TEST_F(PropertiesTest, RenameChangesPathsAndReferences) {
  // The reference is taken while the clip is still at /a/b. After the rename and the removal, it
  // must resolve to the new clip at /a/bb, so it follows the renamed path and is not tied to the
  // first object.
  ScriptAtom kept;
  kept.SetObject(tree.ObjectOf(b));
  ScriptAtom name;
  name.SetString("bb", 6);
  host.SetProperty(b->timeline, kPropName, name);
  EXPECT_EQ(Str(b, kPropTarget), "/a/bb");
  EXPECT_EQ(host.FindTarget(nullptr, "/a/bb"), b->timeline);
  EXPECT_EQ(host.FindTarget(nullptr, "/a/b"), nullptr);
  tree.Remove(b);
  DisplayObject* again = tree.Clip(a, "bb");
  EXPECT_EQ(host.ResolveClip(kept.clip), tree.ObjectOf(again));
}

// The numeric property maps 0, 1 and 2 to LOW, HIGH and BEST; MEDIUM is set here by name, in any
// case. An unknown name leaves the setting as it was, and the sound buffer time drops its
// fraction.
TEST_F(PropertiesTest, QualityAndSoundBufferTime) {
  EXPECT_EQ(Str(b, kPropQuality), "HIGH");
  EXPECT_EQ(Num(b, kPropHighQuality), 1);
  Set(b, kPropHighQuality, 2);
  EXPECT_EQ(Str(b, kPropQuality), "BEST");
  EXPECT_EQ(Num(b, kPropHighQuality), 2);
  Set(b, kPropHighQuality, 0);
  EXPECT_EQ(Str(b, kPropQuality), "LOW");
  ScriptAtom q;
  q.SetString("medium", 6);
  host.SetProperty(b->timeline, kPropQuality, q);
  EXPECT_EQ(Str(b, kPropQuality), "MEDIUM");
  q.SetString("nonsense", 6);
  host.SetProperty(b->timeline, kPropQuality, q);
  EXPECT_EQ(Str(b, kPropQuality), "MEDIUM");
  Set(b, kPropSoundBufTime, 7.9);
  EXPECT_EQ(Num(b, kPropSoundBufTime), 7);
}

// The part before the colon picks the clip and the part after it names the property, so the write
// moves b by 4 * 20 = 80 instead of making a variable.
TEST_F(PropertiesTest, SetVariableOnAClipPropertyName) {
  ScriptAtom v;
  v.SetNumber(4);
  host.SetVariable(tree.level0->timeline, "/a/b:_x", v, false);
  EXPECT_EQ(b->matrix.tx, 80);
  ScriptAtom out;
  EXPECT_EQ(host.GetVariable(tree.level0->timeline, "/a/b:_x", &out, nullptr, 0), 1);
  EXPECT_EQ(out.number, 4);
}

// Frame numbers in the text start at 1 and results at 0, so "3" gives 2. Paths without a leading
// slash start from a, the timeline passed in. In the rows with no clip, the frame is not compared.
TEST_F(PropertiesTest, FrameTargets) {
  struct Case {
    const char* text;
    DisplayObject** clip;  // null: none
    int32_t frame;
  } const cases[] = {
      {"3", &a, 2},       {"/a/b:5", &b, 4},        {"b:1", &b, 0},         {"/a/b:0", nullptr, -1},
      {"0", nullptr, -1}, {"nolabel", nullptr, -1}, {"/zz:2", nullptr, -1},
  };
  for (const Case& k : cases) {
    int32_t frame = 99;
    Timeline* t = host.ResolveFrameTarget(k.text, a->timeline, &frame);
    EXPECT_EQ(t, k.clip ? (*k.clip)->timeline : nullptr) << k.text;
    if (k.clip) {
      EXPECT_EQ(frame, k.frame) << k.text;
    }
  }
}

// Inner transforms apply first: 10 * 2 + 20 = 40 in a, then + 100 = 140. The way back undoes them
// in reverse order and returns to 10.
TEST_F(PropertiesTest, LocalToGlobalThroughAncestors) {
  a->matrix.tx = 100;
  b->matrix.a = 2 * 65536;
  b->matrix.tx = 20;
  Point p{10, 0};
  host.LocalToGlobal(b, &p, false);
  EXPECT_EQ(p.x, 140);
  host.GlobalToLocal(b, &p, false);
  EXPECT_EQ(p.x, 10);
}

}  // namespace
