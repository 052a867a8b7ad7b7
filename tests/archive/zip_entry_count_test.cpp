// Entry counts around the 16-bit field of the ZIP end record: below it, at
// its last value (where writers may or may not add the ZIP64 end records)
// and past it, for archives written by our writer, Info-ZIP zip, Python's
// zipfile and 7-Zip. (bsdtar takes minutes over 65,000 entries.)
#include <gtest/gtest.h>

#include <fcntl.h>

#include "archive/archive_list.h"
#include "archive/zip_directory.h"
#include "archive/zip_writer.h"
#include "archive_test_support.h"
#include "peer_skip.h"
#include "temp_dir.h"

namespace zip_entry_count {

using namespace quillmoor;
namespace fs = std::filesystem;

constexpr uint64_t kCounts[] = {65534, 65535, 65536, 65537};

std::string entry_name(uint64_t i) {
  char b[16];
  std::snprintf(b, sizeof b, "e%05llu.txt", static_cast<unsigned long long>(i));
  return b;
}

// What a listing of the archive shows: the count, first and last names.
void expect_listed(const fs::path& archive, uint64_t count) {
  auto loc = read_archive_entries(archive, 1);
  ASSERT_TRUE(loc) << loc.error();
  ASSERT_EQ(loc->entries.size(), count);
  std::vector<std::string> names;
  for (const auto& e : loc->entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names.front(), entry_name(0));
  EXPECT_EQ(names.back(), entry_name(count - 1));
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a name listed twice";

  UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(fd.get(), 0);
  auto dir = read_zip_directory(fd.get());
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(dir->entries.size(), count);
}

// The count Python's reader takes from the end records (ZIP64 ones when
// present), independent of ours.
uint64_t python_end_record_count(const fs::path& archive) {
  const std::string out = archtest::tool_output(
      {"/usr/bin/python3", "-c",
       "import sys, zipfile\n"
       "with open(sys.argv[1], 'rb') as f:\n"
       "    print(zipfile._EndRecData(f)[zipfile._ECD_ENTRIES_TOTAL])\n",
       archive.string()});
  return std::strtoull(out.c_str(), nullptr, 10);
}

TEST(ZipEntryCount, OurWriterAroundTheSixteenBitCount) {
  for (uint64_t count : kCounts) {
    SCOPED_TRACE(count);
    qmtest::TempDir t;
    const fs::path archive = t / "ours.zip";
    {
      UniqueFd fd(::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
      ASSERT_GE(fd.get(), 0);
      ZipWriter w(std::move(fd), 1700000000);
      const std::byte one[1] = {std::byte{'x'}};
      for (uint64_t i = 0; i < count; ++i) {
        ASSERT_TRUE(w.begin_file(entry_name(i)));
        ASSERT_TRUE(w.write(one));
        ASSERT_TRUE(w.end_file());
      }
      EXPECT_EQ(w.entry_count(), count);
      auto done = w.finish();
      ASSERT_TRUE(done) << done.error();
    }
    expect_listed(archive, count);
    EXPECT_EQ(python_end_record_count(archive), count);
  }
}

TEST(ZipEntryCount, PythonZipfileAroundTheSixteenBitCount) {
  for (uint64_t count : kCounts) {
    SCOPED_TRACE(count);
    qmtest::TempDir t;
    const fs::path archive = t / "py.zip";
    ASSERT_EQ(archtest::run_tool({"/usr/bin/python3", "-c",
                                  "import sys, zipfile\n"
                                  "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
                                  "    for i in range(int(sys.argv[2])):\n"
                                  "        z.writestr('e%05d.txt' % i, b'x')\n",
                                  archive.string(), std::to_string(count)}),
              0);
    expect_listed(archive, count);
  }
}

// Info-ZIP zip and 7-Zip add files from a folder.
class ZipEntryCountPeers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    source_ = new qmtest::TempDir;
    fs::create_directories(*source_ / "src");
    for (uint64_t i = 0; i < kCounts[3]; ++i) qmtest::write_file(*source_ / "src" / entry_name(i), "x");
  }
  static void TearDownTestSuite() {
    delete source_;
    source_ = nullptr;
  }
  // A list file of the first `count` names, for the tools' list options.
  static fs::path name_list(uint64_t count) {
    const fs::path list = *source_ / ("list-" + std::to_string(count));
    std::string text;
    for (uint64_t i = 0; i < count; ++i) text += entry_name(i) + "\n";
    qmtest::write_file(list, text);
    return list;
  }
  void run_peer(const std::string& tool, const std::string& package,
                const std::function<std::vector<std::string>(const fs::path&, const fs::path&)>& argv) {
    if (!qmtest::program_on_path(tool)) {
      QM_SKIP_WITHOUT_PEER(tool + " is not installed (package " + package + ")");
    }
    for (uint64_t count : kCounts) {
      SCOPED_TRACE(tool + " " + std::to_string(count));
      qmtest::TempDir out;
      const fs::path archive = out / "peer.zip";
      ASSERT_EQ(archtest::run_tool(argv(archive, name_list(count)), *source_ / "src"), 0);
      expect_listed(archive, count);
    }
  }
  static qmtest::TempDir* source_;
};
qmtest::TempDir* ZipEntryCountPeers::source_ = nullptr;

TEST_F(ZipEntryCountPeers, InfoZip) {
  run_peer("zip", "zip", [](const fs::path& archive, const fs::path& list) {
    return std::vector<std::string>{"sh", "-c", "zip -q -0 \"$0\" -@ < \"$1\"", archive.string(), list.string()};
  });
}

TEST_F(ZipEntryCountPeers, SevenZip) {
  run_peer("7zz", "7zip", [](const fs::path& archive, const fs::path& list) {
    return std::vector<std::string>{"7zz", "a", "-tzip", "-mx0", archive.string(), "@" + list.string()};
  });
}

}  // namespace zip_entry_count
