// Runs a piece of work in a forked copy of this process, for libraries that
// can crash, read out of bounds, loop or eat memory on hostile input: a fault,
// a runaway or a memory ceiling ends the copy, never the program.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace quillmoor::platform {

enum class IsolatedFailure {
  Crashed,   // the copy ended by a signal, without answering, or out of memory
  TimedOut,  // past the time limit in processor time (or four times it waiting)
  Cancelled, // killed because `cancel` was set
  System,    // no pipe or no fork
  Stuck,     // stuck on a lock held at the fork after part of its answer was taken: run it again
};

struct IsolationLimits {
  std::chrono::milliseconds time{60000};
  // New memory the copy may take beyond what it had at the fork; 0: no ceiling.
  uint64_t memory = 0;
  // Set from another thread: the copy is killed within a tenth of a second.
  const std::atomic<bool>* cancel = nullptr;
};

// `work` runs in the copy (one thread, standard output and error dropped)
// and returns the bytes to hand back.
std::expected<std::string, IsolatedFailure> run_isolated(const std::function<std::string()>& work,
                                                         std::chrono::milliseconds limit);
std::expected<std::string, IsolatedFailure> run_isolated_within(const std::function<std::string()>& work,
                                                                const IsolationLimits& limits);

// For answers too large to hold twice: `work` sends its answer in pieces
// through `send` (false once the reader is gone) and returns whether it
// completed; `take` receives the pieces in order as they arrive. A success
// means the copy said it completed and exited normally. A copy stuck on a lock
// before its first piece is made again here; after it, `start_over` drops
// what was taken and a new copy runs, or without it the call ends in `Stuck`.
using IsolatedSend = std::function<bool(std::string_view)>;
std::expected<void, IsolatedFailure> run_isolated_streamed(const std::function<bool(const IsolatedSend&)>& work,
                                                           const std::function<void(std::string_view)>& take,
                                                           const IsolationLimits& limits,
                                                           const std::function<void()>& start_over = {});

}  // namespace quillmoor::platform
