// Shared by the listing and folder-size benchmarks: where their data lives,
// running a command line tool for comparison, and the closing ratio table.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace panes_bench {

namespace fs = std::filesystem;

// build/<type>/bench-data, beside the bench/ folder holding the binary.
inline fs::path data_root() {
  fs::path exe = fs::read_symlink("/proc/self/exe");
  fs::path root = exe.parent_path().parent_path() / "bench-data";
  fs::create_directories(root);
  return root;
}

// Every benchmark here: wall time, three runs of at least a second, medians.
inline void timed(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(3)->ReportAggregatesOnly(true);
}
inline std::string median_of(const char* name) {
  return std::string(name) + "/min_time:1.000/repeats:3/real_time_median";
}

// Runs argv with its output thrown away; the exit status.
inline int run_quiet(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Keeps the console output and remembers each benchmark's real time in ms.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      // Aggregates carry one value in real_accumulated_time, iterations = 1.
      double per_iter = r.real_accumulated_time / static_cast<double>(r.iterations ? r.iterations : 1);
      ms[r.benchmark_name()] = per_iter * 1e3;
    }
  }
};

inline void print_ratio(const CollectingReporter& rep, const std::string& ours, const std::string& theirs,
                        const char* what, double target) {
  auto a = rep.ms.find(ours);
  auto b = rep.ms.find(theirs);
  if (a == rep.ms.end() || b == rep.ms.end()) return;
  double ratio = a->second / b->second;
  std::printf("  %-44s %9.2f ms / %9.2f ms = %5.2fx", what, a->second, b->second, ratio);
  if (target > 0) std::printf("  (target <= %.2fx: %s)", target, ratio <= target ? "met" : "MISSED");
  std::printf("\n");
}

}  // namespace panes_bench
