#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <functional>

#include "app/compare_window/compare_window.h"
#include "app/disk_usage_window/disk_usage_window.h"
#include "app/kit/icons.h"
#include "app/kit/theme.h"
#include "app/search_window/search_window.h"
#include "drawn_quads.h"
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

// Every quad `list` drew with the glyph `c` of any font of the atlas.
std::vector<ImRect> glyph_quads(const ImDrawList* list, ImWchar c) {
  std::vector<std::pair<ImVec2, ImVec2>> uvs;  // top-left, bottom-right
  for (ImFont* font : ImGui::GetIO().Fonts->Fonts)
    if (const ImFontGlyph* g = font->FindGlyphNoFallback(c)) uvs.emplace_back(ImVec2(g->U0, g->V0), ImVec2(g->U1, g->V1));
  std::vector<ImRect> quads;
  const ImVector<ImDrawVert>& v = list->VtxBuffer;
  for (int i = 0; i + 2 < v.Size; ++i)
    for (const auto& [a, b] : uvs)
      if (v[i].uv.x == a.x && v[i].uv.y == a.y && v[i + 2].uv.x == b.x && v[i + 2].uv.y == b.y)
        quads.emplace_back(v[i].pos, v[i + 2].pos);
  return quads;
}

// The height in pixels of every quad the current window drew with the glyph
// `c`: a stroke under one pixel high is not drawn.
std::vector<float> glyph_quad_heights(ImWchar c) {
  std::vector<float> heights;
  for (const ImRect& q : glyph_quads(ImGui::GetWindowDrawList(), c)) heights.push_back(q.GetHeight());
  return heights;
}

// The window of the context whose name ends in `name` (a child's name is
// its parent's, a slash, its own and its id).
ImGuiWindow* window_named(std::string_view name) {
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->WasActive && std::string_view(w->Name).find(name) != std::string_view::npos) return w;
  return nullptr;
}

// Scrolls every scrolling window of the context to its end (the framework
// clamps the target to the window's range); takes effect in the next frame.
void scroll_all_to_end() {
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->ScrollMax.y > 0) w->ScrollTarget.y = 1e9f;
}

// Whether the last frame drew the icon `name` (at any pixel size).
bool frame_drew_icon(std::string_view name) {
  const LucideIcon* icon = find_lucide_icon(name);
  if (!icon) return false;
  std::vector<ImTextureID> drawn;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; data && i < data->CmdListsCount; ++i)
    for (const ImDrawCmd& cmd : data->CmdLists[i]->CmdBuffer) drawn.push_back(cmd.TextureId);
  for (int px = 6; px <= 64; ++px)
    if (std::find(drawn.begin(), drawn.end(), icon_texture(*icon, px)) != drawn.end()) return true;
  return false;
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

// Escape in a field lets go of it and keeps what was typed in it, in each
// of the three fields; the next Escape closes the window.
TEST_F(ToolWindows, EscapeInAFieldKeepsWhatWasTyped) {
  constexpr int kEscape = 15;
  constexpr int kEnd = 16;
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Escape] = kEscape;
  io.KeyMap[ImGuiKey_End] = kEnd;
  qmtest::TempDir dir;
  SearchState state = new_search_state(dir.path());
  state.mask_text = "*.txt";
  state.content_text = "old";
  ShownControls shown;
  SearchRequests req;
  bool close = false;
  auto draw = [&] {
    shown.clear();
    req = {};
    show_search_window(state, req, p_, &shown);
    close |= req.close;
  };
  kit_.frame(draw);
  const ShownControl* mask = find_control(shown, "mask");
  ASSERT_TRUE(mask);
  const float row = mask->max.y - mask->min.y + ImGui::GetStyle().ItemSpacing.y;
  const std::string folder = state.folder_text;
  struct Case {
    float dy;
    std::string* text;
    std::string expected;
  } cases[] = {{-row, &state.folder_text, folder + "/x"}, {0, &state.mask_text, "*.txt;*.md"},
               {row, &state.content_text, "oldnew"}};
  const char* typed[] = {"/x", ";*.md", "new"};
  for (size_t i = 0; i < 3; ++i) {
    const ImVec2 at = qmtest::centre(mask->min, mask->max);
    kit_.click(ImVec2(at.x, at.y + cases[i].dy), [&] { draw(); return false; });
    ASSERT_TRUE(io.WantTextInput) << i;
    // A long folder path reaches past the click, so End puts the caret last.
    io.KeysDown[kEnd] = true;
    kit_.frame(draw);
    io.KeysDown[kEnd] = false;
    kit_.frame(draw);
    io.AddInputCharactersUTF8(typed[i]);
    kit_.frame(draw);
    ASSERT_EQ(*cases[i].text, cases[i].expected) << i;
    io.KeysDown[kEscape] = true;
    kit_.frame(draw);
    io.KeysDown[kEscape] = false;
    kit_.frame(draw);
    kit_.frame(draw);
    EXPECT_EQ(*cases[i].text, cases[i].expected) << "Escape put back the old text in field " << i;
    EXPECT_FALSE(io.WantTextInput) << i;
    EXPECT_FALSE(close) << i;
  }
  io.KeysDown[kEscape] = true;
  kit_.frame(draw);
  io.KeysDown[kEscape] = false;
  kit_.frame(draw);
  EXPECT_TRUE(close);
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
  // The grid sits below the controls, whose height the window learns in its first frame.
  kit_.frame([&] { show_compare_window(state, req, p_, nullptr); });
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

TEST_F(ToolWindows, TheFooterButtonsShowTheirIcons) {
  qmtest::TempDir dir;
  CompareState state;
  state.left_root = dir / "l";
  state.right_root = dir / "r";
  CompareItem pair{"a.txt", CompareFileInfo{1, 0}, CompareFileInfo{1, 0}, CompareStatus::Identical};
  state.rows = compare_rows_from_scan({pair});
  state.rows[0].left_sha256 = Sha256Bytes{};
  state.rows[0].right_sha256 = Sha256Bytes{};
  state.use_sha256 = true;
  CompareRequests req;
  kit_.frame([&] { show_compare_window(state, req, p_, nullptr); });
  EXPECT_TRUE(frame_drew_icon("check"));      // Apply
  EXPECT_TRUE(frame_drew_icon("file-down"));  // Write a .sha256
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

// x (110): sub (100: half.bin 50, other.txt 50) and file.txt (10).
DiskNode small_disk_tree() {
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
  return root;
}

TEST_F(ToolWindows, DiskUsageListNavigatesIntoFoldersAndCrumbsBack) {
  std::optional<DiskUsageWindow> window;
  window.emplace();
  window->root = "/x";
  window->scanning = false;
  DiskNode root = small_disk_tree();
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

// The treemap is laid out in points: at 200 % a sub-folder's tiles start
// 1.5 points (3 pixels) inside its rectangle.
TEST_F(ToolWindows, TreemapInsetsFollowTheInterfaceZoom) {
  DiskNode root = small_disk_tree();
  const Rgba c = extension_color("half.bin");
  const ImU32 colour = IM_COL32(c.r, c.g, c.b, c.a);
  for (const float z : {1.0f, 2.0f}) {
    SCOPED_TRACE(z);
    kit_.install(Theme::Dark, 15, z);
    kit_.frame([&] {
      ImGui::SetCursorScreenPos(ImVec2(20, 30));
      ImGui::InvisibleButton("treemap", ImVec2(400, 300));
      draw_disk_treemap(root, {}, TreemapRect{20, 30, 420, 330}, p_);
    });
    const ImGuiWindow* window = ImGui::FindWindowByName("kit_test");
    ASSERT_TRUE(window);
    float min_x = FLT_MAX, min_y = FLT_MAX;
    for (const ImDrawVert& v : window->DrawList->VtxBuffer)
      if (v.col == colour) {
        min_x = std::min(min_x, v.pos.x);
        min_y = std::min(min_y, v.pos.y);
      }
    ASSERT_LT(min_x, FLT_MAX) << "the tile is not drawn";
    // A rounded fill's inner vertices lie half a pixel inside its shape.
    EXPECT_NEAR(min_x, 20 + 1.5f * z + 0.5f, 0.3f);
    EXPECT_NEAR(min_y, 30 + 1.5f * z + 0.5f, 0.3f);
  }
}

// A row's bar is filled to its share of 44 points: half a folder fills 22,
// a share that covers no pixel draws no sliver at the bar's start.
TEST_F(ToolWindows, DiskUsageBarsFillTheirShareAndATinyShareShowsNothing) {
  for (const float z : {1.0f, 2.0f}) {
    SCOPED_TRACE(z);
    kit_.install(Theme::Dark, 15, z);
    ImGui::GetIO().DisplaySize = ImVec2(1600, 1000);  // room for the bars at 200 %
    DiskUsageWindow window;
    window.root = "/x";
    window.scanning = false;
    DiskNode root;
    root.name = "x";
    root.is_dir = true;
    root.children.push_back(disk_leaf("half.bin", 500000));
    root.children.push_back(disk_leaf("rest.txt", 499999));
    root.children.push_back(disk_leaf("tiny.md", 1));
    root.size = 1000000;
    window.tree = root;
    ShownControls shown;
    for (int i = 0; i < 3; ++i) {
      shown.clear();
      DiskUsageRequests req;
      kit_.frame([&] { show_disk_usage_window(window, req, p_, &shown); });
    }
    ImGuiWindow* list = window_named("disk_usage_list");
    ASSERT_TRUE(list);
    // Right of the icon, only the bar is drawn in the row's own colour.
    auto fill_span = [&](size_t index, std::string_view name) {
      const ShownControl* row = find_control(shown, "disk_row", index);
      EXPECT_TRUE(row);
      if (!row) return -1.0f;
      const Rgba c = extension_color(name);
      const ImU32 colour = IM_COL32(c.r, c.g, c.b, c.a);
      float lo = FLT_MAX, hi = -FLT_MAX;
      for (const ImDrawVert& v : list->DrawList->VtxBuffer)
        if (v.col == colour && v.pos.y > row->min.y && v.pos.y < row->max.y && v.pos.x > row->min.x + 30 * z) {
          lo = std::min(lo, v.pos.x);
          hi = std::max(hi, v.pos.x);
        }
      return lo == FLT_MAX ? 0.0f : hi - lo + 1.0f;  // inner vertices lie half a pixel inside
    };
    EXPECT_NEAR(fill_span(0, "half.bin"), 22 * z, 0.6f);
    EXPECT_EQ(fill_span(2, "tiny.md"), 0.0f);
  }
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

// At 200 % a long name in the Search and the Compare lists is cut to its
// row and ends in "…" drawn in view; hovering it shows the whole name,
// wrapped inside the main window.
TEST_F(ToolWindows, CutNamesInTheListsEndInAnEllipsisAndShowTheWholeNameWhenHovered) {
  qmtest::KitContext& kit = kit_;
  kit.install(Theme::Dark, 15, 2.0f);
  ImGui::GetIO().DisplaySize = ImVec2(1000, 760);
  std::string name;
  for (int i = 0; i < 12; ++i) name += "quarterly_report_part_" + std::to_string(i) + "_";
  name += ".txt";
  SearchState search = new_search_state("/data");
  search.results.push_back(SearchHit{"/data/" + name, std::nullopt, std::nullopt});
  search.files_examined = 1;
  CompareState compare;
  compare.left_root = "/l";
  compare.right_root = "/r";
  std::vector<CompareItem> items;
  items.push_back(CompareItem{name, CompareFileInfo{1, 1}, std::nullopt, CompareStatus::LeftOnly});
  compare.rows = compare_rows_from_scan(std::move(items));

  struct ListCase {
    const char* list;     // the list's child window
    const char* control;  // a control of the first row
    std::function<void(ShownControls&)> draw;
  };
  const ListCase cases[] = {
      {"search_results", "search_result",
       [&](ShownControls& shown) {
         SearchRequests r;
         show_search_window(search, r, p_, &shown);
       }},
      {"compare_scroll", "action:0",
       [&](ShownControls& shown) {
         CompareRequests r;
         show_compare_window(compare, r, p_, &shown);
       }},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.list);
    ShownControls shown;
    auto draw = [&] {
      shown.clear();
      c.draw(shown);
    };
    kit.move_mouse(ImVec2(-1000, -1000));
    for (int i = 0; i < 3; ++i) kit.frame(draw);  // the glyphs first asked for are baked between frames
    const ShownControl* row = find_control(shown, c.control);
    ASSERT_TRUE(row);
    ImGuiWindow* list = window_named(c.list);
    ASSERT_TRUE(list);
    // The name's start, halfway down the row.
    kit.move_mouse(ImVec2(list->InnerClipRect.Min.x + 40, (row->min.y + row->max.y) / 2));
    kit.frame(draw);
    kit.frame(draw);
    list = window_named(c.list);
    ASSERT_TRUE(list);
    std::vector<ImRect> dots = glyph_quads(list->DrawList, 0x2026);
    // Only the row's (a cut column header ends in one too).
    const float row_y0 = row->min.y - 2, row_y1 = row->max.y + 2;
    std::erase_if(dots, [&](const ImRect& q) { return q.GetCenter().y < row_y0 || q.GetCenter().y > row_y1; });
    ASSERT_EQ(dots.size(), 1u) << "the cut name does not end in an ellipsis";
    EXPECT_LE(dots[0].Max.x, list->InnerClipRect.Max.x);
    ImGuiWindow* tip = window_named("##Tooltip_");
    ASSERT_TRUE(tip) << "no tooltip on the cut name";
    EXPECT_TRUE(glyph_quads(tip->DrawList, 0x2026).empty());
    // The whole name, wrapped inside the main window.
    EXPECT_EQ(glyph_quads(tip->DrawList, '_').size(), static_cast<size_t>(std::count(name.begin(), name.end(), '_')));
    EXPECT_LE(tip->Pos.x + tip->Size.x, ImGui::GetIO().DisplaySize.x + 0.5f) << "the tooltip runs past the main window";
  }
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

namespace {

// The Compare window at the smallest and the default main window, at 100 %
// and 200 %: the window never scrolls (its title row stays), Apply and the
// footer's message are whole in it, every action choice can be scrolled to
// and clicked, no cell's text runs past its column, and after a sync with
// errors the footer names the rows that failed.
struct CompareFitCase {
  float zoom;
  ImVec2 display;
};
class CompareWindowFit : public testing::TestWithParam<CompareFitCase> {};

TEST_P(CompareWindowFit, EveryChoiceAndApplyInReachAndCutCellsEndInAnEllipsis) {
  const Lang saved = interface_lang();
  set_languages(Lang::En);
  qmtest::KitContext kit(Theme::Dark, 15, GetParam().zoom);
  ImGui::GetIO().DisplaySize = GetParam().display;
  const ThemePalette p = ThemePalette::for_dark_mode(true);
  CompareState state;
  state.left_root = "/l";
  state.right_root = "/r";
  state.use_sha256 = true;
  state.rows = compare_rows_from_scan({
      CompareItem{"a.txt", CompareFileInfo{10, 1}, std::nullopt, CompareStatus::LeftOnly},
      CompareItem{"b.txt", std::nullopt, CompareFileInfo{20, 1}, CompareStatus::RightOnly},
      CompareItem{"c.bin", CompareFileInfo{123456789, 1}, CompareFileInfo{123456789, 2}, CompareStatus::Different},
  });
  Sha256Bytes left{}, right{};
  left.fill(0xd4);
  right.fill(0x0b);
  state.rows[2].left_sha256 = left;
  state.rows[2].right_sha256 = right;
  state.sync_failures = {{"/l/a.txt", "Permission denied"}, {"/r/b.txt", "No space left on device"}};
  ShownControls shown;
  CompareRequests req;
  auto draw = [&] {
    shown.clear();
    req = {};
    show_compare_window(state, req, p, &shown);
  };
  for (int i = 0; i < 4; ++i) kit.frame(draw);

  ImGuiWindow* w = ImGui::FindWindowByName("Comparer / Synchroniser");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->ScrollMax.y, 0) << "the window scrolls its title row out";
  for (const char* name : {"Apply", "footer message"}) {
    const ShownControl* c = find_control(shown, name);
    ASSERT_TRUE(c) << name;
    EXPECT_GE(c->min.y, w->Pos.y) << name;
    EXPECT_LE(c->max.y, w->Pos.y + w->Size.y) << name;
    EXPECT_LE(c->max.x, w->Pos.x + w->Size.x) << name;
  }
  const std::string footer = compare_footer_text(state);
  EXPECT_EQ(footer, "2 error(s) during the last sync. a.txt: Permission denied; b.txt: No space left on device");

  // No text of a row runs past its column's edge.
  ImGuiWindow* list = window_named("compare_scroll");
  ASSERT_TRUE(list);
  ASSERT_GT(GImGui->Tables.GetAliveCount(), 0);
  ImGuiTable* table = GImGui->Tables.GetByIndex(0);
  const ShownControl* first_choice = find_control(shown, "action:0", 0);
  ASSERT_TRUE(first_choice);
  for (const qmtest::Quad& q : qmtest::quads_of(*list->DrawList)) {
    if (q.uv0.x == q.uv1.x || q.min.y < first_choice->min.y - 2) continue;  // a fill, or the header row
    for (int c = 0; c < table->ColumnsCount; ++c) {
      const ImGuiTableColumn& col = table->Columns[c];
      if (q.min.x >= col.MinX && q.min.x < col.MaxX) {
        // Against the column's own edge: a column that runs past the list's
        // edge is scrolled to, not cut.
        EXPECT_LE(q.max.x, col.MaxX + 0.5f) << "a cell of column " << c << " is cut without an ellipsis";
      }
    }
  }

  // The row with both sides offers all three choices; each one is scrolled
  // to and clicked.
  for (SyncAction a : {SyncAction::ToLeft, SyncAction::ToRight, SyncAction::Nothing}) {
    const std::string name = "action:" + std::to_string(static_cast<int>(a));
    for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows) {
      if (win->ScrollMax.x > 0) win->ScrollTarget.x = 1e9f;
      if (win->ScrollMax.y > 0) win->ScrollTarget.y = 1e9f;
    }
    kit.frame(draw);
    kit.frame(draw);
    list = window_named("compare_scroll");
    const ShownControl* choice = find_control(shown, name, 2);
    ASSERT_TRUE(choice) << name;
    EXPECT_GE(choice->min.x, list->InnerClipRect.Min.x) << name;
    ASSERT_LE(choice->max.x, list->InnerClipRect.Max.x + 0.5f) << name << " lies past the list's right edge";
    ASSERT_LE(choice->max.y, list->InnerClipRect.Max.y + 0.5f) << name << " lies below the list";
    // The grid lies below the scrolling controls, inside the window.
    ImGuiWindow* window = list->ParentWindow;
    ASSERT_TRUE(window);
    ASSERT_LE(choice->max.y, window->InnerClipRect.Max.y + 0.5f) << name << " lies below the window";
    kit.click(qmtest::centre(choice->min, choice->max), [&] {
      draw();
      return false;
    });
    EXPECT_EQ(state.rows[2].action, a) << name;
  }
  set_languages(saved);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CompareWindowFit,
                         testing::Values(CompareFitCase{1.0f, {760, 480}}, CompareFitCase{2.0f, {760, 480}},
                                         CompareFitCase{1.0f, {1440, 880}}, CompareFitCase{2.0f, {1440, 880}}));

}  // namespace

namespace {

// The disk usage list at the smallest and the default main window, at 100 %
// and 200 %: every name shows its start (a cut one ends in "…") and no
// glyph of it is drawn over its row's percentage.
class DiskUsageRowsFit : public testing::TestWithParam<CompareFitCase> {};

TEST_P(DiskUsageRowsFit, NamesShowTheirStartAndStayLeftOfTheFigures) {
  const Lang saved = interface_lang();
  set_languages(Lang::En);
  qmtest::KitContext kit(Theme::Dark, 15, GetParam().zoom);
  ImGui::GetIO().DisplaySize = GetParam().display;
  const ThemePalette p = ThemePalette::for_dark_mode(true);
  DiskUsageWindow window;
  window.root = "/x";
  window.scanning = false;
  DiskNode root;
  root.name = "x";
  root.is_dir = true;
  const std::vector<std::string> names = {"Quarterly budget overview 2026 final.xlsx", "Kestrel notes.md",
                                          "Wide photographs from the long summer.jpg"};
  for (size_t i = 0; i < names.size(); ++i) root.children.push_back(disk_leaf(names[i], 636 + 100 * i));
  root.size = 3000;
  window.tree = root;
  ShownControls shown;
  for (int i = 0; i < 4; ++i) {
    shown.clear();
    DiskUsageRequests req;
    kit.frame([&] { show_disk_usage_window(window, req, p, &shown); });
  }
  ImGuiWindow* list = window_named("disk_usage_list");
  ASSERT_TRUE(list);
  ImFont* mono = kit_font(FontFamily::GeistMonoMedium, 11);
  ASSERT_TRUE(mono);
  const float z = GetParam().zoom;
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const ShownControl* row = find_control(shown, "disk_row", i);
    ASSERT_TRUE(row);
    auto in_row = [&](const ImRect& q) { return q.GetCenter().y > row->min.y && q.GetCenter().y < row->max.y; };
    std::vector<ImRect> percent = glyph_quads(list->DrawList, '%'), first = glyph_quads(list->DrawList, names[i][0]),
                        dots = glyph_quads(list->DrawList, 0x2026);
    std::erase_if(percent, [&](const ImRect& q) { return !in_row(q); });
    std::erase_if(first, [&](const ImRect& q) { return !in_row(q); });
    std::erase_if(dots, [&](const ImRect& q) { return !in_row(q); });
    ASSERT_EQ(percent.size(), 1u) << "the share is drawn once";
    ASSERT_FALSE(first.empty()) << "the name's start is not drawn";
    const std::string share = disk_share_text(636 + 100 * i, 3000);
    const float share_left = percent[0].Max.x - mono->CalcTextSizeA(10.5f * z, FLT_MAX, 0, share.c_str()).x;
    for (const ImRect& q : first) EXPECT_LE(q.Max.x, share_left);
    for (const ImRect& q : dots) EXPECT_LE(q.Max.x, share_left) << "the ellipsis over the share";
  }
  set_languages(saved);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DiskUsageRowsFit,
                         testing::Values(CompareFitCase{1.0f, {760, 480}}, CompareFitCase{2.0f, {760, 480}},
                                         CompareFitCase{1.0f, {1440, 880}}, CompareFitCase{2.0f, {1440, 880}}));

}  // namespace

namespace {

// The Search window in the smallest main window at 200 %, in both
// languages: its title row stays, and the fields scroll under it so that
// the results show a few whole rows instead of a sliver below the fields.
class SearchResultsFit : public testing::TestWithParam<Lang> {};

TEST_P(SearchResultsFit, AFewResultsShowWholeUnderTheFields) {
  const Lang saved = interface_lang();
  set_languages(GetParam());
  qmtest::KitContext kit(Theme::Dark, 15, 2.0f);
  ImGui::GetIO().DisplaySize = ImVec2(760, 480);
  const ThemePalette p = ThemePalette::for_dark_mode(true);
  SearchState state = new_search_state("/data");
  for (uint32_t i = 1; i <= 5; ++i)
    state.results.push_back(SearchHit{"/data/notes " + std::to_string(i) + ".md", "a line that matches", i});
  state.files_examined = 9;
  ShownControls shown;
  auto draw = [&] {
    shown.clear();
    SearchRequests r;
    show_search_window(state, r, p, &shown);
  };
  for (int i = 0; i < 4; ++i) kit.frame(draw);
  ImGuiWindow* w = ImGui::FindWindowByName("Rechercher");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->ScrollMax.y, 0) << "the window scrolls its title row out";
  // As the user scrolls down to the results.
  for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
    if (win->ScrollMax.y > 0 && std::string_view(win->Name).find("search_results") == std::string_view::npos)
      win->ScrollTarget.y = 1e9f;
  kit.frame(draw);
  kit.frame(draw);
  ImGuiWindow* list = window_named("search_results");
  ASSERT_TRUE(list);
  for (uint64_t i = 0; i < 3; ++i) {
    const ShownControl* row = find_control(shown, "search_result", i);
    ASSERT_TRUE(row) << "result " << i;
    EXPECT_GE(row->min.y, list->InnerClipRect.Min.y - 0.5f) << "result " << i;
    EXPECT_LE(row->max.y, list->InnerClipRect.Max.y + 0.5f) << "result " << i << " is not whole in view";
  }
  set_languages(saved);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SearchResultsFit, testing::Values(Lang::En, Lang::Fr));

}  // namespace
