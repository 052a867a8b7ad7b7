// A headless ImGui context with the interface kit installed: no window, no GL.
// Icon textures go to a counting stand-in; frames run on simulated input.
#pragma once

#include <imgui.h>

#include <functional>

#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "config/config_enums.h"

namespace qmtest {

class KitContext {
 public:
  explicit KitContext(quillmoor::Theme theme = quillmoor::Theme::Dark, float font_size = 15.0f,
                      float scale = 1.0f);
  ~KitContext();
  KitContext(const KitContext&) = delete;
  KitContext& operator=(const KitContext&) = delete;

  ImGuiContext* ctx() const { return ctx_; }
  void install(quillmoor::Theme theme, float font_size, float scale);

  // One frame: rebuilds the fonts when needed, then draws `draw` inside a
  // full-screen window "kit_test" at the origin.
  void frame(const std::function<void()>& draw);

  // Mouse state for the next frames.
  void move_mouse(ImVec2 pos) { mouse_ = pos; }
  void press(bool down) { down_ = down; }
  // Moves to `pos`, presses in one frame and releases in the next; returns
  // what `draw` reported as clicked in each of the frames (press, release).
  std::pair<bool, bool> click(ImVec2 pos, const std::function<bool()>& draw);

  static int uploads;  // icon textures created since the last reset
  static int releases;

 private:
  ImGuiContext* ctx_ = nullptr;
  ImVec2 mouse_{-1000, -1000};
  bool down_ = false;
};

inline ImVec2 centre(ImVec2 min, ImVec2 max) { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }

}  // namespace qmtest
