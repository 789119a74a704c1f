// Frame scripts run through the real interpreter when the player steps: the
// path from a movie's DoAction tag to a variable set on its root.
#include <gtest/gtest.h>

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

}  // namespace
