// Frame scripts run through the real interpreter when the player steps: the
// path from a movie's DoAction tag to a variable set on its root.
#include <gtest/gtest.h>

#include "foundation/ChunkAllocator.h"
#include "foundation/CString.h"
#include "movie/CorePlayer.h"
#include "script/ScriptAtom.h"
#include "support/TestHost.h"
#include "tools/moviebuild/Assembler.h"
#include "tools/moviebuild/MovieBuilder.h"

namespace {

TEST(FrameScriptTest, DoActionOfTheFirstFrameSetsARootVariable) {
  MovieBuilder b(6);
  b.DoAction(AssembleText("Push \"answer\", 6\nPush 7\nMultiply\nSetVariable\n"));
  b.ShowFrame();
  TestHost host;
  host.realInterpreter = true;
  ASSERT_TRUE(host.ShowMovie(b.Build()));
  ScriptAtom value;
  ASSERT_EQ(host.GetVariable(&host.rootMovie, "answer", &value, nullptr, 0), 1);
  EXPECT_EQ(host.AtomToNumber(value), 42);
}

TEST(FrameScriptTest, QueuedCallRunsTheNamedFunctionWhenThePlayerResumes) {
  MovieBuilder b(6);
  b.DoAction(AssembleText("DefineFunction \"f\", \"n\"\n"
                          "  Push \"answer\", \"n\"\n  GetVariable\n  SetVariable\n"
                          "EndFunction\n"));
  b.ShowFrame();
  TestHost host;
  host.realInterpreter = true;
  ASSERT_TRUE(host.ShowMovie(b.Build()));
  host.SetPaused(true);
  auto* call = static_cast<QueuedCall*>(AllocMem(sizeof(QueuedCall)));
  ASSERT_NE(call, nullptr);
  new (call) QueuedCall();
  call->functionName = CreateStr("f");
  call->timeline = &host.rootMovie;
  call->argc = 1;
  call->args = static_cast<ScriptAtom*>(AllocMem(sizeof(ScriptAtom)));
  ASSERT_NE(call->args, nullptr);
  new (call->args) ScriptAtom();
  call->args[0].SetNumber(5);
  host.QueueCall(call);
  host.SetPaused(false);
  ScriptAtom value;
  ASSERT_EQ(host.GetVariable(&host.rootMovie, "answer", &value, nullptr, 0), 1);
  EXPECT_EQ(host.AtomToNumber(value), 5);
}

}  // namespace
