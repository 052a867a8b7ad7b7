/*
 * Runs whole copy and move operations on real files and checks both the messages they send and
 * what is left on disk. Most tests fill src and dst in a temporary folder, start the operation
 * through the fixture's run(), and let drive() answer the conflicts and collect a RunLog. Where
 * the moment matters, as for pause, cancel and verification, a hook runs inside the operation and
 * sends the control message itself, so the outcome does not depend on timing. Tables of cases
 * cover the conflict answers, cancels inside a file, verification and refused access.
 */
#include "quillops/transfer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <future>
#include <thread>
#include <unistd.h>

#include "ops_test_util.h"
#include "library_language.h"
#include "global_state.h"
#include "temp_dir.h"
#include "trash_test_util.h"
#include "wait.h"

using namespace quillops;
using namespace opstest;
using qmtest::read_file;
using qmtest::TempDir;
using qmtest::write_file;

namespace {

class Transfer : public ::testing::Test {
 protected:
  // Messages are compared word for word, and 1 selects the English ones; Verification switches to
  // 0 for its French case.
  qmtest::ScopedLibraryLanguage language_{1};
  void SetUp() override {
    fs::create_directories(src());
    fs::create_directories(dst());
  }
  // src and dst lie in the same temporary folder. A move that has to cross file systems needs a
  // TmpfsMount as its destination instead.
  fs::path src() const { return tmp / "src"; }
  fs::path dst() const { return tmp / "dst"; }
  // The destination is dst() in each run; tests that need another one, or the handle itself, call
  // start_transfer_operation() directly. Without `answer`, a question from the worker fails the
  // test in drive().
  RunLog run(bool is_move, std::vector<fs::path> sources, const Answerer& answer = {}, bool verify = false,
             TransferHooks hooks = {}) {
    auto handle = start_transfer_operation(is_move, std::move(sources), dst(), verify, std::move(hooks));
    return drive(handle, answer);
  }
  TempDir tmp;
};

// Added to failed expectations, so that the log shows which errors came and not just that there
// were some.
std::string error_texts(const RunLog& log) {
  std::string out;
  for (const auto& e : log.errors) out += e.path.string() + ": " + e.message + "\n";
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Conflict answers, on a folder merged into an existing one and a top-level file.

struct ConflictCase {
  const char* name;
  std::function<ConflictAnswer(const fs::path&)> answer;
  size_t conflicts;             // questions asked
  bool cancelled;
  bool replaced;                // the conflicting targets hold the new content
  bool renamed;                 // new content written under "<name>.renamed"
  // Files that Finished reports as done. Skipped files are not counted: with "skip" only d/b.txt,
  // which has no counterpart, gets through, hence 1. A cancelled run sends no Finished, so its
  // value is not compared.
  uint64_t done;
};

// GoogleTest picks this up by its name and argument type and shows the case by name in its output.
void PrintTo(const ConflictCase& c, std::ostream* os) { *os << c.name; }

// The bool is is_move: the six answers are each run as a copy and as a move, twelve tests in all.
class ConflictTable : public Transfer, public ::testing::WithParamInterface<std::tuple<ConflictCase, bool>> {};

TEST_P(ConflictTable, FilesAndMergedFolders) {
  const auto& [c, is_move] = GetParam();
  make_tree(src(), {{"d/a.txt", "new-a"}, {"d/b.txt", "new-b"}, {"d/sub/c.txt", "new-c"}, {"f.txt", "new-f"}});
  make_tree(dst(), {{"d/a.txt", "old-a"}, {"d/sub/c.txt", "old-c"}, {"d/keep.txt", "keep"}, {"f.txt", "old-f"}});

  auto log = run(is_move, {src() / "d", src() / "f.txt"}, c.answer);

  ASSERT_TRUE(log.started);
  EXPECT_EQ(log.started->files_total, 4u);
  // Four files of five bytes each, such as "new-a". The totals cover files that are skipped later.
  EXPECT_EQ(log.started->bytes_total, 20u);
  EXPECT_EQ(log.conflicts.size(), c.conflicts);
  EXPECT_EQ(log.cancelled, c.cancelled);
  EXPECT_EQ(log.finished.has_value(), !c.cancelled);
  EXPECT_TRUE(log.errors.empty()) << error_texts(log);
  if (log.finished) {
    EXPECT_EQ(log.finished->done, c.done);
  }
  EXPECT_EQ(read_file(dst() / "d/keep.txt"), "keep");
  EXPECT_TRUE(leftover_temporaries(tmp.path()).empty());

  const std::pair<const char*, const char*> conflicting[] = {{"d/a.txt", "a"}, {"d/sub/c.txt", "c"}, {"f.txt", "f"}};
  for (const auto& [rel, letter] : conflicting) {
    std::string old_text = std::string("old-") + letter, new_text = std::string("new-") + letter;
    std::string at_target = read_file(dst() / rel);
    if (c.cancelled) {
      // Cancel answers the first question, so none of the three targets may have changed,
      // whichever came first. d/b.txt is left out of the check, as the order within a folder is
      // not fixed.
      EXPECT_EQ(at_target, old_text) << rel;
    } else {
      EXPECT_EQ(at_target, c.replaced ? new_text : old_text) << rel;
      if (c.renamed) {
        EXPECT_EQ(read_file(dst() / (std::string(rel) + ".renamed")), new_text) << rel;
      }
    }
    // Nothing is lost: the new content is at the source or at a destination.
    bool source_there = fs::exists(src() / rel);
    // The answer carries a bare name, and the file lands beside the one it conflicted with:
    // d/a.txt becomes d/a.txt.renamed.
    bool copied = at_target == new_text || (c.renamed && fs::exists(dst() / (std::string(rel) + ".renamed")));
    EXPECT_TRUE(source_there || copied) << rel;
    if (!is_move) {
      EXPECT_TRUE(source_there) << rel;
    }
    if (is_move && !c.cancelled) {
      // After a finished move the content is in exactly one place: a file taken over has left the
      // source, a skipped one is still there.
      EXPECT_EQ(source_there, !copied) << rel;
    }
  }
  if (!c.cancelled) {
    EXPECT_EQ(read_file(dst() / "d/b.txt"), "new-b");
  }
  if (is_move && !c.cancelled) {
    // A source folder that still holds a skipped file survives; an emptied one is removed.
    EXPECT_EQ(fs::exists(src() / "d"), c.done < 4);
    // This file met no conflict, so it has moved whatever the answer to the others was.
    EXPECT_FALSE(fs::exists(src() / "d/b.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConflictTable,
    ::testing::Combine(
        ::testing::Values(
            ConflictCase{"overwrite", [](auto&) { return ConflictAnswer{conflict::Overwrite{}}; }, 3, false, true, false, 4},
            ConflictCase{"overwrite_all", [](auto&) { return ConflictAnswer{conflict::OverwriteAll{}}; }, 1, false, true, false, 4},
            ConflictCase{"skip", [](auto&) { return ConflictAnswer{conflict::Skip{}}; }, 3, false, false, false, 1},
            ConflictCase{"skip_all", [](auto&) { return ConflictAnswer{conflict::SkipAll{}}; }, 1, false, false, false, 1},
            ConflictCase{"rename",
                         [](const fs::path& p) {
                           return ConflictAnswer{conflict::Rename{p.filename().string() + ".renamed"}};
                         },
                         3, false, false, true, 4},
            ConflictCase{"cancel", [](auto&) { return ConflictAnswer{conflict::Cancel{}}; }, 1, true, false, false, 0}),
        ::testing::Bool()),
    [](const auto& info) {
      // Gives names such as "skip_all_move"; the suffix keeps the copy and the move of one answer
      // apart, as test names must be unique.
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_move" : "_copy");
    });

TEST_F(Transfer, RenameRefusesPathsAndAsksAgainWhenTheNewNameExists) {
  write_file(src() / "f", "new");
  write_file(dst() / "f", "old");
  write_file(dst() / "taken", "taken");
  // The first five cannot be used as a file name: empty, the two dot names, one with a slash and
  // one with a NUL byte. The explicit length 3 keeps the NUL; built from the literal alone, the
  // string would end there and be the valid name "a".
  const std::vector<std::string> answers = {"", ".", "..", "../escape", std::string("a\0b", 3), "taken", "free"};
  size_t next = 0;
  auto log = run(false, {src() / "f"}, [&](const fs::path&) {
    // at() throws if more questions come than there are answers, so endless asking ends the test
    // instead of hanging it.
    return ConflictAnswer{conflict::Rename{answers.at(next++)}};
  });
  ASSERT_TRUE(log.finished);
  EXPECT_EQ(log.finished->done, 1u);
  // Six questions concern f: the first one and one after each of the five refused names. The sixth
  // answer, "taken", names an existing file, so the seventh question is about that file, and
  // "free" settles it.
  std::vector<fs::path> expected(6, dst() / "f");
  expected.push_back(dst() / "taken");
  EXPECT_EQ(log.conflicts, expected);
  EXPECT_EQ(read_file(dst() / "f"), "old");
  EXPECT_EQ(read_file(dst() / "taken"), "taken");
  EXPECT_EQ(read_file(dst() / "free"), "new");
  // This is where "../escape" would lead when joined to dst.
  EXPECT_FALSE(fs::exists(tmp / "escape"));
}

// ---------------------------------------------------------------------------
// What stands at the target, and what the source is.

TEST_F(Transfer, SymlinkAtTargetIsReplacedNotWrittenThrough) {
  write_file(src() / "f", "new");
  write_file(tmp / "victim", "precious");
  // Opening the target for writing would follow this link and destroy the content of victim;
  // Overwrite has to replace the link itself.
  fs::create_symlink(tmp / "victim", dst() / "f");
  auto log = run(false, {src() / "f"}, [](auto&) { return ConflictAnswer{conflict::Overwrite{}}; });
  ASSERT_TRUE(log.finished);
  EXPECT_TRUE(log.errors.empty()) << error_texts(log);
  EXPECT_FALSE(fs::is_symlink(dst() / "f"));
  EXPECT_EQ(read_file(dst() / "f"), "new");
  EXPECT_EQ(read_file(tmp / "victim"), "precious");
}

TEST_F(Transfer, SameFileIsRefusedForCopyAndMoveWithoutAQuestion) {
  for (bool is_move : {false, true}) {
    write_file(src() / "f", "only copy");
    // The first round leaves its link behind, and create_hard_link() fails on an existing name. In
    // the first round there is nothing to remove, which is no error.
    fs::remove(dst() / "f");
    // Two names for one inode: the paths differ, so only a comparison of the files themselves can
    // tell. Truncating the target would empty the source too.
    fs::create_hard_link(src() / "f", dst() / "f");
    // No answerer is passed, so a conflict question would fail the test.
    auto log = run(is_move, {src() / "f"});
    ASSERT_TRUE(log.finished);
    EXPECT_TRUE(log.conflicts.empty());
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0].path, src() / "f");
    EXPECT_EQ(log.errors[0].message, "The source and the destination are the same file");
    EXPECT_EQ(read_file(src() / "f"), "only copy");
    EXPECT_EQ(read_file(dst() / "f"), "only copy");
  }
  // A file copied into its own folder is the same file as its target too.
  auto handle = start_transfer_operation(false, {src() / "f"}, src(), false);
  auto log = drive(handle);
  ASSERT_EQ(log.errors.size(), 1u);
  EXPECT_EQ(read_file(src() / "f"), "only copy");
}

TEST_F(Transfer, LinksAreCopiedAsLinksAndSpecialFilesAreRefused) {
  make_tree(src(), {{"t/real.txt", "real"}, {"t/inner/x", "x"}});
  fs::create_symlink("real.txt", src() / "t/rel-link");
  fs::create_symlink("/nonexistent/dangling", src() / "t/dangling");
  // The link leads to a folder that is itself in the tree. If it were followed, x would show up a
  // second time below folder-link.
  fs::create_directory_symlink(src() / "t/inner", src() / "t/folder-link");
  ASSERT_EQ(::mkfifo((src() / "t/pipe").c_str(), 0644), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = (src() / "t/sock").string();
  // sun_path is a fixed array; a strictly smaller length leaves room for the terminating NUL that
  // strcpy() writes.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  // /dev/null is passed as a source of its own, so the refusal is tested at the top level as well
  // as inside a folder.
  auto log = run(false, {src() / "t", "/dev/null"});
  ::close(sock);
  ASSERT_TRUE(log.finished);
  // real.txt, inner/x and the three links: a link counts as a file done. The pipe, the socket and
  // the device appear as errors only.
  EXPECT_EQ(log.finished->done, 5u);
  std::vector<fs::path> failed;
  for (const auto& e : log.errors) {
    failed.push_back(e.path);
    EXPECT_EQ(e.message, "Not a regular file (pipe, socket or device): not opened");
  }
  std::vector<fs::path> expected{"/dev/null", src() / "t/pipe", src() / "t/sock"};
  // Entries of a folder come in no fixed order, so both lists are sorted before they are compared.
  std::sort(failed.begin(), failed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(failed, expected);
  // The text of each link is kept as it was: rel-link stays relative, and folder-link still points
  // into src, not at the copied folder.
  EXPECT_EQ(list_tree(dst()), (std::vector<std::string>{
                                  "t/", "t/dangling -> /nonexistent/dangling",
                                  "t/folder-link -> " + (src() / "t/inner").string(), "t/inner/", "t/inner/x",
                                  "t/real.txt", "t/rel-link -> real.txt"}));
}

TEST_F(Transfer, ModeAndTimesAreKeptForFilesAndCreatedFolders) {
  make_tree(src(), {{"d/f", "data"}, {"d/wide", "data"}});
  fs::permissions(src() / "d/f", fs::perms(0640));
  // Under this umask a file created with 0666 gets 0644, so d/wide matches only if its mode is set
  // explicitly after creation.
  qmtest::ScopedUmask mask(022);
  fs::permissions(src() / "d/wide", fs::perms(0666));  // more than the umask lets a new file have
  // Set after the files are in place. The copy faces the same order: a folder given 0550 at once
  // could not be filled by an ordinary user.
  fs::permissions(src() / "d", fs::perms(0550));
  // The first entry is the access time, the second the modification time. Only the latter is
  // compared below, down to the nanosecond.
  const struct timespec old_times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (src() / "d/f").c_str(), old_times, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, (src() / "d").c_str(), old_times, 0), 0);
  auto log = run(false, {src() / "d"});
  ASSERT_TRUE(log.finished);
  EXPECT_TRUE(log.errors.empty()) << error_texts(log);
  for (const char* rel : {"d", "d/f", "d/wide"}) {
    struct stat a, b;
    ASSERT_EQ(::stat((src() / rel).c_str(), &a), 0);
    ASSERT_EQ(::stat((dst() / rel).c_str(), &b), 0);
    EXPECT_EQ(a.st_mode, b.st_mode) << rel;
    // Creating a file in a folder changes the folder's time, so "d" passes only if its time is set
    // after its last entry was made.
    EXPECT_EQ(b.st_mtim.tv_sec, a.st_mtim.tv_sec) << rel;
    EXPECT_EQ(b.st_mtim.tv_nsec, a.st_mtim.tv_nsec) << rel;
  }
  // Without write permission on the folders an ordinary user could not delete their files when the
  // temporary folder is cleaned up.
  fs::permissions(src() / "d", fs::perms(0750));
  fs::permissions(dst() / "d", fs::perms(0750));
}

TEST_F(Transfer, OwnerIsKeptInASetGroupIdFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  write_file(src() / "mine", "x");
  ASSERT_EQ(::chown((src() / "mine").c_str(), 4321, 4321), 0);
  write_file(src() / "root", "x");
  // New files in dst get its group 1234, not ours.
  ASSERT_EQ(::chown(dst().c_str(), 0, 1234), 0);
  // The leading 2 is the set-group-ID bit, which hands the folder's group to new files. The file
  // "root" is tested for that reason: its owner is right from the start, but its group would be
  // 1234 unless it is set as well.
  ASSERT_EQ(::chmod(dst().c_str(), 02775), 0);
  auto log = run(false, {src() / "mine", src() / "root"});
  ASSERT_TRUE(log.finished);
  for (const char* name : {"mine", "root"}) {
    struct stat a, b;
    ASSERT_EQ(::stat((src() / name).c_str(), &a), 0);
    ASSERT_EQ(::stat((dst() / name).c_str(), &b), 0);
    EXPECT_EQ(b.st_uid, a.st_uid) << name;
    EXPECT_EQ(b.st_gid, a.st_gid) << name;
  }
}

// Of three files one conflicts and is skipped, so two are done. At the source m and m/s2 must stay
// because they still hold c, while m/s1 and m/empty go. The empty folder has no file to carry it
// across and must be created at the destination in its own right.
TEST_F(Transfer, MoveRecreatesTreeAndRemovesOnlyEmptiedFolders) {
  make_tree(src(), {{"m/a", "a"}, {"m/s1/b", "b"}, {"m/s2/c", "c"}});
  fs::create_directories(src() / "m/empty");
  make_tree(dst(), {{"m/s2/c", "old-c"}});
  auto log = run(true, {src() / "m"}, [](auto&) { return ConflictAnswer{conflict::Skip{}}; });
  ASSERT_TRUE(log.finished);
  EXPECT_EQ(log.finished->done, 2u);
  EXPECT_EQ(list_tree(src()), (std::vector<std::string>{"m/", "m/s2/", "m/s2/c"}));
  EXPECT_EQ(list_tree(dst()), (std::vector<std::string>{"m/", "m/a", "m/empty/", "m/s1/", "m/s1/b", "m/s2/", "m/s2/c"}));
  EXPECT_EQ(read_file(dst() / "m/s2/c"), "old-c");
}

TEST_F(Transfer, EmptySourceListAndNamelessSources) {
  // With nothing to do the run still sends both Started and Finished, all counts zero.
  auto log = run(false, {});
  ASSERT_TRUE(log.started);
  EXPECT_EQ(log.started->files_total, 0u);
  EXPECT_EQ(log.started->bytes_total, 0u);
  ASSERT_TRUE(log.finished);
  EXPECT_EQ(log.finished->done, 0u);
  EXPECT_EQ(log.finished->errors, 0u);

  // "/" has no name and is left out; "dir/" and "dir/." name dir.
  make_tree(src(), {{"dir/x", "x"}});
  log = run(false, {"/", src() / "dir/."});
  ASSERT_TRUE(log.finished);
  // One file in total shows that "/" was dropped before counting and not walked.
  EXPECT_EQ(log.started->files_total, 1u);
  EXPECT_EQ(read_file(dst() / "dir/x"), "x");
}

// ---------------------------------------------------------------------------
// Pause, resume and cancel between items.

// Starts a transfer whose worker sends `message` to itself between the first
// and the second job, as the interface would at that moment.
OperationHandle start_with_message_between_jobs(bool is_move, std::vector<fs::path> sources,
                                                const fs::path& dest, OpControl message) {
  // The hook has to be passed in before the handle with the control sender exists. The promise
  // bridges this: if the worker reaches the hook first, get() waits until set_value() below hands
  // over the sender.
  std::promise<Sender<OpControl>> control;
  auto ready = control.get_future().share();
  // Hooks are held in std::function, whose copies copy the lambda; the shared flag makes all
  // copies send just one message between them.
  auto sent = std::make_shared<bool>(false);
  TransferHooks hooks;
  hooks.between_jobs = [ready, sent, message] {
    // exchange() returns the old value: false at the first call, which sends, and true from then
    // on.
    if (!std::exchange(*sent, true)) ready.get().send(message);
  };
  auto handle = start_transfer_operation(is_move, std::move(sources), dest, false, std::move(hooks));
  control.set_value(handle.control);
  return handle;
}

TEST_F(Transfer, PauseHoldsTheWorkerBetweenFilesUntilResume) {
  write_file(src() / "0-conflict", "first");
  write_file(dst() / "0-conflict", "old");
  for (int i = 1; i <= 3; ++i) write_file(src() / ("f" + std::to_string(i)), "x");
  // The conflicting file comes first in the list, which gives the test a fixed point: the worker
  // is waiting for an answer while messages are queued.
  auto handle = start_with_message_between_jobs(
      false, {src() / "0-conflict", src() / "f1", src() / "f2", src() / "f3"}, dst(), control::Pause{});
  auto first = handle.progress.recv();
  ASSERT_TRUE(first && std::holds_alternative<progress::Started>(*first));
  auto conflict = handle.progress.recv();
  ASSERT_TRUE(conflict && std::holds_alternative<progress::Conflict>(*conflict));
  // Pause and Resume while the question is pending are discarded by the wait.
  handle.control.send(control::Pause{});
  handle.control.send(control::Resume{});
  // Only the answer may count here. If the Pause queued ahead of it had been kept, the run would
  // stop for the wrong reason.
  handle.control.send(control::Conflict{conflict::Overwrite{}});
  auto done = handle.progress.recv();
  ASSERT_TRUE(done && std::holds_alternative<progress::Progress>(*done));
  EXPECT_EQ(std::get<progress::Progress>(*done).files_done, 1u);
  // The Pause sent after the first file holds the worker before the second.
  auto none = handle.progress.recv_timeout(std::chrono::milliseconds(300));
  EXPECT_EQ(none.error, RecvError::Timeout) << "worker went on while paused";
  EXPECT_FALSE(fs::exists(dst() / "f1"));
  handle.control.send(control::Resume{});
  // drive() takes over in mid-run, so its log lacks Started and the first file's progress, while
  // Finished still counts all four files.
  auto log = drive(handle);
  ASSERT_TRUE(log.finished);
  EXPECT_EQ(log.finished->done, 4u);
  EXPECT_EQ(read_file(dst() / "0-conflict"), "first");
  EXPECT_EQ(read_file(dst() / "f3"), "x");
}

TEST_F(Transfer, CancelBetweenFilesLeavesLaterFilesUntouched) {
  write_file(src() / "first", "first");
  write_file(src() / "later", "later");
  auto handle = start_with_message_between_jobs(true, {src() / "first", src() / "later"}, dst(), control::Cancel{});
  auto log = drive(handle);
  EXPECT_TRUE(log.cancelled);
  EXPECT_FALSE(log.finished);
  // The cancel does not undo finished work: the first file stays moved, and the second has not
  // been touched.
  EXPECT_EQ(read_file(dst() / "first"), "first");
  EXPECT_EQ(read_file(src() / "later"), "later");
  EXPECT_FALSE(fs::exists(dst() / "later"));
}

// A folder made before the cancel keeps the time of the folder it copies,
// as it would at the end of the run.
TEST_F(Transfer, CancelAfterAFolderWasMadeKeepsItsTime) {
  // Two files give one moment between jobs, after the folder was made and one file copied. Either
  // may come first, so only the folder's time is checked.
  make_tree(src(), {{"d/a", "a"}, {"d/b", "b"}});
  const struct timespec old_times[2] = {{1000000000, 0}, {1100000000, 500}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (src() / "d").c_str(), old_times, 0), 0);
  auto handle = start_with_message_between_jobs(false, {src() / "d"}, dst(), control::Cancel{});
  auto log = drive(handle);
  EXPECT_TRUE(log.cancelled);
  struct stat st {};
  ASSERT_EQ(::stat((dst() / "d").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 500);
}

// ---------------------------------------------------------------------------
// Pause and cancel inside a large file: the content goes in steps.

constexpr uint64_t kStep = 64 * 1024;
// The letters repeat every 26 bytes and 65536 is not a multiple of 26, so neighbouring steps
// differ: the first starts with 'a', the second with 'i'. Swapping or repeating neighbours would
// therefore show in the comparison.
const std::string kBig = [] {
  std::string big(16 * kStep, '\0');  // 16 steps; 15 end before the file does
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7) % 26);
  return big;
}();

// Starts a transfer in fixed steps; at step `at` the worker sends `message`
// to itself, as the interface would at that moment. `steps` counts the steps.
OperationHandle start_with_message_at_step(bool is_move, std::vector<fs::path> sources, const fs::path& dest,
                                           int at, OpControl message, std::shared_ptr<std::atomic<int>> steps) {
  std::promise<Sender<OpControl>> control;
  auto ready = control.get_future().share();
  TransferHooks hooks;
  hooks.step_bytes = kStep;
  // The count only rises, so it equals `at` once and the message is sent once. With `at` 3 that is
  // during the third step. The counter is atomic because the worker raises it while the test reads
  // it.
  hooks.copy_step = [ready, steps, at, message](uint64_t) {
    if (++*steps == at) ready.get().send(message);
  };
  auto handle = start_transfer_operation(is_move, std::move(sources), dest, false, std::move(hooks));
  control.set_value(handle.control);
  return handle;
}

struct InsideCase {
  const char* name;
  bool is_move;        // across file systems, so the move copies
  bool existing;       // the target is there and the user answers Overwrite
};

void PrintTo(const InsideCase& c, std::ostream* os) { *os << c.name; }

class CancelInsideFile : public Transfer, public ::testing::WithParamInterface<InsideCase> {};

TEST_P(CancelInsideFile, StopsAtTheNextStepAndLeavesTheTargetAsItWas) {
  const InsideCase c = GetParam();
  // Declared before the handle and so unmounted after the handle is gone. The copy cases do not
  // need the mount and run even when it fails.
  TmpfsMount disk("4m");
  if (c.is_move && !disk.mounted()) GTEST_SKIP() << "no second file system: " << disk.why_not();
  // A rename cannot cross file systems, so a move to the tmpfs has to copy the content, and there
  // is an inside to cancel.
  const fs::path dest = c.is_move ? disk.path() : dst();
  write_file(src() / "big", kBig);
  if (c.existing) write_file(dest / "big", "old");
  auto steps = std::make_shared<std::atomic<int>>(0);
  auto handle = start_with_message_at_step(c.is_move, {src() / "big"}, dest, 3, control::Cancel{}, steps);
  auto log = drive(handle, [](const fs::path&) { return ConflictAnswer{conflict::Overwrite{}}; });
  EXPECT_TRUE(log.cancelled);
  EXPECT_FALSE(log.finished);
  // The cancel is sent during step 3 and must be seen before step 4 begins.
  EXPECT_EQ(*steps, 3) << "the cancel waited for more of the file";
  ASSERT_EQ(log.within.size(), 3u);
  // Three steps of 65536 bytes make 196608 of the file's 1048576.
  EXPECT_EQ(log.within.back().bytes_done, 3 * kStep);
  EXPECT_EQ(log.within.back().bytes_total, kBig.size());
  EXPECT_EQ(log.within.back().label, src() / "big");
  // Progress is sent for finished files, and none was finished here.
  EXPECT_TRUE(log.progress.empty());
  if (c.existing) EXPECT_EQ(read_file(dest / "big"), "old");
  else EXPECT_FALSE(fs::exists(dest / "big"));
  EXPECT_EQ(read_file(src() / "big"), kBig);
  EXPECT_TRUE(leftover_temporaries(dest).empty());
  // The exact listing also catches a leftover whose name leftover_temporaries() would not
  // recognise.
  EXPECT_EQ(list_tree(dest), c.existing ? std::vector<std::string>{"big"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, CancelInsideFile,
                         ::testing::Values(InsideCase{"copy", false, false}, InsideCase{"copy_over", false, true},
                                           InsideCase{"move_across", true, false},
                                           InsideCase{"move_across_over", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transfer, PauseInsideALargeFileHoldsItUntilResume) {
  write_file(src() / "big", kBig);
  write_file(src() / "small", std::string(4096, 's'));
  auto steps = std::make_shared<std::atomic<int>>(0);
  auto handle = start_with_message_at_step(false, {src() / "big", src() / "small"}, dst(), 2, control::Pause{}, steps);
  // Messages of other kinds, such as Started, are passed over; the second WithinFile belongs to
  // the step in which the Pause was sent.
  for (int seen = 0; seen < 2;) {
    auto next = handle.progress.recv_timeout(qmtest::kWaitLimit);
    ASSERT_TRUE(next) << "no progress inside the file";
    if (std::holds_alternative<progress::WithinFile>(*next.value)) ++seen;
  }
  // Paused in the middle of the file: nothing more comes until Resume.
  auto none = handle.progress.recv_timeout(std::chrono::milliseconds(200));
  EXPECT_EQ(none.error, RecvError::Timeout) << "worker went on while paused";
  EXPECT_EQ(*steps, 2);
  // While the copy is under way, nothing stands under the final name.
  EXPECT_FALSE(fs::exists(dst() / "big"));
  handle.control.send(control::Resume{});
  auto log = drive(handle);
  ASSERT_TRUE(log.finished);
  EXPECT_EQ(log.finished->done, 2u);
  // The big file has 16 steps, but the hook runs only for those that end before the file does. The
  // small file adds none.
  EXPECT_EQ(*steps, 15);
  // Steps 3 to 15 of the big file, bytes growing step by step; the small
  // file ends in its first step and sends none.
  ASSERT_EQ(log.within.size(), 13u);
  // The loop above has already taken the messages of steps 1 and 2, so index 0 is step 3 with
  // 196608 bytes and index 12 is step 15 with 983040.
  for (size_t i = 0; i < log.within.size(); ++i) EXPECT_EQ(log.within[i].bytes_done, (i + 3) * kStep);
  EXPECT_EQ(read_file(dst() / "big"), kBig);
  // Progress adds up over the whole run: 1048576 + 4096 = 1052672 bytes.
  EXPECT_EQ(log.progress.back().bytes_done, kBig.size() + 4096);
}

TEST_F(Transfer, FilesEndingInTheirFirstStepSendNoInsideProgress) {
  // No step size is set here, so the default applies, and 100000 bytes must fit in it. With kStep
  // the file would need two steps and send a message. The empty file covers the lower end.
  make_tree(src(), {{"d/a", std::string(100000, 'a')}, {"d/b", "b"}, {"c", ""}});
  auto log = run(false, {src() / "d", src() / "c"});
  ASSERT_TRUE(log.finished);
  EXPECT_EQ(log.finished->done, 3u);
  EXPECT_TRUE(log.within.empty());
}

TEST_F(Transfer, DroppedHandleWhileAskingEndsTheWorker) {
  write_file(src() / "f", "new");
  write_file(dst() / "f", "old");
  // Optional, so that the handle can be destroyed in the middle of the test.
  std::optional<OperationHandle> handle = start_transfer_operation(false, {src() / "f"}, dst(), false);
  auto started = handle->progress.recv();
  auto conflict = handle->progress.recv();
  ASSERT_TRUE(conflict && std::holds_alternative<progress::Conflict>(*conflict));
  // The receiver is moved out first, or the reset would drop it too and the worker's last message
  // could not be read.
  Receiver<OpProgress> progress = std::move(handle->progress);
  handle.reset();  // drops the control sender
  auto last = progress.recv();
  ASSERT_TRUE(last);
  EXPECT_TRUE(std::holds_alternative<progress::Cancelled>(*last));
  // Nothing follows Cancelled, and the worker has dropped its end of the channel.
  EXPECT_FALSE(progress.recv());
  EXPECT_EQ(read_file(dst() / "f"), "old");
}

// ---------------------------------------------------------------------------
// Verification.

struct VerifyCase {
  const char* name;
  uint8_t language;
  bool corrupt;
  // Start of the label that marks a progress message as verification, in the language of the case;
  // the path follows it.
  const char* label_prefix;
  const char* failure;  // nullptr: no error expected
};

void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

class Verification : public Transfer, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(Verification, DetectsATargetChangedAfterCopying) {
  const auto& c = GetParam();
  make_tree(src(), {{"v/a", std::string(300000, 'a')}, {"v/b", "bbbb"}});
  // The link is copied, so it counts among the three files done, but it must not appear among the
  // verified labels.
  fs::create_symlink("a", src() / "v/link-not-verified");
  TransferHooks hooks;
  // The new content has the same length as "bbbb", so a comparison of sizes would miss it and only
  // the checksum can tell.
  if (c.corrupt) hooks.before_verify = [&] { write_file(dst() / "v/b", "bbbX"); };
  library_language = c.language;  // the fixture puts it back
  auto log = run(false, {src() / "v"}, {}, true, hooks);
  ASSERT_TRUE(log.finished);
  // A mismatch is reported as an error, but the file still counts as done.
  EXPECT_EQ(log.finished->done, 3u);
  std::vector<std::string> labels;
  for (const auto& p : log.progress)
    if (p.label.string().starts_with(c.label_prefix)) labels.push_back(p.label.string());
  // Sorted because the order in which a and b are verified is not part of what is tested.
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{c.label_prefix + (dst() / "v/a").string(),
                                              c.label_prefix + (dst() / "v/b").string()}));
  if (!c.failure) {
    EXPECT_TRUE(log.errors.empty()) << error_texts(log);
    EXPECT_EQ(log.finished->errors, 0u);
  } else {
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0].path, dst() / "v/b");
    EXPECT_EQ(log.errors[0].message, c.failure);
    EXPECT_EQ(log.finished->errors, 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Verification,
    ::testing::Values(
        VerifyCase{"clean", 1, false, "Verifying: ", nullptr},
        VerifyCase{"mismatch_en", 1, true, "Verifying: ",
                   "Verification failed: the SHA-256 checksum of the destination does not match the source's after "
                   "copying."},
        VerifyCase{"mismatch_fr", 0, true, "Verification : ",
                   "Verification echouee : l'empreinte SHA-256 de la destination ne correspond pas a celle de la "
                   "source apres copie."}),
    [](const auto& info) { return std::string(info.param.name); });

TransferHooks before_verify(std::function<void()> hook) {
  TransferHooks hooks;
  hooks.before_verify = std::move(hook);
  return hooks;
}

TEST_F(Transfer, VerificationThatCannotReadReportsAndCancelStillFinishes) {
  make_tree(src(), {{"a", "a"}, {"b", "b"}});
  auto handle = start_transfer_operation(false, {src() / "a", src() / "b"}, dst(), true,
                                         before_verify([&] { fs::remove(dst() / "a"); }));
  auto log = drive(handle);
  ASSERT_TRUE(log.finished);
  ASSERT_EQ(log.errors.size(), 1u);
  EXPECT_EQ(log.errors[0].path, dst() / "a");
  EXPECT_EQ(log.errors[0].message, "Could not verify: No such file or directory");

  // The hook of the first run removed a; with b gone too, the second run meets no conflict and
  // needs no answerer.
  fs::remove(dst() / "b");
  std::promise<Sender<OpControl>> control;
  auto control_ready = control.get_future().share();
  handle = start_transfer_operation(false, {src() / "a", src() / "b"}, dst(), true,
                                    before_verify([control_ready] { control_ready.get().send(control::Cancel{}); }));
  // The worker may already be waiting in the hook for this sender; it goes on once the value is
  // set.
  control.set_value(handle.control);
  log = drive(handle);
  ASSERT_TRUE(log.finished) << "a cancel during verification still ends with Finished";
  EXPECT_EQ(log.finished->done, 2u);
  // The cancel arrives before the first check, so no file gets as far as being verified.
  for (const auto& p : log.progress) EXPECT_FALSE(p.label.string().starts_with("Verifying"));
  EXPECT_EQ(read_file(dst() / "b"), "b");
}

// ---------------------------------------------------------------------------
// A refused file is named by the side that refused it: a read-only
// destination by the target, an unreadable source, or a source folder that
// keeps its file after a move, by the source.

struct RefusalCase {
  const char* name;
  bool is_move;
  const char* read_only;  // "src", "dst" or "file" (the source file unreadable)
  // Whether the error is expected to carry the path at the destination; otherwise it is the
  // source's.
  bool names_target;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusedSide : public Transfer, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedSide, TheErrorNamesThePathThatRefused) {
  const RefusalCase& c = GetParam();
  make_tree(src(), {{"big.bin", "content"}});
  const std::string_view which = c.read_only;
  // 0555 takes away the right to write to the folder, so no name can be added to dst or removed
  // from src.
  if (which == "dst") fs::permissions(dst(), fs::perms(0555));
  if (which == "src") fs::permissions(src(), fs::perms(0555));
  if (which == "file") fs::permissions(src() / "big.bin", fs::perms::none);
  RunLog log;
  {
    // Held only for the run; its scope closes before the modes are put back and the results
    // checked.
    trashtest::PermissionsApply perms;  // file modes apply to root too
    ASSERT_TRUE(perms.ok());
    log = run(c.is_move, {src() / "big.bin"});
  }
  // Both are restored whichever was changed, and before the first check that could end the test,
  // so the clean-up can delete the files.
  fs::permissions(dst(), fs::perms(0755));
  fs::permissions(src(), fs::perms(0755));
  ASSERT_TRUE(log.finished);
  ASSERT_EQ(log.errors.size(), 1u) << error_texts(log);
  // A failed rename reports the same error for either folder, so for a move the operation has to
  // find out for itself which side refused.
  EXPECT_EQ(log.errors[0].path, c.names_target ? dst() / "big.bin" : src() / "big.bin") << error_texts(log);
  EXPECT_EQ(log.errors[0].message, "Permission denied");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedSide,
    testing::Values(RefusalCase{"copy_into_read_only_folder", false, "dst", true},
                    RefusalCase{"move_into_read_only_folder", true, "dst", true},
                    RefusalCase{"copy_of_unreadable_file", false, "file", false},
                    RefusalCase{"move_out_of_read_only_folder", true, "src", false}),
    [](const auto& info) { return std::string(info.param.name); });
