// Hostile archives: each gives its error or refusal, writes nothing outside
// the destination, and never takes the program down.
#include <gtest/gtest.h>

#include "archive/archive_entry_read.h"
#include "archive/archive_extract_selected.h"
#include "archive/archive_extract_whole.h"
#include "archive/archive_list.h"
#include "archive/archive_paths.h"
#include "archive_test_support.h"
#include "library_language.h"
#include "temp_dir.h"
#include "case_names.h"

using namespace quillmoor;
using archtest::make_fixture;
using archtest::run_tool;
using archtest::snapshot;
using archtest::Summary;
using qmtest::TempDir;
namespace fs = std::filesystem;

namespace {

// Searches for a part of a text, for messages whose full wording the test does not fix. An empty
// list gives false.
bool contains(const std::vector<std::string>& texts, std::string_view needle) {
  for (const auto& t : texts)
    if (t.find(needle) != std::string::npos) return true;
  return false;
}

// The work folder holds the archive, the destination and the "outside";
// only the destination may change.
class Hostile : public ::testing::Test {
 protected:
  // The tests compare messages word for word, so the library language is fixed to English for the
  // whole fixture.
  qmtest::ScopedLibraryLanguage language_{1};
  void SetUp() override {
    fs::create_directories(t_ / "dest");
    fs::create_directories(t_ / "outside");
    qmtest::write_file(t_ / "outside/keep.txt", "keep");
  }
  // Takes everything in the work folder except dest, including archives and source trees. The
  // first snapshot must therefore be taken after those are made, or the test's own files would
  // count as changes. The slash in the prefix keeps a sibling such as dest2 in the result.
  std::map<std::string, std::string> outside_dest() {
    auto all = snapshot(t_.path());
    std::erase_if(all, [](auto& kv) { return kv.first == "dest" || kv.first.starts_with("dest/"); });
    return all;
  }
  fs::path dest() const { return t_ / "dest"; }
  TempDir t_;
};

}  // namespace

TEST_F(Hostile, ZipSlipNamesAreRefusedOneByOne) {
  make_fixture("slip", t_ / "slip.zip");
  auto before = outside_dest();
  Summary s = archtest::extract_whole(t_ / "slip.zip", dest());
  EXPECT_EQ(outside_dest(), before);
  // An absolute entry name would land here if it were used as it stands.
  EXPECT_FALSE(fs::exists("/etc/evil.txt"));
  EXPECT_EQ(s.finished, 1u);
  // Only two files are written, so the third count comes from the folder entry; with the five
  // refusals this accounts for eight entries.
  EXPECT_EQ(s.done, 3u);  // "./" is the destination itself
  EXPECT_EQ(s.errors, 5u);
  EXPECT_EQ(std::count(s.error_texts.begin(), s.error_texts.end(), "Unsafe entry path (ignored)."), 5);
  // A refused entry has no destination, so the error carries the stored name instead.
  EXPECT_TRUE(std::find(s.error_paths.begin(), s.error_paths.end(), fs::path("../evil.txt")) != s.error_paths.end());
  EXPECT_EQ(snapshot(dest()), (std::map<std::string, std::string>{
                                  {"y.txt", "F:y"}, {"ok", "D"}, {"ok/fine.txt", "F:fine"}}));
}

TEST_F(Hostile, ZipSlipNamesNeverEnterASelectionPlan) {
  make_fixture("slip", t_ / "slip.zip");
  auto loc = read_archive_entries(t_ / "slip.zip", 1);
  ASSERT_TRUE(loc) << loc.error();
  // The rows stand for folders a user could pick, among them a dot-dot and a drive-like name, so
  // the plan has to judge the rows as well as the entries below them.
  std::vector<SelectedArchiveRow> rows = {
      {"..", "..", true}, {"a", "a", true}, {"C:", "C:", true}, {"x", "x", true}, {"ok", "ok", true}};
  auto plan = plan_archive_extraction(*loc, rows, dest());
  for (const auto& item : plan) EXPECT_TRUE(relative_inside(dest(), item.destination)) << item.destination;
  auto before = outside_dest();
  Summary s = archtest::extract_items(t_ / "slip.zip", plan);
  EXPECT_EQ(outside_dest(), before);
  // Unlike in a whole run, the bad names cause no errors here: they were dropped during planning
  // and the job never saw them.
  EXPECT_EQ(s.errors, 0u);
  // Only the ok folder is compared, which leaves open whether the other rows create empty folders
  // inside dest.
  EXPECT_EQ(snapshot(dest() / "ok"), (std::map<std::string, std::string>{{"fine.txt", "F:fine"}}));
}

TEST_F(Hostile, LinkEntriesBecomePlainFilesAndNothingIsWrittenThroughThem) {
  make_fixture("symlink", t_ / "link.zip");
  auto before = outside_dest();
  Summary s = archtest::extract_whole(t_ / "link.zip", dest());
  EXPECT_EQ(outside_dest(), before);
  EXPECT_FALSE(fs::exists("/tmp/planted.txt"));
  EXPECT_EQ(s.done, 2u);
  EXPECT_EQ(s.errors, 2u);
  // Each link is written as a regular file holding its target text. The entries that would go
  // through link or abs then find a file where a folder is needed, which gives the two errors.
  EXPECT_EQ(snapshot(dest()), (std::map<std::string, std::string>{{"link", "F:../outside"}, {"abs", "F:/tmp"}}));
}

TEST_F(Hostile, SevenZipLinkEntryIsWrittenAsAFileAndBlocksWhatFollows) {
  fs::create_directories(t_ / "src");
  // src and dest are siblings, so ../outside means the same folder from either one. A link
  // restored in dest would really lead to the outside folder.
  fs::create_symlink("../outside", t_ / "src/link");
  qmtest::write_file(t_ / "src/y", "through");
  // The pattern renames y to link/planted.txt, and the argument order puts the link first. With
  // the order reversed, link would already be a folder when its own entry came.
  ASSERT_EQ(run_tool({"bsdtar", "--format", "7zip", "-s", ",^y$,link/planted.txt,", "-cf",
                      (t_ / "l.7z").string(), "link", "y"},
                     t_ / "src"),
            0);
  auto before = outside_dest();
  Summary s = archtest::extract_whole(t_ / "l.7z", dest());
  EXPECT_EQ(outside_dest(), before);
  EXPECT_EQ(s.errors, 1u);
  EXPECT_EQ(snapshot(dest()), (std::map<std::string, std::string>{{"link", "F:../outside"}}));
}

// The value selection also uses a ZIP but goes through a plan, so three cases cover two formats
// and both jobs.
class PlantedLink : public Hostile, public ::testing::WithParamInterface<const char*> {};

TEST_P(PlantedLink, LinksAtTheDestinationAreReplacedOrRefusedNeverFollowed) {
  const std::string format = GetParam();
  fs::create_directories(t_ / "src/sub");
  qmtest::write_file(t_ / "src/sub/x.txt", "x");
  qmtest::write_file(t_ / "src/file.txt", "new");
  fs::path archive = t_ / ("p." + std::string(format == "7z" ? "7z" : "zip"));
  if (format == "7z") ASSERT_EQ(run_tool({"7zz", "a", "-bd", archive.string(), "sub", "file.txt"}, t_ / "src"), 0);
  else ASSERT_EQ(run_tool({"zip", "-qr", archive.string(), "sub", "file.txt"}, t_ / "src"), 0);
  fs::create_directories(t_ / "outside/dir");
  // Link targets resolve from the folder that holds the link, so ../outside/dir leads out of dest
  // to the folder made just above.
  fs::create_directory_symlink("../outside/dir", dest() / "sub");
  fs::create_symlink("../outside/keep.txt", dest() / "file.txt");
  // Taken after outside/dir and the archive exist, so only the extraction can cause a difference.
  auto before = outside_dest();

  Summary s;
  if (format == "selection") {
    auto loc = read_archive_entries(archive, 1);
    ASSERT_TRUE(loc);
    s = archtest::extract_items(archive, plan_archive_extraction(*loc, {{"sub", "sub", true}, {"file.txt", "file.txt", false}},
                                                      dest()));
  } else {
    s = archtest::extract_whole(archive, dest());
  }
  EXPECT_EQ(outside_dest(), before);
  EXPECT_EQ(qmtest::read_file(t_ / "outside/keep.txt"), "keep");
  EXPECT_TRUE(fs::is_empty(t_ / "outside/dir"));
  // The two links are treated differently. One standing in a file's own place is replaced by a new
  // file and its target keeps its content; one used as a parent folder is refused and stays, so
  // sub/x.txt is not written.
  EXPECT_FALSE(fs::is_symlink(dest() / "file.txt"));
  EXPECT_EQ(qmtest::read_file(dest() / "file.txt"), "new");
  EXPECT_TRUE(fs::is_symlink(dest() / "sub"));
  EXPECT_TRUE(contains(s.error_texts, "symbolic link")) << ::testing::PrintToString(s.error_texts);
}

INSTANTIATE_TEST_SUITE_P(Formats, PlantedLink, ::testing::Values("zip", "7z", "selection"),
    qmtest::case_names([](const char* kind) { return kind; }));

TEST_F(Hostile, DeclaredFourGibOnATinyEntryAllocatesNothingAndFails) {
  make_fixture("declared4g", t_ / "d.zip");
  auto loc = read_archive_entries(t_ / "d.zip", 1);
  ASSERT_TRUE(loc) << loc.error();
  // The declared size is 4294967296, one more than 32 bits can hold, so the listing must carry it
  // in 64 bits. It is reported as declared, without being compared with the data.
  EXPECT_EQ(loc->entries[0].size, 1ull << 32);
  auto before = outside_dest();
  auto content = extract_entry_to_temp(t_ / "d.zip", "tiny.bin");
  ASSERT_FALSE(content);
  // The declared size is found to be wrong only when the content is read, and the message has to
  // say so.
  EXPECT_NE(content.error().find("size"), std::string::npos) << content.error();
  Summary s = archtest::extract_whole(t_ / "d.zip", dest());
  EXPECT_EQ(s.done, 1u);
  EXPECT_EQ(s.errors, 1u);
  // The lying entry leaves nothing behind, the outside is untouched.
  EXPECT_EQ(snapshot(dest()), (std::map<std::string, std::string>{{"fine.txt", "F:fine"}}));
  EXPECT_EQ(outside_dest(), before);
}

TEST_F(Hostile, TruncatedArchivesFailWithTheReaderText) {
  fs::create_directories(t_ / "src");
  archtest::make_sample_tree(t_ / "src");
  ASSERT_EQ(run_tool({"zip", "-qr", (t_ / "full.zip").string(), "."}, t_ / "src"), 0);
  ASSERT_EQ(run_tool({"7zz", "a", "-bd", (t_ / "full.7z").string(), "."}, t_ / "src"), 0);
  for (const char* name : {"full.zip", "full.7z"}) {
    std::string bytes = qmtest::read_file(t_ / name);
    // The reader is chosen by extension, so the cut copy must keep that of its source.
    fs::path cut = t_ / (std::string("cut.") + (std::string(name).ends_with("zip") ? "zip" : "7z"));
    // Both formats keep their directory of entries at the end, so half the bytes means the listing
    // is lost while some file data remains.
    qmtest::write_file(cut, bytes.substr(0, bytes.size() / 2));
    auto loc = read_archive_entries(cut, 1);
    ASSERT_FALSE(loc) << name;
    if (cut.extension() == ".zip") {
      EXPECT_TRUE(loc.error().starts_with("invalid Zip archive: ")) << loc.error();
    }
    auto before = outside_dest();
    Summary s = archtest::extract_whole(cut, dest());
    EXPECT_EQ(s.finished, 1u);
    EXPECT_GE(s.errors, 1u);
    // The last error concerns the archive as a whole, so its path is the archive and not an entry.
    EXPECT_EQ(s.error_paths.back(), cut);
    // What was extracted before the cut is whole; nothing else is left.
    const auto source = snapshot(t_ / "src");
    // How much comes out before the cut is not fixed, so each path found is checked against the
    // source. A half-written file would differ in content and fail here.
    for (const auto& [rel, what] : snapshot(dest())) {
      auto it = source.find(rel);
      EXPECT_TRUE(it != source.end() && (what == "D" || it->second == what)) << name << ": " << rel << " " << what;
    }
    EXPECT_EQ(outside_dest(), before) << name;
    // The next format must start from an empty destination, or files from this round would be
    // taken for its own.
    fs::remove_all(dest());
    fs::create_directories(dest());
  }
}

TEST_F(Hostile, CrcMismatchIsAnItemErrorAndTheRestIsExtracted) {
  make_fixture("crc", t_ / "c.zip");
  // Extracting a single entry for reading must fail too, and not hand over damaged content.
  EXPECT_FALSE(extract_entry_to_temp(t_ / "c.zip", "bad.txt"));
  auto before = outside_dest();
  Summary s = archtest::extract_whole(t_ / "c.zip", dest());
  EXPECT_EQ(s.done, 1u);
  EXPECT_EQ(s.errors, 1u);
  EXPECT_TRUE(contains(s.error_texts, "CRC")) << ::testing::PrintToString(s.error_texts);
  // The damaged entry is not left behind under its name as if extracted.
  EXPECT_EQ(snapshot(dest()), (std::map<std::string, std::string>{{"good.txt", "F:good"}}));
  EXPECT_EQ(outside_dest(), before);
  // Nor when it is extracted on its own.
  fs::remove_all(dest());
  fs::create_directories(dest());
  // Listing still works, because the checksum can be compared only once the content is read.
  auto loc = read_archive_entries(t_ / "c.zip", 1);
  ASSERT_TRUE(loc) << loc.error();
  Summary one = archtest::extract_items(t_ / "c.zip", plan_archive_extraction(*loc, {{"bad.txt", "bad.txt", false}}, dest()));
  EXPECT_EQ(one.errors, 1u);
  EXPECT_TRUE(fs::is_empty(dest()));
}

TEST_F(Hostile, UnsupportedMethodFailsTheListingAndOnlyItsEntryWhenExtracting) {
  make_fixture("method", t_ / "m.zip");
  // The listing is all or nothing: one entry with an unknown method makes the call fail. The whole
  // run below goes entry by entry and still delivers good.txt.
  EXPECT_EQ(read_archive_entries(t_ / "m.zip", 1).error(), "compression method not supported: 97");
  Summary s = archtest::extract_whole(t_ / "m.zip", dest());
  EXPECT_EQ(s.done, 1u);
  EXPECT_EQ(s.errors, 1u);
  // The entry could not even be opened, so the error is filed under the archive path.
  EXPECT_EQ(s.error_paths, std::vector<fs::path>{t_ / "m.zip"});
  EXPECT_EQ(snapshot(dest()), (std::map<std::string, std::string>{{"good.txt", "F:good"}}));
}

class EncryptedZip : public Hostile, public ::testing::WithParamInterface<const char*> {};

TEST_P(EncryptedZip, ListingFailsWithThePasswordTextAndExtractionSkipsTheEntry) {
  const std::string how = GetParam();
  fs::path archive = t_ / "e.zip";
  fs::create_directories(t_ / "src");
  qmtest::write_file(t_ / "src/plain.txt", "plain");
  qmtest::write_file(t_ / "src/secret.txt", "secret");
  if (how == "zip") {
    // A password applies to one call of the tool, so the plain file goes in first and the second
    // call adds the encrypted one to the same archive.
    ASSERT_EQ(run_tool({"zip", "-q", archive.string(), "plain.txt"}, t_ / "src"), 0);
    ASSERT_EQ(run_tool({"zip", "-q", "-P", "pw", archive.string(), "secret.txt"}, t_ / "src"), 0);
  } else if (how == "aes") {
    ASSERT_EQ(run_tool({"7zz", "a", "-bd", "-tzip", archive.string(), "plain.txt"}, t_ / "src"), 0);
    ASSERT_EQ(run_tool({"7zz", "a", "-bd", "-tzip", "-ppw", "-mem=AES256", archive.string(), "secret.txt"},
                       t_ / "src"),
              0);
  } else {
    make_fixture("encrypted-flag", archive);
  }
  // All three kinds must give this one text, from the listing, from a single entry and from the
  // whole run, so callers need not tell the encryption methods apart.
  const std::string text = "unsupported Zip archive: Password required to decrypt file";
  EXPECT_EQ(read_archive_entries(archive, 1).error(), text);
  EXPECT_EQ(extract_entry_to_temp(archive, "secret.txt").error(), text);
  Summary s = archtest::extract_whole(archive, dest());
  EXPECT_EQ(s.done, 1u);
  // Comparing the full list also proves that there is exactly one error and that plain.txt causes
  // none.
  EXPECT_EQ(s.error_texts, std::vector<std::string>{text});
  EXPECT_EQ(s.error_paths, std::vector<fs::path>{archive});
  EXPECT_EQ(snapshot(dest()), (std::map<std::string, std::string>{{"plain.txt", "F:plain"}}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EncryptedZip, ::testing::Values("zip", "aes", "flag"),
    qmtest::case_names([](const char* kind) { return kind; }));

TEST_F(Hostile, SevenZipWithAnEncryptedHeaderCannotBeOpened) {
  fs::create_directories(t_ / "src");
  qmtest::write_file(t_ / "src/s.txt", "secret");
  // With -mhe=on the names are encrypted along with the content, so not even a listing is possible
  // without the password.
  ASSERT_EQ(run_tool({"7zz", "a", "-bd", "-ppw", "-mhe=on", (t_ / "h.7z").string(), "s.txt"}, t_ / "src"), 0);
  auto loc = read_archive_entries(t_ / "h.7z", 1);
  ASSERT_FALSE(loc);
  EXPECT_NE(loc.error().find("encrypted"), std::string::npos) << loc.error();
  EXPECT_FALSE(extract_entry_to_temp(t_ / "h.7z", "s.txt"));
  Summary s = archtest::extract_whole(t_ / "h.7z", dest());
  EXPECT_EQ(s.done, 0u);
  // No entry is known, so the failure is reported once for the archive and not once per file.
  EXPECT_EQ(s.errors, 1u);
  EXPECT_EQ(s.error_paths, std::vector<fs::path>{t_ / "h.7z"});
  EXPECT_TRUE(fs::is_empty(dest()));
}

TEST_F(Hostile, SevenZipNameWithDotDotEndsTheWholeRun) {
  fs::create_directories(t_ / "src");
  for (const char* n : {"ok.txt", "evil.txt", "later.txt"}) qmtest::write_file(t_ / "src" / n, n);
  // The substitution renames only the middle file, and -P makes the tool keep path names as given.
  // The refused entry thus has one good file before it and one after it.
  ASSERT_EQ(run_tool({"bsdtar", "--format", "7zip", "-P", "-s", ",^evil.txt$,../evil.txt,", "-cf",
                      (t_ / "e.7z").string(), "ok.txt", "evil.txt", "later.txt"},
                     t_ / "src"),
            0);
  auto before = outside_dest();
  Summary s = archtest::extract_whole(t_ / "e.7z", dest());
  EXPECT_EQ(outside_dest(), before);
  // ok.txt was written before the refusal and stays; later.txt is never reached. A ZIP run, in
  // contrast, refuses the one entry and goes on with the next.
  EXPECT_EQ(s.done, 1u);
  EXPECT_EQ(s.errors, 1u);
  EXPECT_EQ(s.error_paths, std::vector<fs::path>{t_ / "e.7z"});
  EXPECT_EQ(s.error_texts, std::vector<std::string>{"unsafe entry path escapes destination: ../evil.txt"});
  EXPECT_EQ(snapshot(dest()), (std::map<std::string, std::string>{{"ok.txt", "F:ok.txt"}}));
}

TEST_F(Hostile, NulInANameNeverShortensAComponentIntoDotDot) {
  make_fixture("nul", t_ / "n.zip");
  auto loc = read_archive_entries(t_ / "n.zip", 1);
  ASSERT_TRUE(loc) << loc.error();
  auto before = outside_dest();
  Summary whole = archtest::extract_whole(t_ / "n.zip", dest());
  EXPECT_EQ(whole.done, 1u);
  EXPECT_EQ(whole.errors, 1u);
  // The explicit length is needed because a plain literal would end at the NUL. The four bytes are
  // two dots, NUL and x; cut at the NUL they would read as dot-dot and lead out of the
  // destination.
  const std::string row("..\0x", 4);
  Summary sel = archtest::extract_items(t_ / "n.zip", plan_archive_extraction(*loc, {{row, row, true}, {"a", "a", true}}, dest()));
  EXPECT_EQ(outside_dest(), before);
  // This is where a name shortened to dot-dot would have put the file, one level above dest.
  EXPECT_FALSE(fs::exists(t_ / "evil.txt"));
  EXPECT_EQ(sel.done, 1u);
  // The name passes planning and is refused by the job, so it shows up as an error, whereas the
  // slip names above are dropped without one.
  EXPECT_EQ(sel.error_texts, std::vector<std::string>{"Unsafe entry path (ignored)."});
  EXPECT_EQ(snapshot(dest()), (std::map<std::string, std::string>{{"a", "D"}, {"a/ok.txt", "F:ok"}}));
}

namespace {

// Names with a tab, a line feed or another control character are valid
// Linux names: they are extracted under the same bytes, whole and by
// selection; only a NUL or a way out of the destination is refused.
TEST_F(Hostile, NamesWithControlCharactersAreExtractedAsTheyAre) {
  // The doubled backslashes leave the escapes for Python to interpret. In the last name the first
  // part is two dots and a tab, an ordinary name, so the real dot-dot after it only cancels it and
  // the file lands at esc.txt inside the destination.
  const std::string script =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    z.writestr('ok.txt', 'ok')\n"
      "    z.writestr('tab\\there.txt', 't')\n"
      "    z.writestr('new\\nline\\x01ctl.txt', 'x')\n"
      "    z.writestr('esc\\x1b[2J/inner.txt', 'y')\n"
      "    z.writestr('del\\x7f.txt', 'z')\n"
      "    z.writestr('..\\t/../esc.txt', 'e')\n";
  ASSERT_EQ(run_tool({"/usr/bin/python3", "-c", script, (t_ / "c.zip").string()}), 0);
  // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
  // and the c of ctl is one.
  const std::map<std::string, std::string> expected{{"ok.txt", "F:ok"},
                                                    {"tab\there.txt", "F:t"},
                                                    {"new\nline\x01" "ctl.txt", "F:x"},
                                                    {"esc\x1b[2J", "D"},
                                                    {"esc\x1b[2J/inner.txt", "F:y"},
                                                    {"del\x7f.txt", "F:z"},
                                                    {"esc.txt", "F:e"}};
  auto before = outside_dest();
  Summary s = archtest::extract_whole(t_ / "c.zip", dest());
  // Six names were stored and six are counted; the folder holding inner.txt has no entry and is
  // made on the way.
  EXPECT_EQ(s.done, 6u);
  EXPECT_EQ(s.errors, 0u) << ::testing::PrintToString(s.error_texts);
  EXPECT_EQ(snapshot(dest()), expected);

  fs::remove_all(dest());
  fs::create_directories(dest());
  auto loc = read_archive_entries(t_ / "c.zip", 1);
  ASSERT_TRUE(loc) << loc.error();
  std::vector<SelectedArchiveRow> rows;
  // Two files are chosen directly and one file through its folder, so control characters are
  // tested both in row names and in the prefix match.
  for (const auto& [name, dir] : std::vector<std::pair<std::string, bool>>{
           {"tab\there.txt", false}, {"new\nline\x01" "ctl.txt", false}, {"esc\x1b[2J", true}})
    rows.push_back({name, name, dir});
  Summary sel = archtest::extract_items(t_ / "c.zip", plan_archive_extraction(*loc, rows, dest()));
  EXPECT_EQ(sel.errors, 0u) << ::testing::PrintToString(sel.error_texts);
  // Entries that were not chosen, such as ok.txt, must be absent, so the odd names may not match
  // more than themselves.
  EXPECT_EQ(snapshot(dest()), (std::map<std::string, std::string>{{"tab\there.txt", "F:t"},
                                                                  {"new\nline\x01" "ctl.txt", "F:x"},
                                                                  {"esc\x1b[2J", "D"},
                                                                  {"esc\x1b[2J/inner.txt", "F:y"}}));
  EXPECT_EQ(outside_dest(), before);
}

}  // namespace
