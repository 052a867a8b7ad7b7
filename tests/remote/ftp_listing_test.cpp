/*
 * Checks how FTP directory listings are read, first line by line and then as a whole text. Each
 * table row pairs one raw line with the entry ftp_list_entry must return, or with nullopt when the
 * line must be rejected. The rows cover Unix-style lines, DOS-style lines and lines of
 * semicolon-separated facts, and dates that carry no year are settled against the fixed time kNow.
 * The last test passes a multi-line text to ftp_parse_listing and checks which names become
 * entries and which are set apart as refused.
 */
#include <gtest/gtest.h>

#include "remote/ftp_listing.h"
#include "remote_test_util.h"

namespace quillmoor {
namespace {

using namespace std::string_literals;
using qmtest::utc;
using qmtest::utc_file_time;

// The label becomes part of the test's name, so it must be unique in the table and hold just
// letters, digits and underscores.
struct LineCase {
  const char* label;
  std::string line;
  std::optional<RemoteEntry> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing row
// instead of dumping the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }

RemoteEntry file(std::string name, uint64_t size, FileTime when) { return {std::move(name), size, when, false}; }
RemoteEntry folder(std::string name, uint64_t size, FileTime when) { return {std::move(name), size, when, true}; }

class FtpLineTest : public ::testing::TestWithParam<LineCase> {};

// Listed on 10 January 2024 at noon.
const int64_t kNow = utc(2024, 1, 10, 12);

TEST_P(FtpLineTest, ReadsTheLine) {
  const LineCase& c = GetParam();
  auto got = ftp_list_entry(c.line, kNow);
  // Stops the test when just one side has a value, so past this point both are empty or both may
  // be dereferenced.
  ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.line;
  if (!got) return;
  EXPECT_EQ(got->name, c.expected->name);
  EXPECT_EQ(got->size, c.expected->size);
  EXPECT_EQ(got->modified, c.expected->modified);
  EXPECT_EQ(got->is_dir, c.expected->is_dir);
}

// Without a year, the date is the latest one not after kNow: Jan 9 gives 2024, but Dec 20 would
// lie ahead of 10 January 2024 and gives 2023. Two-digit DOS years turn at 69, so 68 is 2068 and
// 69 is 1969; 12:00 AM is hour 0 and 12:30PM stays hour 12. In the facts form a missing size reads
// as 0 and a missing time as 1 January 1970, while a malformed time rejects the line.
INSTANTIATE_TEST_SUITE_P(
    Forms, FtpLineTest,
    ::testing::Values(
        LineCase{"unix_file_with_year", "-rw-r--r--   1 owner group      1234 Mar 15  2021 report.pdf",
                 file("report.pdf", 1234, utc_file_time(2021, 3, 15))},
        LineCase{"unix_folder_time_this_year", "drwxr-xr-x 2 u g 4096 Jan  9 10:30 docs",
                 folder("docs", 4096, utc_file_time(2024, 1, 9, 10, 30))},
        LineCase{"unix_time_late_in_year_is_last_year", "-rw-r--r-- 1 u g 5 Dec 20 23:05 old.txt",
                 file("old.txt", 5, utc_file_time(2023, 12, 20, 23, 5))},
        LineCase{"unix_link_is_a_file_named_before_arrow", "lrwxrwxrwx 1 u g 11 Jan  1  2020 docs -> /srv/docs",
                 file("docs", 11, utc_file_time(2020, 1, 1))},
        LineCase{"unix_name_with_spaces", "-rw-r--r-- 1 u g 5 Jun  1  2020 my  file.txt",
                 file("my  file.txt", 5, utc_file_time(2020, 6, 1))},
        LineCase{"unix_sticky_and_setuid_bits", "drwsrwxrwT 2 root root 60 jun 1 2020 tmp",
                 folder("tmp", 60, utc_file_time(2020, 6, 1))},
        LineCase{"unix_one_digit_time", "-rw-r--r-- 1 u g 9 Jan 2 1:5 t", file("t", 9, utc_file_time(2024, 1, 2, 1, 5))},
        LineCase{"total_line", "total 12", std::nullopt},
        LineCase{"unix_unknown_month", "-rw-r--r-- 1 u g 5 Foo  1  2020 a", std::nullopt},
        LineCase{"unix_february_30", "-rw-r--r-- 1 u g 5 Feb 30  2020 a", std::nullopt},
        LineCase{"unix_hour_25", "-rw-r--r-- 1 u g 5 Feb  3 25:00 a", std::nullopt},
        LineCase{"unix_acl_marker", "-rw-r--r--+ 1 u g 5 Jun  1  2020 a", std::nullopt},
        LineCase{"unix_size_overflows", "-rw-r--r-- 1 u g 99999999999999999999999 Jun 1 2020 a", std::nullopt},
        LineCase{"dos_folder", "01-02-03  04:05PM       <DIR>          folder",
                 folder("folder", 0, utc_file_time(2003, 1, 2, 16, 5))},
        LineCase{"dos_size_with_commas", "12-31-99  11:59AM            1,024 old report.txt",
                 file("old report.txt", 1024, utc_file_time(1999, 12, 31, 11, 59))},
        LineCase{"dos_midnight_2068", "06-15-68 12:00 AM 7 midnight.bin",
                 file("midnight.bin", 7, utc_file_time(2068, 6, 15, 0, 0))},
        LineCase{"dos_noon_1969", "06-15-69 12:30PM 7 noon.bin", file("noon.bin", 7, utc_file_time(1969, 6, 15, 12, 30))},
        LineCase{"dos_four_digit_year", "01-02-2003  04:05PM 12 a.txt", std::nullopt},
        LineCase{"dos_hour_13", "01-02-03  13:05PM 12 a.txt", std::nullopt},
        LineCase{"facts_file", "type=file;size=42;modify=20230102030405; data.bin",
                 file("data.bin", 42, utc_file_time(2023, 1, 2, 3, 4, 5))},
        LineCase{"facts_folder_any_case_with_fraction", "Type=DIR;Modify=20230102030405.123;UNIX.mode=0755; sub",
                 folder("sub", 0, utc_file_time(2023, 1, 2, 3, 4, 5))},
        LineCase{"facts_link_lists_as_file", "type=OS.unix=slink:/x;size=3; ln", file("ln", 3, utc_file_time(1970, 1, 1))},
        LineCase{"facts_missing_facts", "type=file; bare", file("bare", 0, utc_file_time(1970, 1, 1))},
        LineCase{"facts_name_with_space_and_semicolon", "type=file;size=1; a b;c", file("a b;c", 1, utc_file_time(1970, 1, 1))},
        LineCase{"facts_listed_folder_itself", "type=cdir;modify=20230102030405; /pub", std::nullopt},
        LineCase{"facts_parent_folder", "type=pdir;modify=20230102030405; pub", std::nullopt},
        LineCase{"facts_bad_modify", "type=file;modify=2023; x", std::nullopt},
        LineCase{"plain_words", "hello world", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FtpListingTest, SplitsLinesSkipsDotsAndSetsUnsafeNamesApart) {
  // The s suffix builds the string with its full length; as a plain C string the text would end at
  // the NUL inside "nul\0byte".
  const std::string text =
      "total 3\r\n"
      "drwxr-xr-x 2 u g 4096 Jan  9 10:30 .\r\n"
      "drwxr-xr-x 2 u g 4096 Jan  9 10:30 ..\r\n"
      "\r\n"
      "-rw-r--r-- 1 u g 5 Jan  9 10:30 ok.txt\r\n"
      "-rw-r--r-- 1 u g 5 Jan  9 10:30 ../../etc/passwd\r\n"
      "-rw-r--r-- 1 u g 5 Jan  9 10:30 ..\\boot.ini\n"
      "-rw-r--r-- 1 u g 5 Jan  9 10:30 nul\0byte\n"
      "-rw-r--r-- 1 u g 5 Jan  9 10:30 caf\xe9.txt"s;  // Latin-1, no final line break
  ServerListing listing = ftp_parse_listing(text, kNow);
  ASSERT_EQ(listing.entries.size(), 2u);
  EXPECT_EQ(listing.entries[0].name, "ok.txt");
  // The lone byte E9 is not valid UTF-8, so it comes back as U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(listing.entries[1].name, "caf\xEF\xBF\xBD.txt");
  // The length 8 counts three letters, the NUL and four letters.
  EXPECT_EQ(listing.refused,
            (std::vector<std::string>{"../../etc/passwd", "..\\boot.ini", std::string("nul\0byte", 8)}));
}

}  // namespace
}  // namespace quillmoor
