// Plain driver for bench/tools_vs_cli.sh: builds trees of files and times
// our search, compare scan, disk usage scan and treemap layout on them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "compare/compare_scan.h"
#include "disk_usage/disk_scan.h"
#include "disk_usage/treemap.h"
#include "search/search_worker.h"

using namespace quillmoor;
namespace fs = std::filesystem;

namespace {

// Files of a few lines each, 100 per folder, folders 20 per parent.
void make_tree(const fs::path& root, size_t files) {
  // File i goes to folder i / 100, and that number splits into a parent and a child. File 2345 is
  // in folder 23, so its path is d1/s3/file2345.rs.
  for (size_t i = 0; i < files; ++i) {
    const size_t folder = i / 100;
    const fs::path dir = root / ("d" + std::to_string(folder / 20)) / ("s" + std::to_string(folder % 20));
    // The folder is made with the first of its hundred files; the other 99 rely on i rising
    // without gaps.
    if (i % 100 == 0) fs::create_directories(dir);
    // The test for 7 comes first, so a multiple of both, such as 21, gets .rs; 9 gets .txt and 10
    // gets .dat.
    const char* ext = (i % 7 == 0) ? ".rs" : (i % 3 == 0) ? ".txt" : ".dat";
    std::ofstream out(dir / ("file" + std::to_string(i) + ext));
    for (int line = 0; line < 8; ++line)
      out << "line " << line << " of file " << i << (i % 1000 == 0 && line == 5 ? " needle here" : " plain text")
          << "\n";
  }
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The worker runs on this thread and its events wait in the channel until it returns. They are
// counted after the clock has been read, so the counting is not in the printed time.
int run_search(SearchOptions options) {
  auto [sender, receiver] = quillops::channel<SearchEvent>();
  std::atomic<bool> cancel{false};
  const auto t0 = std::chrono::steady_clock::now();
  search_worker(options, sender, cancel);
  const double s = seconds_since(t0);
  uint64_t hits = 0;
  // try_recv does not wait, so the loop ends at the first call that brings no event. Events other
  // than hits are taken out and ignored.
  while (auto got = receiver.try_recv())
    if (std::holds_alternative<search_event::Hit>(*got.value)) ++hits;
  std::printf("%.4f %llu\n", s, static_cast<unsigned long long>(hits));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tools_bench make-tree DIR N | name ROOT MASK | content ROOT TEXT | compare L R | du ROOT | treemap ROOT\n");
    return 2;
  }
  const std::string cmd = argv[1];
  if (cmd == "make-tree" && argc == 4) {
    // A count that is not a number is read as 0, and then no file or folder is made.
    make_tree(argv[2], std::strtoull(argv[3], nullptr, 10));
    return 0;
  }
  // The mask fills the second field and the text to find the third; the one not searched for stays
  // nullopt.
  if (cmd == "name" && argc == 4) return run_search(SearchOptions{argv[2], std::string(argv[3]), std::nullopt, false, false});
  if (cmd == "content" && argc == 4)
    return run_search(SearchOptions{argv[2], std::nullopt, std::string(argv[3]), false, true});
  if (cmd == "compare" && argc == 4) {
    auto [sender, receiver] = quillops::channel<CompareScanEvent>();
    std::atomic<bool> cancel{false};
    const auto t0 = std::chrono::steady_clock::now();
    scan_two_trees(argv[2], argv[3], sender, cancel);
    const double s = seconds_since(t0);
    size_t items = 0;
    // The count comes from the Done event and stays 0 if none was sent.
    while (auto got = receiver.try_recv())
      if (auto* d = std::get_if<compare_event::Done>(&*got.value)) items = d->items.size();
    std::printf("%.4f %zu\n", s, items);
    return 0;
  }
  // Both commands need the scanned tree, but the scan time is printed for du alone; treemap prints
  // the layout time.
  if (cmd == "du" || cmd == "treemap") {
    auto [sender, receiver] = quillops::channel<DiskScanEvent>();
    std::atomic<bool> cancel{false};
    DiskScanCounters counters;
    const auto t0 = std::chrono::steady_clock::now();
    DiskNode root = scan_disk_usage(argv[2], sender, counters, cancel);
    const double s = seconds_since(t0);
    if (cmd == "du") {
      std::printf("%.4f %llu\n", s, static_cast<unsigned long long>(root.size));
      return 0;
    }
    // The layout of the whole tree in a large window, best of ten.
    double best = 1e9;
    size_t items = 0;
    for (int i = 0; i < 10; ++i) {
      // A new vector in each round makes every layout start empty, with the growth of its storage
      // inside the time.
      std::vector<TreemapItem> out;
      const auto t1 = std::chrono::steady_clock::now();
      layout_disk_treemap(root, {}, TreemapRect{0, 0, 1600, 1000}, kTreemapMinArea, out);
      best = std::min(best, seconds_since(t1));
      items = out.size();
    }
    std::printf("%.4f %zu\n", best, items);
    return 0;
  }
  // A known command with the wrong number of arguments ends here too, for example compare with a
  // single folder.
  std::fprintf(stderr, "tools_bench: unknown command\n");
  return 2;
}
