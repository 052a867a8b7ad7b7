// Helpers for the archive tests: running the real tools with an argv, the
// fixture generator, reading a job's messages, and snapshots of folder trees.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_extract_selected.h"
#include "quillops/operation.h"

namespace archtest {

namespace fs = std::filesystem;

// Runs argv[0] from PATH in cwd with stdout/stderr discarded; the exit status.
int run_tool(const std::vector<std::string>& argv, const fs::path& cwd = {});
// Same, returning standard output.
std::string tool_output(const std::vector<std::string>& argv, const fs::path& cwd = {});

// tests/archive/archive_fixture_gen.py KIND OUT
void make_fixture(const std::string& kind, const fs::path& out);

// Every message until the worker drops its end.
std::vector<quillops::OpProgress> drain(quillops::Receiver<quillops::OpProgress>& rx);

struct Summary {
  size_t started = 0, progress = 0, item_errors = 0, finished = 0, cancelled = 0;
  uint64_t done = 0, errors = 0;
  std::vector<std::string> error_texts;
  std::vector<fs::path> error_paths;
  std::vector<fs::path> progress_paths;
  bool cancelled_last = false;
};
Summary summarise(const std::vector<quillops::OpProgress>& msgs);

// An extraction job run to its end: the whole archive, or the chosen items.
Summary extract_whole(const fs::path& archive, const fs::path& dest);
Summary extract_items(const fs::path& archive, std::vector<quillmoor::ExtractionItem> items);

// relative path -> "D" for a folder, "F:" + content for a file, "L:" + target for a link.
std::map<std::string, std::string> snapshot(const fs::path& root);

// A small tree with nested folders, an empty folder, an empty file and a non-ASCII name.
void make_sample_tree(const fs::path& root);

}  // namespace archtest
