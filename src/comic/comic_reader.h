// The reader of comic archives: the folder's comics in natural order, one
// loader for all of them, the page shown and its picture. The window layer
// draws it; the loader thread does the reading.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comic/comic_loader.h"
#include "viewers/image_viewer.h"
#include "viewers/viewer_content.h"

namespace quillmoor {

struct ComicReaderServices {
  std::shared_ptr<ViewerTextures> textures;  // may be empty (tests): pixels are kept instead
  std::function<void()> repaint;             // any thread
};

enum class ComicPhase : uint8_t { Opening, Failed, Ready };

class ComicReader final : public ViewerContent {
 public:
  // `siblings`: the folder's other comic archives for the previous and next book.
  static std::unique_ptr<ComicReader> open(const std::filesystem::path& path, bool siblings,
                                           ComicReaderServices services);
  ComicReader(std::vector<std::filesystem::path> files, size_t index, ComicReaderServices services);
  ~ComicReader() override;
  ComicReader(const ComicReader&) = delete;
  ComicReader& operator=(const ComicReader&) = delete;

  ViewerKind kind() const override { return ViewerKind::Pdf; }
  std::filesystem::path current_file() const override { return files_[index_]; }

  // Takes the loader's answers (interface thread); true when something changed.
  bool poll();
  // Asks for the current page at `scale` unless that picture is shown or asked for.
  void want_page(float scale);

  void go_to_page(size_t page);
  void next_page() { go_to_page(page_ + 1); }
  void previous_page() { go_to_page(page_ == 0 ? 0 : page_ - 1); }
  void step_book(int delta);  // wraps around the folder's comics

  ComicPhase phase() const { return phase_; }
  const std::string& message() const { return message_; }  // Failed: why
  const std::optional<std::string>& notice() const { return notice_; }
  // The last page the loader could not render, and why; it is not asked for again.
  struct PageError {
    size_t page = 0;
    std::string message;
  };
  const std::optional<PageError>& page_error() const { return page_error_; }
  const std::vector<std::array<float, 2>>& page_sizes() const { return page_sizes_; }
  size_t page() const { return page_; }
  const std::vector<std::filesystem::path>& files() const { return files_; }
  size_t index() const { return index_; }

  struct Shown {
    size_t page = 0;
    uint32_t width = 0, height = 0;
    uint64_t texture = 0;         // 0 without textures
    std::vector<uint8_t> pixels;  // kept only without textures
  };
  const std::optional<Shown>& shown() const { return shown_; }

 private:
  void open_current();
  void drop_shown();

  std::vector<std::filesystem::path> files_;
  size_t index_ = 0;
  ComicReaderServices services_;
  std::unique_ptr<ComicLoader> loader_;
  uint64_t document_id_ = 0;
  uint64_t generation_ = 0;
  ComicPhase phase_ = ComicPhase::Opening;
  std::string message_;
  std::optional<std::string> notice_;
  std::vector<std::array<float, 2>> page_sizes_;
  size_t page_ = 0;
  std::optional<std::pair<size_t, float>> asked_;  // page and scale of the last Render
  std::optional<Shown> shown_;
  std::optional<PageError> page_error_;
};

}  // namespace quillmoor
