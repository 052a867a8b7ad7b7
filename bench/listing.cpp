// Listing a 100,000-entry folder: list_local_folder + sort side by side with
// `ls -f`, `ls -l --sort=name` and a bare getdents64 + fstatat loop (the
// practical floor), and the natural-order sort of 100,000 entries alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "panes/entry_order.h"
#include "panes/local_listing.h"
#include "listing_folder.h"
#include "panes_bench_util.h"

namespace fs = std::filesystem;
using namespace quillmoor;

namespace {

// Registers six benchmarks over one shared generated folder and closes with ratios between their
// medians. Each benchmark gets its path from folder(), which main calls first so that making the
// entries falls outside the timed loops. The reporter stores each result under its full name, so
// the ratio lines can only come after the runs. Those names are built by median_of, which spells
// out the settings that timed() applies: change one and the other must follow, or the lookups find
// nothing.
constexpr int kFiles = 100'000;

// The static initializer runs on the first call only. A folder that already has its marker file is
// reused by later runs, so a new kFiles takes effect only once the old folder is removed.
fs::path folder() {
  static fs::path dir = [] {
    fs::path d = panes_bench::data_root() / "listing-100k";
    make_listing_folder(d, kFiles);
    return d;
  }();
  return dir;
}

void BM_ListAndSort(benchmark::State& state) {
  fs::path d = folder();
  for (auto _ : state) {
    auto listed = list_local_folder(d, true);
    sort_entries(*listed, SortColumn::Name, SortOrder::Asc);
    benchmark::DoNotOptimize(listed->data());
  }
}

// The same on one core: the listing's own threads inherit the affinity, so
// this is the CPU cost without the parallel metadata reads.
void BM_ListAndSortOneCore(benchmark::State& state) {
  fs::path d = folder();
  cpu_set_t saved, one;
  sched_getaffinity(0, sizeof saved, &saved);
  CPU_ZERO(&one);
  // Takes the lowest CPU from the saved mask, since CPU 0 may not be in it: with {2, 3} allowed,
  // the loop stops at 2.
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &saved)) {
      CPU_SET(c, &one);
      break;
    }
  }
  sched_setaffinity(0, sizeof one, &one);
  for (auto _ : state) {
    auto listed = list_local_folder(d, true);
    sort_entries(*listed, SortColumn::Name, SortOrder::Asc);
    benchmark::DoNotOptimize(listed->data());
  }
  // Without this the benchmarks that follow on this thread, and the ls processes they start, would
  // stay on one core.
  sched_setaffinity(0, sizeof saved, &saved);
}

void BM_GetdentsFstatatLoop(benchmark::State& state) {
  fs::path d = folder();
  alignas(8) static char buffer[64 * 1024];
  for (auto _ : state) {
    int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t count = 0;
    uint64_t bytes = 0;
    while (true) {
      ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
      // 0 means the end of the folder and -1 an error; both end the loop.
      if (n <= 0) break;
      for (ssize_t off = 0; off < n;) {
        auto* e = reinterpret_cast<struct dirent64*>(buffer + off);
        // d_reclen covers the whole record with its padding, so off lands on the next one while e
        // still points at this one.
        off += e->d_reclen;
        struct stat st;
        // Measures a link itself. The links point to file1.txt, which is not among the generated
        // names (index 1 gives "report 1 final.pdf"), so following them would fail and leave them
        // uncounted.
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
          ++count;
          bytes += static_cast<uint64_t>(st.st_size);
        }
      }
    }
    ::close(fd);
    benchmark::DoNotOptimize(count);
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_LsF(benchmark::State& state) {
  std::string d = folder().string();
  for (auto _ : state) {
    if (panes_bench::run_quiet({"ls", "-f", d}) != 0) state.SkipWithError("ls failed");
  }
}

// This coreutils (9.1) has no --sort=name; name order is what plain -l gives.
std::vector<std::string> ls_long_by_name(const std::string& d) {
  // Only the exit status matters here; ls fails on an option it does not know.
  if (panes_bench::run_quiet({"ls", "-l", "--sort=name", "/"}) == 0) return {"ls", "-l", "--sort=name", d};
  return {"ls", "-l", d};
}

void BM_LsLSortName(benchmark::State& state) {
  auto args = ls_long_by_name(folder().string());
  state.SetLabel(args.size() == 4 ? "ls -l --sort=name" : "ls -l (name order)");
  for (auto _ : state) {
    if (panes_bench::run_quiet(args) != 0) state.SkipWithError("ls failed");
  }
}

void BM_NaturalSort100k(benchmark::State& state) {
  auto listed = list_local_folder(folder(), true);
  std::vector<FileEntry> shuffled = *listed;
  // The fixed seed gives the same starting order in each run.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(42));
  std::vector<FileEntry> work;
  for (auto _ : state) {
    // Each iteration needs the shuffled order back, or the second would sort what the first had
    // already sorted.
    state.PauseTiming();
    work = shuffled;  // the old copy is freed here too, outside the timing
    state.ResumeTiming();
    sort_entries(work, SortColumn::Name, SortOrder::Asc);
    benchmark::DoNotOptimize(work.data());
  }
  state.counters["entries"] = static_cast<double>(shuffled.size());
}

BENCHMARK(BM_ListAndSort)->Apply(panes_bench::timed);
BENCHMARK(BM_ListAndSortOneCore)->Apply(panes_bench::timed);
BENCHMARK(BM_GetdentsFstatatLoop)->Apply(panes_bench::timed);
BENCHMARK(BM_LsF)->Apply(panes_bench::timed);
BENCHMARK(BM_LsLSortName)->Apply(panes_bench::timed);
BENCHMARK(BM_NaturalSort100k)->Apply(panes_bench::timed);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  folder();  // generated once, outside any timing
  panes_bench::CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  using panes_bench::median_of;
  std::printf("\nListing a folder of %d entries (warm cache, medians of 3):\n", kFiles);
  const std::string ours = median_of("BM_ListAndSort"), floor = median_of("BM_GetdentsFstatatLoop");
  // A target above 0 adds a verdict, and equality passes: 90 ms against 60 ms is 1.50x, "met". The
  // calls with 0 print the ratio alone.
  panes_bench::print_ratio(reporter, ours, floor, "list_local_folder + sort vs getdents64+fstatat", 1.5);
  panes_bench::print_ratio(reporter, median_of("BM_ListAndSortOneCore"), floor, "the same held to one core vs the loop", 0);
  panes_bench::print_ratio(reporter, ours, median_of("BM_LsF"), "list_local_folder + sort vs ls -f", 0);
  panes_bench::print_ratio(reporter, ours, median_of("BM_LsLSortName"), "list_local_folder + sort vs ls -l by name", 0);
  // When a filter left this benchmark out there is no entry, and the line is skipped.
  if (auto it = reporter.ms.find(median_of("BM_NaturalSort100k")); it != reporter.ms.end())
    std::printf("  %-44s %9.2f ms  (target < 60 ms: %s)\n", "natural sort of the listing", it->second,
                it->second < 60 ? "met" : "MISSED");
  benchmark::Shutdown();
  return 0;
}
