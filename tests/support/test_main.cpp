// The main of every test executable: all tests of the executable run in one
// process, each checked for the global state it leaves behind.
#include <gtest/gtest.h>

#include "global_state.h"

#if defined(__SANITIZE_ADDRESS__)
// The runtime's guess at where a loaded library's thread-local block starts
// is wrong for glibc 2.25 and later, and now and then makes the leak check at
// exit read memory that does not exist (the GL driver's blocks do it). glibc
// takes those blocks from malloc, so the check finds what they hold anyway.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qmtest::install_global_state_check();
  return RUN_ALL_TESTS();
}
