#include "comic/comic_unpack_7z.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "archive/archive_io.h"
#include "archive/archive_sevenzip.h"
#include "comic/comic_pages.h"
#include "platform/errno_text.h"
#include "text/natural_order.h"

namespace quillmoor {

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr size_t kShownErrors = 4;

// "a/b/Page 1.PNG" -> ".PNG": is_comic_page has checked the name has one.
std::string extension_of(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return name.substr(dot);
}

struct Written {
  std::string name;
  fs::path file;
};

class PagesWriter {
 public:
  PagesWriter(SevenZipReader& reader, const fs::path& folder, const UnpackLimits& limits)
      : reader_(reader), folder_(folder), limits_(limits), buf_(256 * 1024) {}

  void run(SevenZipPagesRun& out) {
    for (;;) {
      if (stopping()) return void(out.run.stopped = true);
      auto entry = reader_.next();
      if (!entry) {
        failed(entry.error());
        break;
      }
      if (!*entry) break;
      const SevenZipEntryInfo& e = **entry;
      const bool page = !e.is_dir && is_comic_page(e.stored_name);
      if (page && (pages_.size() >= limits_.max_pages || bytes_ + e.size > limits_.max_bytes)) {
        out.run.limited = true;
        break;
      }
      // Other entries are read through too, a chunk at a time: their data
      // comes before the next page's in the stream, and stop is heard meanwhile.
      if (!(page ? write_page(e, out.run) : pass_over())) break;
    }
    // What was cut short by a stop is no document.
    if (stopping()) out.run.stopped = true;
    std::stable_sort(pages_.begin(), pages_.end(),
                     [](const Written& a, const Written& b) { return natural_compare_ignore_case(a.name, b.name) < 0; });
    for (Written& w : pages_) out.files.push_back(std::move(w.file));
    if (!errors_.empty()) out.run.exit_code = 1;
    out.run.error = std::move(errors_);
    if (more_errors_) out.run.error += "; …";
  }

 private:
  bool stopping() const { return limits_.stop && limits_.stop->load(); }

  void failed(const std::string& why) {
    if (shown_errors_ == kShownErrors) return void(more_errors_ = true);
    if (!errors_.empty()) errors_ += "; ";
    errors_ += why;
    ++shown_errors_;
  }

  // False when the unpacking must end (stopped).
  bool pass_over() {
    for (;;) {
      if (stopping()) return false;
      auto n = reader_.read(buf_);
      if (!n || *n == 0) return true;  // a damaged entry that is no page is no loss
    }
  }

  // False when the unpacking must end (stopped or over the byte ceiling).
  bool write_page(const SevenZipEntryInfo& e, UnpackRun& run) {
    const fs::path file = folder_ / (std::to_string(serial_++) + extension_of(e.stored_name));
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
      failed(e.stored_name + ": " + platform::errno_text_and_code(errno));
      return pass_over();
    }
    uint64_t got = 0;
    auto drop = [&] {
      fd.reset();
      ::unlink(file.c_str());
    };
    for (;;) {
      if (stopping()) {
        run.stopped = true;
        drop();
        return false;
      }
      auto n = reader_.read(buf_);
      if (!n) {
        drop();
        failed(n.error());
        return true;
      }
      if (*n == 0) break;
      got += *n;
      // The listing's size is a claim; the bytes written are what counts.
      if (bytes_ + got > limits_.max_bytes) {
        run.limited = true;
        drop();
        return false;
      }
      if (const int err = write_all(fd.get(), std::span<const std::byte>(buf_.data(), *n)); err != 0) {
        drop();
        failed(e.stored_name + ": " + platform::errno_text_and_code(err));
        return pass_over();
      }
    }
    bytes_ += got;
    pages_.push_back({e.stored_name, file});
    return true;
  }

  SevenZipReader& reader_;
  fs::path folder_;
  UnpackLimits limits_;
  std::vector<std::byte> buf_;
  std::vector<Written> pages_;
  uint64_t bytes_ = 0;
  uint64_t serial_ = 0;
  std::string errors_;
  size_t shown_errors_ = 0;
  bool more_errors_ = false;
};

}  // namespace

bool starts_as_7z(std::span<const uint8_t> head) {
  return head.size() >= sizeof kSignature && std::memcmp(head.data(), kSignature, sizeof kSignature) == 0;
}

SevenZipPagesRun unpack_7z_pages(const fs::path& archive, const fs::path& folder, const UnpackLimits& limits) {
  SevenZipPagesRun out;
  auto reader = open_7z_reader(archive, "");
  if (!reader) {
    out.run.error = reader.error();
    return out;
  }
  out.run.started = true;
  out.run.exit_code = 0;
  PagesWriter(*reader, folder, limits).run(out);
  return out;
}

}  // namespace quillmoor
