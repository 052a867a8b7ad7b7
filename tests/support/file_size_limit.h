// A file size limit (RLIMIT_FSIZE) fails writes past it the way a full disk
// does, for one scope; SIGXFSZ is ignored meanwhile so the write just fails.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace qmtest {

class SmallFileSizeLimit {
 public:
  explicit SmallFileSizeLimit(rlim_t bytes) : old_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit small = saved_;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~SmallFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }
  SmallFileSizeLimit(const SmallFileSizeLimit&) = delete;
  SmallFileSizeLimit& operator=(const SmallFileSizeLimit&) = delete;

 private:
  struct rlimit saved_ {};
  void (*old_handler_)(int);
};

}  // namespace qmtest
