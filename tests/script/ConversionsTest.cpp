/*
 * Checks how a script player converts, compares and wraps values under four modes of running code.
 * Most tests are tables: a row holds a value or a pair of values and one expected result per mode,
 * and the loop switches the player with SetMode before it asks for the conversion. The fixture
 * supplies the player and a few objects whose toString and valueOf give results that can be told
 * apart. The later tests leave the tables and look at primitive hints, clip references, wrapper
 * objects and variables written out as a query.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ScriptTestSupport.h"
#include "foundation/StringBuffer.h"
#include "foundation/WideString.h"
#include "script/NumberFormat.h"

using namespace scripttest;

namespace {

// The four modes of running code the conversions distinguish.
enum Mode { kV4, kV5, kV6, kStrict6, kModes };

// Sets all three fields on every call, so one player can go through the modes in any order. The
// last two modes both run as version 6 and differ only in strictFlag.
void SetMode(ScriptPlayer& p, int mode) {
  p.version = mode == kV4 ? 4 : mode == kV5 ? 5 : 6;
  p.oldVersionCode = mode == kV4;
  p.strictFlag = mode == kStrict6;
}

const double N = NAN;

class ConversionsTest : public ::testing::Test {
 protected:
  // The one atom fn is reused for each native function, so each SetMember has to come before the
  // next MakeNative overwrites it.
  ConversionsTest() {
    // An object whose toString answers with a number and valueOf with itself.
    odd.SetNewObject(&player);
    ScriptAtom fn;
    MakeNative(&fn, &player, [](NativeCallRecord& call) { call.result->SetNumber(5); });
    odd.object->SetMember("toString", fn, false, 0);
    MakeNative(&fn, &player, [](NativeCallRecord& call) { call.result->Copy(*call.thisAtom, false); });
    odd.object->SetMember("valueOf", fn, false, 0);
    // An object that converts to the string "7" and the number 3.
    seven.SetNewObject(&player);
    // The two methods disagree on purpose: a result of "7" shows that toString was used, a result
    // of 3 that valueOf was.
    MakeNative(&fn, &player, [](NativeCallRecord& call) { call.result->SetString("7", 6); });
    seven.object->SetMember("toString", fn, false, 0);
    MakeNative(&fn, &player, [](NativeCallRecord& call) { call.result->SetNumber(3); });
    seven.object->SetMember("valueOf", fn, false, 0);
    MakeNative(&function, &player, [](NativeCallRecord&) {});
    plain.SetNewObject(&player);
  }

  // Builds the string under the player's current version, so a test that depends on the mode has
  // to call SetMode first.
  ScriptAtom Str(const char* text) {
    ScriptAtom a;
    a.SetString(text, player.version);
    return a;
  }
  static ScriptAtom Num(double v) {
    ScriptAtom a;
    a.SetNumber(v);
    return a;
  }
  static ScriptAtom Bool(int v) {
    ScriptAtom a;
    a.SetBoolean(v);
    return a;
  }
  static ScriptAtom Null() {
    ScriptAtom a;
    a.SetNull();
    return a;
  }

  // Member order matters: the code page is set up before the player and outlives it, and the atoms
  // are destroyed before the player whose objects they hold.
  ScopedFakeCodePage codePage;
  ScriptPlayer player;
  ScriptAtom odd, seven, function, plain;
};

// NaN is unequal to itself, so a plain EXPECT_EQ would fail on each row that expects it. Zero and
// minus zero count as the same here.
void ExpectSameNumber(double got, double want, const std::string& what) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << what << " gave " << got;
  } else {
    EXPECT_EQ(got, want) << what;
  }
}

struct NumberRow {
  const char* text;  // string value; null for the non-string rows below
  double want[kModes];
};

// A leading zero means octal only from version 6, so "010" is 10 and then 8, while "019" stays 19
// because 9 is no octal digit. Text that is no number gives 0 in version 4 and NaN later, and only
// version 4 takes the leading 12 of "12abc".
TEST_F(ConversionsTest, StringToNumberByMode) {
  const NumberRow rows[] = {
      //               v4   v5   v6  strict6
      {"0x1A", {0, N, 26, 26}},       {"010", {10, 10, 8, 8}},   {"019", {19, 19, 19, 19}},
      {"-0x10", {0, N, N, N}},        {" 12", {12, 12, 12, 12}}, {"abc", {0, N, N, N}},
      {"12abc", {12, N, N, N}},       {"", {0, N, N, N}},        {"1.5e1", {15, 15, 15, 15}},
      {"0xFFFFFFFF", {0, N, -1, -1}},  // 32-bit wrap of the hexadecimal reading
      {"-010", {-10, -10, -8, -8}},
  };
  for (const NumberRow& r : rows) {
    for (int mode = 0; mode < kModes; ++mode) {
      SetMode(player, mode);
      // The string is made inside the loop, after SetMode, so that it carries the version of the
      // mode under test.
      ExpectSameNumber(player.AtomToNumber(Str(r.text)), r.want[mode],
                       std::string(r.text) + " mode " + std::to_string(mode));
    }
  }
}

TEST_F(ConversionsTest, OtherValuesToNumberByMode) {
  struct Row {
    const char* name;
    ScriptAtom value;
    double want[kModes];
  };
  // Strict mode alone turns undefined and null into NaN. The object whose valueOf returns itself
  // gives 0 in version 4 and NaN from version 5.
  const Row rows[] = {
      {"undefined", ScriptAtom(), {0, 0, 0, N}},
      {"null", Null(), {0, 0, 0, N}},
      {"true", Bool(1), {1, 1, 1, 1}},
      {"false", Bool(0), {0, 0, 0, 0}},
      {"-2.5", Num(-2.5), {-2.5, -2.5, -2.5, -2.5}},
      {"object staying an object", odd, {0, N, N, N}},
      {"object with valueOf 3", seven, {3, 3, 3, 3}},
  };
  for (const Row& r : rows) {
    for (int mode = 0; mode < kModes; ++mode) {
      SetMode(player, mode);
      ExpectSameNumber(player.AtomToNumber(r.value), r.want[mode],
                       std::string(r.name) + " mode " + std::to_string(mode));
    }
  }
  // With the no-default flag null and undefined are NaN in every mode.
  for (int mode = 0; mode < kModes; ++mode) {
    // The flag matters most for "junk" in version 4, where text that is no number would otherwise
    // read as 0.
    SetMode(player, mode);
    EXPECT_TRUE(std::isnan(player.AtomToNumber(ScriptAtom(), true)));
    EXPECT_TRUE(std::isnan(player.AtomToNumber(Null(), true)));
    EXPECT_TRUE(std::isnan(player.AtomToNumber(Str("junk"), true))) << mode;
  }
}

TEST_F(ConversionsTest, ToStringByMode) {
  struct Row {
    const char* name;
    ScriptAtom value;
    const char* want[kModes];
  };
  // Undefined is empty text outside strict mode, while null is spelled out in every mode. The
  // object whose toString answers with a number shows the default text, not "5".
  const Row rows[] = {
      {"undefined", ScriptAtom(), {"", "", "", "undefined"}},
      {"null", Null(), {"null", "null", "null", "null"}},
      {"true", Bool(1), {"1", "true", "true", "true"}},
      {"false", Bool(0), {"0", "false", "false", "false"}},
      {"0.1", Num(0.1), {"0.1", "0.1", "0.1", "0.1"}},
      {"NaN", Num(N), {"NaN", "NaN", "NaN", "NaN"}},
      {"toString gives a number", odd, {"[type Object]", "[type Object]", "[type Object]", "[type Object]"}},
      {"toString gives 7", seven, {"7", "7", "7", "7"}},
      {"function", function, {"[type Function]", "[type Function]", "[type Function]", "[type Function]"}},
      {"plain object", plain, {"[type Object]", "[type Object]", "[type Object]", "[type Object]"}},
  };
  for (const Row& r : rows) {
    for (int mode = 0; mode < kModes; ++mode) {
      SetMode(player, mode);
      EXPECT_EQ(Take(player.AtomToString(r.value)), r.want[mode]) << r.name << " mode " << mode;
    }
  }
  // The loop above leaves the player in strict mode, so the mode is set again. The two bytes after
  // "caf" are one UTF-8 character and must come back unchanged.
  SetMode(player, kV6);
  EXPECT_EQ(Take(player.AtomToString(Str("caf\xC3\xA9"))), "caf\xC3\xA9");
}

TEST_F(ConversionsTest, ToBooleanByMode) {
  struct Row {
    const char* name;
    ScriptAtom value;
    int want[kModes];
  };
  // These strings are stored as version 6 in every mode, so only the conversion varies between the
  // columns.
  ScriptAtom abc, zero, one, empty;
  abc.SetString("abc", 6);
  zero.SetString("0", 6);
  one.SetString("1", 6);
  empty.SetString("", 6);
  // Outside strict mode a string is as true as its number: "abc" and "0" are false, "1" is true.
  // In strict mode any text that isn't empty is true, even "0".
  const Row rows[] = {
      {"\"abc\"", abc, {0, 0, 0, 1}},  {"\"0\"", zero, {0, 0, 0, 1}},
      {"\"1\"", one, {1, 1, 1, 1}},    {"\"\"", empty, {0, 0, 0, 0}},
      {"NaN", Num(N), {0, 0, 0, 0}},   {"0", Num(0), {0, 0, 0, 0}},
      {"-1", Num(-1), {1, 1, 1, 1}},   {"undefined", ScriptAtom(), {0, 0, 0, 0}},
      {"null", Null(), {0, 0, 0, 0}},  {"object", plain, {1, 1, 1, 1}},
      {"true", Bool(1), {1, 1, 1, 1}},
  };
  for (const Row& r : rows) {
    for (int mode = 0; mode < kModes; ++mode) {
      SetMode(player, mode);
      EXPECT_EQ(player.AtomToBoolean(r.value), r.want[mode]) << r.name << " mode " << mode;
    }
  }
}

TEST_F(ConversionsTest, IntegerConversions) {
  EXPECT_EQ(player.AtomToUint32(-1), 4294967295u);
  EXPECT_EQ(player.AtomToUint32(N), 0u);
  EXPECT_EQ(player.AtomToUint32(INFINITY), 0u);
  // The fraction is dropped before the wrap: -3.7 becomes -3, and 4294967296 - 3 is 4294967293.
  EXPECT_EQ(player.AtomToUint32(-3.7), 4294967293u);
  for (int mode = 0; mode < kModes; ++mode) {
    SetMode(player, mode);
    // 4294967297 is 2^32 + 1, so the low 32 bits leave 1. Below, 2^31 lands on the sign bit and
    // gives INT32_MIN.
    EXPECT_EQ(player.AtomToInteger(Num(4294967297.0)), 1) << mode;
    EXPECT_EQ(player.AtomToInteger(Num(N)), 0) << mode;
    // The expected value comes from DoubleToUint32, so this line checks that the two conversions
    // agree, not a fixed number.
    EXPECT_EQ(player.AtomToInteger(Num(-1e300)), static_cast<int32_t>(DoubleToUint32(-1e300))) << mode;
    EXPECT_EQ(player.AtomToInteger(Num(2147483648.0)), INT32_MIN) << mode;
  }
  const int want0x1A[kModes] = {0, 0, 26, 26};
  for (int mode = 0; mode < kModes; ++mode) {
    SetMode(player, mode);
    EXPECT_EQ(player.AtomToInteger(Str("0x1A")), want0x1A[mode]) << mode;
  }
}

// Lets a test choose the character kind that the player reports for a timeline, whatever timeline
// it is asked about.
struct ClipPlayer : ScriptPlayer {
  int32_t kind = 6;
  int32_t TimelineCharacterKind(Timeline*) override { return kind; }
};

TEST_F(ConversionsTest, TypeOf) {
  EXPECT_STREQ(player.TypeOf(Num(1)), "number");
  EXPECT_STREQ(player.TypeOf(Bool(0)), "boolean");
  EXPECT_STREQ(player.TypeOf(Str("")), "string");
  EXPECT_STREQ(player.TypeOf(plain), "object");
  EXPECT_STREQ(player.TypeOf(function), "function");
  // Null has a type name of its own here, unlike typeof in ECMAScript, which answers "object".
  EXPECT_STREQ(player.TypeOf(Null()), "null");
  EXPECT_STREQ(player.TypeOf(ScriptAtom()), "undefined");

  static int fakeTimeline;
  ClipPlayer clips;
  // Declared before ref, so the atom is destroyed while the object it refers to still exists.
  ScriptObject clip(nullptr);
  clip.BindSprite(reinterpret_cast<Timeline*>(&fakeTimeline));
  ScriptAtom ref;
  ref.SetObject(&clip);
  const struct {
    int32_t kind;
    const char* want;
  } kinds[] = {{6, "movieclip"}, {97, "movieclip"}, {2, "object"}, {9, "object"}};
  for (const auto& k : kinds) {
    clips.kind = k.kind;
    EXPECT_STREQ(clips.TypeOf(ref), k.want) << k.kind;
  }
}

struct EqualRow {
  const char* name;
  ScriptAtom a, b;
  int want[kModes];
};

TEST_F(ConversionsTest, AtomsEqualByMode) {
  ScriptAtom one6, abc, empty, two;
  one6.SetString("1", 6);
  abc.SetString("abc", 6);
  empty.SetString("", 6);
  two.SetString("2", 6);
  // The empty string equals 0 only in version 4, where it reads as 0 and not as NaN. Null is
  // unequal to 0 even in the modes where it converts to 0, so equality can't be reduced to
  // comparing the two numbers.
  const EqualRow rows[] = {
      {"null == undefined", Null(), ScriptAtom(), {1, 1, 1, 1}},
      {"undefined == undefined", ScriptAtom(), ScriptAtom(), {1, 1, 1, 1}},
      {"undefined == 0", ScriptAtom(), Num(0), {0, 0, 0, 0}},
      {"\"1\" == true", one6, Bool(1), {1, 1, 1, 1}},
      {"true == 1", Bool(1), Num(1), {1, 1, 1, 1}},
      {"true == \"abc\"", Bool(1), abc, {0, 0, 0, 0}},
      {"NaN == NaN", Num(N), Num(N), {0, 0, 0, 0}},
      {"0 == -0", Num(0), Num(-0.0), {1, 1, 1, 1}},
      {"\"\" == 0", empty, Num(0), {1, 0, 0, 0}},
      {"\"abc\" == \"abc\"", abc, abc, {1, 1, 1, 1}},
      {"1 == \"1\"", Num(1), one6, {1, 1, 1, 1}},
      {"object == itself", plain, plain, {1, 1, 1, 1}},
      {"object == other", plain, seven, {0, 0, 0, 0}},
      {"object(valueOf 3) == 3", seven, Num(3), {1, 1, 1, 1}},
      {"object(valueOf 3) == \"2\"", seven, two, {0, 0, 0, 0}},
      {"object staying object == 5", odd, Num(5), {0, 0, 0, 0}},
      {"null == 0", Null(), Num(0), {0, 0, 0, 0}},
  };
  for (const EqualRow& r : rows) {
    for (int mode = 0; mode < kModes; ++mode) {
      SetMode(player, mode);
      EXPECT_EQ(player.AtomsEqual(r.a, r.b), r.want[mode]) << r.name << " mode " << mode;
      // Equality has to be symmetric, so each pair is also asked the other way round with the same
      // expected answer.
      EXPECT_EQ(player.AtomsEqual(r.b, r.a), r.want[mode]) << r.name << " reversed, mode " << mode;
    }
  }
}

TEST_F(ConversionsTest, ClipReferencesCompareByClipThenPath) {
  static int fakeTimeline;
  ScriptObject clip(nullptr);
  clip.BindSprite(reinterpret_cast<Timeline*>(&fakeTimeline));
  ScriptAtom a, b;
  a.SetObject(&clip);
  b.SetObject(&clip);
  // Only a is given a path. Both atoms refer to the same clip object, so they must still be equal.
  a.clip->SetTargetPath("_level0.box");
  EXPECT_EQ(player.AtomsEqual(a, b), 1);
  ScriptAtom path;
  path.SetString("_level0.box", 6);
  EXPECT_EQ(Take(player.AtomToString(a)), "_level0.box");
  EXPECT_EQ(player.AtomsEqual(a, path), 0) << "a clip reference is not the text of its path";
  EXPECT_EQ(player.AtomsEqual(a, Num(0)), 0);
  EXPECT_EQ(player.AtomToBoolean(a), 1);
  ExpectSameNumber(player.AtomToNumber(a), N, "clip to number");
}

// The expected result has three values: 1 for less, 0 for not less, and -1 when a NaN leaves the
// order undefined.
struct LessRow {
  const char* name;
  ScriptAtom a, b;
  int want[kModes];
};

TEST_F(ConversionsTest, AtomLessByMode) {
  ScriptAtom sa, sb, s10, s9;
  sa.SetString("a", 6);
  sb.SetString("b", 6);
  s10.SetString("10", 6);
  s9.SetString("9", 6);
  // Two strings compare as text, so "10" comes before "9", but one number is enough to make the
  // comparison numeric. Undefined reads as 0 and is less than 1, except in strict mode, where it
  // is NaN and gives -1. The object that stays an object gives 0, not -1.
  const LessRow rows[] = {
      {"1 < 2", Num(1), Num(2), {1, 1, 1, 1}},
      {"2 < 1", Num(2), Num(1), {0, 0, 0, 0}},
      {"1 < 1", Num(1), Num(1), {0, 0, 0, 0}},
      {"NaN < 1", Num(N), Num(1), {-1, -1, -1, -1}},
      {"1 < NaN", Num(1), Num(N), {-1, -1, -1, -1}},
      {"\"a\" < \"b\"", sa, sb, {1, 1, 1, 1}},
      {"\"10\" < \"9\" (strings)", s10, s9, {1, 1, 1, 1}},
      {"10 < \"9\" (numbers)", Num(10), s9, {0, 0, 0, 0}},
      {"undefined < 1", ScriptAtom(), Num(1), {1, 1, 1, -1}},
      {"false < true", Bool(0), Bool(1), {1, 1, 1, 1}},
      {"object(valueOf 3) < 4", seven, Num(4), {1, 1, 1, 1}},
      {"object staying object < 4", odd, Num(4), {0, 0, 0, 0}},
  };
  for (const LessRow& r : rows) {
    for (int mode = 0; mode < kModes; ++mode) {
      SetMode(player, mode);
      EXPECT_EQ(player.AtomLess(r.a, r.b), r.want[mode]) << r.name << " mode " << mode;
    }
  }
}

TEST_F(ConversionsTest, ToPrimitiveHintsChooseTheMethod) {
  ScriptAtom out;
  EXPECT_EQ(player.AtomToPrimitive(seven, &out, kHintString), 1);
  EXPECT_EQ(out.type, kAtomString);
  EXPECT_EQ(player.AtomToPrimitive(seven, &out, kHintNumber), 1);
  EXPECT_EQ(out.number, 3);
  EXPECT_EQ(player.AtomToPrimitive(seven, &out, kHintNone), 1);
  EXPECT_EQ(out.type, kAtomNumber) << "valueOf unless a Date";
  // Turns the shared object into a Date, after which no hint means toString. This must stay below
  // the first kHintNone check, which needs the ordinary kind.
  seven.object->kind = kObjectKindDate;
  EXPECT_EQ(player.AtomToPrimitive(seven, &out, kHintNone), 1);
  EXPECT_EQ(out.type, kAtomString);
  // valueOf hands back the object itself, so no primitive is found and the result is 0, although
  // toString would answer 5.
  EXPECT_EQ(player.AtomToPrimitive(odd, &out, kHintNumber), 0);
  EXPECT_EQ(player.AtomToPrimitive(Num(2), &out, kHintString), 1);
  EXPECT_EQ(out.number, 2);
}

// With the plain player a number can't be wrapped and AtomToObject gives null, while a value that
// is already an object passes through with result 1. The next test overrides ConstructGlobal and
// does get a wrapper.
TEST_F(ConversionsTest, WrapPrimitiveWaitsForTheConstructors) {
  ScriptAtom out;
  EXPECT_EQ(player.WrapPrimitive(Num(1), &out), 0);
  EXPECT_EQ(player.WrapPrimitive(Null(), &out), 0);
  EXPECT_EQ(out.type, kAtomNull);
  EXPECT_EQ(player.WrapPrimitive(plain, &out), 1);
  EXPECT_EQ(out.object, plain.object);
  ScriptAtom s = Str("x");
  EXPECT_EQ(player.AtomToObject(&s), nullptr);
  EXPECT_EQ(player.AtomToObject(&plain), plain.object);
}

TEST_F(ConversionsTest, WrapperCarriesThePathText) {
  // The player outlives the atoms holding its objects.
  struct WrapPlayer : ScriptPlayer {
    // Builds the same String wrapper whatever name is asked for. The kind and wrappedValue are
    // what later let AtomToString give "hello".
    bool ConstructGlobal(const char* name, const ScriptAtom& arg, ScriptAtom* result) override {
      result->SetNewObject(this);
      result->object->kind = kObjectKindString;
      result->object->wrappedValue.Copy(arg, false);
      return true;
    }
  } wrap;
  ScriptAtom out;
  ScriptAtom text;
  text.SetString("hello", 6);
  text.SetPathText("_level0:t");
  EXPECT_EQ(wrap.WrapPrimitive(text, &out), 1);
  ASSERT_EQ(out.type, kAtomObject);
  EXPECT_STREQ(out.pathText, "_level0:t");
  EXPECT_STREQ(out.object->boundPathText, "_level0:t");
  EXPECT_EQ(Take(wrap.AtomToString(out)), "hello") << "a String object gives its string";
  // AtomToObject changes its argument in place, so this comes after the checks that need text as a
  // string.
  ASSERT_NE(wrap.AtomToObject(&text), nullptr);
  EXPECT_EQ(text.type, kAtomObject) << "the atom is replaced by its wrapper";
}

// ---- Variables as a query ----

TEST_F(ConversionsTest, AppendVariablesAsQuery) {
  // Four members are set but only x and y may appear: the name starting with "$" and the member
  // flagged kMemberDontEnum are both left out.
  ScriptAtom vars;
  vars.SetNewObject(&player);
  vars.object->SetNumberMember("x", 1, false);
  vars.object->SetStringMember("y", "a b", false);
  vars.object->SetNumberMember("$hidden", 2, false);
  ScriptAtom v;
  v.SetNumber(3);
  vars.object->SetMember("quiet", v, false, kMemberDontEnum);
  // The first separator depends on the start text: "?" if it has none yet, "&" if it has. With
  // noQuestionMark set, an empty start gets no separator and any other gets "&".
  struct Case {
    const char* start;
    bool noQuestionMark;
    const char* want;
  } cases[] = {
      {"page.cgi", false, "page.cgi?x=1&y=a+b"},
      {"page.cgi?id=3", false, "page.cgi?id=3&x=1&y=a+b"},
      {"", true, "x=1&y=a+b"},
      {"a=1", true, "a=1&x=1&y=a+b"},
  };
  for (const Case& c : cases) {
    StringBuffer buffer(c.start);
    buffer.AppendVariablesAsQuery(&player, vars.object, 6, c.noQuestionMark);
    EXPECT_STREQ(buffer.Text(), c.want) << c.start;
  }
  // Names are escaped as well as values: "&" in the name becomes %26, and the value's two UTF-8
  // bytes and "=" are escaped byte by byte.
  ScriptAtom special;
  special.SetNewObject(&player);
  special.object->SetStringMember("k&y", "\xC3\xA9=", false);
  StringBuffer buffer("u");
  buffer.AppendVariablesAsQuery(&player, special.object, 6, false);
  EXPECT_STREQ(buffer.Text(), "u?k%26y=%C3%A9%3D");
}

}  // namespace
