// Local copies of server and archive entries, made to open or edit them.
// They live in the program's private temporary folder (mode 0700), one
// sub-folder per entry so that two entries of the same name never share a
// copy, and each is named after the entry with a name that cannot leave its
// folder. A copy whose edits did not reach the server is kept: a later
// opening of the same entry gets a fresh copy beside it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillmoor {

namespace fs = std::filesystem;

// The entry's name as one plain file name: '/', '\' and NUL become '_',
// invalid UTF-8 is replaced, "", "." and ".." become "file", and it is cut
// (on a character boundary) to fit a file name.
std::string clean_copy_name(std::string_view name);

enum class CopyPurpose : uint8_t { Open, Edit };

class TempCopies {
 public:
  // `root` is a folder only this user can enter.
  explicit TempCopies(fs::path root) : root_(std::move(root)) {}
  // Under the program's private temporary folder; an error when none exists.
  static std::expected<TempCopies, std::string> in_private_temp();

  // Where the copy of an entry goes, its folder created (mode 0700):
  // root/quillmoor_open or quillmoor_edit, a folder named after `origin` (the
  // entry's server URL or archive and inner name), then the cleaned name. An
  // edit copy that still holds unsent edits is never handed out again.
  std::expected<fs::path, std::string> copy_path(CopyPurpose purpose, std::string_view origin,
                                                 std::string_view entry_name) const;

  // A saved copy whose upload failed, and one that reached the server.
  void mark_unsent(const fs::path& copy) const;
  void mark_sent(const fs::path& copy) const;
  bool holds_unsent_edits(const fs::path& copy) const;

  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

}  // namespace quillmoor
