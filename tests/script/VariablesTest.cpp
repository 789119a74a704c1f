/*
 * Checks reading, writing and deleting script variables by name, and the member lookup beneath
 * them. A name may carry a path to a clip; what is left of it is then looked up in the scope, on
 * the clip or in _global, depending on the script version. The tests write through the host and
 * then inspect the objects directly with FindMember, so that a value landing on the wrong object
 * shows up. Where a test needs a running script, it places a ScriptContext on the host's stack.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClipTree.h"
#include "ScriptTestSupport.h"
#include "foundation/CoreGlobals.h"
#include "script/ScriptContext.h"
#include "script/TargetPath.h"

using scripttest::ClipTree;
using scripttest::MakeNative;
using scripttest::Take;

namespace {

class VariablesTest : public ::testing::Test {
 protected:
  CoreGlobals globals;
  TestHost host{&globals};
  ClipTree tree{host};
  DisplayObject* a = nullptr;
  DisplayObject* b = nullptr;

  void SetUp() override {
    a = tree.Clip(tree.level0, "a");
    b = tree.Clip(a, "b");
  }
  // Tests put the address of a local ScriptContext here. A failed ASSERT returns from the test
  // early, so the pointer is cleared once more before the host is destroyed.
  void TearDown() override { host.displayList.scriptContextStack = nullptr; }
  void Mode(int32_t version) {
    host.version = version;
    host.oldVersionCode = version < 5;
  }
  // The odd fallback makes a value of another type fail the comparison, instead of reading a field
  // that does not hold its value.
  double Number(const ScriptAtom& v) { return v.type == kAtomNumber ? v.number : -12345.0; }
  Timeline* Root() { return tree.level0->timeline; }
};

// The value is written once, through one spelling, and must be readable through every spelling in
// the list.
TEST_F(VariablesTest, OnePathThreeSpellingsInVersion5) {
  Mode(5);
  ScriptAtom v;
  v.SetNumber(7);
  host.SetVariable(Root(), "_level0/a/b:x", v, false);
  // Looking on b itself shows that the path was split off and only "x" became the member name.
  ScriptMember* m = tree.ObjectOf(b)->FindMember("x");
  ASSERT_NE(m, nullptr);
  for (const char* name : {"_level0/a/b:x", "/a/b:x", "_root.a.b.x", "a.b.x", "a/b:x"}) {
    ScriptAtom out;
    EXPECT_EQ(host.GetVariable(Root(), name, &out, nullptr, 0), 1) << name;
    EXPECT_EQ(Number(out), 7) << name;
  }
}

TEST_F(VariablesTest, Version4DotsArePartOfTheName) {
  Mode(4);
  ScriptAtom v;
  v.SetNumber(3);
  host.SetVariable(Root(), "_root.a.b.x", v, false);
  EXPECT_EQ(tree.ObjectOf(b)->FindMember("x"), nullptr);
  // The whole text, dots included, became a member of level 0, the clip the write started from.
  ASSERT_NE(tree.ObjectOf(tree.level0)->FindMember("_root.a.b.x"), nullptr);
  // The colon form still reaches the clip.
  host.SetVariable(Root(), "/a/b:x", v, false);
  EXPECT_NE(tree.ObjectOf(b)->FindMember("x"), nullptr);
  // ".scroll" is a separator in old code.
  EXPECT_EQ(host.SplitVariablePath("/a/b.scroll", Root(), nullptr), b->timeline);
}

// Reading falls back to _global but writing does not: the assignment leaves the global at 1 and
// creates a separate member with 2 on a.
TEST_F(VariablesTest, AssignmentToAGlobalOnlyNameLandsOnTheClip) {
  Mode(6);
  ScriptObject* g = host.GetGlobalObject();
  ScriptAtom one, two;
  one.SetNumber(1);
  two.SetNumber(2);
  g->SetMember("shared", one, false, 0);
  host.SetVariable(a->timeline, "shared", two, false);
  EXPECT_EQ(Number(g->FindMember("shared")->value), 1);
  ASSERT_NE(tree.ObjectOf(a)->FindMember("shared"), nullptr);
  EXPECT_EQ(Number(tree.ObjectOf(a)->FindMember("shared")->value), 2);
  // Reading sees the clip's first, _global's when the clip has none.
  ScriptAtom out;
  ScriptObject* owner = nullptr;
  // b has no "shared" of its own. The parent's value 2 is not consulted, so the read gives
  // _global's 1, and owner tells which object supplied it.
  EXPECT_EQ(host.GetVariable(b->timeline, "shared", &out, &owner, 0), 1);
  EXPECT_EQ(Number(out), 1);
  EXPECT_EQ(owner, g);
}

TEST_F(VariablesTest, ScopeRulesWithAContext) {
  Mode(6);
  ScriptContext ctx(&host);
  ScriptAtom act, with;
  act.SetNewObject(&host);
  with.SetNewObject(&host);
  // Entries are added from the outermost to the innermost, so act is searched before the clip, and
  // the clip before _global.
  ctx.scope.Add(host.GetGlobalObject());
  ctx.scope.Add(tree.ObjectOf(a));
  ctx.scope.Add(act.object);
  host.displayList.scriptContextStack = &ctx;

  ScriptAtom v;
  v.SetNumber(5);
  // A name nobody has goes to the clip.
  host.SetVariable(a->timeline, "fresh", v, false);
  EXPECT_NE(tree.ObjectOf(a)->FindMember("fresh"), nullptr);
  EXPECT_EQ(act.object->FindMember("fresh"), nullptr);
  // A local the activation has stays local.
  act.object->SetMember("local", v, false, 0);
  ScriptAtom six;
  six.SetNumber(6);
  // Unlike "fresh" above, the name already exists on act, so the write changes it there and
  // creates nothing on the clip.
  host.SetVariable(a->timeline, "local", six, false);
  EXPECT_EQ(Number(act.object->FindMember("local")->value), 6);
  EXPECT_EQ(tree.ObjectOf(a)->FindMember("local"), nullptr);
  // The innermost With object that has the name takes it.
  with.object->SetMember("local", v, false, 0);
  // The two pointers are made-up distinct values with no real bytes behind them, so nothing in
  // this test may read through them.
  ctx.scope.Add(with.object, reinterpret_cast<const uint8_t*>(1), reinterpret_cast<const uint8_t*>(2));
  host.SetVariable(a->timeline, "local", six, false);
  // The member started at 5 on this object, so finding 6 shows that the write reached it and did
  // not stop at act.
  EXPECT_EQ(Number(with.object->FindMember("local")->value), 6);
  ScriptAtom out;
  EXPECT_EQ(host.GetVariable(a->timeline, "local", &out, nullptr, 0), 1);
  EXPECT_EQ(Number(out), 6);
  // Taken off again so that the list built below has three entries and not four.
  ctx.scope.RemoveInnermost();

  // SetTarget: the clip entry follows the timeline given.
  ScopeList list;
  // The list runs from the innermost entry outwards, the reverse of the order of Add. The chain
  // holds a, but b's timeline is passed, so b stands in the clip's place.
  EXPECT_EQ(host.BuildScopeList(b->timeline, &list), 3);
  EXPECT_EQ(list.objects[0], act.object);
  EXPECT_EQ(list.objects[1], tree.ObjectOf(b));
  EXPECT_EQ(list.objects[2], host.GetGlobalObject());
  host.displayList.scriptContextStack = nullptr;
}

TEST_F(VariablesTest, DeleteFindsTheFirstHolder) {
  Mode(6);
  ScriptAtom v;
  v.SetNumber(1);
  tree.ObjectOf(a)->SetMember("d", v, false, 0);
  EXPECT_EQ(host.DeleteVariable(a->timeline, "d"), 1);
  EXPECT_EQ(tree.ObjectOf(a)->FindMember("d"), nullptr);
  // The first call removed the only holder, so the second finds nothing and returns 0.
  EXPECT_EQ(host.DeleteVariable(a->timeline, "d"), 0);
}

TEST_F(VariablesTest, SlashOnlyNameIsAClip) {
  Mode(6);
  ScriptAtom out;
  // With no colon there is no variable part. The path leads to a clip, and the clip itself is the
  // value.
  EXPECT_EQ(host.GetVariable(Root(), "/a/b", &out, nullptr, 0), 1);
  ASSERT_EQ(out.type, kAtomClip);
  EXPECT_EQ(host.ResolveClip(out.clip), tree.ObjectOf(b));
}

TEST_F(VariablesTest, ClipSpecialNamesAndPrototype) {
  Mode(6);
  ScriptAtom out;
  ScriptObject* bo = tree.ObjectOf(b);
  EXPECT_EQ(host.GetMember(bo, "_parent", &out, 0), 1);
  EXPECT_EQ(host.ResolveClip(out.clip), tree.ObjectOf(a));
  EXPECT_EQ(host.GetMember(bo, "_root", &out, 0), 1);
  EXPECT_EQ(host.ResolveClip(out.clip), tree.ObjectOf(tree.level0));
  // The child is named "b"; in version 6 it is found whatever the case.
  EXPECT_EQ(host.GetMember(tree.ObjectOf(a), "B", &out, 0), 1);
  EXPECT_EQ(host.ResolveClip(out.clip), bo);
  // A level that does not exist still counts as found and reads as the number 0.
  EXPECT_EQ(host.GetMember(bo, "_level9", &out, 0), 1);
  EXPECT_EQ(Number(out), 0);
  EXPECT_EQ(host.GetMember(bo, "_currentframe", &out, 0), 1);
  EXPECT_EQ(Number(out), 1);
  // Old code sees none of these.
  Mode(4);
  EXPECT_EQ(host.GetMember(bo, "_parent", &out, 0), 0);

  // A clip made before MovieClip existed still finds its methods.
  Mode(6);
  ScriptAtom cls, proto, method;
  cls.SetNewObject(&host);
  proto.SetNewObject(&host);
  method.SetNumber(42);
  proto.object->SetMember("play42", method, false, 0);
  cls.object->SetMember("prototype", proto, false, 0);
  // The class is registered only after bo was obtained, so its prototype has to be picked up when
  // the member is looked up.
  host.GetGlobalObject()->SetMember("MovieClip", cls, false, 0);
  EXPECT_EQ(host.GetMember(bo, "play42", &out, 0), 1);
  EXPECT_EQ(Number(out), 42);
  EXPECT_EQ(host.GetMember(bo, "__proto__", &out, 0), 1);
  EXPECT_EQ(out.object, proto.object);
}

TEST_F(VariablesTest, ResolveIsAskedOnlyOnATotalMiss) {
  Mode(6);
  int32_t calls = 0;
  std::string asked;
  ScriptAtom resolver, obj, proto, v;
  // The function records through references to calls and asked, so both must outlive every lookup
  // that can reach it.
  MakeNative(&resolver, &host, [&](NativeCallRecord& call) {
    ++calls;
    asked = Take(call.player->AtomToString(call.args[0]));
    call.result->SetNumber(99);
  });
  obj.SetNewObject(&host);
  proto.SetNewObject(&host);
  v.SetNumber(1);
  proto.object->SetMember("inherited", v, false, 0);
  obj.object->SetProto(proto, 0);
  obj.object->SetMember("__resolve", resolver, false, 0);
  ScriptAtom out;
  // The flag is set, but the prototype has the name, so the resolver is not called.
  EXPECT_EQ(host.GetMember(obj.object, "inherited", &out, kLookupAskResolve), 1);
  EXPECT_EQ(Number(out), 1);
  EXPECT_EQ(calls, 0);
  // Without the flag a miss is simply a miss, even though the object has a __resolve member.
  EXPECT_EQ(host.GetMember(obj.object, "missing", &out, 0), 0);
  EXPECT_EQ(calls, 0);
  // Now the name is missing and the flag is set: the resolver runs once, receives the name as its
  // first argument, and its result counts as a found value.
  EXPECT_EQ(host.GetMember(obj.object, "missing", &out, kLookupAskResolve), 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(asked, "missing");
  EXPECT_EQ(Number(out), 99);
}

TEST_F(VariablesTest, GettersRunWithTheRightThis) {
  Mode(6);
  ScriptObject* seenThis = nullptr;
  ScriptAtom getter, setter, obj;
  MakeNative(&getter, &host, [&](NativeCallRecord& call) {
    // The type is checked before the object field is read; a missing or different this leaves null
    // and fails the comparison below.
    seenThis = call.thisAtom && call.thisAtom->type == kAtomObject ? call.thisAtom->object : nullptr;
    call.result->SetNumber(8);
  });
  obj.SetNewObject(&host);
  setter.SetNull();
  // A null setter is accepted: AddProperty still reports 1.
  ASSERT_EQ(obj.object->AddProperty("g", getter, setter), 1);
  ScriptAtom out;
  EXPECT_EQ(host.GetMember(obj.object, "g", &out, 0), 1);
  EXPECT_EQ(Number(out), 8);
  EXPECT_EQ(seenThis, obj.object);
}

TEST_F(VariablesTest, PrototypeChainTooLongAborts) {
  Mode(6);
  scripttest::RecordingSink sink;
  host.debugSink = &sink;
  std::vector<ScriptAtom> chain(300);
  for (auto& c : chain) c.SetNewObject(&host);
  // Links each object to the next, 299 links for 300 objects. The bound i + 1 keeps the last one
  // from reaching past the vector.
  for (size_t i = 0; i + 1 < chain.size(); ++i) chain[i].object->SetProto(chain[i + 1], 0);
  ScriptAtom out;
  // The lookup gives up on the long chain: it reports a miss, raises the abort flag and sends an
  // error to the sink.
  EXPECT_EQ(host.GetMember(chain[0].object, "nothing", &out, 0), 0);
  EXPECT_TRUE(host.abortScripts);
  ASSERT_FALSE(sink.errors.empty());
  EXPECT_EQ(sink.errors.back(), 3);
  // The sink is a local that the host outlives, so its pointer must not stay behind.
  host.abortScripts = false;
  host.debugSink = nullptr;
}

// The path is worked out as text, so its clips need not exist. From b, which is _level0/a/b,
// "../q:x" goes up to _level0/a and then names q, giving "_level0/a/q:x". _global is special only
// from version 6; in version 5 it becomes an ordinary name below level 0.
TEST_F(VariablesTest, VariablePathTexts) {
  struct Case {
    int32_t version;
    const char* from;  // "0", "a", "b"
    const char* text;
    const char* expect;
  } const cases[] = {
      {6, "b", "x", "_level0/a/b:x"},
      {6, "0", "x", "_level0:x"},
      {6, "0", "/a:x", "_level0/a:x"},
      {6, "0", "_root.a.b.x", "_level0/a/b:x"},
      {6, "0", "/q/r:x", "_level0/q/r:x"},
      {6, "b", "../q:x", "_level0/a/q:x"},
      {6, "0", "_level2/q:x", "_level2/q:x"},
      {6, "0", "_global.y", "_global:y"},
      {5, "0", "_global.y", "_level0/_global:y"},
      {4, "a", "/a:x", "_level0/a:x"},
  };
  for (const Case& k : cases) {
    Mode(k.version);
    Timeline* from = std::string(k.from) == "0"   ? Root()
                     : std::string(k.from) == "a" ? a->timeline
                                                  : b->timeline;
    EXPECT_EQ(Take(host.ResolveVariablePath(from, k.text)), k.expect) << k.text;
  }
}

TEST_F(VariablesTest, StringsForTheTimelinesVersion) {
  Mode(6);
  host.SetVariableString(a->timeline, "s", "hello");
  EXPECT_EQ(Take(host.GetVariableString(a->timeline, "s")), "hello");
  // A variable that does not exist gives null, not an empty string.
  EXPECT_EQ(host.GetVariableString(a->timeline, "none"), nullptr);
}

TEST_F(VariablesTest, ClipMembersReadOutWithTheirVariablePath) {
  Mode(6);
  ScriptAtom v, out;
  v.SetNumber(1);
  tree.ObjectOf(b)->SetMember("x", v, false, 0);
  ASSERT_EQ(host.GetMember(tree.ObjectOf(b), "x", &out, 0), 1);
  // Reading a clip's member also fills in the path of the variable, in the same level, slash and
  // colon form that ResolveVariablePath produces.
  ASSERT_NE(out.pathText, nullptr);
  EXPECT_STREQ(out.pathText, "_level0/a/b:x");
}

}  // namespace
