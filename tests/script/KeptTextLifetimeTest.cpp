// Texts the loop borrows from the kept literal strings must outlive script
// code that runs while an instruction still uses them: a toString that
// pushes many new literals (each kept, pushing older ones out) between the
// conversion of one operand and the use of another.
#include <gtest/gtest.h>

#include <string>

#include "InterpreterFixture.h"

using vmtest::ScriptHost;

namespace {

// A function "ts" returning "x" after pushing count distinct literals.
std::string NoisyToString(int32_t count) {
  std::string s = "DefineFunction \"ts\"\n";
  for (int32_t i = 0; i < count; ++i) s += "Push \"n" + std::to_string(i) + "\"\nPop\n";
  s += "Push \"x\"\nReturn\nEndFunction\n";
  s += "Push \"o\", 0\nInitObject\nSetVariable\n";
  s += "Push \"o\"\nGetVariable\nPush \"toString\", \"ts\"\nGetVariable\nSetMember\n";
  return s;
}

}  // namespace

TEST(KeptTextLifetime, OperandTextSurvivesAConversionThatRunsScript) {
  struct Case {
    const char* code;  // the object o converted below a pushed literal
    std::string want;
  };
  const Case cases[] = {
      {"Push \"o\"\nGetVariable\nPush \"abc\"\nStringAdd", "'xabc'"},
      {"Push \"o\"\nGetVariable\nPush \"abc\"\nStringEquals", "false"},
      {"Push \"abc\"\nPush \"o\"\nGetVariable\nStringAdd", "'abcx'"},
  };
  for (const Case& c : cases) {
    for (int32_t fast = 0; fast < 2; ++fast) {
      ScriptHost host(6);
      host.Scripts()->SetFastPaths(fast != 0);
      host.Run(NoisyToString(3000) + c.code);
      EXPECT_EQ(host.StackTexts(), (std::vector<std::string>{c.want})) << c.code;
      // Once the conversion is over, new texts are kept again (the table is
      // full by now, so this one replaces another).
      host.Run("Push \"fresh\"");
      const ScriptAtom* top = host.Stack().FromTop(0);
      ASSERT_TRUE(top && top->type == kAtomString);
      EXPECT_NE(host.Scripts()->Literals().TextOf(top->string), nullptr) << c.code;
    }
  }
}
