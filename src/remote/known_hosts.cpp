/*
 * Reads and rewrites a known_hosts file in the OpenSSH line format: host field, algorithm, key in
 * base64. A lookup reads the file, picks the lines whose host field matches the name and compares
 * their keys with the one offered. remember_host_key reads the file again under a lock, takes the
 * name out of its old lines, appends the new key and swaps the result in by rename. Both sides
 * must build the name with known_hosts_name, or a stored key would not be found again.
 */
#include "remote/known_hosts.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "remote/local_file.h"
#include "remote/ssh_key_text.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1f) : n == 3 ? (c & 0x0f) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) return false;
      cp = (cp << 6) | (d & 0x3f);
    }
    // Refuses values written longer than needed, surrogates and values above 0x10ffff. The bytes
    // C0 AF have a valid two-byte pattern but decode to 0x2f, which is below 0x80, so they fail.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += n;
  }
  return true;
}

// The views point into `line`; without_host_name relies on this to find the field's offset. Text
// after max_fields is ignored, so a comment behind the key does not matter.
std::vector<std::string_view> fields_of(std::string_view line, size_t max_fields) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size() && out.size() < max_fields) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::string_view strip_line_end(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The line with every name that stands for `name` taken out of its host
// field: the line itself when none does, an empty text when no name is left.
// Comments and marker lines are never changed.
std::string without_host_name(std::string_view line, std::string_view name) {
  const auto fields = fields_of(line, 1);
  if (fields.empty() || fields[0].starts_with('#') || fields[0].starts_with('@')) return std::string(line);
  const std::string_view field = fields[0];
  std::string kept;
  bool dropped = false;
  size_t start = 0;
  while (start <= field.size()) {
    size_t comma = field.find(',', start);
    if (comma == std::string_view::npos) comma = field.size();
    const std::string_view one = field.substr(start, comma - start);
    start = comma + 1;
    // Each match goes, hashed ones too, so duplicates vanish together: taking b out of "a,b,c,b"
    // leaves "a,c".
    if (known_hosts_name_matches(one, name)) {
      dropped = true;
      continue;
    }
    if (one.empty()) continue;
    if (!kept.empty()) kept += ',';
    kept.append(one);
  }
  if (!dropped) return std::string(line);
  if (kept.empty()) return {};
  const size_t field_start = static_cast<size_t>(field.data() - line.data());
  return std::string(line.substr(0, field_start)) + kept + std::string(line.substr(field_start + field.size()));
}

bool host_field_matches(std::string_view field, std::string_view name) {
  size_t start = 0;
  while (start <= field.size()) {
    size_t comma = field.find(',', start);
    if (comma == std::string_view::npos) comma = field.size();
    if (known_hosts_name_matches(field.substr(start, comma - start), name)) return true;
    start = comma + 1;
  }
  return false;
}

// `missing` tells an absent file from one that failed to open or read, since the callers go on
// with the first and stop at the second.
std::expected<std::string, std::string> read_whole(const fs::path& file, bool& missing) {
  missing = false;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    missing = errno == ENOENT || errno == ENOTDIR;
    return std::unexpected(os_error_text(errno));
  }
  std::string text;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return std::unexpected(os_error_text(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    // Our own small file: a huge one is not ours to parse.
    if (text.size() > (16u << 20)) {
      ::close(fd);
      return std::unexpected(std::string(tr("The known_hosts file is too large", "Le fichier known_hosts est trop grand")));
    }
  }
  ::close(fd);
  return text;
}

std::string bad_file_text(const char* en, const char* fr, size_t line) {
  return fmt::format("{} ({} {})", tr(en, fr), tr("line", "ligne"), line);
}

}  // namespace

// Port 22 gives the bare host, any other port the bracketed form: example.com and 2222 give
// "[example.com]:2222", so the keys of two servers on one host stay apart.
std::string known_hosts_name(std::string_view host, uint16_t port) {
  if (port == 22) return std::string(host);
  return fmt::format("[{}]:{}", host, port);
}

// A hashed pattern holds a salt and the HMAC-SHA1 of the name, both 20 bytes, so it can only be
// tested by hashing the candidate name with that salt. A plain pattern must equal the name byte
// for byte.
bool known_hosts_name_matches(std::string_view pattern, std::string_view name) {
  if (pattern.starts_with("|1|")) {
    std::string_view rest = pattern.substr(3);
    size_t bar = rest.find('|');
    if (bar == std::string_view::npos) return false;
    auto salt = base64_decode(rest.substr(0, bar));
    auto hash = base64_decode(rest.substr(bar + 1));
    if (!salt || !hash || salt->size() != 20 || hash->size() != 20) return false;
    return hmac_sha1(*salt, name) == *hash;
  }
  return pattern == name;
}

std::expected<std::vector<KnownHostsEntry>, std::string> known_hosts_entries_in(std::string_view text,
                                                                                std::string_view name) {
  std::vector<KnownHostsEntry> out;
  size_t line_no = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = strip_line_end(text.substr(pos, nl - pos));
    pos = nl + 1;
    ++line_no;
    if (!valid_utf8(line))
      return std::unexpected(bad_file_text("The known_hosts file is not UTF-8 text",
                                           "Le fichier known_hosts n'est pas du texte UTF-8", line_no));
    auto fields = fields_of(line, 3);
    if (fields.empty() || fields[0].starts_with('#')) continue;
    // Markers (@cert-authority, @revoked) name no host of ours.
    if (fields[0].starts_with('@')) continue;
    // Keys are decoded only for matching lines, so an unreadable key of some other host does not
    // matter, while one of this host is an error instead of looking like an unknown server.
    if (!host_field_matches(fields[0], name) || fields.size() < 3) continue;
    auto blob = base64_decode(fields[2]);
    std::optional<std::string> algorithm = blob ? key_blob_algorithm(*blob) : std::nullopt;
    if (!algorithm)
      return std::unexpected(bad_file_text("The known_hosts file holds a key that cannot be read",
                                           "Le fichier known_hosts contient une cle illisible", line_no));
    out.push_back({line_no, std::move(*algorithm), std::move(*blob)});
  }
  return out;
}

std::expected<std::vector<KnownHostsEntry>, std::string> known_hosts_entries(const fs::path& file,
                                                                             std::string_view name) {
  bool missing = false;
  auto text = read_whole(file, missing);
  if (!text) {
    // No file yet means no recorded keys, which leads to Unknown rather than Failed.
    if (missing) return std::vector<KnownHostsEntry>{};
    return std::unexpected(text.error());
  }
  return known_hosts_entries_in(*text, name);
}

// A differing key of the same algorithm decides at once, even after a match. Without one, a match
// gives Known; if only other algorithms are recorded, the result is Changed with the first of
// them: with one RSA key stored, an Ed25519 key is reported as changed, not as new.
KnownHostsLookup known_hosts_lookup(const std::vector<KnownHostsEntry>& entries, std::string_view blob) {
  auto algorithm = key_blob_algorithm(blob);
  if (!algorithm) return {KnownHostsVerdict::Failed, std::nullopt, "server key cannot be read"};
  bool matched = false;
  const KnownHostsEntry* other_algorithm = nullptr;
  for (const KnownHostsEntry& e : entries) {
    if (e.algorithm != *algorithm) {
      if (!other_algorithm) other_algorithm = &e;
      continue;
    }
    if (e.blob == blob) {
      matched = true;
      continue;
    }
    return {KnownHostsVerdict::Changed, e, {}};
  }
  if (matched) return {KnownHostsVerdict::Known, std::nullopt, {}};
  if (other_algorithm) return {KnownHostsVerdict::Changed, *other_algorithm, {}};
  return {KnownHostsVerdict::Unknown, std::nullopt, {}};
}

KnownHostsLookup known_hosts_lookup(const fs::path& file, std::string_view name, std::string_view blob) {
  auto entries = known_hosts_entries(file, name);
  if (!entries) return {KnownHostsVerdict::Failed, std::nullopt, entries.error()};
  return known_hosts_lookup(*entries, blob);
}

namespace {

// Waits for an exclusive flock; closing the descriptor releases it, and the lock file itself stays
// on disk.
class FileLock {
 public:
  explicit FileLock(const fs::path& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

std::expected<void, std::string> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error_text(errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

std::optional<std::string> unrecordable_host_name(std::string_view name) {
  // The explicit length 6 makes the final NUL part of the set. A comma, blank or line end would
  // cut the name into list items, fields or lines.
  const bool splits = name.empty() || name.find_first_of(std::string_view(", \t\r\n\0", 6)) != std::string_view::npos;
  // Such a name would be read back as a comment, a marker or a hash, and bytes that are not UTF-8
  // would make later lookups in the file fail.
  const bool misread = name.starts_with('#') || name.starts_with('@') || name.starts_with("|1|") || !valid_utf8(name);
  if (!splits && !misread) return std::nullopt;
  return tr("This server name cannot be recorded in known_hosts",
            "Ce nom de serveur ne peut pas etre enregistre dans known_hosts");
}

std::expected<void, std::string> remember_host_key(std::string_view host, uint16_t port, std::string_view blob,
                                                   const fs::path& file) {
  auto algorithm = key_blob_algorithm(blob);
  if (!algorithm) return std::unexpected(std::string("server key cannot be read"));
  const std::string name = known_hosts_name(host, port);
  if (auto refused = unrecordable_host_name(name)) return std::unexpected(*refused);
  std::error_code ec;
  fs::path folder = file.parent_path();
  if (!folder.empty()) {
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
  }
  // The lock sits in a file of its own because the rename below replaces the known_hosts file, and
  // a lock on the old one would not hold off the next writer. It is taken before reading so that
  // two writers do not lose each other's keys.
  FileLock lock(file.parent_path() / ("." + file.filename().string() + ".lock"));
  if (!lock.held()) return std::unexpected(os_error_text(errno));

  bool missing = false;
  auto old = read_whole(file, missing);
  // Going on here would replace a file that exists but cannot be read with one holding only the
  // new key.
  if (!old && !missing) return std::unexpected(old.error());
  std::string text;
  mode_t mode = 0600;
  if (old) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) mode = st.st_mode & 07777;
    size_t pos = 0;
    while (pos < old->size()) {
      size_t nl = old->find('\n', pos);
      if (nl == std::string::npos) nl = old->size();
      std::string_view line(old->data() + pos, nl - pos);
      pos = nl + 1;
      // This server keeps only the new key: a line that names it alone goes,
      // a list of names (OpenSSH writes "example.com,10.0.0.1") loses this
      // name and keeps the old key for the others. Otherwise the old key
      // would be reported as changed at every connection.
      const std::string kept = without_host_name(line, name);
      // An empty result from a non-empty line means no name was left; blank lines are kept.
      if (kept.empty() && !line.empty()) continue;
      text.append(kept);
      // Also ends a last line that had no line feed, so the new entry cannot be glued to it.
      text += '\n';
    }
  }
  // The entry goes after a line feed of its own, as an append to an empty
  // file writes it: a new or emptied file starts with an empty line.
  if (text.empty()) text += '\n';
  text += fmt::format("{} {} {}\n", name, *algorithm, base64_encode(blob));

  // Placed in the same folder because rename works only within one file system; readers see either
  // the old file or the new one.
  fs::path temp = file.parent_path() / ("." + file.filename().string() + ".tmp");
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  auto written = write_all(fd, text);
  // The data is flushed before the rename, so a crash does not leave the final name on a
  // half-written file.
  if (written && ::fsync(fd) != 0) written = std::unexpected(os_error_text(errno));
  // close stands first in the condition so that it runs after a failed write too, while the
  // earlier error is kept.
  if (::close(fd) != 0 && written) written = std::unexpected(os_error_text(errno));
  if (written && ::rename(temp.c_str(), file.c_str()) != 0) written = std::unexpected(os_error_text(errno));
  if (!written) ::unlink(temp.c_str());
  return written;
}

}  // namespace quillmoor
