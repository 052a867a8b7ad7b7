// The diagnostic log: one file per user, one record per event, and the
// unclean-exit marker beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillmoor {

namespace fs = std::filesystem;

enum class LogLevel : uint8_t { Info = 0, Warn = 1, Error = 2, Debug = 3 };

inline constexpr const char* kLogFileName = "quillmoor.log";
inline constexpr const char* kLogBackupName = "quillmoor.log.1";
inline constexpr const char* kSessionLockName = "session.lock";
inline constexpr uint64_t kLogRotateBytes = 2097152;  // rotated when strictly larger
inline constexpr size_t kCrashFilesKept = 20;

// Writes one record; with `wait` clear the record is dropped when another
// thread holds the log lock (only the crash handlers pass false). Never fails.
void log_write(LogLevel level, std::string_view text, bool wait = true);

// The log folder: <state>/logs, or Quillmoor-logs in the user's private
// temporary folder when the known folders are missing; resolved once, not
// created. Empty when no safe folder exists (then nothing is written).
fs::path log_dir();
// Tests only: the next log_dir() resolves the folder again from the
// environment (each test has a home of its own).
void forget_log_dir_for_tests();
fs::path session_lock_path();

// "Arret normal", then the marker goes.
void log_normal_stop();

// Local time as "2026-01-05 18:42:09.317".
std::string log_timestamp();
// Local time as "20260105-184209", the middle of crash file names.
std::string crash_file_stamp();

// Start-up steps, in the order the entry point runs them.
void rotate_log(const fs::path& dir);
// Opens <dir>/quillmoor.log for appending (no symbolic link followed); on
// failure, or with an empty dir, the log has no file and records are dropped.
void log_init_sink(const fs::path& dir);
// Deletes the files whose name starts with "crash-" beyond the `keep` newest.
void prune_crash_files(const fs::path& dir, size_t keep = kCrashFilesKept);

// For the signal handler: never waits, never allocates.
void log_write_signal_safe(LogLevel level, const char* text, size_t len);
size_t log_timestamp_signal_safe(char* out, size_t cap);
size_t crash_file_stamp_signal_safe(char* out, size_t cap);

}  // namespace quillmoor
