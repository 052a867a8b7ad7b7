/*
 * Unpacks every entry of a ZIP or 7z archive below one destination on a detached thread, choosing
 * the format by file extension. Both paths share a Run, which holds the channels, the counts and
 * the copy buffer, and write through a DestinationTree using relative paths that have passed a
 * check. An entry that cannot be written is counted and the run continues, but an unsafe path ends
 * a 7z run while a ZIP run only skips it. The last message is either Cancelled or Finished, not
 * both.
 */
#include "archive/archive_extract_whole.h"

#include <fmt/format.h>
#include <thread>

#include "archive/archive_extract_common.h"
#include "archive/archive_kind.h"
#include "archive/archive_paths.h"
#include "archive/archive_safe_write.h"
#include "archive/zip_directory.h"
#include "archive/zip_entry_reader.h"

namespace quillmoor {

namespace fs = std::filesystem;
using namespace quillops;

namespace {

// State of one run, passed by reference to the format functions. Its reference members point at
// the job's parameters, so it must not outlive that call.
struct Run {
  const fs::path& archive;
  const Sender<OpProgress>& progress;
  Receiver<OpControl>& control;
  const ExtractHooks& hooks;
  uint64_t done = 0, errors = 0;
  std::vector<std::byte> buf = std::vector<std::byte>(256 * 1024);

  // The returned checks hold a pointer to this Run and must be used while it exists, at the same
  // address.
  StreamChecks checks(std::optional<uint64_t> size) {
    return {size, [this] { return cancel_requested(control); }, hooks.after_chunk};
  }
};

void extract_7z(Run& run, const fs::path& destination) {
  // The totals are zero because the entries are not counted before the walk.
  run.progress.send(progress::Started{0, 0});
  // Ends the run with an error charged to the archive itself. That error is added only in the
  // message: after two entries done and one failed, Finished carries 2 and 2.
  auto fail_run = [&](const std::string& text) {
    run.progress.send(progress::ItemError{run.archive, text});
    run.progress.send(progress::Finished{run.done, run.errors + 1});
  };
  // The reader is opened before the destination, so an archive that cannot be opened ends the job
  // without touching the folder.
  auto reader = open_7z_reader(run.archive, "");
  if (!reader) return fail_run(reader.error());
  auto tree = DestinationTree::open(destination, true);
  if (!tree) return fail_run(tree.error());

  auto extract_7z_archive_entry = [&](const SevenZipEntryInfo& info,
                                      SevenZipReader* data) -> std::expected<EntryVerdict, std::string> {
    auto rel = sevenzip_safe_relative_path(info.stored_name);
    // A folder entry may stand for the destination itself. It gets an empty relative path instead
    // of being refused, while a file entry with such a name still is.
    if (!rel && info.is_dir && names_destination_itself(info.stored_name)) rel = RelativeParts{};
    // Returned as the handler's error, so run_7z_entries stops and fail_run closes the job. Files
    // written before this entry stay in place.
    if (!rel) return std::unexpected(fmt::format("unsafe entry path escapes destination: {}", info.stored_name));
    if (cancel_requested(run.control)) return EntryVerdict::Stop;
    fs::path out = join_parts(destination, *rel);
    // Starts out as success and the chain below overwrites it with the result of a step. A
    // completed stream matches none of the branches and so leaves it as success; a cancelled one
    // returns before anything is counted.
    std::expected<void, std::string> written;
    if (info.is_dir) {
      written = tree->make_dirs(*rel);
    } else if (auto file = tree->create_file(*rel); !file) {
      written = std::unexpected(file.error());
    } else if (!data) {
      // An empty file has no data to stream, but it must still be committed to appear.
      written = file->commit();
    } else if (auto end = stream_into_file(*data, std::move(*file), run.buf, run.checks(info.size)); !end) {
      written = std::unexpected(end.error());
    } else if (*end == StreamEnd::Cancelled) {
      return EntryVerdict::Stop;
    }
    if (written) {
      ++run.done;
      run.progress.send(progress::Progress{out, run.done, 0, 0, 0});
    } else {
      ++run.errors;
      run.progress.send(progress::ItemError{out, written.error()});
    }
    return EntryVerdict::Continue;
  };
  auto end = run_7z_entries(*reader, extract_7z_archive_entry);
  if (!end) return fail_run(end.error());
  if (end->stopped) run.progress.send(progress::Cancelled{});
  else run.progress.send(progress::Finished{run.done, run.errors});
}

void extract_zip(Run& run, const fs::path& destination) {
  auto za = open_zip_archive(run.archive);
  if (!za) {
    run.progress.send(progress::ItemError{run.archive, za.error()});
    run.progress.send(progress::Finished{0, 1});
    return;
  }
  const auto& entries = za->directory.entries;
  // Folders count here, and each one made also raises done, so the two figures stay comparable.
  const uint64_t total = entries.size();
  run.progress.send(progress::Started{total, 0});
  // A destination that cannot be made fails each entry in turn, with why.
  auto tree = DestinationTree::open(destination, true);
  // Kept as text so that each entry can report the same reason after its own name and header
  // checks.
  const std::string no_tree = tree ? std::string() : tree.error();
  for (const ZipCentralEntry& e : entries) {
    if (cancel_requested(run.control)) {
      run.progress.send(progress::Cancelled{});
      return;
    }
    // Either kind of slash at the end marks a folder. The test for an empty name comes first
    // because back() on an empty string is undefined.
    const bool is_dir = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
    // Asked before the path is examined, so an entry that cannot be opened is charged to the
    // archive and does not stop the ones after it.
    if (std::string err = zip_entry_open_error(e, za->directory); !err.empty()) {
      ++run.errors;
      run.progress.send(progress::ItemError{run.archive, err});
      continue;
    }
    auto rel = zip_safe_relative_path(e.name);
    if (!rel && is_dir && names_destination_itself(e.name)) rel = RelativeParts{};
    if (!rel) {
      ++run.errors;
      run.progress.send(progress::ItemError{fs::path(e.name), text_unsafe_entry_path()});
      continue;
    }
    fs::path out = join_parts(destination, *rel);
    std::expected<void, std::string> written;
    // The missing tree must be tested first, since the later branches dereference it. The entry's
    // reader is opened before create_file, so an entry with a damaged header creates no file.
    if (!tree) {
      written = std::unexpected(no_tree);
    } else if (is_dir) {
      written = tree->make_dirs(*rel);
    } else if (auto reader = ZipEntryReader::open(za->fd.get(), e, za->directory); !reader) {
      // The data's own header is damaged: the archive is at fault, not the file.
      ++run.errors;
      run.progress.send(progress::ItemError{run.archive, reader.error()});
      continue;
    } else if (auto file = tree->create_file(*rel); !file) {
      written = std::unexpected(file.error());
    } else if (auto end = stream_into_file(*reader, std::move(*file), run.buf, run.checks(std::nullopt)); !end) {
      written = std::unexpected(end.error());
    } else if (*end == StreamEnd::Cancelled) {
      run.progress.send(progress::Cancelled{});
      return;
    }
    if (!written) {
      ++run.errors;
      run.progress.send(progress::ItemError{out, written.error()});
      continue;
    }
    // Only successes move the count: ten entries with one failure end at 9 of 10, and the closing
    // message carries the error.
    ++run.done;
    run.progress.send(progress::Progress{out, run.done, total, 0, 0});
  }
  run.progress.send(progress::Finished{run.done, run.errors});
}

}  // namespace

OperationHandle start_extract_archive(fs::path archive, fs::path destination) {
  auto [handle, ends] = make_operation_channels(text_extraction_title());
  std::thread([archive = std::move(archive), destination = std::move(destination), progress = std::move(ends.progress),
               control = std::move(ends.control)]() mutable {
    extract_archive_job(std::move(archive), std::move(destination), std::move(progress), std::move(control));
  }).detach();
  return std::move(handle);
}

void extract_archive_job(fs::path archive, fs::path destination, Sender<OpProgress> progress,
                         Receiver<OpControl> control) {
  extract_archive_job(std::move(archive), std::move(destination), std::move(progress), std::move(control), {});
}

void extract_archive_job(fs::path archive, fs::path destination, Sender<OpProgress> progress,
                         Receiver<OpControl> control, const ExtractHooks& hooks) {
  // Binds to the by-value parameters of this function, which live until the chosen format function
  // returns.
  Run run{archive, progress, control, hooks};
  switch (archive_kind(archive)) {
    case ArchiveKind::Unsupported:
      progress.send(progress::ItemError{archive, text_unsupported_zip_or_7z()});
      progress.send(progress::Finished{0, 1});
      return;
    case ArchiveKind::SevenZip: return extract_7z(run, destination);
    case ArchiveKind::Zip: return extract_zip(run, destination);
  }
}

}  // namespace quillmoor
