// The folder-size walk of a 200,000-file tree side by side with `du -s`.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include "panes/folder_size.h"
#include "panes_bench_util.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTop = 20, kMiddle = 10, kFilesPerFolder = 1000;  // 200,000 files

// The static makes the tree at most once per process, and the tree stays on disk for later runs.
// The marker file decides whether it can be reused: a tree without one was left half built, so it
// is removed and made again from the start.
fs::path tree() {
  static fs::path root = [] {
    fs::path r = panes_bench::data_root() / "tree-200k";
    if (fs::exists(r / ".complete")) return r;
    fs::remove_all(r);
    char name[64];
    for (int a = 0; a < kTop; ++a) {
      for (int b = 0; b < kMiddle; ++b) {
        fs::path dir = r / ("top" + std::to_string(a)) / ("mid" + std::to_string(b));
        fs::create_directories(dir);
        for (int f = 0; f < kFilesPerFolder; ++f) {
          std::snprintf(name, sizeof name, "file%04d.dat", f);
          int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          // Every tenth file gets 64 bytes and the others stay empty: 100 files with data in each
          // folder, 20,000 in the whole tree.
          if (f % 10 == 0) {
            ssize_t w = ::write(fd, name, sizeof name);
            (void)w;
          }
          ::close(fd);
        }
      }
    }
    // The marker must be written last, after every file exists, or a broken-off build would pass
    // for a whole tree.
    std::ofstream(r / ".complete") << "ok\n";
    return r;
  }();
  return root;
}

void BM_FolderSizeWalk(benchmark::State& state) {
  fs::path r = tree();
  for (auto _ : state) benchmark::DoNotOptimize(quillmoor::folder_size_walk(r));
}

void BM_DuS(benchmark::State& state) {
  std::string r = tree().string();
  for (auto _ : state) benchmark::DoNotOptimize(panes_bench::run_quiet({"du", "-s", r}));
}

BENCHMARK(BM_FolderSizeWalk)->Apply(panes_bench::timed);
BENCHMARK(BM_DuS)->Apply(panes_bench::timed);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Building the tree here keeps that long step ahead of the first benchmark.
  tree();
  panes_bench::CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nFolder size of a %d-file tree (warm cache, medians of 3):\n", kTop * kMiddle * kFilesPerFolder);
  // The medians are looked up by benchmark name, so these strings must change together with the
  // function names.
  panes_bench::print_ratio(reporter, panes_bench::median_of("BM_FolderSizeWalk"), panes_bench::median_of("BM_DuS"),
                           "folder_size_walk vs du -s", 1.2);
  benchmark::Shutdown();
  return 0;
}
