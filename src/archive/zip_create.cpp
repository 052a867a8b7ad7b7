/*
 * Packs a selection into a ZIP archive and reports over a progress channel. The selection is first
 * flattened into a plan of entries, which fixes the total; each item is then opened and streamed
 * into one writer whose output goes to a temporary file. Only after the writer has finished and
 * the data is synced does that file take the archive's name. An item that fails is reported and
 * skipped, while cancellation is looked for between items.
 */
#include "archive/zip_create.h"

#include "quillops/hidden_temp.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "archive/archive_io.h"
#include "archive/archive_kind.h"
#include "archive/zip_writer.h"

namespace quillmoor {

namespace fs = std::filesystem;
using namespace quillops;

namespace {

// Pre-order walk: each folder, then what it holds, as readdir lists it.
void walk_folder(int dirfd, const fs::path& dir_path, const std::string& entry_prefix,
                 std::vector<ZipPlanItem>& out) {
  // From here the directory stream owns dirfd and closedir closes it; only when fdopendir fails
  // must it be closed by hand.
  DIR* d = ::fdopendir(dirfd);
  if (!d) {
    ::close(dirfd);
    return;
  }
  while (dirent* de = ::readdir(d)) {
    std::string_view nm = de->d_name;
    if (nm == "." || nm == "..") continue;
    // A link has its own type here, so it is planned as a file even when it points at a folder.
    // open_source later opens through it: a link to a file packs the target's bytes, a link to a
    // folder becomes an item error.
    bool is_dir = de->d_type == DT_DIR;
    // Some file systems do not fill in d_type, so the type is then asked for, again without
    // following links.
    if (de->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(d), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      is_dir = S_ISDIR(st.st_mode);
    }
    fs::path child = dir_path / de->d_name;
    std::string name = entry_prefix + std::string(nm);
    if (!is_dir) {
      out.push_back({child, name, false});
      continue;
    }
    out.push_back({child, name + "/", true});
    // Opened relative to the parent's descriptor and with O_NOFOLLOW, so a folder replaced by a
    // link since readdir is not entered. If the open fails, the folder's own entry stays in the
    // plan without contents.
    int fd = ::openat(::dirfd(d), de->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) walk_folder(fd, child, name + "/", out);
  }
  ::closedir(d);
}

// The last component as the selection shows it; none for "/" or "..".
std::string last_component(const fs::path& p) {
  // A trailing slash leaves an empty filename: "/a/b/" is cut back to "/a/b" and gives "b". "/"
  // has no relative part, so the loop ends at once and the name stays empty.
  fs::path q = p;
  while (q.has_relative_path() && q.filename().empty()) q = q.parent_path();
  std::string name = q.filename().string();
  if (name == ".." || name == ".") return {};
  return name;
}

std::expected<UniqueFd, std::string> open_source(const fs::path& path) {
  // Non-blocking so that a FIFO in a packed folder cannot hang the job.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(zip_io_error(system_error_text(errno)));
  UniqueFd owned(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(zip_io_error(system_error_text(errno)));
  // Opening a folder read-only succeeds, so it has to be refused here. The type is taken from the
  // open descriptor, which is the very file that will be read.
  if (S_ISDIR(st.st_mode)) return std::unexpected(zip_io_error(system_error_text(EISDIR)));
  if (!S_ISREG(st.st_mode)) return std::unexpected(zip_io_error(text_not_regular_file()));
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return owned;
}

}  // namespace

std::vector<ZipPlanItem> plan_zip_entries(const std::vector<fs::path>& selection) {
  std::vector<ZipPlanItem> plan;
  for (const fs::path& path : selection) {
    std::string name = last_component(path);
    // Without a name there is no entry prefix, so such a path adds nothing to the plan and raises
    // no error.
    if (name.empty()) continue;
    struct stat st {};
    // stat follows links, so a selected link to a folder is walked, unlike a link met inside one.
    // A path that cannot be examined is still planned as a file, so that opening it later reports
    // the error.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      plan.push_back({path, name, false});
      continue;
    }
    plan.push_back({path, name + "/", true});
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) walk_folder(fd, path, name + "/", plan);
  }
  return plan;
}

std::expected<uint64_t, std::string> write_file_into_zip(int source_fd, ZipWriter& writer) {
  std::byte block[8192];
  uint64_t copied = 0;
  for (;;) {
    int64_t n = read_some(source_fd, block);
    // A negative result carries the errno value with its sign turned. The entry is left begun on
    // failure, and the caller has to abort it.
    if (n < 0) return std::unexpected(zip_io_error(system_error_text(static_cast<int>(-n))));
    if (n == 0) return copied;
    if (auto ok = writer.write(std::span<const std::byte>(block, static_cast<size_t>(n))); !ok)
      return std::unexpected(ok.error());
    copied += static_cast<uint64_t>(n);
  }
}

OperationHandle start_compress_zip(std::vector<fs::path> paths, fs::path archive) {
  auto [handle, ends] = make_operation_channels(text_compression_title());
  // The thread is detached and owns its paths and channel ends by move; nothing it uses belongs to
  // this function's frame.
  std::thread([paths = std::move(paths), archive = std::move(archive), progress = std::move(ends.progress),
               control = std::move(ends.control)]() mutable {
    compress_zip_job(std::move(paths), std::move(archive), std::move(progress), std::move(control));
  }).detach();
  return std::move(handle);
}

void compress_zip_job(std::vector<fs::path> paths, fs::path archive, Sender<OpProgress> progress,
                      Receiver<OpControl> control, uint64_t max_entry_size,
                      const std::function<void(uint64_t done)>& after_item) {
  // Planned before the temporary file is opened, so one newly created inside a selected folder is
  // not in the list. The total counts entries, folders included, not bytes.
  const std::vector<ZipPlanItem> plan = plan_zip_entries(paths);
  const uint64_t total = plan.size();
  uint64_t done = 0, errors = 0;
  progress.send(progress::Started{total, 0});

  // The archive is written beside its final name and renamed over it only
  // at the end, so a failed or cancelled run never destroys what was there.
  struct stat target {};
  // Renaming a file over a folder would fail, but only after the packing was done; checking first
  // saves that work.
  if (::stat(archive.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
    progress.send(progress::ItemError{archive, system_error_text(EISDIR)});
    progress.send(progress::Finished{0, 1});
    return;
  }
  // ".name.qm-tmp": the leftover of a killed run for the same archive is taken over.
  const fs::path folder = archive.parent_path().empty() ? fs::path(".") : archive.parent_path();
  const int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  quillops::HiddenTemp hidden;
  if (dirfd >= 0) {
    hidden = quillops::open_hidden_temp_for(dirfd, archive.filename().native(), ".qm-tmp", 0666);
    // close may change errno, which the error report below still needs.
    const int err = errno;
    ::close(dirfd);
    errno = err;
  }
  const int fd = hidden.fd;
  const fs::path temp = folder / hidden.name;
  if (fd < 0) {
    progress.send(progress::ItemError{archive, system_error_text(errno)});
    progress.send(progress::Finished{0, 1});
    return;
  }
  ZipWriter writer(UniqueFd(fd), static_cast<int64_t>(std::time(nullptr)), max_entry_size);

  // Completes the archive and puts it in place; replace=false keeps an
  // existing file of that name (a cancelled run).
  auto complete = [&](bool replace) -> std::expected<void, std::string> {
    // The order matters: finish completes the archive, fsync puts its data on disk, and only then
    // does the name change hands. Renaming earlier could leave an incomplete file under the final
    // name after a crash. A failure at any of these steps removes the temporary file.
    auto ok = writer.finish();
    if (ok && ::fsync(writer.fd()) != 0) ok = std::unexpected(zip_io_error(system_error_text(errno)));
    if (ok) {
      int r = replace ? ::rename(temp.c_str(), archive.c_str())
                      : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, archive.c_str(), RENAME_NOREPLACE);
      if (r != 0) ok = std::unexpected(system_error_text(errno));
    }
    if (!ok) ::unlink(temp.c_str());
    return ok;
  };

  for (const ZipPlanItem& item : plan) {
    // A file already being copied is completed before a cancel is noticed. The entries written so
    // far are kept as an archive if its name is free; otherwise they are dropped with the
    // temporary file, and Cancelled is sent either way.
    if (cancel_requested(control)) {
      (void)complete(false);
      progress.send(progress::Cancelled{});
      return;
    }
    std::expected<void, std::string> result;
    if (item.is_dir) {
      result = writer.add_directory(item.entry_name);
    } else if (auto src = open_source(item.source); !src) {
      result = std::unexpected(src.error());  // nothing of it enters the archive
    } else if (auto begun = writer.begin_file(item.entry_name); !begun) {
      result = begun;
    } else if (auto copied = write_file_into_zip(src->get(), writer); !copied) {
      writer.abort_file();
      result = std::unexpected(copied.error());
    } else {
      result = writer.end_file();
    }
    if (!result) {
      ++errors;
      // A failure of the output is charged to the archive, anything else to the source item. The
      // loop goes on in both cases.
      progress.send(progress::ItemError{writer.write_failed() ? archive : item.source, result.error()});
      continue;
    }
    ++done;
    progress.send(progress::Progress{item.source, done, total, 0, 0});
    if (after_item) after_item(done);
  }
  // Failing to put the archive in place counts as one more error without lowering done: three
  // packed items and a failed rename end as Finished{3, 1}.
  if (auto ok = complete(true); !ok) {
    ++errors;
    progress.send(progress::ItemError{archive, ok.error()});
  }
  progress.send(progress::Finished{done, errors});
}

}  // namespace quillmoor
