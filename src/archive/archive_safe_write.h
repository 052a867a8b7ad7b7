// Writing extracted entries below a destination folder without ever leaving
// it: every folder on the way is opened relative to the one before with
// O_NOFOLLOW, and files are created with O_EXCL after removing what was
// there (a file or a link, never a folder). A symbolic link met on the way,
// planted at the destination or written earlier, is refused, not followed.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "archive/archive_io.h"
#include "archive/archive_paths.h"

namespace quillmoor {

class DestinationTree {
 public:
  // The destination folder itself is the user's choice and is opened
  // normally; create makes it with its missing parents first.
  static std::expected<DestinationTree, std::string> open(const std::filesystem::path& root, bool create);

  const std::filesystem::path& root() const { return root_; }

  // Creates the folders of parts, each below the one before.
  std::expected<void, std::string> make_dirs(std::span<const std::string> parts);
  // Creates the missing parent folders, replaces a file or link at the last
  // component, and returns the new file open for writing.
  std::expected<UniqueFd, std::string> create_file(std::span<const std::string> parts);
  // Removes the file create_file made at parts once its content failed: a
  // broken entry leaves nothing under its name, as if it had been extracted.
  void remove_file(std::span<const std::string> parts);

 private:
  std::expected<int, std::string> open_dirs(std::span<const std::string> parts);

  std::filesystem::path root_;
  UniqueFd root_fd_;
  // The folder last opened, kept because consecutive entries mostly share it.
  RelativeParts cached_parts_;
  UniqueFd cached_fd_;
};

}  // namespace quillmoor
