// A scope chain keeps its activation's holding reference inside itself. It
// must count and share exactly like a reference of its own block: one value
// reference while in the chain, one shared reference once copied (a closure),
// the object kept by the copy after the chain lets go, nothing changed when a
// copy cannot be made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InterpreterFixture.h"
#include "ScriptTestSupport.h"
#include "foundation/ChunkAllocator.h"
#include "foundation/CoreGlobals.h"
#include "script/GarbageCollector.h"
#include "script/ScriptObject.h"
#include "script/TargetPath.h"

using vmtest::ScriptHost;

namespace {

struct ScopeOwnEntryTest : ::testing::Test {
  CoreGlobals globals;
  TestHost host{&globals};
  ScriptAtom call;  // an activation object
  ScriptAtom plain;
  void SetUp() override {
    call.SetNewObject(&host);
    call.object->activation = true;
    plain.SetNewObject(&host);
  }
};

TEST_F(ScopeOwnEntryTest, CountsLikeAHoldingReference) {
  ScriptObject* a = call.object;
  const int32_t before = a->valueRefs;
  {
    ScopeChain chain(&host);
    ASSERT_TRUE(chain.Add(plain.object));
    // Kept in the chain: no allocation.
    AllocFailAfter(0);
    const bool added = chain.Add(a);
    AllocFailAfter(-1);
    ASSERT_TRUE(added);
    EXPECT_EQ(a->valueRefs, before + 1);
    ClipReference* entry = chain.Entry(1);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->holdsValue);
    EXPECT_EQ(entry->object, a);
    EXPECT_EQ(entry->refCount, 1);
    // A second activation in the same chain gets a block of its own.
    ScriptAtom other;
    other.SetNewObject(&host);
    other.object->activation = true;
    ASSERT_TRUE(chain.Add(other.object));
    EXPECT_EQ(other.object->valueRefs, 2);
    chain.RemoveInnermost();
    EXPECT_EQ(other.object->valueRefs, 1);
    chain.RemoveInnermost();
    EXPECT_EQ(a->valueRefs, before);
    // Freed, the kept place serves the next activation.
    ASSERT_TRUE(chain.Add(a));
    EXPECT_EQ(a->valueRefs, before + 1);
  }
  EXPECT_EQ(a->valueRefs, before);
}

TEST_F(ScopeOwnEntryTest, CopiesShareOneReferenceThatOutlivesTheChain) {
  ScriptObject* a = call.object;
  const int32_t before = a->valueRefs;
  ScopeChain chain(&host);
  ASSERT_TRUE(chain.Add(plain.object));
  ASSERT_TRUE(chain.Add(a));
  ScopeChain* first = chain.Clone();
  ScopeChain* second = chain.Clone();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // One reference for all three chains, one value reference for it.
  ClipReference* shared = chain.Entry(1);
  EXPECT_EQ(first->Entry(1), shared);
  EXPECT_EQ(second->Entry(1), shared);
  EXPECT_EQ(shared->refCount, 3);
  EXPECT_EQ(a->valueRefs, before + 1);
  chain.Clear();
  EXPECT_EQ(shared->refCount, 2);
  EXPECT_EQ(a->valueRefs, before + 1);
  ScopeChain::Destroy(first);
  EXPECT_EQ(a->valueRefs, before + 1);
  ScopeChain::Destroy(second);
  EXPECT_EQ(a->valueRefs, before);
  // A copy into a chain that holds its own activation lets that one go.
  ScriptAtom other;
  other.SetNewObject(&host);
  other.object->activation = true;
  ScopeChain source(&host);
  ASSERT_TRUE(source.Add(a));
  ScopeChain target(&host);
  ASSERT_TRUE(target.Add(other.object));
  EXPECT_TRUE(target.CopyFrom(source));
  EXPECT_EQ(other.object->valueRefs, 1);
  EXPECT_EQ(target.Entry(0), source.Entry(0));
  EXPECT_EQ(a->valueRefs, before + 1);
}

TEST_F(ScopeOwnEntryTest, NoMemoryForTheCopyChangesNothing) {
  ScriptObject* a = call.object;
  const int32_t before = a->valueRefs;
  ScopeChain chain(&host);
  ASSERT_TRUE(chain.Add(a));
  ClipReference* entry = chain.Entry(0);
  // The copy's block is had, the moved reference is not.
  AllocFailAfter(1);
  ScopeChain* copy = chain.Clone();
  AllocFailAfter(-1);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(chain.Entry(0), entry);
  EXPECT_EQ(chain.Count(), 1);
  EXPECT_EQ(a->valueRefs, before + 1);
  ScopeChain target(&host);
  AllocFailAfter(0);
  const bool copied = target.CopyFrom(chain);
  AllocFailAfter(-1);
  EXPECT_FALSE(copied);
  EXPECT_EQ(target.Count(), 0);
  EXPECT_EQ(a->valueRefs, before + 1);
}

// A call borrows its function's defining chain: the entries are shared
// without counts until the call's chain changes, which first takes counts of
// its own; a chain that keeps its own entry inside itself is not lent.
TEST_F(ScopeOwnEntryTest, BorrowedChainsCountOnlyOnceChanged) {
  ScopeChain defining(&host);
  ASSERT_TRUE(defining.Add(plain.object));
  ScriptAtom other;
  other.SetNewObject(&host);
  ASSERT_TRUE(defining.Add(other.object));
  ClipReference* outer = defining.Entry(0);
  ClipReference* inner = defining.Entry(1);
  ASSERT_NE(outer, nullptr);
  ASSERT_NE(inner, nullptr);
  const int32_t plainRefs = plain.object->valueRefs;
  {
    ScopeChain body(&host);
    ASSERT_TRUE(body.Borrow(defining));
    EXPECT_EQ(body.Count(), 2);
    EXPECT_EQ(body.Entry(0), outer);
    EXPECT_EQ(body.Entry(1), inner);
    EXPECT_EQ(outer->refCount, 1);
    EXPECT_EQ(inner->refCount, 1);
    body.Clear();
    EXPECT_EQ(body.Count(), 0);
    EXPECT_EQ(outer->refCount, 1);
    EXPECT_EQ(plain.object->valueRefs, plainRefs);
  }
  {
    // The call's activation goes in: counts for the borrowed entries first.
    ScopeChain body(&host);
    ASSERT_TRUE(body.Borrow(defining));
    ASSERT_TRUE(body.Add(call.object));
    EXPECT_EQ(outer->refCount, 2);
    EXPECT_EQ(inner->refCount, 2);
    ScopeChain* closure = body.Clone();
    ASSERT_NE(closure, nullptr);
    EXPECT_EQ(outer->refCount, 3);
    ScopeChain::Destroy(closure);
    body.RemoveInnermost();
    body.RemoveInnermost();
    EXPECT_EQ(inner->refCount, 1);
    EXPECT_EQ(outer->refCount, 2);
  }
  EXPECT_EQ(outer->refCount, 1);
  EXPECT_EQ(inner->refCount, 1);
  EXPECT_EQ(plain.object->valueRefs, plainRefs);
  {
    // A borrowed chain's copy counts its own references.
    ScopeChain body(&host);
    ASSERT_TRUE(body.Borrow(defining));
    ScopeChain copy(&host);
    ASSERT_TRUE(copy.CopyFrom(body));
    EXPECT_EQ(outer->refCount, 2);
    body.Clear();
    EXPECT_EQ(outer->refCount, 2);
  }
  EXPECT_EQ(outer->refCount, 1);
  // Refused: the entry kept inside the chain, or a borrowed chain itself.
  ScopeChain holding(&host);
  ASSERT_TRUE(holding.Add(call.object));
  ScopeChain refused(&host);
  EXPECT_FALSE(refused.Borrow(holding));
  EXPECT_EQ(refused.Count(), 0);
  ScopeChain lent(&host);
  ASSERT_TRUE(lent.Borrow(defining));
  EXPECT_FALSE(refused.Borrow(lent));
}

int32_t ObjectCount(ScriptHost& host) {
  return host.objectRegistry ? host.objectRegistry->ObjectCount() : 0;
}

// function make() { var n = 0; o.inc = function() { return ++n; };
//                   o.get = function() { return n; }; }
// Both closures share the call's locals after it returned; all of it goes
// with o.
TEST(ScopeOwnEntry, ClosuresOfOneCallShareItsLocals) {
  for (int32_t version : {6, 7}) {
    SCOPED_TRACE(version);
    ScriptHost host(version);
    host.Run(
        "DefineFunction \"make\"\nPush \"n\", 0\nDefineLocal\n"
        "Push \"o\"\nGetVariable\nPush \"inc\"\n"
        "DefineFunction \"\"\nPush \"n\", \"n\"\nGetVariable\nIncrement\nSetVariable\n"
        "Push \"n\"\nGetVariable\nReturn\nEndFunction\nSetMember\n"
        "Push \"o\"\nGetVariable\nPush \"get\"\n"
        "DefineFunction \"\"\nPush \"n\"\nGetVariable\nReturn\nEndFunction\nSetMember\nEndFunction\n");
    host.CollectGarbageNow();
    const int32_t before = ObjectCount(host);
    host.Run(
        "Push \"o\", 0\nInitObject\nSetVariable\nPush 0, \"make\"\nCallFunction\nPop\n"
        "Push 0, \"o\"\nGetVariable\nPush \"inc\"\nCallMethod\n"
        "Push 0, \"o\"\nGetVariable\nPush \"inc\"\nCallMethod\n"
        "Push 0, \"o\"\nGetVariable\nPush \"get\"\nCallMethod\n");
    EXPECT_EQ(host.StackTexts(), (std::vector<std::string>{"1", "2", "2"}));
    host.CollectGarbageNow();
    // o, two closures and their prototypes, the call object.
    EXPECT_GE(ObjectCount(host), before + 6);
    host.Run("Push \"o\", undefined\nSetVariable\n");
    host.CollectGarbageNow();
    EXPECT_EQ(ObjectCount(host), before);
  }
}

// function make() { var n = 5; o.f = function(k) { delete o.f;
//   function g() { return n + k; } return g(); }; }
// A call borrows the defining chain of the function it runs: the function
// deleted from o while its body runs, its chain must stay for the body, the
// closure it defines, and the closure's call; then all of it goes.
TEST(ScopeOwnEntry, CalledFunctionKeepsItsChainWhileItRuns) {
  for (int32_t version : {6, 7}) {
    SCOPED_TRACE(version);
    ScriptHost host(version);
    host.Run(
        "DefineFunction \"make\"\nPush \"n\", 5\nDefineLocal\n"
        "Push \"o\"\nGetVariable\nPush \"f\"\n"
        "DefineFunction \"\", \"k\"\nPush \"o\"\nGetVariable\nPush \"f\"\nDelete\nPop\n"
        "DefineFunction \"g\"\nPush \"n\"\nGetVariable\nPush \"k\"\nGetVariable\nAdd2\nReturn\nEndFunction\n"
        "Push 0, \"g\"\nCallFunction\nReturn\nEndFunction\nSetMember\nEndFunction\n");
    host.CollectGarbageNow();
    const int32_t before = ObjectCount(host);
    host.Run(
        "Push \"o\", 0\nInitObject\nSetVariable\nPush 0, \"make\"\nCallFunction\nPop\n"
        "Push 3, 1, \"o\"\nGetVariable\nPush \"f\"\nCallMethod\n"
        "Push \"o\"\nGetVariable\nPush \"f\"\nGetMember\nTypeOf\n");
    EXPECT_EQ(host.StackTexts(), (std::vector<std::string>{"8", "'undefined'"}));
    host.Run("Push \"o\", undefined\nSetVariable\n");
    host.CollectGarbageNow();
    EXPECT_EQ(ObjectCount(host), before);
  }
}

}  // namespace
