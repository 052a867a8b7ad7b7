/*
 * Checks how the shell turns argument words into a start path and a file to view, and what it
 * derives for the window, the embedded image and the version text. For a command line case the
 * fixture fills a temporary folder, resolve() turns the row's words into real paths, and both
 * finders get the same list. The other tests don't use that folder.
 */
#include <gtest/gtest.h>

#include "shell/app_image.h"
#include "shell/app_main.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// Argument words: "@file", "@folder", "@image", "@missing", "@link" (to the
// folder) and "@dangling" stand for paths in a temporary folder.
struct ArgsCase {
  const char* name;
  std::vector<std::string> args;
  std::optional<std::string> start;  // the word expected as start path
  std::optional<std::string> view;   // the word expected as file to view
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the type's namespace;
// failures then show the case name.
void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public ::testing::TestWithParam<ArgsCase> {
 protected:
  void SetUp() override {
    qmtest::write_file(dir_ / "notes.txt", "x");
    qmtest::write_file(dir_ / "photo.png", "x");
    fs::create_directories(dir_ / "Data");
    fs::create_directory_symlink(dir_ / "Data", dir_ / "link");
    // "gone" is never created, so the link itself exists but leads nowhere.
    fs::create_symlink(dir_ / "gone", dir_ / "dangling");
  }
  // Words without a match come back unchanged, so options such as --view reach the finders as
  // written.
  std::string resolve(const std::string& word) const {
    if (word == "@file") return (dir_ / "notes.txt").string();
    if (word == "@image") return (dir_ / "photo.png").string();
    if (word == "@folder") return (dir_ / "Data").string();
    if (word == "@missing") return (dir_ / "nothing").string();
    if (word == "@link") return (dir_ / "link").string();
    if (word == "@dangling") return (dir_ / "dangling").string();
    return word;
  }
  qmtest::TempDir dir_;
};

TEST_P(CommandLine, PicksTheStartPathAndTheFileToView) {
  std::vector<std::string> args;
  for (const auto& a : GetParam().args) args.push_back(resolve(a));
  auto start = find_path_argument(args);
  auto view = find_view_file(args);
  if (GetParam().start) {
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(*start, fs::path(resolve(*GetParam().start)));
  } else {
    // The streamed text is evaluated only when the check fails, which is just when start holds a
    // value to dereference.
    EXPECT_FALSE(start.has_value()) << *start;
  }
  if (GetParam().view) {
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(*view, fs::path(resolve(*GetParam().view)));
  } else {
    EXPECT_FALSE(view.has_value()) << *view;
  }
}

// The two results are independent: for --view @missing @file there is no file to view, yet the
// path search goes on to notes.txt. The case names become test names, so they must be unique and
// keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    AppMain, CommandLine,
    ::testing::Values(
        ArgsCase{"nothing", {}, std::nullopt, std::nullopt},
        ArgsCase{"first_existing_wins", {"@missing", "@folder", "@file"}, "@folder", std::nullopt},
        ArgsCase{"view_alone", {"--view"}, std::nullopt, std::nullopt},
        ArgsCase{"view_a_folder", {"--view", "@folder"}, "@folder", std::nullopt},
        ArgsCase{"view_a_file_is_also_the_start_path", {"--view", "@image"}, "@image", "@image"},
        ArgsCase{"upper_case_view_is_an_argument", {"--VIEW", "@image"}, "@image", std::nullopt},
        ArgsCase{"view_a_missing_file", {"--view", "@missing", "@file"}, "@file", std::nullopt},
        ArgsCase{"only_the_first_view_counts", {"--view", "@file", "--view", "@image"}, "@file", "@file"},
        ArgsCase{"other_options_name_nothing", {"--help", "@file"}, "@file", std::nullopt},
        ArgsCase{"a_link_counts_by_its_target", {"@dangling", "@link"}, "@link", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowOptions, SizeFromTheConfigurationNeverBelowTheMinimum) {
  struct Case {
    std::array<float, 2> configured, expected;
  };
  // Width and height are raised separately: {1000, 300} keeps its width and only the height
  // becomes 480.
  for (const Case& c : {Case{{1440, 880}, {1440, 880}}, Case{{500, 300}, {760, 480}}, Case{{1000, 300}, {1000, 480}}}) {
    AppConfig config = default_config();
    config.window_size = c.configured;
    WindowOptions o = main_window_options(config, std::nullopt);
    EXPECT_EQ(o.width, c.expected[0]);
    EXPECT_EQ(o.height, c.expected[1]);
    EXPECT_EQ(o.title, "Quillmoor");
    EXPECT_EQ(o.min_width, 760);
    EXPECT_EQ(o.min_height, 480);
    EXPECT_TRUE(o.resizable);
  }
}

// The window's first fonts are baked while it opens, at the configured size
// and zoom.
TEST(WindowOptions, CarryTheFontSizeAndZoomOfTheFirstFrame) {
  AppConfig config = default_config();
  config.font_size = 17;
  // 1.5 is exact in binary, so the equality check below needs no tolerance.
  config.scale = 1.5f;
  WindowOptions o = main_window_options(config, std::nullopt);
  ASSERT_TRUE(o.first_fonts.has_value());
  EXPECT_EQ(o.first_fonts->font_size, 17);
  EXPECT_EQ(o.first_fonts->scale, 1.5f);
}

TEST(AppImage, DecodesToA256SquareWithTransparentCorners) {
  auto image = decode_embedded_image();
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 256u);
  EXPECT_EQ(image->height, 256u);
  // Four bytes per pixel make 262144; ASSERT is needed because the next lines index into the
  // buffer.
  ASSERT_EQ(image->pixels.size(), 256u * 256u * 4u);
  EXPECT_EQ(image->pixels[3], 0);                         // top-left corner
  // Row 128, column 128 is pixel 32896, so its alpha is byte 131584 + 3 = 131587.
  EXPECT_EQ(image->pixels[(128 * 256 + 128) * 4 + 3], 255);  // centre
}

// The build's own version (the project's VERSION), not a copy of it.
TEST(Version, NamesTheProductAndTheBuildsVersion) { EXPECT_EQ(version_text(), "Quillmoor v" QM_VERSION); }

}  // namespace
}  // namespace quillmoor
