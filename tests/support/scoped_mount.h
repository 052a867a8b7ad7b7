// A mount on a folder for the life of the object, for tests of walks that
// meet one; `why` says what stopped it (tests skip with it when not root).
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace qmtest {

class ScopedMount {
 public:
  ScopedMount(const char* source, const std::filesystem::path& at, const char* type, unsigned long flags,
              const char* data = nullptr)
      : at_(at) {
    std::filesystem::create_directories(at);
    if (::geteuid() != 0) {
      why_ = "mounting needs root";
    } else if (::mount(source, at.c_str(), type, flags, data) != 0) {
      why_ = std::string("mount refused: ") + std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~ScopedMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace qmtest
