// Small helpers of the remote tests: UTC instants as file times, files of
// bytes that text-mode transfers would change, and a job control to drive.
#pragma once

#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app_language.h"
#include "entries/entry_time.h"
#include "quillops/channel.h"
#include "quillops/operation.h"
#include "remote/remote_model.h"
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


// Reading back what a back-end returned.
inline bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }
template <class T>
bool is(const quillmoor::TransferResult& r) {
  return std::holds_alternative<T>(r);
}
inline std::string failure(const quillmoor::TransferResult& r) {
  if (auto* f = std::get_if<quillmoor::transfer::Failed>(&r)) return f->message;
  return is<quillmoor::transfer::Done>(r) ? "Done" : "Cancelled";
}
// The error of a step, or "ok" when it succeeded.
template <class T>
std::string error_of(const std::expected<T, std::string>& r) {
  return r ? std::string("ok") : r.error();
}
inline const quillmoor::RemoteEntry* find(const std::vector<quillmoor::RemoteEntry>& rows, std::string_view name) {
  for (const auto& r : rows)
    if (r.name == name) return &r;
  return nullptr;
}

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
