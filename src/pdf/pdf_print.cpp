/*
 * Prints a document by running `lp` on a detached thread and polling it until it exits or a time
 * limit passes. The resulting text goes into a state shared by the thread and the PrintRun handle,
 * where status() peeks at it and wait() blocks for it. The thread co-owns that state, so the
 * handle may be dropped while the print goes on.
 */
#include "pdf/pdf_print.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/child_process.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

// Absolute PATH entries only: a relative one would depend on the working folder.
std::optional<std::string> find_lp() {
  // With PATH "/usr/bin::bin:/opt" the candidates are "/usr/bin/lp" and "/opt/lp"; the empty entry
  // and "bin" are skipped.
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate = std::string(dir) + "/lp";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::string run_lp(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  const std::string failed = tr("No application on this computer can print this PDF.",
                                "Aucune application ne sait imprimer ce PDF sur ce poste.");
  const std::optional<std::string> lp = find_lp();
  if (!lp) return failed;
  // An absolute path never reads as an option, whatever the file is called.
  const std::string file = std::filesystem::absolute(path).string();
  auto child = platform::start_child({.argv = {*lp, file}});
  if (!child) return failed;
  const auto give_up = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Two layers: the outer one is empty if waiting failed, the inner one while the child still
    // runs. Asking before looking at the clock means a child that has just finished is reported by
    // its exit code even when the limit has passed.
    auto ended = child->try_wait();
    if (!ended) return failed;
    if (*ended) return **ended == 0 ? tr("Printing started.", "Impression lancee.") : failed;
    if (std::chrono::steady_clock::now() >= give_up) {
      child->kill();  // reaped when `child` goes
      return failed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

struct PrintRun::Shared {
  mutable std::mutex mutex;
  std::condition_variable ended;
  std::optional<std::string> status;
};

PrintRun PrintRun::start(const std::filesystem::path& path, std::function<void()> ended,
                         std::chrono::milliseconds limit) {
  PrintRun run;
  run.shared_ = std::make_shared<Shared>();
  std::thread([shared = run.shared_, path, ended = std::move(ended), limit] {
    std::string status = run_lp(path, limit);
    {
      std::lock_guard lock(shared->mutex);
      shared->status = std::move(status);
    }
    // The status is stored and the lock released before this, so `ended` can call status() without
    // deadlock and finds the text. A waiter may wake before `ended` has run.
    shared->ended.notify_all();
    if (ended) ended();
  }).detach();
  return run;
}

std::optional<std::string> PrintRun::status() const {
  if (!shared_) return std::nullopt;
  std::lock_guard lock(shared_->mutex);
  return shared_->status;
}

// Needs a run made by start(); the status test in the wait covers a run that ended before this
// call.
std::string PrintRun::wait() const {
  std::unique_lock lock(shared_->mutex);
  shared_->ended.wait(lock, [&] { return shared_->status.has_value(); });
  return *shared_->status;
}

std::string print_pdf_document(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  return PrintRun::start(path, nullptr, limit).wait();
}

}  // namespace quillmoor
