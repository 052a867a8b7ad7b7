// Shared by the PDF tests: the built engine library, replies awaited with a
// limit, and an engine started for one test.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "pdf/pdf_engine.h"
#include "wait.h"

namespace pdftest {

inline std::filesystem::path engine_library() { return QM_PDFIUM_LIB; }

// The next reply; none when none came within the limit (the test fails).
inline std::optional<quillmoor::PdfReply> next_reply(quillmoor::PdfEngine& engine,
                                                     std::chrono::milliseconds limit = qmtest::kWaitLimit) {
  auto r = engine.replies().recv_timeout(limit);
  if (!r) return std::nullopt;
  return std::move(*r.value);
}

template <class T>
T reply_as(quillmoor::PdfEngine& engine) {
  std::optional<quillmoor::PdfReply> r = next_reply(engine);
  if (!r) {
    ADD_FAILURE() << "no reply within the limit";
    return T{};
  }
  if (!std::holds_alternative<T>(*r)) {
    ADD_FAILURE() << "reply of another kind: " << r->index();
    return T{};
  }
  return std::get<T>(std::move(*r));
}

// Counts repaint calls; can hold the worker inside one until released.
struct RepaintGate {
  std::mutex m;
  std::condition_variable cv;
  int calls = 0;
  bool hold = false;
  void call() {
    std::unique_lock lock(m);
    ++calls;
    cv.notify_all();
    cv.wait(lock, [&] { return !hold; });
  }
  void hold_on() {
    std::lock_guard lock(m);
    hold = true;
  }
  void release() {
    std::lock_guard lock(m);
    hold = false;
    cv.notify_all();
  }
  bool wait_calls(int n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, qmtest::kWaitLimit, [&] { return calls >= n; });
  }
};

}  // namespace pdftest
