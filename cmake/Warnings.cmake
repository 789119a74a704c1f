# Flags every core room is built with, in both toolchains.
set(QVX_CORE_FLAGS
  -fno-exceptions -fno-rtti -ffp-contract=off
  -Wall -Wextra -Wno-unused-parameter)
# Tests and tools derive from core classes built without RTTI, so they go without it too.
set(QVX_TEST_FLAGS -fno-rtti -ffp-contract=off -Wall -Wextra -Wno-unused-parameter)
