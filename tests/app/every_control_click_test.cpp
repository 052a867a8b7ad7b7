// Every control of every window clicked once, as a user clicks it: each item
// a window submits with an identifier (submitted_items.h), not disabled and
// in view, is hovered, then pressed and let go (a grab strip is dragged), on
// a freshly opened window each time; what the frames draw afterwards (every
// window but the hover tooltips), the open menus and the clipboard must
// differ from what they were while the pointer only rested on it, and the
// pointer resting on it opens at most one tooltip. A control that answers
// nothing to a click (another item with its identifier took the click, its
// list closed the frame after it opened, the list's items took no click)
// fails here; the last item of a list or menu a click opens is clicked too. The main window's own
// controls and the viewers' are hovered, each once, for the tooltips only.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <fmt/format.h>

#include <chrono>
#include <set>
#include <tuple>
#include <thread>

#include "frame_audit.h"
#include "global_state.h"
#include "languages.h"
#include "submitted_items.h"
#include "temp_dir.h"
#include "window_cases.h"

namespace quillmoor {
namespace {

using namespace window_cases;

struct Control {
  std::string window;
  ImGuiID id = 0;
  ImVec2 at;
  std::string label;
  ImVec2 aside;  // a place of its window where a click reaches no control
};

std::string text_inside(const ImGuiWindow& w, const ImRect& r) {
  std::vector<qmtest::DrawnGlyph> inside;
  for (const qmtest::DrawnGlyph& g : qmtest::drawn_glyphs(w))
    if (r.Contains(ImVec2((g.min.x + g.max.x) / 2, (g.min.y + g.max.y) / 2))) inside.push_back(g);
  std::string out;
  for (const std::string& t : qmtest::drawn_texts(inside)) out += (out.empty() ? "" : " ") + t;
  return out;
}

bool tooltip(const ImGuiWindow& w) { return (w.RootWindow->Flags & ImGuiWindowFlags_Tooltip) != 0; }

// A header cell of a table that sorts nothing: ImGui submits it as an item,
// but a click on it has nothing to do.
bool plain_table_header(const qmtest::SubmittedItem& item) {
  ImGuiContext& g = *GImGui;
  for (int n = 0; n < g.Tables.GetMapSize(); ++n) {
    const ImGuiTable* t = g.Tables.TryGetMapData(n);
    if (!t || t->LastFrameActive != g.FrameCount || (t->Flags & ImGuiTableFlags_Sortable)) continue;
    if (t->InnerWindow != item.window && t->OuterWindow != item.window) continue;
    for (int c = 0; c < t->ColumnsCount; ++c)
      if (t->Columns[c].NameOffset >= 0 && item.rect.Min.y < t->OuterRect.Min.y + t->LastFirstRowHeight + 1 &&
          item.rect.Min.y >= t->OuterRect.Min.y - 1 && item.rect.Min.x >= t->Columns[c].MinX - 1 &&
          item.rect.Max.x <= t->Columns[c].MaxX + 1)
        return true;
  }
  return false;
}

// The controls of the judged windows in the last frame, once each, at the
// middle of the part of them left in view.
std::vector<Control> controls_of(const WindowScene& scene) {
  std::vector<Control> out;
  std::set<std::tuple<std::string, ImGuiID, float, float>> seen;
  // A child window is an item of its parent too: what it holds is clicked.
  std::set<ImGuiID> children;
  for (ImGuiWindow* w : GImGui->Windows)
    if (w->Flags & ImGuiWindowFlags_ChildWindow) children.insert(w->ChildId);
  for (const qmtest::SubmittedItem& item : qmtest::submitted_items()) {
    const ImGuiWindow& w = *item.window;
    if (!item.shown || item.disabled || children.count(item.id) || !w.Active || w.Hidden || tooltip(w) ||
        !scene.judged(*w.RootWindow))
      continue;
    ImRect visible = item.rect;
    visible.ClipWithFull(item.clip);
    if (visible.GetWidth() < 3 || visible.GetHeight() < 3) continue;
    // Each item once, also where two share an identifier (the second is
    // the one that answers nothing).
    if (!seen.insert({w.Name, item.id, item.rect.Min.x, item.rect.Min.y}).second) continue;
    if (plain_table_header(item)) continue;
    out.push_back({w.Name, item.id, visible.GetCenter(), text_inside(w, item.rect),
                   ImVec2(w.RootWindow->Pos.x + std::max(w.RootWindow->WindowPadding.x - 1, 5.0f),
                          w.RootWindow->Pos.y + w.RootWindow->Size.y * 0.5f)});
  }
  return out;
}

// What a user sees of the frame, the hover tooltips aside, and what a click
// may have left elsewhere (an open menu, the clipboard).
std::string seen_now() {
  std::string s;
  for (ImGuiWindow* w : GImGui->Windows) {
    if (!w->Active || w->Hidden || tooltip(*w)) continue;
    s += w->Name;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the drawn vertices
    auto mix = [&](uint64_t v) { hash = (hash ^ v) * 1099511628211ull; };
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
      mix(uint64_t(int64_t(v.pos.x * 4)));
      mix(uint64_t(int64_t(v.pos.y * 4)));
      mix(v.col);
    }
    s += fmt::format("|{:x}#{}/{}", hash, w->DrawList->VtxBuffer.Size, w->DrawList->IdxBuffer.Size);
  }
  s += fmt::format("popups {}", GImGui->OpenPopupStack.Size);
  if (const char* clip = ImGui::GetClipboardText()) s += clip;
  return s;
}

const Look kClickLook{{1440, 880}, 1.0f, Lang::En};

class EveryControlAnswers : public testing::TestWithParam<WindowCase> {
 protected:
  void SetUp() override {
    // Nothing a click starts leaves the test: the desktop's chooser
    // answers a path of the test's own, the default program does nothing.
    fs::create_directories(bin_.path());
    qmtest::write_file(bin_.path() / "zenity", "#!/bin/sh\necho '" + (bin_.path() / "chosen").string() + "'\n");
    qmtest::write_file(bin_.path() / "xdg-open", "#!/bin/sh\nexit 0\n");
    for (const char* name : {"zenity", "xdg-open"}) fs::permissions(bin_.path() / name, fs::perms::owner_all);
    path_.emplace("PATH", bin_.path().string() + ":/usr/bin:/bin");
  }

  qmtest::TempDir bin_;
  std::optional<qmtest::ScopedEnv> path_;
  qmtest::ScopedLanguages languages_{Lang::En};
};

// Frames until what the user sees differs from `before` (a click's effect
// may come from a worker or a chooser a few frames later).
bool changes_from(WindowScene& scene, const std::string& before) {
  for (int i = 0; i < 40; ++i) {
    scene.frame();
    if (seen_now() != before) return true;
    if (i >= 4) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Two tooltips begun in one frame merge into one window, each text after
// the other (a cut name under a preview that names it already).
std::optional<std::string> two_tooltips(const Control& control) {
  for (ImGuiWindow* w : GImGui->Windows)
    if (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip) && w->BeginCount > 1)
      return fmt::format("{} \"{}\": hovering it opens {} tooltips in one frame", control.window, control.label,
                         w->BeginCount);
  return std::nullopt;
}

// Hovers `control`, then presses and lets go (drags a grab strip); `fault`
// says so when the pointer resting on it opened two tooltips.
void press_and_let_go(WindowScene& scene, const Control& control, std::optional<std::string>& fault) {
  qmtest::KitContext& kit = scene.kit();
  kit.move_mouse(control.at);
  for (int i = 0; i < 3; ++i) scene.frame();
  if (std::optional<std::string> two = two_tooltips(control)) fault = std::move(two);
  const ImGuiMouseCursor cursor = GImGui->MouseCursor;
  kit.press(true);
  scene.frame();
  // A grab strip (the pointer a resize arrow over it) is dragged.
  if (cursor == ImGuiMouseCursor_ResizeEW || cursor == ImGuiMouseCursor_ResizeNS) {
    const bool across = cursor == ImGuiMouseCursor_ResizeEW;
    kit.move_mouse(ImVec2(control.at.x + (across ? 40 : 0), control.at.y + (across ? 0 : 40)));
    scene.frame();
    scene.frame();
  }
  kit.press(false);
  scene.frame();
  kit.move_mouse(control.at);
}

// What the user sees with the pointer resting on `control`.
std::string seen_hovering(WindowScene& scene, const Control& control) {
  scene.kit().move_mouse(control.at);
  for (int i = 0; i < 3; ++i) scene.frame();
  return seen_now();
}

// Clicks `control` in a freshly opened `c`, after a click on `first` when
// given: empty when the click changed what the user sees, else why not.
std::optional<std::string> click_fault(const WindowCase& c, const Control& control, const Control* first) {
  WindowScene scene;
  if (!scene.open(c, kClickLook)) return std::nullopt;
  std::optional<std::string> fault;
  if (first) {
    press_and_let_go(scene, *first, fault);
    for (int i = 0; i < 3; ++i) scene.frame();
  }
  // A click anywhere takes the keyboard from a text field, and shows so:
  // the window is clicked aside first, so only the control's own effect counts.
  Control aside = control;
  aside.at = control.aside;
  press_and_let_go(scene, aside, fault);
  const std::string before = seen_hovering(scene, control);
  const bool hovered = GImGui->HoveredId == control.id || GImGui->HoveredIdPreviousFrame == control.id;
  press_and_let_go(scene, control, fault);
  if (fault) return fault;
  if (changes_from(scene, before)) {
    // A list or menu it opened answers too: its last item is clicked.
    if (GImGui->OpenPopupStack.Size == 0) return std::nullopt;
    std::optional<Control> item;
    for (const qmtest::SubmittedItem& i : qmtest::submitted_items())
      if (i.shown && !i.disabled && (i.window->RootWindow->Flags & ImGuiWindowFlags_Popup) && i.window->Active)
        item = Control{i.window->Name, i.id, i.rect.GetCenter(), text_inside(*i.window, i.rect), {}};
    if (!item) return std::nullopt;
    const std::string listed = seen_hovering(scene, *item);
    press_and_let_go(scene, *item, fault);
    if (fault || changes_from(scene, listed)) return fault;
    return fmt::format("{} \"{}\": \"{}\" in the list it opens changed nothing", control.window, control.label,
                       item->label);
  }
  return fmt::format("{} \"{}\" at {:.0f},{:.0f}{}: a click changed nothing", control.window, control.label,
                     control.at.x, control.at.y, hovered ? "" : " (never hovered: covered?)");
}

// A click that changes nothing may be the choice already made (the selected
// button of a row of options): then a click on another control of its row
// first, and on it again, changes what shows.
std::optional<std::string> click_changes_nothing(const WindowCase& c, const Control& control,
                                                 const std::vector<Control>& all) {
  std::optional<std::string> fault = click_fault(c, control, nullptr);
  if (!fault || fault->find("tooltips") != std::string::npos) return fault;
  int tried = 0;
  for (const Control& other : all) {
    if (other.window != control.window || other.id == control.id || std::abs(other.at.y - control.at.y) > 2) continue;
    if (++tried > 4) break;
    if (!click_fault(c, control, &other)) return std::nullopt;
  }
  return fault;
}

// The clicks that do nothing by design in the state a case opens: a file's
// row or tile in the disk usage window (only folders open), Save in an
// editor whose text is unchanged, the command palette's field that already
// has the keyboard.
bool answers_nothing_by_design(const WindowCase& c, const Control& control) {
  const std::string_view name = c.name, window = control.window, label = control.label;
  if (name.starts_with("disk_usage"))
    // The cases' folders are "reports" and "the … folder of the quarterly reports".
    return (window.find("disk_usage_list") != std::string_view::npos && label.find("reports") == std::string_view::npos) ||
           (window == "disk_usage_window" && label.empty());
  if (name == "editor") return label == "Save";
  if (name == "command_palette") return label.starts_with("Command");
  return false;
}

TEST_P(EveryControlAnswers, EachClickChangesWhatTheWindowShows) {
  const WindowCase& c = GetParam();
  std::vector<Control> controls;
  std::vector<std::string> faults;
  {
    WindowScene scene;
    if (!scene.open(c, kClickLook)) GTEST_SKIP() << "the viewer's file cannot be made here";
    controls = controls_of(scene);
    // The main window's own controls (panes, bars) and the viewers' are
    // only hovered here, each once in the same window: their clicks are the
    // end-to-end command table's and the viewers' own tests'.
    if (c.judged != Judged::Floating)
      for (const Control& control : controls) {
        scene.kit().move_mouse(control.at);
        for (int i = 0; i < 3; ++i) scene.frame();
        if (std::optional<std::string> two = two_tooltips(control)) faults.push_back(std::move(*two));
      }
  }
  ASSERT_FALSE(controls.empty()) << c.name << " shows no control";
  if (c.judged == Judged::Floating)
    for (const Control& control : controls)
      if (!answers_nothing_by_design(c, control))
        if (std::optional<std::string> fault = click_changes_nothing(c, control, controls))
          faults.push_back(std::move(*fault));
  std::string all;
  for (const std::string& f : faults) all += "\n  " + f;
  EXPECT_TRUE(faults.empty()) << c.name << ": " << faults.size() << " of " << controls.size()
                              << " controls answer nothing" << all;
}

INSTANTIATE_TEST_SUITE_P(Windows, EveryControlAnswers, testing::ValuesIn(every_window()),
                         [](const testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmoor
