// Runs a piece of work in a forked copy of this process, for libraries that
// can crash or read out of bounds on hostile input: a fault ends the copy,
// never the program.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>

namespace quillmoor::platform {

enum class IsolatedFailure {
  Crashed,   // the copy ended by a signal or without answering
  TimedOut,  // killed after the time limit
  System,    // no pipe or no fork
};

// `work` runs in the copy (one thread, standard output and error dropped)
// and returns the bytes to hand back.
std::expected<std::string, IsolatedFailure> run_isolated(const std::function<std::string()>& work,
                                                         std::chrono::milliseconds limit);

}  // namespace quillmoor::platform
