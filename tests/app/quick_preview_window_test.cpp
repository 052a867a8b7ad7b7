// The quick preview through AppState::update headless: F3, the window's Edit
// and close buttons, Escape; and the hover preview's tooltip content.
#include <gtest/gtest.h>

#include <imgui_internal.h>
#include <stb_image_write.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <thread>

#include "app/app_state/app_state.h"
#include "headless_app.h"
#include "languages.h"
#include "app/chrome/quick_preview.h"
#include "kit_headless.h"
#include "text/lang.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

// Drives the quick preview through whole application frames with keys and mouse clicks, then tests
// the hover preview and its helpers without an application. Tests find what was drawn by name in a
// ShownControls list, which the application fixture clears and refills for each frame and the
// hover fixture returns anew. Pointers from a lookup lead into that list, so they must be used
// before it is refilled. Pictures arrive from loader threads, so tests that need one poll and
// redraw until the expected control appears.
const ShownControl* find_shown(const ShownControls& shown, std::string_view name) {
  for (const ShownControl& c : shown)
    if (c.name == name) return &c;
  return nullptr;
}

void write_png(const fs::path& path, int w, int h) {
  std::vector<uint8_t> px(size_t(w) * h * 4, 180);
  // The last argument is the row length in bytes: four channels with no padding. A failed
  // assertion leaves only this helper, and the calling test runs on.
  ASSERT_NE(stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4), 0);
}

// The loader's jobs run on their own threads: ask again until `done`.
bool eventually(const std::function<bool()>& done) {
  // Waits for at least five seconds in total before giving up (500 tries, 10 ms apart). The
  // callback must itself poll the loader and draw, since nothing else here moves the work forward.
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class QuickPreviewWindow : public qmtest::HeadlessAppTest {
 protected:
  // The files are written before the application starts. A test that adds files later has to
  // navigate again before cursor_on can find them.
  void SetUp() override {
    for (const char* name : {"left/sub", "right"}) fs::create_directories(root() / name);
    qmtest::write_file(root() / "left/notes.txt", "abc");
    qmtest::write_file(root() / "left/other.txt", "def");
    qmtest::write_file(root() / "left/report.docx", "PK");
    start_app();
    app_->shown_controls = &shown_;
  }
  // shown_ belongs to this class and is destroyed before the inherited members, so the application
  // must let go of the pointer first.
  void TearDown() override { app_->shown_controls = nullptr; }

  // Runs one frame with the given key presses. The input is emptied afterwards, so a press reaches
  // one frame only and later draws, such as those of click_shown, do not repeat it.
  void frame(std::vector<PressedKey> presses = {}) {
    shown_.clear();
    gui_->input = FrameInput{std::move(presses), {}};
    kit_.frame([&] { draw_app(); });
    gui_->input = FrameInput{};
  }
  void draw_app() {
    app_->update(*gui_);
    // The order matters: the window raised last is topmost and gets the mouse, so the preview is
    // raised after the main window. It is found by the end of its name because the title in front
    // varies.
    if (ImGuiWindow* w = ImGui::FindWindowByName("##main")) ImGui::BringWindowToDisplayFront(w);
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (std::string_view(w->Name).ends_with("###quick_preview")) ImGui::BringWindowToDisplayFront(w);
  }
  // An unknown name leaves the cursor where it was, and the assertion then reports it.
  void cursor_on(std::string_view name) {
    Tab& tab = app_->active_tab(PaneSide::Left);
    for (size_t i = 0; i < tab.entries.size(); ++i)
      if (tab.entries[i].name == name) tab.cursor = i;
    ASSERT_EQ(tab.entries[tab.cursor].name, name);
  }
  // Needs any earlier preview to be closed first. On return shown_ holds the controls of the last
  // of the three frames, ready for find_shown or click_shown.
  void open_on(std::string_view name) {
    cursor_on(name);
    frame({{Key::F3, Mods{}}});
    ASSERT_TRUE(app_->quick_preview);
    frame();  // the window appears
    frame();  // and is laid out at its size
  }
  void click_shown(std::string_view name) {
    const ShownControl* c = find_shown(shown_, name);
    ASSERT_NE(c, nullptr) << name;
    // The point is worked out before the click, because the callback clears shown_ and c points
    // into it.
    ImVec2 at = qmtest::centre(c->min, c->max);
    kit_.click(at, [&] {
      shown_.clear();
      draw_app();
      return false;
    });
  }

  ShownControls shown_;
};

TEST_F(QuickPreviewWindow, F3WithTwoSelectedOrOnAFolderChangesNothing) {
  Tab& tab = app_->active_tab(PaneSide::Left);
  tab.toggle_selection(root() / "left/notes.txt");
  tab.toggle_selection(root() / "left/other.txt");
  frame({{Key::F3, Mods{}}});
  EXPECT_FALSE(app_->quick_preview);
  // Without a selection, the next two cases depend on the cursor alone.
  tab.clear_selection();
  cursor_on("sub");
  frame({{Key::F3, Mods{}}});
  EXPECT_FALSE(app_->quick_preview);
  cursor_on("..");
  frame({{Key::F3, Mods{}}});
  EXPECT_FALSE(app_->quick_preview);
}

TEST_F(QuickPreviewWindow, F3OnATextFileShowsItWithEditAndClose) {
  open_on("notes.txt");
  EXPECT_TRUE(path_equal(app_->quick_preview->path, root() / "left/notes.txt"));
  ASSERT_TRUE(std::holds_alternative<quick_content::Text>(app_->quick_preview->content));
  EXPECT_EQ(std::get<quick_content::Text>(app_->quick_preview->content).text, "abc");
  EXPECT_NE(find_shown(shown_, "notes.txt"), nullptr);
  EXPECT_NE(find_shown(shown_, "3 B"), nullptr);
  EXPECT_NE(find_shown(shown_, "text"), nullptr);
  EXPECT_NE(find_shown(shown_, "x"), nullptr);
  const ShownControl* edit = find_shown(shown_, "Edit");
  ASSERT_NE(edit, nullptr);
  const ShownControl* close = find_shown(shown_, "x");
  EXPECT_LT(edit->max.x, close->min.x);  // Edit sits left of the close button
  // The place is read before the next frame() clears the list that edit points into.
  kit_.move_mouse(qmtest::centre(edit->min, edit->max));
  frame();
  frame();
  EXPECT_NE(find_shown(shown_, "Edit (F4)"), nullptr);
}

TEST_F(QuickPreviewWindow, NoEditButtonForOtherKinds) {
  open_on("report.docx");
  EXPECT_NE(find_shown(shown_, "x"), nullptr);
  EXPECT_EQ(find_shown(shown_, "Edit"), nullptr);
  EXPECT_NE(find_shown(shown_, "Preview unavailable (missing renderer, unrecognized format, or no thumbnail handler "
                               "installed for this file type)."),
            nullptr);
}

TEST_F(QuickPreviewWindow, EditClosesThePreviewAndStartsTheEditor) {
  open_on("notes.txt");
  click_shown("Edit");
  EXPECT_FALSE(app_->quick_preview);
  ASSERT_TRUE(app_->editor);
  EXPECT_EQ(app_->editor->doc.file_name, "notes.txt");
}

TEST_F(QuickPreviewWindow, CloseButtonClosesIt) {
  open_on("notes.txt");
  click_shown("x");
  EXPECT_FALSE(app_->quick_preview);
  EXPECT_FALSE(app_->status);
}

TEST_F(QuickPreviewWindow, EscapeClosesOnlyThePreviewAndF5DoesNothingMeanwhile) {
  Tab& tab = app_->active_tab(PaneSide::Left);
  // The filter shows whether Escape also reached the pane, and "t" still matches notes.txt.
  tab.filter = "t";
  tab.filter_active = true;
  open_on("notes.txt");
  frame({{Key::F5, Mods{}}});
  EXPECT_TRUE(app_->quick_preview);
  EXPECT_TRUE(app_->operations.operations.empty());
  frame({{Key::Escape, Mods{}}});
  EXPECT_FALSE(app_->quick_preview);
  EXPECT_EQ(tab.filter, "t");  // the pane's Escape did not run as well
  EXPECT_TRUE(tab.filter_active);
}

TEST_F(QuickPreviewWindow, PicturesLoadFittedOrSayTheyCannot) {
  write_png(root() / "left/photo.png", 800, 400);
  qmtest::write_file(root() / "left/broken.png", "not a picture");
  // Reads the folder again, so that the two files just written are among the entries.
  app_->active_tab(PaneSide::Left).navigate(false);
  open_on("photo.png");
  ASSERT_TRUE(eventually([&] {
    app_->thumb_loader.poll();
    frame();
    return find_shown(shown_, "picture") != nullptr;
  }));
  const ShownControl* picture = find_shown(shown_, "picture");
  const float w = picture->max.x - picture->min.x, h = picture->max.y - picture->min.y;
  // The source is 800 x 400, hence 2; the tolerance leaves room for rounded sides.
  EXPECT_NEAR(w / h, 2.0f, 0.02f);  // proportions kept
  EXPECT_EQ(find_shown(shown_, "Edit"), nullptr);

  frame({{Key::Escape, Mods{}}});  // F3 is not taken while a preview is open
  ASSERT_FALSE(app_->quick_preview);
  open_on("broken.png");
  EXPECT_TRUE(eventually([&] {
    app_->thumb_loader.poll();
    frame();
    return find_shown(shown_, "Cannot load this picture.") != nullptr;
  }));
  EXPECT_EQ(find_shown(shown_, "picture"), nullptr);
}

// The hover tooltip on its own, in a bare kit context.
class HoverPreview : public testing::Test {
 protected:
  qmtest::ScopedLanguages languages_{Lang::En};
  // Size and date are what the caller passes, not what the file has, so a test can show 1023 bytes
  // for an empty file.
  FileEntry entry(const std::string& name, std::optional<FileTime> modified = std::nullopt, uint64_t size = 0) {
    FileEntry e;
    e.name = name;
    e.path = dir / name;
    e.extension = file_name_extension(e.path);
    e.size = size;
    e.modified = modified;
    return e;
  }
  // hover_preview draws only the contents, so the tooltip window is opened and closed around it
  // here.
  ShownControls hover(const FileEntry& e, ThumbLoader* thumbs = nullptr) {
    ShownControls shown;
    kit.frame([&] {
      ImGui::BeginTooltip();
      hover_preview(cache, e, thumbs, &shown);
      ImGui::EndTooltip();
    });
    return shown;
  }
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  PreviewCache cache;
};

TEST_F(HoverPreview, MovingFromAToBAndBackReadsAAgain) {
  qmtest::write_file(dir / "a.txt", "alpha");
  qmtest::write_file(dir / "b.txt", "beta");
  hover(entry("a.txt"));
  qmtest::write_file(dir / "a.txt", "changed");
  hover(entry("a.txt"));
  EXPECT_EQ(std::get<PreviewText>(cache.entry->second).text, "alpha");  // still cached
  hover(entry("b.txt"));
  EXPECT_EQ(std::get<PreviewText>(cache.entry->second).text, "beta");
  hover(entry("a.txt"));
  EXPECT_EQ(std::get<PreviewText>(cache.entry->second).text, "changed");
}

TEST_F(HoverPreview, NameBodyAndSizeLine) {
  qmtest::write_file(dir / "empty.txt", "");
  ShownControls shown = hover(entry("empty.txt", std::nullopt, 1023));
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].name, "empty.txt");
  EXPECT_EQ(shown[1].name, "No preview available.");
  EXPECT_EQ(shown[2].name, "1023 B");  // no date: only the size
}

TEST_F(HoverPreview, PictureWithoutLoaderIsUnavailable) {
  ShownControls shown = hover(entry("photo.png", std::nullopt, 2048));
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1].name, "Preview unavailable for this file.");
  // Units step by 1024, so 2048 bytes are exactly 2 kB.
  EXPECT_EQ(shown[2].name, "2 kB");
}

// The loader's first answer for a new picture is always "not yet".
TEST_F(HoverPreview, NewPictureShowsLoading) {
  qmtest::write_file(dir / "broken.png", "not a png");
  ThumbLoader loader;
  ShownControls shown = hover(entry("broken.png"), &loader);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[1].name, "Loading...");
}

TEST_F(HoverPreview, PictureFromTheLoaderFitsOrFails) {
  write_png(dir / "wide.png", 900, 300);
  qmtest::write_file(dir / "broken.png", "not a png");
  ThumbLoader loader;
  ShownControls shown;
  ASSERT_TRUE(eventually([&] {
    loader.poll();
    shown = hover(entry("wide.png"), &loader);
    return find_shown(shown, "picture") != nullptr;
  }));
  // Its sides are read before the next hover replaces the list it points into.
  const ShownControl* picture = find_shown(shown, "picture");
  // 900 x 300 is limited by its width: 300 / 900 is smaller than 240 / 300, so both sides shrink
  // to a third, giving 300 x 100.
  EXPECT_NEAR(picture->max.x - picture->min.x, 300.0f, 1.0f);  // within 300 x 240
  EXPECT_NEAR(picture->max.y - picture->min.y, 100.0f, 1.0f);
  EXPECT_TRUE(eventually([&] {
    loader.poll();
    shown = hover(entry("broken.png"), &loader);
    return find_shown(shown, "Preview unavailable for this file.") != nullptr;
  }));
}

TEST_F(HoverPreview, TooltipIsThreeHundredFortyWide) {
  // One unbroken word of 2000 letters would stretch the tooltip far beyond its width if nothing
  // held it.
  qmtest::write_file(dir / "w.txt", std::string(2000, 'w'));
  hover(entry("w.txt"));
  hover(entry("w.txt"));  // the size measured in one frame is the window's in the next
  ImGuiWindow* tip = nullptr;
  // ImGui adds a number to the names of its tooltip windows, so only the start is compared.
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (std::string_view(w->Name).starts_with("##Tooltip")) tip = w;
  ASSERT_NE(tip, nullptr);
  EXPECT_NEAR(tip->ContentSize.x, 340.0f, 1.0f);
}

TEST(HoverSizeLine, SizeThenDateWhenKnown) {
  // The line shows local time, so the zone is fixed to make the expected texts hold on every
  // machine.
  qmtest::ScopedTimeZone zone("UTC");
  EXPECT_EQ(hover_size_line(1'572'864, std::nullopt), "1.50 MB");
  EXPECT_EQ(hover_size_line(1024, std::nullopt), "1 kB");
  EXPECT_EQ(hover_size_line(0, file_time_from_unix(0, 0)), "0 B  -  01/01/1970 00:00");
  // Times before the epoch count backwards: -90 seconds is 23:58:30 on the day before, shown
  // without its seconds.
  EXPECT_EQ(hover_size_line(512, file_time_from_unix(-90, 0)), "512 B  -  31/12/1969 23:58");
}

// The smaller of the two side ratios sets the scale. 600 x 200 gives min(0.5, 1.2), so 300 x 100;
// 30 x 60 gives min(10, 4) and is enlarged to 120 x 240. A picture of zero width gives zero width
// rather than a failed division.
TEST(FitPicture, KeepsProportions) {
  ImVec2 wide = fit_picture(ImVec2(600, 200), ImVec2(300, 240));
  EXPECT_FLOAT_EQ(wide.x, 300);
  EXPECT_FLOAT_EQ(wide.y, 100);
  ImVec2 small = fit_picture(ImVec2(30, 60), ImVec2(300, 240));
  EXPECT_FLOAT_EQ(small.x, 120);
  EXPECT_FLOAT_EQ(small.y, 240);
  EXPECT_FLOAT_EQ(fit_picture(ImVec2(0, 10), ImVec2(300, 240)).x, 0);
}

}  // namespace
}  // namespace quillmoor
