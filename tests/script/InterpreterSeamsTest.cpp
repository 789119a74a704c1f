// The doors the interpreter leaves for the debugger, the security domains and
// the script worker thread: what each is told and when, and that without
// them the interpreter runs as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InterpreterFixture.h"
#include "script/SecurityScope.h"

using vmtest::ScriptHost;

namespace {

// Stand-ins for domains: only their addresses are used.
int32_t gDomainA = 0, gDomainB = 0, gDomainBase = 0;
SecurityDomain* AsDomain(int32_t* p) {
  return reinterpret_cast<SecurityDomain*>(p);
}
std::string DomainName(SecurityDomain* d) {
  if (d == AsDomain(&gDomainA)) return "A";
  if (d == AsDomain(&gDomainB)) return "B";
  if (d == AsDomain(&gDomainBase)) return "base";
  return d ? "?" : "none";
}

// A player that records its current domain and the references taken on domains.
class DomainPlayer : public ScriptHost {
 public:
  SecurityDomain* CurrentDomain() override { return current; }
  void SetCurrentDomain(SecurityDomain* d) override { current = d; }
  void RetainDomain(SecurityDomain* d) override { ++held[DomainName(d)]; }
  void ReleaseDomain(SecurityDomain* d) override { --held[DomainName(d)]; }

  SecurityDomain* current = AsDomain(&gDomainBase);
  std::map<std::string, int32_t> held;
};

}  // namespace

TEST(SecurityScopeTest, MakesTheDomainCurrentAndRestoresItNested) {
  DomainPlayer player;
  {
    SecurityScope a(player, AsDomain(&gDomainA));
    EXPECT_EQ(DomainName(player.current), "A");
    EXPECT_EQ(player.held["A"], 1);
    {
      SecurityScope b(player, AsDomain(&gDomainB));
      EXPECT_EQ(DomainName(player.current), "B");
      SecurityScope none(player, nullptr);  // no domain: nothing changes
      EXPECT_EQ(DomainName(player.current), "B");
    }
    EXPECT_EQ(DomainName(player.current), "A");
    EXPECT_EQ(player.held["B"], 0);
  }
  EXPECT_EQ(DomainName(player.current), "base");
  EXPECT_EQ(player.held["A"], 0);
}

namespace {

// Maps the entries' domains to security domains; a Trace records the
// current domain and "nest" runs a second entry (domain B) inside the first.
class DomainHost : public PlayerActionHost {
 public:
  explicit DomainHost(DomainPlayer* p) : PlayerActionHost(p), player(p) {}
  SecurityDomain* SecurityDomainOf(ActionDomain* d) override {
    if (d == &entryA) return AsDomain(&gDomainA);
    if (d == &entryB) return AsDomain(&gDomainB);
    return nullptr;
  }
  void Trace(const char* text, const char*) override {
    seen.push_back(std::string(text) + ":" + DomainName(player->current));
    if (std::string(text) != "nest") return;
    ScriptContext* c = vm->NewContext(nullptr);
    ASSERT_NE(c, nullptr);
    c->ownQueue.Add(inner.data(), inner.data() + inner.size(), &player->rootMovie, -1, &entryB,
                    &player->rootMovie);
    vm->PushScriptContext(c);
    vm->RunActions(true);
  }
  DomainPlayer* player;
  Interpreter* vm = nullptr;
  TrustedTestDomain entryA, entryB;
  std::vector<uint8_t> inner;
  std::vector<std::string> seen;
};

}  // namespace

TEST(SecurityScopeTest, EntriesRunInTheirDomainIncludingNestedRuns) {
  DomainPlayer player;
  DomainHost host(&player);
  Interpreter vm(player, player.displayList, host);
  host.vm = &vm;
  host.inner = AssembleText("Push \"inner\"\nTrace");
  const std::vector<uint8_t> outer =
      AssembleText("Push \"before\"\nTrace\nPush \"nest\"\nTrace\nPush \"after\"\nTrace");
  player.displayList.frameActionQueue.Add(outer.data(), outer.data() + outer.size(), &player.rootMovie, -1,
                                          &host.entryA, &player.rootMovie);
  vm.RunActions(false);
  EXPECT_EQ(host.seen, (std::vector<std::string>{"before:A", "nest:A", "inner:B", "after:A"}));
  // (Objects made while a domain was current keep their own references on it.)
  EXPECT_EQ(DomainName(player.current), "base");
}

// ---- Debugger ----

namespace {

class StepSink : public ScriptDebugSink {
 public:
  void CodeStarted(ScriptObject* function, Timeline*) override {
    events.push_back(function ? "start function" : "start queued");
  }
  void CodeEnded(ScriptObject* function) override {
    events.push_back(function ? "end function" : "end queued");
  }
  DebugStepResult CheckAction(const QueuedAction& entry, const uint8_t* position) override {
    offsets.push_back(static_cast<int32_t>(position - entry.action));
    return static_cast<int32_t>(offsets.size()) == quitAt ? kDebugQuit : kDebugContinue;
  }
  std::vector<std::string> events;
  std::vector<int32_t> offsets;
  int32_t quitAt = -1;
};

}  // namespace

TEST(InterpreterDebugger, DetachedDebuggerIsNeverAskedPerAction) {
  ScriptHost host(6);
  StepSink sink;
  host.debugSink = &sink;
  host.Run("Push 1\nPush 2\nAdd2");
  EXPECT_TRUE(sink.offsets.empty());
  EXPECT_EQ(host.StackTexts(), (std::vector<std::string>{"3"}));
  host.debugSink = nullptr;
}

TEST(InterpreterDebugger, AttachedDebuggerChecksEveryActionAndHearsCodeStartAndEnd) {
  ScriptHost host(6);
  StepSink sink;
  sink.attached = true;
  host.debugSink = &sink;
  // Push records are 3 + 5 bytes long; Add2 is one byte; End follows.
  host.Run("Push 1\nPush 2\nAdd2");
  EXPECT_EQ(sink.offsets, (std::vector<int32_t>{0, 8, 16, 17}));
  EXPECT_EQ(host.StackTexts(), (std::vector<std::string>{"3"}));
  // The frame context, then the function's own context inside it.
  sink.events.clear();
  host.Run("DefineFunction \"f\"\nPush 7\nReturn\nEndFunction\nPush 0, \"f\"\nCallFunction");
  EXPECT_EQ(sink.events, (std::vector<std::string>{"start queued", "start function", "end function",
                                                   "start queued", "end queued"}));
  host.debugSink = nullptr;
}

TEST(InterpreterDebugger, QuitEndsTheRunAndKeepsTheEntryQueued) {
  ScriptHost host(6);
  StepSink sink;
  sink.attached = true;
  sink.quitAt = 3;  // before the second Trace
  host.debugSink = &sink;
  host.Run("Push \"one\"\nTrace\nPush \"two\"\nTrace");
  EXPECT_EQ(host.traces, (std::vector<std::string>{"one"}));
  EXPECT_EQ(host.Scripts()->RunDepth(), 0);
  EXPECT_EQ(host.Scripts()->ContextDepth(), 0);
  EXPECT_FALSE(host.abortScripts);
  EXPECT_FALSE(host.displayList.frameActionQueue.Empty());
  // The next run starts the entry again and finishes it.
  sink.quitAt = -1;
  host.RunActions(false);
  EXPECT_EQ(host.traces, (std::vector<std::string>{"one", "one", "two"}));
  EXPECT_TRUE(host.displayList.frameActionQueue.Empty());
  host.debugSink = nullptr;
}

// ---- Script worker ----

namespace {

class FakeWorker : public ScriptWorker {
 public:
  explicit FakeWorker(Interpreter* vm) : vm(vm) {}
  bool InUse() override { return inUse; }
  bool OnWorkerThread() override { return onWorker; }
  bool Busy() override { return busy; }
  void RunAndWait(bool allowNested) override {
    ++handedOver;
    vm->RunActions(allowNested);
  }
  Interpreter* vm;
  bool inUse = true, onWorker = false, busy = false;
  int32_t handedOver = 0;
};

}  // namespace

TEST(InterpreterWorker, DoActionsRunsDirectlyHandsOverOrReturns) {
  struct Case {
    bool attached, inUse, onWorker, busy;
    int32_t handedOver;  // runs given to the worker
    bool ran;            // the entry ran (on either thread)
  };
  const Case cases[] = {
      {false, true, false, false, 0, true},  // no debugger: direct
      {true, false, false, false, 0, true},  // worker not in use: direct
      {true, true, true, false, 0, true},    // already on the worker: direct
      {true, true, false, false, 1, true},   // off the worker: handed over
      {true, true, false, true, 0, false},   // worker busy: returns at once
  };
  for (const Case& c : cases) {
    ScriptHost host(6);
    ScriptDebugSink sink;
    sink.attached = c.attached;
    host.debugSink = &sink;
    Interpreter* vm = host.Scripts();
    FakeWorker worker(vm);
    worker.inUse = c.inUse;
    worker.onWorker = c.onWorker;
    worker.busy = c.busy;
    vm->SetScriptWorker(&worker);
    host.Queue(AssembleText("Push \"ran\"\nTrace"));
    vm->DoActions(false);
    EXPECT_EQ(worker.handedOver, c.handedOver);
    EXPECT_EQ(host.traces.size(), c.ran ? 1u : 0u);
    EXPECT_EQ(host.displayList.frameActionQueue.Empty(), c.ran);
    vm->SetScriptWorker(nullptr);
    host.debugSink = nullptr;
  }
}
