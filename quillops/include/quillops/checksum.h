// SHA-256 of files, the ".sha256" sidecar, and the batch checksum job.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillops/channel.h"

namespace quillops {

namespace fs = std::filesystem;

using Sha256Digest = std::array<uint8_t, 32>;

// The digest of the file's content, or the system's error text. Every read
// error is an error; pipes, sockets and devices are refused, never opened.
std::expected<Sha256Digest, std::string> sha256_file(const fs::path& path);

// Frees what hashing left on the calling thread. A worker thread calls it
// before it reports its end, so nothing of it outlives what its owner waits for.
void release_thread_crypto_state();

// Appends two lower-case hexadecimal digits per byte.
void to_hex(std::span<const uint8_t> bytes, std::string& out);

// Creates or replaces "<path>.sha256": digest, two spaces, the file's name, LF.
std::expected<void, std::string> write_sha256_sidecar(const fs::path& path, const Sha256Digest& digest);

// The first white-space-separated token that, without its leading '*', is
// exactly 64 hexadecimal digits of either case.
std::optional<Sha256Digest> parse_sha256_line(std::string_view text);

struct ChecksumResult {
  fs::path path;                       // as given to the job
  std::optional<Sha256Digest> digest;  // none when it could not be opened or read
  uint64_t size = 0;                   // read without following links; 0 when unknown
};

namespace checksum_msg {
struct Progress { uint64_t files_done = 0, files_total = 0, bytes_done = 0, bytes_total = 0; };
struct Done { std::vector<ChecksumResult> results; };
}  // namespace checksum_msg

using ChecksumMsg = std::variant<checksum_msg::Progress, checksum_msg::Done>;

struct ChecksumJob {
  Receiver<ChecksumMsg> progress;
  std::shared_ptr<std::atomic<bool>> cancel;
};

// Hashes the files in order on a detached thread; Done comes exactly once,
// after the last file or at the first check that finds the flag set.
ChecksumJob start_checksum_job(std::vector<fs::path> paths);

}  // namespace quillops
