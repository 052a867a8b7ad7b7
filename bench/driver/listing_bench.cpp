// Plain driver for bench/listing_vs_ls.sh: makes the 100,000-entry folder,
// and opens it in a tab (listing, ".." row, sort by name), in a process of
// its own so that its peak memory can be set beside `ls -l -v`'s.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../listing_folder.h"
#include "panes/tab.h"

using namespace quillmoor;

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "make" && argc == 4) {
    make_listing_folder(argv[2], std::atoi(argv[3]));
    return 0;
  }
  if (cmd == "list" && argc == 3) {
    const auto t0 = std::chrono::steady_clock::now();
    Tab tab(argv[2]);  // hidden entries left out, as ls does
    if (tab.error) {
      std::fprintf(stderr, "listing_bench: %s\n", tab.error->c_str());
      return 1;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.4f %zu\n", s, tab.entries.size());
    return 0;
  }
  std::fprintf(stderr, "usage: listing_bench make DIR N | list DIR\n");
  return 2;
}
