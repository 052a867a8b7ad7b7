/*
 * Manages the viewer windows in a vector whose indices serve as handles. open() refills the window
 * of a kind or appends one, and handle() changes a window's own state and returns as an Effect
 * what is left to the application. A close request only adds an index to the caller's list;
 * close() needs that list before the windows change again, because an erase shifts the later
 * indices.
 */
#include "viewers/viewer_windows.h"

#include <algorithm>

#include "entries/paths.h"

namespace quillmoor {

uint64_t viewer_viewport_id(uint64_t n) {
  // FNV-1a over the pair ("viewer", n)
  uint64_t h = 14695981039346656037ull;
  auto mix = [&h](uint8_t b) {
    // FNV-1a mixes the byte in before multiplying; the other order would give different
    // identifiers.
    h ^= b;
    h *= 1099511628211ull;
  };
  for (char c : std::string_view("viewer")) mix(static_cast<uint8_t>(c));
  // Eight bytes, lowest first, taken by shifts, so the result does not depend on the machine's
  // byte order.
  for (int i = 0; i < 8; ++i) mix(static_cast<uint8_t>(n >> (8 * i)));
  return h == 0 ? 1 : h;
}

std::string viewer_window_title(const ViewerWindow& window) {
  std::string name;
  // A window without content gets an empty name, and its title is the suffix alone.
  if (window.content) name = utf8_lossy(path_last_component(window.content->current_file()).value_or(std::string()));
  return name + " \u2014 Quillmoor";
}

size_t ViewerWindows::open(ViewerKind kind, const Build& build) {
  auto same = std::find_if(windows_.begin(), windows_.end(), [kind](const ViewerWindow& w) { return w.kind == kind; });
  if (same != windows_.end()) {
    same->content.reset();  // the old viewer ends before the new one starts
    same->content = build();
    same->focus_requested = true;
    // The window keeps its full-screen and on-top states from one file to the next, so the new
    // viewer has to be told them.
    if (same->content) same->content->window_states_changed(same->fullscreen, same->always_on_top);
    return static_cast<size_t>(same - windows_.begin());
  }
  ViewerWindow w;
  w.content = build();
  // Incremented before use, so the first window is number 1.
  w.viewport_id = viewer_viewport_id(++counter_);
  w.kind = kind;
  windows_.push_back(std::move(w));
  return windows_.size() - 1;
}

ViewerWindows::Effect ViewerWindows::handle(size_t index, ViewerAction action, std::vector<size_t>& close_list) {
  Effect effect;
  effect.index = index;
  if (index >= windows_.size()) return effect;
  ViewerWindow& w = windows_[index];
  auto toggle_fullscreen = [&] {
    w.fullscreen = !w.fullscreen;
    if (w.content) w.content->window_states_changed(w.fullscreen, w.always_on_top);
    effect.kind = Effect::Kind::SetFullscreen;
    effect.on = w.fullscreen;
  };
  std::visit(
      [&](auto&& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, viewer_action::Close>) {
          if (w.fullscreen)
            toggle_fullscreen();
          else
            close_list.push_back(index);
        } else if constexpr (std::is_same_v<A, viewer_action::Convert>) {
          effect.kind = Effect::Kind::Convert;
          effect.paths = std::move(a.paths);
        } else if constexpr (std::is_same_v<A, viewer_action::OpenWithDefault>) {
          effect.kind = Effect::Kind::OpenWithDefault;
          effect.path = std::move(a.path);
        } else if constexpr (std::is_same_v<A, viewer_action::ToggleFullscreen>) {
          toggle_fullscreen();
        } else if constexpr (std::is_same_v<A, viewer_action::ToggleAlwaysOnTop>) {
          // The effect keeps its kind None here: only the flag and the viewer's copy of it change.
          w.always_on_top = !w.always_on_top;
          if (w.content) w.content->window_states_changed(w.fullscreen, w.always_on_top);
        } else if constexpr (std::is_same_v<A, viewer_action::Status>) {
          effect.kind = Effect::Kind::Status;
          effect.text = std::move(a.text);
        }
      },
      std::move(action));
  return effect;
}

void ViewerWindows::close(std::vector<size_t> close_list) {
  std::sort(close_list.begin(), close_list.end());
  // A repeated index would hit a neighbour: with three windows and {1, 1}, the second erase would
  // remove the window that began at index 2.
  close_list.erase(std::unique(close_list.begin(), close_list.end()), close_list.end());
  // From the highest down, so that an erase leaves the indices still to come valid: for {0, 2},
  // window 2 goes first and 0 still names the same window.
  for (auto it = close_list.rbegin(); it != close_list.rend(); ++it) {
    if (*it >= windows_.size()) continue;
    // Moved out and erased before its viewer is destroyed, so the list no longer holds the window
    // while the viewer ends.
    ViewerWindow gone = std::move(windows_[*it]);
    windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(*it));
    gone.content.reset();
  }
}

// The list is emptied first; the windows then close in the order they opened.
void ViewerWindows::close_all() {
  std::vector<ViewerWindow> gone = std::move(windows_);
  // A moved-from vector is only promised to be valid, not empty, hence the explicit clear.
  windows_.clear();
  for (ViewerWindow& w : gone) w.content.reset();
}

}  // namespace quillmoor
