// The native child window the video library draws into: placed over the
// picture area of the viewer window, taking no input of its own.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace quillmoor {

class VideoChildWindow {
 public:
  // A hidden, input-transparent child of `parent`; the system's text on failure.
  static std::expected<VideoChildWindow, std::string> create(uint64_t parent);
  VideoChildWindow(VideoChildWindow&&) noexcept;
  VideoChildWindow& operator=(VideoChildWindow&&) noexcept;
  ~VideoChildWindow();

  uint64_t id() const;
  void place(int32_t x, int32_t y, int32_t w, int32_t h);
  void hide();

 private:
  struct Impl;
  explicit VideoChildWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillmoor
