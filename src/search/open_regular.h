// Opening a file the search may read: a regular file only.
#pragma once

#include <string>

namespace quillmoor {

// A read-only descriptor of `path` when it is a regular file, else -1: no
// link is followed, and a pipe or device that took its place is closed
// unread (the open never waits for a writer).
int open_regular(const std::string& path);

}  // namespace quillmoor
