// One frame of the search, compare and disk usage windows in a headless ImGui
// context (no GPU), scrolled to the middle of a small and of a large result.
// The frame cost must not follow the number of rows.
#include <benchmark/benchmark.h>
#include <imgui_internal.h>

#include <expected>
#include <string>

#include "app/compare_window/compare_window.h"
#include "app/disk_usage_window/disk_usage_window.h"
#include "app/kit/fonts.h"
#include "app/search_window/search_window.h"
#include "kit_headless_bench.h"
#include "text/lang.h"

namespace {

using namespace quillmoor;

const ThemePalette& palette() {
  static const ThemePalette p = ThemePalette::for_dark_mode(true);
  return p;
}

// Draws one frame; `scroll_to_middle` sets every child window's scroll to half
// its range before the frame (ImGui applies it on the next frame).
template <typename Draw>
void frame(Draw&& draw, bool scroll_to_middle) {
  if (rebuild_fonts_if_needed(ImGui::GetCurrentContext())) {
    unsigned char* px;
    int w, h;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  }
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(300, 400);
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  draw();
  if (scroll_to_middle) {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (w->ScrollMax.y > 0) w->ScrollTarget.y = w->ScrollMax.y / 2;
  }
  ImGui::Render();
}

template <typename Draw>
void run(benchmark::State& state, Draw&& draw) {
  // As the OpenGL 3 renderer does: a draw list may hold more than 64k vertices.
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  frame(draw, false);
  frame(draw, true);
  frame(draw, false);
  for (auto _ : state) frame(draw, false);
}

void BM_SearchFrame(benchmark::State& state) {
  set_languages(Lang::En);
  kit_bench::HeadlessKit headless;
  SearchState search;
  search.root = "/data";
  const auto n = static_cast<size_t>(state.range(0));
  for (size_t i = 0; i < n; ++i)
    search.results.push_back(SearchHit{"/data/folder_" + std::to_string(i % 97) + "/file_" + std::to_string(i) + ".txt",
                                       "the needle on a line of text", static_cast<uint32_t>(i % 500 + 1)});
  search.files_examined = n;
  run(state, [&] {
    SearchRequests req;
    show_search_window(search, req, palette());
  });
}

void BM_CompareFrame(benchmark::State& state) {
  set_languages(Lang::En);
  kit_bench::HeadlessKit headless;
  CompareState compare;
  compare.left_root = "/left";
  compare.right_root = "/right";
  const auto n = static_cast<size_t>(state.range(0));
  std::vector<CompareItem> items;
  for (size_t i = 0; i < n; ++i) {
    const CompareFileInfo info{i * 31, static_cast<int64_t>(i)};
    const CompareStatus status = i % 3 == 0   ? CompareStatus::LeftOnly
                                 : i % 3 == 1 ? CompareStatus::Different
                                              : CompareStatus::Identical;
    items.push_back(CompareItem{"folder_" + std::to_string(i % 97) + "/file_" + std::to_string(i) + ".txt",
                                info,
                                status == CompareStatus::LeftOnly ? std::nullopt : std::optional(info), status});
  }
  compare.rows = compare_rows_from_scan(std::move(items));
  run(state, [&] {
    CompareRequests req;
    show_compare_window(compare, req, palette());
  });
}

void BM_DiskUsageFrame(benchmark::State& state) {
  set_languages(Lang::En);
  kit_bench::HeadlessKit headless;
  DiskUsageWindow window;
  window.root = "/data";
  window.scanning = false;
  DiskNode root;
  root.name = "/data";
  root.path = "/data";
  root.is_dir = true;
  const auto n = static_cast<size_t>(state.range(0));
  for (size_t i = 0; i < n; ++i) {
    DiskNode child;
    child.name = "file_" + std::to_string(i);
    child.path = root.path.path() / child.name;
    child.size = (n - i) * 1000;  // largest first
    root.size += child.size;
    root.children.push_back(std::move(child));
  }
  window.tree = std::move(root);
  run(state, [&] {
    DiskUsageRequests req;
    show_disk_usage_window(window, req, palette());
  });
}

BENCHMARK(BM_SearchFrame)->Arg(20)->Arg(200000)->ArgName("hits")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompareFrame)->Arg(20)->Arg(100000)->ArgName("rows")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiskUsageFrame)->Arg(20)->Arg(200000)->ArgName("entries")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
