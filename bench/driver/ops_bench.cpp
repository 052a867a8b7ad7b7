// Command-line driver for the side-by-side timings of bench/copy_vs_coreutils.sh:
//   ops_bench copy [--verify] DEST SOURCE...
//   ops_bench move DEST SOURCE...
//   ops_bench sha256 FILE
//   ops_bench checksums FOLDER      (every file below FOLDER, as one batch job)
//   ops_bench make-small FOLDER     (20,000 random files of 4 KiB in 20 x 10 folders)
// Exits 1 when anything failed, after naming it on stderr.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../drain_per_frame.h"
#include "quillops/checksum.h"
#include "quillops/transfer.h"

using namespace quillops;
namespace fs = std::filesystem;

namespace {

// Starts the job and follows its messages until Finished, Cancelled or a closed channel. Only
// Finished with no failure counted gives 0.
int run_transfer(bool is_move, bool verify, const fs::path& dest, std::vector<fs::path> sources) {
  auto handle = start_transfer_operation(is_move, std::move(sources), dest, verify);
  int failures = 0;
  bool finished = false;
  drain_per_frame(handle.progress, [&](const OpProgress& msg) {
    if (auto* c = std::get_if<progress::Conflict>(&msg)) {
      std::fprintf(stderr, "unexpected conflict: %s\n", c->path.c_str());
      // Nobody is there to answer, so each conflict is skipped at once. It still counts as a
      // failure, because a run that left out a file did less work and its time would not compare.
      handle.control.send(control::Conflict{conflict::Skip{}});
      ++failures;
    } else if (auto* e = std::get_if<progress::ItemError>(&msg)) {
      std::fprintf(stderr, "%s: %s\n", e->path.c_str(), e->message.c_str());
      ++failures;
    } else if (std::holds_alternative<progress::Finished>(msg)) {
      finished = true;
      return false;
    } else if (std::holds_alternative<progress::Cancelled>(msg)) {
      // `finished` stays false here, so a cancelled run exits 1.
      return false;
    }
    return true;
  });
  return failures || !finished ? 1 : 0;
}

int run_checksums(const fs::path& folder) {
  std::vector<fs::path> files;
  // The file list is complete before the job starts, so the whole batch is handed over at once.
  // The iterator does not descend into symlinked folders, but a link to a regular file is
  // included.
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files.push_back(e.path());
  auto job = start_checksum_job(std::move(files));
  // Stays 1 if the channel closes before a Done message arrives.
  int status = 1;
  drain_per_frame(job.progress, [&](const ChecksumMsg& msg) {
    auto* done = std::get_if<checksum_msg::Done>(&msg);
    if (!done) return true;
    size_t missing = 0;
    // Adds one for each result whose digest is empty.
    for (const auto& r : done->results) missing += !r.digest;
    if (missing) std::fprintf(stderr, "%zu files without a digest\n", missing);
    status = missing ? 1 : 0;
    return false;
  });
  return status;
}

int make_small(const fs::path& root) {
  // The fixed seed makes every run write the same bytes, so timings from separate runs work on
  // equal data.
  std::mt19937_64 rng(20000);
  // 512 words of 8 bytes make one 4096-byte file.
  std::vector<uint64_t> block(4096 / sizeof(uint64_t));
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 10; ++j) {
      char sub[32];
      std::snprintf(sub, sizeof sub, "d%02d/s%d", i, j);
      fs::path folder = root / sub;
      fs::create_directories(folder);
      // 20 x 10 folders with 100 files each give the 20,000 files.
      for (int k = 0; k < 100; ++k) {
        for (auto& w : block) w = rng();
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.bin", k);
        std::FILE* f = std::fopen((folder / name).c_str(), "wb");
        // fclose is checked too, since buffered data may reach the disk only then and a full disk
        // would show up there.
        if (!f || std::fwrite(block.data(), 1, 4096, f) != 4096 || std::fclose(f) != 0) {
          std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
          return 1;
        }
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  library_language = 1;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "sha256") {
    auto d = sha256_file(args[1]);
    if (!d) {
      std::fprintf(stderr, "%s\n", d.error().c_str());
      return 1;
    }
    std::string hex;
    to_hex(*d, hex);
    // Digest, two spaces, then the name, the layout sha256sum prints.
    std::printf("%s  %s\n", hex.c_str(), args[1].c_str());
    return 0;
  }
  if (args.size() >= 2 && args[0] == "checksums") return run_checksums(args[1]);
  if (args.size() >= 2 && args[0] == "make-small") return make_small(args[1]);
  if (args.size() >= 3 && (args[0] == "copy" || args[0] == "move")) {
    bool verify = args[1] == "--verify";
    // Index of DEST, with the sources after it. For "copy --verify D A", first is 2, four
    // arguments are needed, and the sources begin at index 3; without the flag each of these is
    // one less.
    size_t first = verify ? 2 : 1;
    if (args.size() < first + 2) return 2;
    std::vector<fs::path> sources(args.begin() + static_cast<long>(first) + 1, args.end());
    return run_transfer(args[0] == "move", verify, args[first], std::move(sources));
  }
  std::fprintf(stderr, "usage: ops_bench copy [--verify] DEST SOURCE... | move DEST SOURCE... | "
                       "sha256 FILE | checksums FOLDER | make-small FOLDER\n");
  return 2;
}
