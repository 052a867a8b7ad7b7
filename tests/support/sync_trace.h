// Whether a file reached the disk before it took its name: the test runs
// itself again under strace and reads the order of the system calls, which
// no file on disk shows (a dropped fsync loses data only at a power cut).
//
//   TEST(X, SyncsBeforeTheRename) {
//     if (qmtest::in_traced_child()) { write_the_file(qmtest::traced_child_dir() / "f"); return; }
//     auto trace = qmtest::trace_this_test();
//     ...
//     EXPECT_EQ(qmtest::unsynced_renames(*trace, dir / "f"), "");
//   }
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace qmtest {

namespace fs = std::filesystem;

inline const char* kStrace = "strace (package strace)";

bool strace_available();

// True in the copy of the test that trace_this_test runs.
bool in_traced_child();
// The folder the traced copy writes in (made by trace_this_test).
fs::path traced_child_dir();

// Runs the current test again, alone, in a copy of this executable under
// strace (file writes, syncs and renames, every thread), its folder `dir`;
// returns the trace's lines. Fails when the copy fails.
std::expected<std::vector<std::string>, std::string> trace_this_test(const fs::path& dir);

// Empty when every rename onto `target` in the trace came after a fsync or
// fdatasync of the file renamed, else a line naming what went unsynced (or
// that no rename onto `target` was seen).
std::string unsynced_renames(const std::vector<std::string>& trace, const fs::path& target);

}  // namespace qmtest
