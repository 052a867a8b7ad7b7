/*
 * Opens first and checks the type on the descriptor, so the file checked is the very one the
 * caller then reads.
 */
#include "search/open_regular.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmoor {

int open_regular(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace quillmoor
