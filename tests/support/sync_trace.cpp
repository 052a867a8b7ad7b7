/*
 * Reruns the current test under strace and reads from the log whether a file was synced before it
 * was renamed. The parent starts the copy with an extra environment variable, which tells the copy
 * to do the writing instead of tracing again. Once the copy has exited, the log's lines go back to
 * the caller, who passes them to the order check. That check turns each line into a synced path or
 * a rename and compares the paths as text.
 */
#include "sync_trace.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "peer_skip.h"
#include "tied_child.h"

extern char** environ;

namespace qmtest {

namespace {

// Its presence marks the traced copy, and its value is the folder to write in.
constexpr const char* kChildVariable = "QM_TRACED_CHILD_DIR";

// The quoted string starting at `at` (strace's escapes of plain names are
// none but \" and \\), and where it ends.
std::optional<std::string> quoted_at(const std::string& line, size_t& at) {
  if (at >= line.size() || line[at] != '"') return std::nullopt;
  std::string out;
  for (++at; at < line.size(); ++at) {
    if (line[at] == '\\' && at + 1 < line.size()) {
      // The character after a backslash is taken as it stands, so a\"b in the trace is read as a"b
      // and that quote does not end the name.
      out += line[++at];
    } else if (line[at] == '"') {
      ++at;
      return out;
    } else {
      out += line[at];
    }
  }
  return std::nullopt;
}

// The path strace -y shows for a descriptor argument: 5</dir/name>.
std::optional<std::string> fd_path_at(const std::string& line, size_t& at) {
  size_t open = line.find('<', at), close = line.find('>', at);
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  // Leaves `at` just past the '>', so the next search cannot find the same descriptor again.
  at = close + 1;
  return line.substr(open + 1, close - open - 1);
}

struct Rename {
  std::string from, to;
};

// rename("a", "b") or renameat*(3</dir>, "a", 3</dir>, "b", ...) = 0.
std::optional<Rename> parse_rename(const std::string& line) {
  const size_t call = line.find("rename");
  // Only calls that returned 0 count: a failed rename gave the file no new name.
  if (call == std::string::npos || line.find(") = 0", call) == std::string::npos) return std::nullopt;
  size_t at = line.find('(', call);
  if (at == std::string::npos) return std::nullopt;
  ++at;
  // Eight characters match both renameat and renameat2, whose names each follow a folder
  // descriptor; plain rename has none.
  const bool relative = line.compare(call, 8, "renameat") == 0;
  std::string names[2];
  for (std::string& name : names) {
    std::string dir;
    if (relative) {
      auto d = fd_path_at(line, at);
      if (!d) return std::nullopt;
      dir = *d;
      at = line.find('"', at);
    }
    auto q = quoted_at(line, at);
    if (!q) return std::nullopt;
    // As in the kernel, an absolute name ignores its folder descriptor. For 3</d>, "a" the result
    // is /d/a; for 3</d>, "/e/a" it is /e/a.
    name = (!q->empty() && q->front() == '/') || dir.empty() ? *q : dir + "/" + *q;
    // Steps over the comma and space to the second name or its descriptor.
    at = line.find_first_not_of(", ", at);
  }
  return Rename{names[0], names[1]};
}

std::optional<std::string> synced_path(const std::string& line) {
  for (const char* call : {"fsync(", "fdatasync("}) {
    size_t at = line.find(call);
    // A sync that failed proves nothing about the disk, so it is passed over.
    if (at == std::string::npos || line.find(") = 0", at) == std::string::npos) continue;
    at += std::string_view(call).size();
    return fd_path_at(line, at);
  }
  return std::nullopt;
}

}  // namespace

bool strace_available() { return program_on_path("strace"); }

bool in_traced_child() { return std::getenv(kChildVariable) != nullptr; }

fs::path traced_child_dir() {
  const char* dir = std::getenv(kChildVariable);
  return dir ? fs::path(dir) : fs::path();
}

std::expected<std::vector<std::string>, std::string> trace_this_test(const fs::path& dir) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path log = dir / "strace.log";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  // Goes only into the copy's environment; the parent's own stays unchanged, so in_traced_child
  // stays false here.
  env.push_back(std::string(kChildVariable) + "=" + dir.string());
  // The leak check cannot run under a tracer; the untraced run has it.
  std::erase_if(env, [](const std::string& e) { return e.starts_with("ASAN_OPTIONS=") || e.starts_with("LSAN_OPTIONS="); });
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The old entry was erased above so that only one remains. The caller's options are kept, with
  // the leak setting last so that it wins: a=1 becomes a=1:detect_leaks=0.
  env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
  std::vector<char*> envp;
  // These pointers reach into the strings of `env`, which must not change from here until the
  // child is started.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Resolved here because in the strace process the same link would name strace itself.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // -y prints the path beside each descriptor, which the parsing needs, and -f follows threads and
  // child processes. The filter keeps the copy to this one test.
  const pid_t pid = start_tied_child({"strace", "-f", "-y", "-qq", "-o", log.string(), "-e",
                                      "trace=fsync,fdatasync,rename,renameat,renameat2", self,
                                      std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
                                     envp.data(), {});
  if (pid < 0) return std::unexpected("cannot start strace");
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // strace exits with the status of the program it ran, so a failed test in the copy shows up
  // here.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected("the traced copy of the test failed");
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string unsynced_renames(const std::vector<std::string>& trace, const fs::path& target) {
  std::vector<std::string> synced;
  bool seen = false;
  for (const std::string& line : trace) {
    if (auto path = synced_path(line)) {
      synced.push_back(*path);
      continue;
    }
    auto rename = parse_rename(line);
    // Compares spelling, not files: `target` must be written the way the trace shows it.
    if (!rename || fs::path(rename->to) != target) continue;
    seen = true;
    // Only syncs on earlier lines are in the list. fsync(5</d/t>) followed by rename("/d/t",
    // "/d/f") passes; the other way round, /d/t is reported.
    if (std::find(synced.begin(), synced.end(), rename->from) == synced.end())
      return rename->from + " took the name " + target.string() + " before any sync of it";
  }
  // A trace without the rename must not pass as success, so it gets a message of its own.
  return seen ? std::string() : "no rename onto " + target.string() + " in the trace";
}

}  // namespace qmtest
