// The main window after heavy use of the tool windows, headless: big results
// in the search, compare and disk usage windows, all closed again, must leave
// the main frame as cheap as before and the dialogs able to take input.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "headless_app.h"
#include "test_keys.h"

namespace {

std::atomic<uint64_t> g_allocations{0};
std::atomic<int64_t> g_live_bytes{0};
// Only the frame's own thread is counted: the program's background threads
// (listings, drives, thumbnails) wake on their own clocks, not the frame's.
thread_local bool t_counted = false;

}  // namespace

// Counts the frame thread's allocations (a frame's count is repeatable where
// its duration is not) and every thread's live bytes.
void* operator new(std::size_t n) {
  if (t_counted) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) {
    g_live_bytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  if (p) g_live_bytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
// The nothrow forms too: what they allocate is freed by the plain delete.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return operator new(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace quillmoor {
namespace {

using namespace qmtest::keys;

class HeavyUse : public qmtest::HeadlessAppTest {
 protected:
  void SetUp() override {
    for (const char* name : {"left", "right"}) fs::create_directories(root() / name);
    qmtest::write_file(root() / "left/banana.txt", "banana");
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnter;
    ImGui::GetIO().KeyMap[ImGuiKey_A] = kA;
    // As the OpenGL 3 renderer does: a draw list may hold more than 64k vertices.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    start_app();
  }
  void frame(std::vector<PressedKey> presses = {}) {
    gui_->input = FrameInput{std::move(presses), {}};
    kit_.frame([&] {
      // The kit's own full-screen window goes under everything, so the tool
      // windows lie over the main window as they do on screen.
      ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
      app_->update(*gui_);
    });
    gui_->input = FrameInput{};
  }
  struct Cost {
    uint64_t allocations = 0;
    int vertices = 0;
    int windows = 0;
    int64_t live = 0;
  };
  // Clicks the close button at the right end of a window's header: the
  // pointer moves left along the header row until the button is under it.
  void click_header_close(const char* window_name) {
    ImGuiWindow* w = ImGui::FindWindowByName(window_name);
    ASSERT_TRUE(w && w->WasActive) << window_name;
    const ImGuiID id = w->GetID("dialog_header_close");
    const float y = w->DC.CursorStartPos.y + 14;
    bool over = false;
    for (float x = w->WorkRect.Max.x - 4; x > w->WorkRect.Max.x - 60 && !over; x -= 4) {
      kit_.move_mouse(ImVec2(x, y));
      frame();
      frame();  // the hovered id is known a frame later
      over = ImGui::GetCurrentContext()->HoveredIdPreviousFrame == id;
    }
    ASSERT_TRUE(over) << window_name;
    kit_.press(true);
    frame();
    kit_.press(false);
    frame();
  }
  // Ten frames of the main window alone, after three that settle hover and
  // layout; the least of three such runs, so that work the program does now
  // and then (a refresh of what the panes show) counts in neither run.
  Cost main_frame_cost(int runs = 3) {
    for (int i = 0; i < 3; ++i) frame();
    Cost c;
    c.allocations = UINT64_MAX;
    t_counted = true;
    for (int run = 0; run < runs; ++run) {
      const uint64_t before = g_allocations.load();
      for (int i = 0; i < 10; ++i) frame();
      c.allocations = std::min(c.allocations, g_allocations.load() - before);
    }
    t_counted = false;
    c.vertices = ImGui::GetIO().MetricsRenderVertices;
    c.windows = ImGui::GetIO().MetricsRenderWindows;
    c.live = g_live_bytes.load();
    return c;
  }
};

void fill_tools(AppState& app, const fs::path& root) {
  app.search = new_search_state(root);
  for (size_t i = 0; i < 200000; ++i)
    app.search->results.push_back(SearchHit{root / ("folder_" + std::to_string(i % 97)) / ("file_" + std::to_string(i) + ".txt"),
                                            "the needle on a line", static_cast<uint32_t>(i % 500 + 1)});
  app.search->files_examined = 200000;
  app.compare.emplace();
  app.compare->left_root = root / "left";
  app.compare->right_root = root / "right";
  std::vector<CompareItem> items;
  for (size_t i = 0; i < 40000; ++i) {
    const CompareFileInfo info{i * 31, static_cast<int64_t>(i)};
    items.push_back(CompareItem{"folder_" + std::to_string(i % 97) + "/file_" + std::to_string(i) + ".txt", info,
                                i % 2 ? std::nullopt : std::optional(info), i % 2 ? CompareStatus::LeftOnly : CompareStatus::Identical});
  }
  app.compare->rows = compare_rows_from_scan(std::move(items));
  app.disk_usage.emplace();
  app.disk_usage->root = "/data";
  app.disk_usage->scanning = false;
  DiskNode tree;
  tree.name = "/data";
  tree.path = "/data";
  tree.is_dir = true;
  for (size_t i = 0; i < 100000; ++i) {
    DiskNode child;
    child.name = "file_" + std::to_string(i);
    child.path = tree.path.path() / child.name;
    child.size = (100000 - i) * 1000;
    tree.size += child.size;
    tree.children.push_back(std::move(child));
  }
  app.disk_usage->tree = std::move(tree);
}

TEST_F(HeavyUse, ClosingTheToolWindowsGivesBackTheFrameCostAndDialogsStillTakeKeys) {
  const Cost before = main_frame_cost();
  fill_tools(*app_, root());
  // Scrolled through and hovered, as a user reading the results would.
  for (int i = 0; i < 5; ++i) {
    kit_.move_mouse(ImVec2(300.0f + i * 100, 300));
    frame();
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (w->ScrollMax.y > 0) w->ScrollTarget.y = w->ScrollMax.y * static_cast<float>(i) / 4;
  }
  const Cost open = main_frame_cost(1);  // only what the tools hold is read
  ASSERT_GT(open.live - before.live, 50 << 20) << "the tools hold their results";
  // The one in front first: the disk usage window covers the others.
  click_header_close("disk_usage_window");
  EXPECT_FALSE(app_->disk_usage);
  click_header_close("Comparer / Synchroniser");
  EXPECT_FALSE(app_->compare);
  click_header_close("Rechercher");
  EXPECT_FALSE(app_->search);
  kit_.move_mouse(ImVec2(-1000, -1000));
  const Cost after = main_frame_cost();
  // What the frame costs is counted, not timed: allocations and vertices of
  // ten frames, and the heap the closed windows held.
  EXPECT_LE(after.allocations, before.allocations + before.allocations / 20);
  EXPECT_LE(after.vertices, before.vertices + before.vertices / 20);
  EXPECT_EQ(after.windows, before.windows);
  EXPECT_LT(after.live - before.live, 1 << 20);
  // No item, popup or keyboard focus is left with a window no longer drawn.
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  EXPECT_EQ(g.ActiveId, 0u);
  EXPECT_EQ(g.OpenPopupStack.Size, 0);
  ASSERT_TRUE(g.NavWindow);
  EXPECT_STREQ(g.NavWindow->RootWindow->Name, "##main");

  // The New folder dialog takes a typed name and Enter creates the folder.
  frame({{Key::F7, Mods{}}});
  ASSERT_TRUE(app_->dialog && std::holds_alternative<dialog::NewFolder>(*app_->dialog));
  for (int i = 0; i < 3; ++i) frame();  // the name field takes the focus
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = io.KeysDown[kA] = true;  // the typed name replaces the proposed one
  frame();
  io.KeyCtrl = io.KeysDown[kA] = false;
  io.AddInputCharactersUTF8("after heavy use");
  frame();
  io.KeysDown[kEnter] = true;
  frame();
  io.KeysDown[kEnter] = false;
  frame();
  EXPECT_FALSE(app_->dialog);
  EXPECT_TRUE(fs::is_directory(root() / "left/after heavy use"));
  // Another one closes with its header's close button.
  frame({{Key::F7, Mods{}}});
  ASSERT_TRUE(app_->dialog);
  for (int i = 0; i < 3; ++i) frame();  // placed and sized
  ASSERT_TRUE(g.NavWindow);
  click_header_close(g.NavWindow->Name);
  EXPECT_FALSE(app_->dialog);
}

}  // namespace
}  // namespace quillmoor
