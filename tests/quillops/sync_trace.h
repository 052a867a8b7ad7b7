// Records, while a SyncTrace lives, the calls that make a file durable and
// the calls that give a file a name: fsync/fdatasync of files and folders,
// rename/renameat/renameat2/link/linkat and unlink/unlinkat, each with the
// inode it concerns. The test executable defines these functions itself (they
// forward to the C library), so every call of the file-operations library
// goes through them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace opstest {

struct SyncEvent {
  enum Kind { FlushFile, FlushFolder, Named, Unlinked } kind;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;  // the new name (Named) or the removed one (Unlinked)
};

class SyncTrace {
 public:
  SyncTrace();
  ~SyncTrace();
  SyncTrace(const SyncTrace&) = delete;
  SyncTrace& operator=(const SyncTrace&) = delete;
  std::vector<SyncEvent> events() const;
};

// "flush 12", "name 12 a.txt", "flush-dir 3", "unlink a.txt": for messages.
std::string describe(const std::vector<SyncEvent>& events);

// The first event from `from` on that matches.
std::optional<size_t> find_event(const std::vector<SyncEvent>& events, size_t from,
                                 const std::function<bool(const SyncEvent&)>& match);
bool same(const SyncEvent& e, const struct stat& st);

// Checks (non-fatally) that the target's content was flushed before a call
// gave it its name; the index of that call.
std::optional<size_t> expect_flushed_before_named(const std::vector<SyncEvent>& events,
                                                  const std::filesystem::path& target);
// Checks (non-fatally) that the target's content was flushed before a call
// gave it its name and that its folder was flushed after; the index of that
// folder flush.
std::optional<size_t> expect_durable_commit(const std::vector<SyncEvent>& events, const std::filesystem::path& target);

}  // namespace opstest
