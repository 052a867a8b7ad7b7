// Opening real files for editing and saving them back: sizes at the limit,
// unreadable paths, and saves that fail part-way leave the original intact.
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

#include "editor/text_file.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

std::vector<std::string> names_in_folder(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A folder that takes no new names: no write permission for a user, the
// immutable flag for root (who ignores permissions).
class LockedFolder {
 public:
  explicit LockedFolder(fs::path folder) : folder_(std::move(folder)) { set(true); }
  ~LockedFolder() { set(false); }
  bool locked() const { return locked_; }

 private:
  void set(bool on) {
    if (!on && !locked_) return;
    if (::geteuid() != 0) {
      locked_ = ::chmod(folder_.c_str(), on ? 0555 : 0700) == 0 && on;
      return;
    }
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    bool ok = false;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) ::close(fd);
    locked_ = on && ok;
  }
  fs::path folder_;
  bool locked_ = false;
};

TEST(TextFileLoad, SizeLimitIsInclusive) {
  qmtest::TempDir dir;
  qmtest::write_file(dir / "limit.txt", std::string(kEditLimitBytes, 'a'));
  qmtest::write_file(dir / "over.txt", std::string(kEditLimitBytes + 1, 'a'));
  const TextFileLoad at = decode_text_file(dir / "limit.txt");
  ASSERT_TRUE(std::holds_alternative<TextLoaded>(at));
  EXPECT_EQ(std::get<TextLoaded>(at).decoded.text.size(), kEditLimitBytes);
  EXPECT_EQ(std::get<TextLoaded>(at).stamp.size, kEditLimitBytes);
  const TextFileLoad over = decode_text_file(dir / "over.txt");
  ASSERT_TRUE(std::holds_alternative<TextTooLarge>(over));
  EXPECT_EQ(std::get<TextTooLarge>(over).size, kEditLimitBytes + 1);
}

TEST(TextFileLoad, KindsOfRealFiles) {
  qmtest::TempDir dir;
  qmtest::write_file(dir / "latin.txt", "caf\xE9\r\n");
  qmtest::write_file(dir / "bin.dat", std::string("PK\0\0", 4));
  const TextFileLoad latin = decode_text_file(dir / "latin.txt");
  ASSERT_TRUE(std::holds_alternative<TextLoaded>(latin));
  EXPECT_EQ(std::get<TextLoaded>(latin).decoded.text, "caf\xC3\xA9\n");
  EXPECT_EQ(std::get<TextLoaded>(latin).decoded.encoding, TextEncoding::Windows1252);
  EXPECT_TRUE(std::holds_alternative<TextBinary>(decode_text_file(dir / "bin.dat")));
}

TEST(TextFileLoad, UnreadablePathsGiveAnErrorWithTheSystemText) {
  qmtest::TempDir dir;
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const fs::path paths[] = {dir / "missing.txt", dir / "folder", dir / "pipe"};
  for (const fs::path& p : paths) {
    const TextFileLoad load = decode_text_file(p);  // a pipe must not hang
    ASSERT_TRUE(std::holds_alternative<TextLoadError>(load)) << p;
    EXPECT_NE(std::get<TextLoadError>(load).message.find(p.string()), std::string::npos);
  }
  EXPECT_NE(std::get<TextLoadError>(decode_text_file(dir / "missing.txt")).message.find(std::strerror(ENOENT)),
            std::string::npos);
}

TEST(TextFileSave, TemporaryName) {
  EXPECT_EQ(atomic_save_temp_path("/d/notes.txt"),
            fs::path("/d/.notes.txt.quillmoor-tmp-" + std::to_string(::getpid())));
  EXPECT_EQ(atomic_save_temp_path("notes.txt").parent_path(), fs::path("."));
}

TEST(TextFileSave, ReplacesContentKeepsModeAndLeavesNoTemporary) {
  qmtest::TempDir dir;
  const fs::path file = dir / "notes.txt";
  qmtest::write_file(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(save_text_atomically(file, "new content").has_value());
  EXPECT_EQ(qmtest::read_file(file), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in_folder(dir.path()), std::vector<std::string>{"notes.txt"});
}

TEST(TextFileSave, ThroughASymbolicLinkTheLinkStays) {
  qmtest::TempDir dir;
  fs::create_directory(dir / "real");
  qmtest::write_file(dir / "real" / "target.txt", "old");
  fs::create_symlink("real/target.txt", dir / "link.txt");
  ASSERT_TRUE(save_text_atomically(dir / "link.txt", "via link").has_value());
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(qmtest::read_file(dir / "real" / "target.txt"), "via link");
}

TEST(TextFileSave, APlantedLinkAtTheTemporaryNameIsNotFollowed) {
  qmtest::TempDir dir;
  const fs::path file = dir / "notes.txt";
  qmtest::write_file(file, "old");
  qmtest::write_file(dir / "victim", "keep me");
  fs::create_symlink(dir / "victim", atomic_save_temp_path(file));
  ASSERT_TRUE(save_text_atomically(file, "new").has_value());
  EXPECT_EQ(qmtest::read_file(dir / "victim"), "keep me");
  EXPECT_EQ(qmtest::read_file(file), "new");
}

TEST(TextFileSave, ReadOnlyFolderLeavesTheOriginalIntact) {
  qmtest::TempDir dir;
  const fs::path file = dir / "notes.txt";
  qmtest::write_file(file, "original");
  {
    LockedFolder locked(dir.path());
    if (!locked.locked()) GTEST_SKIP() << "cannot make a folder refuse new names here";
    const auto saved = save_text_atomically(file, "replacement");
    ASSERT_FALSE(saved.has_value());
    EXPECT_FALSE(saved.error().empty());
  }
  EXPECT_EQ(qmtest::read_file(file), "original");
  EXPECT_EQ(names_in_folder(dir.path()), std::vector<std::string>{"notes.txt"});
}

TEST(TextFileSave, AWriteThatRunsOutOfSpaceLeavesTheOriginalIntact) {
  qmtest::TempDir dir;
  const fs::path file = dir / "notes.txt";
  qmtest::write_file(file, "original");
  // A file size limit fails the write the way a full disk does.
  struct rlimit saved_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved_limit;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto saved = save_text_atomically(file, std::string(100000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved_limit);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(saved.has_value());
  EXPECT_NE(saved.error().find(std::strerror(EFBIG)), std::string::npos) << saved.error();
  EXPECT_EQ(qmtest::read_file(file), "original");
  EXPECT_EQ(names_in_folder(dir.path()), std::vector<std::string>{"notes.txt"});
}

TEST(TextFileSave, EveryEncodingRoundTripsThroughARealFile) {
  qmtest::TempDir dir;
  const std::string files[] = {
      "\xEF\xBB\xBF" "a\r\nb\r\n", std::string("\xFF\xFE" "a\0\n\0", 6), std::string("\xFE\xFF\0a\0\r", 6),
      "caf\xE9\n", "lf\nonly\n", "\xF0\x9F\x98\x80\xF0\x9F\x91\x8D"};
  int n = 0;
  for (const std::string& bytes : files) {
    const fs::path p = dir / ("f" + std::to_string(n++));
    qmtest::write_file(p, bytes);
    const TextFileLoad load = decode_text_file(p);
    ASSERT_TRUE(std::holds_alternative<TextLoaded>(load));
    const DecodedText& d = std::get<TextLoaded>(load).decoded;
    ASSERT_TRUE(save_text_atomically(p, encode_text_for_save(d.text, d)).has_value());
    EXPECT_EQ(qmtest::read_file(p), bytes) << p;
  }
}

TEST(TextFileSave, MixedBreaksAreWrittenInTheChosenStyle) {
  qmtest::TempDir dir;
  const fs::path p = dir / "mixed.txt";
  qmtest::write_file(p, "a\r\nb\r\nc\n");
  const TextFileLoad load = decode_text_file(p);
  ASSERT_TRUE(std::holds_alternative<TextLoaded>(load));
  const DecodedText& d = std::get<TextLoaded>(load).decoded;
  EXPECT_TRUE(d.mixed);
  ASSERT_TRUE(save_text_atomically(p, encode_text_for_save(d.text, d)).has_value());
  EXPECT_EQ(qmtest::read_file(p), "a\r\nb\r\nc\r\n");
}

}  // namespace
}  // namespace quillmoor
