// Writing extracted entries below a destination folder without ever leaving
// it: every folder on the way is opened relative to the one before with
// O_NOFOLLOW, and each file is written to a hidden temporary beside its
// target (O_EXCL, O_NOFOLLOW) that replaces the target by one rename only
// once its data is complete. A symbolic link met on the way, planted at the
// destination or written earlier, is refused, not followed; one at the
// target itself is replaced, its own target never touched.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "archive/archive_io.h"
#include "archive/archive_paths.h"

namespace quillmoor {

// A file being written under a temporary name in its folder. Dropped without
// commit, the temporary goes and whatever was at the target stays as it was.
class PendingFile {
 public:
  PendingFile(PendingFile&& o) noexcept
      : dir_(std::move(o.dir_)), fd_(std::move(o.fd_)), temp_name_(std::exchange(o.temp_name_, {})),
        name_(std::move(o.name_)) {}
  PendingFile& operator=(PendingFile&& o) noexcept;
  ~PendingFile() { discard(); }

  int fd() const { return fd_.get(); }
  // Closes the file and renames it over the target in one step.
  std::expected<void, std::string> commit();
  void discard();

 private:
  friend class DestinationTree;
  PendingFile() = default;
  // The folder of the target, held open (names are resolved in it) and
  // shared with the tree: no descriptor of its own per file.
  std::shared_ptr<const UniqueFd> dir_;
  UniqueFd fd_;
  std::string temp_name_;  // empty once committed or removed
  std::string name_;
};

class DestinationTree {
 public:
  // The destination folder itself is the user's choice and is opened
  // normally; create makes it with its missing parents first.
  static std::expected<DestinationTree, std::string> open(const std::filesystem::path& root, bool create);

  const std::filesystem::path& root() const { return root_; }

  // Creates the folders of parts, each below the one before.
  std::expected<void, std::string> make_dirs(std::span<const std::string> parts);
  // Creates the missing parent folders and a new hidden temporary file beside
  // the last component; a folder there is refused before anything is written.
  std::expected<PendingFile, std::string> create_file(std::span<const std::string> parts);

 private:
  std::expected<std::shared_ptr<const UniqueFd>, std::string> open_dirs(std::span<const std::string> parts);

  std::filesystem::path root_;
  std::shared_ptr<const UniqueFd> root_fd_;
  // The folder last opened, kept because consecutive entries mostly share it.
  RelativeParts cached_parts_;
  std::shared_ptr<const UniqueFd> cached_fd_;
};

}  // namespace quillmoor
