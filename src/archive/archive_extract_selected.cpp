/*
 * Turns selected archive rows into a list of files and folders to write, then carries that list
 * out on a detached thread that reports through channels. The job makes the folders first, then
 * walks the archive: 7z in the order the reader gives, looking each entry up in the index, and ZIP
 * by looking each indexed item up in the directory. Both formats write through write_item and
 * count through report_item, sharing one buffer, one set of destination trees and one cancel flag.
 * Messages run from Started through the item results to Finished, with Cancelled just before
 * Finished when the run was cut short.
 */
#include "archive/archive_extract_selected.h"

#include <algorithm>
#include <map>
#include <memory>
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

// Cuts slashes from both ends and keeps the inner ones: for "/a/b/" the first other character is
// at 1 and the last at 3, so three characters, "a/b", remain. A string of slashes alone gives an
// empty one.
std::string trim_slashes(std::string_view s) {
  size_t b = s.find_first_not_of('/');
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of('/') - b + 1));
}

struct Counters {
  uint64_t total = 0, done = 0, errors = 0;
};

// One writer per destination folder of the plan (normally just one).
class Trees {
 public:
  // Opens a base at its first use and remembers the outcome either way. A failed base stays in the
  // map as null, so it is not tried again and each later item below it gets the same stored text.
  // The returned pointer belongs to this object, and later insertions do not move the tree it
  // points to.
  DestinationTree* for_base(const fs::path& base, std::string* error) {
    auto it = trees_.find(base);
    if (it == trees_.end()) {
      auto t = DestinationTree::open(base, false);
      if (!t) {
        errors_[base] = t.error();
        it = trees_.emplace(base, nullptr).first;
      } else {
        it = trees_.emplace(base, std::make_unique<DestinationTree>(std::move(*t))).first;
      }
    }
    if (!it->second && error) *error = errors_[base];
    return it->second.get();
  }

 private:
  std::map<fs::path, std::unique_ptr<DestinationTree>> trees_;
  std::map<fs::path, std::string> errors_;
};

fs::path base_of(const ExtractionItem& item) {
  // Without a base the file's own folder takes its place: "/out/a.txt" is then written as "a.txt"
  // below "/out".
  return item.base.empty() ? item.destination.parent_path() : item.base;
}

// Creates the file of one item and fills it from reader (empty when null).
template <class Reader>
std::expected<StreamEnd, std::string> write_item(Trees& trees, const ExtractionItem& item, Reader* reader,
                                                 std::vector<std::byte>& buf, const StreamChecks& checks) {
  auto rel = relative_inside(base_of(item), item.destination);
  if (!rel) return std::unexpected(text_unsafe_entry_path());
  std::string err;
  DestinationTree* tree = trees.for_base(base_of(item), &err);
  if (!tree) return std::unexpected(err);
  auto file = tree->create_file(*rel);
  if (!file) return std::unexpected(file.error());
  // A null reader stands for an entry without data, so the new file is committed with nothing
  // written to it.
  if (!reader) {
    if (auto put = file->commit(); !put) return std::unexpected(put.error());
    return StreamEnd::Written;
  }
  // Ownership of the pending file passes on here; from now on only stream_into_file can commit it.
  return stream_into_file(*reader, std::move(*file), buf, checks);
}

void report_item(const Sender<OpProgress>& progress, Counters& c, const ExtractionItem& item,
                 const std::expected<StreamEnd, std::string>& result) {
  // A failed item raises errors but not done, so with one failure among three files the last
  // progress reads 2 of 3. A cancelled item must not be passed in, as it would count as done.
  if (!result) {
    ++c.errors;
    progress.send(progress::ItemError{item.destination, result.error()});
    return;
  }
  ++c.done;
  progress.send(progress::Progress{item.destination, c.done, c.total, c.done, c.total});
}

}  // namespace

std::vector<ExtractionItem> plan_archive_extraction(const ArchiveLocation& location,
                                                    const std::vector<SelectedArchiveRow>& rows,
                                                    const fs::path& destination) {
  std::vector<ExtractionItem> items;
  for (const SelectedArchiveRow& row : rows) {
    fs::path row_dest = destination / row.own_name;
    // The row itself comes before its contents, so a selected folder is planned even when no entry
    // lies below it.
    items.push_back({row.inner_name, row_dest, row.is_dir, destination});
    if (!row.is_dir) continue;
    // The closing slash keeps the match to whole folder names: "docs/" matches "docs/a.txt" but
    // not "docs2/a.txt". An entry no longer than the prefix is skipped, since nothing of its name
    // would be left to append.
    std::string prefix = trim_slashes(row.inner_name) + "/";
    // The remainder of an entry name may hold ".." or begin with a slash, and appending an
    // absolute path to an fs::path replaces what stood before it. The check after the loops
    // therefore looks at each finished destination rather than at the names.
    for (const ArchiveEntry& e : location.entries) {
      if (e.name.size() <= prefix.size() || e.name.compare(0, prefix.size(), prefix) != 0) continue;
      items.push_back({e.name, row_dest / e.name.substr(prefix.size()), e.is_dir, destination});
    }
  }
  // Whatever would land outside the destination folder is not extracted at all.
  std::erase_if(items, [&](const ExtractionItem& it) { return !relative_inside(destination, it.destination); });
  return items;
}

ExtractionIndex index_extraction_plan(const std::vector<ExtractionItem>& items) {
  ExtractionIndex index;
  for (const ExtractionItem& it : items)
    if (!it.is_dir) index.insert_or_assign(it.name, it);
  return index;
}

OperationHandle start_extract_selected(fs::path archive, std::vector<ExtractionItem> items) {
  auto [handle, ends] = make_operation_channels(text_extraction_title());
  // The thread owns all it uses, because it is detached and can outlive the caller. The lambda is
  // mutable so that its captures can be moved on into the job.
  std::thread([archive = std::move(archive), items = std::move(items), progress = std::move(ends.progress),
               control = std::move(ends.control)]() mutable {
    extract_selected_job(std::move(archive), std::move(items), std::move(progress), std::move(control));
  }).detach();
  // A structured binding is not moved implicitly on return, so the move has to be written out.
  return std::move(handle);
}

void extract_selected_job(fs::path archive, std::vector<ExtractionItem> items, Sender<OpProgress> progress,
                          Receiver<OpControl> control) {
  extract_selected_job(std::move(archive), std::move(items), std::move(progress), std::move(control), {});
}

void extract_selected_job(fs::path archive, std::vector<ExtractionItem> items, Sender<OpProgress> progress,
                          Receiver<OpControl> control, const ExtractHooks& hooks) {
  const ArchiveKind kind = archive_kind(archive);
  Counters c;
  // Folders are left out of the total, as only files reach report_item.
  c.total = static_cast<uint64_t>(std::count_if(items.begin(), items.end(), [](auto& i) { return !i.is_dir; }));
  progress.send(progress::Started{c.total, 0});

  Trees trees;
  // Makes every planned folder before any file is written, since the archive may give a file ahead
  // of its folder. A file item makes only its parents: {a, b, c.txt} makes a/b. A base that cannot
  // be opened is passed over here, and write_item later fetches its stored error.
  for (const ExtractionItem& it : items) {
    auto rel = relative_inside(base_of(it), it.destination);
    DestinationTree* tree = trees.for_base(base_of(it), nullptr);
    if (!rel || !tree) continue;
    // Failures here show up when the file itself is written.
    if (it.is_dir) (void)tree->make_dirs(*rel);
    else (void)tree->make_dirs(std::span(*rel).first(rel->size() - 1));
  }
  const ExtractionIndex index = index_extraction_plan(items);
  std::vector<std::byte> buf(256 * 1024);
  bool cancelled = false;
  // Each question about cancelling also stores the answer in the shared flag, so a cancel in the
  // middle of an entry is already recorded when the stream returns.
  auto checks = [&](std::optional<uint64_t> size) {
    return StreamChecks{size, [&] { return cancelled = cancel_requested(control); }, hooks.after_chunk};
  };
  // A cancel inside an entry ends the run as one between entries does.
  auto written = [&](const std::expected<StreamEnd, std::string>& r) {
    // False only for a cancelled stream. An error counts as true here, because it still has to be
    // reported and the run goes on to the next item.
    return !r || *r == StreamEnd::Written;
  };

  switch (kind) {
    case ArchiveKind::Unsupported:
      c.errors = 1;
      progress.send(progress::ItemError{archive, text_unsupported_format()});
      break;
    case ArchiveKind::SevenZip: {
      auto reader = open_7z_reader(archive, "");
      if (!reader) {
        c.errors = 1;
        progress.send(progress::ItemError{archive, reader.error()});
        break;
      }
      // extract_7z_entry: every entry passes here, selected or not.
      auto extract_7z_entry = [&](const SevenZipEntryInfo& info,
                                  SevenZipReader* data) -> std::expected<EntryVerdict, std::string> {
        // Asked before the lookup, so a cancel also takes effect while entries that were not
        // selected go by.
        if (cancel_requested(control)) return EntryVerdict::Stop;
        // The plan's names are normalised, so the stored name must be too before it can match.
        auto found = index.find(normalise_7z_name(info.stored_name));
        if (found == index.end()) return EntryVerdict::Continue;
        // A failure to write stays in r and is reported for this item alone. Returning it as the
        // handler's error would end the whole 7z run.
        auto r = write_item(trees, found->second, data, buf, checks(info.size));
        if (!written(r)) return EntryVerdict::Stop;
        report_item(progress, c, found->second, r);
        return EntryVerdict::Continue;
      };
      auto run = run_7z_entries(*reader, extract_7z_entry);
      if (!run) {
        ++c.errors;
        progress.send(progress::ItemError{archive, run.error()});
      } else {
        // Covers both ways to stop, between entries and inside one, as each makes the handler
        // answer Stop.
        cancelled = run->stopped;
      }
      break;
    }
    case ArchiveKind::Zip: {
      auto za = open_zip_archive(archive);
      if (!za) {
        c.errors = 1;
        progress.send(progress::ItemError{archive, za.error()});
        break;
      }
      // Maps normalised names to positions in the directory. emplace keeps the first of several
      // equal names, whereas the index of planned items keeps the last.
      std::unordered_map<std::string, size_t> by_name;
      by_name.reserve(za->directory.entries.size());
      for (size_t i = 0; i < za->directory.entries.size(); ++i)
        by_name.emplace(normalise_zip_name(za->directory.entries[i].name), i);
      // The index has no order of its own; archive order reads the file front to back.
      std::vector<std::pair<uint64_t, const ExtractionItem*>> visits;
      // The visits point at items inside the index, which is const and outlives them. A name the
      // archive lacks gets the largest offset and so sorts last: offsets 900, missing, 0 are
      // visited as 0, 900, missing.
      for (const auto& [name, item] : index) {
        auto f = by_name.find(name);
        visits.emplace_back(f == by_name.end() ? UINT64_MAX : za->directory.entries[f->second].local_header_offset,
                            &item);
      }
      std::stable_sort(visits.begin(), visits.end(), [](auto& a, auto& b) { return a.first < b.first; });
      for (const auto& [offset, item] : visits) {
        if (cancel_requested(control)) {
          cancelled = true;
          break;
        }
        auto f = by_name.find(item->name);
        if (f == by_name.end()) {
          report_item(progress, c, *item, std::unexpected(std::string(kZipFileNotFound)));
          continue;
        }
        auto reader = ZipEntryReader::open(za->fd.get(), za->directory.entries[f->second], za->directory);
        if (!reader) {
          report_item(progress, c, *item, std::unexpected(reader.error()));
          continue;
        }
        auto r = write_item(trees, *item, &*reader, buf, checks(std::nullopt));
        // No flag is set here, because the cancel check inside the stream has already set it.
        if (!written(r)) break;
        report_item(progress, c, *item, r);
      }
      break;
    }
  }
  // A cancelled selection still tells the counts it reached.
  if (cancelled) progress.send(progress::Cancelled{});
  progress.send(progress::Finished{c.done, c.errors});
}

}  // namespace quillmoor
