/*
 * Checks which folders the program picks for settings, state, temporary files, logs and crash
 * reports as the environment changes, and that one call switches the language of both the
 * application and its library. The folder tests start from an IsolatedHome, then change a variable
 * or plant something in its tmp folder before they ask for a path. That order matters, since the
 * answer depends on what is in force at the time of the call.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics/crash.h"
#include "text/lang.h"
#include "diagnostics/log.h"
#include "platform/known_folders.h"
#include "quillops/operation.h"
#include "temp_dir.h"
#include "languages.h"
#include "scoped_log.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// Uses lstat, not stat, so a symbolic link reports itself and S_ISDIR is false even when it leads
// to a folder. The result holds the type and the permission bits together, hence the & 0777 at the
// callers. If lstat fails, the check is recorded and 0 comes back.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode;
}

TEST(KnownFolders, FollowTheXdgVariables) {
  qmtest::IsolatedHome home;
  EXPECT_EQ(platform::roaming_data_dir(), home.root() / "config" / "quillmoor");
  EXPECT_EQ(platform::local_data_dir(), home.root() / "state" / "quillmoor");
  unsetenv("XDG_CONFIG_HOME");
  setenv("XDG_STATE_HOME", "relative/state", 1);  // not absolute: ignored
  EXPECT_EQ(platform::roaming_data_dir(), home.home() / ".config" / "quillmoor");
  EXPECT_EQ(platform::local_data_dir(), home.home() / ".local" / "state" / "quillmoor");
  EXPECT_EQ(platform::home_dir(), home.home());
  EXPECT_EQ(platform::temp_dir(), home.root() / "tmp");
}

TEST(PrivateTempDir, IsOursAndClosedToOthers) {
  qmtest::IsolatedHome home;
  auto dir = platform::private_temp_dir();
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(dir->parent_path(), home.root() / "tmp");
  EXPECT_TRUE(S_ISDIR(mode_of(*dir)));
  EXPECT_EQ(mode_of(*dir) & 0777, 0700u);
}

TEST(PrivateTempDir, RefusesANamePlantedByAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create a folder owned by someone else";
  qmtest::IsolatedHome home;
  // The name is built from the effective user id, so another user can work it out beforehand; for
  // root it is quillmoor-0.
  fs::path planted = home.root() / "tmp" / ("quillmoor-" + std::to_string(::geteuid()));
  fs::create_directory(planted);
  ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  auto dir = platform::private_temp_dir();
  ASSERT_TRUE(dir.has_value());
  EXPECT_NE(*dir, planted);
  EXPECT_EQ(mode_of(*dir) & 0777, 0700u);
  EXPECT_EQ(platform::private_temp_dir(), dir);  // the same folder for the whole run
}

TEST(PrivateTempDir, RefusesASymbolicLink) {
  qmtest::IsolatedHome home;
  // Owner and mode of the target are right on purpose, which leaves the link itself as the reason
  // to refuse it.
  qmtest::TempDir elsewhere;
  ::chmod(elsewhere.path().c_str(), 0700);
  fs::create_directory_symlink(elsewhere.path(), home.root() / "tmp" / ("quillmoor-" + std::to_string(::geteuid())));
  auto dir = platform::private_temp_dir();
  ASSERT_TRUE(dir.has_value());
  EXPECT_FALSE(fs::is_symlink(*dir));
  EXPECT_NE(fs::canonical(*dir), fs::canonical(elsewhere.path()));
}

TEST(LogFolder, FallsBackToThePrivateTemporaryFolder) {
  qmtest::IsolatedHome home;
  setenv("HOME", "not-absolute", 1);
  unsetenv("XDG_CONFIG_HOME");
  qmtest::ScopedLog log;  // resolved under this environment
  fs::path dir = log_dir();
  EXPECT_EQ(dir.filename(), "Quillmoor-logs");
  EXPECT_EQ(dir.parent_path(), platform::private_temp_dir());
  // the marker and the crash reports follow the log there
  EXPECT_EQ(session_lock_path(), dir / "session.lock");
  fs::create_directories(dir);
  auto report = write_crash_report("PANIQUE test");
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->parent_path(), dir);
}

TEST(Languages, BothFlagsFollowTheConfiguration) {
  qmtest::ScopedLanguages languages(Lang::Fr);
  set_languages(Lang::En);
  // The flags hold 1 for English and 0 for French, and tr takes the English text first.
  EXPECT_EQ(app_language.load(), 1);
  EXPECT_EQ(quillops::library_language.load(), 1);
  EXPECT_STREQ(tr("Copy", "Copier"), "Copy");
  set_languages(Lang::Fr);
  EXPECT_EQ(quillops::library_language.load(), 0);
  EXPECT_STREQ(tr("Copy", "Copier"), "Copier");
}

}  // namespace
}  // namespace quillmoor
