// Folder-change notification: watches single folders (not their sub-folders)
// and calls back on a thread of its own with each event or error.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace quillmoor::platform {

namespace fs = std::filesystem;

enum class WatchEventKind : uint8_t { Access, Create, Modify, Remove, Rename, Other };

struct WatchEvent {
  WatchEventKind kind = WatchEventKind::Other;
  std::vector<fs::path> paths;  // built from the watched folder's path as given
};
struct WatchError {
  std::string message;
};
using WatchResult = std::variant<WatchEvent, WatchError>;

class FolderWatcher {
 public:
  using Callback = std::function<void(WatchResult)>;

  static std::expected<std::unique_ptr<FolderWatcher>, std::string> create(Callback callback);
  // Stops the callback thread and waits for it.
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  std::expected<void, std::string> watch(const fs::path& folder);
  std::expected<void, std::string> unwatch(const fs::path& folder);

 private:
  struct Impl;
  explicit FolderWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillmoor::platform
