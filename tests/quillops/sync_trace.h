// Records, while a SyncTrace lives, the calls that make a file durable and
// the calls that give a file a name: fsync/fdatasync of files and folders,
// rename/renameat/renameat2/link/linkat and unlink/unlinkat, each with the
// inode it concerns. The test executable defines these functions itself (they
// forward to the C library), so every call of the file-operations library
// goes through them.
#pragma once

#include <sys/types.h>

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

}  // namespace opstest
