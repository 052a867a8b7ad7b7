// The viewer windows of the application: the list (viewers/viewer_windows.h)
// with one native window each, drawn at the end of the main frame. Each
// viewer kind plugs in a body that draws its content.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/kit/transfers_controls.h"
#include "app/viewer_window/viewer_surface.h"
#include "viewers/viewer_keys.h"
#include "viewers/viewer_windows.h"

namespace quillmoor {

// What a body gets each frame besides its content.
struct ViewerBodyInputs {
  ImVec2 min, max;  // the window's central panel, screen pixels
  bool keys_active = false;
  bool dialog_open = false;
  std::optional<uint64_t> native_window;
  std::span<const ViewerKeyPress> presses;
  ShownControls* shown = nullptr;  // receives the bars' controls as drawn (tests)
  bool window_has_keyboard = true;  // the system gives this window the keyboard
};
using ViewerBody = std::function<std::optional<ViewerAction>(ViewerContent&, const ViewerBodyInputs&)>;

struct ViewerFrameRequests {
  std::vector<std::pair<size_t, ViewerAction>> actions;
  std::vector<size_t> close_list;
  std::vector<ConvertRequest> conversions;  // confirmed convert dialogs, in window order
  std::vector<size_t> browse_folder;        // windows whose dialog asked for the folder picker
  bool another_frame = false;               // a window began one that only the next frame shows
};

class ViewerHost {
 public:
  explicit ViewerHost(ViewerSurfaceShared shared);
  ~ViewerHost();
  ViewerHost(const ViewerHost&) = delete;
  ViewerHost& operator=(const ViewerHost&) = delete;

  void set_body(ViewerKind kind, ViewerBody body);
  // Windows can be made: there is a main window and a body for `kind`.
  bool can_show(ViewerKind kind) const;
  ViewerWindows& list() { return list_; }
  const ViewerWindows& list() const { return list_; }

  // An event of one of our windows goes to it (true); others are not ours.
  bool route_event(const SDL_Event& ev);
  // Draws every window (creating its native window the first time) and
  // collects what they asked for.
  ViewerFrameRequests draw(const ViewerLook& look);
  void set_fullscreen(size_t index, bool on);
  // Closes the windows of the list, then their native windows.
  void close(std::vector<size_t> close_list);
  void close_all();

  // Tooling and tests: the native side of window `index`.
  ViewerSurface* surface(size_t index);

 private:
  void drop_orphan_surfaces();

  ViewerSurfaceShared shared_;
  ViewerWindows list_;
  std::array<ViewerBody, 3> bodies_;
  std::unordered_map<uint64_t, std::unique_ptr<ViewerSurface>> surfaces_;  // by viewport id
  uint32_t main_window_id() const;
  uint32_t last_focused_ = 0;  // the window of ours that last took the keyboard
};

}  // namespace quillmoor
