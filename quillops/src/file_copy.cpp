// [SECTION] descriptors and temporary siblings
// [SECTION] content copy
// [SECTION] copy_entry, move_entry
#include "quillops/file_copy.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

#include "quillops/rename_noreplace.h"
#include "posix_util.h"
#include "texts.h"

namespace quillops {

namespace {

using Result = std::expected<void, std::string>;

std::unexpected<std::string> fail(int err) { return std::unexpected(system_error_text(err)); }

// A failure of the destination's side: its folder, the new file, its space.
std::unexpected<CopyFailure> at_target(std::string message) {
  return std::unexpected(CopyFailure(std::move(message), true));
}
std::unexpected<CopyFailure> target_fail(int err) { return at_target(system_error_text(err)); }

//-----------------------------------------------------------------------------
// [SECTION] descriptors and temporary siblings
//-----------------------------------------------------------------------------

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd(other.release()) {}
  ~Fd() { if (fd >= 0) ::close(fd); }
  int release() { int f = fd; fd = -1; return f; }
};

std::string random_suffix() {
  thread_local std::mt19937_64 rng{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(rng()));
  return buf;
}

// ".<name>.qmpart-<random>", the name cut so the whole stays within NAME_MAX.
std::string temp_name_for(const std::string& name) {
  std::string suffix = ".qmpart-" + random_suffix();
  size_t room = NAME_MAX - 1 - suffix.size();
  return "." + name.substr(0, std::min(name.size(), room)) + suffix;
}

bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A new file in the target's folder that becomes the target only at commit.
// Preferably unnamed (O_TMPFILE), so a killed copy leaves nothing behind;
// otherwise a hidden sibling that is removed on any failure.
class TempFile {
 public:
  explicit TempFile(int dirfd) : dirfd_(dirfd) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty()) ::unlinkat(dirfd_, name_.c_str(), 0);
  }

  Result create(const std::string& final_name, bool named, mode_t mode) {
    if (!named) {
      fd_ = ::openat(dirfd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
      if (fd_ >= 0) return {};
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return fail(errno);
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::string name = temp_name_for(final_name);
      fd_ = ::openat(dirfd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
      if (fd_ >= 0) {
        name_ = std::move(name);
        return {};
      }
      if (errno != EEXIST) return fail(errno);
    }
    return fail(EEXIST);
  }

  int fd() const { return fd_; }

  // Gives the content the final name: over an existing entry only when
  // replace is set, otherwise never replacing anything.
  Result commit(const std::string& final_name, bool replace) {
    if (name_.empty()) {
      if (!replace) return link_anonymous(final_name);
      // An unnamed file cannot be renamed: name it first, then rename that over the target.
      for (int attempt = 0;; ++attempt) {
        std::string name = temp_name_for(final_name);
        auto linked = link_anonymous(name);
        if (linked) {
          name_ = std::move(name);
          break;
        }
        if (errno != EEXIST || attempt == 15) return linked;
      }
    }
    if (auto r = rename_named(final_name, replace); !r) return r;
    name_.clear();
    return {};
  }

 private:
  // AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH (ENOENT without it); /proc works for everyone.
  Result link_anonymous(const std::string& name) {
    if (::linkat(fd_, "", dirfd_, name.c_str(), AT_EMPTY_PATH) == 0) return {};
    if (errno == ENOENT) {
      std::string proc = "/proc/self/fd/" + std::to_string(fd_);
      if (::linkat(AT_FDCWD, proc.c_str(), dirfd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
    }
    return fail(errno);
  }

  Result rename_named(const std::string& final_name, bool replace) {
    if (replace) {
      if (::renameat(dirfd_, name_.c_str(), dirfd_, final_name.c_str()) != 0) return fail(errno);
      return {};
    }
    if (int err = rename_no_replace_at(dirfd_, name_.c_str(), dirfd_, final_name.c_str())) return fail(err);
    return {};
  }

  int dirfd_;
  int fd_ = -1;
  std::string name_;
};

// The folder that will hold target (held open by the session), and target's name in it.
struct TargetSite {
  int dirfd = -1;
  std::string name;
  struct stat st {};
};

}  // namespace

// The process's umask, read without changing it (umask() would, for every thread).
mode_t current_umask() {
  std::FILE* f = std::fopen("/proc/self/status", "re");
  unsigned value = 0777;  // unknown: assume the worst, so the mode is always set
  if (f) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "Umask: %o", &value) == 1) break;
    std::fclose(f);
  }
  return static_cast<mode_t>(value);
}

namespace {

// "dir/name" split at its last "/" without building paths (each part of a
// path costs an allocation, and a copy of many small files asks this for
// every file). None when the last component is empty, "." or "..". The name
// ends the path's own text, so it is NUL-terminated.
struct NameInFolder {
  std::string_view folder;
  const char* name;
};

std::optional<NameInFolder> split_name(const fs::path& path) {
  const std::string& text = path.native();
  const size_t slash = text.rfind('/');
  const size_t at = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view name = std::string_view(text).substr(at);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::string_view folder = slash == std::string::npos ? "." : std::string_view(text).substr(0, slash);
  if (folder.empty()) folder = "/";
  return NameInFolder{folder, text.c_str() + at};
}

}  // namespace

std::expected<int, std::string> CopySession::folder(const fs::path& path) {
  return open_folder(path.empty() ? std::string_view(".") : std::string_view(path.native()));
}

std::expected<int, std::string> CopySession::open_folder(std::string_view dir) {
  if (folder_fd_ >= 0 && dir == folder_) return folder_fd_;
  close_folder();
  const std::string text(dir);
  folder_fd_ = ::open(text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) return fail(errno);
  folder_ = text;
  if (!identity_known_) {
    made_.uid = ::geteuid();
    made_.gid = ::getegid();
    made_.umask = current_umask();
    identity_known_ = true;
  }
  // A set-group-id folder or a default ACL gives new files another group or mode than ours.
  struct stat st;
  made_.plain_folder = ::fstat(folder_fd_, &st) == 0 && !(st.st_mode & S_ISGID) &&
                       ::fgetxattr(folder_fd_, "system.posix_acl_default", nullptr, 0) < 0 &&
                       (errno == ENODATA || errno == EOPNOTSUPP);
  return folder_fd_;
}

std::expected<int, std::string> CopySession::folder_of(const fs::path& path, const char** name) {
  auto split = split_name(path);
  if (!split) return fail(EINVAL);
  *name = split->name;
  return open_folder(split->folder);
}

void CopySession::close_folder() {
  if (folder_fd_ >= 0) ::close(folder_fd_);
  folder_fd_ = -1;
  folder_.clear();
}

CopySession::~CopySession() {
  close_folder();
  if (source_fd_ >= 0) ::close(source_fd_);
}

int CopySession::source_folder(std::string_view dir) {
  if (source_fd_ >= 0 && dir == source_folder_) return source_fd_;
  if (source_fd_ >= 0) ::close(source_fd_);
  source_folder_.assign(dir);
  source_fd_ = ::open(source_folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (source_fd_ < 0) source_folder_.clear();
  return source_fd_;
}

int CopySession::stat_source(const fs::path& path, struct stat& st) {
  auto split = split_name(path);
  int dirfd = split ? source_folder(split->folder) : -1;
  if (dirfd < 0) return ::lstat(path.c_str(), &st);
  return ::fstatat(dirfd, split->name, &st, AT_SYMLINK_NOFOLLOW);
}

int CopySession::open_source(const fs::path& path, int flags) {
  auto split = split_name(path);
  int dirfd = split ? source_folder(split->folder) : -1;
  if (dirfd < 0) return ::open(path.c_str(), flags);
  return ::openat(dirfd, split->name, flags);
}

int CopySession::stat_target(const fs::path& path, struct stat& st) {
  const char* name = nullptr;
  auto dirfd = folder_of(path, &name);
  if (!dirfd) return ::lstat(path.c_str(), &st);
  return ::fstatat(*dirfd, name, &st, AT_SYMLINK_NOFOLLOW);
}

namespace {

std::expected<TargetSite, std::string> open_target_site(CopySession& session, const fs::path& target,
                                                        const struct stat& source, const CopyRequest& request) {
  TargetSite site;
  const char* name = nullptr;
  auto dirfd = session.folder_of(target, &name);
  if (!dirfd) return std::unexpected(std::move(dirfd.error()));
  site.name = name;
  site.dirfd = *dirfd;
  // Without replace the final link or rename refuses an existing name by itself.
  if (!request.replace) return site;
  if (::fstatat(site.dirfd, site.name.c_str(), &site.st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (same_inode(site.st, source)) return std::unexpected(texts::same_file());
    if (!request.replace) return fail(EEXIST);
    if (S_ISDIR(site.st.st_mode)) return fail(EISDIR);
  } else if (errno != ENOENT) {
    return fail(errno);
  }
  return site;
}

// Flushes a folder so a rename in it survives a crash.
Result sync_dir(int dirfd) {
  if (::fsync(dirfd) != 0 && errno != EINVAL && errno != EROFS) return fail(errno);
  return {};
}

//-----------------------------------------------------------------------------
// [SECTION] content copy
//-----------------------------------------------------------------------------

constexpr size_t kBuffer = 1 << 20;

bool write_all(int fd, const unsigned char* data, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Sizes the steps of a file's copy so that each takes about kStepTime at the
// rate measured on the step before: progress moves and cancel or pause act
// several times a second on a slow stick, while a fast disk gets steps large
// enough that the calls cost nothing.
class StepSizer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kStepTime = std::chrono::milliseconds(25);
  static constexpr uint64_t kMin = 1 << 20, kMax = 16 << 20;

  explicit StepSizer(uint64_t fixed) : fixed_(fixed), size_(fixed ? fixed : kMin), start_(Clock::now()) {}
  uint64_t size() const { return size_; }
  // A step of `bytes` just ended.
  void measured(uint64_t bytes) {
    const auto now = Clock::now();
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(now - start_).count();
    start_ = now;
    if (fixed_) return;
    const double wanted = static_cast<double>(bytes) * static_cast<double>(kStepTime.count() * 1000) /
                          static_cast<double>(std::max<int64_t>(took, 1));
    size_ = std::clamp<uint64_t>(static_cast<uint64_t>(wanted), kMin, kMax) & ~uint64_t{0xFFFF};
  }

 private:
  uint64_t fixed_;
  uint64_t size_;
  Clock::time_point start_;
};

// Copies from the current offsets to the end of in; the number of bytes copied.
// A failed read is the source's, a failed write the target's.
std::expected<uint64_t, CopyFailure> copy_content(int in, int out, uint64_t expected_size,
                                                  const CopyRequest& request) {
  uint64_t copied = 0;
  bool kernel_copy = true;
  std::unique_ptr<unsigned char[]> buffer;
  StepSizer steps(request.step_bytes);
  uint64_t in_step = 0;
  // A file whose end was reached in one step (any small file) asks nobody.
  auto step_done = [&](uint64_t n) {
    copied += n;
    in_step += n;
    if (in_step < steps.size() && copied < expected_size) return true;
    steps.measured(std::exchange(in_step, 0));
    return copied >= expected_size || !request.after_step || request.after_step(copied);
  };
  for (;;) {
    if (kernel_copy) {
      ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, steps.size() - in_step, 0);
      if (n > 0) {
        if (!step_done(static_cast<uint64_t>(n))) return fail(ECANCELED);
        continue;
      }
      if (n == 0 && (copied > 0 || expected_size == 0)) return copied;
      if (n < 0 && errno == EINTR) continue;
      // Not offered here, a file that reports no length to the kernel copy, or
      // a failure that does not say which side refused (a full disk, a read
      // error): go on with plain reads and writes from where it stopped, which
      // tell the two apart.
      kernel_copy = false;
      ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
      continue;
    }
    if (!buffer) buffer = std::make_unique_for_overwrite<unsigned char[]>(kBuffer);
    ssize_t n = ::read(in, buffer.get(), std::min<uint64_t>(kBuffer, steps.size() - in_step));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) return copied;
    if (!write_all(out, buffer.get(), static_cast<size_t>(n))) return target_fail(errno);
    if (!step_done(static_cast<uint64_t>(n))) return fail(ECANCELED);
  }
}

// Owner where the system allows it (set-id bits dropped otherwise, as cp does), then mode, then
// times. Owner and mode are set only where the new file did not get them at creation already.
// A refused mode or time leaves the content good: noted, not an error. `target` names the copy.
void copy_attributes(int fd, const struct stat& st, const CopySession::Creation& made, const fs::path& target) {
  mode_t mode = st.st_mode & 07777;
  bool owner_ok = made.plain_folder && st.st_uid == made.uid && st.st_gid == made.gid;
  if (!owner_ok && ::fchown(fd, st.st_uid, st.st_gid) != 0) mode &= ~mode_t(S_ISUID | S_ISGID);
  if ((!owner_ok || !made.plain_folder || mode != (mode & 0777 & ~made.umask)) && ::fchmod(fd, mode) != 0)
    note_ignored_failure("fchmod", target, errno);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(fd, times) != 0) note_ignored_failure("futimens", target, errno);
}

bool unchanged(const struct stat& before, const struct stat& after) {
  return same_inode(before, after) && before.st_size == after.st_size &&
         before.st_mtim.tv_sec == after.st_mtim.tv_sec && before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

std::string source_changed_text() {
  return ltext("The source changed while it was being copied; it was left in place",
               "La source a change pendant la copie ; elle reste en place");
}

CopyResult copy_regular(CopySession& session, const fs::path& source, const fs::path& target, const struct stat& lst,
                    const CopyRequest& request) {
  // O_NONBLOCK: should a pipe have replaced the file since lstat, open must not wait for a writer.
  Fd in(session.open_source(source, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
  if (in.fd < 0) return fail(errno);
  struct stat st;
  if (::fstat(in.fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(texts::special_file());
  if (request.for_move && !unchanged(lst, st)) return std::unexpected(source_changed_text());

  auto site = open_target_site(session, target, st, request);
  if (!site) return at_target(std::move(site.error()));
  TempFile temp(site->dirfd);
  if (auto r = temp.create(site->name, request.named_temporary, st.st_mode & 0777); !r)
    return at_target(std::move(r.error()));

  auto copied = copy_content(in.fd, temp.fd(), static_cast<uint64_t>(st.st_size), request);
  if (!copied) return std::unexpected(std::move(copied.error()));
  copy_attributes(temp.fd(), st, session.creation(), target);

  const bool flush = request.replace || request.for_move;
  if (flush) {
    if (::fsync(temp.fd()) != 0) return target_fail(errno);
    struct stat written;
    if (::fstat(temp.fd(), &written) != 0) return target_fail(errno);
    if (static_cast<uint64_t>(written.st_size) != *copied) return target_fail(EIO);
  }
  if (request.before_commit) request.before_commit();
  if (request.for_move) {
    struct stat after;
    if (::fstat(in.fd, &after) != 0) return fail(errno);
    if (!unchanged(st, after) || *copied != static_cast<uint64_t>(st.st_size))
      return std::unexpected(source_changed_text());
  }
  if (auto r = temp.commit(site->name, request.replace); !r) return at_target(std::move(r.error()));
  if (flush) {
    if (auto r = sync_dir(site->dirfd); !r) return at_target(std::move(r.error()));
  }
  return {};
}

std::expected<std::string, std::string> read_link(const fs::path& path, size_t hint) {
  std::string text(std::max<size_t>(hint, 64) + 1, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n < 0) return fail(errno);
    if (static_cast<size_t>(n) < text.size()) {
      text.resize(static_cast<size_t>(n));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

CopyResult copy_symlink(CopySession& session, const fs::path& source, const fs::path& target, const struct stat& st,
                    const CopyRequest& request) {
  auto text = read_link(source, static_cast<size_t>(st.st_size));
  if (!text) return std::unexpected(std::move(text.error()));
  auto site = open_target_site(session, target, st, request);
  if (!site) return at_target(std::move(site.error()));

  std::string temp;
  for (int attempt = 0;; ++attempt) {
    temp = temp_name_for(site->name);
    if (::symlinkat(text->c_str(), site->dirfd, temp.c_str()) == 0) break;
    if (errno != EEXIST || attempt == 15) return target_fail(errno);
  }
  auto drop = [&] { ::unlinkat(site->dirfd, temp.c_str(), 0); };
  // The link itself is copied either way; only its owner and times may be refused.
  if (::fchownat(site->dirfd, temp.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0)
    note_ignored_failure("lchown", target, errno);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(site->dirfd, temp.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    note_ignored_failure("utimensat", target, errno);
  if (request.before_commit) request.before_commit();
  if (request.for_move) {
    auto again = read_link(source, text->size());
    if (!again || *again != *text) {
      drop();
      return std::unexpected(source_changed_text());
    }
  }

  int err = request.replace ? (::renameat(site->dirfd, temp.c_str(), site->dirfd, site->name.c_str()) == 0 ? 0 : errno)
                            : rename_no_replace_at(site->dirfd, temp.c_str(), site->dirfd, site->name.c_str());
  if (err != 0) {
    drop();
    return target_fail(err);
  }
  if (request.replace || request.for_move) {
    if (auto r = sync_dir(site->dirfd); !r) return at_target(std::move(r.error()));
  }
  return {};
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] copy_entry, move_entry
//-----------------------------------------------------------------------------

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa, sb;
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && same_inode(sa, sb);
}

CopyResult CopySession::copy(const fs::path& source, const fs::path& target, const CopyRequest& request) {
  struct stat st;
  if (stat_source(source, st) != 0) return fail(errno);
  if (S_ISLNK(st.st_mode)) return copy_symlink(*this, source, target, st, request);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(texts::special_file());
  return copy_regular(*this, source, target, st, request);
}

CopyResult CopySession::move(const fs::path& source, const fs::path& target, const CopyRequest& request) {
  struct stat st, tst;
  if (request.replace && ::lstat(source.c_str(), &st) == 0 && ::lstat(target.c_str(), &tst) == 0 &&
      same_inode(st, tst)) {
    // rename() between two links of one file "succeeds" and changes nothing.
    return std::unexpected(texts::same_file());
  }
  int err = request.replace ? (::rename(source.c_str(), target.c_str()) == 0 ? 0 : errno)
                            : rename_no_replace_at(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str());
  if (err == 0) return {};
  if (err == EEXIST || err == ENOTEMPTY) return target_fail(err);

  CopyRequest copy_request = request;
  copy_request.for_move = true;
  if (auto r = copy(source, target, copy_request); !r) return r;
  if (::unlink(source.c_str()) != 0) return fail(errno);
  return {};
}

CopyResult copy_entry(const fs::path& source, const fs::path& target, const CopyRequest& request) {
  CopySession session;
  return session.copy(source, target, request);
}

CopyResult move_entry(const fs::path& source, const fs::path& target, const CopyRequest& request) {
  CopySession session;
  return session.move(source, target, request);
}

}  // namespace quillops
