// Names at the file system's length limit: every write that goes through a
// hidden temporary still works for a target whose name takes all 255 bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "quillops/checksum.h"
#include "quillops/hidden_temp.h"
#include "temp_dir.h"

using namespace quillops;
using qmtest::TempDir;

namespace {

TEST(HiddenTempBounds, EveryNameFitsAndOpensUpToTheLongestTarget) {
  TempDir dir;
  const int dirfd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dirfd, 0);
  for (size_t length : {size_t{1}, size_t{200}, size_t{245}, size_t{246}, size_t{247}, size_t{254}, size_t{255}}) {
    for (int attempt : {0, 1, 9, 10, 15}) {
      SCOPED_TRACE(testing::Message() << "name of " << length << " bytes, attempt " << attempt);
      const std::string target(length, 'n');
      const std::string name = hidden_temp_name(target, ".qm-tmp", attempt);
      EXPECT_LE(name.size(), size_t{NAME_MAX});
      EXPECT_TRUE(name.starts_with('.'));
      EXPECT_TRUE(name.ends_with(".qm-tmp"));
      if (attempt > 0) {
        EXPECT_NE(name.find("." + std::to_string(attempt) + ".qm-tmp"), std::string::npos);
      }
      const int fd = open_hidden_temp(dirfd, name.c_str(), 0600);
      EXPECT_GE(fd, 0) << std::strerror(errno);
      if (fd >= 0) {
        ::close(fd);
        ::unlinkat(dirfd, name.c_str(), 0);
      }
    }
  }
  ::close(dirfd);
}

TEST(HiddenTempBounds, ChecksumFileBesideAFileWithTheLongestNameThatLeavesRoom) {
  TempDir dir;
  // 248 bytes + ".sha256" = 255: the sidecar's own name is at the limit.
  for (size_t length : {size_t{200}, size_t{247}, size_t{248}}) {
    SCOPED_TRACE(length);
    const fs::path file = dir / std::string(length, 'f');
    qmtest::write_file(file, "content");
    auto digest = sha256_file(file);
    ASSERT_TRUE(digest) << digest.error();
    auto written = write_sha256_sidecar(file, *digest);
    ASSERT_TRUE(written) << written.error();
    fs::path sidecar = file;
    sidecar += ".sha256";
    EXPECT_EQ(parse_sha256_line(qmtest::read_file(sidecar)), *digest);
  }
  // Only the file and its sidecar: no temporary left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 6);
}

}  // namespace
