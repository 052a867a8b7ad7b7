// The protocol every long job speaks: progress from the worker, control back
// to it, and the cancel/pause check that workers call between units of work.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quillops/channel.h"

namespace quillops {

namespace fs = std::filesystem;

// 1 selects English, any other value French. Starts French.
extern std::atomic<uint8_t> library_language;
inline bool library_english() { return library_language.load(std::memory_order_relaxed) == 1; }
inline const char* ltext(const char* en, const char* fr) { return library_english() ? en : fr; }

// One deleted item as the trash lists it.
struct RecycleBinEntry {
  fs::path path;             // the path as given to the delete operation
  std::string id;            // the trash's own identifier (its .trashinfo path)
  std::string name;          // the item's name as the trash lists it
  fs::path original_parent;  // folder it was deleted from
  int64_t time_deleted = 0;  // larger is later
  bool operator==(const RecycleBinEntry&) const = default;
};

namespace progress {
struct Started { uint64_t files_total = 0, bytes_total = 0; };
struct Progress {
  fs::path label;
  uint64_t files_done = 0, files_total = 0, bytes_done = 0, bytes_total = 0;
};
struct Conflict { fs::path path; };
struct ItemError { fs::path path; std::string message; };
struct Finished { uint64_t done = 0, errors = 0; };
struct Cancelled {};
struct Trashed { std::vector<RecycleBinEntry> entries; };
struct TrashFailed { fs::path path; std::string message; };
// Part of the large file `label` is written: the run's byte counters so far.
// The file is not done yet (Progress follows when it is).
struct WithinFile {
  fs::path label;
  uint64_t bytes_done = 0, bytes_total = 0;
};
}  // namespace progress

using OpProgress = std::variant<progress::Started, progress::Progress, progress::Conflict,
                                progress::ItemError, progress::Finished, progress::Cancelled,
                                progress::Trashed, progress::TrashFailed, progress::WithinFile>;

namespace conflict {
struct Overwrite {};
struct OverwriteAll {};
struct Skip {};
struct SkipAll {};
struct Rename { std::string new_name; };
struct Cancel {};
}  // namespace conflict

using ConflictAnswer = std::variant<conflict::Overwrite, conflict::OverwriteAll, conflict::Skip,
                                    conflict::SkipAll, conflict::Rename, conflict::Cancel>;

enum class TrashFailedAnswer : uint8_t {
  DeletePermanently = 0,
  DeletePermanentlyAll = 1,
  Skip = 2,
  SkipAll = 3,
  Cancel = 4,
};

namespace control {
struct Conflict { ConflictAnswer answer; };
struct TrashFailedAnswer { uint8_t answer = 0; };
struct Cancel {};
struct Pause {};
struct Resume {};
}  // namespace control

using OpControl = std::variant<control::Conflict, control::TrashFailedAnswer, control::Cancel,
                               control::Pause, control::Resume>;

struct OperationHandle {
  Receiver<OpProgress> progress;
  Sender<OpControl> control;
  std::string title;
};

// The worker's side of an operation.
struct WorkerEnds {
  Sender<OpProgress> progress;
  Receiver<OpControl> control;
};

// Creates both channels: the handle for the owner, the ends for the worker.
std::pair<OperationHandle, WorkerEnds> make_operation_channels(std::string title);

// True when the worker must stop: Cancel, or the handle was dropped. Blocks
// while paused.
bool cancel_requested(Receiver<OpControl>& control);

// The volume key of a path: the mount point holding it ("/" or "/media/usb").
// Nothing for a relative path.
std::optional<std::string> path_volume_prefix(const fs::path& path);

}  // namespace quillops

namespace quillops {

// The wait of a worker that sent Conflict or TrashFailed. Pause, Resume and
// answers of the other kind are discarded; nothing means Cancel or a dropped
// handle, and the worker then ends with Cancelled.
std::optional<ConflictAnswer> wait_conflict_answer(Receiver<OpControl>& control);
std::optional<TrashFailedAnswer> wait_trash_answer(Receiver<OpControl>& control);

// Text of an errno value, as item errors carry it.
std::string system_error_text(int err);

// Runs body(ends) on a new detached thread. When the system refuses the
// thread, the operation reports that as one error and finishes, so the owner
// never waits for a worker that does not exist.
void start_worker_thread(WorkerEnds ends, std::move_only_function<void(WorkerEnds)> body);

}  // namespace quillops
