// The main of every test executable: all tests of the executable run in one
// process, each checked for the global state it leaves behind.
#include <gtest/gtest.h>

#include "global_state.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qmtest::install_global_state_check();
  return RUN_ALL_TESTS();
}
