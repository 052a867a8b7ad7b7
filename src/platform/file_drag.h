// Native file drags out of the main window (XDND on X11): other programs
// receive the files as a URI list and may only copy them.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/native_window.h"

namespace quillmoor {

// Straight-alpha RGBA, rows top to bottom.
struct DragPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

struct DragFailure {
  enum class Kind { UnresolvedPath, Other };
  Kind kind = Kind::Other;
  std::string text;
};

// Runs the whole drag and returns once the button is released or Escape
// cancels it. Afterwards it reads the pointer position (screen pixels) and
// hands it to `on_release` once, dropped or not. Needs the button held.
std::expected<void, DragFailure> drag_files_out(const NativeWindow& window, const std::vector<std::filesystem::path>& paths,
                                                const DragPicture* picture,
                                                const std::function<void(int x, int y)>& on_release);

// The screen point in the window's logical points, or nothing when the
// window is not a window of the display.
std::optional<std::array<float, 2>> screen_to_client_point(const NativeWindow& window, int x, int y,
                                                           float pixels_per_point);

// "file:///a%20b\r\n..." for absolute paths: bytes outside the unreserved
// set and "/" percent-encoded, each line ended by CR LF.
std::string file_uri_list(const std::vector<std::filesystem::path>& paths);

}  // namespace quillmoor
