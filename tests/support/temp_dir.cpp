/*
 * Makes uniquely named folders that are deleted with their object, and points the home, XDG and
 * temporary-folder variables into one of them. IsolatedHome saves the old variables by index on
 * construction and puts them back on destruction, before its folder is removed.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace qmtest {

namespace {
// The order must match `sub` in IsolatedHome's constructor.
const char* const kVars[6] = {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME",
                              "XDG_CACHE_HOME", "TMPDIR"};

fs::path test_tmp_root() {
  const char* env = std::getenv("QM_TEST_TMP");
  // An empty variable counts as unset and leaves the compiled-in folder in use.
  fs::path root = env && *env ? fs::path(env) : fs::path(QM_TEST_TMP);
  fs::create_directories(root);
  return root;
}
}  // namespace

TempDir::TempDir() {
  std::string tmpl = (test_tmp_root() / "t-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself, so `tmpl` then holds the real name.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::TempDir(OutsideCheckout) {
  std::string tmpl = "/tmp/qm-test-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable first.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory follows links, so without the second test a link could change permissions
    // outside this folder.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // The walk above does not visit the top folder itself.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

IsolatedHome::IsolatedHome() {
  const fs::path sub[6] = {"home", "config", "state", "data", "cache", "tmp"};
  for (int i = 0; i < 6; ++i) {
    if (const char* v = std::getenv(kVars[i])) {
      // Tells a variable that was set but empty from one that was unset.
      had_[i] = true;
      saved_[i] = v;
    }
    fs::create_directories(dir_.path() / sub[i]);
    setenv(kVars[i], (dir_.path() / sub[i]).c_str(), 1);
  }
}

IsolatedHome::~IsolatedHome() {
  for (int i = 0; i < 6; ++i) {
    if (had_[i]) setenv(kVars[i], saved_[i].c_str(), 1);
    else unsetenv(kVars[i]);
  }
}

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace qmtest
