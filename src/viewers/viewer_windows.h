// The list of viewer windows: one window per viewer kind, reused for the next
// file of that kind, the requests a window sends back, and closing at the
// end of a frame. The window layer draws them; nothing here draws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "convert/convert_dialog.h"
#include "viewers/viewer_content.h"
#include "viewers/viewer_kind.h"

namespace quillmoor {

namespace viewer_action {
struct Close {};
struct Convert {
  std::vector<std::filesystem::path> paths;
};
struct OpenWithDefault {
  std::filesystem::path path;
};
struct ToggleFullscreen {};
struct ToggleAlwaysOnTop {};
struct Status {
  std::string text;
};
}  // namespace viewer_action

using ViewerAction = std::variant<viewer_action::Close, viewer_action::Convert, viewer_action::OpenWithDefault,
                                  viewer_action::ToggleFullscreen, viewer_action::ToggleAlwaysOnTop,
                                  viewer_action::Status>;

struct ViewerWindow {
  std::optional<uint64_t> native_window;
  std::unique_ptr<ViewerContent> content;
  std::optional<ConvertDialogState> convert_dialog;  // drawn inside this window while set
  uint64_t viewport_id = 1;  // never 0
  bool fullscreen = false;
  bool always_on_top = false;
  bool focus_requested = false;
  ViewerKind kind = ViewerKind::Image;
};

// The identifier of window number `n` (never 0).
uint64_t viewer_viewport_id(uint64_t n);

// The file name of the shown file followed by " — Quillmoor".
std::string viewer_window_title(const ViewerWindow& window);

class ViewerWindows {
 public:
  using Build = std::function<std::unique_ptr<ViewerContent>()>;

  // Ends the viewer of the window of `kind` (when there is one), then puts
  // what `build` makes into it and asks for the focus; otherwise appends a
  // new window. Returns the window's index.
  size_t open(ViewerKind kind, const Build& build);

  // What the application does for an action beyond this list.
  struct Effect {
    enum class Kind : uint8_t { None, SetFullscreen, OpenWithDefault, Status, Convert };
    Kind kind = Kind::None;
    size_t index = 0;
    bool on = false;
    std::filesystem::path path;
    std::string text;
    std::vector<std::filesystem::path> paths;
  };
  // Carries out one request of window `index`; an index outside the list
  // drops it. Close leaves full screen first, else adds to `close_list`.
  Effect handle(size_t index, ViewerAction action, std::vector<size_t>& close_list);

  // Each index once, the highest first; indices outside the list are skipped.
  void close(std::vector<size_t> close_list);
  void close_all();

  std::vector<ViewerWindow>& windows() { return windows_; }
  const std::vector<ViewerWindow>& windows() const { return windows_; }
  uint64_t counter() const { return counter_; }

 private:
  std::vector<ViewerWindow> windows_;
  uint64_t counter_ = 0;
};

}  // namespace quillmoor
