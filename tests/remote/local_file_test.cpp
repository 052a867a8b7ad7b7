// The local side of a download: the file it replaces keeps its old bytes
// until the new ones are on disk. The order of the system calls is watched
// with strace on a second run of this executable that replaces one file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "remote/local_file.h"
#include "server_process.h"
#include "ssh_servers.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

constexpr const char* kReplaceEnv = "QM_PARTIAL_FILE_REPLACE";

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs only inside the strace run below: replaces the file it is given.
TEST(PartialFileTraced, ReplaceTheGivenFile) {
  const char* target = std::getenv(kReplaceEnv);
  if (!target) GTEST_SKIP() << "the body of PartialFileDurability's traced run";
  auto file = PartialFile::create(target);
  ASSERT_TRUE(file.has_value()) << file.error();
  ASSERT_TRUE(file->write("new bytes", 9).has_value());
  auto committed = file->commit();
  ASSERT_TRUE(committed.has_value()) << committed.error();
}

TEST(PartialFileDurability, ReplacingAFileSyncsTheNewBytesBeforeTheRename) {
  auto strace = qmtest::find_program("strace");
  QM_REQUIRE_PEER(strace.has_value(), "strace");
  qmtest::TempDir dir;
  const fs::path target = dir / "kept.txt", log = dir / "calls.log";
  std::ofstream(target) << "old bytes";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // The leak check stops the threads with ptrace, which a traced process
  // cannot do.
  qmtest::ProgramRun run = qmtest::run_program(
      {strace->string(), "-f", "-qq", "-y", "-e", "trace=fsync,fdatasync,sync_file_range,rename,renameat,renameat2",
       "-o", log.string(), "-E", std::string(kReplaceEnv) + "=" + target.string(), "-E",
       "ASAN_OPTIONS=detect_leaks=0", self, "--gtest_filter=PartialFileTraced.ReplaceTheGivenFile"});
  const std::string calls = slurp(log);
  if (run.code != 0 && calls.empty()) GTEST_SKIP() << "strace cannot trace here: " << run.output;
  ASSERT_EQ(run.code, 0) << run.output;
  ASSERT_EQ(slurp(target), "new bytes");

  // rename("<dir>/.quillmoor-….part", "<dir>/kept.txt") and, before it, a
  // sync of a descriptor open on that same hidden file.
  const std::regex rename_call("rename(?:at2?)?\\([^\"]*\"([^\"]*\\.part)\", [^\"]*\"" + target.string() + "\"");
  std::smatch renamed;
  ASSERT_TRUE(std::regex_search(calls, renamed, rename_call)) << "no rename onto the file:\n" << calls;
  const std::string temp = renamed[1].str();
  const std::string before = calls.substr(0, static_cast<size_t>(renamed.position(0)));
  bool synced = false;
  std::istringstream lines(before);
  for (std::string line; std::getline(lines, line);)
    if ((line.find(" fsync(") != std::string::npos || line.find(" fdatasync(") != std::string::npos) &&
        line.find("<" + temp + ">) = 0") != std::string::npos)
      synced = true;
  EXPECT_TRUE(synced) << "the new bytes were not synced before they took the name:\n" << calls;
}

}  // namespace
}  // namespace quillmoor
