// Crash reports: the panic hook (panics and uncaught exceptions on any
// thread) and the native crash filter (fatal signals).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoor {

namespace fs = std::filesystem;

// <log folder>/crash-<stamp>.txt holding the log time stamp, two spaces and
// the text; its path, or nothing when it cannot be created.
std::optional<fs::path> write_crash_report(std::string_view text);

// The thread name a panic report shows: the given name, "main", or "<sans nom>".
std::string panic_thread_name();

// "PANIQUE dans le thread '<thread>' a <location> : <message>\nPile d'appels :\n<stack>";
// writes the report file and the two log records (never waiting for the log).
void write_panic_report(std::string_view thread, std::string_view location, std::string_view message,
                        std::string_view stack);

// From now on a panic writes its report before it unwinds, and an uncaught
// exception on any thread writes one before the process ends.
void install_panic_hook();

// Fatal signals write a report line, a log record and a text dump, then the
// signal's default action follows. Replaces earlier handlers.
void install_native_crash_filter();

}  // namespace quillmoor
