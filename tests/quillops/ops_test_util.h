// Helpers for driving operations in tests: run one to its end answering its
// questions, build small trees, and mount a small tmpfs.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "quillops/operation.h"
#include "temp_dir.h"

namespace opstest {

namespace fs = std::filesystem;

struct RunLog {
  std::optional<quillops::progress::Started> started;
  std::vector<quillops::progress::Progress> progress;
  std::vector<quillops::progress::WithinFile> within;
  std::vector<fs::path> conflicts;
  std::vector<quillops::progress::ItemError> errors;
  std::optional<quillops::progress::Finished> finished;
  bool cancelled = false;
  size_t final_messages = 0;
};

using Answerer = std::function<quillops::ConflictAnswer(const fs::path& conflict)>;

// Drains the operation to its final message, answering each Conflict, then
// waits until the worker has dropped its end.
RunLog drive(quillops::OperationHandle& handle, const Answerer& answer = {},
             std::chrono::seconds limit = std::chrono::seconds(30));

// Writes each relative path with its content, creating folders.
void make_tree(const fs::path& root, const std::vector<std::pair<std::string, std::string>>& files);

// Every entry below root, relative, in sorted order ("d/", "d/a.txt", "l -> x").
std::vector<std::string> list_tree(const fs::path& root);

// Names below root that look like one of our temporary files.
std::vector<std::string> leftover_temporaries(const fs::path& root);

// A tmpfs of the given size on a fresh folder; unmounted on destruction.
class TmpfsMount {
 public:
  explicit TmpfsMount(const std::string& size = "8m");
  ~TmpfsMount();
  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const fs::path& path() const { return dir_.path(); }

 private:
  qmtest::TempDir dir_;
  bool mounted_ = false;
  std::string why_not_;
};

// Sets or clears an inode flag (FS_APPEND_FL, FS_IMMUTABLE_FL) of a file or
// folder; false where the file system or our rights do not allow it.
bool set_inode_flag(const fs::path& path, int flag, bool on);

#define QM_REQUIRE_TMPFS(m)                                                                   \
  if (!(m).mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << (m).why_not()

}  // namespace opstest
