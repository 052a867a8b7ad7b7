#include "archive/sevenzip_program.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>
#include <unordered_set>
#include <zlib.h>

#include "archive/archive_io.h"
#include "platform/child_process.h"

namespace quillmoor {

namespace fs = std::filesystem;

namespace {

// Names handed back on the command line after a damaged entry; beyond this
// the stream starts from the first entry and passes over what it already gave.
constexpr size_t kNamesBudget = 64 * 1024;
constexpr size_t kErrorTextCap = 256 * 1024;

// "ERROR: Data Error : a/b.txt" -> "Data Error : a/b.txt"; the lines that
// name no entry ("Sub items Errors: 1") stay out.
std::vector<std::string> error_lines(std::string_view err) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    if (end == std::string_view::npos) end = err.size();
    std::string_view line = err.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("ERROR: ")) lines.emplace_back(line.substr(7));
    start = end + 1;
  }
  return lines;
}

}  // namespace

struct SevenZipDataStream::Impl {
  fs::path archive;
  std::vector<SevenZipDataEntry> entries;
  std::vector<SevenZipListedEntry> listed;  // 7zz's view of the same entries, index for index

  std::optional<platform::ChildProcess> child;
  UniqueFd out, err;
  std::string err_text;
  size_t stream_pos = 0;   // the entry whose bytes the child sends next
  uint64_t stream_off = 0; // bytes of it already taken

  static constexpr size_t kNone = SIZE_MAX;
  size_t cur = kNone;  // the entry being read
  uint64_t cur_got = 0;
  uLong cur_crc = 0;
  size_t finished = kNone;
  size_t last_failed = kNone;
  std::string last_failed_text;
  bool damaged = false;  // an entry failed: later starts may select by name
  std::optional<std::string> broken_block;  // a solid block found damaged from one entry on
  std::string broken_text;
  std::vector<std::byte> scratch;

  ~Impl() { stop_child(); }

  void stop_child() {
    out.reset();
    err.reset();
    child.reset();  // kills and reaps a child still running
  }

  void drain_err_now() {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(err.get(), buf, sizeof buf);
      if (n > 0) {
        if (err_text.size() < kErrorTextCap) err_text.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      err.reset();
      return;
    }
  }

  // Reads from the child's output, keeping its error output drained so a
  // long list of errors can never stall it.
  int64_t read_out(std::span<std::byte> buf) {
    for (;;) {
      pollfd p[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
      nfds_t n = err ? 2 : 1;
      if (::poll(p, n, -1) < 0) {
        if (errno == EINTR) continue;
        return -errno;
      }
      if (n == 2 && p[1].revents) {
        char tmp[4096];
        ssize_t got = ::read(err.get(), tmp, sizeof tmp);
        if (got > 0 && err_text.size() < kErrorTextCap) err_text.append(tmp, static_cast<size_t>(got));
        else if (got == 0 || (got < 0 && errno != EINTR)) err.reset();
      }
      if (p[0].revents) {
        ssize_t got = ::read(out.get(), buf.data(), buf.size());
        if (got >= 0) return got;
        if (errno != EINTR) return -errno;
      }
    }
  }

  std::expected<void, std::string> start_child_at(size_t k) {
    stop_child();
    err_text.clear();
    std::vector<std::string> args = {"x", "-so", "-p", "-spd", "-y", "-bsp0", "-sccUTF-8", "--", archive.string()};
    // After a damaged entry the stream starts again at the next one, named
    // (7zz selects by name); names met before it would come out twice. An
    // archive without damage is read in one pass from its first entry: no
    // name of ours has to match one of 7-Zip's.
    size_t from = 0;
    if (k > 0 && damaged) {
      size_t bytes = 0;
      std::unordered_set<std::string_view> earlier;
      for (size_t i = 0; i < k; ++i) earlier.insert(entries[i].stored_name);
      bool usable = true;
      for (size_t i = k; usable && i < entries.size(); ++i) {
        bytes += entries[i].stored_name.size() + 1;
        usable = bytes <= kNamesBudget && !earlier.contains(entries[i].stored_name);
      }
      if (usable) {
        from = k;
        for (size_t i = k; i < entries.size(); ++i) args.push_back(entries[i].stored_name);
      }
    }
    auto started = platform::start_child(
        [&] {
          auto s = seven_zip_start(std::move(args));
          s.pipe_stdout = s.pipe_stderr = true;
          return s;
        }());
    if (!started) return std::unexpected(seven_zip_missing_text(started.error()));
    child = std::move(*started);
    out.reset(child->take_stdout());
    err.reset(child->take_stderr());
    stream_pos = from;
    stream_off = 0;
    return {};
  }

  // What 7-Zip said of entry k: its own line for it when it wrote one.
  std::string failure_text(size_t k) {
    out.reset();  // the child stops at its next write
    if (err) {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      while (err) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{err.get(), POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        drain_err_now();
      }
    }
    stop_child();
    const std::string& name = listed[k].name;
    for (const std::string& line : error_lines(err_text))
      if (line.ends_with(" : " + name)) return line;
    return fmt::format("Data Error : {}", name);
  }

  std::string fail(size_t k) {
    std::string text = failure_text(k);
    // Two entries of one solid block failing one after the other: the block
    // is broken from there on, as 7-Zip finds too; its later entries fail
    // without decoding it again for each.
    if (last_failed != kNone && last_failed + 1 == k && !listed[k].block.empty() &&
        listed[k].block == listed[last_failed].block) {
      broken_block = listed[k].block;
      broken_text = text;
    }
    last_failed = k;
    last_failed_text = text;
    damaged = true;
    stream_pos = k + 1;
    cur = kNone;
    return text;
  }

  // Brings the stream to the first byte of entry k. The entries passed over
  // are checked too: one that comes out short or wrong means the stream no
  // longer lines up with the entries (a damaged one lost bytes), and k is
  // asked for again by name.
  std::expected<void, std::string> seek(size_t k) {
    if (!child || stream_pos > k)
      if (auto ok = start_child_at(k); !ok) return ok;
    if (scratch.empty()) scratch.resize(256 * 1024);
    bool started_again = false;
    uLong pass_crc = stream_pos == cur && stream_off > 0 ? cur_crc : crc32(0L, Z_NULL, 0);
    auto start_again = [&]() -> std::expected<void, std::string> {
      if (started_again) return std::unexpected(fail(k));
      started_again = true;
      damaged = true;
      if (auto ok = start_child_at(k); !ok) return ok;
      pass_crc = crc32(0L, Z_NULL, 0);
      return {};
    };
    while (stream_pos < k) {
      uint64_t left = listed[stream_pos].size - stream_off;
      if (left == 0) {
        if (listed[stream_pos].crc && static_cast<uint32_t>(pass_crc) != *listed[stream_pos].crc)
          if (auto ok = start_again(); !ok) return ok;
        if (stream_pos >= k) break;
        if (stream_off == listed[stream_pos].size) {
          ++stream_pos;
          stream_off = 0;
          pass_crc = crc32(0L, Z_NULL, 0);
        }
        continue;
      }
      int64_t n = read_out(std::span(scratch.data(), static_cast<size_t>(std::min<uint64_t>(left, scratch.size()))));
      if (n > 0) {
        stream_off += static_cast<uint64_t>(n);
        pass_crc = crc32(pass_crc, reinterpret_cast<const Bytef*>(scratch.data()), static_cast<uInt>(n));
        continue;
      }
      // The stream ended before k (something on the way failed).
      if (auto ok = start_again(); !ok) return ok;
    }
    return {};
  }

  std::expected<size_t, std::string> read(size_t k, std::span<std::byte> buf) {
    if (k >= entries.size()) return std::unexpected(std::string("no such entry"));
    if (k == finished) return 0;
    if (k == last_failed && cur != k) return std::unexpected(last_failed_text);
    if (broken_block && listed[k].block == *broken_block) return std::unexpected(broken_text);
    if (cur != k) {
      if (auto ok = seek(k); !ok) return std::unexpected(ok.error());
      cur = k;
      cur_got = 0;
      cur_crc = crc32(0L, Z_NULL, 0);
    }
    const uint64_t size = listed[k].size;
    if (cur_got == size || buf.empty()) {
      if (cur_got < size) return 0;
      if (listed[k].crc && static_cast<uint32_t>(cur_crc) != *listed[k].crc) return std::unexpected(fail(k));
      finished = k;
      cur = kNone;
      stream_pos = k + 1;
      stream_off = 0;
      return 0;
    }
    size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), size - cur_got));
    int64_t n = read_out(buf.first(want));
    if (n <= 0) return std::unexpected(fail(k));
    cur_got += static_cast<uint64_t>(n);
    stream_off += static_cast<uint64_t>(n);
    cur_crc = crc32(cur_crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n));
    return static_cast<size_t>(n);
  }
};

SevenZipDataStream::SevenZipDataStream(fs::path archive, std::vector<SevenZipDataEntry> entries)
    : impl_(std::make_unique<Impl>()) {
  impl_->archive = std::move(archive);
  for (SevenZipDataEntry& e : entries) impl_->listed.push_back(std::move(e.listed));
  impl_->entries = std::move(entries);
}
SevenZipDataStream::SevenZipDataStream(SevenZipDataStream&&) noexcept = default;
SevenZipDataStream& SevenZipDataStream::operator=(SevenZipDataStream&&) noexcept = default;
SevenZipDataStream::~SevenZipDataStream() = default;

std::expected<size_t, std::string> SevenZipDataStream::read(size_t k, std::span<std::byte> buf) {
  return impl_->read(k, buf);
}

}  // namespace quillmoor
