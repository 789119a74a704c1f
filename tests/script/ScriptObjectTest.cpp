/*
 * Checks script objects and the atoms that hold them: member assignment and lookup, version
 * visibility, array length, watchers, accessor properties, prototype chains, reference counts and
 * name tables. Fixture tests share one ScriptPlayer whose debug sink records error codes, and
 * reach their objects through a ScriptAtom that keeps them alive. Script callbacks are usually C++
 * lambdas wrapped by MakeNative, which lets a test inspect the arguments and re-enter the object
 * in the middle of an assignment. Tests that need another kind of player, initialised globals or
 * failing allocations build their own locals, and they switch process-wide hooks back at the end.
 */
#include "script/ScriptObject.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ScriptTestSupport.h"
#include "foundation/CoreGlobals.h"
#include "foundation/WideString.h"
#include "script/ClassRegistry.h"
#include "script/NameTable.h"

using namespace scripttest;

namespace {

class ScriptObjectTest : public ::testing::Test {
 protected:
  ScriptObjectTest() { player.debugSink = &sink; }

  // A new object held by the returned atom.
  ScriptAtom NewObject() {
    // The object's only value reference travels with this atom. A caller that lets the atom die
    // frees the object, so a raw pointer taken from it is good only while the atom lives.
    ScriptAtom a;
    a.SetNewObject(&player);
    return a;
  }

  // Reads the stored value of an own member without running a getter. A missing member or a
  // non-number gives NAN, which compares unequal to everything, so an EXPECT_EQ on the result
  // fails instead of passing by accident.
  double NumberOf(ScriptObject* o, const char* name) {
    ScriptMember* m = o->FindMember(name);
    if (!m) return NAN;
    return m->value.type == kAtomNumber ? m->value.number : NAN;
  }

  // Declaration order matters here: members are destroyed in reverse, so the player goes first,
  // while the sink it points to and the fake code page still exist.
  ScopedFakeCodePage codePage;
  RecordingSink sink;
  ScriptPlayer player;
};

TEST_F(ScriptObjectTest, NamesMatchWithoutCaseInEveryVersion) {
  for (int32_t version : {4, 5, 6}) {
    player.version = version;
    ScriptAtom a = NewObject();
    ScriptObject* o = a.object;
    ASSERT_TRUE(o->SetNumberMember("Name", 1, false));
    ASSERT_TRUE(o->SetNumberMember("nAME", 2, false));
    EXPECT_EQ(NumberOf(o, "NAME"), 2) << version;
    // First and last being the same record proves that the second spelling overwrote the member
    // instead of appending one. The record keeps the spelling it was created with.
    EXPECT_EQ(o->firstMember, o->lastMember) << "one member, version " << version;
    EXPECT_STREQ(o->firstMember->name, "Name");
  }
}

TEST_F(ScriptObjectTest, EmptyNameFails) {
  ScriptAtom a = NewObject();
  ScriptAtom v;
  v.SetNumber(1);
  EXPECT_EQ(a.object->SetMember("", v, false, 0), nullptr);
  EXPECT_EQ(a.object->SetMember(nullptr, v, false, 0), nullptr);
}

// One row: the flag bits, then whether FindVisibleMember must return the member at version 5 and
// at version 6.
struct VisibilityCase {
  uint32_t flags;
  bool visibleTo5;
  bool visibleTo6;
};

TEST_F(ScriptObjectTest, Version6OnlyFlagSticksFromCreation) {
  ScriptAtom a = NewObject();
  ScriptAtom v;
  v.SetNumber(7);
  ASSERT_TRUE(a.object->SetMember("m", v, false, kMemberVersion6Only));
  EXPECT_EQ(a.object->FindVisibleMember("m", 5), nullptr);
  EXPECT_NE(a.object->FindVisibleMember("m", 6), nullptr);
  // LookupMember takes the version as an argument, so the player's current version is passed in.
  // The lookup hides the member just as FindVisibleMember does.
  player.version = 5;
  EXPECT_EQ(a.object->LookupMember("m", player.GetVersion()), nullptr);
}

TEST_F(ScriptObjectTest, VersionFlagsHideMembers) {
  const VisibilityCase cases[] = {
      {0, true, true},
      {kMemberVersion6Only, false, true},
      {kMemberBeforeVersion6Only, true, false},
      {kMemberVersion6Only | kMemberDontEnum, false, true},
  };
  for (const VisibilityCase& c : cases) {
    ScriptAtom a = NewObject();
    ScriptAtom v;
    v.SetNumber(7);
    // Created with no flags and flagged directly afterwards, because a plain SetMember strips
    // kMemberBeforeVersion6Only and the third row would then test nothing.
    ScriptMember* m = a.object->SetMember("m", v, false, 0);
    ASSERT_TRUE(m);
    m->flags = static_cast<uint16_t>(c.flags);  // as the property-flags native sets them
    EXPECT_EQ(a.object->FindVisibleMember("m", 5) != nullptr, c.visibleTo5) << c.flags;
    EXPECT_EQ(a.object->FindVisibleMember("m", 6) != nullptr, c.visibleTo6) << c.flags;
  }
}

TEST_F(ScriptObjectTest, PlainAssignmentRemovesBeforeVersion6Flag) {
  ScriptAtom a = NewObject();
  ScriptAtom v;
  v.SetNumber(1);
  ScriptMember* m = a.object->SetMember("m", v, false, kMemberBeforeVersion6Only);
  ASSERT_TRUE(m);
  EXPECT_NE(a.object->FindVisibleMember("m", 6), nullptr) << "the creating assignment is plain too";
  // Written straight into the record, since passing the flag through SetMember has just been shown
  // not to keep it.
  m->flags |= kMemberBeforeVersion6Only;
  EXPECT_EQ(a.object->FindVisibleMember("m", 6), nullptr);
  v.SetNumber(2);
  // Assigning with flags 0 clears the bit, so the same member becomes visible at version 6 again
  // and holds 2.
  ASSERT_TRUE(a.object->SetMember("m", v, false, 0));
  ASSERT_NE(a.object->FindVisibleMember("m", 6), nullptr);
  EXPECT_EQ(NumberOf(a.object, "m"), 2);
}

TEST_F(ScriptObjectTest, ReadOnlyRefusesUnlessOverridden) {
  ScriptAtom a = NewObject();
  ScriptAtom v;
  v.SetNumber(1);
  // The override bit counts only for the call that passes it. The next write lacks it, returns
  // nullptr and leaves 1 in place; the one after passes it and stores 2.
  ASSERT_TRUE(a.object->SetMember("r", v, false, kMemberReadOnly | kMemberOverrideReadOnly));
  EXPECT_EQ(a.object->FindMember("r")->flags & kMemberOverrideReadOnly, 0) << "0x40 is never stored";
  v.SetNumber(2);
  EXPECT_EQ(a.object->SetMember("r", v, false, 0), nullptr);
  EXPECT_EQ(NumberOf(a.object, "r"), 1);
  EXPECT_NE(a.object->SetMember("r", v, false, kMemberOverrideReadOnly), nullptr);
  EXPECT_EQ(NumberOf(a.object, "r"), 2);
}

TEST_F(ScriptObjectTest, DeleteRespectsDontDeleteAndClearsProto) {
  ScriptAtom a = NewObject();
  ScriptAtom proto = NewObject();
  ScriptAtom v;
  v.SetNumber(1);
  ASSERT_TRUE(a.object->SetMember("keep", v, false, kMemberDontDelete));
  // Zero means nothing was removed, whether the member is protected or absent; callers cannot tell
  // the two apart from the result.
  EXPECT_EQ(a.object->DeleteMember("keep"), 0);
  EXPECT_EQ(a.object->DeleteMember("absent"), 0);
  // "__proto__" assigned plainly is deletable, and the link goes with it.
  ASSERT_TRUE(a.object->SetMember("__proto__", proto, false, 0));
  EXPECT_EQ(a.object->GetProto(), proto.object);
  EXPECT_EQ(a.object->DeleteMember("__PROTO__"), 1);
  EXPECT_EQ(a.object->GetProto(), nullptr);
}

TEST_F(ScriptObjectTest, ProtoFlaggedForVersion6IsNoPrototypeBelow6) {
  ScriptAtom a = NewObject();
  ScriptAtom proto = NewObject();
  ASSERT_TRUE(a.object->SetProto(proto, kMemberVersion6Only));
  // The flag given to SetProto lands on the "__proto__" member, and GetProto filters by the
  // player's version. The link is therefore present now and gone once the version drops to 5,
  // though the member itself still exists.
  EXPECT_EQ(a.object->GetProto(), proto.object);
  player.version = 5;
  EXPECT_EQ(a.object->GetProto(), nullptr);
  EXPECT_EQ(a.object->DeleteMember("__proto__"), 0) << "SetProto makes it DontDelete";
}

class ArrayTest : public ScriptObjectTest {
 protected:
  ArrayTest() {
    array.SetNewArray(&player);
    // A borrowed pointer, valid while the array atom holds the object. The atom belongs to the
    // derived fixture, so it is released before the player in the base is destroyed.
    arr = array.object;
  }
  // Indexes are assigned as ordinary members under their decimal names. The longest int32_t text
  // is 11 characters plus the terminator, which fits in 16. A failed ASSERT here leaves only this
  // helper, not the test that called it.
  void SetIndex(int32_t i, double v) {
    char name[16];
    snprintf(name, sizeof name, "%d", i);
    ASSERT_TRUE(arr->SetNumberMember(name, v, false));
  }
  ScriptAtom array;
  ScriptObject* arr;
};

TEST_F(ArrayTest, IndexAssignmentGrowsLength) {
  EXPECT_EQ(arr->GetLength(), 0);
  for (int32_t i = 0; i < 3; ++i) SetIndex(i, i);
  EXPECT_EQ(arr->GetLength(), 3);
  // Length follows the highest index plus one, not the number of members: 10 + 1 = 11, although
  // indexes 3 to 9 were not assigned.
  SetIndex(10, 10);
  EXPECT_EQ(arr->GetLength(), 11);
  SetIndex(5, 5);
  EXPECT_EQ(arr->GetLength(), 11) << "lower index leaves the length";
  EXPECT_EQ(arr->FindMember("length")->flags & (kMemberDontEnum | kMemberDontDelete),
            kMemberDontEnum | kMemberDontDelete);
}

TEST_F(ArrayTest, LengthShrinkDeletesIndexesAtAndAbove) {
  for (int32_t i = 0; i <= 10; ++i) SetIndex(i, i);
  ASSERT_TRUE(arr->SetNumberMember("02", 99, false));  // not an index name
  ASSERT_TRUE(arr->SetNumberMember("x", 1, false));
  // Length goes from 11 to 2, so 2 to 10 are deleted while 0 and 1 stay. "02" survives even though
  // its numeric value is 2, because only names in plain decimal form count as indexes.
  ASSERT_TRUE(arr->SetNumberMember("length", 2, false));
  EXPECT_EQ(arr->GetLength(), 2);
  EXPECT_EQ(NumberOf(arr, "0"), 0);
  EXPECT_EQ(NumberOf(arr, "1"), 1);
  for (int32_t i = 2; i <= 10; ++i) {
    char name[16];
    snprintf(name, sizeof name, "%d", i);
    EXPECT_EQ(arr->FindMember(name), nullptr) << name;
  }
  EXPECT_EQ(NumberOf(arr, "02"), 99);
  EXPECT_EQ(NumberOf(arr, "x"), 1);
}

TEST_F(ArrayTest, HugeLengthShrinkCostsOnlyTheMembers) {
  SetIndex(0, 1);
  SetIndex(7, 1);
  // Shrinking from here to 0 by trying each possible index would take about two billion steps.
  // Only "0" and "7" exist, so the work has to follow the members instead.
  ASSERT_TRUE(arr->SetNumberMember("length", 2147483647.0, false));
  EXPECT_EQ(arr->GetLength(), 2147483647.0);
  ASSERT_TRUE(arr->SetNumberMember("length", 0, false));
  EXPECT_EQ(arr->GetLength(), 0);
  EXPECT_EQ(arr->FindMember("0"), nullptr);
  EXPECT_EQ(arr->FindMember("7"), nullptr);
  // The largest index does not overflow the length arithmetic.
  SetIndex(INT32_MAX, 1);
  // INT32_MAX + 1 does not fit in int32_t. The check asks for a finite length and leaves the exact
  // value open.
  EXPECT_TRUE(std::isfinite(arr->GetLength()));
}

TEST_F(ScriptObjectTest, WatcherResultIsStoredAndSeesItsArguments) {
  ScriptAtom a = NewObject();
  ScriptObject* o = a.object;
  ASSERT_TRUE(o->SetNumberMember("w", 1, false));
  std::vector<std::string> seen;
  int calls = 0;
  ScriptAtom watcher;
  // The lambda stays in the static list behind MakeNative after this test returns. Its captures by
  // reference are good only while these locals live, so the watcher must not be called later.
  MakeNative(&watcher, &player, [&](NativeCallRecord& call) {
    ++calls;
    ASSERT_EQ(call.argc, 4);
    // The arguments are member name, old value, new value and the data given to Watch.
    // AtomToString hands back owned text, which Take copies and frees.
    for (int i = 0; i < 4; ++i) seen.push_back(Take(call.player->AtomToString(call.args[i])));
    EXPECT_EQ(call.thisAtom->object, o);
    // The stored value is the watcher's result, not the assigned one: assigning 5 stores 5 * 10 =
    // 50.
    call.result->SetNumber(call.player->AtomToNumber(call.args[2]) * 10);
  });
  ScriptAtom data;
  data.SetString("data", 6);
  // Watching under "W" catches assignments to "w", and the watcher is told "w", not the spelling
  // used here.
  ASSERT_EQ(o->Watch("W", watcher, data), 1);
  ASSERT_TRUE(o->SetNumberMember("w", 5, false));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(NumberOf(o, "w"), 50);
  EXPECT_EQ(seen, (std::vector<std::string>{"w", "1", "5", "data"}));
  EXPECT_EQ(o->Unwatch("w"), 1);
  EXPECT_EQ(o->Unwatch("w"), 0);
  ASSERT_TRUE(o->SetNumberMember("w", 6, false));
  EXPECT_EQ(NumberOf(o, "w"), 6);
  EXPECT_EQ(calls, 1);
}

TEST_F(ScriptObjectTest, WatcherAssigningItsMemberAssignsPlainly) {
  ScriptAtom a = NewObject();
  ScriptObject* o = a.object;
  int calls = 0;
  ScriptAtom watcher;
  MakeNative(&watcher, &player, [&](NativeCallRecord& call) {
    ++calls;
    // While the watcher runs, an assignment to its own member skips the watcher, which is why
    // calls stays at 1. The 123 is written at once and then replaced by the result 7 when the
    // outer assignment finishes.
    call.thisAtom->object->SetNumberMember("w", 123, false);
    EXPECT_EQ(NumberOf(call.thisAtom->object, "w"), 123);
    call.result->SetNumber(7);
  });
  ASSERT_EQ(o->Watch("w", watcher, ScriptAtom()), 1);
  ASSERT_TRUE(o->SetNumberMember("w", 1, false));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(NumberOf(o, "w"), 7);
}

TEST_F(ScriptObjectTest, WatcherOfNewMemberSeesInheritedOldValue) {
  ScriptAtom proto = NewObject();
  ASSERT_TRUE(proto.object->SetNumberMember("p", 42, false));
  ScriptAtom a = NewObject();
  ASSERT_TRUE(a.object->SetProto(proto, 0));
  double old = 0;
  ScriptAtom watcher;
  MakeNative(&watcher, &player, [&](NativeCallRecord& call) {
    old = call.player->AtomToNumber(call.args[1]);
    // Without this copy the new value would be lost, because whatever the result holds is what
    // gets stored.
    call.result->Copy(call.args[2], false);
  });
  // The object has no own "p" yet, and Watch still accepts the name. The old value reported later
  // comes from the prototype, 42, while the assignment creates an own member holding 1.
  ASSERT_EQ(a.object->Watch("p", watcher, ScriptAtom()), 1);
  ASSERT_TRUE(a.object->SetNumberMember("p", 1, false));
  EXPECT_EQ(old, 42);
  EXPECT_EQ(NumberOf(a.object, "p"), 1);
}

TEST_F(ScriptObjectTest, WatchNeedsCallableAndName) {
  ScriptAtom a = NewObject();
  ScriptAtom notCallable = NewObject();
  ScriptAtom number;
  number.SetNumber(1);
  // A plain object has no function behind it, so Watch refuses it with 0, just as it refuses a
  // number or an empty name.
  EXPECT_EQ(a.object->Watch("x", notCallable, ScriptAtom()), 0);
  EXPECT_EQ(a.object->Watch("x", number, ScriptAtom()), 0);
  ScriptAtom fn;
  MakeNative(&fn, &player, [](NativeCallRecord&) {});
  EXPECT_EQ(a.object->Watch("", fn, ScriptAtom()), 0);
}

// Supplies an accessor pair backed by the stored field, with call counts and the receiver of the
// last call. Tests can thus tell that an accessor ran and on which object.
class PropertyTest : public ScriptObjectTest {
 protected:
  PropertyTest() {
    MakeNative(&getter, &player, [this](NativeCallRecord& call) {
      ++getCalls;
      getThis = call.thisAtom->object;
      call.result->SetNumber(stored);
    });
    MakeNative(&setter, &player, [this](NativeCallRecord& call) {
      ++setCalls;
      setThis = call.thisAtom->object;
      ASSERT_EQ(call.argc, 1);
      stored = call.player->AtomToNumber(call.args[0]);
    });
  }
  ScriptAtom getter, setter;
  int getCalls = 0, setCalls = 0;
  double stored = 0;
  ScriptObject* getThis = nullptr;
  ScriptObject* setThis = nullptr;
};

TEST_F(PropertyTest, GetterAndSetterRun) {
  ScriptAtom a = NewObject();
  ASSERT_EQ(a.object->AddProperty("p", getter, setter), 1);
  EXPECT_EQ(a.object->objectFlags & 1, 1u);
  ASSERT_TRUE(a.object->SetNumberMember("p", 9, false));
  EXPECT_EQ(setCalls, 1);
  EXPECT_EQ(stored, 9);
  ScriptAtom out;
  // GetMemberValue runs the getter, unlike FindMember, which returns the record. The 9 read here
  // went through the setter into stored and back out.
  ASSERT_TRUE(a.object->GetMemberValue("P", &out));
  EXPECT_EQ(getCalls, 1);
  EXPECT_EQ(getThis, a.object);
  EXPECT_EQ(out.number, 9);
}

TEST_F(PropertyTest, InheritedSetterAddsNoOwnMember) {
  ScriptAtom proto = NewObject();
  ASSERT_EQ(proto.object->AddProperty("p", getter, setter), 1);
  ScriptAtom a = NewObject();
  ASSERT_TRUE(a.object->SetProto(proto, 0));
  // The setter found on the prototype runs with the assigning object as its receiver. No own "p"
  // is created, since one would hide the accessor from later reads.
  ASSERT_TRUE(a.object->SetNumberMember("p", 4, false));
  EXPECT_EQ(setCalls, 1);
  EXPECT_EQ(setThis, a.object);
  EXPECT_EQ(stored, 4);
  EXPECT_EQ(a.object->FindMember("p"), nullptr);
  ScriptAtom out;
  ASSERT_TRUE(a.object->GetMemberValue("p", &out));
  EXPECT_EQ(getThis, a.object) << "the getter runs on the object the lookup started from";
  EXPECT_EQ(out.number, 4);
}

TEST_F(PropertyTest, SetterAssigningItsMemberWritesThePlainValue) {
  ScriptAtom a = NewObject();
  ScriptAtom inner;
  MakeNative(&inner, &player, [this](NativeCallRecord& call) {
    ++setCalls;
    // Assigning "p" from inside its own setter does not call the setter again; it writes the plain
    // value, which prevents endless recursion.
    call.thisAtom->object->SetNumberMember("p", 77, false);
  });
  ASSERT_EQ(a.object->AddProperty("p", getter, inner), 1);
  ASSERT_TRUE(a.object->SetNumberMember("p", 1, false));
  EXPECT_EQ(setCalls, 1);
  // The re-entrant assignment wrote 77, then the outer assignment stored 1.
  EXPECT_EQ(a.object->FindMember("p")->value.number, 1);
}

TEST_F(PropertyTest, AddPropertyChecksItsArguments) {
  ScriptAtom a = NewObject();
  ScriptAtom plain = NewObject();
  ScriptAtom null;
  null.SetNull();
  EXPECT_EQ(a.object->AddProperty("", getter, setter), 0);
  EXPECT_EQ(a.object->AddProperty("p", plain, setter), 0);
  // The setter must be callable or null. A plain object is neither, so the property is refused
  // with 0.
  EXPECT_EQ(a.object->AddProperty("p", getter, plain), 0);
  EXPECT_EQ(a.object->AddProperty("p", getter, null), 1) << "a null setter makes a read-only property";
}

TEST_F(ScriptObjectTest, NativePropertiesAreAddedOncePerPrototype) {
  static int32_t lastIndex;
  // A static local is initialised once per process, so it is reset here in case the test runs
  // repeatedly. Being static also lets the lambda use it without a capture.
  lastIndex = -1;
  auto dispatcher = [](NativeCallRecord& call) { lastIndex = call.methodIndex; };
  ScriptAtom proto = NewObject();
  ScriptAtom a = NewObject();
  ASSERT_TRUE(a.object->SetProto(proto, 0));
  // Names are packed back to back, each ended by a NUL. Each takes two method indexes counted from
  // the base, getter first: the setter of x is 10 + 1 = 11 and the getter of y is 10 + 2 = 12.
  a.object->AddNativeProperties("x\0y\0", dispatcher, 10);
  ScriptAtom out;
  ASSERT_TRUE(a.object->GetMemberValue("y", &out));
  EXPECT_EQ(lastIndex, 12);
  ASSERT_TRUE(a.object->SetNumberMember("x", 1, false));
  EXPECT_EQ(lastIndex, 11);
  EXPECT_EQ(proto.object->objectFlags & 2, 2u);
  ScriptMember* before = proto.object->FindMember("x");
  // The properties went onto the prototype, which now carries flag 2. A second call with another
  // base leaves the existing x record in place.
  a.object->AddNativeProperties("x\0", dispatcher, 50);
  EXPECT_EQ(proto.object->FindMember("x"), before);
}

TEST_F(ScriptObjectTest, TooLongPrototypeChainAborts) {
  // Indexes run from 0 to 257. A lookup from chain[1] crosses 256 links to reach the last object
  // and succeeds; from chain[0] it needs 257, which aborts the scripts and reports error 3 once.
  std::vector<ScriptAtom> chain(258);
  for (auto& link : chain) link.SetNewObject(&player);
  for (size_t i = 0; i + 1 < chain.size(); ++i) ASSERT_TRUE(chain[i].object->SetProto(chain[i + 1], 0));
  ASSERT_TRUE(chain.back().object->SetNumberMember("deep", 1, false));
  EXPECT_FALSE(player.abortScripts);
  EXPECT_EQ(chain[1].object->LookupMember("deep", 6), chain.back().object->FindMember("deep"));
  EXPECT_FALSE(player.abortScripts) << "256 levels are allowed";
  EXPECT_EQ(chain[0].object->LookupMember("deep", 6), nullptr);
  EXPECT_TRUE(player.abortScripts);
  EXPECT_EQ(sink.errors, std::vector<int32_t>{3});
}

TEST_F(ScriptObjectTest, EventMaskCollectsHandlerNames) {
  struct EventPlayer : ScriptPlayer {
    int32_t ClipEventIndexByName(const char* name) override {
      return StrEqualNoCase(name, "onEnterFrame") ? 4 : -1;
    }
  } events;
  // Declared after events so that the atoms release their objects before that player is destroyed.
  ScriptAtom proto, a, fn;
  proto.SetNewObject(&events);
  a.SetNewObject(&events);
  ASSERT_TRUE(a.object->SetProto(proto, 0));
  // A number is enough as a handler, because the mask is built from member names and not from what
  // they hold.
  fn.SetNumber(1);
  ASSERT_TRUE(proto.object->SetMember("ONENTERFRAME", fn, false, 0));
  ASSERT_TRUE(a.object->SetMember("onOther", fn, false, 0));
  // The bit comes from the prototype's member, matched without case at index 4. "onOther" maps to
  // -1 and adds nothing.
  EXPECT_EQ(a.object->GetEventMask(), 1u << 4);
  EXPECT_EQ(proto.object->DeleteMember("onEnterFrame"), 1);
  EXPECT_EQ(a.object->GetEventMask(), 0u);
}

// ---- Lifetime ----

int gDestroyed = 0;
// The counter is global because this hook receives only the object. Each test that installs it
// zeroes the counter first.
void CountDestroy(ScriptObject*) {
  ++gDestroyed;
}

TEST_F(ScriptObjectTest, LastValueReferenceFreesAndSameObjectKeepsCounts) {
  gDestroyed = 0;
  ScriptAtom a = NewObject();
  ScriptObject* o = a.object;
  o->nativeDestroy = CountDestroy;
  EXPECT_EQ(o->valueRefs, 1);
  // Storing the object an atom already holds must not let the count touch zero on the way, or the
  // object would be freed while being assigned.
  a.SetObject(o);
  EXPECT_EQ(o->valueRefs, 1);
  ScriptAtom b;
  b.Copy(a, false);
  EXPECT_EQ(o->valueRefs, 2);
  a.Clear();
  EXPECT_EQ(gDestroyed, 0);
  b.SetNumber(1);
  EXPECT_EQ(gDestroyed, 1);
}

TEST_F(ScriptObjectTest, EngineReferenceKeepsObject) {
  gDestroyed = 0;
  ScriptAtom a = NewObject();
  ScriptObject* o = a.object;
  o->nativeDestroy = CountDestroy;
  // This reference is counted apart from valueRefs, so the object outlives its last atom until
  // Release is called.
  o->AddRef();
  a.Clear();
  EXPECT_EQ(gDestroyed, 0);
  o->Release();
  EXPECT_EQ(gDestroyed, 1);
}

TEST_F(ScriptObjectTest, MarkedObjectIgnoresValueRelease) {
  gDestroyed = 0;
  ScriptAtom a = NewObject();
  ScriptObject* o = a.object;
  o->nativeDestroy = CountDestroy;
  // With a nonzero mark word, dropping a value reference does nothing and the count stays at 1.
  // The atom no longer owns the object, so the test must reset the mark and release that reference
  // by hand.
  o->markWord = 1;
  a.Clear();
  EXPECT_EQ(gDestroyed, 0);
  EXPECT_EQ(o->valueRefs, 1);
  o->markWord = 0;
  o->ReleaseValueRef();
  EXPECT_EQ(gDestroyed, 1);
}

TEST_F(ScriptObjectTest, MillionLongChainFreesWithoutRecursion) {
  gDestroyed = 0;
  constexpr int kLength = 1000000;
  ScriptAtom head = NewObject();
  head.object->nativeDestroy = CountDestroy;
  ScriptObject* tail = head.object;
  for (int i = 1; i < kLength; ++i) {
    ScriptAtom next = NewObject();
    next.object->nativeDestroy = CountDestroy;
    // The next atom dies at the end of each pass, leaving this member as the sole holder of the
    // new object. Clearing the head therefore frees the whole chain, and one nested call per link
    // would exhaust the stack.
    ASSERT_TRUE(tail->SetMember("next", next, false, 0));
    tail = next.object;
  }
  head.Clear();
  EXPECT_EQ(gDestroyed, kLength);
}

TEST_F(ScriptObjectTest, CopyOverOwnHolderKeepsValueAlive) {
  // The atom holds the only reference to the object whose member it copies.
  ScriptAtom a = NewObject();
  ScriptAtom inner = NewObject();
  ASSERT_TRUE(inner.object->SetStringMember("s", "text", false));
  ASSERT_TRUE(a.object->SetMember("inner", inner, false, 0));
  inner.Clear();
  ScriptObject* held = a.object->FindMember("inner")->value.object;
  // Releasing the old content of a frees the outer object, then the inner one, and with it the
  // string being copied. Copy has to secure the source value before it lets go of the old one.
  a.Copy(held->FindMember("s")->value, false);
  ASSERT_EQ(a.type, kAtomString);
  EXPECT_EQ(Take(a.DupString()), "text");
}

// ---- Atoms ----

TEST_F(ScriptObjectTest, NullStringDependsOnVersion) {
  ScriptAtom a;
  // The version passed in decides what null text means: undefined at 5, an empty string at 6.
  a.SetString(nullptr, 5);
  EXPECT_EQ(a.type, kAtomUndefined);
  a.SetString(nullptr, 6);
  ASSERT_EQ(a.type, kAtomString);
  EXPECT_EQ(Take(a.DupString()), "");
}

TEST_F(ScriptObjectTest, BooleansAreStoredAsZeroOrOne) {
  ScriptAtom a;
  // Any nonzero input is reduced to 1, so two true values compare equal whatever number they were
  // made from.
  a.SetBoolean(2);
  EXPECT_EQ(a.boolean, 1);
  ScriptAtom t;
  t.SetBoolean(1);
  EXPECT_EQ(player.AtomsEqual(a, t), 1);
}

TEST_F(ScriptObjectTest, PathTextBelongsToTheSlot) {
  ScriptAtom slot;
  slot.SetPathText("_level0:x");
  ScriptAtom value;
  value.SetNumber(3);
  // Set after the number, because SetNumber would wipe the path.
  value.SetPathText("_level0:y");
  // False copies the value and keeps the slot's own path; true, used below, takes over the
  // source's path as well.
  slot.Copy(value, false);
  EXPECT_STREQ(slot.pathText, "_level0:x");
  EXPECT_EQ(slot.number, 3);
  slot.Copy(value, true);
  EXPECT_STREQ(slot.pathText, "_level0:y");
  slot.SetNumber(1);
  EXPECT_EQ(slot.pathText, nullptr) << "setters clear the whole atom";
}

TEST_F(ScriptObjectTest, TimelineObjectIsStoredAsClipReference) {
  static int fakeTimeline;
  ScriptObject clip(nullptr);
  clip.BindSprite(reinterpret_cast<Timeline*>(&fakeTimeline));
  ScriptAtom a;
  a.SetObject(&clip);
  ASSERT_EQ(a.type, kAtomClip);
  EXPECT_EQ(clip.valueRefs, 0);
  ScriptAtom b;
  b.SetObject(&clip);
  EXPECT_EQ(a.clip, b.clip) << "one reference per clip";
  // The two atoms account for two of these references; the third is held outside them.
  EXPECT_EQ(a.clip->refCount, 3);
  EXPECT_EQ(a.GetSprite(&player), reinterpret_cast<Timeline*>(&fakeTimeline));
  ClipReference* ref = a.clip;
  // This extra reference keeps ref readable after the clip is destroyed, and the Release at the
  // end balances it.
  ref->AddRef();
  clip.Destroy();
  EXPECT_EQ(ref->object, nullptr) << "the reference outlives the clip and resolves by path";
  EXPECT_EQ(a.GetSprite(&player), nullptr);
  ref->Release();
}

// ---- Name tables ----

TEST(ChainedNameTableTest, ChainsSurviveRemoval) {
  ChainedNameTable table(nullptr);
  // The caller owns the records and the table links them through nextInChain, so Remove needs the
  // exact record and not just the name.
  ChainedNameRecord first, second, other;
  ASSERT_TRUE(table.Add("_level0:v", &first));
  ASSERT_TRUE(table.Add("_LEVEL0:V", &second));
  ASSERT_TRUE(table.Add("_level0:w", &other));
  // The newest record heads its chain, and names match without case. Removing the head brings the
  // older record back into view.
  EXPECT_EQ(table.Find("_level0:v"), &second);
  EXPECT_EQ(second.nextInChain, &first);
  table.Remove("_level0:v", &second);
  EXPECT_EQ(table.Find("_level0:V"), &first);
  table.Remove("_level0:v", &other);  // not in this chain
  EXPECT_EQ(table.Find("_level0:v"), &first);
  table.Remove("_level0:v", &first);
  EXPECT_EQ(table.Find("_level0:v"), nullptr);
  EXPECT_EQ(table.Find("_level0:w"), &other);
  EXPECT_FALSE(table.Add(nullptr, &first));
}

TEST_F(ScriptObjectTest, ChainedNameTableUnlinksFromTheMiddle) {
  ChainedNameTable table(nullptr);
  ChainedNameRecord a, b, c;
  table.Add("p", &a);
  table.Add("p", &b);
  table.Add("p", &c);
  // The chain is c, b, a at this point, so removing b must join c to a while the head stays.
  table.Remove("p", &b);
  EXPECT_EQ(table.Find("p"), &c);
  EXPECT_EQ(c.nextInChain, &a);
}

TEST_F(ScriptObjectTest, ClassRegistryMatchesAnyCaseAndHoldsAReference) {
  gDestroyed = 0;
  ScriptAtom ctor = NewObject();
  ScriptObject* c = ctor.object;
  c->nativeDestroy = CountDestroy;
  {
    ClassRegistry registry(nullptr);
    ASSERT_TRUE(registry.Register("LinkedSymbol", c));
    EXPECT_EQ(registry.Find("linkedSYMBOL"), c);
    EXPECT_EQ(registry.Find("other"), nullptr);
    int marked = 0;
    registry.Mark([](ScriptObject*, void* n) { ++*static_cast<int*>(n); }, &marked);
    EXPECT_EQ(marked, 1);
    // From here the registry's own reference is the only one left, and the object is freed when
    // the registry leaves this scope.
    ctor.Clear();
    EXPECT_EQ(gDestroyed, 0);
  }
  EXPECT_EQ(gDestroyed, 1);
}

}  // namespace

namespace {

// Turns a member name into a path under "_level0:" and records the paths passed to each
// notification.
struct VariablePlayer : ScriptPlayer {
  char* ResolveVariablePath(Timeline*, const char* name) override { return ConcatStr("_level0:", name); }
  void NoteChangedVariable(const char* path) override { changed.push_back(path); }
  void DropChangedVariable(const char* path) override { dropped.push_back(path); }
  void ClearBoundFields(const char* path) override { cleared.push_back(path); }
  std::vector<std::string> changed, dropped, cleared;
};

ScriptPlayer* gHookPlayer = nullptr;

TEST(TimelineObjectTest, MembersCarryTheirVariablePath) {
  ScopedFakeCodePage codePage;
  VariablePlayer player;
  // The hook receives only a timeline and its lambda captures nothing, so the player has to be
  // reachable through a global.
  gHookPlayer = &player;
  gTimelinePlayerHook = [](Timeline*) { return gHookPlayer; };
  static int fakeTimeline;
  {
    ScriptObject clip(nullptr);
    clip.BindSprite(reinterpret_cast<Timeline*>(&fakeTimeline));
    ASSERT_TRUE(clip.SetNumberMember("score", 1, true));
    EXPECT_EQ(clip.owner, &player) << "the owner is found through the timeline";
    ScriptMember* m = clip.FindMember("score");
    EXPECT_STREQ(m->value.pathText, "_level0:score");
    EXPECT_EQ(m->flags & kMemberBound, kMemberBound);
    ASSERT_TRUE(clip.SetNumberMember("score", 2, false));
    EXPECT_STREQ(m->value.pathText, "_level0:score") << "assignment keeps the slot's path";
    EXPECT_EQ(player.changed, (std::vector<std::string>{"_level0:score", "_level0:score"}));
    // Deleting under another spelling still reports the path kept in the slot, once as dropped and
    // once as cleared.
    EXPECT_EQ(clip.DeleteMember("SCORE"), 1);
    EXPECT_EQ(player.dropped, std::vector<std::string>{"_level0:score"});
    EXPECT_EQ(player.cleared, std::vector<std::string>{"_level0:score"});
  }
  // The player is a local, so a hook left installed would hand out a dangling pointer to later
  // tests.
  gTimelinePlayerHook = nullptr;
}

TEST(PooledObjectTest, MembersWorkWithInitialisedGlobals) {
  ScopedFakeCodePage codePage;
  CoreGlobals globals;
  globals.Init();
  {
    // The inner scope makes the atom and the player go away before globals.Release is called.
    ScriptPlayer player(&globals);
    ScriptAtom a;
    a.SetNewObject(&player);
    ASSERT_EQ(a.type, kAtomObject);
    char name[16];
    for (int i = 0; i < 100; ++i) {
      snprintf(name, sizeof name, "m%d", i);
      ASSERT_TRUE(a.object->SetNumberMember(name, i, false));
    }
    ASSERT_NE(a.object->FindMember("M99"), nullptr);
    EXPECT_EQ(a.object->FindMember("m42")->value.number, 42);
  }
  globals.Release();
}

TEST(ScriptAtomFailureTest, OutOfMemoryLeavesUndefined) {
  ScopedFakeCodePage codePage;
  ScriptPlayer player;
  ScriptAtom a;
  // From here allocations keep failing, not just the next one, until -1 turns the failure off
  // again.
  AllocFailAfter(0);
  a.SetString("text", 6);
  EXPECT_EQ(a.type, kAtomUndefined);
  a.SetNewObject(&player);
  EXPECT_EQ(a.type, kAtomUndefined);
  AllocFailAfter(-1);
  a.SetNewObject(&player);
  ASSERT_EQ(a.type, kAtomObject);
  ScriptAtom v;
  v.SetNumber(1);
  AllocFailAfter(0);
  EXPECT_EQ(a.object->SetMember("m", v, false, 0), nullptr);
  AllocFailAfter(-1);
  EXPECT_EQ(a.object->FindMember("m"), nullptr) << "a failed assignment leaves nothing behind";
}

}  // namespace

namespace {

TEST(ReentrancyTest, CallbacksMayDeleteTheirMemberOrWatcher) {
  ScopedFakeCodePage codePage;
  ScriptPlayer player;
  ScriptAtom a, getter, setter, watcher;
  a.SetNewObject(&player);
  MakeNative(&getter, &player, [](NativeCallRecord&) {});
  MakeNative(&setter, &player, [](NativeCallRecord& call) { call.thisAtom->object->DeleteMember("p"); });
  ASSERT_EQ(a.object->AddProperty("p", getter, setter), 1);
  // The setter removes the record this assignment is working on, so SetMember cannot go on using
  // it after the callback and reports failure.
  EXPECT_EQ(a.object->SetNumberMember("p", 1, false), false) << "the member went while its setter ran";
  EXPECT_EQ(a.object->FindMember("p"), nullptr);

  MakeNative(&watcher, &player, [](NativeCallRecord& call) {
    // The watcher drops its own watch entry and the member while it is being called. The outer
    // assignment must survive both going away, and the entry must not come back afterwards.
    call.thisAtom->object->Unwatch("w");
    call.thisAtom->object->DeleteMember("w");
    call.result->SetNumber(5);
  });
  ASSERT_TRUE(a.object->SetNumberMember("w", 0, false));
  ASSERT_EQ(a.object->Watch("w", watcher, ScriptAtom()), 1);
  a.object->SetNumberMember("w", 1, false);
  EXPECT_EQ(a.object->watchTable->Count(), 0);
}

}  // namespace
