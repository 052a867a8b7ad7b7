/*
 * Checks the settings in three stages, each test under a home folder of its own. Tables of JSON
 * texts go through parse_config, either to be refused or to have their values checked; filled-in
 * settings go through serialize_config and are compared as text or parsed back; and save_config
 * and load_config are run against a real folder, including links, failed saves and unreadable
 * files. One fully filled configuration serves both the text round trip and the file tests. The
 * paths depend on environment variables, which the last test changes itself.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <charconv>
#include <functional>
#include <sys/stat.h>

#include "config/config.h"
#include "diagnostics/log.h"
#include "scoped_log.h"
#include "temp_dir.h"
#include "case_names.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// Members are built in declaration order and destroyed in reverse, so the log object lives
// entirely within the lifetime of the isolated home. Swapping the two would break that.
class ConfigTest : public ::testing::Test {
 protected:
  fs::path home() const { return home_.home(); }
  fs::path folder() const { return home_.root() / "config" / "quillmoor"; }
  qmtest::IsolatedHome home_;
  qmtest::ScopedLog log_;  // under this home
};

// ---- reading rules ----------------------------------------------------------

struct ReadCase {
  // Used twice: as part of the generated test name, which limits it to letters, digits and
  // underscores, and as the printed form of the case.
  const char* name;
  std::string input;
  std::function<void(const AppConfig&)> check;  // empty: the file must be refused
};

// GoogleTest finds this by argument lookup. Without it a failing case would be shown as the raw
// bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadingRules : public ConfigTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadingRules, GiveTheDocumentedResult) {
  auto parsed = parse_config(GetParam().input);
  // An empty std::function tests as false, so nullptr in the table means the text must be refused.
  // The early return matters, as there is no parsed value to look at after that.
  if (!GetParam().check) {
    EXPECT_FALSE(parsed.has_value()) << "accepted";
    return;
  }
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  // Holds for each accepted text, whether it lists no sessions, two or twelve: the reader pads or
  // cuts the list to the fixed number of slots.
  EXPECT_EQ(parsed->sessions.size(), kSessionSlots);
  GetParam().check(*parsed);
}

// Leaves out insecure_http and password_protected, the two fields of a favourite that may be
// missing.
const std::string kFav = R"({"label":"nas","protocol":"Sftp","host":"10.0.0.2","port":22,"username":"me","root_path":"/"})";

// The favourite is pasted in as it is, so a case can pass the object form or the array form.
std::string with_fav(const std::string& fav) { return R"({"theme":"Dark","remote_favorites":[)" + fav + "]}"; }

// Builds n sessions named s0, s1 and so on. The left pane is written as an object and the right
// one as an array, so each session covers both forms. Doubled braces in the format string stand
// for single ones in the JSON.
std::string session_slots(int n) {
  std::string s = R"({"theme":"Dark","sessions":[)";
  for (int i = 0; i < n; ++i) {
    if (i) s += ",";
    s += fmt::format(R"({{"name":"s{}","left":{{"tabs":[{{"path":"/a","sort_column":"Size","sort_order":"Desc"}}],"active":0}},)"
                     R"("right":[[["/b","Name","Asc",true]],0],"active_side":"Right","view_mode":"Icons","saved_at":"01/02/2026 10:00"}})",
                     i);
  }
  return s + "]}";
}

INSTANTIATE_TEST_SUITE_P(
    Config, ReadingRules,
    ::testing::Values(
        ReadCase{"only_theme", R"({"theme":"Light"})",
                 [](const AppConfig& c) {
                   // The theme is the one required key, as the missing_theme case further down is
                   // refused. The checks that follow pin the value taken by keys that are absent.
                   EXPECT_EQ(c.theme, Theme::Light);
                   EXPECT_TRUE(c.favorites.empty());
                   EXPECT_EQ(c.left_path, home_folder());
                   EXPECT_EQ(c.right_path, home_folder());
                   EXPECT_EQ(c.window_size, (std::array<float, 2>{1440.0f, 880.0f}));
                   EXPECT_EQ(c.font_size, 15.0f);
                   EXPECT_EQ(c.lang, Lang::Fr);
                   EXPECT_FALSE(c.active_session.has_value());
                   EXPECT_EQ(c.scale, 1.0f);
                 }},
        ReadCase{"trailing_whitespace", "{\"theme\":\"Dark\"} \t\r\n", [](const AppConfig&) {}},
        ReadCase{"theme_as_unit_object", R"({"theme":{"Light":null}})",
                 [](const AppConfig& c) { EXPECT_EQ(c.theme, Theme::Light); }},
        ReadCase{"whole_config_as_array", R"(["Light"])", [](const AppConfig& c) {
                   // In array form the values go by position, and a list that stops early leaves
                   // the remaining fields at their defaults.
                   EXPECT_EQ(c.theme, Theme::Light);
                   EXPECT_EQ(c.view_mode, ViewMode::List);
                 }},
        ReadCase{"array_form_in_order", R"(["Dark",["/f"],"/l","/r",true,[800,600],14,[],"Icons",true,[],2,"En",true,1.25])",
                 [](const AppConfig& c) {
                   // Positions follow the order in which the keys are written to the file, 15 in
                   // all from theme to scale. The array_form_too_long case adds a sixteenth value
                   // and is refused.
                   EXPECT_EQ(c.favorites, std::vector<fs::path>{"/f"});
                   EXPECT_EQ(c.left_path, "/l");
                   EXPECT_TRUE(c.show_hidden);
                   EXPECT_EQ(c.window_size[0], 800.0f);
                   EXPECT_EQ(c.view_mode, ViewMode::Icons);
                   EXPECT_EQ(c.active_session, 2u);
                   EXPECT_EQ(c.lang, Lang::En);
                   EXPECT_EQ(c.scale, 1.25f);
                 }},
        ReadCase{"integer_as_float", R"({"theme":"Dark","font_size":14,"window_size":[1e3,7.5E2]})",
                 [](const AppConfig& c) {
                   // Float fields take integers and exponents as well: 14 reads as 14.0 and 7.5E2
                   // as 750. An integer field is stricter, since the port 21.0 is refused below.
                   EXPECT_EQ(c.font_size, 14.0f);
                   EXPECT_EQ(c.window_size[1], 750.0f);
                 }},
        ReadCase{"unknown_keys_anywhere", R"({"x":{"deep":[1,{"y":null}]},"theme":"Dark",)" +
                                              std::string(R"("remote_favorites":[{"label":"a","protocol":"Ftp","host":"h","port":21,"username":"u","root_path":"/","new":1}]})"),
                 [](const AppConfig& c) { EXPECT_EQ(c.remote_favorites.size(), 1u); }},
        ReadCase{"escapes_and_utf8", R"({"theme":"Dark","left_path":"/caf\u00e9/\ud83d\ude00/x\"y\\z","right_path":"/été"})",
                 [](const AppConfig& c) {
                   EXPECT_EQ(c.left_path.native(), "/caf\xc3\xa9/\xf0\x9f\x98\x80/x\"y\\z");
                   // Text already in UTF-8 comes through byte for byte.
                   EXPECT_EQ(c.right_path.native(), "/\xc3\xa9t\xc3\xa9");
                 }},
        ReadCase{"favorite_defaults", with_fav(kFav),
                 [](const AppConfig& c) {
                   ASSERT_EQ(c.remote_favorites.size(), 1u);
                   EXPECT_EQ(c.remote_favorites[0].protocol, RemoteProtocol::Sftp);
                   EXPECT_EQ(c.remote_favorites[0].port, 22);
                   // A missing flag reads as false, while a missing password stays without a value
                   // rather than becoming an empty text.
                   EXPECT_FALSE(c.remote_favorites[0].insecure_http);
                   EXPECT_FALSE(c.remote_favorites[0].password_protected.has_value());
                 }},
        ReadCase{"port_limits", with_fav(R"(["a","WebDav","h",65535,"u","/",true,"c2VjcmV0"])"),
                 [](const AppConfig& c) {
                   EXPECT_EQ(c.remote_favorites[0].port, 65535);
                   // Parsing hands back the stored text exactly as it stands in the file.
                   EXPECT_EQ(c.remote_favorites[0].password_protected, "c2VjcmV0");
                 }},
        ReadCase{"twelve_sessions_keep_nine", session_slots(12),
                 [](const AppConfig& c) {
                   // Index 8 is the ninth and last slot. Sessions s9 to s11 are dropped without an
                   // error, so too many sessions do not make the file unreadable.
                   ASSERT_TRUE(c.sessions[8].has_value());
                   EXPECT_EQ(c.sessions[8]->name, "s8");
                   EXPECT_EQ(c.sessions[0]->left.tabs[0].sort_column, SortColumn::Size);
                   // This tab was read from the array form, where pinned is the fourth value.
                   EXPECT_TRUE(c.sessions[0]->right.tabs[0].pinned);
                   EXPECT_EQ(c.sessions[0]->active_side, PaneSide::Right);
                 }},
        ReadCase{"two_sessions_padded", session_slots(2),
                 [](const AppConfig& c) {
                   // Sessions fill the slots from the front, so s0 and s1 take the first two and
                   // the slots after them stay empty.
                   EXPECT_TRUE(c.sessions[1].has_value());
                   EXPECT_FALSE(c.sessions[2].has_value());
                 }},
        ReadCase{"active_session_beyond_slots", R"({"theme":"Dark","active_session":12})",
                 [](const AppConfig& c) { EXPECT_EQ(c.active_session, 12u); }},
        // every one of these makes the whole file unreadable
        ReadCase{"empty_file", "", nullptr},
        ReadCase{"byte_order_mark", "\xEF\xBB\xBF{\"theme\":\"Dark\"}", nullptr},
        ReadCase{"trailing_comma", R"({"theme":"Dark",})", nullptr},
        ReadCase{"text_after_value", R"({"theme":"Dark"} x)", nullptr},
        ReadCase{"nul_after_value", std::string("{\"theme\":\"Dark\"}\0", 17), nullptr},
        ReadCase{"missing_theme", R"({"lang":"En","show_hidden":true})", nullptr},
        ReadCase{"lower_case_variant", R"({"theme":"light"})", nullptr},
        ReadCase{"unit_object_with_value", R"({"theme":{"Light":1}})", nullptr},
        ReadCase{"unit_object_two_keys", R"({"theme":{"Light":null,"Dark":null}})", nullptr},
        ReadCase{"duplicate_key", R"({"theme":"Dark","lang":"Fr","lang":"En"})", nullptr},
        ReadCase{"array_form_too_long", R"(["Dark",[],"/l","/r",false,[1,2],1,[],"List",false,[],null,"Fr",false,1,0])", nullptr},
        ReadCase{"window_size_three", R"({"theme":"Dark","window_size":[1,2,3]})", nullptr},
        ReadCase{"window_size_text", R"({"theme":"Dark","window_size":[1,"2"]})", nullptr},
        ReadCase{"float_beyond_32_bits", R"({"theme":"Dark","font_size":1e39})", nullptr},
        ReadCase{"float_beyond_64_bits", R"({"theme":"Dark","scale":1e400})", nullptr},
        ReadCase{"float_as_text", R"({"theme":"Dark","font_size":"15"})", nullptr},
        ReadCase{"port_too_large", with_fav(R"(["a","Ftp","h",70000,"u","/"])"), nullptr},
        ReadCase{"port_fraction", with_fav(R"(["a","Ftp","h",21.0,"u","/"])"), nullptr},
        ReadCase{"port_negative", with_fav(R"(["a","Ftp","h",-1,"u","/"])"), nullptr},
        ReadCase{"favorite_without_root_path", with_fav(R"({"label":"a","protocol":"Ftp","host":"h","port":21,"username":"u"})"), nullptr},
        ReadCase{"password_as_number", with_fav(R"(["a","Ftp","h",21,"u","/",false,5])"), nullptr},
        ReadCase{"bool_as_number", R"({"theme":"Dark","show_hidden":1})", nullptr},
        ReadCase{"null_where_not_allowed", R"({"theme":"Dark","left_path":null})", nullptr},
        ReadCase{"active_session_negative", R"({"theme":"Dark","active_session":-1})", nullptr},
        ReadCase{"active_session_fraction", R"({"theme":"Dark","active_session":2.5})", nullptr},
        ReadCase{"invalid_utf8", "{\"theme\":\"Dark\",\"left_path\":\"/\xC3\x28\"}", nullptr},
        ReadCase{"overlong_utf8", "{\"theme\":\"Dark\",\"left_path\":\"/\xC0\xAF\"}", nullptr},
        ReadCase{"lone_surrogate", R"({"theme":"Dark","left_path":"/\ud800"})", nullptr},
        ReadCase{"raw_control_character", "{\"theme\":\"Dark\",\"left_path\":\"a\tb\"}", nullptr},
        ReadCase{"leading_zero", R"({"theme":"Dark","font_size":015})", nullptr},
        ReadCase{"session_missing_saved_at", R"({"theme":"Dark","sessions":[{"name":"x","left":[[],0],"right":[[],0],"active_side":"Left","view_mode":"List"}]})", nullptr},
        ReadCase{"nesting_too_deep", "{\"theme\":\"Dark\",\"x\":" + std::string(5000, '[') + std::string(5000, ']') + "}", nullptr}),
    qmtest::case_names([](const ReadCase& c) { return c.name; }));

// ---- writing ----------------------------------------------------------------

TEST_F(ConfigTest, DefaultConfigIsWrittenInTheFixedForm) {
  AppConfig c = default_config();
  auto text = serialize_config(c);
  ASSERT_TRUE(text.has_value()) << text.error();
  std::string h = home().string();
  // Doubled braces are format escapes and {0} is the home folder, used three times.
  std::string expected = fmt::format(R"({{
  "theme": "Dark",
  "favorites": [
    "{0}"
  ],
  "left_path": "{0}",
  "right_path": "{0}",
  "show_hidden": false,
  "window_size": [
    1440.0,
    880.0
  ],
  "font_size": 15.0,
  "remote_favorites": [],
  "view_mode": "List",
  "verify_after_copy": false,
  "sessions": [
    null,
    null,
    null,
    null,
    null,
    null,
    null,
    null,
    null
  ],
  "active_session": null,
  "lang": "Fr",
  "hide_about_on_startup": false,
  "scale": 1.0
}})",
                                     h);
  // A comparison of the whole text, so key order, two-space indentation, ".0" on whole floats,
  // explicit nulls and the absence of a final newline are all part of the form. A new setting has
  // to be added to the expected text too.
  EXPECT_EQ(*text, expected);
}

// Moves each top-level setting away from its default, so one that is lost in writing or reading
// shows up as a difference. A field added to AppConfig should get a non-default value here, or the
// round trip will not notice when it is dropped.
AppConfig full_config() {
  AppConfig c = default_config();
  c.theme = Theme::Light;
  c.favorites = {"/srv/données", "/tmp/a \"quoted\" \\ name"};
  c.left_path = "/home/u/é";
  c.right_path = "/r";
  c.show_hidden = true;
  c.window_size = {1024.5f, 700.0f};
  c.font_size = 14.0f;
  // The label holds a tab and a control byte, neither of which may stand raw in a JSON string.
  c.remote_favorites.push_back({"nas\tbox\x01", RemoteProtocol::WebDav, "nas.local", 443, "me", "/dav", true, "YWJj"});
  c.remote_favorites.push_back({"ftp", RemoteProtocol::Ftp, "h", 21, "u", "/", false, std::nullopt});
  c.view_mode = ViewMode::LargeIcons;
  c.verify_after_copy = true;
  TabSession s;
  s.name = "work";
  s.left.tabs = {{"/a", SortColumn::Modified, SortOrder::Desc, true}, {"/b", SortColumn::Extension, SortOrder::Asc, false}};
  s.left.active = 1;
  s.right.tabs = {{"/c", SortColumn::Name, SortOrder::Asc, false}};
  s.active_side = PaneSide::Right;
  s.view_mode = ViewMode::Icons;
  s.saved_at = "05/01/2026 18:42";
  // A slot in the middle, so the empty ones before it must be written as null for the session to
  // come back at index 4.
  c.sessions[4] = s;
  c.active_session = 4;
  c.lang = Lang::En;
  c.hide_about_on_startup = true;
  // 1.1 has no exact binary form. Written with the digits of a double it would read
  // 1.10000002384..., so this also checks that the text is made from the float.
  c.scale = 1.1f;
  return c;
}

TEST_F(ConfigTest, RoundTripKeepsEverything) {
  AppConfig c = full_config();
  auto text = serialize_config(c);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_NE(text->find(R"("label": "nas\tbox\u0001")"), std::string::npos) << *text;
  EXPECT_NE(text->find(R"("/tmp/a \"quoted\" \\ name")"), std::string::npos);
  // Letters beyond ASCII are written as they are, not escaped. The literal is split because the
  // compiler would otherwise take the "e" after \xa9 as another hex digit.
  EXPECT_NE(text->find("\"/srv/donn\xc3\xa9" "es\""), std::string::npos);
  EXPECT_NE(text->find(R"("scale": 1.1)"), std::string::npos);
  EXPECT_NE(text->find(R"("password_protected": null)"), std::string::npos);
  EXPECT_EQ(text->back(), '}');
  auto back = parse_config(*text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, c);
  // Writing the parsed settings again gives the same text, so a load followed by a save does not
  // alter the file.
  EXPECT_EQ(serialize_config(*back).value(), *text);
}

// A value for the scale and the exact text it must be written as.
struct FloatCase {
  float value;
  const char* text;
};

void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.text; }

class FloatText : public ConfigTest, public ::testing::WithParamInterface<FloatCase> {};

TEST_P(FloatText, IsTheShortestRoundTrip) {
  AppConfig c = default_config();
  c.scale = GetParam().value;
  std::string text = serialize_config(c).value();
  // The newline in the search text marks the end of the number, so "1.1" cannot match the start of
  // a longer one. This relies on scale being the last key, with no comma after it.
  EXPECT_NE(text.find(fmt::format("\"scale\": {}\n", GetParam().text)), std::string::npos) << text;
  // Most of these values are outside what the zoom accepts: read the text back directly.
  const size_t at = text.find("\"scale\": ") + 9;
  float back = 0;
  auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), back);
  ASSERT_EQ(ec, std::errc());
  // from_chars stops at the first character that is not part of the number. Stopping at the
  // newline shows that the whole text was read.
  EXPECT_EQ(std::string_view(end, 1), "\n");
  // Exact equality is intended: the text must lead back to the same float, not to a neighbour.
  EXPECT_EQ(back, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Config, FloatText,
    ::testing::Values(FloatCase{1440.0f, "1440.0"}, FloatCase{15.0f, "15.0"}, FloatCase{1.0f, "1.0"},
                      FloatCase{1.1f, "1.1"}, FloatCase{0.000001f, "0.000001"}, FloatCase{1.5e-7f, "1.5e-7"},
                      FloatCase{1e13f, "1e+13"}, FloatCase{1e12f, "1000000000000.0"},
                      FloatCase{123456.7f, "123456.7"}, FloatCase{0.0f, "0.0"}, FloatCase{-2.5f, "-2.5"},
                      FloatCase{0.1f, "0.1"}, FloatCase{3.4028235e38f, "3.4028235e+38"},
                      FloatCase{1.17549435e-38f, "1.1754944e-38"}, FloatCase{16777216.0f, "16777216.0"}),
    [](const auto& info) {
      std::string name;
      // Test names may not contain a point or a sign, so each gets its own letter: 1.5e-7 becomes
      // 1p5em7 and 1e+13 becomes 1eP13. Separate letters for plus and minus keep the names
      // distinct.
      for (char ch : std::string(info.param.text)) name += ch == '.' ? 'p' : ch == '-' ? 'm' : ch == '+' ? 'P' : ch;
      return name;
    });

TEST_F(ConfigTest, UnwritableValuesFailTheWholeSave) {
  AppConfig bad_path = default_config();
  // The byte FF occurs nowhere in valid UTF-8. A Linux path may hold it all the same, but a JSON
  // text cannot.
  bad_path.favorites.push_back(fs::path("/bad\xff"));
  EXPECT_EQ(serialize_config(bad_path).error(), "path contains invalid UTF-8 characters");
  AppConfig infinite = default_config();
  // JSON has no way to write infinity, so the save is refused rather than storing something the
  // reader would reject.
  infinite.scale = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(serialize_config(infinite).has_value());
}

// ---- the file ---------------------------------------------------------------

TEST_F(ConfigTest, PathsAreInTheConfigFolder) {
  EXPECT_EQ(config_path(), folder() / "config.json");
  EXPECT_EQ(known_hosts_path(), folder() / "known_hosts");
  // The test never makes this folder itself; it comes into being through the path calls above.
  EXPECT_TRUE(fs::is_directory(folder()));
  EXPECT_EQ(home_folder(), home());
}

TEST_F(ConfigTest, NoFileGivesTheDefaults) {
  AppConfig c = load_config();
  EXPECT_EQ(c, default_config());
  EXPECT_EQ(c.favorites, std::vector<fs::path>{home()});
  // Loading without a file only returns the defaults and writes nothing.
  EXPECT_FALSE(fs::exists(config_path()));
}

TEST_F(ConfigTest, SaveThenLoad) {
  AppConfig c = full_config();
  ASSERT_TRUE(save_config(c).has_value());
  EXPECT_EQ(load_config(), c);
  EXPECT_EQ(qmtest::read_file(config_path()), serialize_config(c).value());
  // nothing but the file itself is left in the folder
  size_t entries = 0;
  // Counts whatever is left in the folder; a temporary file that was not renamed or removed would
  // make it two.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(ConfigTest, FailedSaveKeepsThePreviousFile) {
  ASSERT_TRUE(save_config(default_config()).has_value());
  std::string before = qmtest::read_file(config_path());
  AppConfig bad = full_config();
  // C3 opens a two-byte UTF-8 sequence that never gets its second byte, so the settings cannot be
  // turned into text.
  bad.left_path = fs::path("/\xC3");
  auto saved = save_config(bad);
  ASSERT_FALSE(saved.has_value());
  // The earlier file must survive unchanged, which holds only if nothing is cut short or replaced
  // before the new text is complete.
  EXPECT_EQ(qmtest::read_file(config_path()), before);
}

TEST_F(ConfigTest, SaveIntoAnUnusableFolderReportsTheFailure) {
  fs::create_directories(folder().parent_path());
  // A plain file takes the folder's own name. It has to be written before any call to
  // config_path(), which could create the folder first.
  qmtest::write_file(folder(), "a file where the folder should be");
  auto saved = save_config(default_config());
  ASSERT_FALSE(saved.has_value());
  EXPECT_FALSE(saved.error().empty());
}

TEST_F(ConfigTest, SaveReplacesTheTargetOfALink) {
  qmtest::TempDir dotfiles;
  qmtest::write_file(dotfiles / "config.json", "{\"theme\":\"Dark\"}");
  fs::create_directories(folder());
  fs::create_symlink(dotfiles / "config.json", config_path());
  ASSERT_TRUE(save_config(full_config()).has_value());
  // The new text must land in the file the link points to, with the link left in place. Renaming a
  // new file over the link itself would break a setup that keeps its settings elsewhere.
  EXPECT_TRUE(fs::is_symlink(config_path()));
  EXPECT_EQ(parse_config(qmtest::read_file(dotfiles / "config.json")).value(), full_config());
}

struct UnreadableCase {
  const char* name;
  // Receives the path of the settings file and puts something there that cannot be loaded.
  std::function<void(const fs::path&)> make;
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class UnreadableFile : public ConfigTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableFile, IsKeptAsideBeforeTheNextSave) {
  fs::path log_folder = log_dir();
  fs::create_directories(log_folder);
  // The sink is opened before the load, because the warning checked below has to reach the log
  // file.
  log_init_sink(log_folder);
  // Asked for before make runs, since two of the cases write straight to this path and need its
  // folder to exist.
  fs::path path = config_path();
  GetParam().make(path);

  EXPECT_EQ(load_config(), default_config());
  EXPECT_FALSE(fs::exists(path));
  fs::path aside;
  // The name set aside has a varying ending, so it is found by its prefix.
  for (const auto& e : fs::directory_iterator(folder()))
    if (e.path().filename().string().starts_with("config.json.unreadable-")) aside = e.path();
  ASSERT_FALSE(aside.empty());
  std::string log = qmtest::read_file(log_folder / kLogFileName);
  EXPECT_NE(log.find("WARN  [main] Configuration illisible ("), std::string::npos) << log;
  // The warning must name the full path of the kept copy, so the user can find the old settings.
  EXPECT_NE(log.find(aside.string()), std::string::npos) << log;

  ASSERT_TRUE(save_config(default_config()).has_value());
  // The save writes a fresh file under the usual name and must leave the kept copy alone. This
  // holds for the directory case too, where a whole folder was moved out of the way.
  EXPECT_TRUE(fs::exists(aside));
  EXPECT_TRUE(fs::exists(path));
}

INSTANTIATE_TEST_SUITE_P(
    Config, UnreadableFile,
    ::testing::Values(UnreadableCase{"broken_json", [](const fs::path& p) { qmtest::write_file(p, "{\"theme\":"); }},
                      UnreadableCase{"missing_theme",
                                     [](const fs::path& p) { qmtest::write_file(p, R"({"lang":"En"})"); }},
                      UnreadableCase{"a_directory",
                                     [](const fs::path& p) { fs::create_directories(p / "inside"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigTest, WithoutKnownFoldersNothingIsTrustedFromTheWorkingFolder) {
  // A relative HOME does not count as a home folder. With both XDG variables gone as well, there
  // is no usable base and the fallbacks below apply.
  setenv("HOME", "relative-home", 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_STATE_HOME");
  // The settings then fall back to a relative name in the working folder.
  EXPECT_EQ(config_path(), fs::path("quillmoor_config.json"));
  EXPECT_EQ(home_folder(), fs::path("."));
  fs::path hosts = known_hosts_path();
  // The known hosts file does not follow the settings there: its fallback is an absolute path.
  EXPECT_TRUE(hosts.is_absolute()) << hosts;
  EXPECT_EQ(hosts.filename(), "quillmoor_known_hosts");
  struct stat st {};
  ASSERT_EQ(::stat(hosts.parent_path().c_str(), &st), 0);
  // Only the owner may enter, list or change the folder that holds it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace quillmoor
