/*
 * Runs the player core without a window: host calls are recorded in lists and counters, and
 * dialogs take their answers from queues the test fills. ShowMovie loads a movie and runs its
 * first frame, after which each Tick moves the test clock and performs one frame step. DoActions
 * either hands over to the real interpreter or empties the action queues, noting what would have
 * run.
 */
#include "support/TestHost.h"

#include <cstring>

#include "movie/Character.h"
#include "foundation/CString.h"

MemorySurface::MemorySurface(int32_t width, int32_t height) {
  bitmap.Init();
  bitmap.Create(BitmapBuffer::kFormat32Bit, width, height, nullptr);
}

MemorySurface::~MemorySurface() {
  bitmap.Free();
}

// Deletes itself, so a surface released this way must come from new and must not be touched
// afterwards.
void MemorySurface::Release() {
  if (releaseCounter) ++*releaseCounter;
  delete this;
}

// The CorePlayer base is built before the test clock is installed. The clock is declared ahead of
// clockScope_, so it exists when installed and is still alive when the scope restores the old one.
TestHost::TestHost(CoreGlobals* globals, uint32_t startMs)
    : CorePlayer(globals), clock(startMs), clockScope_(&clock) {}

TestHost::~TestHost() {
  // The surface counts into this host; the core releases it in its own
  // destructor, after this object's members are gone.
  if (MemorySurface* s = Surface()) s->releaseCounter = nullptr;
}

bool TestHost::ShowMovie(const std::vector<uint8_t>& bytes) {
  if (!rootMovie.SetWholeMovie(bytes.data(), static_cast<uint32_t>(bytes.size()))) return false;
  // Dividing by 20 turns movie units into pixels: a width of 11000 gives 550.
  ResizeWindow((rootMovie.frameRect.xmax - rootMovie.frameRect.xmin) / 20,
               (rootMovie.frameRect.ymax - rootMovie.frameRect.ymin) / 20);
  rootMovie.Seek(0, false);
  rootMovie.Play(false);
  movieStarted = 1;
  DoActions(0);
  UpdateView(0);
  StartPlaying();
  return true;
}

void TestHost::Tick(uint32_t ms) {
  // The clock moves first so that the frame step already sees the new time.
  clock.Advance(ms);
  DoPlay(true);
}

bool TestHost::StartTimer(int32_t frameMs, int32_t caretMs) {
  timerStarts.push_back({frameMs, caretMs});
  return timerResult;
}

void TestHost::LaunchURL(const char* url, const char* window, const char* postData, uint32_t postLength) {
  // Commands are kept apart from launches: "KTCommand:save" with window "x" is stored as ("save",
  // "x"), whatever the case of the prefix.
  if (const char* command = url ? SkipPrefixNoCase(url, "ktcommand:") : nullptr) {
    hostCommands.push_back({command, window ? window : ""});
    return;
  }
  Launch l;
  l.url = url ? url : "";
  l.window = window ? window : "";
  // Copied by length, so zero bytes inside the data survive.
  if (postData) l.postData.assign(postData, postLength);
  launches.push_back(l);
}

bool TestHost::AskAbortSlowScript() {
  if (abortAnswers.empty()) return false;
  const bool answer = abortAnswers.front();
  abortAnswers.pop_front();
  return answer;
}

int32_t TestHost::PrintDialog(void*) {
  if (printAnswers.empty()) return 0;
  const int32_t answer = printAnswers.front();
  printAnswers.pop_front();
  return answer;
}

OffscreenSurface* TestHost::CreateOffscreen(int32_t width, int32_t height, int32_t) {
  if (offscreenFails) return nullptr;
  auto* surface = new MemorySurface(width, height);
  // The surface reports its release into this host's counter, so surfacesMade and surfacesReleased
  // can be compared. A refused request changes neither.
  surface->releaseCounter = &surfacesReleased;
  ++surfacesMade;
  return surface;
}

void TestHost::DoActions(int32_t mode) {
  Trace("DoActions");
  ++doActionsCalls;
  if (beforeDoActions) beforeDoActions(*this);
  if (realInterpreter) {
    CorePlayer::DoActions(mode);
    return;
  }
  // The stand-in interpreter: every queue in its order, entries taken one at
  // a time so that entries queued meanwhile run too.
  ActionQueue* queues[3] = {&displayList.initActionQueue, &displayList.constructQueue,
                            &displayList.frameActionQueue};
  ++actionDepth;
  // The search restarts at the first queue after each entry, so two init entries and one frame
  // entry are recorded with queues 0, 0, 2.
  for (bool any = true; any;) {
    any = false;
    for (int32_t q = 0; q < 3; ++q) {
      ActionQueue& queue = *queues[q];
      if (queue.Empty()) continue;
      QueuedAction* e = queue.Head();
      // The entry is recorded before PopFront removes it. Entries without a target are dropped
      // unrecorded.
      if (e->target) ran.push_back({e->target, e->action, e->handlerId, q});
      queue.PopFront();
      any = true;
      break;
    }
  }
  --actionDepth;
  FreeDeferredBuffers();
}

int32_t TestHost::StreamPlayedBlocks(Timeline& timeline) {
  // Uses find because operator[] would add an entry, and StreamChannelPlaying takes any entry to
  // mean a playing stream.
  auto it = playedBlocks.find(&timeline);
  return it == playedBlocks.end() ? 0 : it->second;
}

bool TestHost::CallQueuedFunction(QueuedCall& call) {
  // The name is recorded in both modes; without the real interpreter the call then simply counts
  // as successful.
  callsRun.push_back(call.functionName ? call.functionName : "");
  return realInterpreter ? CorePlayer::CallQueuedFunction(call) : true;
}

void TestHost::RequestURL(const char* url, const char* target, int32_t) {
  urlRequests.push_back({url ? url : "", target ? target : ""});
}

bool TestHost::StartSoundChannel(Timeline& timeline, Character& sound, const SoundInfo& info,
                                 ScriptObject* soundObject) {
  soundStarts.push_back({sound.id, &timeline, info, soundObject});
  return true;
}
