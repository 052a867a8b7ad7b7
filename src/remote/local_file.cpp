/*
 * Local end of a transfer, working on raw POSIX descriptors. An upload opens its source once and
 * pulls blocks from it until a read returns 0. A download creates a hidden file beside its
 * destination, writes into that, and commit() renames it into place; destruction without a commit
 * deletes the hidden file. Failures come back as errno text, so errno is saved before cleanup
 * calls that could overwrite it.
 */
#include "remote/local_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/errno_text.h"
#include "quillops/hidden_temp.h"
#include "text/lang.h"

namespace quillmoor {

std::string os_error_text(int err) { return platform::errno_text_and_code(err); }

std::expected<std::unique_ptr<LocalFileSource>, std::string> LocalFileSource::open(const fs::path& path) {
  // O_NONBLOCK so that opening a pipe cannot wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(os_error_text(err));
  }
  // The check is made on the open descriptor, not on the path, so the file judged here is the one
  // read later even if the name is replaced meanwhile.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(std::string(tr("Not a regular file (pipe, socket or device): not sent",
                                          "Pas un fichier ordinaire (tube, socket ou peripherique) : non envoye")));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::unique_ptr<LocalFileSource>(new LocalFileSource(fd, static_cast<uint64_t>(st.st_size)));
}

LocalFileSource::~LocalFileSource() { ::close(fd_); }

std::expected<size_t, std::string> LocalFileSource::read(std::span<char> buffer) {
  for (;;) {
    // EINTR means a signal came before a byte was read, so the call is repeated. 0 is passed on as
    // end of file.
    ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return std::unexpected(os_error_text(errno));
  }
}

namespace {

// One name per destination, of fixed length (long destination names must not
// push it past NAME_MAX), so the next download of the same file finds the
// leftover of a killed one.
std::string destination_key(const fs::path& destination) {
  uint64_t h = 1469598103934665603ull;
  const std::string name = destination.filename().native();
  // Only the file name is hashed, as the temporary file lives in the same folder anyway; a name of
  // any length gives 16 hex digits.
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return fmt::format("{:016x}", h);
}

}  // namespace

std::expected<PartialFile, std::string> PartialFile::create(const fs::path& destination) {
  fs::path folder = destination.parent_path();
  if (folder.empty()) folder = ".";
  // Attempt 0 has no number, then "-1" to "-15" follow. Only EEXIST moves on to the next name.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = ".quillmoor-" + destination_key(destination) +
                             (attempt == 0 ? "" : fmt::format("-{}", attempt)) + ".part";
    int fd = quillops::open_hidden_temp(AT_FDCWD, (folder / name).c_str(), 0666);
    if (fd >= 0) return PartialFile(fd, folder / name, destination);
    if (errno != EEXIST) return std::unexpected(os_error_text(errno));
  }
  return std::unexpected(os_error_text(EEXIST));
}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), temp_(std::move(other.temp_)), destination_(std::move(other.destination_)) {
  // The source must end with no descriptor and no path, or its destructor would delete the file
  // the new object is writing.
  other.temp_.clear();
}

PartialFile::~PartialFile() { discard(); }

void PartialFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

std::expected<void, std::string> PartialFile::write(const char* data, size_t size) {
  // write() may take fewer bytes than offered, so the rest is offered again.
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

std::expected<void, std::string> PartialFile::commit() {
  struct stat st {};
  // Replacing a file: its old content must not be lost to a crash before
  // the new one is written out. A new name risks nothing and skips the sync.
  if (::lstat(destination_.c_str(), &st) == 0 && ::fsync(fd_) != 0) {
    int err = errno;
    discard();
    return std::unexpected(os_error_text(err));
  }
  // The member is emptied first, so that discard() cannot close the same number a second time
  // after a failed close.
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) {
    int err = errno;
    discard();
    return std::unexpected(os_error_text(err));
  }
  if (::rename(temp_.c_str(), destination_.c_str()) != 0) {
    int err = errno;
    discard();
    return std::unexpected(os_error_text(err));
  }
  // The temporary name is gone now; clearing it leaves the destructor nothing to unlink.
  temp_.clear();
  return {};
}

}  // namespace quillmoor
