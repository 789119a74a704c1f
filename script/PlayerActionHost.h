// The interpreter's questions answered by the player (see PlayerActions.cpp).
#pragma once
#include "script/Interpreter.h"
#include "script/ScriptURLQueue.h"

class CorePlayer;

// CorePlayer::Scripts builds this host just before the Interpreter that is given a reference to
// it, and ReleaseInterpreter destroys the two in the opposite order. The host must therefore live
// at least as long as that interpreter.
class PlayerActionHost : public ActionHost {
 public:
  explicit PlayerActionHost(CorePlayer* player) : player_(player) { readsCallSlots = true; }

  int32_t GetVariable(Timeline* timeline, const char* name, ScriptAtom* out, ScriptObject** owner) override;
  void SetVariable(Timeline* timeline, const char* name, const ScriptAtom& value, bool bind) override;
  int32_t DeleteVariable(Timeline* timeline, const char* name) override;
  // askResolve adds kLookupAskResolve to the lookup flags; kLookupNoPathText is passed either way.
  int32_t GetMember(ScriptObject* object, const char* name, ScriptAtom* out, bool askResolve) override;
  Timeline* FindTargetChecked(Timeline* timeline, const char* path) override;
  bool GetTargetPath(StringBuffer* out, Timeline* timeline, char separator) override;
  int32_t PropertyIndex(const char* name) override;
  void GetProperty(Timeline* timeline, int32_t index, ScriptAtom* out) override;
  void SetProperty(Timeline* timeline, int32_t index, const ScriptAtom& value) override;
  Timeline* ResolveFrameTarget(const char* text, Timeline* timeline, int32_t* frame) override;
  void CloneSprite(Timeline* source, const char* name, int32_t depth) override;
  void RemoveSprite(Timeline* timeline) override;
  ScriptObject* TimelineObject(Timeline* timeline) override;
  ScriptObject* GlobalObject() override;
  // frame counts from 0. The result tells whether the frame was found in the stream, not whether
  // anything was queued: a frame without actions still gives true, while a null timeline, a
  // negative frame or one past the end gives false.
  bool QueueFrameActions(Timeline* timeline, int32_t frame, ActionQueue* queue) override;
  const char* HandlerName(int32_t handlerId) override;
  void AttachDisplayClass(Timeline* timeline) override;
  ActionDomain* DomainForCall(ScriptObject* function, Timeline* target) override;
  Timeline* DefaultTimeline() override;
  void ToggleQuality() override;
  void Trace(const char* consoleText, const char* debuggerText) override;
  bool AskAbortSlowScript() override;
  void QueueURLRequest(const ScriptURLRequest& request) override;
  void Redraw() override;
  void AfterOutermostRun(bool allowNested) override;

  // Requests made by GetURL and GetURL2, in order, until the network layer
  // takes them.
  ScriptURLQueue requests;

 private:
  // Not owned. The player creates and frees this host, so the pointer stays good for the host's
  // whole life.
  CorePlayer* player_;
};
