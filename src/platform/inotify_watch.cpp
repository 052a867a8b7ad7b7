/*
 * Turns kernel inotify events into WatchEvent callbacks on a background thread. create opens the
 * two descriptors and then starts run, which sleeps in poll until events arrive or the destructor
 * writes to stop_fd. watch and unwatch run on their caller's thread and share folders_by_wd with
 * handle under the mutex. The callback is invoked with the mutex released, so it may call watch or
 * unwatch itself.
 */
#include "platform/inotify_watch.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

#include "platform/errno_text.h"

namespace quillmoor::platform {

namespace {

// IN_ONLYDIR makes inotify_add_watch refuse a path that is not a folder. Opens and reads are not
// asked for, so kind_of does not report Access under this mask.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                           IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

WatchEventKind kind_of(uint32_t mask) {
  if (mask & (IN_CREATE)) return WatchEventKind::Create;
  if (mask & (IN_DELETE | IN_DELETE_SELF)) return WatchEventKind::Remove;
  if (mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) return WatchEventKind::Rename;
  if (mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE)) return WatchEventKind::Modify;
  if (mask & (IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE)) return WatchEventKind::Access;
  return WatchEventKind::Other;
}

}  // namespace

struct FolderWatcher::Impl {
  int inotify_fd = -1;
  int stop_fd = -1;
  Callback callback;
  std::mutex mutex;
  // One descriptor per inode: two spellings of one folder share it.
  std::map<int, std::vector<fs::path>> folders_by_wd;
  std::thread thread;

  // The thread is joined before the descriptors are closed, because run still uses both. When
  // create fails early no thread is joinable, and just the descriptors already opened are closed.
  // Must not run on the callback thread, which cannot join itself.
  ~Impl() {
    if (thread.joinable()) {
      uint64_t one = 1;
      ssize_t ignored = ::write(stop_fd, &one, sizeof one);
      (void)ignored;
      thread.join();
    }
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }

  void run() {
    alignas(struct inotify_event) char buffer[64 * 1024];
    while (true) {
      pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      int r = ::poll(fds, 2, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        callback(WatchError{errno_text(errno)});
        return;
      }
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      ssize_t n = ::read(inotify_fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        callback(WatchError{errno_text(errno)});
        return;
      }
      for (ssize_t off = 0; off < n;) {
        auto* ev = reinterpret_cast<struct inotify_event*>(buffer + off);
        // len counts the name with its padding, so header plus len leads to the next event; one
        // read may return several.
        off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
        handle(*ev);
      }
    }
  }

  void handle(const struct inotify_event& ev) {
    WatchEvent out;
    {
      std::lock_guard lock(mutex);
      // Tested before the lookup because this event carries wd -1, which matches no folder.
      if (ev.mask & IN_Q_OVERFLOW) {
        // Events were lost: every watched folder may have changed.
        out.kind = WatchEventKind::Other;
        for (auto& [wd, folders] : folders_by_wd) out.paths.insert(out.paths.end(), folders.begin(), folders.end());
      } else {
        // The kernel has dropped this watch, after unwatch or because the folder is gone. Erasing
        // an entry that unwatch already removed does nothing.
        if (ev.mask & IN_IGNORED) {
          folders_by_wd.erase(ev.wd);
          return;
        }
        auto it = folders_by_wd.find(ev.wd);
        if (it == folders_by_wd.end()) return;
        out.kind = kind_of(ev.mask);
        for (const fs::path& folder : it->second) {
          // An event on the folder itself has no name and reports the folder's own path; a.txt
          // changing in /docs gives /docs/a.txt.
          if (ev.len > 0 && ev.name[0] != '\0') out.paths.push_back(folder / ev.name);
          else out.paths.push_back(folder);
        }
      }
    }
    if (!out.paths.empty()) callback(std::move(out));
  }
};

FolderWatcher::FolderWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FolderWatcher::~FolderWatcher() = default;

std::expected<std::unique_ptr<FolderWatcher>, std::string> FolderWatcher::create(Callback callback) {
  auto impl = std::make_unique<Impl>();
  impl->callback = std::move(callback);
  impl->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl->inotify_fd < 0) return std::unexpected(errno_text(errno));
  impl->stop_fd = ::eventfd(0, EFD_CLOEXEC);
  if (impl->stop_fd < 0) return std::unexpected(errno_text(errno));
  try {
    impl->thread = std::thread([raw = impl.get()] { raw->run(); });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return std::unique_ptr<FolderWatcher>(new FolderWatcher(std::move(impl)));
}

std::expected<void, std::string> FolderWatcher::watch(const fs::path& folder) {
  // Held from before the kernel call until the folder is stored, so that handle cannot look up an
  // early event and drop its wd as unknown.
  std::lock_guard lock(impl_->mutex);
  int wd = ::inotify_add_watch(impl_->inotify_fd, folder.c_str(), kMask);
  if (wd < 0) return std::unexpected(errno_text(errno));
  auto& folders = impl_->folders_by_wd[wd];
  for (const fs::path& f : folders) {
    if (f == folder) return {};  // the caller passes one spelling per folder
  }
  folders.push_back(folder);
  return {};
}

std::expected<void, std::string> FolderWatcher::unwatch(const fs::path& folder) {
  std::lock_guard lock(impl_->mutex);
  for (auto it = impl_->folders_by_wd.begin(); it != impl_->folders_by_wd.end(); ++it) {
    auto& folders = it->second;
    for (auto f = folders.begin(); f != folders.end(); ++f) {
      if (*f != folder) continue;
      folders.erase(f);
      if (folders.empty()) {
        int wd = it->first;
        // This erase invalidates `it` and `folders`, so wd is copied first and both paths below
        // return. The entry is gone even if inotify_rm_watch fails.
        impl_->folders_by_wd.erase(it);
        if (::inotify_rm_watch(impl_->inotify_fd, wd) != 0) return std::unexpected(errno_text(errno));
      }
      return {};
    }
  }
  return std::unexpected(std::string("not watched"));
}

}  // namespace quillmoor::platform
