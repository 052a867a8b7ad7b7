/*
 * Makes local copies of archive and server entries. The two ref builders take from the tab what a
 * copy needs, so the copy functions work without the tab. An archive entry is extracted first and
 * then placed by write_copy, while a server file is downloaded straight to its target path. In
 * both cases TempCopies picks the path from the purpose, an origin string and the entry's name.
 */
#include "actions/entry_copies.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "actions/sync_transfer.h"
#include "archive/archive_browse.h"
#include "archive/archive_entry_read.h"
#include "entries/paths.h"
#include "platform/errno_text.h"
#include "platform/files.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

ActionFailure write_failure(std::string detail) {
  return ActionFailure{tr("Cannot write temporary file", "Ecriture temporaire impossible"), std::move(detail)};
}

std::expected<void, std::string> write_copy(const fs::path& target, const EntryContent& content) {
  // A link at the copy's name goes first: the copy takes its place, and the
  // file it points to is never written.
  std::error_code ec;
  // symlink_status looks at the link itself; status would follow it and never report a link.
  if (fs::is_symlink(fs::symlink_status(target, ec))) fs::remove(target, ec);
  if (content.spill_file) {
    // A rename moves the spill file without copying its data, but fails across file systems; the
    // copy below covers that case.
    if (::rename(content.spill_file->c_str(), target.c_str()) == 0) return {};
    fs::copy_file(*content.spill_file, target, fs::copy_options::overwrite_existing, ec);
    // The spill file goes whether or not the copy worked, so `ec` is checked only afterwards.
    fs::remove(*content.spill_file);
    if (ec) return std::unexpected(ec.message());
    return {};
  }
  // Mode 0600 keeps the copy to its owner. With O_NOFOLLOW the open fails if a link turned up
  // after the check above.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(platform::errno_text(errno));
  const bool ok = platform::write_all(fd, content.bytes.data(), content.bytes.size());
  // Saved before close, which can overwrite errno. A failed write is reported ahead of a failed
  // close.
  const int err = errno;
  if (::close(fd) != 0 && ok) return std::unexpected(platform::errno_text(errno));
  if (!ok) return std::unexpected(platform::errno_text(err));
  return {};
}

std::string entry_name(const fs::path& tab_path) { return path_last_component(tab_path).value_or(std::string()); }

}  // namespace

ArchiveEntryRef archive_entry_ref(const ArchiveLocation& archive, const fs::path& tab_path) {
  return {archive.archive_path, archive_entry_name(archive, tab_path), entry_name(tab_path)};
}

ServerFileRef server_file_ref(const RemoteSession& session, const fs::path& tab_path) {
  return {session.connection.clone(), session.remote_path(tab_path), session.url_for_path(tab_path),
          entry_name(tab_path)};
}

std::expected<fs::path, ActionFailure> copy_archive_entry(const ArchiveEntryRef& entry, const TempCopies& copies,
                                                          CopyPurpose purpose) {
  auto content = extract_entry_to_temp(entry.archive_path, entry.inner_name);
  if (!content) return std::unexpected(ActionFailure{tr("Cannot extract", "Extraction impossible"), content.error()});
  // The archive path is part of the origin, so equal inner names in two archives give different
  // strings.
  const std::string origin = path_text(entry.archive_path) + '\n' + entry.inner_name;
  auto target = copies.copy_path(purpose, origin, entry.name);
  if (!target) {
    // write_copy will not run on this path, so the spill file has to be removed here.
    if (content->spill_file) fs::remove(*content->spill_file);
    return std::unexpected(write_failure(target.error()));
  }
  if (auto written = write_copy(*target, *content); !written) return std::unexpected(write_failure(written.error()));
  return *target;
}

std::expected<fs::path, ActionFailure> copy_server_file(const ServerFileRef& file, const TempCopies& copies,
                                                        CopyPurpose purpose) {
  auto target = copies.copy_path(purpose, file.url, file.name);
  // The copy's folder could not be made: the download has nowhere to go.
  if (!target) return std::unexpected(ActionFailure{tr("Cannot download", "Telechargement impossible"), target.error()});
  if (auto fetched = fetch_remote_file(file.connection, file.remote_path, *target); !fetched)
    return std::unexpected(fetched.error());
  return *target;
}

}  // namespace quillmoor
