/*
 * Converts a list of images as a background job. start_image_convert moves the list and options
 * into a worker thread, which takes the files in order, runs convert_one_image on each and reports
 * over the channel, ending with Finished or Cancelled. Errors travel as text, where an empty
 * string means success or a skip, so a failed file is counted and the loop goes on. An output gets
 * its final name only by a rename, after its bytes are written and synced.
 */
#include "convert/image_convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "convert/convert_encode.h"
#include "convert/convert_paths.h"
#include "diagnostics/log.h"
#include "entries/paths.h"
#include "platform/errno_text.h"
#include "platform/thread_name.h"
#include "text/lang.h"

namespace quillmoor {

namespace fs = std::filesystem;
namespace progress = quillops::progress;

namespace {

constexpr size_t kWriteBuffer = 8192;

// Follows links, so a link counts with its target's size. A file that cannot be read counts as 0
// bytes and is still attempted.
uint64_t size_or_zero(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

bool metadata_readable(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// Call it directly after the failing call, before anything else can change errno.
std::string errno_now() { return platform::errno_text_and_code(errno); }

// Writes the bytes in 8 KiB pieces, then syncs: after a crash the hidden
// file is either whole or is never renamed into place.
std::string write_synced(int fd, std::span<const uint8_t> bytes) {
  for (size_t at = 0; at < bytes.size();) {
    // 20000 bytes go out as 8192, 8192 and 3616. A short write only advances by what was taken,
    // and the rest is sent in the next round.
    const size_t n = std::min(kWriteBuffer, bytes.size() - at);
    const ssize_t w = ::write(fd, bytes.data() + at, n);
    if (w < 0) {
      // Nothing was written, so the same piece is tried again.
      if (errno == EINTR) continue;
      return errno_now();
    }
    at += size_t(w);
  }
  if (::fsync(fd) != 0) return errno_now();
  return {};
}

}  // namespace

std::string convert_one_image(const fs::path& source, const ConvertOptions& options) {
  const ConvertFormat format = convert_output_format(options.output_format, convert_source_extension(source));
  fs::path output = convert_output_path(source, options);
  // The suffix is part of a file name: with a separator it would put the
  // output (and the folders made for it) somewhere else.
  if (options.name_suffix.find('/') != std::string::npos || options.name_suffix.find('\0') != std::string::npos)
    return utf8_lossy(output.native()) + ": " + platform::errno_text_and_code(EINVAL);
  // Decided before decoding, so a skipped file costs no image work. Replace leaves the path as it
  // is and the rename overwrites it; that may be the source itself, which has been decoded by
  // then.
  if (metadata_readable(output)) {
    if (options.exists_policy == ExistsPolicy::Skip) return {};
    if (options.exists_policy == ExistsPolicy::Rename) output = unique_output_path(output);
  }
  auto picture = decode_scaled(source, options.resize, options.enlarge);
  if (!picture) return picture.error();
  auto bytes = encode_for_format(std::move(*picture), format, options.quality);
  if (!bytes) return bytes.error();
  // A failure from here on is about the file being written: name it (never
  // the hidden temporary).
  auto about_output = [&](const std::string& error) { return utf8_lossy(output.native()) + ": " + error; };
  std::error_code ec;
  // A bare file name has no parent folder to create.
  if (!output.parent_path().empty()) {
    fs::create_directories(output.parent_path(), ec);
    if (ec) return about_output(platform::errno_text_and_code(ec.value()));
  }
  const fs::path temp = convert_temp_path(output);
  // A leftover of an earlier run, or anything planted under the name, goes
  // first; the new file is then ours alone.
  ::unlink(temp.c_str());
  // O_EXCL makes the open fail if the name has come back since the unlink, rather than write into
  // an existing file.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return about_output(errno_now());
  std::string error = write_synced(fd, *bytes);
  // Closing can report a late write error. An earlier error is kept, as it is the cause.
  if (::close(fd) != 0 && error.empty()) error = errno_now();
  // Skipped after any error, so an existing output keeps its old content.
  if (error.empty() && ::rename(temp.c_str(), output.c_str()) != 0) error = errno_now();
  if (!error.empty()) {
    ::unlink(temp.c_str());
    return about_output(error);
  }
  return {};
}

std::string convert_job_label(const std::vector<fs::path>& paths) {
  if (paths.size() == 1) {
    const std::string name = paths.front().has_filename() ? utf8_lossy(paths.front().filename().native()) : "";
    return tr("Convert ", "Convertir ") + name;
  }
  return tr("Convert ", "Convertir ") + std::to_string(paths.size()) + " images";
}

std::vector<std::string> convert_job_volumes(const std::vector<fs::path>& paths, const ConvertOptions& options) {
  std::vector<std::string> volumes;
  for (const fs::path& p : paths)
    if (auto v = quillops::path_volume_prefix(p)) volumes.push_back(*v);
  if (options.output_folder)
    if (auto v = quillops::path_volume_prefix(*options.output_folder)) volumes.push_back(*v);
  std::sort(volumes.begin(), volumes.end());
  // std::unique drops only neighbouring duplicates, hence the sort first: b, a, b becomes a, b, b
  // and then a, b.
  volumes.erase(std::unique(volumes.begin(), volumes.end()), volumes.end());
  return volumes;
}

void image_convert_worker(std::vector<fs::path> paths, ConvertOptions options,
                          quillops::Sender<quillops::OpProgress> out, quillops::Receiver<quillops::OpControl> control) {
  std::vector<uint64_t> sizes;
  uint64_t bytes_total = 0;
  // The sizes are kept and reused below, so the running count adds up to this total even if a file
  // changes during the job.
  for (const fs::path& p : paths) bytes_total += sizes.emplace_back(size_or_zero(p));
  const uint64_t files_total = paths.size();
  out.send(progress::Started{files_total, bytes_total});
  uint64_t files_done = 0, bytes_done = 0, errors = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    // Looked at only between files: an image already begun is completed, and outputs written so
    // far stay.
    if (quillops::cancel_requested(control)) {
      out.send(progress::Cancelled{});
      return;
    }
    out.send(progress::Progress{paths[i], files_done, files_total, bytes_done, bytes_total});
    std::string error;
    // Running out of memory on one image becomes that file's error, and the next one is still
    // tried.
    try {
      error = convert_one_image(paths[i], options);
    } catch (const std::bad_alloc&) {
      error = tr("Not enough memory for this image.", "Memoire insuffisante pour cette image.");
    }
    if (!error.empty()) {
      log_write(LogLevel::Warn, "Conversion d'image " + utf8_lossy(paths[i].native()) + " : " + error, true);
      ++errors;
      out.send(progress::ItemError{paths[i], error});
    }
    // Failed and skipped files count as done too, so the progress still reaches its total.
    ++files_done;
    bytes_done += sizes[i];
  }
  out.send(progress::Progress{fs::path(), files_total, files_total, bytes_total, bytes_total});
  // Five files with two errors give Finished{3, 2}; skipped files are among the three.
  out.send(progress::Finished{files_total - errors, errors});
}

quillops::OperationHandle start_image_convert(std::vector<fs::path> paths, ConvertOptions options) {
  auto [handle, ends] = quillops::make_operation_channels(tr("Image conversion", "Conversion d'images"));
  // The lambda owns the list and options because the thread may outlive this call; mutable lets it
  // move them on.
  quillops::start_worker_thread(std::move(ends), [paths = std::move(paths), options = std::move(options)](
                                                     quillops::WorkerEnds worker) mutable {
    set_current_thread_name("image-convert");
    image_convert_worker(std::move(paths), std::move(options), std::move(worker.progress),
                         std::move(worker.control));
  });
  // A structured binding is not moved implicitly on return, so the move is spelled out.
  return std::move(handle);
}

}  // namespace quillmoor
