/*
 * Puts its own fsync, rename, link and unlink functions in front of the C library's and keeps a
 * list of what passed through them, so tests can check the order in which a file was flushed and
 * named. Each function looks up the inode concerned, forwards the call, and adds an event to one
 * global list while a SyncTrace lives. The checks then compare inodes, not paths, which ties a
 * flush made under a temporary name to the final name the same file got later. The list is shared
 * by the whole process, so one SyncTrace at a time can use it.
 */
#include "sync_trace.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace opstest {
namespace {

// Atomic because the calls may come from a worker thread while the test's thread starts or stops
// the trace; g_mutex guards g_events alone.
std::atomic<bool> g_tracing{false};
std::mutex g_mutex;
std::vector<SyncEvent> g_events;

// RTLD_NEXT searches the objects loaded after this one, so it finds the C library's function. A
// lookup in the default order would find the one defined here, which would call itself without
// end.
template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void record(SyncEvent::Kind kind, const struct stat& st, std::string name = {}) {
  std::lock_guard lock(g_mutex);
  g_events.push_back({kind, st.st_dev, st.st_ino, std::move(name)});
}

// Recorded before the real call and whatever its result, so an event means that a flush was asked
// for. Descriptors that are neither a regular file nor a folder leave no event.
void record_flush(int fd) {
  struct stat st {};
  if (!g_tracing || ::fstat(fd, &st) != 0) return;
  if (S_ISREG(st.st_mode)) record(SyncEvent::FlushFile, st);
  if (S_ISDIR(st.st_mode)) record(SyncEvent::FlushFolder, st);
}

// The inode `path` names below `dirfd` before the call changes it.
bool inode_at(int dirfd, const char* path, int flags, struct stat& st) {
  if (!g_tracing) return false;
  // With AT_EMPTY_PATH and an empty path, linkat() names the open file behind the descriptor
  // itself, so there is no name to look up.
  if ((flags & AT_EMPTY_PATH) && path && !*path) return ::fstat(dirfd, &st) == 0;
  // rename() and link() act on a symbolic link itself, and so does this lookup unless the caller
  // passed AT_SYMLINK_FOLLOW.
  return ::fstatat(dirfd, path, &st, (flags & AT_SYMLINK_FOLLOW) ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

// "/tmp/x/a.txt" gives "a.txt", a name without a slash is returned whole, and null gives an empty
// string.
std::string last_name(const char* path) {
  std::string p(path ? path : "");
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

template <class Call>
int named(int dirfd, const char* from, int flags, const char* to, Call call) {
  struct stat st {};
  // The inode must be read before the call: after a successful rename the old name is gone.
  const bool known = inode_at(dirfd, from, flags, st);
  const int rc = call();
  const int err = errno;
  if (rc == 0 && known) record(SyncEvent::Named, st, last_name(to));
  // Recording locks and allocates, which may change errno; the caller must see the value the real
  // call left.
  errno = err;
  return rc;
}

template <class Call>
int unlinked(int dirfd, const char* path, Call call) {
  struct stat st {};
  // Looked up first for the same reason as in named(): once the name is removed nothing leads from
  // it to the inode.
  const bool known = inode_at(dirfd, path, 0, st);
  const int rc = call();
  const int err = errno;
  if (rc == 0 && known) record(SyncEvent::Unlinked, st, last_name(path));
  errno = err;
  return rc;
}

}  // namespace

SyncTrace::SyncTrace() {
  std::lock_guard lock(g_mutex);
  // Starts from an empty list before tracing goes on, so events of an earlier trace cannot satisfy
  // a check.
  g_events.clear();
  g_tracing = true;
}

SyncTrace::~SyncTrace() {
  g_tracing = false;
  std::lock_guard lock(g_mutex);
  g_events.clear();
}

std::vector<SyncEvent> SyncTrace::events() const {
  std::lock_guard lock(g_mutex);
  return g_events;
}

std::string describe(const std::vector<SyncEvent>& events) {
  std::string out;
  for (const SyncEvent& e : events) {
    switch (e.kind) {
      case SyncEvent::FlushFile: out += "flush " + std::to_string(e.ino); break;
      case SyncEvent::FlushFolder: out += "flush-dir " + std::to_string(e.ino); break;
      case SyncEvent::Named: out += "name " + std::to_string(e.ino) + " " + e.name; break;
      case SyncEvent::Unlinked: out += "unlink " + e.name; break;
    }
    out += "\n";
  }
  return out;
}

// The index returned counts from the start of `events`, not from `from`, so results of several
// searches can be compared. A `from` past the end finds nothing.
std::optional<size_t> find_event(const std::vector<SyncEvent>& events, size_t from,
                                 const std::function<bool(const SyncEvent&)>& match) {
  for (size_t i = from; i < events.size(); ++i)
    if (match(events[i])) return i;
  return std::nullopt;
}

bool same(const SyncEvent& e, const struct stat& st) { return e.dev == st.st_dev && e.ino == st.st_ino; }

namespace {

struct stat stat_of(const std::filesystem::path& p) {
  struct stat st {};
  // lstat() describes a link itself, as the recorded inodes do. On failure the test fails and the
  // result stays all zero.
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

}  // namespace

// A rename keeps the inode, so the inode now at the target also identifies flushes made while the
// file had another name. For "flush 12", "name 12 a.txt" the flush is at 0 and the name at 1,
// which passes, and 1 is returned. A missing or late flush fails the test, but the index is still
// returned so that the caller can go on.
std::optional<size_t> expect_flushed_before_named(const std::vector<SyncEvent>& events,
                                                  const std::filesystem::path& target) {
  const struct stat file = stat_of(target);
  const std::string name = target.filename().string();
  auto named = find_event(events, 0, [&](const SyncEvent& e) {
    return e.kind == SyncEvent::Named && same(e, file) && e.name == name;
  });
  if (!named) {
    ADD_FAILURE() << "no call gave " << name << " its name\n" << describe(events);
    return std::nullopt;
  }
  auto flushed = find_event(events, 0, [&](const SyncEvent& e) { return e.kind == SyncEvent::FlushFile && same(e, file); });
  EXPECT_TRUE(flushed) << "the new content of " << name << " was never flushed\n" << describe(events);
  if (flushed) {
    EXPECT_LT(*flushed, *named) << "flushed only after taking the name\n" << describe(events);
  }
  return named;
}

std::optional<size_t> expect_durable_commit(const std::vector<SyncEvent>& events, const std::filesystem::path& target) {
  const auto named = expect_flushed_before_named(events, target);
  if (!named) return std::nullopt;
  const struct stat folder = stat_of(target.parent_path());
  // The search starts at the naming call, because a folder flush before it says nothing about the
  // new name. With "flush 12", "name 12 a.txt", "flush-dir 3" the result is 2.
  auto folder_flushed = find_event(events, *named, [&](const SyncEvent& e) {
    return e.kind == SyncEvent::FlushFolder && same(e, folder);
  });
  EXPECT_TRUE(folder_flushed) << "the folder holding the new name was not flushed after it\n" << describe(events);
  return folder_flushed;
}

}  // namespace opstest

// The interposed functions: same signatures as the C library's.
extern "C" {

int fsync(int fd) {
  // Resolved once, on the first call; C++ makes the initialisation of a local static safe when
  // several threads arrive together.
  static auto real = opstest::next<int (*)(int)>("fsync");
  opstest::record_flush(fd);
  return real(fd);
}

int fdatasync(int fd) {
  static auto real = opstest::next<int (*)(int)>("fdatasync");
  opstest::record_flush(fd);
  return real(fd);
}

int rename(const char* from, const char* to) {
  static auto real = opstest::next<int (*)(const char*, const char*)>("rename");
  return opstest::named(AT_FDCWD, from, 0, to, [&] { return real(from, to); });
}

int renameat(int fromdir, const char* from, int todir, const char* to) {
  static auto real = opstest::next<int (*)(int, const char*, int, const char*)>("renameat");
  return opstest::named(fromdir, from, 0, to, [&] { return real(fromdir, from, todir, to); });
}

// The flags go only to the real call. The event concerns `from` and its new name, also when the
// flags ask for more than a plain rename.
int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned int flags) {
  static auto real = opstest::next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  return opstest::named(fromdir, from, 0, to, [&] { return real(fromdir, from, todir, to, flags); });
}

int link(const char* from, const char* to) {
  static auto real = opstest::next<int (*)(const char*, const char*)>("link");
  return opstest::named(AT_FDCWD, from, 0, to, [&] { return real(from, to); });
}

int linkat(int fromdir, const char* from, int todir, const char* to, int flags) {
  static auto real = opstest::next<int (*)(int, const char*, int, const char*, int)>("linkat");
  // The flags are also handed to the inode lookup, since AT_EMPTY_PATH and AT_SYMLINK_FOLLOW
  // change which file is linked.
  return opstest::named(fromdir, from, flags, to, [&] { return real(fromdir, from, todir, to, flags); });
}

int unlink(const char* path) {
  static auto real = opstest::next<int (*)(const char*)>("unlink");
  return opstest::unlinked(AT_FDCWD, path, [&] { return real(path); });
}

// A folder removed with AT_REMOVEDIR is recorded as Unlinked too.
int unlinkat(int dirfd, const char* path, int flags) {
  static auto real = opstest::next<int (*)(int, const char*, int)>("unlinkat");
  return opstest::unlinked(dirfd, path, [&] { return real(dirfd, path, flags); });
}

}  // extern "C"
