// A player that runs its queued actions with the interpreter, on the test
// host, with helpers to run assembled lists and read what they left.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ChunkAllocator.h"
#include "foundation/WideString.h"
#include "script/Interpreter.h"
#include "script/PlayerActionHost.h"
#include "script/ScriptObject.h"
#include "support/TestHost.h"
#include "tools/moviebuild/Assembler.h"
#include "tools/moviebuild/Disassembler.h"

namespace vmtest {

class ScriptHost : public TestHost {
 public:
  explicit ScriptHost(int32_t movieVersion = 6) { rootMovie.version = movieVersion; }
  ~ScriptHost() override {
    ReleaseInterpreter();
    ReleaseScriptEngine();
  }

  void DoActions(int32_t mode) override { RunActions(mode != 0); }
  void TraceText(const char* text) override { traces.push_back(text); }
  bool AskAbortSlowScript() override {
    ++slowScriptQuestions;
    return TestHost::AskAbortSlowScript();
  }

  // Queues bytes as a frame action of level 0 (kept alive by the host).
  void Queue(std::vector<uint8_t> bytes, Timeline* target = nullptr) {
    lists.push_back(std::move(bytes));
    const std::vector<uint8_t>& b = lists.back();
    displayList.frameActionQueue.Add(b.data(), b.data() + b.size(), target ? target : &rootMovie, -1, &domain,
                                     &rootMovie);
  }
  // Runs a list; the values it leaves stay on the stack (a nested-style run
  // does not empty it).
  void RunBytes(std::vector<uint8_t> bytes) {
    Queue(std::move(bytes));
    RunActions(true);
  }
  void Run(const std::string& text) { RunBytes(AssembleText(text)); }

  ValueStack& Stack() { return Scripts()->Stack(); }
  // The stack as texts, bottom first: numbers and strings by ToString,
  // others by type name.
  std::vector<std::string> StackTexts() {
    std::vector<std::string> out;
    ValueStack& s = Stack();
    for (int32_t i = s.Count() - 1; i >= 0; --i) out.push_back(Describe(*s.FromTop(i)));
    return out;
  }
  std::string Describe(const ScriptAtom& a) {
    switch (a.type) {
      case kAtomUndefined:
        return "undefined";
      case kAtomNull:
        return "null";
      case kAtomBoolean:
        return a.boolean ? "true" : "false";
      case kAtomObject:
        return "object";
      case kAtomClip:
        return "clip";
      case kAtomString: {
        char* t = AtomToString(a);
        std::string s = "'" + std::string(t ? t : "") + "'";
        FreeMem(t);
        return s;
      }
      default: {
        char* t = AtomToString(a);
        std::string s = t ? t : "";
        FreeMem(t);
        return s;
      }
    }
  }
  std::string TopText() {
    ScriptAtom a;
    Stack().Peek(&a);
    return Describe(a);
  }
  std::string Variable(const char* name) {
    ScriptAtom a;
    GetVariable(&rootMovie, name, &a, nullptr, 0);
    return Describe(a);
  }

  std::vector<std::string> traces;
  std::vector<std::vector<uint8_t>> lists;
  int32_t slowScriptQuestions = 0;
};

}  // namespace vmtest
