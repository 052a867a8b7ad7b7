// One frame of a pane side in a headless ImGui context (no GPU), scrolled to
// the middle of a synthetic folder: the details table and the icon grid, for
// 1,000 and 100,000 entries. The frame cost must not follow the folder size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/kit/fonts.h"
#include "kit_headless_bench.h"
#include "app/kit/icons.h"
#include "app/pane_view/pane_view.h"
#include "text/lang.h"

namespace {

namespace fs = std::filesystem;
using namespace quillmoor;

using Headless = kit_bench::HeadlessKit;

// Draws a pane over entries that exist only in memory: a few untimed frames settle the fonts and
// the scroll position, then the same frame is timed again and again. fill() makes the rows,
// frame() runs one whole ImGui frame, and BM_PaneFrame joins them for each entry count and view
// mode. The headless context must exist before the first frame, and the pane and both caches live
// through all frames of a run.
fs::path empty_folder() {
  fs::path p = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bench-data" / "pane_frame_empty";
  fs::create_directories(p);
  return p;
}

void fill(Tab& tab, size_t n) {
  tab.entries.clear();
  // The parent row takes index 0, so file i sits at entries[i + 1].
  tab.entries.push_back(parent_row(tab.path.parent_path()));
  const char* exts[] = {"txt", "png", "zip", "mp4", "pdf", "rs"};
  for (size_t i = 0; i < n; ++i) {
    FileEntry e;
    e.extension = exts[i % 6];
    e.name = "file_" + std::to_string(i) + "." + e.extension;
    e.path = tab.path / e.name;
    e.size = i * 37;
    e.modified = file_time_from_unix(1'700'000'000 + int64_t(i), 0);
    e.is_hidden = i % 17 == 0;
    tab.entries.push_back(std::move(e));
  }
  // Selects every ninth file: for n = 1,000, i runs from 0 to 999 and 112 files are selected.
  for (size_t i = 0; i < n; i += 9) tab.selection.insert(tab.entries[i + 1].path);
  tab.cursor = n / 2;
  tab.scroll_to_cursor = true;
}

void frame(Pane& pane, ViewMode mode, FolderSizeCache& sizes, PreviewCache& preview, float wheel) {
  if (rebuild_fonts_if_needed(ImGui::GetCurrentContext())) {
    unsigned char* px;
    int w, h;
    // Asking for the pixels builds the font atlas, which NewFrame needs; no renderer does it here.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  }
  ImGuiIO& io = ImGui::GetIO();
  // The wheel acts on the window under the pointer, so the pointer rests inside the 640 x 800
  // pane.
  io.MousePos = ImVec2(300, 400);
  io.MouseWheel = wheel;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  static const ThemePalette palette = ThemePalette::for_dark_mode(true);
  static const std::vector<fs::path> favorites{"/nowhere/a", "/nowhere/b"};
  PaneViewCaches caches{sizes, preview, {}};
  pane_side_view({pane, PaneSide::Left, true, mode, palette, favorites, false, false, false}, caches,
                 ImVec2(640, 800));
  ImGui::End();
  ImGui::Render();
}

void BM_PaneFrame(benchmark::State& state) {
  set_languages(Lang::En);
  Headless headless;
  const size_t n = static_cast<size_t>(state.range(0));
  const ViewMode mode = static_cast<ViewMode>(state.range(1));
  Pane pane(empty_folder());
  fill(pane.active_tab(), n);
  FolderSizeCache sizes;
  PreviewCache preview;
  // Settle fonts, then scroll to the middle: the table through the cursor
  // request, the grid with the mouse wheel.
  for (int i = 0; i < 3; ++i) frame(pane, mode, sizes, preview, 0);
  pane.active_tab().scroll_to_cursor = false;
  if (mode != ViewMode::List) {
    const IconGridMetrics m = icon_grid_metrics(mode);
    // With tiles 100 wide, 640 holds 6 columns, so 1,000 entries make about 167 rows. The max
    // keeps one column when a tile is wider than the pane.
    const float rows = float(n) / std::max(1.0f, std::floor(640 / m.tile_width));
    // ImGui scrolls five font heights per wheel notch, capped at 0.67 of the window's inner
    // height, taken here as 700.
    const float step = std::min(5 * ImGui::GetFontSize(), 0.67f * 700);
    // Half the grid's height divided by the step gives the notches; a negative wheel scrolls down.
    frame(pane, mode, sizes, preview, -(rows * (m.tile_height + 4) / 2) / step);
  }
  for (auto _ : state) frame(pane, mode, sizes, preview, 0);
  state.SetLabel(mode == ViewMode::List ? "details" : mode == ViewMode::Icons ? "icons" : "large icons");
}

// Two entry counts times three modes make six runs; the mode number is cast straight to ViewMode.
BENCHMARK(BM_PaneFrame)
    ->ArgsProduct({{1000, 100000}, {0, 1, 2}})
    ->ArgNames({"entries", "mode"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
