// A test whose display, server or peer program is missing skips with the
// reason, except under CI (CI=true), where it fails: a green CI run means the
// window and peer tests really ran. Skips for other reasons (run as root, no
// permission to mount) stay plain GTEST_SKIP.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace qmtest {

inline bool running_in_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::string_view(ci) == "true";
}

// An executable file called `name` in one of PATH's folders.
inline bool program_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (true) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    if (::access((dir + "/" + std::string(name)).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

inline bool has_display() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

}  // namespace qmtest

// Returns from the test (or SetUp) like GTEST_SKIP / GTEST_FAIL.
#define QM_SKIP_WITHOUT_PEER(reason)                                        \
  do {                                                                      \
    if (::qmtest::running_in_ci()) GTEST_FAIL() << "CI=true: " << reason;   \
    GTEST_SKIP() << reason;                                                 \
  } while (0)

#define QM_REQUIRE_DISPLAY() \
  if (!::qmtest::has_display()) QM_SKIP_WITHOUT_PEER("no X display (scripts/with-xvfb starts Xvfb)")

#define QM_REQUIRE_PROGRAM(name, package)                                                               \
  if (!::qmtest::program_on_path(name))                                                                 \
  QM_SKIP_WITHOUT_PEER(std::string(name) + " is not installed (package " + (package) +                 \
                       ", listed under deps/)")

// The Noto faces (fonts-noto-core) that tests of shaped text draw with.
#define QM_REQUIRE_NOTO_FACES()                                                                \
  if (::access("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", R_OK) != 0)        \
  QM_SKIP_WITHOUT_PEER("fonts-noto-core is not installed")
