#include "archive/archive_list.h"
#include "entries/paths.h"

#include "archive/archive_kind.h"
#include "archive/archive_sevenzip.h"
#include "archive/zip_directory.h"

namespace quillmoor {

std::filesystem::path archive_virtual_root(uint64_t request_number) {
  return make_virtual_path({kArchiveRootName, std::to_string(request_number)});
}

namespace {

std::expected<std::vector<ArchiveEntry>, std::string> list_7z(const std::filesystem::path& path) {
  auto reader = open_7z_reader(path, "");
  if (!reader) return std::unexpected(reader.error());
  std::vector<ArchiveEntry> out;
  for (;;) {
    auto next = reader->next();
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    std::string name = normalise_7z_name((*next)->stored_name);
    if (name.empty()) continue;
    out.push_back({std::move(name), (*next)->size, (*next)->modified, (*next)->is_dir});
  }
  return out;
}

std::expected<std::vector<ArchiveEntry>, std::string> list_zip(const std::filesystem::path& path) {
  auto za = open_zip_archive(path);
  if (!za) return std::unexpected(za.error());
  std::vector<ArchiveEntry> out;
  out.reserve(za->directory.entries.size());
  for (const ZipCentralEntry& e : za->directory.entries) {
    // Opening each entry is what refuses encrypted ones and unknown methods.
    if (std::string err = zip_entry_open_error(e, za->directory); !err.empty()) return std::unexpected(err);
    std::string name = normalise_zip_name(e.name);
    if (name.empty()) continue;
    bool is_dir = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
    out.push_back({std::move(name), e.uncompressed_size, dos_time_to_file_time(e.dos_date, e.dos_time), is_dir});
  }
  return out;
}

}  // namespace

std::expected<ArchiveLocation, std::string> read_archive_entries(const std::filesystem::path& archive,
                                                                 uint64_t request_number) {
  std::expected<std::vector<ArchiveEntry>, std::string> entries;
  switch (archive_kind(archive)) {
    case ArchiveKind::Unsupported: return std::unexpected(text_unsupported_for_browsing());
    case ArchiveKind::SevenZip: entries = list_7z(archive); break;
    case ArchiveKind::Zip: entries = list_zip(archive); break;
  }
  if (!entries) return std::unexpected(entries.error());
  return ArchiveLocation{archive, archive_virtual_root(request_number), std::move(*entries)};
}

}  // namespace quillmoor
