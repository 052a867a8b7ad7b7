/*
 * Feeds fixed inputs to the date reader, the multistatus reader and the URL builder and compares
 * the results. Dates and listings are table-driven: each row carries an input and what must come
 * out, and the row's label becomes the test's name. Most listing bodies are put together by two
 * small helpers, one writing a single row and the other wrapping the rows in a document that binds
 * the d: prefix. Broken XML, very deep nesting and URL escaping have tests of their own.
 */
#include <gtest/gtest.h>

#include "remote/webdav_backend.h"
#include "remote/webdav_multistatus.h"
#include "remote_test_util.h"

namespace quillmoor {
namespace {

using qmtest::utc_file_time;

// An absent unix_seconds means the text must be refused. The label ends up in a gtest name, so it
// has to be unique in its table and made of letters, digits and underscores.
struct DateCase {
  const char* label;
  const char* text;
  std::optional<int64_t> unix_seconds;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of DateCase.
void PrintTo(const DateCase& c, std::ostream* os) { *os << c.label; }

class HttpDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(HttpDateTest, ReadsTheDate) {
  auto got = parse_http_date(GetParam().text);
  // This asks whether a value is there, not whether it is zero: the epoch row expects 0 and has to
  // take the other branch.
  if (!GetParam().unix_seconds) {
    EXPECT_FALSE(got.has_value());
  } else {
    EXPECT_EQ(got, file_time_from_unix(*GetParam().unix_seconds, 0));
  }
}

// 784111777 less 31777 seconds (08:49:37) is midnight of 6 November; 25 days more give 786240000,
// so 31 November is read as 1 December. Hour 32 is likewise 08 on the next day, 86400 seconds
// later. The Xxx row shows that the weekday is not checked, while the month's case is. 99999999
// fits in 32 bits and is still refused, a different limit from the ten-digit year's.
INSTANTIATE_TEST_SUITE_P(
    Dates, HttpDateTest,
    ::testing::Values(DateCase{"rfc_example", "Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
                      DateCase{"surrounding_space", "  Sun,   06 Nov 1994 08:49:37 GMT \n", 784111777},
                      DateCase{"plus_day", "Sun, +6 Nov 1994 08:49:37 GMT", 784111777},
                      DateCase{"day_past_month_end_counts_on", "Xxx, 31 Nov 1994 00:00:00 GMT", 786240000},
                      DateCase{"hours_past_a_day_count_on", "Sun, 06 Nov 1994 32:49:37 GMT", 784111777 + 86400},
                      DateCase{"epoch", "Thu, 01 Jan 1970 00:00:00 GMT", 0},
                      DateCase{"lower_case_month", "Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
                      DateCase{"before_1970", "Wed, 31 Dec 1969 23:59:59 GMT", std::nullopt},
                      DateCase{"missing_zone", "Sun, 06 Nov 1994 08:49:37", std::nullopt},
                      DateCase{"year_past_file_times", "Sun, 06 Nov 99999999 08:49:37 GMT", std::nullopt},
                      DateCase{"year_past_32_bits", "Sun, 06 Nov 9999999999 08:49:37 GMT", std::nullopt},
                      DateCase{"two_piece_time", "Sun, 06 Nov 1994 08:49 GMT", std::nullopt},
                      DateCase{"four_piece_time", "Sun, 06 Nov 1994 08:49:37:01 GMT", std::nullopt},
                      DateCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// Both arguments go in verbatim, so a caller writes markup and character references itself. The d:
// prefix is not declared here: the row is readable only inside a root that binds it.
std::string response(std::string_view href, std::string_view props) {
  return fmt::format("<d:response><d:href>{}</d:href><d:propstat><d:prop>{}</d:prop>"
                     "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>",
                     href, props);
}

std::string multistatus(const std::string& responses) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:multistatus xmlns:d=\"DAV:\">" + responses +
         "</d:multistatus>";
}

// Entries and refused names are compared in order. The default for refused lets rows without
// refused names leave it out.
struct BodyCase {
  const char* label;
  std::string body;
  std::string folder;
  std::vector<RemoteEntry> entries;
  std::vector<std::string> refused = {};
};
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.label; }

class MultistatusTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(MultistatusTest, ReadsTheRows) {
  const BodyCase& c = GetParam();
  auto got = parse_multistatus(c.body, c.folder);
  // Stops the test here on failure, since the lines below reach into the result; error() is
  // evaluated only when the check fails.
  ASSERT_TRUE(got.has_value()) << got.error();
  // Must be an ASSERT: the loop indexes the parsed entries by the expected count.
  ASSERT_EQ(got->entries.size(), c.entries.size());
  for (size_t i = 0; i < c.entries.size(); ++i) {
    EXPECT_EQ(got->entries[i].name, c.entries[i].name) << i;
    EXPECT_EQ(got->entries[i].size, c.entries[i].size) << i;
    EXPECT_EQ(got->entries[i].modified, c.entries[i].modified) << i;
    EXPECT_EQ(got->entries[i].is_dir, c.entries[i].is_dir) << i;
  }
  EXPECT_EQ(got->refused, c.refused);
}

const char* kDir = "<d:resourcetype><d:collection/></d:resourcetype>";
// A std::string rather than a char pointer, so that a row can append it to a literal with +.
const std::string kNovDate = "<d:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</d:getlastmodified>";

// The folder's own row is left out even when asked for as /dav and answered as /dav/, and whatever
// host the href names. A display name beats the last piece of the href; with only CDATA in it, the
// href's piece is used. A size of " 42 " reads as 42, "42 bytes" as 0. Climbing display names are
// reported as refused, but the two hrefs ending in dots show up in neither list. The name with a
// NUL needs its length of 5, or it would end at the NUL. Decoding %E9 alone gives no valid UTF-8,
// so that name stays escaped.
INSTANTIATE_TEST_SUITE_P(
    Bodies, MultistatusTest,
    ::testing::Values(
        BodyCase{"root_skips_itself",
                 multistatus(response("/", kDir) + response("/a.txt", "<d:getcontentlength>3</d:getcontentlength>" + kNovDate)),
                 "/",
                 {{"a.txt", 3, file_time_from_unix(784111777, 0), false}}},
        BodyCase{"encoded_href_names_the_folder",
                 multistatus(response("/dav/", kDir) + response("/dav/a%20b/", kDir)), "/dav",
                 {{"a b", 0, std::nullopt, true}}},
        BodyCase{"displayname_wins", multistatus(response("/dav/x", "<d:displayname>Shown</d:displayname>")), "/dav/",
                 {{"Shown", 0, std::nullopt, false}}},
        BodyCase{"any_prefix_any_case",
                 "<D:MULTISTATUS xmlns:D=\"DAV:\"><D:Response><D:HREF>/f</D:HREF><D:propstat><D:prop>"
                 "<lp1:GetContentLength xmlns:lp1=\"DAV:\"> 42 </lp1:GetContentLength>"
                 "<D:resourcetype><D:COLLECTION/></D:resourcetype></D:prop></D:propstat></D:Response>"
                 "<response xmlns=\"DAV:\"><href>/g</href><getcontentlength>42 bytes</getcontentlength></response>"
                 "</D:MULTISTATUS>",
                 "/",
                 {{"f", 42, std::nullopt, true}, {"g", 0, std::nullopt, false}}},
        BodyCase{"absolute_hrefs_of_another_host",
                 multistatus(response("http://elsewhere.example:8080/dav/", kDir) +
                             response("https://elsewhere.example/dav/doc.txt", "")),
                 "/dav",
                 {{"doc.txt", 0, std::nullopt, false}}},
        BodyCase{"climbing_names_refused",
                 multistatus(response("/dav/..", "") + response("/dav/%2e%2e/", kDir) +
                             response("/dav/a", "<d:displayname>../../etc</d:displayname>") +
                             response("/dav/b", "<d:displayname>a\\b</d:displayname>") +
                             response("/dav/c", "<d:displayname>nul&#0;x</d:displayname>") +
                             response("/dav/ok", "")),
                 "/dav",
                 {{"ok", 0, std::nullopt, false}},
                 {"../../etc", "a\\b", std::string("nul\0x", 5)}},
        BodyCase{"references_resolved_unknown_dropped",
                 "<!DOCTYPE m [<!ENTITY boom \"BOOM\">]>" +
                     multistatus(response("/x", "<d:displayname>Tom &amp; Jerry &lt;3&gt; &#233;t&#xE9; &boom;&apos;&quot;</d:displayname>")),
                 "/",
                 {{"Tom & Jerry <3> \xC3\xA9t\xC3\xA9 '\"", 0, std::nullopt, false}}},
        BodyCase{"cdata_and_comments_ignored",
                 multistatus(response("/x", "<d:displayname><![CDATA[cdata]]><!-- c --></d:displayname>")), "/",
                 {{"x", 0, std::nullopt, false}}},
        BodyCase{"bad_dates_give_no_time",
                 multistatus(response("/a", "<d:getlastmodified>yesterday</d:getlastmodified>") +
                             response("/b", "<d:getlastmodified>Sun, 06 nov 1994 08:49:37 GMT</d:getlastmodified>")),
                 "/",
                 {{"a", 0, std::nullopt, false}, {"b", 0, std::nullopt, false}}},
        BodyCase{"href_not_utf8_kept_as_received", multistatus(response("/caf%E9", "")), "/",
                 {{"caf%E9", 0, std::nullopt, false}}},
        BodyCase{"empty_body", "", "/", {}}),
    [](const auto& info) { return std::string(info.param.label); });

// Both bodies hold a complete row for /a, one followed by a stray closing tag and one in a root
// that is never closed. The result must be an error, not a listing of the rows read so far.
TEST(MultistatusTest, BrokenXmlFailsTheWholeListing) {
  auto got = parse_multistatus(multistatus(response("/a", "")) + "</d:extra>", "/");
  EXPECT_FALSE(got.has_value());
  auto unclosed = parse_multistatus("<d:multistatus xmlns:d=\"DAV:\">" + response("/a", ""), "/");
  EXPECT_FALSE(unclosed.has_value());
}

// The body is well-formed XML without a multistatus, so it must parse and give no entries. A
// reader that called itself once per level would need 60000 nested calls here.
TEST(MultistatusTest, DeepNestingDoesNotExhaustTheStack) {
  std::string body;
  for (int i = 0; i < 60000; ++i) body += "<a>";
  for (int i = 0; i < 60000; ++i) body += "</a>";
  auto got = parse_multistatus(body, "/");
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->entries.empty());
}

// Slashes stay as separators and an empty path adds nothing, not even a slash. The path counts as
// unescaped, so a percent sign becomes %25. A bare ? or # would begin the query or the fragment,
// and é is escaped byte by byte as %C3%A9.
TEST(WebDavUrlTest, EncodesEachPiece) {
  EXPECT_EQ(webdav_url("http://h:80", "/dav/a b"), "http://h:80/dav/a%20b");
  EXPECT_EQ(webdav_url("http://h:80", ""), "http://h:80");
  EXPECT_EQ(webdav_url("http://h:80", "/100%/caf\xC3\xA9/"), "http://h:80/100%25/caf%C3%A9/");
  EXPECT_EQ(webdav_url("http://h:80", "/a?b#c&d"), "http://h:80/a%3Fb%23c%26d");
}

}  // namespace
}  // namespace quillmoor
