#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>

#include "app/compare_window/compare_window.h"
#include "app/disk_usage_window/disk_usage_window.h"
#include "app/kit/theme.h"
#include "app/search_window/search_window.h"
#include "kit_headless.h"
#include "temp_dir.h"
#include "text/lang.h"
#include "wait.h"

using namespace quillmoor;

namespace {

const ShownControl* find_control(const ShownControls& shown, std::string_view name, uint64_t id = 0) {
  for (const ShownControl& c : shown)
    if (c.name == name && c.id == id) return &c;
  return nullptr;
}

// The height in pixels of every quad the current window drew with the glyph
// `c` of any font of the atlas: a stroke under one pixel high is not drawn.
std::vector<float> glyph_quad_heights(ImWchar c) {
  std::vector<std::pair<ImVec2, ImVec2>> uvs;  // top-left, bottom-right
  for (ImFont* font : ImGui::GetIO().Fonts->Fonts)
    if (const ImFontGlyph* g = font->FindGlyphNoFallback(c)) uvs.emplace_back(ImVec2(g->U0, g->V0), ImVec2(g->U1, g->V1));
  std::vector<float> heights;
  const ImVector<ImDrawVert>& v = ImGui::GetWindowDrawList()->VtxBuffer;
  for (int i = 0; i + 2 < v.Size; ++i)
    for (const auto& [a, b] : uvs)
      if (v[i].uv.x == a.x && v[i].uv.y == a.y && v[i + 2].uv.x == b.x && v[i + 2].uv.y == b.y)
        heights.push_back(v[i + 2].pos.y - v[i].pos.y);
  return heights;
}

// Scrolls every scrolling window of the context to its end (the framework
// clamps the target to the window's range); takes effect in the next frame.
void scroll_all_to_end() {
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->ScrollMax.y > 0) w->ScrollTarget.y = 1e9f;
}

const ShownControl* last_control(const ShownControls& shown, std::string_view name) {
  const ShownControl* last = nullptr;
  for (const ShownControl& c : shown)
    if (c.name == name && (!last || c.id > last->id)) last = &c;
  return last;
}

class ToolWindows : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = interface_lang();
    set_languages(Lang::En);
  }
  void TearDown() override { set_languages(saved_); }

  qmtest::KitContext kit_;
  ThemePalette p_ = ThemePalette::for_dark_mode(true);
  Lang saved_ = Lang::En;
};

TEST_F(ToolWindows, SearchButtonStartsAndDoubleClicksOpenHits) {
  qmtest::TempDir dir;
  qmtest::write_file(dir / "a.txt", "one\nneedle two\n");
  SearchState state = new_search_state(dir.path());
  ShownControls shown;
  SearchRequests req;
  kit_.frame([&] { show_search_window(state, req, p_, &shown); });
  const ShownControl* search = find_control(shown, "Search");
  ASSERT_TRUE(search);
  bool started = false;
  kit_.click(qmtest::centre(search->min, search->max), [&] {
    shown.clear();
    req = {};
    show_search_window(state, req, p_, &shown);
    started |= req.start;
    return req.start;
  });
  EXPECT_TRUE(started);
  state.content_text = "needle";
  ASSERT_FALSE(start_search_from_fields(state));
  ASSERT_TRUE(qmtest::eventually([&] { return !poll_search_state(state); }));
  shown.clear();
  kit_.frame([&] { show_search_window(state, req, p_, &shown); });
  EXPECT_EQ(search_status_text(state), "1 result(s) out of 1 file(s)");
  const ShownControl* row = find_control(shown, "search_result", 0);
  ASSERT_TRUE(row);
  const ImVec2 at = qmtest::centre(row->min, row->max);
  std::optional<std::pair<fs::path, uint32_t>> edit;
  for (int i = 0; i < 2; ++i)
    kit_.click(at, [&] {
      req = {};
      show_search_window(state, req, p_, nullptr);
      if (req.open_in_editor) edit = req.open_in_editor;
      return false;
    });
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->first, dir / "a.txt");
  EXPECT_EQ(edit->second, 2u);
}

// Enter in a field starts the search; Escape, once no field is being
// edited, closes the window.
TEST_F(ToolWindows, EnterInAFieldSearchesAndEscapeCloses) {
  constexpr int kEnter = 13, kEscape = 15;
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Enter] = kEnter;
  io.KeyMap[ImGuiKey_Escape] = kEscape;
  qmtest::TempDir dir;
  SearchState state = new_search_state(dir.path());
  ShownControls shown;
  SearchRequests req;
  auto draw = [&] {
    shown.clear();
    req = {};
    show_search_window(state, req, p_, &shown);
  };
  kit_.frame(draw);
  const ShownControl* mask = find_control(shown, "mask");
  ASSERT_TRUE(mask);
  kit_.click(qmtest::centre(mask->min, mask->max), [&] { draw(); return false; });
  ASSERT_TRUE(io.WantTextInput) << "the mask field did not take the keyboard";
  auto key = [&](int index) {
    bool start = false, close = false;
    io.KeysDown[index] = true;
    kit_.frame([&] { draw(); start |= req.start; close |= req.close; });
    io.KeysDown[index] = false;
    kit_.frame([&] { draw(); start |= req.start; close |= req.close; });
    return std::pair{start, close};
  };
  EXPECT_EQ(key(kEscape), std::pair(false, false)) << "Escape while a field is edited";
  kit_.click(qmtest::centre(mask->min, mask->max), [&] { draw(); return false; });
  EXPECT_EQ(key(kEnter), std::pair(true, false));
  kit_.frame(draw);  // the framework tells a field's end one frame later
  ASSERT_FALSE(io.WantTextInput);
  EXPECT_EQ(key(kEscape), std::pair(false, true));
}

// Escape closes the Compare and Disk usage windows when they have the
// keyboard, as it closes the Search window.
TEST_F(ToolWindows, EscapeClosesCompareAndDiskUsage) {
  constexpr int kEscape = 15;
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Escape] = kEscape;
  qmtest::TempDir left, right;
  std::optional<CompareState> compare = open_compare_state(left.path(), right.path());
  std::optional<DiskUsageWindow> disk;
  open_disk_usage_window(disk, left.path());
  const std::vector<std::function<bool()>> windows = {
      [&] {
        CompareRequests r;
        show_compare_window(*compare, r, p_, nullptr);
        return r.close;
      },
      [&] {
        DiskUsageRequests r;
        show_disk_usage_window(*disk, r, p_, nullptr);
        return r.close;
      }};
  for (size_t i = 0; i < windows.size(); ++i) {
    bool closed = false;
    for (int f = 0; f < 2; ++f) kit_.frame([&] { closed |= windows[i](); });
    EXPECT_FALSE(closed) << i;
    io.KeysDown[kEscape] = true;
    kit_.frame([&] { closed |= windows[i](); });
    io.KeysDown[kEscape] = false;
    kit_.frame([&] { closed |= windows[i](); });
    EXPECT_TRUE(closed) << "window " << i << " stayed open";
  }
}

TEST_F(ToolWindows, CompareActionCellsOfferOnlyTheSidesPresent) {
  qmtest::TempDir dir;
  qmtest::write_file(dir / "l_only", "x");
  fs::create_directories(dir / "r");
  qmtest::write_file(dir / "r/r_only", "x");
  CompareState state;
  state.left_root = dir.path();
  state.right_root = dir / "r";
  CompareItem right_only{"r_only", std::nullopt, CompareFileInfo{1, 0}, CompareStatus::RightOnly};
  state.rows = compare_rows_from_scan({right_only});
  ShownControls shown;
  CompareRequests req;
  kit_.frame([&] { show_compare_window(state, req, p_, &shown); });
  EXPECT_TRUE(find_control(shown, "action:0", 0));
  EXPECT_FALSE(find_control(shown, "action:1", 0));
  const ShownControl* to_left = find_control(shown, "action:2", 0);
  ASSERT_TRUE(to_left);
  EXPECT_EQ(compare_footer_text(state), "1 action(s) selected");
  // Choosing Nothing disables Apply and says 0.
  const ShownControl* nothing = find_control(shown, "action:0", 0);
  kit_.click(qmtest::centre(nothing->min, nothing->max), [&] {
    req = {};
    show_compare_window(state, req, p_, nullptr);
    return false;
  });
  EXPECT_EQ(state.rows[0].action, SyncAction::Nothing);
  EXPECT_EQ(compare_footer_text(state), "0 action(s) selected");
  EXPECT_FALSE(any_compare_action(state));
}

TEST_F(ToolWindows, CompareWindowEndToEndCopiesAndComparesAgain) {
  qmtest::TempDir dir;
  fs::create_directories(dir / "l");
  fs::create_directories(dir / "r");
  qmtest::write_file(dir / "l/new.txt", "fresh");
  CompareState state = open_compare_state(dir / "l", dir / "r");
  ASSERT_TRUE(qmtest::eventually([&] {
    poll_compare_state(state);
    return !state.scanning;
  }));
  ASSERT_EQ(state.rows.size(), 1u);
  CompareRequests apply;
  apply.apply = true;
  ASSERT_TRUE(carry_out_compare_requests(state, apply, false));
  EXPECT_TRUE(state.syncing);
  ASSERT_TRUE(qmtest::eventually([&] { return !poll_compare_state(state); }));
  EXPECT_EQ(qmtest::read_file(dir / "r/new.txt"), "fresh");
  ASSERT_EQ(state.rows.size(), 1u);
  EXPECT_EQ(state.rows[0].status, CompareStatus::Identical);
  // SHA-256 then fills the fingerprints and the sidecars can be written.
  state.use_sha256 = true;
  ASSERT_TRUE(carry_out_compare_requests(state, {}, false));
  ASSERT_TRUE(qmtest::eventually([&] { return !poll_compare_state(state); }));
  ASSERT_TRUE(state.rows[0].left_sha256 && state.rows[0].right_sha256);
  EXPECT_EQ(row_status_text(state.rows[0], true).text, "identical");
  CompareRequests write;
  write.write_sidecars = true;
  ASSERT_TRUE(carry_out_compare_requests(state, write, true));
  EXPECT_EQ(state.sha256_written, 2u);
  EXPECT_EQ(compare_footer_text(state), "2 .sha256 file(s) written.");
  EXPECT_TRUE(fs::exists(dir / "l/new.txt.sha256"));
  CompareRequests close;
  close.close = true;
  EXPECT_FALSE(carry_out_compare_requests(state, close, true));
}

DiskNode disk_leaf(std::string name, uint64_t size) {
  DiskNode n;
  n.name = name;
  n.path = "/x/" + name;
  n.size = size;
  return n;
}

TEST_F(ToolWindows, DiskUsageListNavigatesIntoFoldersAndCrumbsBack) {
  std::optional<DiskUsageWindow> window;
  window.emplace();
  window->root = "/x";
  window->scanning = false;
  DiskNode root;
  root.name = "x";
  root.is_dir = true;
  DiskNode sub;
  sub.name = "sub";
  sub.is_dir = true;
  sub.children.push_back(disk_leaf("half.bin", 50));
  sub.children.push_back(disk_leaf("other.txt", 50));
  sub.size = 100;
  root.children.push_back(sub);
  root.children.push_back(disk_leaf("file.txt", 10));
  root.size = 110;
  window->tree = root;
  EXPECT_EQ(disk_usage_status_text(*window), "110 B used on disk - 5 item(s) scanned");
  EXPECT_EQ(disk_share_text(50, 100), "50.0%");
  ShownControls shown;
  DiskUsageRequests req;
  kit_.frame([&] { show_disk_usage_window(*window, req, p_, &shown); });
  const ShownControl* file_row = find_control(shown, "disk_row", 1);
  ASSERT_TRUE(file_row);
  kit_.click(qmtest::centre(file_row->min, file_row->max), [&] {
    req = {};
    show_disk_usage_window(*window, req, p_, nullptr);
    carry_out_disk_usage_requests(window, req);
    return false;
  });
  EXPECT_TRUE(window->stack.empty());  // a file row does nothing
  const ShownControl* folder_row = find_control(shown, "disk_row", 0);
  kit_.click(qmtest::centre(folder_row->min, folder_row->max), [&] {
    req = {};
    show_disk_usage_window(*window, req, p_, nullptr);
    carry_out_disk_usage_requests(window, req);
    return false;
  });
  EXPECT_EQ(window->stack, std::vector<size_t>{0});
  shown.clear();
  kit_.frame([&] { show_disk_usage_window(*window, req, p_, &shown); });
  const ShownControl* crumb = find_control(shown, "crumb", 0);
  ASSERT_TRUE(crumb);
  kit_.click(qmtest::centre(crumb->min, crumb->max), [&] {
    req = {};
    show_disk_usage_window(*window, req, p_, nullptr);
    carry_out_disk_usage_requests(window, req);
    return false;
  });
  EXPECT_TRUE(window->stack.empty());
}

TEST_F(ToolWindows, DiskUsageListDrawsTheUnderscoresOfNames) {
  std::optional<DiskUsageWindow> window;
  window.emplace();
  window->root = "/x";
  window->scanning = false;
  DiskNode root;
  root.name = "x";
  root.is_dir = true;
  root.children.push_back(disk_leaf("run_qm.sh", 10));
  root.size = 10;
  window->tree = root;
  DiskUsageRequests req;
  std::vector<float> heights;
  for (int i = 0; i < 3; ++i)  // the sizes first asked for are baked between frames
    kit_.frame([&] { show_disk_usage_window(*window, req, p_, nullptr); });
  kit_.frame([&] {
    show_disk_usage_window(*window, req, p_, nullptr);
    // The list's own window, appended to: its draw list holds the rows.
    ImGui::Begin("disk_usage_window");
    ImGui::BeginChild("disk_usage_list");
    heights = glyph_quad_heights('_');
    ImGui::EndChild();
    ImGui::End();
  });
  ASSERT_FALSE(heights.empty()) << "no underscore drawn in the list";
  for (float h : heights) EXPECT_GE(h, 1.0f);
}

TEST_F(ToolWindows, DiskUsageScanRescanAndClose) {
  qmtest::TempDir dir;
  qmtest::write_file(dir / "a", "abcd");
  std::optional<DiskUsageWindow> window;
  open_disk_usage_window(window, dir.path());
  EXPECT_EQ(disk_usage_title(*window), "Disk usage - " + dir.path().string());
  auto first = window->job->cancel;
  ASSERT_TRUE(qmtest::eventually([&] {
    poll_disk_usage_window(*window);
    return !window->scanning;
  }));
  EXPECT_EQ(window->tree->size, 4u);
  DiskUsageRequests rescan;
  rescan.rescan = true;
  rescan.navigate = std::vector<size_t>{0};
  carry_out_disk_usage_requests(window, rescan);
  EXPECT_TRUE(window->scanning);
  EXPECT_FALSE(window->tree);
  EXPECT_TRUE(window->stack.empty());
  auto second = window->job->cancel;
  DiskUsageRequests close;
  close.close = true;
  carry_out_disk_usage_requests(window, close);
  EXPECT_FALSE(window);
  EXPECT_TRUE(second->load());
  EXPECT_EQ(disk_usage_volume_root("/home/me/docs"), fs::path("/"));
}

// The long lists draw only the rows in view: scrolled to the end, the last
// row is drawn where a click finds it, the first is not drawn at all, and a
// double click or an action choice acts on the row under the pointer.
TEST_F(ToolWindows, LongListsScrollToTheirLastRowAndActOnIt) {
  constexpr size_t kRows = 3000;
  SearchState search = new_search_state("/data");
  for (size_t i = 0; i < kRows; ++i)
    search.results.push_back(SearchHit{"/data/f" + std::to_string(i) + ".txt", "a line", uint32_t(i + 1)});
  search.files_examined = kRows;
  SearchRequests sreq;
  ShownControls shown;
  auto draw_search = [&] {
    shown.clear();
    sreq = {};
    show_search_window(search, sreq, p_, &shown);
  };
  kit_.frame(draw_search);
  kit_.frame([&] {
    draw_search();
    scroll_all_to_end();
  });
  kit_.frame(draw_search);
  EXPECT_FALSE(find_control(shown, "search_result", kRows / 2));  // a row far above the view
  const ShownControl* hit = last_control(shown, "search_result");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->id, kRows - 1);
  const ImVec2 at = qmtest::centre(hit->min, hit->max);
  std::optional<std::pair<fs::path, uint32_t>> edit;
  for (int i = 0; i < 2; ++i)
    kit_.click(at, [&] {
      draw_search();
      if (sreq.open_in_editor) edit = sreq.open_in_editor;
      return false;
    });
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->first, "/data/f" + std::to_string(kRows - 1) + ".txt");
  EXPECT_EQ(edit->second, kRows);

  // Compare: every other row identical (hidden), the others copied right.
  CompareState compare;
  compare.left_root = "/l";
  compare.right_root = "/r";
  std::vector<CompareItem> items;
  for (size_t i = 0; i < kRows; ++i) {
    const CompareFileInfo info{i, int64_t(i)};
    if (i % 2) items.push_back(CompareItem{"same" + std::to_string(i), info, info, CompareStatus::Identical});
    else items.push_back(CompareItem{"new" + std::to_string(i), info, std::nullopt, CompareStatus::LeftOnly});
  }
  compare.rows = compare_rows_from_scan(std::move(items));
  CompareRequests creq;
  auto draw_compare = [&] {
    shown.clear();
    creq = {};
    show_compare_window(compare, creq, p_, &shown);
  };
  kit_.frame(draw_compare);
  EXPECT_EQ(compare_footer_text(compare), std::to_string(kRows / 2) + " action(s) selected");
  kit_.frame([&] {
    draw_compare();
    scroll_all_to_end();
  });
  kit_.frame(draw_compare);
  EXPECT_FALSE(find_control(shown, "action:0", kRows / 2));  // a row far above the view
  const ShownControl* nothing = last_control(shown, "action:0");
  ASSERT_TRUE(nothing);
  const size_t last_listed = kRows - 2;  // the last left-only row
  EXPECT_EQ(nothing->id, last_listed);
  kit_.click(qmtest::centre(nothing->min, nothing->max), [&] {
    draw_compare();
    return false;
  });
  EXPECT_EQ(compare.rows[last_listed].action, SyncAction::Nothing);
  EXPECT_EQ(compare.rows[last_listed - 2].action, SyncAction::ToRight);
  EXPECT_EQ(compare_footer_text(compare), std::to_string(kRows / 2 - 1) + " action(s) selected");
}

}  // namespace


namespace {

// Every tool window inside the main window at every zoom and size, in both
// languages: its header (with the close button) and its last row in reach.
struct ToolFitCase {
  float zoom;
  ImVec2 display;
  Lang lang;
};

class ToolWindowsFit : public testing::TestWithParam<ToolFitCase> {};

TEST_P(ToolWindowsFit, EveryWindowStaysInsideTheMainWindow) {
  const ToolFitCase c = GetParam();
  const Lang saved = interface_lang();
  set_languages(c.lang);
  qmtest::KitContext kit(Theme::Dark, 15, c.zoom);
  ImGui::GetIO().DisplaySize = c.display;
  const ThemePalette p = ThemePalette::for_dark_mode(true);
  qmtest::TempDir left, right;
  SearchState search = new_search_state(left.path());
  std::optional<CompareState> compare = open_compare_state(left.path(), right.path());
  std::optional<DiskUsageWindow> disk;
  open_disk_usage_window(disk, left.path());
  for (int i = 0; i < 4; ++i)
    kit.frame([&] {
      SearchRequests sr;
      show_search_window(search, sr, p, nullptr);
      CompareRequests cr;
      show_compare_window(*compare, cr, p, nullptr);
      DiskUsageRequests dr;
      show_disk_usage_window(*disk, dr, p, nullptr);
    });
  for (const char* name : {"Rechercher", "Comparer / Synchroniser", "disk_usage_window"}) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    if (!w || !w->WasActive) continue;
    EXPECT_GE(w->Pos.x, 0) << name;
    EXPECT_GE(w->Pos.y, 0) << name;
    EXPECT_LE(w->Pos.x + w->Size.x, c.display.x) << name;
    EXPECT_LE(w->Pos.y + w->Size.y, c.display.y) << name;
  }
  set_languages(saved);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ToolWindowsFit,
    testing::Values(ToolFitCase{1.0f, {760, 480}, Lang::En}, ToolFitCase{2.0f, {760, 480}, Lang::Fr},
                    ToolFitCase{1.5f, {1280, 800}, Lang::Fr}, ToolFitCase{2.0f, {1600, 1000}, Lang::En},
                    ToolFitCase{1.0f, {1600, 1000}, Lang::Fr}));

}  // namespace
