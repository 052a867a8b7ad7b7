// What a viewer window holds: one viewer of its kind. Viewers plug in by
// deriving from this; the window layer draws each kind with its own body.
#pragma once

#include <filesystem>

#include "viewers/viewer_kind.h"

namespace quillmoor {

class ViewerContent {
 public:
  virtual ~ViewerContent() = default;
  virtual ViewerKind kind() const = 0;
  // The file shown now (the window's title is made from it).
  virtual std::filesystem::path current_file() const = 0;
  // The window's full-screen and always-on-top states, for viewers that keep
  // a copy of their own (the video player).
  virtual void window_states_changed(bool /*fullscreen*/, bool /*always_on_top*/) {}
  // The window's frame just reached the screen.
  virtual void frame_presented() {}
};

}  // namespace quillmoor
