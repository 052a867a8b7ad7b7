/*
 * Runs each dialog program as a child with a detached thread of its own, which reads the output to
 * its end, reaps the child and marks the run ended. The list and that thread share the Run, so
 * either may outlive the other. The callback runs on the thread that calls deliver, and a key
 * counts as open until its run is taken off the list there. The list itself has no lock, so it
 * belongs to one thread; a run's mutex covers only what its own thread changes.
 */
#include "platform/dialog_runs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/child_process.h"

namespace quillmoor::platform {

struct DialogRuns::Run {
  std::string key;
  Answered answered;
  std::mutex mutex;
  ChildProcess child;            // reaped by the thread, under `mutex`
  bool reaped = false;
  bool ended = false;            // `answer` is final
  std::optional<std::string> answer;
};

namespace {

std::optional<std::string> answer_of(int exit_code, std::string out) {
  if (exit_code != 0) return std::nullopt;
  const size_t line_end = out.find_first_of("\r\n");
  if (line_end != std::string::npos) out.resize(line_end);
  if (out.empty()) return std::nullopt;
  return out;
}

std::string read_to_end(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0)
      out.append(buf, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  ::close(fd);
  return out;
}

}  // namespace

DialogRuns::DialogRuns(std::function<void()> wake) : wake_(std::move(wake)) {}

DialogRuns::~DialogRuns() {
  for (auto& run : runs_) {
    // `reaped` is set under the same mutex, so the kill cannot follow the reaping, when the pid
    // may belong to another process.
    std::lock_guard lock(run->mutex);
    if (!run->reaped) run->child.kill();  // its thread reaps it and finds nobody
  }
}

bool DialogRuns::start(std::string key, std::vector<std::string> argv, Answered answered) {
  if (is_open(key)) return false;
  auto run = std::make_shared<Run>();
  run->key = std::move(key);
  run->answered = std::move(answered);
  auto child = start_child({.argv = std::move(argv), .pipe_stdout = true, .search_path = true});
  if (!child) {
    // No thread exists for this run; the callback still comes from deliver, not from inside this
    // call.
    run->ended = true;  // answered (with nothing) at the next delivery
    runs_.push_back(run);
    if (wake_) wake_();
    return true;
  }
  const int out = child->take_stdout();
  run->child = std::move(*child);
  runs_.push_back(run);
  // Captures copies of the pointer and of `wake`, not `this`: the DialogRuns may be gone by the
  // time the program ends.
  std::thread([run, out, wake = wake_] {
    // Read without the lock, so deliver is not held up while the dialog is open, and before the
    // wait, so a child with much output does not block on a full pipe.
    std::string text = read_to_end(out);
    {
      std::lock_guard lock(run->mutex);
      auto code = run->child.wait();
      run->reaped = true;
      run->answer = answer_of(code ? *code : -1, std::move(text));
        run->ended = true;
    }
    if (wake) wake();
  }).detach();
  return true;
}

bool DialogRuns::is_open(std::string_view key) const {
  return std::any_of(runs_.begin(), runs_.end(), [&](const auto& r) { return r->key == key; });
}

bool DialogRuns::any_open() const { return !runs_.empty(); }

void DialogRuns::deliver() {
  std::vector<std::shared_ptr<Run>> ended;
  for (auto it = runs_.begin(); it != runs_.end();) {
    bool done;
    {
      std::lock_guard lock((*it)->mutex);
      done = (*it)->ended;
    }
    if (done) {
      ended.push_back(*it);
      it = runs_.erase(it);
    } else {
      ++it;
    }
  }
  // An answer may start another dialog: the list is settled before.
  for (auto& run : ended)
    if (run->answered) run->answered(std::move(run->answer));
}

}  // namespace quillmoor::platform
