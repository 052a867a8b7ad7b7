/*
 * Keeps one random key per user in a file and hands out copies of it. load_secret_key tries
 * read_key first; if the file is truly absent and creation is allowed, it makes the folder, lets
 * create_key publish a new file and reads that file back. The key returned therefore comes from
 * disk in both cases, whichever program wrote it.
 */
#include "credential/secret_key.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "platform/files.h"
#include "platform/known_folders.h"

namespace quillmoor {

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool read_exact(int fd, uint8_t* out, size_t size) {
  // A read may return fewer bytes than asked, so the loop moves on until size reaches zero; end of
  // file before that is a failure.
  while (size > 0) {
    ssize_t n = ::read(fd, out, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::optional<SecretKey> read_key(const fs::path& path) {
  // O_NOFOLLOW refuses a symbolic link as the last component, and O_NONBLOCK keeps the open from
  // hanging on a FIFO.
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK)};
  if (f.fd < 0) return std::nullopt;
  struct stat st {};
  // The checks use the open descriptor, so they describe the very file that is read below.
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      st.st_size != static_cast<off_t>(sizeof(SecretKey)))
    return std::nullopt;
  // Someone loosened it: close it again before use.
  if ((st.st_mode & 077) != 0 && ::fchmod(f.fd, 0600) != 0) return std::nullopt;
  SecretKey key{};
  if (!read_exact(f.fd, key.data(), key.size())) {
    OPENSSL_cleanse(key.data(), key.size());
    return std::nullopt;
  }
  return key;
}

// Written aside and linked into place, so two programs that start at once
// agree on one key.
bool create_key(const fs::path& path) {
  SecretKey key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return false;
  const fs::path temp = path.string() + ".new-" + std::to_string(::getpid());
  ::unlink(temp.c_str());
  bool ok = false;
  {
    Fd f{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
    // Synced before the link, so the final name does not appear ahead of its contents.
    ok = f.fd >= 0 && platform::write_all(f.fd, key.data(), key.size()) && ::fsync(f.fd) == 0;
  }
  OPENSSL_cleanse(key.data(), key.size());
  // link() does not replace an existing file, unlike rename(). EEXIST means another program was
  // first, which counts as success because the caller then reads that key.
  if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  ::unlink(temp.c_str());
  return ok;
}

}  // namespace

std::optional<fs::path> secret_key_path() {
  auto dir = platform::local_data_dir();
  if (!dir) return std::nullopt;
  return *dir / "password.key";
}

std::optional<SecretKey> load_secret_key(bool create) {
  auto path = secret_key_path();
  if (!path) return std::nullopt;
  if (auto key = read_key(*path)) return key;
  struct stat st {};
  // Anything already at the path, even a file read_key refused or a dangling link, blocks
  // creation: a new key would make the passwords saved under the old one unreadable.
  if (!create || ::lstat(path->c_str(), &st) == 0 || errno != ENOENT) return std::nullopt;
  if (!platform::create_private_dirs(path->parent_path())) return std::nullopt;
  if (!create_key(*path)) return std::nullopt;
  return read_key(*path);
}

}  // namespace quillmoor
