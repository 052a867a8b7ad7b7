// [SECTION] conflict questions
// [SECTION] folders
// [SECTION] transfer_worker
// [SECTION] start_transfer_operation
#include "quillops/transfer.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "quillops/checksum.h"
#include "quillops/file_copy.h"
#include "posix_util.h"
#include "texts.h"
#include "transfer_internal.h"

namespace quillops {

namespace {

struct TransferInputs {
  bool is_move = false;
  std::vector<fs::path> sources;
  fs::path destination;
  bool verify = false;
  TransferHooks hooks;
};

struct TransferState {
  uint64_t files_done = 0, files_total = 0, bytes_done = 0, bytes_total = 0, errors = 0;
  bool overwrite_all = false;
  bool skip_all = false;
  std::vector<std::pair<fs::path, fs::path>> to_verify;
};

//-----------------------------------------------------------------------------
// [SECTION] conflict questions
//-----------------------------------------------------------------------------

enum class Decision { Write, Replace, Skip, SameFile, Cancel };

// Settles what happens to a file whose target may exist; target may change
// through Rename. A new name that exists too is asked about again; a name
// that is not a plain file name is refused and the question asked again.
Decision settle_target(const fs::path& source, fs::path& target, TransferState& state, WorkerEnds& ends,
                       CopySession& session) {
  for (;;) {
    struct stat st;
    if (session.stat_target(target, st) != 0) return Decision::Write;
    if (same_file(source, target)) return Decision::SameFile;
    if (state.skip_all) return Decision::Skip;
    if (state.overwrite_all) return Decision::Replace;
    ends.progress.send(progress::Conflict{target});
    for (;;) {
      auto answer = wait_conflict_answer(ends.control);
      if (!answer) return Decision::Cancel;
      if (std::holds_alternative<conflict::Overwrite>(*answer)) return Decision::Replace;
      if (std::holds_alternative<conflict::OverwriteAll>(*answer)) {
        state.overwrite_all = true;
        return Decision::Replace;
      }
      if (std::holds_alternative<conflict::Skip>(*answer)) return Decision::Skip;
      if (std::holds_alternative<conflict::SkipAll>(*answer)) {
        state.skip_all = true;
        return Decision::Skip;
      }
      if (std::holds_alternative<conflict::Cancel>(*answer)) return Decision::Cancel;
      const auto& rename = std::get<conflict::Rename>(*answer);
      if (valid_new_name(rename.new_name)) {
        target.replace_filename(rename.new_name);
        break;  // check the new target from the start
      }
      ends.progress.send(progress::Conflict{target});
    }
  }
}

//-----------------------------------------------------------------------------
// [SECTION] folders
//-----------------------------------------------------------------------------

struct CreatedFolder {
  fs::path path;
  struct stat source {};
};

// Creates target with its parents; an existing folder is merged into.
std::expected<bool, std::string> make_folder(const fs::path& target) {
  std::error_code ec;
  bool created = fs::create_directories(target, ec);
  if (ec) return std::unexpected(ec.message());
  return created;
}

// Mode, owner and times of the folders this run created, deepest first, once
// their contents are in (a read-only folder could not have been filled).
void finish_folders(const std::vector<CreatedFolder>& created) {
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    const struct stat& st = it->source;
    const char* path = it->path.c_str();
    // Only the owner may be refused without root; the folder and its contents are in place either way.
    if (::lchown(path, st.st_uid, st.st_gid) != 0) note_ignored_failure("lchown", it->path, errno);
    if (::chmod(path, st.st_mode & 07777) != 0) note_ignored_failure("chmod", it->path, errno);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW) != 0)
      note_ignored_failure("utimensat", it->path, errno);
  }
}

//-----------------------------------------------------------------------------
// [SECTION] transfer_worker
//-----------------------------------------------------------------------------

void send_progress(fs::path label, const TransferState& s, WorkerEnds& ends) {
  ends.progress.send(progress::Progress{std::move(label), s.files_done, s.files_total, s.bytes_done, s.bytes_total});
}

// A path's folder part as text: comparing it builds no path (each part of a
// path costs an allocation, and this runs for every file).
std::string_view folder_text(const fs::path& path) {
  const std::string& text = path.native();
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? std::string_view() : std::string_view(text).substr(0, slash);
}

void item_error(const fs::path& path, std::string message, TransferState& s, WorkerEnds& ends) {
  ++s.errors;
  ends.progress.send(progress::ItemError{path, std::move(message)});
}

bool is_regular(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void verify_copies(TransferState& s, WorkerEnds& ends) {
  for (const auto& [source, target] : s.to_verify) {
    if (cancel_requested(ends.control)) return;
    std::string label = ltext("Verifying: ", "Verification : ") + texts::lossy_utf8(target.native());
    send_progress(fs::path(label), s, ends);
    auto a = sha256_file(source);
    auto b = a ? sha256_file(target) : a;
    if (!a || !b) {
      const std::string& why = !a ? a.error() : b.error();
      item_error(target, ltext("Could not verify: ", "Verification impossible : ") + why, s, ends);
    } else if (*a != *b) {
      item_error(target,
                 ltext("Verification failed: the SHA-256 checksum of the destination does not match the "
                       "source's after copying.",
                       "Verification echouee : l'empreinte SHA-256 de la destination ne correspond pas a celle "
                       "de la source apres copie."),
                 s, ends);
    }
  }
}

void transfer_worker(TransferInputs in, WorkerEnds ends) {
  const CompactPlan plan = plan_transfer_compact(in.sources, in.destination);
  TransferState s;
  for (size_t i = 0; i < plan.size(); ++i) {
    if (plan.is_folder(i)) continue;
    ++s.files_total;
    s.bytes_total += plan.size_of(i);
  }
  ends.progress.send(progress::Started{s.files_total, s.bytes_total});

  std::vector<CreatedFolder> created;
  std::string ready_folder;
  CopySession session;
  for (size_t i = 0; i < plan.size(); ++i) {
    // The job's own copy of its paths: they move into what reports it.
    TransferJob job = plan.job(i);
    if (i != 0 && in.hooks.between_jobs) in.hooks.between_jobs();
    if (cancel_requested(ends.control)) {
      finish_folders(created);  // what was made so far keeps its times too
      ends.progress.send(progress::Cancelled{});
      return;
    }
    if (job.is_folder) {
      auto made = make_folder(job.target);
      if (!made) {
        item_error(job.target, made.error(), s, ends);
        continue;
      }
      ready_folder = job.target.native();
      if (*made) {
        CreatedFolder folder{job.target};
        if (::lstat(job.source.c_str(), &folder.source) == 0) created.push_back(std::move(folder));
      }
      continue;
    }

    fs::path target = std::move(job.target);
    const Decision decision = settle_target(job.source, target, s, ends, session);
    if (decision == Decision::Cancel) {
      finish_folders(created);  // what was made so far keeps its times too
      ends.progress.send(progress::Cancelled{});
      return;
    }
    if (decision == Decision::Skip) continue;
    if (decision == Decision::SameFile) {
      item_error(job.source, texts::same_file(), s, ends);
      continue;
    }

    // Files of one folder follow each other in the plan: check their folder once.
    if (folder_text(target) != ready_folder) {
      std::error_code ec;
      fs::create_directories(target.parent_path(), ec);
      if (!ec) ready_folder = folder_text(target);
    }
    CopyRequest request;
    request.replace = decision == Decision::Replace;
    bool cancelled_inside = false;
    request.step_bytes = in.hooks.step_bytes;
    request.after_step = [&](uint64_t copied) {
      if (in.hooks.copy_step) in.hooks.copy_step(copied);
      ends.progress.send(progress::WithinFile{job.source, s.bytes_done + std::min(copied, job.size), s.bytes_total});
      cancelled_inside = cancel_requested(ends.control);
      return !cancelled_inside;
    };
    auto done = in.is_move ? session.move(job.source, target, request) : session.copy(job.source, target, request);
    if (cancelled_inside) {
      finish_folders(created);  // what was made so far keeps its times too
      ends.progress.send(progress::Cancelled{});
      return;
    }
    if (!done) {
      item_error(done.error().path(job.source, target), std::move(done.error().message), s, ends);
      continue;
    }
    ++s.files_done;
    s.bytes_done += job.size;
    // Links were copied as links; their content is not the file they point to.
    if (!in.is_move && in.verify && is_regular(target)) s.to_verify.emplace_back(job.source, target);
    send_progress(std::move(job.source), s, ends);
  }
  finish_folders(created);

  if (in.is_move) {
    for (auto it = in.sources.rbegin(); it != in.sources.rend(); ++it) (void)remove_emptied_tree(without_trailing_dots(*it));
  }
  if (in.verify && !s.to_verify.empty()) {
    if (in.hooks.before_verify) in.hooks.before_verify();
    verify_copies(s, ends);
  }
  ends.progress.send(progress::Finished{s.files_done, s.errors});
}

}  // namespace

bool valid_new_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

//-----------------------------------------------------------------------------
// [SECTION] start_transfer_operation
//-----------------------------------------------------------------------------

OperationHandle start_transfer_operation(bool is_move, std::vector<fs::path> sources, fs::path destination,
                                         bool verify, TransferHooks hooks) {
  std::string title = is_move ? ltext("Move in progress", "Deplacement en cours")
                              : ltext("Copy in progress", "Copie en cours");
  auto [handle, ends] = make_operation_channels(std::move(title));
  TransferInputs in{is_move, std::move(sources), std::move(destination), verify, std::move(hooks)};
  start_worker_thread(std::move(ends), [in = std::move(in)](WorkerEnds e) mutable {
    transfer_worker(std::move(in), std::move(e));
  });
  return std::move(handle);
}

}  // namespace quillops
