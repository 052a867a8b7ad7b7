// Every window of the program, opened as a user opens it, one line of a
// table each, and the headless scene that opens one of them at a size,
// zoom, language and theme: the whole application for its windows, or a
// viewer drawn alone as its own window draws it.
#pragma once

#include <imgui.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

#include "app/app_state/app_state.h"
#include "app/viewer_window/viewer_host.h"
#include "kit_headless.h"
#include "temp_dir.h"
#include "text/lang.h"

struct ImGuiWindow;

namespace quillmoor::window_cases {

namespace fs = std::filesystem;

extern const char* const kLongName;

// The files every case finds in the left pane, under `root`.
void make_files(const fs::path& root);

// A viewer drawn alone, as its own window draws it.
struct ViewerUnderTest {
  std::shared_ptr<ViewerContent> content;
  ViewerBody body;
  std::function<bool()> ready = [] { return true; };
};

struct Look {
  ImVec2 display;
  float zoom;
  Lang lang;
  Theme theme = Theme::Dark;
};

// Which windows of the frame a case judges.
enum class Judged : uint8_t {
  MainWindow,  // the main window and what it holds
  Floating,    // every window over the main window
  Viewer,      // the viewer's own window (drawn alone)
};

// The worker ends of the jobs a case put in the queue, held for the case.
using WorkerEndsKept = std::vector<quillops::WorkerEnds>;

struct WindowCase {
  const char* name;
  Judged judged;
  std::function<void(AppState&, const fs::path& root)> open = nullptr;
  std::function<std::optional<ViewerUnderTest>(const fs::path& root)> viewer = nullptr;
  std::function<void(AppState&, WorkerEndsKept&)> jobs = nullptr;
};
inline void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

std::span<const WindowCase> every_window();

// One case opened in a private home: its files made, the window opened and
// settled. Frames run on the scene's own headless context.
class WindowScene {
 public:
  WindowScene();
  ~WindowScene();
  fs::path root() const { return home_.root() / "data"; }
  // False when the case's file cannot be made here (a viewer's).
  bool open(const WindowCase& c, const Look& look);
  void frame();
  // Whether the case judges the window (a root window) `w`.
  bool judged(const ImGuiWindow& w) const;
  AppState* app() { return app_.get(); }
  qmtest::KitContext& kit() { return kit_; }

 private:
  const WindowCase* case_ = nullptr;
  qmtest::IsolatedHome home_;
  qmtest::KitContext kit_;
  std::shared_ptr<GuiContext> gui_ = std::make_shared<GuiContext>(0);
  CreationContext cc_;
  WorkerEndsKept workers_;  // outlives the application, whose jobs speak to it
  std::unique_ptr<AppState> app_;
  std::optional<ViewerUnderTest> viewer_;
};

}  // namespace quillmoor::window_cases
