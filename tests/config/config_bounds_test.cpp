// Every number of the settings file has a range the program can work with,
// and a file past the reader's bounds is set aside like any unreadable one.
#include <gtest/gtest.h>

#include <cmath>
#include <fmt/format.h>
#include <functional>
#include <vector>

#include "config/config.h"
#include "diagnostics/log.h"
#include "scoped_log.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// One number of the settings file with its accepted ends and the nearest refused values. They are
// kept as text because some, such as 18446744073709551616, do not fit the type the field is read
// into.
struct NumericField {
  const char* name;      // what the log must name
  const char* lowest;    // both ends accepted
  const char* highest;
  const char* below;     // just outside
  const char* above;
  std::function<std::string(const std::string&)> file;  // a file holding the value
  // A double serves fields of every type here; the largest 64-bit value is rounded by it, which is
  // why the test compares as float.
  std::function<double(const AppConfig&)> read_back;
};

// Nine significant digits are enough to tell any two floats apart. The float just above 40 prints
// as 40.0000038; with six digits it would print as 40 and be accepted.
std::string float_text(float f) { return fmt::format("{:.9g}", f); }

const std::string kFavorite = R"({"label":"a","protocol":"Ftp","host":"h","port":%,"username":"u","root_path":"/"})";
// Fills in the first '%' only. The pattern must hold one, as replace throws when find returns
// npos.
std::string put(std::string pattern, const std::string& value) { return pattern.replace(pattern.find('%'), 1, value); }

std::vector<NumericField> numeric_fields() {
  // These strings are static because the table keeps bare pointers from c_str(), which must
  // outlive this call. Each nextafter moves one float step past a limit, towards 0 for the lower
  // end and towards 1e9 for the upper.
  static const std::string font_below = float_text(std::nextafter(kFontSizeRange.lowest, 0.0f));
  static const std::string font_above = float_text(std::nextafter(kFontSizeRange.highest, 1e9f));
  static const std::string scale_below = float_text(std::nextafter(kScaleRange.lowest, 0.0f));
  static const std::string scale_above = float_text(std::nextafter(kScaleRange.highest, 1e9f));
  static const std::string side_below = float_text(std::nextafter(kWindowSideRange.lowest, 0.0f));
  static const std::string side_above = float_text(std::nextafter(kWindowSideRange.highest, 1e9f));
  const std::string session =
      R"({"theme":"Dark","sessions":[{"name":"s","left":{"tabs":[],"active":%},"right":[[],0],)"
      R"("active_side":"Left","view_mode":"List","saved_at":"x"}]})";
  return {
      {"font_size", "6", "40", font_below.c_str(), font_above.c_str(),
       [](const std::string& v) { return put(R"({"theme":"Dark","font_size":%})", v); },
       [](const AppConfig& c) { return c.font_size; }},
      {"scale", "0.1", "10", scale_below.c_str(), scale_above.c_str(),
       [](const std::string& v) { return put(R"({"theme":"Dark","scale":%})", v); },
       [](const AppConfig& c) { return c.scale; }},
      {"window_size[0]", "1", "16384", side_below.c_str(), side_above.c_str(),
       [](const std::string& v) { return put(R"({"theme":"Dark","window_size":[%,800]})", v); },
       [](const AppConfig& c) { return c.window_size[0]; }},
      {"window_size[1]", "1", "16384", side_below.c_str(), side_above.c_str(),
       [](const std::string& v) { return put(R"({"theme":"Dark","window_size":[800,%]})", v); },
       [](const AppConfig& c) { return c.window_size[1]; }},
      {"port", "0", "65535", "-1", "65536",
       [](const std::string& v) { return R"({"theme":"Dark","remote_favorites":[)" + put(kFavorite, v) + "]}"; },
       [](const AppConfig& c) { return c.remote_favorites.at(0).port; }},
      {"active_session", "0", "18446744073709551615", "-1", "18446744073709551616",
       [](const std::string& v) { return put(R"({"theme":"Dark","active_session":%})", v); },
       [](const AppConfig& c) { return double(c.active_session.value()); }},
      {"active", "0", "18446744073709551615", "-1", "18446744073709551616",
       [session](const std::string& v) { return put(session, v); },
       [](const AppConfig& c) { return double(c.sessions.at(0)->left.active); }},
  };
}

// home_ is declared first, so it is built before log_ and destroyed after it.
class ConfigBounds : public ::testing::Test {
 protected:
  qmtest::IsolatedHome home_;
  qmtest::ScopedLog log_;

  // Loads `text` as the settings file; returns what was logged, empty when
  // the file was read.
  std::string load_refused(const std::string& text) {
    fs::path dir = log_dir();
    fs::create_directories(dir);
    // Removed before the sink is opened, so the text returned at the end belongs to this load
    // alone and not to the value tried before.
    fs::remove(dir / kLogFileName);
    log_init_sink(dir);
    fs::path path = config_path();
    qmtest::write_file(path, text);
    AppConfig c = load_config();
    if (fs::exists(path)) return {};  // read: nothing set aside
    EXPECT_TRUE(fs::exists(dir / kLogFileName));
    EXPECT_EQ(c, default_config());
    bool aside = false;
    for (const auto& e : fs::directory_iterator(path.parent_path())) {
      if (!e.path().filename().string().starts_with("config.json.unreadable-")) continue;
      EXPECT_EQ(qmtest::read_file(e.path()), text) << "the user's file must be kept as it was";
      // Cleared so that the next call with another text finds only its own copy; a leftover would
      // fail the content check above.
      fs::remove(e.path());
      aside = true;
    }
    EXPECT_TRUE(aside);
    return qmtest::read_file(dir / kLogFileName);
  }
};

TEST_F(ConfigBounds, EveryNumberOutsideItsRangeSetsTheFileAsideAndNamesTheField) {
  for (const NumericField& f : numeric_fields()) {
    SCOPED_TRACE(f.name);
    for (const char* good : {f.lowest, f.highest}) {
      auto parsed = parse_config(f.file(good));
      ASSERT_TRUE(parsed.has_value()) << good << ": " << parsed.error();
      EXPECT_FLOAT_EQ(float(f.read_back(*parsed)), float(std::stod(good))) << good;
    }
    // Fields whose range starts at 0 accept "0", so it joins the bad values only for the font
    // size, the scale and the window sides.
    const bool zero_accepted = std::stod(f.lowest) <= 0.0;
    // Besides the nearest neighbours, 1e30 is far out of range yet still a finite double, while
    // 1e999 and -1e999 are beyond what a double can hold.
    std::vector<std::string> bad = {f.below, f.above, "-15", "1e30", "1e999", "-1e999"};
    if (!zero_accepted) bad.push_back("0");
    for (const std::string& value : bad) {
      std::string log = load_refused(f.file(value));
      ASSERT_FALSE(log.empty()) << value << " was accepted";
      EXPECT_NE(log.find("Configuration illisible ("), std::string::npos) << log;
      EXPECT_NE(log.find(f.name), std::string::npos) << value << ": " << log;
    }
  }
}

TEST_F(ConfigBounds, FilesPastTheReadersBoundsAreSetAside) {
  // One byte over the limit, used both as a value and as a key.
  const std::string long_text(kConfigMaxTextBytes + 1, 'a');
  struct Case {
    const char* name;
    std::string text;
    const char* logged;
  };
  // The expected message tells which bound was hit. In huge_file the filler alone is
  // kConfigMaxBytes long, so the JSON around it takes the file over; its string is too long as
  // well, yet the file size is what gets reported. long_number is a 1 followed by
  // kConfigMaxTextBytes zeros, one character too many. deep_nesting has balanced brackets, so only
  // the depth of 200 inside the object is at fault.
  const Case cases[] = {
      {"huge_file", R"({"theme":"Dark","x":")" + std::string(kConfigMaxBytes, 'a') + R"("})", "File too large"},
      {"long_string", R"({"theme":"Dark","left_path":")" + long_text + R"("})", "string too long"},
      {"long_key", R"({"theme":"Dark",")" + long_text + R"(":1})", "string too long"},
      {"long_number", R"({"theme":"Dark","font_size":1)" + std::string(kConfigMaxTextBytes, '0') + "}", "number too long"},
      {"deep_nesting", "{\"theme\":\"Dark\",\"x\":" + std::string(200, '[') + std::string(200, ']') + "}",
       "nesting too deep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log = load_refused(c.text);
    ASSERT_FALSE(log.empty()) << "accepted";
    EXPECT_NE(log.find(c.logged), std::string::npos) << log.substr(0, 400);
  }
  // The longest text accepted still reads.
  auto longest = parse_config(R"({"theme":"Dark","left_path":")" + std::string(kConfigMaxTextBytes, 'a') + R"("})");
  // A string of exactly kConfigMaxTextBytes passes, so the limit is inclusive, and the size check
  // below shows that nothing was cut off.
  ASSERT_TRUE(longest.has_value()) << longest.error();
  EXPECT_EQ(longest->left_path.native().size(), kConfigMaxTextBytes);
}

}  // namespace
}  // namespace quillmoor
