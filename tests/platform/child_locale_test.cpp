/*
 * Checks that a child program gets a UTF-8 character set when its environment selects none, and
 * that an environment which already selects one stays as it is. A table first runs lists of
 * NAME=value strings through the rewriting, following the usual precedence: LC_ALL, then LC_CTYPE,
 * then LANG. A real child is then started while this process is set to the C locale, and the
 * character set it reports is compared.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_locale.h"
#include "platform/child_process.h"

namespace quillmoor {
namespace {

using Env = std::vector<std::string>;

TEST(ChildLocale, OnlyAnEnvironmentWithoutUtf8GetsTheUtf8CharacterSet) {
  struct Case {
    Env env;
    Env expected;
  };
  const Case cases[] = {
      {{}, {"LC_CTYPE=C.UTF-8"}},
      {{"PATH=/bin"}, {"PATH=/bin", "LC_CTYPE=C.UTF-8"}},
      {{"LANG=fr_FR.UTF-8"}, {"LANG=fr_FR.UTF-8"}},
      {{"LANG=de_DE.utf8"}, {"LANG=de_DE.utf8"}},
      {{"LANG=sr_RS.UTF-8@latin"}, {"LANG=sr_RS.UTF-8@latin"}},
      // LANG alone: the other categories stay the user's.
      {{"LANG=C"}, {"LANG=C", "LC_CTYPE=C.UTF-8"}},
      {{"LANG=fr_FR.ISO-8859-1"}, {"LANG=fr_FR.ISO-8859-1", "LC_CTYPE=C.UTF-8"}},
      // LC_ALL overrides everything, so it is the one replaced.
      {{"LANG=fr_FR.UTF-8", "LC_ALL=POSIX"}, {"LANG=fr_FR.UTF-8", "LC_ALL=C.UTF-8"}},
      {{"LC_ALL=C.UTF-8", "LC_CTYPE=C"}, {"LC_ALL=C.UTF-8", "LC_CTYPE=C"}},
      {{"LC_CTYPE=C", "LANG=en_US.UTF-8"}, {"LANG=en_US.UTF-8", "LC_CTYPE=C.UTF-8"}},
      // An empty value counts as unset.
      {{"LC_ALL=", "LANG=en_US.UTF-8"}, {"LC_ALL=", "LANG=en_US.UTF-8"}},
      {{"LANGUAGE=fr", "LC_CTYPEX=C"}, {"LANGUAGE=fr", "LC_CTYPEX=C", "LC_CTYPE=C.UTF-8"}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& e : c.env) shown += e + " ";
    EXPECT_EQ(platform::with_utf8_character_set(c.env), c.expected) << shown;
    // The rewritten list must also satisfy the check for UTF-8, so the two functions can't
    // disagree about what counts.
    EXPECT_TRUE(platform::environment_selects_utf8(platform::with_utf8_character_set(c.env))) << shown;
  }
}

// Restores one variable of this process's environment.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string, because the pointer from getenv may no longer be valid after setenv.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    // An optional keeps a variable that was set but empty apart from one that was unset.
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object, as a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ChildLocale, AChildOfAProcessInThePosixLocaleReadsUtf8) {
  // LC_ALL outranks the other locale variables, so whatever the machine has set can't make the
  // child pass by chance.
  ScopedEnv all("LC_ALL", "C");
  auto ran = platform::run_child_captured({"/usr/bin/locale", "charmap"});
  ASSERT_TRUE(ran.has_value()) << ran.error();
  EXPECT_EQ(ran->out, "UTF-8\n");
}

}  // namespace
}  // namespace quillmoor
