// Random bytecode run as the frame actions of a version 4, 5 or 6 movie.
// The first byte picks the version; the rest is the action list, placed in
// a block of exactly its size so any read past it is caught. The clock jumps
// 16 s per read and the slow-script question is answered yes, so endless
// loops end at the first time check.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/Clock.h"
#include "movie/CorePlayer.h"
#include "script/Interpreter.h"

namespace {

class JumpingClock : public Clock {
 public:
  uint32_t Milliseconds() override { return now_ += 16000; }
  uint64_t HighResCounter() override { return uint64_t{now_} * 1000; }
  uint64_t HighResFrequency() override { return 1000000; }

 private:
  uint32_t now_ = 1000;
};

struct TrustedDomain : ActionDomain {
  void Retain() override {}
  void Release() override {}
};

class FuzzPlayer : public CorePlayer {
 public:
  FuzzPlayer() : CorePlayer(nullptr) {}
  ~FuzzPlayer() override {
    ReleaseInterpreter();
    ReleaseScriptEngine();
  }
  bool AskAbortSlowScript() override { return true; }
  ActionDomain* DomainOfTimeline(Timeline&) override { return &domain; }
  TrustedDomain domain;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  JumpingClock clock;
  SetClock(&clock);
  {
    FuzzPlayer player;
    player.rootMovie.version = 4 + data[0] % 3;
    std::vector<uint8_t> actions(data + 1, data + size);
    const uint8_t* begin = actions.empty() ? nullptr : actions.data();
    if (begin) {
      player.displayList.frameActionQueue.Add(begin, begin + actions.size(), &player.rootMovie, -1,
                                              &player.domain, &player.rootMovie);
      player.RunActions(false);
    }
  }
  SetClock(nullptr);
  return 0;
}
