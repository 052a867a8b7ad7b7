// Saving the configuration when the disk says no: a save that fails half-way
// keeps the old file byte for byte with its mode and leaves no temporary
// behind; an unreadable file that could not be set aside is never replaced,
// even once the folder would allow it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include "config/config.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// A folder in which no name can be added, removed or renamed until thaw():
// no write permission for an ordinary user, the immutable flag for root
// (who ignores permissions).
class FrozenFolder {
 public:
  explicit FrozenFolder(fs::path folder) : folder_(std::move(folder)) {
    if (::geteuid() != 0) {
      frozen_ = ::chmod(folder_.c_str(), 0555) == 0;
      if (!frozen_) why_ = "chmod failed";
      return;
    }
    int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      frozen_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (!frozen_) why_ = std::string("cannot set the immutable flag: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
  }
  ~FrozenFolder() { thaw(); }
  bool frozen() const { return frozen_; }
  const std::string& why_not() const { return why_; }
  void thaw() {
    if (!frozen_) return;
    frozen_ = false;
    if (::geteuid() != 0) {
      ::chmod(folder_.c_str(), 0700);
      return;
    }
    int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      EXPECT_EQ(::ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
    }
    if (fd >= 0) ::close(fd);
  }

 private:
  fs::path folder_;
  bool frozen_ = false;
  std::string why_;
};

class ConfigSaveFailure : public ::testing::Test {
 protected:
  fs::path folder() const { return home_.root() / "config" / "quillmoor"; }
  qmtest::IsolatedHome home_;
};

TEST_F(ConfigSaveFailure, AnUnreadableFileThatCouldNotBeSetAsideIsNeverReplaced) {
  fs::create_directories(folder());
  const std::string broken = "{\"theme\": \"Dark\", \"favorites\": [\"/home/u/work";  // cut short
  qmtest::write_file(config_path(), broken);
  {
    FrozenFolder frozen(folder());
    if (!frozen.frozen()) GTEST_SKIP() << "cannot make a folder refuse renames here: " << frozen.why_not();
    EXPECT_EQ(load_config(), default_config());
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"config.json"});  // could not be set aside
  }
  // The folder takes new names again, but the file the user had stays: the
  // session never saves over it.
  AppConfig changed = default_config();
  changed.theme = Theme::Light;
  auto saved = save_config(changed);
  ASSERT_FALSE(saved.has_value()) << "the unreadable file was replaced";
  EXPECT_NE(saved.error().find(config_path().string()), std::string::npos) << saved.error();
  EXPECT_EQ(qmtest::read_file(config_path()), broken);
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{"config.json"});
}

struct HalfWayCase {
  const char* name;
  rlim_t file_size_limit;  // bytes any file may grow to: the write fails there
};
void PrintTo(const HalfWayCase& c, std::ostream* os) { *os << c.name; }


class ConfigSaveHalfWay : public ConfigSaveFailure, public ::testing::WithParamInterface<HalfWayCase> {
 protected:
  // A file size limit for the process, with SIGXFSZ ignored so the write
  // fails with EFBIG instead of ending the process; both restored.
  struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes) {
      ::getrlimit(RLIMIT_FSIZE, &old_limit);
      old_handler = std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit = old_limit;
      limit.rlim_cur = bytes;
      EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
      ::setrlimit(RLIMIT_FSIZE, &old_limit);
      std::signal(SIGXFSZ, old_handler);
    }
    rlimit old_limit{};
    void (*old_handler)(int) = SIG_DFL;
  };
};

TEST_P(ConfigSaveHalfWay, KeepsTheOldFileAndItsModeAndLeavesNoTemporary) {
  AppConfig old_config = default_config();
  old_config.lang = Lang::En;
  ASSERT_TRUE(save_config(old_config));
  ASSERT_EQ(::chmod(config_path().c_str(), 0640), 0);
  const std::string before = qmtest::read_file(config_path());

  AppConfig bigger = old_config;
  for (int i = 0; i < 200; ++i) bigger.favorites.push_back(home_.home() / ("favourite folder number " + std::to_string(i)));
  ASSERT_GT(serialize_config(bigger)->size(), 8192u);
  std::expected<void, std::string> saved;
  {
    FileSizeLimit limit(GetParam().file_size_limit);
    saved = save_config(bigger);
  }
  ASSERT_FALSE(saved.has_value());
  EXPECT_NE(saved.error().find("File too large"), std::string::npos) << saved.error();
  EXPECT_EQ(qmtest::read_file(config_path()), before);
  EXPECT_EQ(mode_of(config_path()), 0640u);
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{"config.json"});
  EXPECT_EQ(load_config(), old_config);

  // Once the disk takes it, the same save goes through and keeps the mode.
  ASSERT_TRUE(save_config(bigger));
  EXPECT_EQ(load_config(), bigger);
  EXPECT_EQ(mode_of(config_path()), 0640u);
}

INSTANTIATE_TEST_SUITE_P(Points, ConfigSaveHalfWay,
                         ::testing::Values(HalfWayCase{"at_the_first_byte", 0},
                                           HalfWayCase{"after_4_KiB", 4096}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmoor
