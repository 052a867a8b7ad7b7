// Small helpers of the remote tests: UTC instants as file times, files of
// bytes that text-mode transfers would change, and a job control to drive.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

#include "entries/entry_time.h"
#include "quillops/channel.h"
#include "quillops/operation.h"
#include "remote/transfer_control.h"
#include "text/lang.h"

namespace qmtest {

inline int64_t utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return static_cast<int64_t>(timegm(&t));
}

inline quillmoor::FileTime utc_file_time(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return quillmoor::file_time_from_unix(utc(y, mo, d, h, mi, s), 0);
}

// CR, LF, CR LF, NUL and high bytes: any text-mode conversion shows.
inline std::string binary_bytes(size_t size, uint32_t seed = 7) {
  std::string out(size, '\0');
  uint32_t x = seed;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    out[i] = static_cast<char>(i % 97 == 0 ? '\n' : i % 89 == 0 ? '\r' : (x >> 24));
  }
  return out;
}

// English texts for the life of the object.
class EnglishTexts {
 public:
  EnglishTexts() : saved_(quillmoor::app_language.load()) { quillmoor::app_language = 1; }
  ~EnglishTexts() { quillmoor::app_language = saved_; }

 private:
  uint8_t saved_;
};

// A job's control whose sending end the test keeps.
struct TestControl {
  quillops::Sender<quillops::OpControl> sender;
  quillmoor::SharedJobControl control;
  TestControl() {
    auto [tx, rx] = quillops::channel<quillops::OpControl>();
    sender = std::move(tx);
    control = quillmoor::make_job_control(std::move(rx));
  }
};

}  // namespace qmtest
