// Test scaffolding: private temporary folders under the build tree, and an
// environment whose HOME and XDG folders point into one, so tests never touch
// the real user folders.
#pragma once

#include <filesystem>
#include <string>

namespace qmtest {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir();
  // Under /tmp instead of the build tree, for what another user must enter
  // (an sshd login's home): the checkout may sit where only its owner can go.
  struct OutsideCheckout {};
  explicit TempDir(OutsideCheckout);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

// Points HOME, XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_DATA_HOME, XDG_CACHE_HOME
// and TMPDIR into a fresh TempDir for the life of the object.
class IsolatedHome {
 public:
  IsolatedHome();
  ~IsolatedHome();
  const fs::path& root() const { return dir_.path(); }
  fs::path home() const { return dir_.path() / "home"; }

 private:
  TempDir dir_;
  std::string saved_[6];
  bool had_[6] = {};
};

void write_file(const fs::path& path, std::string_view content);
std::string read_file(const fs::path& path);

}  // namespace qmtest
