/*
 * Builds script objects that hold themselves or each other, runs the collector, and checks by the
 * registry's object count which went and which stayed. Inner blocks end the life of the atoms used
 * to build a cycle, so that only the holder under test can keep it alive. Holders tried include
 * clip and global members, an engine reference, a C++ atom, a watcher, a scope chain and a class
 * registry. Two later tests drive the check that decides, by object count or clock, whether a
 * collection is due.
 */
#include "script/GarbageCollector.h"

#include "script/ClassRegistry.h"

#include <gtest/gtest.h>

#include "ClipTree.h"
#include "ScriptTestSupport.h"
#include "foundation/CoreGlobals.h"
#include "script/ScriptAtom.h"
#include "script/ScriptObject.h"
#include "script/TargetPath.h"

using scripttest::ClipTree;

namespace {

class GarbageCollectorTest : public ::testing::Test {
 protected:
  // Declaration order matters: the host is built on the globals and the tree on the host, and
  // destruction runs the other way round.
  CoreGlobals globals;
  TestHost host{&globals};
  ClipTree tree{host};

  int32_t Count() { return host.objectRegistry ? host.objectRegistry->ObjectCount() : 0; }

  // Counts objects gone by their debugger notices.
  struct GoneSink : ScriptDebugSink {
    void ObjectGone(int32_t) override { ++gone; }
    int32_t gone = 0;
  } sink;

  void SetUp() override { host.debugSink = &sink; }
  // The sink is declared last and so is destroyed before the host; detaching it here keeps later
  // notices from reaching a dead object.
  void TearDown() override { host.debugSink = nullptr; }
};

TEST_F(GarbageCollectorTest, SelfCycleIsFreedByTheNextCollectionNotBefore) {
  {
    ScriptAtom a;
    a.SetNewObject(&host);
    a.object->SetMember("self", a, false, 0);
  }
  // The member keeps the count above zero: counting alone never frees it.
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(sink.gone, 0);
  host.CollectGarbageNow();
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(sink.gone, 1);
}

TEST_F(GarbageCollectorTest, TwoObjectCycleAndPrototypeCycle) {
  {
    ScriptAtom a, b;
    a.SetNewObject(&host);
    b.SetNewObject(&host);
    a.object->SetMember("b", b, false, 0);
    b.object->SetMember("a", a, false, 0);
    // A constructor and its prototype hold each other.
    ScriptAtom f, proto;
    f.SetNewObject(&host);
    proto.SetNewObject(&host);
    f.object->SetMember("prototype", proto, false, 0);
    proto.object->SetMember("constructor", f, false, 0);
  }
  EXPECT_EQ(Count(), 4);
  host.CollectGarbageNow();
  EXPECT_EQ(Count(), 0);
}

TEST_F(GarbageCollectorTest, ReachableFromAClipSurvives) {
  ScriptObject* clip = tree.ObjectOf(tree.Clip(tree.level0, "a"));
  {
    ScriptAtom o;
    o.SetNewObject(&host);
    o.object->SetMember("self", o, false, 0);
    clip->SetMember("keep", o, false, 0);
  }
  host.CollectGarbageNow();
  // The clip's own script object isn't in this count; the 1 is the kept object.
  EXPECT_EQ(Count(), 1);
  ScriptMember* m = clip->FindMember("keep");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->value.type, kAtomObject);
  EXPECT_NE(m->value.object->FindMember("self"), nullptr);
  clip->DeleteMember("keep");
  host.CollectGarbageNow();
  EXPECT_EQ(Count(), 0);
}

TEST_F(GarbageCollectorTest, ReachableFromGlobalSurvives) {
  ScriptObject* g = host.GetGlobalObject();
  {
    ScriptAtom o;
    o.SetNewObject(&host);
    o.object->SetMember("self", o, false, 0);
    g->SetMember("registered", o, false, 0);
  }
  // Taken after the global object exists, and compared with itself instead of a fixed number,
  // because the global object may bring objects of its own.
  const int32_t before = Count();
  host.CollectGarbageNow();
  EXPECT_EQ(Count(), before);
  EXPECT_NE(g->FindMember("registered"), nullptr);
}

TEST_F(GarbageCollectorTest, EngineReferenceIsARootAndReleasingItLetsTheCycleGo) {
  ScriptObject* held;
  {
    ScriptAtom o;
    o.SetNewObject(&host);
    o.object->SetMember("self", o, false, 0);
    held = o.object;
    // Taken while the atom still holds the object, so the raw pointer stays valid once the block
    // ends and the collector has run.
    held->AddRef();
  }
  host.CollectGarbageNow();
  EXPECT_EQ(Count(), 1);
  held->Release();
  host.CollectGarbageNow();
  EXPECT_EQ(Count(), 0);
}

TEST_F(GarbageCollectorTest, PlainValueHolderInCppKeepsItsObject) {
  // A C++ holder with an ordinary atom (no engine reference) must not have
  // its object freed under it.
  ScriptAtom holder;
  holder.SetNewObject(&host);
  {
    ScriptAtom child;
    child.SetNewObject(&host);
    child.object->SetMember("parent", holder, false, 0);
    holder.object->SetMember("child", child, false, 0);
  }
  host.CollectGarbageNow();
  ASSERT_EQ(Count(), 2);
  ScriptMember* m = holder.object->FindMember("child");
  ASSERT_NE(m, nullptr);
  EXPECT_NE(m->value.object->FindMember("parent"), nullptr);
  // Now parent and child are held only by each other's members, so the next collection takes both.
  holder.Clear();
  host.CollectGarbageNow();
  EXPECT_EQ(Count(), 0);
}

TEST_F(GarbageCollectorTest, WatcherCallbackIsReached) {
  ScriptObject* clip = tree.ObjectOf(tree.Clip(tree.level0, "w"));
  {
    ScriptAtom cb, data;
    scripttest::MakeNative(&cb, &host, [](NativeCallRecord&) {});
    cb.object->SetMember("self", cb, false, 0);
    data.SetNewObject(&host);
    data.object->SetMember("self", data, false, 0);
    ASSERT_EQ(clip->Watch("x", cb, data), 1);
  }
  host.CollectGarbageNow();
  // Callback and data each hold themselves, so after Unwatch counting alone would free neither; it
  // takes the second collection.
  EXPECT_EQ(Count(), 2);
  clip->Unwatch("x");
  host.CollectGarbageNow();
  EXPECT_EQ(Count(), 0);
}

TEST_F(GarbageCollectorTest, MillionNodeListCollectsWithoutDeepRecursion) {
  constexpr int32_t kNodes = 1000000;
  {
    ScriptAtom head;
    head.SetNewObject(&host);
    ScriptObject* first = head.object;
    ScriptAtom cur = head;
    for (int32_t i = 1; i < kNodes; ++i) {
      ScriptAtom next;
      next.SetNewObject(&host);
      cur.object->SetMember("next", next, false, 0);
      cur = next;
    }
    // Closing the ring makes it garbage only the collector can free.
    ScriptAtom ring;
    ring.SetObject(first);
    cur.object->SetMember("next", ring, false, 0);
  }
  EXPECT_EQ(Count(), kNodes);
  host.CollectGarbageNow();
  EXPECT_EQ(Count(), 0);
}

TEST_F(GarbageCollectorTest, DueByThresholdOrPeriodWithWrapSafeClock) {
  // The threshold starts at 0: the first check with an object collects.
  {
    ScriptAtom keep;
    keep.SetNewObject(&host);
    host.GetGlobalObject()->SetMember("k", keep, false, 0);
  }
  EXPECT_TRUE(host.CollectGarbageIfDue());
  const int32_t survivors = Count();
  // Integer arithmetic: 10 survivors would give 50 / 4 = 12.
  EXPECT_EQ(host.gcThreshold, survivors * 5 / 4);
  EXPECT_FALSE(host.CollectGarbageIfDue());
  // Garbage beyond 5/4 of the survivors makes it due.
  std::vector<ScriptAtom> live(static_cast<size_t>(host.gcThreshold - survivors + 1));
  // With 10 survivors and a threshold of 12 this makes 3 objects, for a count of 13, the smallest
  // that exceeds the threshold.
  for (auto& a : live) a.SetNewObject(&host);
  EXPECT_TRUE(host.CollectGarbageIfDue());
  live.clear();
  host.CollectGarbageNow();
  EXPECT_FALSE(host.CollectGarbageIfDue());
  // The period must be exceeded, not just reached: 60000 isn't due, 60001 is.
  host.clock.Advance(60000);
  EXPECT_FALSE(host.CollectGarbageIfDue());
  host.clock.Advance(1);
  EXPECT_TRUE(host.CollectGarbageIfDue());
  // Across the 31-bit wrap the period still counts from the last collection.
  host.gcLastTime = 0x7fffff00;
  host.clock.Set(0x7fffff00u + 100u);
  EXPECT_FALSE(host.CollectGarbageIfDue());
  // 0x7fffff00 is 256 short of 0x80000000, so this time lies past the wrap, while the 100 above
  // doesn't reach it. The elapsed time must still come out as 60001.
  host.clock.Set(0x7fffff00u + 60001u);
  EXPECT_TRUE(host.CollectGarbageIfDue());
}

TEST_F(GarbageCollectorTest, HundredObjectsPerFrameKeepTheRegistryBounded) {
  int32_t largest = 0;
  for (int32_t frame = 0; frame < 50; ++frame) {
    for (int32_t i = 0; i < 100; ++i) {
      ScriptAtom a;
      a.SetNewObject(&host);
      a.object->SetMember("self", a, false, 0);
    }
    // Measured before the check, so it catches the peak of each frame: 100 new self-holding
    // objects plus whatever the last collection left.
    if (Count() > largest) largest = Count();
    host.CollectGarbageIfDue();
  }
  EXPECT_LE(largest, 101);
}

TEST_F(GarbageCollectorTest, FunctionScopeChainKeepsActivation) {
  ScriptObject* fnObject;
  {
    ScriptAtom fn, activation;
    fn.SetNewObject(&host);
    activation.SetNewObject(&host);
    activation.object->SetMember("self", activation, false, 0);
    fnObject = fn.object;
    fnObject->AddRef();
    // The function's defining scope holds the activation object.
    void* block = AllocMem(sizeof(ScriptFunctionCode));
    auto* code = new (block) ScriptFunctionCode();
    // Clone is called on a temporary; the copy it returns is what outlives the statement, and it
    // can be null.
    auto* chain = ScopeChain(&host).Clone();
    ASSERT_NE(chain, nullptr);
    chain->Add(activation.object);
    code->scope = chain;
    code->releaseParts = [](ScriptFunctionCode* c) {
      ScopeChain::Destroy(static_cast<ScopeChain*>(c->scope));
    };
    fnObject->functionCode = code;
  }
  host.CollectGarbageNow();
  // The activation's atom is gone; apart from its own member, only the function's scope chain
  // leads to it.
  EXPECT_EQ(Count(), 2);
  fnObject->Release();
  host.CollectGarbageNow();
  EXPECT_EQ(Count(), 0);
}

TEST_F(GarbageCollectorTest, RegisteredClassConstructorSurvives) {
  {
    ClassRegistry classes(&globals);
    {
      ScriptAtom ctor;
      ctor.SetNewObject(&host);
      ctor.object->SetMember("self", ctor, false, 0);
      ASSERT_TRUE(classes.Register("Symbol1", ctor.object));
    }
    host.CollectGarbageNow();
    EXPECT_EQ(Count(), 1);
    // Lookup ignores letter case: registered as Symbol1, found as SYMBOL1.
    ScriptObject* found = classes.Find("SYMBOL1");
    ASSERT_NE(found, nullptr);
    EXPECT_NE(found->FindMember("self"), nullptr);
  }
  // The registry was destroyed with the block above, which leaves the constructor only its own
  // member.
  host.CollectGarbageNow();
  EXPECT_EQ(Count(), 0);
}

}  // namespace
