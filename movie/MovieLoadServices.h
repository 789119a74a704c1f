// What loading a movie needs from the rooms above the movie engine: the
// network layer's variables-load record and request queue, security domains,
// the remote debugger and the script calls made when a load ends. Each movie
// holds a pointer to one; the default does nothing, so a movie fed by hand
// (tests, a projector's appended movie) loads without any of them.
#pragma once
#include <cstdint>

class MovieTimeline;
class ScriptObject;
class Timeline;

class MovieLoadServices {
 public:
  virtual ~MovieLoadServices() = default;

  // ---- Network layer ----
  // The player's variables-load record for a data load: its expected and
  // collected sizes, and clearing it when the load fails.
  virtual void SetVariablesLoadExpected(MovieTimeline& /*movie*/, int32_t /*length*/) {}
  virtual void SetVariablesLoadSize(MovieTimeline& /*movie*/, uint32_t /*size*/) {}
  virtual void ClearVariablesLoad(MovieTimeline& /*movie*/) {}
  // Requests `url` as a debug-information load for the movie's script object
  // and starts the queued requests. False when no request could be made.
  virtual bool RequestDebugInfoLoad(MovieTimeline& /*movie*/, const char* /*url*/) { return false; }
  // The clip a data load's target path names (the script engine's path
  // lookup), or null: the path is then read as a level name ("_level2").
  virtual Timeline* FindTargetClip(MovieTimeline& /*movie*/, const char* /*path*/) { return nullptr; }
  // Makes the URL-encoded text the variables of a clip or level (loadVariables).
  virtual void SetURLEncodedVariables(Timeline& /*target*/, const char* /*text*/) {}

  // ---- Security domains ----
  // The movie is JPEG or MP3 content, not a movie that runs scripts.
  virtual void MarkMediaContent(MovieTimeline& /*movie*/) {}
  // The movie's header told its version: the movie's URL text changes
  // encoding when the version crosses 6, and its domain learns the version.
  virtual void MovieVersionKnown(MovieTimeline& /*movie*/, int32_t /*oldVersion*/, int32_t /*newVersion*/) {}
  // A clip or level target without a domain of its own takes the loading
  // movie's.
  virtual void ShareDomain(MovieTimeline& /*from*/, Timeline& /*target*/) {}

  // ---- Remote debugger ----
  // 0 when the movie may start; otherwise the debugger holds it back and the
  // value is StartIfReady's result.
  virtual int32_t DebuggerCheckMovie(MovieTimeline& /*movie*/) { return 0; }
  // Debug information for `movie` has arrived.
  virtual void DebugInfoArrived(MovieTimeline& /*movie*/, const uint8_t* /*bytes*/, uint32_t /*length*/) {}
  // The movie is loaded (all its bytes).
  virtual void MovieLoaded(MovieTimeline& /*movie*/) {}

  // ---- Scripts ----
  // onData of a LoadVars or XML object, with the text (code-page text below
  // version 6, UTF-8 from 6) or, on failure, null for undefined; then the
  // actions run and garbage is collected.
  virtual void CallOnData(ScriptObject& /*target*/, const char* /*text*/, int32_t /*version*/) {}
  // onLoad of a Sound object (loadSound) with success as a boolean; then the
  // actions run.
  virtual void CallSoundOnLoad(ScriptObject& /*sound*/, bool /*success*/) {}
  // The mixer's stream-underrun time starts again.
  virtual void ResetStreamUnderrun(MovieTimeline& /*movie*/) {}
  // The host's hook when the main movie starts.
  virtual void HostStartHook(MovieTimeline& /*movie*/) {}

  // The instance used by movies that were given none.
  static MovieLoadServices& Default();
};
