// The Convert / resize dialog: its state and texts, and its outcome when
// drawn headless and clicked.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <stb_image_write.h>

#include <string>
#include <vector>

#include "app/convert_dialog/convert_dialog_window.h"
#include "app_language.h"
#include "kit_headless.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// Opens the dialog with no folder offered by another pane, so a test built on this starts only
// from the settings it passes in.
ConvertDialogState dialog_for(std::vector<fs::path> paths, ConvertDialogSettings settings = {}) {
  return convert_dialog_state(std::move(paths), settings, std::nullopt);
}

// The other pane's folder only fills in an empty folder text. The destination stays next to each
// image, so the folder has no effect until the user picks that destination, which is why the
// options at the end carry no output folder.
TEST(ConvertDialogState, FirstOpeningTakesTheOtherPanesFolderButNotItsDestination) {
  qmtest::EnglishTexts english;
  ConvertDialogState s = convert_dialog_state({"/p/a.jpg"}, ConvertDialogSettings{}, fs::path("/other/folder"));
  EXPECT_EQ(s.settings.folder_text, "/other/folder");
  EXPECT_EQ(s.settings.destination, ConvertDestination::NextToEachImage);
  EXPECT_EQ(s.settings.output_format, ConvertFormat::Jpeg);
  EXPECT_EQ(s.settings.quality, 90);
  EXPECT_EQ(s.settings.resize_mode, ResizeMode::Original);
  EXPECT_EQ(s.settings.exists_policy, ExistsPolicy::Rename);
  // a folder typed before wins over the other pane
  ConvertDialogSettings typed;
  typed.folder_text = "/mine";
  EXPECT_EQ(convert_dialog_state({"/p/a.jpg"}, typed, fs::path("/other")).settings.folder_text, "/mine");
  // a folder whose name is not UTF-8 keeps its bytes, never a U+FFFD stand-in
  EXPECT_EQ(convert_dialog_state({"/p/a.jpg"}, {}, fs::path("/caf\xE9")).settings.folder_text, "/caf\xE9");
  // the options of the start settings: next to the image, no folder
  EXPECT_FALSE(convert_options_of(s.settings).output_folder);
}

// One settings object goes through all seven modes with only resize_mode changing, so a conversion
// that cleared or overwrote another mode's value would make a later row of the table fail.
TEST(ConvertDialogState, ResizeModesGiveTheirRuleAndKeepEveryValue) {
  ConvertDialogSettings s;
  s.percent = 25;
  s.target_width = 800;
  s.target_height = 600;
  s.target_longest_side = 1000;
  const std::vector<std::pair<ResizeMode, ResizeSpec>> want = {
      {ResizeMode::Original, ResizeSpec::original()},       {ResizeMode::Percent, ResizeSpec::by_percent(25)},
      {ResizeMode::FitBox, ResizeSpec::fit_box(800, 600)},  {ResizeMode::Width, ResizeSpec::width(800)},
      {ResizeMode::Height, ResizeSpec::height(600)},        {ResizeMode::LongestSide, ResizeSpec::longest_side(1000)},
      {ResizeMode::Exact, ResizeSpec::exact(800, 600)}};
  for (auto [mode, expected] : want) {
    s.resize_mode = mode;
    const ResizeSpec got = resize_spec_of(s);
    EXPECT_EQ(int(got.kind), int(expected.kind));
    EXPECT_EQ(got.a, expected.a);
    EXPECT_EQ(got.b, expected.b);
    // The percentage is compared for the Percent mode alone; for the other kinds the test makes no
    // demand on that field.
    if (mode == ResizeMode::Percent) {
      EXPECT_EQ(got.percent, 25);
    }
  }
}

// The target size in the preview comes from the real dimensions of the first file, so this test
// needs an actual JPEG on disk, unlike those that pass made-up paths.
TEST(ConvertDialogState, PreviewShowsTheOutputNameAndTheTargetSize) {
  qmtest::EnglishTexts english;
  qmtest::TempDir dir;
  std::vector<uint8_t> px(size_t(4000) * 3, 0);
  // 4000 x 3000 as the header says; the pixels do not matter to the preview
  ASSERT_TRUE(stbi_write_jpg((dir / "big.jpg").c_str(), 4000, 3000, 1, std::vector<uint8_t>(4000 * 3000).data(), 50));
  ConvertDialogSettings settings;
  settings.resize_mode = ResizeMode::FitBox;
  settings.name_suffix = "_web";
  ConvertDialogState s = dialog_for({dir / "big.jpg"}, settings);
  ASSERT_TRUE(s.first_image_size);
  // The box sides are the defaults of the settings. Both sides shrink by the same factor, 1440 /
  // 4000 = 1080 / 3000 = 0.36, so the 4:3 shape is kept. The suffix goes between the stem and the
  // extension.
  EXPECT_EQ(convert_preview_line(s), "Output: big_web.jpg   4000 x 3000 \u2192 1440 x 1080");
  // an unreadable first file: the name alone
  ConvertDialogSettings same;
  same.output_format = ConvertFormat::SameAsSource;
  // photo.heic is never written to the folder, so no size can be read and the preview has to do
  // without the dimensions.
  ConvertDialogState heic = dialog_for({dir / "photo.heic"}, same);
  EXPECT_FALSE(heic.first_image_size);
  // Same-as-source does not mean the same extension for every source: a .heic input is announced
  // as .png.
  EXPECT_EQ(convert_preview_line(heic), "Output: photo.png");
}

// The state is built once, before either language is set, and then asked for its texts in both.
// The texts must therefore be made when asked for and not be stored in the state.
TEST(ConvertDialogState, ThreeFilesInBothLanguages) {
  ConvertDialogState s = dialog_for({"/a/1.jpg", "/a/2.jpg", "/a/3.jpg"});
  {
    qmtest::EnglishTexts english;
    EXPECT_EQ(convert_dialog_subtitle(s), "3 images");
    EXPECT_EQ(convert_button_label(s), "Convert 3 images");
  }
  qmtest::ScopedAppLanguage french(0);
  // The subtitle reads the same in both languages, so only the button label tells them apart. With
  // a single file the label drops the number.
  EXPECT_EQ(convert_dialog_subtitle(s), "3 images");
  EXPECT_EQ(convert_button_label(s), "Convertir 3 images");
  EXPECT_EQ(convert_button_label(dialog_for({"/a/1.jpg"})), "Convertir");
}

// --- drawn headless ---------------------------------------------------------------

class ConvertDialogWindow : public ::testing::Test {
 protected:
  // Draws one frame and returns its result. Each call also refreshes the shared shown member, so a
  // test must read it before drawing again if it wants the values of this frame.
  ConvertDialogFrame draw(ConvertDialogState& state, bool escape = false) {
    ConvertDialogFrame out;
    kit.frame([&] { out = image_convert_dialog_window(state, current_palette(), escape, &shown); });
    return out;
  }
  // Presses and releases the mouse over the Convert button; the release frame's result.
  ConvertDialogFrame click_convert(ConvertDialogState& state, bool escape = false) {
    // The window sizes itself in its first frame: the buttons settle in the second.
    draw(state);
    draw(state);
    ConvertDialogFrame last;
    kit.click(qmtest::centre(shown.convert_min, shown.convert_max), [&] {
      ConvertDialogFrame f = image_convert_dialog_window(state, current_palette(), escape, &shown);
      const bool ended = !std::holds_alternative<convert_dialog_result::StillOpen>(f.result);
      // Only a frame that ends the dialog is kept. If none does, as with a greyed Convert button,
      // the caller gets the default-constructed frame, which the tests read as StillOpen.
      if (ended) last = std::move(f);
      return ended;
    });
    return last;
  }
  // Members are constructed in this order and destroyed in reverse, so the English texts are in
  // place before the kit exists and outlast it.
  qmtest::EnglishTexts english;
  qmtest::KitContext kit;
  ConvertDialogShown shown;
};

TEST_F(ConvertDialogWindow, ConvertGivesThePathsAndTheAssembledOptions) {
  ConvertDialogSettings settings;
  settings.output_format = ConvertFormat::WebP;
  settings.destination = ConvertDestination::InFolder;
  settings.folder_text = "  /out/web  ";
  settings.resize_mode = ResizeMode::LongestSide;
  settings.target_longest_side = 1600;
  settings.name_suffix = "_s";
  settings.exists_policy = ExistsPolicy::Skip;
  ConvertDialogState state = dialog_for({"/p/a.png", "/p/b.png"}, settings);
  ConvertDialogFrame frame = click_convert(state);
  auto* confirmed = std::get_if<convert_dialog_result::Confirmed>(&frame.result);
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(confirmed->paths, (std::vector<fs::path>{"/p/a.png", "/p/b.png"}));
  EXPECT_EQ(confirmed->options.output_format, ConvertFormat::WebP);
  // The spaces around the typed folder are trimmed: "  /out/web  " arrives as "/out/web".
  EXPECT_EQ(confirmed->options.output_folder, fs::path("/out/web"));
  EXPECT_EQ(confirmed->options.resize.kind, ResizeSpec::Kind::LongestSide);
  EXPECT_EQ(confirmed->options.resize.a, 1600u);
  EXPECT_EQ(confirmed->options.name_suffix, "_s");
  EXPECT_EQ(confirmed->options.exists_policy, ExistsPolicy::Skip);
  EXPECT_EQ(shown.convert_label, "Convert 2 images");
  EXPECT_TRUE(shown.webp_note_shown);
  EXPECT_FALSE(shown.quality_enabled);
  EXPECT_TRUE(shown.size_values_shown);
}

TEST_F(ConvertDialogWindow, AFolderOfSpacesGreysConvertUntilSomethingIsTyped) {
  ConvertDialogSettings settings;
  settings.destination = ConvertDestination::InFolder;
  settings.folder_text = "   ";
  ConvertDialogState state = dialog_for({"/p/a.png"}, settings);
  ConvertDialogFrame frame = click_convert(state);
  EXPECT_TRUE(std::holds_alternative<convert_dialog_result::StillOpen>(frame.result));
  EXPECT_FALSE(shown.convert_enabled);
  // The same state carries on after the refused click, with the text changed directly instead of
  // typed. One character besides spaces is enough to enable Convert, and the folder arrives as
  // "x".
  state.settings.folder_text = "  x";
  frame = click_convert(state);
  EXPECT_TRUE(shown.convert_enabled);
  ASSERT_TRUE(std::holds_alternative<convert_dialog_result::Confirmed>(frame.result));
  EXPECT_EQ(std::get<convert_dialog_result::Confirmed>(frame.result).options.output_folder, fs::path("x"));
}

TEST_F(ConvertDialogWindow, EscapeCancelsEvenWhenConvertIsClickedInTheSameFrame) {
  ConvertDialogState state = dialog_for({"/p/a.png"});
  // Escape is passed in every frame that click_convert draws, also in the two settling ones, whose
  // results it drops. The result checked here comes from the frames of the click itself.
  ConvertDialogFrame frame = click_convert(state, true);
  EXPECT_TRUE(std::holds_alternative<convert_dialog_result::Cancelled>(frame.result));
}

TEST_F(ConvertDialogWindow, EscapeWithAListOpenClosesTheListOnly) {
  ConvertDialogState state = dialog_for({"/p/a.png"});
  draw(state);
  draw(state);
  // The window can only be found by name once it has been drawn. Its position and size bound the
  // scan below, which clicks at 60 % of the width, every 6 pixels downwards, until a list opens.
  ImGuiWindow* w = ImGui::FindWindowByName("##image_convert_dialog");
  ASSERT_TRUE(w);
  // With both flags set, ImGui ignores the id and reports whether any popup is open at any level.
  const auto any_popup = [] { return ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); };
  // The first list from the top is the format's.
  for (float y = w->Pos.y + 4; y < w->Pos.y + w->Size.y && !any_popup(); y += 6)
    kit.click(ImVec2(w->Pos.x + w->Size.x * 0.6f, y), [&] {
      (void)image_convert_dialog_window(state, current_palette(), false, &shown);
      return false;
    });
  // The scan must have opened a list before going on: with none open, the first Escape would
  // cancel the dialog and the next check would fail for the wrong reason.
  ASSERT_TRUE(any_popup()) << "no list opened";
  EXPECT_TRUE(std::holds_alternative<convert_dialog_result::StillOpen>(draw(state, true).result))
      << "Escape with the list open cancelled the dialog";
  // A frame without Escape comes between the two presses, so the list's closing is checked before
  // the second Escape, which now reaches the dialog itself.
  draw(state);
  EXPECT_FALSE(any_popup()) << "the list is still open";
  EXPECT_TRUE(std::holds_alternative<convert_dialog_result::Cancelled>(draw(state, true).result));
}

TEST_F(ConvertDialogWindow, CancelButtonCancels) {
  ConvertDialogState state = dialog_for({"/p/a.png"});
  draw(state);
  draw(state);
  ConvertDialogFrame last;
  kit.click(qmtest::centre(shown.cancel_min, shown.cancel_max), [&] {
    ConvertDialogFrame f = image_convert_dialog_window(state, current_palette(), false, &shown);
    const bool ended = !std::holds_alternative<convert_dialog_result::StillOpen>(f.result);
    if (ended) last = std::move(f);
    return ended;
  });
  EXPECT_TRUE(std::holds_alternative<convert_dialog_result::Cancelled>(last.result));
}

TEST_F(ConvertDialogWindow, OriginalSizeHidesTheValuesAndTheyComeBack) {
  ConvertDialogSettings settings;
  settings.resize_mode = ResizeMode::Width;
  settings.target_width = 777;
  ConvertDialogState state = dialog_for({"/p/a.png"}, settings);
  draw(state);
  EXPECT_TRUE(shown.size_values_shown);
  // Only the mode is changed between the draws. The width of 777 must survive while its field is
  // hidden, so that switching back shows the value the user had.
  state.settings.resize_mode = ResizeMode::Original;
  draw(state);
  EXPECT_FALSE(shown.size_values_shown);
  state.settings.resize_mode = ResizeMode::Width;
  draw(state);
  EXPECT_TRUE(shown.size_values_shown);
  EXPECT_EQ(state.settings.target_width, 777u);
}

TEST_F(ConvertDialogWindow, QualityIsLiveForJpegAvifAndOriginalFormatOnly) {
  ConvertDialogState state = dialog_for({"/p/a.png"});
  // Goes through every format value below the count, so a newly added format is expected to have
  // quality greyed and no WebP note until the condition below is extended.
  for (uint8_t v = 0; v < kConvertFormatCount; ++v) {
    state.settings.output_format = static_cast<ConvertFormat>(v);
    draw(state);
    const bool want = v == 0 || v == uint8_t(ConvertFormat::Jpeg) || v == uint8_t(ConvertFormat::Avif);
    EXPECT_EQ(shown.quality_enabled, want) << convert_format_label(state.settings.output_format);
    EXPECT_EQ(shown.webp_note_shown, v == uint8_t(ConvertFormat::WebP));
  }
}

// At 200 % in the smallest main window the dialog stays inside it, and its
// Convert button is in view or the dialog scrolls to it.
TEST_F(ConvertDialogWindow, FitsTheSmallestWindowAtTheLargestZoom) {
  kit.install(Theme::Dark, 15, 2.0f);
  ImGui::GetIO().DisplaySize = ImVec2(760, 480);
  ConvertDialogState state = dialog_for({"/p/a.png", "/p/b.png"});
  // The dialog sizes itself while being drawn, so several frames pass before its position and size
  // are checked.
  for (int i = 0; i < 4; ++i) draw(state);
  ImGuiWindow* w = ImGui::FindWindowByName("##image_convert_dialog");
  ASSERT_NE(w, nullptr);
  EXPECT_GE(w->Pos.x, 0);
  EXPECT_GE(w->Pos.y, 0);
  EXPECT_LE(w->Pos.x + w->Size.x, 760);
  EXPECT_LE(w->Pos.y + w->Size.y, 480);
  // Convert may lie below the window's bottom edge, but then the window must be able to scroll.
  // With the bottom at 480 and the button ending at 520, for example, a ScrollMax.y of 0 would
  // fail.
  if (shown.convert_max.y > w->Pos.y + w->Size.y) {
    EXPECT_GT(w->ScrollMax.y, 0) << "Convert is out of reach";
  }
}

}  // namespace
}  // namespace quillmoor
