// 7z archives written by 7-Zip itself with each of its methods and filters
// read back whole, by entry and by selection; a damaged entry fails alone.
#include <gtest/gtest.h>

#include <random>

#include "archive/archive_entry_read.h"
#include "archive/archive_extract_selected.h"
#include "archive/archive_extract_whole.h"
#include "archive/archive_list.h"
#include "archive_test_support.h"
#include "library_language.h"
#include "temp_dir.h"

using namespace quillmoor;
using archtest::run_tool;
using archtest::snapshot;
using archtest::Summary;
using qmtest::TempDir;
namespace fs = std::filesystem;

namespace {

// Bytes the filters have work on: x86 and ARM call and branch patterns among
// random and repeated runs, so every filter changes the stream it hands on.
std::string filter_food(uint32_t seed, size_t size) {
  // The generator's sequence is fixed by the C++ standard, so the same seed and size give the same
  // bytes again. The tests rely on this and call the function a second time for the expected
  // content instead of keeping a copy.
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    switch (rng() % 4) {
      case 0: s += '\xE8'; break;                  // x86 CALL
      case 1: s += "\x00\x00\x00\xEB"; break;      // ARM BL
      case 2: s += "\x48\x00\x00\x01"; break;      // PowerPC bl
      default: s += "text text text "; break;
    }
    for (int i = 0; i < 4; ++i) s += static_cast<char>(rng());
  }
  // The loop stops at the first length that reaches size, and a round can add up to 19 bytes, so
  // the excess is cut to make the length exact.
  s.resize(size);
  return s;
}

// Besides files of two sizes, the tree has an empty folder and an empty file, which have no
// content to pack, and a non-ASCII name two folders down.
void make_tree(const fs::path& root) {
  fs::create_directories(root / "dir/deeper");
  fs::create_directories(root / "empty");
  qmtest::write_file(root / "a.bin", filter_food(1, 70000));
  qmtest::write_file(root / "dir/b.bin", filter_food(2, 3000));
  qmtest::write_file(root / "dir/deeper/été ☃.txt", "snow\n");
  qmtest::write_file(root / "zero.txt", "");
}

// Runs either kind of extraction and returns its raw messages. A whole extraction ignores items; a
// selected one ignores dest, because its targets were already fixed when the items were planned.
std::vector<quillops::OpProgress> job(bool whole, const fs::path& archive, const fs::path& dest,
                                      std::vector<ExtractionItem> items = {}) {
  auto [handle, ends] = quillops::make_operation_channels("t");
  if (whole) extract_archive_job(archive, dest, std::move(ends.progress), std::move(ends.control));
  else extract_selected_job(archive, std::move(items), std::move(ends.progress), std::move(ends.control));
  return archtest::drain(handle.progress);
}

std::string bytes_text(const EntryContent& c) {
  return std::string(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
}

struct Coding {
  const char* method;
  const char* filter;  // "off": none
};

// GoogleTest accepts only letters, digits and underscores in these names, so LZMA2 with "Delta:4"
// becomes "LZMA2_Delta_4".
std::string coding_name(const ::testing::TestParamInfo<Coding>& info) {
  std::string n = std::string(info.param.method) + "_" + info.param.filter;
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

class SevenZipCodings : public ::testing::TestWithParam<Coding> {};

TEST_P(SevenZipCodings, ReadBackWholeByEntryAndBySelection) {
  TempDir t;
  make_tree(t / "src");
  const fs::path archive = t / "m.7z";
  ASSERT_EQ(run_tool({"7zz", "a", "-bd", "-bso0", "-bsp0", std::string("-mf=") + GetParam().filter,
                      std::string("-m0=") + GetParam().method, archive.string(), "a.bin", "dir", "empty", "zero.txt"},
                     t / "src"),
            0);
  auto loc = read_archive_entries(archive, 1);
  ASSERT_TRUE(loc) << loc.error();

  Summary whole = archtest::summarise(job(true, archive, t / "whole"));
  EXPECT_EQ(whole.errors, 0u) << (whole.error_texts.empty() ? "" : whole.error_texts.front());
  EXPECT_EQ(snapshot(t / "whole"), snapshot(t / "src"));

  auto entry = extract_entry_to_temp(archive, "dir/deeper/été ☃.txt");
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(bytes_text(*entry), "snow\n");

  // The plan takes its entries from the listing in loc and its targets from t/sel, so this part
  // depends on the listing above having succeeded.
  fs::create_directories(t / "sel");
  Summary sel = archtest::summarise(
      job(false, archive, {}, plan_archive_extraction(*loc, {{"dir", "dir", true}}, t / "sel")));
  EXPECT_EQ(sel.errors, 0u) << (sel.error_texts.empty() ? "" : sel.error_texts.front());
  // The selected dir holds two files, b.bin and the one in deeper; the folders themselves do not
  // add to done.
  EXPECT_EQ(sel.done, 2u);
  EXPECT_EQ(qmtest::read_file(t / "sel/dir/b.bin"), filter_food(2, 3000));
}

// The full product of 7 methods and 11 filters, which makes 77 archives; "off" gives each method a
// run without a filter.
std::vector<Coding> codings() {
  std::vector<Coding> all;
  for (const char* method : {"Copy", "LZMA", "LZMA2", "PPMd", "BZip2", "Deflate", "Deflate64"})
    for (const char* filter : {"off", "BCJ", "BCJ2", "ARM", "ARMT", "ARM64", "PPC", "SPARC", "IA64", "RISCV", "Delta:4"})
      all.push_back({method, filter});
  return all;
}

INSTANTIATE_TEST_SUITE_P(MethodsAndFilters, SevenZipCodings, ::testing::ValuesIn(codings()), coding_name);

// Three files, each in a block of its own (not solid); the second one's data
// gets damaged, through its checksum (Copy) or its decoder (LZMA2).
class SevenZipDamagedEntry : public ::testing::TestWithParam<const char*> {
 protected:
  qmtest::ScopedLibraryLanguage language_{1};
  void SetUp() override {
    fs::create_directories(t_ / "src");
    qmtest::write_file(t_ / "src/1.bin", filter_food(11, 40000));
    qmtest::write_file(t_ / "src/2.bin", filter_food(12, 40000));
    qmtest::write_file(t_ / "src/3.bin", filter_food(13, 40000));
    ASSERT_EQ(run_tool({"7zz", "a", "-bd", "-bso0", "-bsp0", "-ms=off", std::string("-m0=") + GetParam(),
                        archive_.string(), "1.bin", "2.bin", "3.bin"},
                       t_ / "src"),
              0);
    // Packed data starts after the 32-byte signature header, in file order.
    std::string listing = archtest::tool_output({"7zz", "l", "-slt", archive_.string()});
    // The search for the packed size starts from the entry's own path line, because the listing
    // describes the archive itself before its entries.
    size_t first = listing.find("Path = 1.bin");
    ASSERT_NE(first, std::string::npos);
    size_t packed = listing.find("Packed Size = ", first);
    // The label "Packed Size = " is 14 characters long, and stoull stops at the line end after the
    // digits.
    uint64_t first_packed = std::stoull(listing.substr(packed + 14));
    std::string bytes = qmtest::read_file(archive_);
    // With Copy the first file takes 40000 packed bytes, so the change starts at 32 + 40000 + 1000
    // = 41032, which is byte 1000 of 2.bin. XOR with a nonzero value is certain to alter each of
    // the 16 bytes, whatever they were.
    for (size_t i = 0; i < 16; ++i) bytes[32 + first_packed + 1000 + i] ^= '\x5A';
    qmtest::write_file(archive_, bytes);
  }
  TempDir t_;
  // Built from t_, so it must stay declared after it: members are initialised in declaration
  // order.
  fs::path archive_ = t_ / "damaged.7z";
};

// Runs the same damaged archive through whole extraction, selection and single-entry reading. In
// each, 2.bin has to fail while the files around it keep their exact content.
TEST_P(SevenZipDamagedEntry, FailsAloneInEveryPath) {
  Summary whole = archtest::summarise(job(true, archive_, t_ / "whole"));
  EXPECT_EQ(whole.done, 2u);
  EXPECT_EQ(whole.errors, 1u);
  // The error carries the path the file would have had on disk, not the name inside the archive.
  EXPECT_EQ(whole.error_paths, std::vector<fs::path>{t_ / "whole/2.bin"});
  ASSERT_EQ(whole.error_texts.size(), 1u);
  EXPECT_NE(whole.error_texts[0].find("2.bin"), std::string::npos) << whole.error_texts[0];
  EXPECT_EQ(qmtest::read_file(t_ / "whole/1.bin"), filter_food(11, 40000));
  EXPECT_EQ(qmtest::read_file(t_ / "whole/3.bin"), filter_food(13, 40000));
  // A failed entry leaves no partial file under its final name.
  EXPECT_FALSE(fs::exists(t_ / "whole/2.bin"));

  auto loc = read_archive_entries(archive_, 1);
  ASSERT_TRUE(loc) << loc.error();
  fs::create_directories(t_ / "sel");
  Summary sel = archtest::summarise(job(
      false, archive_, {},
      plan_archive_extraction(*loc, {{"2.bin", "2.bin", false}, {"3.bin", "3.bin", false}}, t_ / "sel")));
  EXPECT_EQ(sel.done, 1u);
  EXPECT_EQ(sel.errors, 1u);
  EXPECT_EQ(qmtest::read_file(t_ / "sel/3.bin"), filter_food(13, 40000));

  EXPECT_FALSE(extract_entry_to_temp(archive_, "2.bin"));
  auto third = extract_entry_to_temp(archive_, "3.bin");
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(bytes_text(*third), filter_food(13, 40000));
}

INSTANTIATE_TEST_SUITE_P(ChecksumOrDecoder, SevenZipDamagedEntry, ::testing::Values("Copy", "LZMA2"));

TEST(SevenZipSolidBlock, ADamagedBlockLosesOnlyItsOwnEntries) {
  TempDir t;
  fs::create_directories(t / "src");
  // Seeds 20 to 25 give each file its own content, so one file's data landing under another's name
  // would show.
  for (int i = 0; i < 6; ++i) qmtest::write_file(t / "src" / (std::to_string(i) + ".bin"), filter_food(20 + i, 20000));
  // Two solid blocks of three files each; the first one is damaged after its first file.
  ASSERT_EQ(run_tool({"7zz", "a", "-bd", "-bso0", "-bsp0", "-ms=3f", "-m0=Copy", (t / "s.7z").string(), "0.bin",
                      "1.bin", "2.bin", "3.bin", "4.bin", "5.bin"},
                     t / "src"),
            0);
  std::string bytes = qmtest::read_file(t / "s.7z");
  // Copy stores the files back to back, so offset 32 + 20000 + 500 = 20532 is byte 500 of 1.bin,
  // the second file of the first block.
  bytes[32 + 20000 + 500] ^= '\x01';
  qmtest::write_file(t / "s.7z", bytes);
  Summary whole = archtest::summarise(job(true, t / "s.7z", t / "whole"));
  // Five of six succeed: 2.bin lies behind the damage in the same block but still comes out, since
  // Copy does not derive its bytes from earlier ones.
  EXPECT_EQ(whole.done, 5u);
  EXPECT_EQ(whole.error_paths, std::vector<fs::path>{t / "whole/1.bin"});
  for (int i : {0, 2, 3, 4, 5})
    EXPECT_EQ(qmtest::read_file(t / "whole" / (std::to_string(i) + ".bin")), filter_food(20 + i, 20000)) << i;
}

}  // namespace
