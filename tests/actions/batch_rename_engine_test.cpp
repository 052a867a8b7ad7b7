// The preview: new names for every option, and the conflict marks, computed
// over entries of a real temporary folder.
#include <gtest/gtest.h>
#include <unicode/uloc.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <limits>

#include "actions/batch_rename.h"
#include "app_language.h"
#include "actions/rename_text.h"
#include "temp_dir.h"
#include "case_names.h"

namespace quillmoor {
namespace {

using qmtest::TempDir;

// One table row. The names become paths in a fresh temporary folder, options then changes the
// state, and the new names must equal expected position by position.
struct EngineCase {
  std::string label;
  std::vector<std::string> names;          // entries, in selection order
  std::vector<std::string> folders;        // those of `names` created as folders
  std::function<void(BatchRenameState&)> options;
  std::vector<std::string> expected;
};

// googletest finds this overload by argument-dependent lookup and prints the label for a row;
// without it the struct would show as raw bytes.
void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.label; }

class EngineTable : public ::testing::TestWithParam<EngineCase> {};

TEST_P(EngineTable, NewNames) {
  const EngineCase& c = GetParam();
  TempDir dir;
  BatchRenameState state;
  for (const auto& name : c.names) {
    const fs::path path = dir / name;
    // Only an entry that is a folder on disk counts as one, and a folder has no extension:
    // My.Pictures becomes MY.PICTURES, while my.pictures, absent from the disk, becomes
    // MY.pictures.
    if (std::find(c.folders.begin(), c.folders.end(), name) != c.folders.end())
      fs::create_directory(path);
    state.paths.push_back(path);  // files need not exist: no folder, no clash
  }
  c.options(state);
  compute_batch_rename(state);
  // Stops on a size mismatch, because the loop uses the preview's index to read state.paths.
  ASSERT_EQ(state.preview.size(), c.names.size());
  std::vector<std::string> got;
  for (size_t i = 0; i < state.preview.size(); ++i) {
    EXPECT_EQ(state.preview[i].path, state.paths[i]);
    got.push_back(state.preview[i].new_name);
  }
  EXPECT_EQ(got, c.expected);
}

// The returned lambda copies its captures, since it is stored in an EngineCase and called after f
// and r are gone. By default the search is literal and blind to case.
const auto find = [](std::string f, std::string r, bool regex = false, bool cs = false) {
  return [=](BatchRenameState& s) {
    s.find = f;
    s.replace = r;
    s.use_regex = regex;
    s.case_sensitive = cs;
  };
};
const auto with_case = [](CaseMode mode) { return [=](BatchRenameState& s) { s.case_mode = mode; }; };

// Matches run left to right without overlap: aa in aaaa is found at 0 and 2, giving bb. The sigma
// row needs case folding, as lowercasing letter by letter turns Σ into σ and not into the final ς
// that is searched. An empty find means no search even with use_regex on, where an empty pattern
// could match at each position.
INSTANTIATE_TEST_SUITE_P(
    Literal, EngineTable,
    ::testing::Values(
        EngineCase{"empty find replaces nothing", {"photo.jpg"}, {},
                   [](BatchRenameState& s) { s.replace = "x"; s.use_regex = true; }, {"photo.jpg"}},
        EngineCase{"case-blind literal", {"photo_jpg.png"}, {}, find("JPG", "X"), {"photo_X.png"}},
        EngineCase{"extension never searched", {"photo_jpg.JPG"}, {}, find("JPG", "X", false, true),
                   {"photo_jpg.JPG"}},
        EngineCase{"every occurrence, own case kept between", {"AbcABCabc.txt"}, {},
                   find("b", "-"), {"A-cA-Ca-c.txt"}},
        EngineCase{"case-blind non-ASCII", {"CAFÉ café.txt"}, {}, find("é", "e"), {"CAFe cafe.txt"}},
        EngineCase{"final sigma found case-blind", {"ΟΔΟΣ.txt"}, {}, find("οδος", "road"), {"road.txt"}},
        EngineCase{"case-sensitive literal", {"aAaA"}, {}, find("a", "_", false, true), {"_A_A"}},
        EngineCase{"no overlap", {"aaaa"}, {}, find("aa", "b", false, true), {"bb"}}),
    qmtest::case_names([](const EngineCase& c) { return c.label; }));

// An empty match counts unless it directly follows another match: a* on baaac matches before b,
// then aaa, then at the end, giving -b-c-. In [$2$9$nope${1}] only ${1} yields text; an unset or
// unknown group gives nothing. For \W|\D, é is a letter but no digit, so \D takes it, while the
// Arabic digit fits neither and stays. A pattern that does not compile falls back to the literal
// search.
INSTANTIATE_TEST_SUITE_P(
    Regex, EngineTable,
    ::testing::Values(
        EngineCase{"group by number", {"img12"}, {}, find("(\\d+)", "n$1", true), {"imgn12"}},
        EngineCase{"double dollar", {"img12"}, {}, find("(\\d+)", "x$$", true), {"imgx$"}},
        EngineCase{"braced and named groups", {"2024-05 trip.jpg"}, {},
                   find("(?P<y>\\d{4})-(?P<m>\\d\\d)", "${m}_$y", true), {"05_2024 trip.jpg"}},
        EngineCase{"missing groups give nothing", {"ab"}, {}, find("(a)|(z)", "[$2$9$nope${1}]", true),
                   {"[a]b"}},
        EngineCase{"lone dollar stays", {"ab"}, {}, find("a", "$-${", true), {"$-${b"}},
        EngineCase{"pattern that does not compile is literal", {"a(b(.txt"}, {}, find("(", "_", true),
                   {"a_b_.txt"}},
        EngineCase{"broken pattern keeps the case rule", {"A(b"}, {}, find("a(", "_", true), {"_b"}},
        EngineCase{"case-blind by default", {"xABCy"}, {}, find("abc", "_", true), {"x_y"}},
        EngineCase{"case-sensitive on request", {"xABCy"}, {}, find("abc", "_", true, true), {"xABCy"}},
        EngineCase{"empty matches", {"baaac"}, {}, find("a*", "-", true), {"-b-c-"}},
        EngineCase{"anchor only at the start", {"aaa"}, {}, find("^a", "", true), {"aa"}},
        EngineCase{"dot takes a whole emoji", {"😀x.png"}, {}, find(".", "_", true), {"__.png"}},
        EngineCase{"unicode classes", {"été 2024"}, {}, find("\\pL+", "w", true), {"w 2024"}},
        // \d, \s and \w take every script's digits, spaces and letters
        EngineCase{"digit class takes any script's digits", {"photo\u0663\u0664.jpg"}, {},
                   find("\\d+", "#", true), {"photo#.jpg"}},
        EngineCase{"space class takes a no-break space", {"a\u00A0b\u2003c"}, {}, find("\\s", "_", true),
                   {"a_b_c"}},
        EngineCase{"word class takes accented letters", {"\u00E9t\u00E9-\u0436\u0443\u043A"}, {},
                   find("\\w+", "W", true), {"W-W"}},
        EngineCase{"complements are the Unicode ones", {"\u00E9\u0663 x"}, {}, find("\\W|\\D", "_", true),
                   {"_\u0663__"}},
        EngineCase{"classes inside brackets", {"x\u0663\u00A0y"}, {}, find("[\\d\\s]", "_", true), {"x__y"}},
        EngineCase{"escaped backslash is not a class", {"a\\d1"}, {}, find("\\\\d", "_", true), {"a_1"}},
        EngineCase{"quoted text is literal", {"a\\d\u0663"}, {}, find("\\Q\\d\\E", "_", true),
                   {"a_\u0663"}},
        EngineCase{"replacement without dollar is verbatim", {"ab"}, {}, find("(a)", "\\1", true),
                   {"\\1b"}}),
    qmtest::case_names([](const EngineCase& c) { return c.label; }));

// ß becomes SS, also at the start of a title word. Such a word begins after a space, hyphen,
// underscore, apostrophe or emoji, but not after a digit (2nd) or a combining accent. The accent
// strings are split into two literals because the C of COLE is a hex digit and would join the \x81
// escape.
INSTANTIATE_TEST_SUITE_P(
    Case, EngineTable,
    ::testing::Values(
        EngineCase{"upper full mapping", {"straße é.txt"}, {}, with_case(CaseMode::Upper),
                   {"STRASSE É.txt"}},
        EngineCase{"lower", {"ÉCOLE ΟΔΟΣ.TXT"}, {}, with_case(CaseMode::Lower), {"école οδος.TXT"}},
        EngineCase{"title words", {"hello world-foo_bar", "o'neil", "2ND TRY"}, {},
                   with_case(CaseMode::Title), {"Hello World-Foo_Bar", "O'Neil", "2nd Try"}},
        EngineCase{"title non-ASCII", {"élan VITAL", "ßig"}, {}, with_case(CaseMode::Title),
                   {"Élan Vital", "SSig"}},
        EngineCase{"title keeps a decomposed accent in its word", {"e\xCC\x81" "COLE"}, {},
                   with_case(CaseMode::Title), {"E\xCC\x81" "cole"}},
        EngineCase{"folder has no extension", {"My.Pictures", "my.pictures"}, {"My.Pictures"},
                   with_case(CaseMode::Upper), {"MY.PICTURES", "MY.pictures"}},
        EngineCase{"emoji untouched by case", {"😀 party🎉x.JPG"}, {}, with_case(CaseMode::Upper),
                   {"😀 PARTY🎉X.JPG"}},
        EngineCase{"emoji ends a title word", {"🎉fête😀ok"}, {}, with_case(CaseMode::Title),
                   {"🎉Fête😀Ok"}},
        EngineCase{"ill-formed bytes kept", {"caf\xE9-\xF0\x9F.txt"}, {}, with_case(CaseMode::Upper),
                   {"CAF\xE9-\xF0\x9F.txt"}},
        EngineCase{"only the name part changes case", {"name.ext"}, {},
                   [](BatchRenameState& s) {
                     // The case changes only the name part: name becomes NAME, 01 follows it by
                     // the numbering defaults, and pre_ and _suf go around both as typed.
                     s.case_mode = CaseMode::Upper;
                     s.prefix = "pre_";
                     s.suffix = "_suf";
                     s.numbering = true;
                   },
                   {"pre_NAME01_suf.ext"}}),
    qmtest::case_names([](const EngineCase& c) { return c.label; }));

// The split is at the last dot, unless it is the first character: .profile is all name. An empty
// extension loses its dot, so notes. becomes notes although no option is set.
INSTANTIATE_TEST_SUITE_P(
    Parts, EngineTable,
    ::testing::Values(
        EngineCase{"dot file has no extension", {".profile"}, {},
                   [](BatchRenameState& s) { s.prefix = "old"; }, {"old.profile"}},
        EngineCase{"trailing dot dropped", {"notes."}, {}, [](BatchRenameState&) {}, {"notes"}},
        EngineCase{"last dot splits", {"archive.tar.gz"}, {},
                   [](BatchRenameState& s) { s.suffix = "_v2"; }, {"archive.tar_v2.gz"}},
        EngineCase{"find only in the name part", {"a.a"}, {}, find("a", "b"), {"b.a"}}),
    qmtest::case_names([](const EngineCase& c) { return c.label; }));

INSTANTIATE_TEST_SUITE_P(
    Numbering, EngineTable,
    ::testing::Values(
        EngineCase{"before the name, counting down", {"a", "b", "c", "d"}, {},
                   [](BatchRenameState& s) {
                     // The number is start plus index times step, padded with zeros to digits: 10,
                     // 5, 0, -5 in the default two places read 10, 05, 00 and -5, the sign taking
                     // one place.
                     s.numbering = true;
                     s.number_after = false;
                     s.start = 10;
                     s.step = -5;
                   },
                   {"10a", "05b", "00c", "-5d"}},
        EngineCase{"sign counts in the width, longer numbers not cut", {"a", "b"}, {},
                   [](BatchRenameState& s) {
                     s.numbering = true;
                     s.start = -5;
                     s.step = 128;
                     s.digits = 3;
                   },
                   {"a-05", "b123"}},
        EngineCase{"folders count in the index", {"a.txt", "dir.d", "c.txt"}, {"dir.d"},
                   [](BatchRenameState& s) {
                     s.numbering = true;
                     s.digits = 1;
                     s.step = 3;
                   },
                   {"a1.txt", "dir.d4", "c7.txt"}},
        EngineCase{"wraps around", {"a", "b"}, {},
                   [](BatchRenameState& s) {
                     // The default step of 1 takes the second number past the largest int64_t.
                     // Signed overflow is undefined in C++, so plain int64_t addition cannot be
                     // relied on for this wrap.
                     s.numbering = true;
                     s.start = std::numeric_limits<int64_t>::max();
                   },
                   {"a9223372036854775807", "b-9223372036854775808"}},
        EngineCase{"absurd width is bounded", {"a"}, {},
                   [](BatchRenameState& s) {
                     // The width is capped at 255 characters, 254 zeros and the 1; without a cap
                     // the padding would ask for an impossible string.
                     s.numbering = true;
                     s.digits = std::numeric_limits<int64_t>::max();
                   },
                   {"a" + std::string(254, '0') + "1"}}),
    qmtest::case_names([](const EngineCase& c) { return c.label; }));

// Full mappings must not follow the process locale: no dotted capital I.
TEST(BatchRenameCase, TurkishDefaultLocaleIgnored) {
  UErrorCode err = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &err);
  ASSERT_TRUE(U_SUCCESS(err));
  TempDir dir;
  BatchRenameState state;
  // The "é" sends the whole text through the library rather than plain ASCII.
  state.paths = {dir / "istanbul é", dir / "IRMAK É"};
  state.case_mode = CaseMode::Upper;
  compute_batch_rename(state);
  EXPECT_EQ(state.preview[0].new_name, "ISTANBUL É");
  state.case_mode = CaseMode::Lower;
  compute_batch_rename(state);
  EXPECT_EQ(state.preview[1].new_name, "irmak é");
  state.case_mode = CaseMode::Title;
  compute_batch_rename(state);
  EXPECT_EQ(state.preview[0].new_name, "Istanbul É");
  EXPECT_EQ(state.preview[1].new_name, "Irmak É");
}

class Conflicts : public ::testing::Test {
 protected:
  void touch(const std::string& name) { qmtest::write_file(dir / name, name); }
  // Computes the preview, then returns the flags in row order. The state comes by reference, so a
  // test can read the new names afterwards.
  std::vector<bool> marks(BatchRenameState& state) {
    compute_batch_rename(state);
    std::vector<bool> out;
    for (const auto& row : state.preview) out.push_back(row.conflict);
    return out;
  }
  TempDir dir;
};

// a.txt keeps its name and b.txt becomes a.txt, so both rows end at one name and the unchanged one
// is marked too.
TEST_F(Conflicts, DuplicatesBothMarkedEvenWhenOneKeepsItsName) {
  touch("a.txt");
  touch("b.txt");
  BatchRenameState state;
  state.paths = {dir / "a.txt", dir / "b.txt"};
  state.find = "b";
  state.replace = "a";
  EXPECT_EQ(marks(state), (std::vector<bool>{true, true}));
  EXPECT_TRUE(batch_rename_has_conflict(state));
}

TEST_F(Conflicts, ExistingEntryOutsideTheSelection) {
  touch("a");
  touch("b");
  BatchRenameState state;
  state.paths = {dir / "a"};
  state.find = "a";
  state.replace = "b";
  EXPECT_EQ(marks(state), (std::vector<bool>{true}));
  state.replace = "c";
  EXPECT_EQ(marks(state), (std::vector<bool>{false}));
}

// A name held by another entry is taken, also when the batch renames that
// entry away: the preview never offers a swap.
TEST_F(Conflicts, SwapThroughTheSelectionIsAConflict) {
  touch("x1");
  touch("x2");
  BatchRenameState state;
  state.paths = {dir / "x2", dir / "x1"};
  // The pattern takes the whole name, so the rows become x1 and x2, each the other's old name. The
  // results differ, so the marks come from the disk alone. The refusal belongs to the preview:
  // batch_apply_outcome can carry out a swap.
  state.find = "^.*$";
  state.replace = "x";
  state.use_regex = true;
  state.numbering = true;
  state.digits = 1;
  EXPECT_EQ(marks(state), (std::vector<bool>{true, true}));
  EXPECT_EQ(state.preview[0].new_name, "x1");
  EXPECT_EQ(state.preview[1].new_name, "x2");
}

TEST_F(Conflicts, NamesThatCannotBeFileNames) {
  touch("abc");
  touch("sub");
  // abc has no extension, so each replacement is the whole new name. The last is one byte over the
  // limit of 255 that fits below.
  const std::vector<std::string> bad = {"", ".", "..", "sub/abc", std::string(256, 'n')};
  for (const auto& replacement : bad) {
    BatchRenameState state;
    state.paths = {dir / "abc"};
    state.find = "abc";
    state.replace = replacement;
    state.case_sensitive = true;
    EXPECT_EQ(marks(state), (std::vector<bool>{true})) << '"' << replacement << '"';
  }
  BatchRenameState fits;
  fits.paths = {dir / "abc"};
  fits.find = "abc";
  fits.replace = std::string(255, 'n');
  EXPECT_EQ(marks(fits), (std::vector<bool>{false}));
}

TEST_F(Conflicts, DanglingLinkAndHardLinkAreTaken) {
  touch("a");
  // gone does not exist, so a check that follows links would report link as missing; the entry
  // itself has to be looked at.
  fs::create_symlink(dir / "gone", dir / "link");
  fs::create_hard_link(dir / "a", dir / "twin");
  BatchRenameState state;
  state.paths = {dir / "a"};
  state.find = "a";
  state.replace = "link";
  EXPECT_EQ(marks(state), (std::vector<bool>{true}));
  state.replace = "twin";  // the same file under another name: still taken
  EXPECT_EQ(marks(state), (std::vector<bool>{true}));
}

// A row that keeps its name meets its own file on disk, which is no clash.
TEST_F(Conflicts, UnchangedRowsAndCaseChangesAreNotConflicts) {
  touch("keep.txt");
  touch("up.txt");
  BatchRenameState state;
  state.paths = {dir / "keep.txt", dir / "up.txt"};
  state.find = "up";
  state.case_sensitive = true;
  state.replace = "UP";
  EXPECT_EQ(marks(state), (std::vector<bool>{false, false}));
}

TEST_F(Conflicts, PathWithoutNameCannotBeRenamed) {
  BatchRenameState state;
  // The last part of the one path is .. and of the other nothing, so there is no entry name to put
  // the prefix before.
  state.paths = {dir.path() / "..", fs::path("/")};
  state.prefix = "x";
  EXPECT_EQ(marks(state), (std::vector<bool>{true, true}));
}

TEST(BatchRenameDialogData, ChangedPairsAndTexts) {
  TempDir dir;
  BatchRenameState state;
  state.paths = {dir / "a.txt", dir / "b.jpg", dir / "c.txt"};
  state.find = "txt";  // the extension is out of reach: nothing changes
  state.replace = "md";
  compute_batch_rename(state);
  EXPECT_TRUE(batch_rename_changed_pairs(state).empty());

  // Only b.jpg has a b before its extension; the unchanged rows are left out, and a pair holds the
  // full old path and the bare new name.
  state.find = "b";
  state.replace = "😀";
  compute_batch_rename(state);
  const auto pairs = batch_rename_changed_pairs(state);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].first, dir / "b.jpg");
  EXPECT_EQ(pairs[0].second, "😀.jpg");

  qmtest::ScopedAppLanguage language(1);
  EXPECT_EQ(batch_rename_count_text(3), "3 item(s)");
  EXPECT_EQ(batch_rename_conflict_warning(),
            "Some names conflict (duplicates or an existing file): fix before applying.");
  app_language = 0;
  EXPECT_EQ(batch_rename_count_text(3), "3 element(s)");
  EXPECT_EQ(batch_rename_conflict_warning(),
            "Des noms sont en conflit (doublons ou fichier existant) : corrigez avant d'appliquer.");
  // A lone E9 byte is not valid UTF-8 and shows as U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(batch_rename_display_text("caf\xE9"), "caf\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quillmoor
