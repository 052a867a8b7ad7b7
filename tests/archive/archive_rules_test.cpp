/*
 * Tests the rules for names and times that listing and extraction rest on, with no archive opened.
 * They cover choosing a format from a file name, bringing stored names to forward slashes, turning
 * them into relative parts that stay inside a destination, and converting between DOS, Unix and
 * 100 ns file times. A path that would escape, or a time that cannot be converted to a file time,
 * gives nullopt.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "archive/archive_kind.h"
#include "archive/archive_paths.h"
#include "global_state.h"
#include "case_names.h"

using namespace quillmoor;

struct KindCase {
  const char* name;
  ArchiveKind kind;
};

class ArchiveKindTest : public ::testing::TestWithParam<KindCase> {};

// Only the last extension of the last path component counts: "notes.7z.bak" ends in bak,
// "dir.zip/inner" has none, and ".zip" is a bare name without an extension.
TEST_P(ArchiveKindTest, DecidedByTheLowerCasedExtensionOnly) {
  EXPECT_EQ(archive_kind(GetParam().name), GetParam().kind) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Names, ArchiveKindTest,
                         ::testing::Values(KindCase{"Backup.ZIP", ArchiveKind::Zip},
                                           KindCase{"/a/x.7Z", ArchiveKind::SevenZip},
                                           KindCase{"photos.zip", ArchiveKind::Zip},
                                           KindCase{"notes.7z.bak", ArchiveKind::Unsupported},
                                           KindCase{"data.tar.gz", ArchiveKind::Unsupported},
                                           KindCase{".zip", ArchiveKind::Unsupported},
                                           KindCase{"README", ArchiveKind::Unsupported},
                                           KindCase{"..", ArchiveKind::Unsupported},
                                           KindCase{"dir.zip/inner", ArchiveKind::Unsupported}),
    qmtest::case_names([](const KindCase& c) { return c.name; }));

TEST(ArchiveNames, ZipAndSevenZipRulesDifferOnBackslashesAtTheEnds) {
  EXPECT_EQ(normalise_zip_name("dir\\sub\\f.txt"), "dir/sub/f.txt");
  // The zip result fits trimming real slashes first and converting backslashes afterwards, so a
  // final backslash survives as "dir/". The 7z result fits the reverse order, which leaves "dir".
  EXPECT_EQ(normalise_zip_name("dir\\"), "dir/");
  EXPECT_EQ(normalise_zip_name("/docs/"), "docs");
  EXPECT_EQ(normalise_zip_name("/"), "");
  EXPECT_EQ(normalise_7z_name("\\x\\y.txt"), "x/y.txt");
  EXPECT_EQ(normalise_7z_name("dir\\"), "dir");
  EXPECT_EQ(normalise_7z_name("/"), "");
  EXPECT_EQ(normalise_7z_name("\\"), "");
}

TEST(ArchiveTimes, DosFieldsAreReadAsUtcWhateverTheZone) {
  // Auckland is 13 hours ahead of UTC on this date, so any use of local time would show.
  qmtest::ScopedTimeZone zone("Pacific/Auckland");
  // Date bits hold years since 1980, month and day; time bits hold hours, minutes and half
  // seconds. So 44 means 2024, and 29 means 58 seconds.
  const uint16_t date = (44 << 9) | (3 << 5) | 15, time = (12 << 11) | (30 << 5) | 29;
  // 2024-03-15 12:30:58 UTC = 1710505858 s after 1970.
  EXPECT_EQ(dos_time_to_file_time(date, time), 116444736000000000ULL + 1710505858ULL * 10000000ULL);
  EXPECT_EQ(dos_time_to_file_time(0, 0), std::nullopt);                     // month 0
  // 30 January 1981 is valid, which shows that the next line fails because of the month's length
  // and not the day number alone.
  EXPECT_EQ(dos_time_to_file_time((1 << 5) | 30 | (1 << 9), 0).has_value(), true);
  EXPECT_EQ(dos_time_to_file_time((2 << 5) | 30, 0), std::nullopt);         // 30 February
}

TEST(ArchiveTimes, WritingTimeRoundsOddSecondsDownAndClampsOutOfRange) {
  uint16_t d, t;
  // Two-second steps cannot hold 59: 59 / 2 gives 29, which reads back as 58.
  unix_to_dos_time(1710505859, d, t);  // 12:30:59
  EXPECT_EQ(d, (44 << 9) | (3 << 5) | 15);
  EXPECT_EQ(t, (12 << 11) | (30 << 5) | 29);
  unix_to_dos_time(0, d, t);  // 1970 cannot be held
  // Times before the DOS range become its start, 1 January 1980 at 00:00, where the year field is
  // 0.
  EXPECT_EQ(d, (1 << 5) | 1);
  EXPECT_EQ(t, 0);
  // 500 ns are five ticks of 100 ns, hence the final 5.
  EXPECT_EQ(unix_to_file_time(0, 500), 116444736000000005ULL);
  // This many seconds cannot be expressed in ticks within 64 bits, so the result is empty instead
  // of wrapped.
  EXPECT_EQ(unix_to_file_time(INT64_MAX, 0), std::nullopt);
}

// The parts expected from each format's rule for one stored name; nullopt means the name is
// refused.
struct SafeCase {
  const char* stored;
  std::optional<RelativeParts> zip;
  std::optional<RelativeParts> sevenzip;
};

class SafePathTest : public ::testing::TestWithParam<SafeCase> {};

TEST_P(SafePathTest, EscapingNamesAreRefused) {
  EXPECT_EQ(zip_safe_relative_path(GetParam().stored), GetParam().zip) << GetParam().stored;
  EXPECT_EQ(sevenzip_safe_relative_path(GetParam().stored), GetParam().sevenzip) << GetParam().stored;
}

using P = RelativeParts;
// The formats differ in one row: for "x/../y.txt" the zip rule lets ".." cancel x and keeps y.txt,
// while the 7z rule refuses it. "a/../../evil.txt" climbs one level too far, and "./" and "a/.."
// leave no parts at all, so both rules refuse them.
INSTANTIATE_TEST_SUITE_P(
    Names, SafePathTest,
    ::testing::Values(SafeCase{"a/b.txt", P{"a", "b.txt"}, P{"a", "b.txt"}},
                      SafeCase{"x/../y.txt", P{"y.txt"}, std::nullopt},
                      SafeCase{"../evil.txt", std::nullopt, std::nullopt},
                      SafeCase{"a/../../evil.txt", std::nullopt, std::nullopt},
                      SafeCase{"/etc/x", std::nullopt, std::nullopt},
                      SafeCase{"\\\\server\\share\\x", std::nullopt, std::nullopt},
                      SafeCase{"C:/win.ini", std::nullopt, std::nullopt},
                      SafeCase{"c:win.ini", std::nullopt, std::nullopt},
                      SafeCase{"dir\\sub\\f.txt", P{"dir", "sub", "f.txt"}, P{"dir", "sub", "f.txt"}},
                      SafeCase{"./a//b/./c", P{"a", "b", "c"}, P{"a", "b", "c"}},
                      SafeCase{"./", std::nullopt, std::nullopt},
                      SafeCase{"a/..", std::nullopt, std::nullopt}),
    qmtest::case_names([](const SafeCase& c) { return c.stored; }));

TEST(SafePath, NulInANameIsRefused) {
  // The explicit length 3 is needed, as a view made from the bare literal would end at the NUL and
  // hold only "a".
  EXPECT_EQ(zip_safe_relative_path(std::string_view("a\0b", 3)), std::nullopt);
}

TEST(SafePath, RelativeInsideResolvesDotsLexically) {
  // Dots are resolved on the text alone, so neither folder has to exist: "/d/a/../b" loses a and
  // leaves b.
  EXPECT_EQ(relative_inside("/d", "/d/a/../b"), (P{"b"}));
  EXPECT_EQ(relative_inside("/d", "/d/../x"), std::nullopt);
  // The base itself does not count as inside, whether named directly or reached through "a/..".
  EXPECT_EQ(relative_inside("/d", "/d"), std::nullopt);
  EXPECT_EQ(relative_inside("/d", "/d/a/.."), std::nullopt);
  // The comparison goes by whole components: "/dx" begins with the text "/d" but is a different
  // folder.
  EXPECT_EQ(relative_inside("/d", "/dx/a"), std::nullopt);
  EXPECT_EQ(relative_inside("/d", "/d/C:/x"), std::nullopt);
}
