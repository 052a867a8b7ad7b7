/*
 * Checks the text side of the trash without touching any file: percent-encoding of paths, the
 * content of a .trashinfo file, and the conversion of a deletion date to a time. Formatting
 * encodes the path and parsing decodes it again, so the encoding cases underlie the parsing ones.
 * Bad input gives an empty result from the decoder and the parser, but 0 from the date conversion.
 * Expected times come from mktime, so they follow the time zone of the machine running the tests.
 */
#include <ctime>

#include <gtest/gtest.h>

#include "quillops/trash.h"

using namespace quillops;

TEST(TrashInfoText, PathEncodingRoundTripsEveryByte) {
  std::string raw = "/home/u/mon fichier é ✓%#?&+=;[].txt";
  // A control byte, a byte that cannot occur in UTF-8, and DEL: a path is treated as bytes, not as
  // valid text.
  raw += "\x01\xff\x7f";
  std::string encoded = trash_encode_path(raw);
  // The slash stays readable as a separator; a percent sign may appear because it starts an
  // escape.
  EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~/%"),
            std::string::npos);
  EXPECT_EQ(trash_decode_path(encoded), raw);
  // Escapes work on bytes with upper-case digits: é is the two bytes C3 A9 in UTF-8 and becomes
  // %C3%A9.
  EXPECT_EQ(trash_encode_path("/a b/é"), "/a%20b/%C3%A9");
  // A bare percent sign has to be escaped too, or decoding would take it for the start of an
  // escape.
  EXPECT_EQ(trash_encode_path("100%"), "100%25");
}

TEST(TrashInfoText, MalformedEscapesAreRejected) {
  // In order: no digits, one digit, digits that are not hexadecimal, and an encoded zero byte,
  // which would cut the path short in a system call.
  for (const char* bad : {"/a%", "/a%2", "/a%zz", "/a%00b"}) EXPECT_FALSE(trash_decode_path(bad)) << bad;
  EXPECT_EQ(trash_decode_path("/a%2fb%2F"), "/a/b/");
}

TEST(TrashInfoText, FormatThenParse) {
  std::string text = format_trashinfo("/x/a b.txt", "2024-03-05T07:08:09");
  EXPECT_EQ(text, "[Trash Info]\nPath=/x/a%20b.txt\nDeletionDate=2024-03-05T07:08:09\n");
  auto info = parse_trashinfo(text);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->path, "/x/a b.txt");
  EXPECT_EQ(info->deletion_date, "2024-03-05T07:08:09");
}

namespace {

struct ParseCase {
  const char* name;
  const char* text;
  const char* path;  // nullptr: rejected
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. Failures then show the case name.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class TrashInfoParse : public testing::TestWithParam<ParseCase> {};

}  // namespace

TEST_P(TrashInfoParse, Case) {
  auto info = parse_trashinfo(GetParam().text);
  if (!GetParam().path) {
    EXPECT_FALSE(info);
  } else {
    ASSERT_TRUE(info);
    EXPECT_EQ(info->path, GetParam().path);
  }
}

// Keys count inside [Trash Info] and stop counting at the next group header. Path alone decides
// acceptance: "DeletionDate=x" passes, while an absent, empty or badly escaped Path is rejected.
// Case names become part of the test names, so they may hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrashInfoParse,
    testing::Values(ParseCase{"crlf_and_spaces", "[Trash Info]\r\nPath = /a%20b \r\nDeletionDate=x\r\n", "/a b"},
                    ParseCase{"relative", "[Trash Info]\nPath=sub/f\n", "sub/f"},
                    ParseCase{"first_path_wins", "[Trash Info]\nPath=/one\nPath=/two\n", "/one"},
                    ParseCase{"other_group_ignored", "[Other]\nPath=/no\n[Trash Info]\nPath=/yes\n", "/yes"},
                    ParseCase{"no_group", "Path=/a\n", nullptr},
                    ParseCase{"path_only_in_other_group", "[Trash Info]\n[X]\nPath=/a\n", nullptr},
                    ParseCase{"no_path", "[Trash Info]\nDeletionDate=2024-01-01T00:00:00\n", nullptr},
                    ParseCase{"empty_path", "[Trash Info]\nPath=\n", nullptr},
                    ParseCase{"bad_escape", "[Trash Info]\nPath=/a%g1\n", nullptr},
                    ParseCase{"binary_garbage", "\x7f\x45\x4c\x46\x02\x01", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrashInfoText, DeletionDateIsLocalTimeAndSortsByTime) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so 2 means March.
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 7;
  tm.tm_min = 8;
  tm.tm_sec = 9;
  // -1 lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  EXPECT_EQ(trash_date_to_time("2024-03-05T07:08:09"), static_cast<int64_t>(std::mktime(&tm)));
  EXPECT_LT(trash_date_to_time("2024-03-05T07:08:09"), trash_date_to_time("2024-03-05T07:08:10"));
  EXPECT_LT(trash_date_to_time("2023-12-31T23:59:59"), trash_date_to_time("2024-01-01T00:00:00"));
  for (const char* bad : {"", "yesterday", "2024-13-01T00:00:00", "2024-03-05 07:08:09", "2024-03-05T07:08"})
    EXPECT_EQ(trash_date_to_time(bad), 0) << bad;
}

// Each field of a deletion date just inside and just outside its range; a
// date inside is the local time it names, one outside reads as unknown (0).
TEST(TrashInfoText, DeletionDateFieldsAtTheirLimits) {
  // Takes the numbers as written in the text and shifts them for tm: 2024 becomes 124 and May (5)
  // becomes 4.
  auto local = [](int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
  };
  struct Case {
    const char* text;
    int y, mo, d, h, mi, s;  // y == 0: refused
  };
  // Second 60 is accepted as a leap second, which mktime carries over to 10:01:00; 61 is refused.
  // Text after complete seconds is ignored, so ".123" changes nothing, but a one-digit second is
  // refused.
  const Case cases[] = {
      {"2024-01-15T10:00:00", 2024, 1, 15, 10, 0, 0},  {"2024-12-15T10:00:00", 2024, 12, 15, 10, 0, 0},
      {"2024-00-15T10:00:00", 0, 0, 0, 0, 0, 0},       {"2024-13-15T10:00:00", 0, 0, 0, 0, 0, 0},
      {"2024-05-01T10:00:00", 2024, 5, 1, 10, 0, 0},   {"2024-05-31T10:00:00", 2024, 5, 31, 10, 0, 0},
      {"2024-05-00T10:00:00", 0, 0, 0, 0, 0, 0},       {"2024-05-32T10:00:00", 0, 0, 0, 0, 0, 0},
      {"2024-05-15T00:00:00", 2024, 5, 15, 0, 0, 0},   {"2024-05-15T23:59:59", 2024, 5, 15, 23, 59, 59},
      {"2024-05-15T24:00:00", 0, 0, 0, 0, 0, 0},       {"2024-05-15T10:60:00", 0, 0, 0, 0, 0, 0},
      {"2024-05-15T10:00:60", 2024, 5, 15, 10, 0, 60}, {"2024-05-15T10:00:61", 0, 0, 0, 0, 0, 0},
      {"1899-12-31T23:59:59", 0, 0, 0, 0, 0, 0},       {"2024-12-31T23:59:59.123", 2024, 12, 31, 23, 59, 59},
      {"2024-05-15T10:00:0", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trash_date_to_time(c.text), c.y == 0 ? 0 : local(c.y, c.mo, c.d, c.h, c.mi, c.s));
  }
}
