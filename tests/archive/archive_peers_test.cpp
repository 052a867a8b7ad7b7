// Archives written by the real tools list and extract the same here, and
// what we write passes their tests.
#include <gtest/gtest.h>

#include "archive/archive_extract_selected.h"
#include "archive/archive_extract_whole.h"
#include "archive/archive_list.h"
#include "archive_test_support.h"
#include "temp_dir.h"
#include "archive/zip_create.h"

using namespace quillmoor;
using archtest::run_tool;
using archtest::snapshot;
using qmtest::TempDir;
namespace fs = std::filesystem;

namespace {

// One command line of a real tool and the archive it makes. The extension in archive must fit the
// format written, because the reader is chosen by it; label becomes the test name.
struct Peer {
  const char* label;
  const char* archive;
  std::vector<std::string> argv;  // run in the source folder; "@" is the archive path
};

void PrintTo(const Peer& p, std::ostream* os) { *os << p.label; }

class PeerArchive : public ::testing::TestWithParam<Peer> {};

}  // namespace

TEST_P(PeerArchive, ListsAndExtractsTheSourceTreeExactly) {
  TempDir t;
  archtest::make_sample_tree(t / "src");
  fs::path archive = t / GetParam().archive;
  std::vector<std::string> argv = GetParam().argv;
  // The placeholders are expanded by hand: "@" becomes the full archive path and "*" becomes one
  // argument for each name at the top of src. Unlike a shell pattern, this includes names that
  // start with a dot.
  std::vector<std::string> expanded;
  for (auto& a : argv) {
    if (a == "@") expanded.push_back(archive.string());
    else if (a == "*")
      for (const auto& e : fs::directory_iterator(t / "src")) expanded.push_back(e.path().filename().string());
    else expanded.push_back(a);
  }
  argv = expanded;
  ASSERT_EQ(run_tool(argv, t / "src"), 0);

  auto loc = read_archive_entries(archive, 1);
  ASSERT_TRUE(loc) << loc.error();
  // Maps compare without regard to order, as tools may store the same tree in different orders.
  std::map<std::string, std::string> files, expected_files;
  for (const auto& e : loc->entries) {
    // A listed folder must exist in the source, but no source folder has to be listed, so an
    // archive that leaves out folder entries would still pass this part.
    if (e.is_dir) EXPECT_TRUE(fs::is_directory(t / "src" / e.name)) << e.name;
    else files[e.name] = std::to_string(e.size);
  }
  // snapshot gives "D" for a folder and otherwise a text two characters longer than the content,
  // so a value of 7 characters means a file of 5 bytes.
  for (auto& [rel, kind] : snapshot(t / "src"))
    if (kind != "D") expected_files[rel] = std::to_string(kind.size() - 2);
  EXPECT_EQ(files, expected_files);

  auto [handle, ends] = quillops::make_operation_channels("t");
  // The folder "whole" is not created beforehand; the job has to make it.
  extract_archive_job(archive, t / "whole", std::move(ends.progress), std::move(ends.control));
  auto whole = archtest::summarise(archtest::drain(handle.progress));
  EXPECT_EQ(whole.errors, 0u) << ::testing::PrintToString(whole.error_texts);
  EXPECT_EQ(snapshot(t / "whole"), snapshot(t / "src"));

  // The same through a selection of every top-level row.
  std::vector<SelectedArchiveRow> rows;
  // Only top-level rows are selected, so plan_archive_extraction must find everything below a
  // chosen folder in loc. Nested files missing from the plan would show up in the final snapshot
  // comparison.
  for (const auto& e : fs::directory_iterator(t / "src")) {
    std::string n = e.path().filename().string();
    rows.push_back({n, n, e.is_directory()});
  }
  fs::create_directories(t / "sel");
  // A second pair of channels is needed because the first job's ends were moved into it.
  auto [h2, e2] = quillops::make_operation_channels("t");
  extract_selected_job(archive, plan_archive_extraction(*loc, rows, t / "sel"), std::move(e2.progress),
                       std::move(e2.control));
  auto sel = archtest::summarise(archtest::drain(h2.progress));
  EXPECT_EQ(sel.errors, 0u) << ::testing::PrintToString(sel.error_texts);
  EXPECT_EQ(snapshot(t / "sel"), snapshot(t / "src"));
}

// The rows mix "." with expanded names, since tools may store different names for the two, and the
// last one asks 7zz for BZip2 in a zip.
INSTANTIATE_TEST_SUITE_P(
    Tools, PeerArchive,
    ::testing::Values(Peer{"zip", "z.zip", {"zip", "-qr", "@", "."}},
                      Peer{"bsdtar_zip", "b.zip", {"bsdtar", "--format", "zip", "-cf", "@", "*"}},
                      Peer{"bsdtar_7z", "b.7z", {"bsdtar", "--format", "7zip", "-cf", "@", "*"}},
                      Peer{"zip_dot", "zd.zip", {"zip", "-qr", "@", "*"}},
                      Peer{"sevenzip_7z", "s.7z", {"7zz", "a", "-bd", "@", "."}},
                      Peer{"sevenzip_zip", "s.zip", {"7zz", "a", "-bd", "-tzip", "@", "."}},
                      Peer{"sevenzip_zip_bzip2", "s2.zip", {"7zz", "a", "-bd", "-tzip", "-mm=BZip2", "@", "."}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(OurZip, PassesThePeersTestsAndExtractsIdenticallyWithThem) {
  TempDir t;
  archtest::make_sample_tree(t / "src");
  // The children of src are passed, not src itself, so stored names begin below it and the
  // extracted trees can be compared with src directly.
  std::vector<fs::path> sel;
  for (const auto& e : fs::directory_iterator(t / "src")) sel.push_back(e.path());
  auto handle = start_compress_zip(sel, t / "ours.zip");
  auto s = archtest::summarise(archtest::drain(handle.progress));
  // Stops here if compression reported an error, before other tools judge the archive.
  ASSERT_EQ(s.errors, 0u);
  EXPECT_EQ(run_tool({"unzip", "-tq", (t / "ours.zip").string()}), 0);
  EXPECT_EQ(run_tool({"7zz", "t", (t / "ours.zip").string()}), 0);
  // bsdtar needs the folder given to -C to exist already, while 7zz creates its output folder
  // itself.
  fs::create_directories(t / "by_bsdtar");
  ASSERT_EQ(run_tool({"bsdtar", "-xf", (t / "ours.zip").string(), "-C", (t / "by_bsdtar").string()}), 0);
  EXPECT_EQ(snapshot(t / "by_bsdtar"), snapshot(t / "src"));
  // 7zz takes the output path joined to -o, without a space.
  ASSERT_EQ(run_tool({"7zz", "x", "-bd", "-o" + (t / "by_7zz").string(), (t / "ours.zip").string()}), 0);
  EXPECT_EQ(snapshot(t / "by_7zz"), snapshot(t / "src"));
}

// bsdtar stores "./" and "./docs/..." when given "."; the root entry is the
// destination itself and must not count as an error.
TEST(PeerDotRoot, BsdtarDotArchivesExtractWithoutErrors) {
  for (const char* format : {"zip", "7zip"}) {
    TempDir t;
    archtest::make_sample_tree(t / "src");
    // bsdtar calls the format "7zip", but the file must end in .7z to be recognised when it is
    // read back.
    fs::path archive = t / (std::string("d.") + (std::string(format) == "zip" ? "zip" : "7z"));
    ASSERT_EQ(run_tool({"bsdtar", "--format", format, "-cf", archive.string(), "."}, t / "src"), 0);
    auto [handle, ends] = quillops::make_operation_channels("t");
    extract_archive_job(archive, t / "whole", std::move(ends.progress), std::move(ends.control));
    auto whole = archtest::summarise(archtest::drain(handle.progress));
    EXPECT_EQ(whole.errors, 0u) << format << ::testing::PrintToString(whole.error_texts);
    // Skipping the root entry must not lose what lies under it: "./docs/..." still has to land in
    // docs.
    EXPECT_EQ(snapshot(t / "whole"), snapshot(t / "src")) << format;
  }
}
