// Entries whose local header defers the sizes to a data descriptor without
// its signature: every path that reads entry data takes them from the
// central directory.
#include <gtest/gtest.h>

#include "archive/archive_entry_read.h"
#include "archive/archive_extract_selected.h"
#include "archive/archive_extract_whole.h"
#include "archive/archive_list.h"
#include "archive_test_support.h"
#include "temp_dir.h"
#include "zip_no_descriptor_signature.h"

using namespace quillmoor;
using qmtest::TempDir;
namespace fs = std::filesystem;

namespace {

// Generates a two-entry archive in a fresh temporary folder before each test, then reads it back
// by listing, by opening single entries and by running extraction jobs. run() lists the archive
// before either job, because the selection plan is built from the listed entries, and returns the
// drained progress messages for the test to summarise. External tools read the same bytes, so the
// generator is checked independently of the reader under test.
class NoDescriptorSignature : public ::testing::Test {
 protected:
  void SetUp() override {
    qmtest::write_file(zip_, qmtest::zip_without_descriptor_signature({{"foo.txt", "foo\n"}, {"bar.txt", "bar\n"}}));
  }
  std::vector<quillops::OpProgress> run(bool whole, const fs::path& dest) {
    auto [handle, ends] = quillops::make_operation_channels("t");
    auto loc = read_archive_entries(zip_, 1);
    EXPECT_TRUE(loc) << loc.error();
    if (whole) {
      extract_archive_job(zip_, dest, std::move(ends.progress), std::move(ends.control));
    } else {
      auto items = plan_archive_extraction(*loc, {{"foo.txt", "foo.txt", false}, {"bar.txt", "bar.txt", false}}, dest);
      extract_selected_job(zip_, std::move(items), std::move(ends.progress), std::move(ends.control));
    }
    return archtest::drain(handle.progress);
  }
  // Must stay declared before zip_, whose initialiser reads it: members are initialised in
  // declaration order.
  TempDir t_;
  fs::path zip_ = t_ / "go-no-datadesc-sig.zip";
};

TEST_F(NoDescriptorSignature, ThePeersReadTheGeneratedArchive) {
  fs::create_directories(t_ / "unzip");
  ASSERT_EQ(archtest::run_tool({"unzip", "-q", zip_.string(), "-d", (t_ / "unzip").string()}), 0);
  EXPECT_EQ(qmtest::read_file(t_ / "unzip/foo.txt"), "foo\n");
  EXPECT_EQ(archtest::run_tool({"7zz", "t", zip_.string()}), 0);
}

TEST_F(NoDescriptorSignature, EveryEntryOpensWhole) {
  auto loc = read_archive_entries(zip_, 1);
  ASSERT_TRUE(loc) << loc.error();
  ASSERT_EQ(loc->entries.size(), 2u);
  // Both contents are four bytes long, three letters and a newline, so the value holds whichever
  // entry is listed second.
  EXPECT_EQ(loc->entries[1].size, 4u);
  for (const auto& [name, want] : {std::pair{"foo.txt", "foo\n"}, std::pair{"bar.txt", "bar\n"}}) {
    auto content = extract_entry_to_temp(zip_, name);
    ASSERT_TRUE(content) << name << ": " << content.error();
    // The string is built with the explicit byte count, so missing or extra trailing bytes fail
    // the comparison too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(content->bytes.data()), content->bytes.size()), want);
  }
}

TEST_F(NoDescriptorSignature, SelectionAndWholeExtractionWriteBothFiles) {
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "whole" : "selection");
    // Each pass gets its own folder, so files left by the selection pass cannot satisfy the checks
    // of the whole pass.
    fs::path dest = t_ / (whole ? "whole" : "sel");
    fs::create_directories(dest);
    archtest::Summary s = archtest::summarise(run(whole, dest));
    EXPECT_EQ(s.errors, 0u) << (s.error_texts.empty() ? "" : s.error_texts.front());
    EXPECT_EQ(s.done, 2u);
    EXPECT_EQ(qmtest::read_file(dest / "foo.txt"), "foo\n");
    EXPECT_EQ(qmtest::read_file(dest / "bar.txt"), "bar\n");
  }
}

TEST_F(NoDescriptorSignature, DataThatDisagreesWithTheDirectoryStillFails) {
  // The directory's checksum is the one checked: a changed byte is damage.
  std::string bytes = qmtest::read_file(zip_);
  // The newline keeps the search off the name "bar.txt", where a dot follows the same three
  // letters.
  size_t at = bytes.find("bar\n");
  ASSERT_NE(at, std::string::npos);
  // Replacing one byte by another leaves every offset and size as it was, so only the checksum can
  // disagree.
  bytes[at] = 'B';
  qmtest::write_file(zip_, bytes);
  EXPECT_FALSE(extract_entry_to_temp(zip_, "bar.txt"));
  EXPECT_TRUE(extract_entry_to_temp(zip_, "foo.txt"));
}

}  // namespace
