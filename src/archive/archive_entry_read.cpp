/*
 * Finds one archive entry by its normalised name and reads it whole. extract_entry_to_temp picks
 * the reader for the archive's kind, drain pulls chunks from it, and BoundedSink keeps them in
 * memory until the limit would be passed, then in a temporary file. Errors travel back as text.
 */
#include "archive/archive_entry_read.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <span>
#include <unistd.h>

#include "archive/archive_io.h"
#include "archive/archive_kind.h"
#include "archive/archive_sevenzip.h"
#include "archive/zip_directory.h"
#include "archive/zip_entry_reader.h"

namespace quillmoor {

namespace {

// Collects bytes in memory up to the limit, then moves everything to a file.
class BoundedSink {
 public:
  explicit BoundedSink(size_t limit) : limit_(limit) {}
  // An open descriptor here means finish() was not reached, so a failed read leaves no partial
  // file behind.
  ~BoundedSink() {
    if (fd_) ::unlink(path_.c_str());
  }

  std::expected<void, std::string> append(std::span<const std::byte> data) {
    // With a limit of 100 and 80 bytes held, 20 more still fit, while 21 move everything to the
    // file. Once the file exists, all later data goes there.
    if (!fd_ && content_.bytes.size() + data.size() <= limit_) {
      content_.bytes.insert(content_.bytes.end(), data.begin(), data.end());
      return {};
    }
    if (!fd_) {
      auto dir = private_temp_dir();
      if (!dir) return std::unexpected(dir.error());
      std::string tmpl = (*dir / "entry-XXXXXX").string();
      // mkostemp replaces the X characters in place, so tmpl then holds the real file name.
      int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
      if (fd < 0) return std::unexpected(system_error_text(errno));
      fd_.reset(fd);
      // Set before the first write, so that the destructor can remove the file if that write
      // fails.
      path_ = tmpl;
      if (int err = write_all(fd, content_.bytes)) return std::unexpected(system_error_text(err));
      content_.bytes = {};
    }
    if (int err = write_all(fd_.get(), data)) return std::unexpected(system_error_text(err));
    return {};
  }

  EntryContent finish() {
    if (fd_) {
      // Resetting the descriptor also disarms the destructor's removal; from here the file belongs
      // to the caller.
      fd_.reset();
      content_.spill_file = path_;
      path_.clear();
    }
    return std::move(content_);
  }

 private:
  size_t limit_;
  EntryContent content_;
  UniqueFd fd_;
  std::filesystem::path path_;
};

// Works with either archive reader; a read of zero bytes marks the end of the entry.
template <class Reader>
std::expected<EntryContent, std::string> drain(Reader& reader, size_t limit) {
  BoundedSink sink(limit);
  std::vector<std::byte> buf(256 * 1024);
  for (;;) {
    auto n = reader.read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    if (auto ok = sink.append(std::span(buf.data(), *n)); !ok) return std::unexpected(ok.error());
  }
  return sink.finish();
}

}  // namespace

std::expected<EntryContent, std::string> extract_entry_to_temp(const std::filesystem::path& archive,
                                                              const std::string& name, size_t memory_limit) {
  switch (archive_kind(archive)) {
    case ArchiveKind::Unsupported: return std::unexpected(text_unsupported_format());
    case ArchiveKind::SevenZip: {
      auto reader = open_7z_reader(archive, "");
      if (!reader) return std::unexpected(reader.error());
      // Goes through the entries in order until the name matches, passing over a directory of that
      // name. The loop is left only by returning, so control never falls into the Zip case.
      for (;;) {
        auto next = reader->next();
        if (!next) return std::unexpected(next.error());
        if (!*next) return std::unexpected(fmt::format("entry not found in archive: {}", name));
        if (normalise_7z_name((*next)->stored_name) == name && !(*next)->is_dir) return drain(*reader, memory_limit);
      }
    }
    case ArchiveKind::Zip: {
      auto za = open_zip_archive(archive);
      if (!za) return std::unexpected(za.error());
      // The directory lists the entries up front, so only the matching one is opened; if a name
      // occurs twice, the first is taken.
      for (const ZipCentralEntry& e : za->directory.entries) {
        if (normalise_zip_name(e.name) != name) continue;
        auto reader = ZipEntryReader::open(za->fd.get(), e, za->directory);
        if (!reader) return std::unexpected(reader.error());
        return drain(*reader, memory_limit);
      }
      return std::unexpected(std::string(kZipFileNotFound));
    }
  }
  return std::unexpected(text_unsupported_format());
}

}  // namespace quillmoor
