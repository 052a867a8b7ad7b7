// The main of every test executable: all tests of the executable run in one
// process, each checked for the global state it leaves behind.
#include <gtest/gtest.h>
#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global_state.h"

#if defined(__SANITIZE_ADDRESS__)
// The runtime's guess at where a loaded library's thread-local block starts
// is wrong for glibc 2.25 and later, and now and then makes the leak check at
// exit read memory that does not exist (the GL driver's blocks do it). glibc
// takes those blocks from malloc, so the check finds what they hold anyway.
// An allocation a memory ceiling refuses (a forked copy's) comes back as null,
// as glibc's malloc gives it in the release build, instead of ending the
// process: the libraries meet a ceiling the way they do for the user.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0:allocator_may_return_null=1"; }
#endif

namespace {

// The peers the tests run (bsdtar, xdotool type, zip) handle names byte for
// byte only in a UTF-8 locale; a minimal system starts in the POSIX one.
void run_tools_in_a_utf8_locale() {
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  const bool utf8 = std::setlocale(LC_CTYPE, "") && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::setlocale(LC_CTYPE, before.c_str());
  if (!utf8) ::setenv("LC_ALL", "C.UTF-8", 1);
}

}  // namespace

int main(int argc, char** argv) {
  run_tools_in_a_utf8_locale();
  ::testing::InitGoogleTest(&argc, argv);
  qmtest::install_global_state_check();
  return RUN_ALL_TESTS();
}
