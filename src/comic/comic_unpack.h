// Comic archives that are neither ZIP nor 7z: unpacked by bsdtar into a folder of the
// user's own, one per document.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace quillmoor {

// <private temp>/quillmoor_comic/<pid>_<document>: the parents are the
// user's (mode 0700, checked), a leftover of that name is deleted and the
// folder made anew with mode 0700.
std::expected<std::filesystem::path, std::string> make_comic_unpack_folder(uint64_t document_id);

// bsdtar from /usr/bin or an absolute PATH folder; nothing when absent.
std::optional<std::filesystem::path> find_bsdtar();

struct UnpackRun {
  bool started = false;
  int exit_code = -1;
  std::string error;   // why it did not start, else its standard error (trimmed)
  bool limited = false;  // stopped at a limit: the pages so far are what there is
  bool stopped = false;  // stopped because the document is no longer wanted
};

// What one unpacking may write: pages (the loader shows no more) and bytes.
struct UnpackLimits {
  size_t max_pages;
  uint64_t max_bytes;
  const std::atomic<bool>* stop = nullptr;  // set: the unpacking ends at once
};
inline constexpr uint64_t kComicMaxUnpackBytes = uint64_t(4) << 30;

// bsdtar -xvf ARCHIVE -C FOLDER, an argv without a shell. It is ended early
// when the pages or bytes written pass the limits or when `stop` is set.
// bsdtar refuses ".." components, absolute names and extraction through links.
UnpackRun unpack_with_bsdtar(const std::filesystem::path& archive, const std::filesystem::path& folder,
                             const UnpackLimits& limits);

// Takes a document's folder out of the way at once (renamed beside itself)
// and deletes it on a thread of its own: a folder of 100,000 pages takes
// minutes to delete and nobody should wait for it.
void discard_comic_folder(const std::filesystem::path& folder);

// At start: deletes, on a thread of its own, the unpacking folders of
// processes that no longer run (a killed session leaves its folder).
void remove_dead_comic_folders();
// The same, waited for (tests).
void remove_dead_comic_folders_now();

}  // namespace quillmoor
