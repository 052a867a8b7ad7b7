// Reading folders: one open folder, its entries in batches, and the metadata
// of an entry without following links.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace quillmoor::platform {

namespace fs = std::filesystem;

enum class DirEntryType : uint8_t { Unknown, File, Dir, Link, Other };

struct EntryStat {
  bool is_dir = false;
  bool is_link = false;
  uint64_t size = 0;
  int64_t mtime_sec = 0;
  uint32_t mtime_nsec = 0;
  uint64_t device = 0;
  // The root of a mount (another file system, or a bind mount) seen at this
  // name; never true of stat_self.
  bool mount_root = false;
};

// The metadata of `path` without following a link at its end, as
// DirHandle::stat_entry gives it.
std::expected<EntryStat, std::error_code> stat_no_follow(const fs::path& path);

class DirHandle {
 public:
  // Opens a folder; the path may go through links.
  static std::expected<DirHandle, std::error_code> open(const fs::path& path);
  // Opens a folder whose last component is not a link.
  static std::expected<DirHandle, std::error_code> open_no_follow(const fs::path& path);
  // Opens the folder `name` inside this one; never through a link.
  std::expected<DirHandle, std::error_code> open_child(const char* name) const;

  DirHandle(DirHandle&& other) noexcept;
  DirHandle& operator=(DirHandle&& other) noexcept;
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  ~DirHandle();

  // Calls fn(const char* name, size_t length, DirEntryType) for every entry
  // other than "." and ".."; the name is NUL-terminated and valid during the
  // call. Returns the error that stopped the reading, or none.
  template <class F>
  std::error_code for_each(F&& fn);

  std::expected<EntryStat, std::error_code> stat_entry(const char* name) const;
  std::expected<EntryStat, std::error_code> stat_self() const;
  // The folder lies on procfs or sysfs.
  bool on_kernel_file_system() const;

 private:
  explicit DirHandle(int fd) : fd_(fd) {}
  // Fills the buffer with the next batch; 0 at the end, -errno on failure.
  long read_batch();
  // Walks the batch: returns the next entry or false at its end.
  bool next_in_batch(const char*& name, size_t& length, DirEntryType& type);

  int fd_ = -1;
  char* buffer_ = nullptr;
  long filled_ = 0;
  long offset_ = 0;
};

// A walk holds only its upper folders open: `name` is reached through the
// open folder `dir` where there is one, else by its whole `path`; never
// through a link at its end.
std::expected<EntryStat, std::error_code> stat_in(const std::optional<DirHandle>& dir, const char* name,
                                                  const fs::path& path);
std::expected<DirHandle, std::error_code> open_in(const std::optional<DirHandle>& dir, const char* name,
                                                  const fs::path& path);

template <class F>
std::error_code DirHandle::for_each(F&& fn) {
  while (true) {
    long got = read_batch();
    if (got < 0) return std::error_code(static_cast<int>(-got), std::system_category());
    if (got == 0) return {};
    const char* name;
    size_t length;
    DirEntryType type;
    while (next_in_batch(name, length, type)) fn(name, length, type);
  }
}

}  // namespace quillmoor::platform
