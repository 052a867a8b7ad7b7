// A pane over a folder of a temporary directory, drawn by the real pane view
// in a headless kit context.
#pragma once

#include <fstream>
#include <initializer_list>
#include <optional>
#include <vector>

#include "app/kit/thumb_loader.h"
#include "app/pane_view/pane_view.h"
#include "kit_headless.h"
#include "languages.h"
#include "temp_dir.h"
#include "text/lang.h"

namespace quillmoor {

struct PaneScene {
  qmtest::ScopedLanguages languages{Lang::En};
  qmtest::KitContext kit;
  qmtest::TempDir dir;
  std::optional<Pane> pane;
  ThemePalette palette = ThemePalette::for_dark_mode(true);
  std::vector<fs::path> favorites;
  FolderSizeCache sizes;
  PreviewCache preview;
  ThumbLoader* thumbs = nullptr;

  // The pane opens dir/work, holding a file of each name (its name as content).
  void open_work(std::initializer_list<const char*> names = {}) {
    fs::create_directories(dir / "work");
    for (const char* name : names) std::ofstream(dir / "work" / name) << name;
    pane.emplace(dir / "work");
  }
  // Draws the pane inside the current kit frame.
  PaneViewReport draw_now(ImVec2 size, ViewMode mode = ViewMode::List, bool focus = false) {
    PaneViewInput in{*pane, PaneSide::Left, true, mode, palette, favorites, false, focus, false};
    PaneViewCaches caches{sizes, preview, {}, thumbs};
    return pane_side_view(in, caches, size);
  }
  // One whole frame of the pane.
  PaneViewReport draw_frame(ImVec2 size, ViewMode mode = ViewMode::List, bool focus = false) {
    PaneViewReport report;
    kit.frame([&] { report = draw_now(size, mode, focus); });
    return report;
  }
};

}  // namespace quillmoor
