/*
 * Runs deletions and restorations from the trash as background operations. Each start function
 * creates the channel pair, hands the worker its ends and returns the handle to the owner. A
 * worker handles its items in order, checks for cancel or pause before each one, and ends with
 * either Cancelled or Finished. When an item cannot be trashed, the delete worker stops and waits
 * for the owner's answer, which may also settle the items that follow.
 */
#include "quillops/delete.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

#include "quillops/trash.h"

namespace quillops {

namespace {

template <class Work>
OperationHandle spawn(std::string title, Work work) {
  auto [handle, ends] = make_operation_channels(std::move(title));
  start_worker_thread(std::move(ends), std::move(work));
  return std::move(handle);
}

// Pairs the path the caller asked for with the id its trashing returned, until the trash is listed
// at the end.
struct Binned {
  fs::path path;
  std::string id;
};

// The trash entry of each binned item, found by the id its trashing
// returned: a name match could pick an older item of the same name.
std::vector<RecycleBinEntry> match_binned(const std::vector<Binned>& binned,
                                          const std::vector<RecycleBinEntry>& listing) {
  std::vector<RecycleBinEntry> out;
  for (const auto& b : binned) {
    for (const auto& item : listing) {
      if (item.id != b.id) continue;
      // The listing leaves path empty, so the caller's path is filled in on a copy. An item no
      // longer listed is simply left out.
      RecycleBinEntry e = item;
      e.path = b.path;
      out.push_back(std::move(e));
      break;
    }
  }
  return out;
}

// Compares by component without touching the disk: "/a/b/" equals "/a/b" because the empty last
// component is dropped. Links and ".." are not resolved.
bool same_components(const fs::path& a, const fs::path& b) {
  auto clean = [](const fs::path& p) {
    fs::path out;
    for (const auto& c : p)
      if (!c.empty()) out /= c;
    return out;
  };
  return clean(a) == clean(b);
}

}  // namespace

OperationHandle start_delete_operation(std::vector<fs::path> paths, bool permanent) {
  std::string title = permanent ? ltext("Permanent deletion", "Suppression definitive")
                                : ltext("Moving to Recycle Bin", "Mise a la corbeille");
  return spawn(std::move(title), [paths = std::move(paths), permanent](WorkerEnds ends) mutable {
    delete_worker(std::move(ends), std::move(paths), permanent);
  });
}

OperationHandle start_restore_operation(std::vector<RecycleBinEntry> entries) {
  return spawn(ltext("Restoring from Recycle Bin", "Restauration depuis la Corbeille"),
               [entries = std::move(entries)](WorkerEnds ends) mutable {
                 restore_worker(std::move(ends), std::move(entries));
               });
}

// The two "all" answers last for the rest of the run. Done counts items trashed or deleted, errors
// counts failed permanent deletions; skipped items are in neither, so the two can add up to less
// than the total.
void delete_worker(WorkerEnds ends, std::vector<fs::path> paths, bool permanent) {
  auto& out = ends.progress;
  const uint64_t total = paths.size();
  uint64_t done = 0, errors = 0;
  bool permanent_all = false, skip_all = false;
  std::vector<Binned> binned;

  out.send(progress::Started{total, 0});
  auto report_done = [&](const fs::path& path) {
    ++done;
    out.send(progress::Progress{path, done, total, 0, 0});
  };
  auto delete_now = [&](const fs::path& path) {
    auto removed = delete_path_permanently(path);
    if (removed) {
      report_done(path);
    } else {
      ++errors;
      out.send(progress::ItemError{path, removed.error()});
    }
  };

  for (const auto& path : paths) {
    if (cancel_requested(ends.control)) {
      out.send(progress::Cancelled{});
      return;
    }
    // Once the owner has chosen permanent deletion for all, later items no longer try the trash.
    if (permanent || permanent_all) {
      delete_now(path);
      continue;
    }
    auto trashed = move_to_trash(path);
    if (trashed) {
      binned.push_back({path, std::move(*trashed)});
      report_done(path);
      continue;
    }
    // Trashing is still attempted for each item after SkipAll; only the question is left out when
    // it fails.
    if (skip_all) continue;
    out.send(progress::TrashFailed{path, trashed.error()});
    auto answer = wait_trash_answer(ends.control);
    // No answer means a cancel or a dropped handle, so both cases end the run here, with this item
    // left in place.
    if (!answer || *answer == TrashFailedAnswer::Cancel) {
      out.send(progress::Cancelled{});
      return;
    }
    switch (*answer) {
      case TrashFailedAnswer::DeletePermanentlyAll:
        permanent_all = true;
        [[fallthrough]];
      case TrashFailedAnswer::DeletePermanently:
        delete_now(path);
        break;
      case TrashFailedAnswer::SkipAll:
        skip_all = true;
        break;
      default:
        break;
    }
  }

  // Listed once after the loop rather than per item. If the listing fails, Trashed is not sent and
  // the run still finishes normally.
  if (!binned.empty()) {
    if (auto listing = list_trash()) out.send(progress::Trashed{match_binned(binned, *listing)});
  }
  out.send(progress::Finished{done, errors});
}

void restore_worker(WorkerEnds ends, std::vector<RecycleBinEntry> entries) {
  auto& out = ends.progress;
  const uint64_t total = entries.size();
  uint64_t done = 0, errors = 0;
  out.send(progress::Started{total, 0});
  for (const auto& entry : entries) {
    if (cancel_requested(ends.control)) {
      out.send(progress::Cancelled{});
      return;
    }
    auto restored = restore_from_trash(entry);
    if (!restored) {
      // A failed item does not stop the run; the remaining entries are still tried.
      ++errors;
      out.send(progress::ItemError{entry.path, restored.error()});
      continue;
    }
    // Bring the item to the recorded path when the trash put it elsewhere
    // and that path is free; a failure here leaves it where it is.
    const fs::path& place = *restored;
    struct stat st;
    // The order matters: errno is read only after the second lstat has failed, so it belongs to
    // entry.path. Only ENOENT counts as free, since another error says nothing about what stands
    // there. The rename refuses to replace, which covers a name created after this look.
    if (!entry.path.empty() && !same_components(place, entry.path) &&
        ::lstat(place.c_str(), &st) == 0 && ::lstat(entry.path.c_str(), &st) != 0 && errno == ENOENT) {
      ::renameat2(AT_FDCWD, place.c_str(), AT_FDCWD, entry.path.c_str(), RENAME_NOREPLACE);
    }
    ++done;
    out.send(progress::Progress{entry.path, done, total, 0, 0});
  }
  out.send(progress::Finished{done, errors});
}

}  // namespace quillops
