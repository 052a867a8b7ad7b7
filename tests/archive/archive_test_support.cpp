/*
 * Runs external programs and extraction jobs for the archive tests and turns what they leave
 * behind into values a test can compare. Each program goes through one spawn helper that waits for
 * it to end, so a fixture or archive is complete when the call returns. A job's messages pass
 * through a channel, are drained into a vector and then counted into a Summary, while folder trees
 * become maps from relative path to a tagged string.
 */
#include "archive_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "archive/archive_extract_whole.h"
#include "temp_dir.h"

extern char** environ;

namespace archtest {

namespace {
// A negative out_fd discards standard output. The result is the exit status, or 128 for a child
// that did not exit by itself, such as one ended by a signal.
int spawn(const std::vector<std::string>& argv, const fs::path& cwd, int out_fd) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // The argument array has to end in a null pointer; its other pointers borrow from argv, which
  // outlives the call.
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
}  // namespace

int run_tool(const std::vector<std::string>& argv, const fs::path& cwd) { return spawn(argv, cwd, -1); }

std::string tool_output(const std::vector<std::string>& argv, const fs::path& cwd) {
  qmtest::TempDir tmp;
  fs::path out = tmp / "out";
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The exit status is dropped here, so a tool that fails yields whatever it had printed, possibly
  // an empty string.
  spawn(argv, cwd, fd);
  ::close(fd);
  return qmtest::read_file(out);
}

void make_fixture(const std::string& kind, const fs::path& out) {
  std::string gen = std::string(QM_SOURCE_DIR) + "/tests/archive/archive_fixture_gen.py";
  if (run_tool({"/usr/bin/python3", gen, kind, out.string()}) != 0)
    throw std::runtime_error("fixture generator failed for " + kind);
}

std::vector<quillops::OpProgress> drain(quillops::Receiver<quillops::OpProgress>& rx) {
  std::vector<quillops::OpProgress> out;
  while (auto m = rx.recv()) out.push_back(std::move(*m));
  return out;
}

Summary summarise(const std::vector<quillops::OpProgress>& msgs) {
  using namespace quillops::progress;
  Summary s;
  for (const auto& m : msgs) {
    if (std::holds_alternative<Started>(m)) ++s.started;
    if (auto* p = std::get_if<Progress>(&m)) {
      ++s.progress;
      s.progress_paths.push_back(p->label);
    }
    if (auto* e = std::get_if<ItemError>(&m)) {
      ++s.item_errors;
      s.error_texts.push_back(e->message);
      s.error_paths.push_back(e->path);
    }
    if (auto* f = std::get_if<Finished>(&m)) {
      ++s.finished;
      s.done = f->done;
      s.errors = f->errors;
    }
    if (std::holds_alternative<Cancelled>(m)) ++s.cancelled;
  }
  // Looks at the final message alone, so a cancellation followed by anything else counts in
  // cancelled but leaves this false.
  s.cancelled_last = !msgs.empty() && std::holds_alternative<Cancelled>(msgs.back());
  return s;
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  // By default the iterator does not descend into linked folders, so a link to a folder adds one
  // entry and nothing below it.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    // Links are tested first because is_directory follows them and would record a link to a folder
    // as "D".
    if (it->is_symlink()) out[rel] = "L:" + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) out[rel] = "D";
    else out[rel] = "F:" + qmtest::read_file(it->path());
  }
  return out;
}

void make_sample_tree(const fs::path& root) {
  fs::create_directories(root / "docs/old");
  fs::create_directories(root / "docs/img/deep");
  fs::create_directories(root / "empty");
  qmtest::write_file(root / "notes.txt", "notes\n");
  qmtest::write_file(root / "docs/a.txt", std::string(60, 'a') + "end");
  // The explicit length 4 is needed: the first byte is NUL, and without a length the string would
  // be empty.
  qmtest::write_file(root / "docs/img/deep/pixel.bin", std::string("\x00\x01\x02\xff", 4));
  qmtest::write_file(root / "docs/empty.txt", "");
  qmtest::write_file(root / "été.txt", "accent");
}

Summary extract_whole(const fs::path& archive, const fs::path& dest) {
  // The messages are read only after the job call has returned, so handle must stay alive across
  // it.
  auto [handle, ends] = quillops::make_operation_channels("t");
  quillmoor::extract_archive_job(archive, dest, std::move(ends.progress), std::move(ends.control));
  return summarise(drain(handle.progress));
}

Summary extract_items(const fs::path& archive, std::vector<quillmoor::ExtractionItem> items) {
  auto [handle, ends] = quillops::make_operation_channels("t");
  quillmoor::extract_selected_job(archive, std::move(items), std::move(ends.progress), std::move(ends.control));
  return summarise(drain(handle.progress));
}

}  // namespace archtest
