/*
 * Computes SHA-256 digests of regular files and reads and writes them in text form. Single calls
 * and the background job share one hashing routine, which takes an optional cancel flag and a
 * buffer reused from file to file. The job runs on a detached thread that sends running counts
 * after each finished file and ends with one message carrying the results. Sidecar files are built
 * under a hidden temporary name and renamed into place, while the line parser accepts a digest
 * anywhere among white-space separated words.
 */
#include "quillops/checksum.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "quillops/hidden_temp.h"
#include "texts.h"

namespace quillops {

namespace {

constexpr size_t kBlock = 1 << 20;

// Fetched once, on first use, and kept for the life of the process, so hashing many files does not
// repeat the provider lookup. When the fetch fails, the built-in method is used instead.
const EVP_MD* sha256_md() {
  static EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return fetched ? fetched : EVP_sha256();
}

struct Fd {
  int fd = -1;
  ~Fd() { if (fd >= 0) ::close(fd); }
};

struct MdCtx {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~MdCtx() { EVP_MD_CTX_free(ctx); }
};

// Only ever grows, and growing drops the old bytes, so nothing may be kept in it across a reserve.
// The memory starts uninitialized: only the bytes a read returned may be used.
struct Buffer {
  std::unique_ptr<unsigned char[]> data;
  size_t size = 0;
  void reserve(size_t n) {
    if (n <= size) return;
    data = std::make_unique_for_overwrite<unsigned char[]>(n);
    size = n;
  }
};

// Nothing in the value means the flag stopped the hashing.
using HashOutcome = std::expected<std::optional<Sha256Digest>, std::string>;

// Three outcomes: an error text, a digest, or an empty optional when the flag was seen set. A null
// flag makes the call impossible to cancel.
HashOutcome hash_path(const fs::path& path, const std::atomic<bool>* cancel, Buffer& buffer) {
  // A pipe or a device would block the reader or never end: refuse before opening.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(system_error_text(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(system_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(texts::special_file());
  // The path may name something else by now, so O_NONBLOCK keeps the open from waiting on a pipe
  // and the type is checked again on the descriptor itself.
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (f.fd < 0) return std::unexpected(system_error_text(errno));
  if (::fstat(f.fd, &st) != 0) return std::unexpected(system_error_text(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(texts::special_file());
  ::posix_fadvise(f.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  // Small files need no 1 MiB block; one read of size + 1 sees their end.
  size_t want = kBlock;
  // Rounds up to the next multiple of 4096 strictly above the size: 0 gives 4096, 4096 gives 8192,
  // 5000 gives 8192. The spare room lets a short read take the whole file, and the loop still runs
  // until read returns 0, so a file that grew is hashed to its end.
  if (st.st_size >= 0 && static_cast<uint64_t>(st.st_size) < kBlock)
    want = (static_cast<size_t>(st.st_size) + 4096) & ~size_t{4095};
  buffer.reserve(want);

  MdCtx md;
  if (!md.ctx || EVP_DigestInit_ex(md.ctx, sha256_md(), nullptr) != 1)
    return std::unexpected(std::string("SHA-256 unavailable"));
  for (;;) {
    // Looked at before each read, so a cancel waits for at most one block of 1 MiB.
    if (cancel && cancel->load()) return std::optional<Sha256Digest>{};
    ssize_t n = ::read(f.fd, buffer.data.get(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    if (n == 0) break;
    EVP_DigestUpdate(md.ctx, buffer.data.get(), static_cast<size_t>(n));
  }
  Sha256Digest digest{};
  unsigned len = 0;
  EVP_DigestFinal_ex(md.ctx, digest.data(), &len);
  return std::optional<Sha256Digest>{digest};
}

// A path that cannot be examined counts as 0 bytes, which keeps the totals going; the error itself
// comes from the hashing.
uint64_t size_no_follow(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the Unicode white-space character at s[i] in UTF-8, or 0.
size_t white_space_at(std::string_view s, size_t i) {
  auto u = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = u(i);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  // U+0085 and U+00A0, the two-byte white-space characters.
  if (c == 0xc2 && i + 1 < s.size() && (u(i + 1) == 0x85 || u(i + 1) == 0xa0)) return 2;
  if (i + 2 >= s.size()) return 0;
  uint32_t cp = 0;
  // Joins the 4, 6 and 6 payload bits of a three-byte sequence: e3 80 80 becomes 0x3000, the
  // ideographic space. Anything else leaves cp at 0, which matches no space below.
  if ((c & 0xf0) == 0xe0 && (u(i + 1) & 0xc0) == 0x80 && (u(i + 2) & 0xc0) == 0x80)
    cp = (uint32_t(c & 0x0f) << 12) | (uint32_t(u(i + 1) & 0x3f) << 6) | (u(i + 2) & 0x3f);
  bool space = cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 ||
               cp == 0x202f || cp == 0x205f || cp == 0x3000;
  return space ? 3 : 0;
}

// Leading asterisks are dropped because sha256sum puts one before the name in binary mode. What
// remains must be exactly 64 hex digits of either case; the pair "a7" becomes 10 * 16 + 7 = 167.
std::optional<Sha256Digest> decode_digest(std::string_view token) {
  while (!token.empty() && token.front() == '*') token.remove_prefix(1);
  if (token.size() != 64) return std::nullopt;
  Sha256Digest out{};
  for (size_t i = 0; i < 32; ++i) {
    int hi = hex_value(token[2 * i]), lo = hex_value(token[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return out;
}

void checksum_worker(std::vector<fs::path> paths, Sender<ChecksumMsg> tx,
                     std::shared_ptr<std::atomic<bool>> cancel) {
  checksum_msg::Progress counts;
  counts.files_total = paths.size();
  for (const auto& p : paths) counts.bytes_total += size_no_follow(p);
  std::vector<ChecksumResult> results;
  results.reserve(paths.size());
  Buffer buffer;
  for (const auto& p : paths) {
    // Stopping early still leads to Done, with the results gathered so far.
    if (cancel->load()) break;
    uint64_t size = size_no_follow(p);
    auto outcome = hash_path(p, cancel.get(), buffer);
    if (outcome && !*outcome) break;  // cancelled inside this file: leave it out
    // A file that failed stays in the results without a digest and still counts as done, so only a
    // cancel makes the list shorter than the request.
    results.push_back({p, outcome ? std::optional<Sha256Digest>(**outcome) : std::nullopt, size});
    ++counts.files_done;
    counts.bytes_done += size;
    tx.send(counts);
  }
  // Must come before Done: the receiver may let the process exit as soon as it has that message,
  // and this detached thread is joined by nobody.
  release_thread_crypto_state();
  tx.send(checksum_msg::Done{std::move(results)});
}

}  // namespace

void release_thread_crypto_state() {
  // OpenSSL frees a thread's state (its error queue) when the thread exits;
  // a process that exits first, or ends the library first, leaks it.
  OPENSSL_thread_stop();
}

std::expected<Sha256Digest, std::string> sha256_file(const fs::path& path) {
  Buffer buffer;
  auto outcome = hash_path(path, nullptr, buffer);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  // Without a flag the optional is never empty, so the second dereference always finds a digest.
  return **outcome;
}

void to_hex(std::span<const uint8_t> bytes, std::string& out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.reserve(out.size() + bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
}

// Writes "digest, two spaces, file name", the layout sha256sum uses, to the path with ".sha256"
// appended. The temporary is created in the same folder and through the same descriptor as the
// final name, so the rename cannot cross file systems.
std::expected<void, std::string> write_sha256_sidecar(const fs::path& path, const Sha256Digest& digest) {
  std::string line;
  to_hex(digest, line);
  line += "  ";
  line += texts::lossy_utf8(path.filename().native());
  line += '\n';
  fs::path sidecar = path;
  sidecar += ".sha256";
  // A new file renamed over the name: a link planted there is replaced, the
  // file it points to never written; a half-written sidecar never shows.
  const fs::path dir = sidecar.has_parent_path() ? sidecar.parent_path() : fs::path(".");
  const std::string name = sidecar.filename().native();
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd < 0) return std::unexpected(system_error_text(errno));
  HiddenTemp temp = open_hidden_temp_for(d.fd, name, ".qm-tmp", 0666);
  if (temp.fd < 0) return std::unexpected(system_error_text(errno));
  Fd f{temp.fd};
  // The error number arrives by value, before unlinkat can change errno.
  auto abandon = [&](int err) {
    ::unlinkat(d.fd, temp.name.c_str(), 0);
    return std::unexpected(system_error_text(err));
  };
  // A sidecar that was there keeps its mode; a new one gets the default.
  struct stat old {};
  if (::fstatat(d.fd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
    ::fchmod(f.fd, old.st_mode & 07777);
  size_t off = 0;
  // A write may take only part of the line, so off advances by what was accepted; an interrupted
  // write is repeated.
  while (off < line.size()) {
    ssize_t n = ::write(f.fd, line.data() + off, line.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return abandon(errno);
    off += static_cast<size_t>(n);
  }
  int fd = f.fd;
  // Ownership is given up before closing, otherwise the destructor would close the same number
  // again. The result of close is checked because some file systems report a failed write only
  // there.
  f.fd = -1;
  if (::close(fd) != 0) return abandon(errno);
  if (::renameat(d.fd, temp.name.c_str(), d.fd, name.c_str()) != 0) return abandon(errno);
  return {};
}

std::optional<Sha256Digest> parse_sha256_line(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (size_t ws = white_space_at(text, i)) {
      i += ws;
      continue;
    }
    size_t start = i;
    while (i < text.size() && !white_space_at(text, i)) ++i;
    // The first word that decodes wins, so the digest may stand before or after a file name; words
    // that do not decode are passed over.
    if (auto d = decode_digest(text.substr(start, i - start))) return d;
  }
  return std::nullopt;
}

ChecksumJob start_checksum_job(std::vector<fs::path> paths) {
  auto [tx, rx] = channel<ChecksumMsg>();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  ChecksumJob job{std::move(rx), cancel};
  try {
    // The thread gets its own copy of tx, which leaves this one usable in the handler when the
    // thread cannot start. The flag is shared, so it outlives whichever side ends first.
    std::thread(checksum_worker, std::move(paths), tx, cancel).detach();
  } catch (const std::system_error&) {
    tx.send(checksum_msg::Done{});  // no thread: Done still comes, with nothing hashed
  }
  return job;
}

}  // namespace quillops
