// Driver for bench/archive_peers.sh: runs one archive operation the way the
// program does, so the script can time it beside bsdtar, unzip and zip.
//   bench_archive_cli list ARCHIVE
//   bench_archive_cli extract ARCHIVE DEST
//   bench_archive_cli create ZIP SOURCE_FOLDER   (packs the folder's entries)
// Without arguments it does nothing: scripts/bench runs every bench_* binary.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_extract_whole.h"
#include "archive/archive_list.h"
#include "archive/zip_create.h"
#include "drain_per_frame.h"

namespace fs = std::filesystem;
using namespace quillmoor;

namespace {
int drain(quillops::OperationHandle& h) {
  uint64_t errors = 0;
  drain_per_frame(h.progress, [&](const quillops::OpProgress& m) {
    if (auto* f = std::get_if<quillops::progress::Finished>(&m)) errors = f->errors;
    if (auto* e = std::get_if<quillops::progress::ItemError>(&m))
      std::fprintf(stderr, "%s: %s\n", e->path.c_str(), e->message.c_str());
    return true;
  });
  return errors == 0 ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::puts("bench_archive_cli: driver for bench/archive_peers.sh (no benchmark of its own)");
    return 0;
  }
  std::string cmd = argv[1];
  if (cmd == "list") {
    auto loc = read_archive_entries(argv[2], 1);
    if (!loc) {
      std::fprintf(stderr, "%s\n", loc.error().c_str());
      return 1;
    }
    std::printf("%zu\n", loc->entries.size());
    return 0;
  }
  if (cmd == "extract" && argc == 4) {
    auto h = start_extract_archive(argv[2], argv[3]);
    return drain(h);
  }
  if (cmd == "create" && argc == 4) {
    std::vector<fs::path> sel;
    for (const auto& e : fs::directory_iterator(argv[3])) sel.push_back(e.path());
    auto h = start_compress_zip(std::move(sel), argv[2]);
    return drain(h);
  }
  std::fprintf(stderr, "usage: see the comment at the top of archive_cli.cpp\n");
  return 2;
}
