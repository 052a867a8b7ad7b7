// The text editor on an 8 MiB file: opening and decoding it, saving it, one
// frame of the editor window (headless ImGui, no GPU) scrolled to the
// middle (the text area idle, then holding the cursor), one typed character
// with its frame, Page Down, a notch of the mouse wheel and a Replace all of
// 10,000 matches, each with its frames. Each figure is processor time; the
// goal for every frame figure is under 4 ms, whatever the file's size.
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

constexpr const char* kGoal = "goal: < 4 ms CPU";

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
    benchmark::DoNotOptimize(w.doc.text.data());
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

// The cursor half-way down and in the text, the text area holding the keyboard.
void put_cursor_in_the_middle(EditorWindowState& w, const ThemePalette& palette) {
  for (int i = 0; i < 3; ++i) editor_frame(w, palette);
  const uint64_t middle = w.area.edit.lines().start(w.area.edit.lines().count() / 2);
  w.area.edit.select(w.doc.text, {middle, middle});
  w.area.take_focus = true;
  w.area.scroll_to_cursor = true;
  for (int i = 0; i < 3; ++i) editor_frame(w, palette);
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
  state.SetLabel(kGoal);
}

// The same frame with the cursor in the text (the widget active, nothing typed).
void BM_EditorFrameWithTheCursorInTheText(benchmark::State& state) {
  set_languages(Lang::En);
  EditorHeadless headless;
  const ThemePalette palette = ThemePalette::for_dark_mode(true);
  EditorWindowState w = open_window();
  for (int i = 0; i < 3; ++i) editor_frame(w, palette);
  put_cursor_in_the_middle(w, palette);
  for (auto _ : state) editor_frame(w, palette);
  state.SetLabel(kGoal);
}

void BM_EditorTypeOneCharacter(benchmark::State& state) {
  set_languages(Lang::En);
  EditorHeadless headless;
  const ThemePalette palette = ThemePalette::for_dark_mode(true);
  EditorWindowState w = open_window();
  for (int i = 0; i < 3; ++i) editor_frame(w, palette);  // the text area takes the keyboard
  put_cursor_in_the_middle(w, palette);
  for (auto _ : state) {
    ImGui::GetIO().AddInputCharacter('x');
    editor_frame(w, palette);
  }
  if (!w.doc.modified) state.SkipWithError("the typed characters never reached the document");
  state.SetLabel(kGoal);
}

// One key press: the frame that sees it down and the frame that sees it up.
void press_key(EditorWindowState& w, const ThemePalette& palette, int key) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeysDown[key] = true;
  editor_frame(w, palette);
  io.KeysDown[key] = false;
  editor_frame(w, palette);
}

// Page Down, then Page Up, so that the cursor stays in the middle of the file;
// each figure is one key press with its two frames.
void BM_EditorPageDown(benchmark::State& state) {
  set_languages(Lang::En);
  EditorHeadless headless;
  const ThemePalette palette = ThemePalette::for_dark_mode(true);
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_PageDown] = 1;
  io.KeyMap[ImGuiKey_PageUp] = 2;
  EditorWindowState w = open_window();
  put_cursor_in_the_middle(w, palette);
  const uint64_t start = w.area.edit.selection().cursor;
  bool down = true;
  for (auto _ : state) {
    press_key(w, palette, down ? 1 : 2);
    down = !down;
  }
  if (w.area.edit.selection().cursor == start && state.iterations() % 2 == 1)
    state.SkipWithError("Page Down never moved the cursor");
  state.SetLabel(kGoal);
}

// A notch of the wheel over the text, down then up; one frame each.
void BM_EditorWheelNotch(benchmark::State& state) {
  set_languages(Lang::En);
  EditorHeadless headless;
  const ThemePalette palette = ThemePalette::for_dark_mode(true);
  EditorWindowState w = open_window();
  put_cursor_in_the_middle(w, palette);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(600, 400);
  editor_frame(w, palette);
  float wheel = -1;
  for (auto _ : state) {
    io.MouseWheel = wheel;
    editor_frame(w, palette);
    wheel = -wheel;
  }
  state.SetLabel(kGoal);
}

// Replace all of 10,000 matches spread over the 8 MiB text, with the frame
// that shows the result; the text is put back between the runs, untimed.
void BM_EditorReplaceAll10000(benchmark::State& state) {
  set_languages(Lang::En);
  EditorHeadless headless;
  const ThemePalette palette = ThemePalette::for_dark_mode(true);
  EditorWindowState w = open_window();
  std::string marked = w.doc.text;
  const size_t stride = marked.size() / 10000;
  for (size_t i = 0; i < 10000; ++i) {
    size_t at = i * stride;
    while (at > 0 && (static_cast<unsigned char>(marked[at]) & 0xC0) == 0x80) --at;
    marked.replace(at, 3, "qqq");
    while ((static_cast<unsigned char>(marked[at + 3]) & 0xC0) == 0x80) marked[at + 3] = 'z';
  }
  put_cursor_in_the_middle(w, palette);
  w.doc.find_open = w.doc.show_replace = true;
  w.doc.replace_text = "rr";
  for (auto _ : state) {
    state.PauseTiming();
    w.doc.text = marked;
    w.text_replaced();
    w.doc.find_query = "qqq";
    w.doc.recompute_matches();
    if (w.doc.matches.size() != 10000) state.SkipWithError("the text does not hold 10,000 matches");
    state.ResumeTiming();
    std::string before;
    w.doc.replace_all(&before);
    w.area.edit.whole_text_replaced(w.doc.text, std::move(before));
    editor_frame(w, palette);
  }
  state.SetLabel(kGoal);
}

BENCHMARK(BM_EditorOpenDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorFrameScrolledToMiddle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorFrameWithTheCursorInTheText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorTypeOneCharacter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorPageDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorWheelNotch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorReplaceAll10000)->Unit(benchmark::kMillisecond);

}  // namespace


BENCHMARK_MAIN();
