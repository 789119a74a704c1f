// Helpers shared by the script tests: a player with a chosen mode, native
// functions driven by small C++ callbacks, and owned-text conversion.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "foundation/CString.h"
#include "foundation/ChunkAllocator.h"
#include "script/ScriptObject.h"
#include "script/ScriptPlayer.h"
#include "support/FakeCodePage.h"

namespace scripttest {

using NativeBody = std::function<void(NativeCallRecord&)>;

// Natives carry an index into this list; the dispatcher runs the body.
inline std::vector<NativeBody>& Bodies() {
  static std::vector<NativeBody> bodies;
  return bodies;
}

inline void Dispatch(NativeCallRecord& call) {
  Bodies()[static_cast<size_t>(call.methodIndex)](call);
}

// A new native function object held by the atom.
inline void MakeNative(ScriptAtom* atom, ScriptPlayer* player, NativeBody body) {
  Bodies().push_back(std::move(body));
  atom->SetNewObject(player);
  atom->object->dispatcher = Dispatch;
  atom->object->methodIndex = static_cast<int32_t>(Bodies().size() - 1);
}

inline std::string Take(char* text) {
  std::string s = text ? text : "<null>";
  FreeMem(text);
  return s;
}

class RecordingSink : public ScriptDebugSink {
 public:
  void Error(int32_t code) override { errors.push_back(code); }
  std::vector<int32_t> errors;
};

}  // namespace scripttest
