/*
 * Drives the modal dialogs frame by frame in a headless ImGui context and checks what they hand
 * back, what they draw and how they fit the display. The fixture holds the open dialog; each pass
 * draws it into a DialogFrame and gives both to finish_dialog_frame, which may return an action
 * and may close or replace the dialog. A new dialog needs a few frames before it is clicked or
 * typed into, because focus and window sizes settle after the first one. Derived fixtures repeat
 * the layout checks at several zooms and display sizes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string_view>

#include <imgui_internal.h>

#include "test_keys.h"
#include "app/actions/about.h"
#include "app_language.h"
#include "app/actions/batch_rename_dialog.h"
#include "app/actions/dialogs.h"
#include "app/actions/shortcuts_window.h"
#include "chrome/shortcuts_help.h"
#include "actions/file_actions.h"
#include "kit_headless.h"
#include "submitted_items.h"
#include "text/lang.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

using namespace qmtest::keys;

// Shared host for the dialog tests. kit is a member, so its ImGui context already exists when
// SetUp reaches for GetIO, and language_ stands before it, so the language is set before the
// context is built and let go after it.
struct DialogHost : ::testing::Test {
  qmtest::ScopedAppLanguage language_{1};
  qmtest::KitContext kit;
  AppConfig config;
  std::optional<ModalDialog> dialog;

  void SetUp() override {
    ImGuiIO& io = ImGui::GetIO();
    // Ties ImGui's logical keys to the indices that key() sets in KeysDown. A test that presses
    // another special key needs its mapping here too, or the widgets will not notice it.
    io.KeyMap[ImGuiKey_Enter] = kEnter;
    io.KeyMap[ImGuiKey_End] = kEnd;
    io.KeyMap[ImGuiKey_Escape] = kEscape;
  }
  // One frame of the host; the outcome as show_dialogs returns it.
  std::optional<DialogAction> run(DialogFrame* seen = nullptr) {
    // With no dialog open, no ImGui frame is run at all; finish_dialog_frame then gets a default
    // DialogFrame.
    DialogFrame frame;
    if (dialog) kit.frame([&] { draw_dialog_window(*dialog, frame, config); });
    // Copied before finish_dialog_frame receives the frame, so the caller sees the buttons as they
    // were drawn.
    if (seen) *seen = frame;
    return finish_dialog_frame(dialog, frame);
  }
  // Lets focus requests and automatic sizes take effect. An outcome here is a failure, but ASSERT
  // leaves just this function: the calling test goes on.
  void settle() {
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(run());
  }
  // Holds the key down for one frame. The release is noticed in the next frame drawn, so pressing
  // the same key twice needs a frame in between, which settle() provides. An outcome ends up in
  // `last`.
  void key(int index) {
    ImGui::GetIO().KeysDown[index] = true;
    run_checked();
    ImGui::GetIO().KeysDown[index] = false;
  }
  // Keeps the latest outcome that was not empty; later frames without one do not clear it.
  std::optional<DialogAction> last;
  void run_checked() {
    auto outcome = run();
    if (outcome) last = outcome;
  }
  // Clicks the footer button `label` as the window drew it.
  std::optional<DialogAction> click(const std::string& label) {
    settle();
    // One more frame after settling records where the buttons finally are; places taken from the
    // first frames could be out of date by the time of the click.
    DialogFrame seen;
    EXPECT_FALSE(run(&seen));
    const DialogButtonPlace* place = nullptr;
    for (const auto& b : seen.buttons)
      if (b.label == label) place = &b;
    // An empty result is also what a successful cancel gives, so a missing button has to be
    // reported as a failure of its own.
    if (!place) {
      ADD_FAILURE() << "no button " << label;
      return std::nullopt;
    }
    kit.move_mouse(ImVec2((place->min_x + place->max_x) / 2, (place->min_y + place->max_y) / 2));
    // Three frames make one click: hover with the button up, press, release. An ImGui button fires
    // on release by default, so the first two must give nothing and the third carries the outcome.
    kit.press(false);
    EXPECT_FALSE(run());
    kit.press(true);
    EXPECT_FALSE(run());
    kit.press(false);
    auto outcome = run();
    // Parks the pointer far outside, so that it does not hover over whatever the next frame draws.
    kit.move_mouse(ImVec2(-1000, -1000));
    return outcome;
  }
};

// The dialog does not refuse an empty name: it closes and passes "" on, which leaves the check to
// whoever carries out the action.
TEST_F(DialogHost, CreateWithEmptyFieldHandsOverTheEmptyName) {
  dialog = dialog::NewFolder{"", PaneSide::Right, {}};
  auto outcome = click("confirm");
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(*outcome == DialogAction(action::CreateFolder{PaneSide::Right, ""}));
  EXPECT_FALSE(dialog);
}

TEST_F(DialogHost, CancelClosesWithoutOutcome) {
  dialog = dialog::NewFile{"new_file.txt", PaneSide::Left, true, {}};
  EXPECT_FALSE(click("cancel"));
  EXPECT_FALSE(dialog);
}

TEST_F(DialogHost, EnterConfirmsOnlyOnceTheFieldHasTheFocusAndEscapeDoesNothing) {
  dialog = dialog::NewFolder{"  spaced ", PaneSide::Left, {}};
  key(kEnter);  // first frame: the focus request has not taken effect yet
  EXPECT_FALSE(last);
  EXPECT_TRUE(dialog);
  settle();
  // Escape must leave the dialog open. The frames after it also let its release be noticed before
  // Enter is pressed.
  key(kEscape);
  EXPECT_TRUE(dialog);
  settle();
  key(kEnter);
  ASSERT_TRUE(last);
  // The blanks around the name go out untrimmed.
  EXPECT_TRUE(*last == DialogAction(action::CreateFolder{PaneSide::Left, "  spaced "}));
  EXPECT_FALSE(dialog);
}

// Escape reaches no dialog field: what was typed stays, and Enter then confirms it.
TEST_F(DialogHost, EscapeKeepsWhatWasTypedInTheField) {
  dialog = dialog::NewFolder{"New folder", PaneSide::Left, {}};
  settle();
  // End drops any selection the field opened with and puts the caret last, so X is appended
  // instead of replacing the text.
  key(kEnd);
  ImGui::GetIO().AddInputCharacter('X');
  run_checked();
  ASSERT_EQ(std::get<dialog::NewFolder>(*dialog).name, "New folderX");
  key(kEscape);
  settle();
  EXPECT_EQ(std::get<dialog::NewFolder>(*dialog).name, "New folderX");
  // Typed without another click or End: landing right after the X shows that Escape took neither
  // the focus nor the caret from the field.
  ImGui::GetIO().AddInputCharacter('Y');
  run_checked();
  key(kEnter);
  ASSERT_TRUE(last);
  EXPECT_TRUE(*last == DialogAction(action::CreateFolder{PaneSide::Left, "New folderXY"}));
}

TEST_F(DialogHost, RenameKeepsAnEmojiTheUserDidNotTouch) {
  qmtest::TempDir dir;
  // The literal is split because a hex escape swallows every hex digit after it: the b would be
  // read as part of \x80.
  const std::string emoji_name = "a\xF0\x9F\x98\x80" "b.txt";
  std::ofstream(dir / emoji_name) << "content";
  Tab tab(dir.path());
  tab.toggle_selection(dir / emoji_name);
  // Records error texts and ignores the other calls, so the test can tell that the rename reported
  // no problem.
  struct NoSink : FileActionSink {
    std::vector<std::string> errors;
    void report_error(std::string, std::string t) override { errors.push_back(t); }
    void set_status(std::string) override {}
    void focus_entry(PaneSide, const fs::path&) override {}
    void start_edit_file(PaneSide, const fs::path&) override {}
  } sink;
  ask_rename(tab, PaneSide::Left, dialog, sink);
  ASSERT_TRUE(dialog);
  settle();
  key(kEnd);
  ImGui::GetIO().AddInputCharacter('X');
  run_checked();
  EXPECT_EQ(std::get<dialog::Rename>(*dialog).name, emoji_name + "X");
  key(kEnter);
  ASSERT_TRUE(last);
  const auto& rename = std::get<action::Rename>(*last);
  EXPECT_EQ(rename.name, emoji_name + "X");
  OperationsQueue queue;
  Journal journal;
  FileActionEnv env{queue, journal, sink, false, false, {}};
  // The dialog merely returns the action. Carrying it out here, with a real queue and journal,
  // shows that the name with the emoji also works on disk.
  rename_outcome(tab, PaneSide::Left, rename.old, rename.name, env);
  EXPECT_TRUE(sink.errors.empty());
  EXPECT_TRUE(fs::exists(dir / (emoji_name + "X")));
}

// The paths, the side and the flag must come out as they went in. For a drop, both buttons give a
// DropAnswer and differ in is_move: true for move, false for copy.
TEST_F(DialogHost, DeleteAndDropConfirmations) {
  dialog = dialog::ConfirmDelete{{"/a", "/b"}, PaneSide::Right, false};
  auto outcome = click("confirm");
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(*outcome == DialogAction(action::Delete{PaneSide::Right, false, {"/a", "/b"}}));

  dialog = dialog::ConfirmDrop{{"/x/report.txt"}, "/dest"};
  outcome = click("move");
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(*outcome == DialogAction(action::DropAnswer{true, {"/x/report.txt"}, "/dest"}));

  dialog = dialog::ConfirmDrop{{"/x/report.txt"}, "/dest"};
  outcome = click("copy");
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(std::get<action::DropAnswer>(*outcome).is_move);

  dialog = dialog::ConfirmDelete{{"/a"}, PaneSide::Left, true};
  EXPECT_FALSE(click("cancel"));
  EXPECT_FALSE(dialog);
}

TEST_F(DialogHost, MessagePropertiesCloseWithoutOutcome) {
  dialog = dialog::Message{"Title", "line one\nline two"};
  EXPECT_FALSE(click("ok"));
  EXPECT_FALSE(dialog);
  dialog = dialog::Properties{{"/a/f"}, 0, 1, 0};
  EXPECT_FALSE(click("close"));
  EXPECT_FALSE(dialog);
}

// Replacing is not an outcome: the click returns nothing and `dialog` stays set, but now holds
// About, which the second click closes.
TEST_F(DialogHost, ShortcutsAboutReplacesTheWindow) {
  ImGui::GetIO().DisplaySize = ImVec2(1000, 1400);  // every row fits
  dialog = dialog::Shortcuts{};
  EXPECT_FALSE(click("about"));
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(std::holds_alternative<dialog::About>(*dialog));
  EXPECT_FALSE(click("close"));
  EXPECT_FALSE(dialog);
}

// All forty rows are drawn, the viewers' keys among them.
TEST_F(DialogHost, ShortcutsWindowListsEveryRowWithTheViewerKeys) {
  ImGui::GetIO().DisplaySize = ImVec2(1000, 1400);  // every row fits
  dialog = dialog::Shortcuts{};
  settle();
  DialogFrame frame;
  // The log of what the frame rendered goes out through the clipboard.
  kit.frame([&] {
    // Logging has to start before the window is drawn and finish within the same frame, since
    // LogFinish is what puts the text on the clipboard. This frame bypasses run(), so whatever the
    // dialog asks for in it is dropped.
    ImGui::LogToClipboard();
    draw_dialog_window(*dialog, frame, config);
    ImGui::LogFinish();
  });
  // The clipboard text can be null, which std::string must not be built from.
  const char* clipboard = ImGui::GetClipboardText();
  const std::string drawn = clipboard ? clipboard : "";
  const std::vector<ShortcutHelpLine> rows = shortcut_help_table(Lang::En);
  ASSERT_EQ(rows.size(), 40u);
  // Each key and each text is searched for in the whole log, so this proves that they are drawn,
  // not that they share a row.
  for (const ShortcutHelpLine& row : rows) {
    EXPECT_NE(drawn.find(row.key), std::string::npos) << row.key;
    EXPECT_NE(drawn.find(row.text), std::string::npos) << row.text;
  }
  for (const char* viewer : {"Viewer: previous/next image or page, video -/+ 5 s", "Video: always on top",
                             "Space / F11 / Escape"})
    EXPECT_NE(drawn.find(viewer), std::string::npos) << viewer;
}

TEST_F(DialogHost, SessionNameConfirms) {
  dialog = dialog::SessionName{"", 2, false, {}};
  auto outcome = click("confirm");
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(*outcome == DialogAction(action::Session{false, 2, ""}));
}

// Needs no ImGui frame, as the rows are plain data. The component names are searched for
// substrings, so a longer name containing one of them fails as well.
TEST(AboutRows, OnlyWhatThisBuildShips) {
  const auto rows = shipped_licence_rows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().component, "Quillmoor");
  for (const auto& row : rows) {
    EXPECT_EQ(row.component.find("Vulkan"), std::string::npos);
    EXPECT_EQ(row.component.find("PDFium"), std::string::npos);
    EXPECT_EQ(row.component.find("DLL"), std::string::npos);
  }
  EXPECT_TRUE(online_licence_rows().empty());
  const std::string version = about_version_line();
  // rfind from position 0 can match at the very start alone, so this is a prefix test; together
  // with the two dots it accepts a form like v1.2.3.
  EXPECT_EQ(version.rfind("v", 0), 0u);
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2);
}

}  // namespace
}  // namespace quillmoor

namespace quillmoor {
namespace {

// At a large zoom in a small window a dialog stays inside the window, and
// what does not fit scrolls: the footer's buttons can always be reached.
struct FitCase {
  float zoom;
  ImVec2 display;
};

// Adds a parameter to the dialog host. Its TEST_P bodies run once for each value in the
// INSTANTIATE_TEST_SUITE_P further down.
class DialogFitsTheWindow : public DialogHost, public ::testing::WithParamInterface<FitCase> {};

// Finds the dialog drawn in the latest frame, or null. ImGui takes a window's identity from the
// ### part on, so the visible title may change. Child windows carry their parent's name and match
// too, but ImGui lists parents before children, so the first match is the dialog itself.
ImGuiWindow* shown_dialog_window() {
  for (ImGuiWindow* w : GImGui->Windows)
    if (w->Active && std::string_view(w->Name).find("###qm_dialog_") != std::string_view::npos) return w;
  return nullptr;
}

TEST_P(DialogFitsTheWindow, AboutShortcutsAndALongMessage) {
  ImGui::GetIO().DisplaySize = GetParam().display;
  // The About dialog first opens at 100 %; the zoom then changes under it.
  dialog = dialog::About{};
  settle();
  kit.install(Theme::Dark, 15.0f, GetParam().zoom);
  // The message has a run of 2000 letters with no space to break at, the hardest case for keeping
  // the text within the width.
  const std::vector<ModalDialog> dialogs = {
      dialog::About{}, dialog::Shortcuts{},
      dialog::Message{"Cannot copy", std::string(40, 'x') + "\n" + std::string(2000, 'y')}};
  for (const ModalDialog& shown : dialogs) {
    dialog = shown;
    settle();
    DialogFrame seen;
    ASSERT_FALSE(run(&seen));
    ImGuiWindow* w = shown_dialog_window();
    ASSERT_NE(w, nullptr) << dialog->index();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    EXPECT_GE(w->Pos.x, 0) << dialog->index();
    EXPECT_GE(w->Pos.y, 0) << dialog->index();
    EXPECT_LE(w->Pos.x + w->Size.x, display.x) << dialog->index();
    EXPECT_LE(w->Pos.y + w->Size.y, display.y) << dialog->index();
    // Nothing is cut at the right: the widest line fits the window.
    EXPECT_LE(w->ContentSizeIdeal.x, w->ContentRegionRect.GetWidth() + 1) << dialog->index();
    // Every button drawn in view, or the window scrolls to the rest.
    for (const auto& b : seen.buttons)
      if (b.max_y > w->Pos.y + w->Size.y) {
        // A button below the lower edge is accepted just when the window has a scroll range to
        // reach it.
        EXPECT_GT(w->ScrollMax.y, 0) << dialog->index() << " " << b.label;
      }
    // Closes the dialog and gives finish_dialog_frame a pass without one before the next is
    // opened.
    dialog.reset();
    run();
  }
}

// Whether a glyph of `font` was drawn this frame in any window: a glyph's
// top-left corner in the atlas belongs to it alone.
bool drew_glyph(ImFont* font, ImWchar c) {
  // The lookup without fallback gives null for a character the font lacks, so it counts as not
  // drawn instead of matching the replacement glyph. The exact comparison of floats works because
  // ImGui copies the glyph's corner into the vertex unchanged.
  const ImFontGlyph* g = font ? font->FindGlyphNoFallback(c) : nullptr;
  if (!g) return false;
  for (const ImGuiWindow* w : GImGui->Windows)
    if (w->Active)
      for (const ImDrawVert& v : w->DrawList->VtxBuffer)
        if (v.uv.x == g->U0 && v.uv.y == g->V0) return true;
  return false;
}

TEST_F(DialogHost, AboutDrawsItsWarningTitleAndLicenceHeadingsInBold) {
  dialog = dialog::About{};
  settle();
  ASSERT_FALSE(run());
  // Each font size has glyphs of its own in the atlas, so the fonts must be looked up at the very
  // sizes the dialog draws with.
  const float body = text_style(TextStyle::Body, ui_font_size()).size;
  const float small = text_style(TextStyle::Small, ui_font_size()).size;
  EXPECT_TRUE(drew_glyph(kit_font(FontFamily::GeistSansSemiBold, body), 'E'));   // "Experimental software…"
  EXPECT_TRUE(drew_glyph(kit_font(FontFamily::GeistSansSemiBold, body), 'L'));   // "Licences"
  EXPECT_TRUE(drew_glyph(kit_font(FontFamily::GeistSansSemiBold, small), 'S'));  // "Shipped with the application"
  // Rules out a heading in the regular face. A new body text in that face with a capital L would
  // fail here as well.
  EXPECT_FALSE(drew_glyph(kit_font(FontFamily::Proportional, body), 'L'));
}

// The licences box is at most 150 points high, and no higher than its rows:
// no empty band between the closing note and the separator below.
TEST_F(DialogHost, AboutLicencesBoxIsAsHighAsItsRowsAtMost150Points) {
  ImGui::GetIO().DisplaySize = ImVec2(1400, 1000);  // the body does not scroll
  dialog = dialog::About{};
  settle();
  ASSERT_FALSE(run());
  const ImGuiWindow* box = nullptr;
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->WasActive && std::string_view(w->Name).find("##licences") != std::string_view::npos) box = w;
  ASSERT_NE(box, nullptr) << "no licences box";
  EXPECT_LE(box->Size.y, 150 * ui_zoom() + 0.5f);
  // Taken with the limit above, the rows themselves must fit: at zoom 1 the box is at most 150.5
  // high, so its content may reach about 152.5.
  EXPECT_NEAR(box->Size.y, box->ContentSize.y, 2.0f);
}

TEST_F(DialogHost, DropNamesItsDestinationInBold) {
  // Q occurs in the destination and not in the source path, so a bold Q points to the destination.
  dialog = dialog::ConfirmDrop{{"/x/report.txt"}, "/QQ"};
  settle();
  ASSERT_FALSE(run());
  const float body = text_style(TextStyle::Body, ui_font_size()).size;
  EXPECT_TRUE(drew_glyph(kit_font(FontFamily::GeistSansSemiBold, body), 'Q'));
  EXPECT_FALSE(drew_glyph(text_style_font(TextStyle::Heading), 'Q'));
}

// Dividing by the zoom gives the room in points: 760 x 480 leaves about 507 x 320 at 1.5 and just
// 380 x 240 at 2.
INSTANTIATE_TEST_SUITE_P(Zooms, DialogFitsTheWindow,
                         ::testing::Values(FitCase{1.5f, {1280, 800}}, FitCase{1.5f, {760, 480}},
                                           FitCase{2.0f, {760, 480}}),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace quillmoor

namespace quillmoor {
namespace {

// The Keyboard shortcuts window at the smallest and the default main window,
// at 100 % and 200 %: the window itself never scrolls (its title stays) and
// Close and About are drawn whole inside it; the table scrolls instead.
class ShortcutsFooterStays : public DialogHost, public ::testing::WithParamInterface<FitCase> {};

TEST_P(ShortcutsFooterStays, CloseAndAboutWholeInView) {
  ImGui::GetIO().DisplaySize = GetParam().display;
  kit.install(Theme::Dark, 15.0f, GetParam().zoom);
  dialog = dialog::Shortcuts{};
  settle();
  DialogFrame seen;
  ASSERT_FALSE(run(&seen));
  ImGuiWindow* w = shown_dialog_window();
  ASSERT_NE(w, nullptr);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  EXPECT_GE(w->Pos.y, 0);
  EXPECT_LE(w->Pos.y + w->Size.y, display.y);
  // No scroll range at all is allowed here, unlike in the fit test above, where scrolling to a
  // button is enough.
  EXPECT_EQ(w->ScrollMax.y, 0) << "the window scrolls its title out";
  ASSERT_EQ(seen.buttons.size(), 2u);
  for (const auto& b : seen.buttons) {
    EXPECT_GE(b.min_y, w->Pos.y) << b.label;
    // The buttons must also clear the padding at the bottom; the extra 1 allows for rounding.
    EXPECT_LE(b.max_y, w->Pos.y + w->Size.y - w->WindowPadding.y + 1) << b.label;
    EXPECT_GE(b.min_x, w->Pos.x) << b.label;
    EXPECT_LE(b.max_x, w->Pos.x + w->Size.x) << b.label;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ShortcutsFooterStays,
                         ::testing::Values(FitCase{1.0f, {1440, 880}}, FitCase{2.0f, {1440, 880}},
                                           FitCase{1.0f, {760, 480}}, FitCase{2.0f, {760, 480}}),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace quillmoor

namespace quillmoor {
namespace {

// Minimum widths and the batch rename's first size are points: they follow the zoom.
class DialogWidthsFollowTheZoom : public DialogHost, public ::testing::WithParamInterface<float> {};

TEST_P(DialogWidthsFollowTheZoom, MinimumWidthsAndTheBatchRenameSize) {
  const float z = GetParam();
  kit.install(Theme::Dark, 15.0f, z);
  // Large enough that the display does not limit the sizes: the batch rename at zoom 2 wants at
  // least 1280 x 1080.
  ImGui::GetIO().DisplaySize = ImVec2(2400, 1600);
  struct Case {
    ModalDialog dialog;
    // In points, and measured on the content without the window's padding: New folder at zoom 2
    // needs 320 * 2 = 640, less 1 for rounding.
    float min_width;
  };
  BatchRenameState batch;
  batch.paths = {"/x/a.txt"};
  const std::vector<Case> cases = {{dialog::NewFolder{"n", PaneSide::Left, {}}, 320},
                                   {dialog::Rename{"/x/a", "a", PaneSide::Left, {}}, 360},
                                   {dialog::ConfirmDelete{{"/x/a"}, PaneSide::Left, false}, 380},
                                   {dialog::Properties{{"/x/a"}, 1, 0, 3}, 360},
                                   {dialog::Shortcuts{}, 420},
                                   {dialog::BatchRename{batch, {}}, 600}};
  for (const Case& c : cases) {
    dialog = c.dialog;
    settle();
    ASSERT_FALSE(run());
    ImGuiWindow* w = shown_dialog_window();
    ASSERT_NE(w, nullptr) << dialog->index();
    EXPECT_GE(w->ContentRegionRect.GetWidth() + 1, c.min_width * z) << dialog->index();
    if (std::holds_alternative<dialog::BatchRename>(c.dialog)) {
      // At least 640, and wider when its numbering row needs it whole.
      EXPECT_GE(w->Size.x + 1, 640 * z) << "batch rename width";
      EXPECT_NEAR(w->Size.x, batch_rename_first_width(), 1) << "batch rename width";
      EXPECT_NEAR(w->Size.y, 540 * z, 1) << "batch rename height";
    }
    dialog.reset();
    run();
  }
}

// A dialog left open through a zoom out narrows with its content.
TEST_F(DialogHost, AnOpenDialogNarrowsAfterAZoomOut) {
  ImGui::GetIO().DisplaySize = ImVec2(2400, 1600);
  const std::vector<ModalDialog> cases = {dialog::NewFolder{"n", PaneSide::Left, {}},
                                          dialog::Rename{"/x/a", "a", PaneSide::Left, {}},
                                          dialog::ConfirmDelete{{"/x/a"}, PaneSide::Left, false},
                                          dialog::ConfirmDrop{{"/x/a", "/x/b"}, "/y"},
                                          dialog::Message{"Cannot copy", "/x/a : Permission denied"},
                                          dialog::Properties{{"/x/a"}, 1, 0, 3}, dialog::About{}};
  for (const ModalDialog& c : cases) {
    SCOPED_TRACE(c.index());
    kit.install(Theme::Dark, 15.0f, 2.0f);
    dialog = c;
    settle();
    ImGuiWindow* w = shown_dialog_window();
    ASSERT_NE(w, nullptr);
    const float zoomed = w->Size.x;
    kit.install(Theme::Dark, 15.0f, 1.0f);
    settle();
    // The same window object must still be shown, or the two widths would belong to different
    // windows and prove nothing about narrowing.
    ASSERT_EQ(shown_dialog_window(), w);
    // Halving the zoom should roughly halve the width; 0.6 leaves some slack. A window 800 wide
    // must end up below 480.
    EXPECT_LT(w->Size.x, zoomed * 0.6f) << zoomed << " then " << w->Size.x;
    dialog.reset();
    run();
  }
}

INSTANTIATE_TEST_SUITE_P(Zooms, DialogWidthsFollowTheZoom, ::testing::Values(1.0f, 2.0f),
                         [](const auto& info) { return std::to_string(info.index); });


// The batch rename window ignores Escape: a number typed into Start, Step or
// Digits stays when it is pressed (the field put back its old value).
TEST_F(DialogHost, BatchRenameNumberFieldsKeepWhatWasTypedOnEscape) {
  ImGui::GetIO().DisplaySize = ImVec2(1600, 1200);
  struct Field {
    const char* id;
    // A pointer to member lets one loop set up and check all three fields.
    int64_t BatchRenameState::*value;
    int64_t expected;  // the old value with a 7 typed after it
  };
  for (const Field& f : {Field{"##start", &BatchRenameState::start, 17}, Field{"##step", &BatchRenameState::step, 27},
                         Field{"##digits", &BatchRenameState::digits, 8}}) {
    SCOPED_TRACE(f.id);
    BatchRenameState batch;
    batch.paths = {"/x/a.txt"};
    batch.numbering = true;
    batch.start = 1;
    batch.step = 2;
    batch.digits = 1;  // 17 typed: 8, the largest
    dialog = dialog::BatchRename{batch, {}};
    settle();
    ImGuiWindow* w = shown_dialog_window();
    ASSERT_NE(w, nullptr);
    // The field lies in the dialog or in a window inside it (its scroll body).
    ImRect rect;
    // An ImGui id depends on the window it was made in, so the label is hashed again in each
    // item's own window. If nothing matches, rect keeps its zero width and the assertion below
    // stops the test.
    for (const qmtest::SubmittedItem& item : qmtest::submitted_items())
      if (item.window->RootWindow == w->RootWindow && item.window->GetID(f.id) == item.id) rect = item.rect;
    ASSERT_GT(rect.GetWidth(), 0);
    kit.move_mouse(ImVec2(rect.Min.x + 4, rect.GetCenter().y));
    kit.press(true);
    run_checked();
    kit.press(false);
    run_checked();
    kit.move_mouse(ImVec2(-1000, -1000));
    // The click put the caret near the left edge; End moves it behind the old digits, so 1 becomes
    // 17 and not 71.
    key(kEnd);
    ImGui::GetIO().AddInputCharacter('7');
    run_checked();
    key(kEscape);
    // Gives the field several frames after Escape in which a restored old value would show up in
    // the state.
    settle();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(std::get<dialog::BatchRename>(*dialog).state.*f.value, f.expected);
    dialog.reset();
    run();
  }
}

}  // namespace
}  // namespace quillmoor
