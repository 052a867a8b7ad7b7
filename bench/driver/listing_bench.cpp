// Plain driver for bench/listing_vs_ls.sh: makes the 100,000-entry folder,
// and lists + sorts it by name as a tab does, in a process of its own so
// that its peak memory can be set beside `ls -l -v`'s.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../listing_folder.h"
#include "panes/entry_order.h"
#include "panes/local_listing.h"

using namespace quillmoor;

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "make" && argc == 4) {
    make_listing_folder(argv[2], std::atoi(argv[3]));
    return 0;
  }
  if (cmd == "list" && argc == 3) {
    const auto t0 = std::chrono::steady_clock::now();
    auto listed = list_local_folder(argv[2], true);
    if (!listed) {
      std::fprintf(stderr, "listing_bench: %s\n", os_error_text(listed.error()).c_str());
      return 1;
    }
    sort_entries(*listed, SortColumn::Name, SortOrder::Asc);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.4f %zu\n", s, listed->size());
    return 0;
  }
  std::fprintf(stderr, "usage: listing_bench make DIR N | list DIR\n");
  return 2;
}
