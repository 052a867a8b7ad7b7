// The text editor on an 8 MiB file: opening and decoding it, saving it, one
// frame of the editor window (headless ImGui, no GPU) scrolled to the
// middle (the text area idle, then holding the cursor), and one typed
// character with its frame.
#include <benchmark/benchmark.h>
#include <imgui_internal.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/editor_window/editor_window.h"
#include "app/kit/fonts.h"
#include "kit_headless_bench.h"
#include "app/kit/icons.h"
#include "editor/editor_state.h"
#include "text/lang.h"

namespace {

namespace fs = std::filesystem;
using namespace quillmoor;

constexpr size_t kFileBytes = 8 * 1024 * 1024;

using EditorHeadless = kit_bench::HeadlessKit;

// Lines of 60 to 100 characters, some of them accented, CRLF breaks: the
// decoder, the line-ending pass and the stand-in mapping all have work.
const fs::path& eight_mib_file() {
  static const fs::path path = [] {
    fs::path dir = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bench-data";
    fs::create_directories(dir);
    fs::path p = dir / "editor_8mib.txt";
    std::string text;
    text.reserve(kFileBytes);
    for (uint64_t line = 0; text.size() < kFileBytes - 200; ++line) {
      text += "line " + std::to_string(line) + ": ";
      const size_t width = 60 + line % 41;
      for (size_t i = 0; i < width; ++i) {
        const char c = "abcdefghij"[(line + i) % 10];
        if (line % 7 == 0 && i % 11 == 0)
          text += "\xC3\xA9";
        else
          text += c == 'e' ? ' ' : c;
      }
      text += "\r\n";
    }
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }();
  return path;
}

EditorWindowState open_window() {
  auto state = open_editor_state({eight_mib_file(), "editor_8mib.txt", "", std::nullopt});
  if (!state) std::abort();
  return make_editor_window(std::move(*state));
}

void editor_frame(EditorWindowState& w, const ThemePalette& palette) {
  if (rebuild_fonts_if_needed(ImGui::GetCurrentContext())) {
    unsigned char* px;
    int width, height;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &width, &height);
  }
  ImGui::NewFrame();
  EditorRequests requests;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(1200, 760));
  show_editor_window(w, requests, palette);
  ImGui::Render();
}

// The scroll area of the text, half-way down.
void scroll_to_middle() {
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
    if (std::string_view(window->Name).find("##text_scroll") != std::string_view::npos)
      window->ScrollTarget.y = window->ScrollMax.y / 2;
}

void BM_EditorOpenDecode(benchmark::State& state) {
  set_languages(Lang::En);
  (void)eight_mib_file();
  for (auto _ : state) {
    EditorWindowState w = open_window();
    benchmark::DoNotOptimize(w.buffer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(eight_mib_file())));
}

void BM_EditorSave(benchmark::State& state) {
  set_languages(Lang::En);
  EditorWindowState w = open_window();
  const fs::path target = eight_mib_file().parent_path() / "editor_8mib_saved.txt";
  for (auto _ : state) {
    const std::string bytes = encode_text_for_save(w.doc.text, *w.doc.loaded);
    if (!save_text_atomically(target, bytes)) state.SkipWithError("save failed");
  }
}

void BM_EditorFrameScrolledToMiddle(benchmark::State& state) {
  set_languages(Lang::En);
  EditorHeadless headless;
  const ThemePalette palette = ThemePalette::for_dark_mode(true);
  EditorWindowState w = open_window();
  w.doc.focus_text = false;  // a reading frame: the text area is not being typed in
  for (int i = 0; i < 3; ++i) editor_frame(w, palette);
  scroll_to_middle();
  for (int i = 0; i < 2; ++i) editor_frame(w, palette);
  for (auto _ : state) editor_frame(w, palette);
}

// The same frame with the cursor in the text (the widget active, nothing typed).
void BM_EditorFrameWithTheCursorInTheText(benchmark::State& state) {
  set_languages(Lang::En);
  EditorHeadless headless;
  const ThemePalette palette = ThemePalette::for_dark_mode(true);
  EditorWindowState w = open_window();
  for (int i = 0; i < 3; ++i) editor_frame(w, palette);
  w.pending_selection = CharSelection{w.buffer.size() / 2, w.buffer.size() / 2};
  for (int i = 0; i < 2; ++i) editor_frame(w, palette);
  scroll_to_middle();
  editor_frame(w, palette);
  for (auto _ : state) editor_frame(w, palette);
}

void BM_EditorTypeOneCharacter(benchmark::State& state) {
  set_languages(Lang::En);
  EditorHeadless headless;
  const ThemePalette palette = ThemePalette::for_dark_mode(true);
  EditorWindowState w = open_window();
  for (int i = 0; i < 3; ++i) editor_frame(w, palette);  // the text area takes the keyboard
  w.pending_selection = CharSelection{w.buffer.size() / 2, w.buffer.size() / 2};
  for (int i = 0; i < 2; ++i) editor_frame(w, palette);
  scroll_to_middle();
  editor_frame(w, palette);
  for (auto _ : state) {
    ImGui::GetIO().AddInputCharacter('x');
    editor_frame(w, palette);
  }
  if (!w.doc.modified) state.SkipWithError("the typed characters never reached the document");
}

BENCHMARK(BM_EditorOpenDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorFrameScrolledToMiddle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorFrameWithTheCursorInTheText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorTypeOneCharacter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
