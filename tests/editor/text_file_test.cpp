// Opening real files for editing and saving them back: sizes at the limit,
// unreadable paths, and saves that fail part-way leave the original intact.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include "editor/editor_state.h"
#include "editor/text_file.h"
#include "app_language.h"
#include "file_size_limit.h"
#include "peer_skip.h"
#include "sync_trace.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

// Runs the loading and saving of text files against real files in a temporary folder and checks
// what is left on disk. Loads are judged by the alternative the returned variant holds, saves by
// the bytes, mode, owner, inode and folder listing afterwards. LockedFolder and the file size
// limits make the system itself refuse new names or further bytes, so the failure paths run on
// real errors. The tests that go through an EditorState also check that path, disk stamp and flags
// move along with a save, or stay as they were when it fails.
std::vector<std::string> names_in_folder(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A folder that takes no new names: no write permission for a user, the
// immutable flag for root (who ignores permissions). The tests that need
// one are the only ones that catch a save written in place: where it
// cannot be made they skip, and under CI=true they fail.
class LockedFolder {
 public:
  // Locking may fail without a word, so a test has to ask locked() before it relies on a refusal.
  // Keep the object in a scope inside that of the temporary folder: the lock must be off before
  // the contents can be removed.
  explicit LockedFolder(fs::path folder) : folder_(std::move(folder)) { set(true); }
  ~LockedFolder() { set(false); }
  bool locked() const { return locked_; }

 private:
  void set(bool on) {
    // A lock that was never taken changed nothing, so there is nothing to undo.
    if (!on && !locked_) return;
    if (::geteuid() != 0) {
      // The trailing "&& on" makes the result false after an unlock, even when chmod succeeds.
      // Mode 0555 still allows listing and opening what is inside; only adding, renaming and
      // removing names is refused.
      locked_ = ::chmod(folder_.c_str(), on ? 0555 : 0700) == 0 && on;
      return;
    }
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_CLOEXEC);  // a folder, or a single file
    int flags = 0;
    bool ok = false;
    // The flags are read first so that only the immutable bit changes and the others are written
    // back as they were. A file system without these flags fails here, ok stays false and the test
    // sees an unlocked folder.
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) ::close(fd);
    locked_ = on && ok;
  }
  fs::path folder_;
  bool locked_ = false;
};

TEST(TextFileLoad, SizeLimitIsInclusive) {
  qmtest::TempDir dir;
  // One file of exactly the limit and one a single byte longer pin the comparison: an off-by-one
  // in either direction fails one of the two halves.
  qmtest::write_file(dir / "limit.txt", std::string(kEditLimitBytes, 'a'));
  qmtest::write_file(dir / "over.txt", std::string(kEditLimitBytes + 1, 'a'));
  const TextFileLoad at = decode_text_file(dir / "limit.txt");
  ASSERT_TRUE(std::holds_alternative<TextLoaded>(at));
  EXPECT_EQ(std::get<TextLoaded>(at).decoded.text.size(), kEditLimitBytes);
  EXPECT_EQ(std::get<TextLoaded>(at).stamp.size, kEditLimitBytes);
  const TextFileLoad over = decode_text_file(dir / "over.txt");
  ASSERT_TRUE(std::holds_alternative<TextTooLarge>(over));
  EXPECT_EQ(std::get<TextTooLarge>(over).size, kEditLimitBytes + 1);
}

TEST(TextFileLoad, KindsOfRealFiles) {
  qmtest::TempDir dir;
  // The byte E9 followed by a carriage return is not valid UTF-8, so the file has to be taken as
  // Windows-1252. In memory the é becomes the two bytes C3 A9 and the CRLF a single line feed.
  qmtest::write_file(dir / "latin.txt", "caf\xE9\r\n");
  // The explicit length keeps the two zero bytes; built from the bare literal, the string would
  // end after "PK".
  qmtest::write_file(dir / "bin.dat", std::string("PK\0\0", 4));
  const TextFileLoad latin = decode_text_file(dir / "latin.txt");
  ASSERT_TRUE(std::holds_alternative<TextLoaded>(latin));
  EXPECT_EQ(std::get<TextLoaded>(latin).decoded.text, "caf\xC3\xA9\n");
  EXPECT_EQ(std::get<TextLoaded>(latin).decoded.encoding, TextEncoding::Windows1252);
  EXPECT_TRUE(std::holds_alternative<TextBinary>(decode_text_file(dir / "bin.dat")));
}

TEST(TextFileLoad, UnreadablePathsGiveAnErrorWithTheSystemText) {
  qmtest::TempDir dir;
  fs::create_directory(dir / "folder");
  // Nobody ever opens the writing end, so a plain blocking open for reading would wait forever.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const fs::path paths[] = {dir / "missing.txt", dir / "folder", dir / "pipe"};
  for (const fs::path& p : paths) {
    const TextFileLoad load = decode_text_file(p);  // a pipe must not hang
    ASSERT_TRUE(std::holds_alternative<TextLoadError>(load)) << p;
    EXPECT_NE(std::get<TextLoadError>(load).message.find(p.string()), std::string::npos);
  }
  EXPECT_NE(std::get<TextLoadError>(decode_text_file(dir / "missing.txt")).message.find(std::strerror(ENOENT)),
            std::string::npos);
}

TEST(TextFileSave, TemporaryName) {
  EXPECT_EQ(atomic_save_temp_path("/d/notes.txt"),
            fs::path("/d/.notes.txt.quillmoor-tmp-" + std::to_string(::getpid())));
  // A bare file name has an empty parent path; the temporary must then be placed in "." and still
  // sit beside its target, because a rename is atomic only within one file system.
  EXPECT_EQ(atomic_save_temp_path("notes.txt").parent_path(), fs::path("."));
}

TEST(TextFileSave, ReplacesContentKeepsModeAndLeavesNoTemporary) {
  qmtest::TempDir dir;
  const fs::path file = dir / "notes.txt";
  qmtest::write_file(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(save_text_atomically(file, "new content").has_value());
  EXPECT_EQ(qmtest::read_file(file), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries and keeps the permissions with the
  // setuid, setgid and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in_folder(dir.path()), std::vector<std::string>{"notes.txt"});
}

TEST(TextFileSave, TheLeftoverOfAKilledSaveGoesAndErrorsNameTheFile) {
  qmtest::TempDir dir;
  const fs::path file = dir / "notes.txt";
  qmtest::write_file(file, "old");
  // The child exists only to supply a process number that belonged to a real process and is now
  // free. waitpid is needed for that: until it is reaped, an ended child still counts as existing.
  const pid_t gone = ::fork();
  // _exit leaves without running the exit handlers or flushing the buffers the child copied from
  // the test process.
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const fs::path leftover = dir / (".notes.txt.quillmoor-tmp-" + std::to_string(gone));
  qmtest::write_file(leftover, "half of a killed save");
  // The parent of the test process is still running, so a temporary bearing its number may belong
  // to a save in progress and must survive the cleanup.
  const fs::path live = dir / (".notes.txt.quillmoor-tmp-" + std::to_string(::getppid()));
  qmtest::write_file(live, "a save in progress elsewhere");
  ASSERT_TRUE(save_text_atomically(file, "new").has_value());
  EXPECT_EQ(qmtest::read_file(file), "new");
  // The live temporary comes first because the names are sorted by byte and a dot sorts before a
  // letter.
  EXPECT_EQ(names_in_folder(dir.path()), (std::vector<std::string>{live.filename().string(), "notes.txt"}));

  fs::remove(live);
  fs::create_directory(dir / "taken.txt");  // the rename cannot replace a folder
  const auto refused = save_text_atomically(dir / "taken.txt", "x");
  ASSERT_FALSE(refused.has_value());
  // The message has to start with the path the user chose. The system call that failed worked on
  // the temporary as well, and that name must not leak into the text.
  EXPECT_TRUE(refused.error().starts_with((dir / "taken.txt").string() + ": ")) << refused.error();
  EXPECT_EQ(refused.error().find("quillmoor-tmp"), std::string::npos) << refused.error();
}

TEST(TextFileSave, ThroughASymbolicLinkTheLinkStays) {
  qmtest::TempDir dir;
  fs::create_directory(dir / "real");
  qmtest::write_file(dir / "real" / "target.txt", "old");
  // The link target is relative to the link's own folder. A rename onto link.txt itself would
  // replace the link with a plain file and leave target.txt old, which the checks below would both
  // show.
  fs::create_symlink("real/target.txt", dir / "link.txt");
  ASSERT_TRUE(save_text_atomically(dir / "link.txt", "via link").has_value());
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(qmtest::read_file(dir / "real" / "target.txt"), "via link");
}

TEST(TextFileSave, APlantedLinkAtTheTemporaryNameIsNotFollowed) {
  qmtest::TempDir dir;
  const fs::path file = dir / "notes.txt";
  qmtest::write_file(file, "old");
  qmtest::write_file(dir / "victim", "keep me");
  // Opening the temporary name through this link would truncate and fill "victim". The save must
  // still succeed, so it cannot just give up because the name is taken.
  fs::create_symlink(dir / "victim", atomic_save_temp_path(file));
  ASSERT_TRUE(save_text_atomically(file, "new").has_value());
  EXPECT_EQ(qmtest::read_file(dir / "victim"), "keep me");
  EXPECT_EQ(qmtest::read_file(file), "new");
}

TEST(TextFileSave, TheNewContentIsOnDiskBeforeItTakesTheName) {
  qmtest::TempDir dir;
  const fs::path file = dir / "notes.txt";
  qmtest::write_file(file, "original");
  std::vector<opstest::SyncEvent> events;
  {
    // The trace lives only around the save, and its events are copied out before it ends. The
    // order matters because a rename that reaches the disk before the data could leave the name on
    // an empty or partial file after a crash.
    opstest::SyncTrace trace;
    ASSERT_TRUE(save_text_atomically(file, "replacement").has_value());
    events = trace.events();
  }
  EXPECT_EQ(qmtest::read_file(file), "replacement");
  opstest::expect_durable_commit(events, file);
}

TEST(TextFileSave, ReadOnlyFolderLeavesTheOriginalIntact) {
  qmtest::TempDir dir;
  const fs::path file = dir / "notes.txt";
  qmtest::write_file(file, "original");
  {
    // The file itself stays writable, only new names are refused. A save that wrote straight into
    // notes.txt would therefore succeed here and be caught by the check for an error.
    LockedFolder locked(dir.path());
    if (!locked.locked()) QM_SKIP_WITHOUT_PEER("cannot make a folder refuse new names here");
    const auto saved = save_text_atomically(file, "replacement");
    ASSERT_FALSE(saved.has_value());
    EXPECT_FALSE(saved.error().empty());
  }
  EXPECT_EQ(qmtest::read_file(file), "original");
  EXPECT_EQ(names_in_folder(dir.path()), std::vector<std::string>{"notes.txt"});
}

TEST(TextFileSave, AWriteThatRunsOutOfSpaceLeavesTheOriginalIntact) {
  qmtest::TempDir dir;
  const fs::path file = dir / "notes.txt";
  qmtest::write_file(file, "original");
  // A file size limit fails the write the way a full disk does.
  struct rlimit saved_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  // Going over the limit also raises SIGXFSZ, whose default action ends the process; ignored, it
  // lets write report EFBIG instead.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved_limit;
  // Only the soft limit is lowered, so the process may raise it again without privileges. Of the
  // 100000 bytes at most 4096 fit, which makes the write fail part-way and not at its start.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto saved = save_text_atomically(file, std::string(100000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved_limit);
  // Limit and handler are put back before the first assertion on the result, since a failed ASSERT
  // returns at once and would leave later tests under the small limit.
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(saved.has_value());
  EXPECT_NE(saved.error().find(std::strerror(EFBIG)), std::string::npos) << saved.error();
  EXPECT_EQ(qmtest::read_file(file), "original");
  EXPECT_EQ(names_in_folder(dir.path()), std::vector<std::string>{"notes.txt"});
}

TEST(TextFileSave, EveryEncodingRoundTripsThroughARealFile) {
  qmtest::TempDir dir;
  // The samples are UTF-8 with a mark and CRLF, UTF-16 little-endian with LF, UTF-16 big-endian
  // with a lone CR, Windows-1252, plain LF, and two emoji with no final break. Explicit lengths
  // keep the zero bytes, and literals are split after a hex escape where the next letter would be
  // read as another hex digit.
  const std::string files[] = {
      "\xEF\xBB\xBF" "a\r\nb\r\n", std::string("\xFF\xFE" "a\0\n\0", 6), std::string("\xFE\xFF\0a\0\r", 6),
      "caf\xE9\n", "lf\nonly\n", "\xF0\x9F\x98\x80\xF0\x9F\x91\x8D"};
  int n = 0;
  for (const std::string& bytes : files) {
    const fs::path p = dir / ("f" + std::to_string(n++));
    qmtest::write_file(p, bytes);
    const TextFileLoad load = decode_text_file(p);
    ASSERT_TRUE(std::holds_alternative<TextLoaded>(load));
    const DecodedText& d = std::get<TextLoaded>(load).decoded;
    // The decoded object serves twice: its text is the content, and the object itself tells the
    // encoder which encoding, mark and line break to write.
    ASSERT_TRUE(save_text_atomically(p, encode_text_for_save(d.text, d)).has_value());
    EXPECT_EQ(qmtest::read_file(p), bytes) << p;
  }
}

TEST(TextFileSave, MixedBreaksAreWrittenInTheChosenStyle) {
  qmtest::TempDir dir;
  const fs::path p = dir / "mixed.txt";
  qmtest::write_file(p, "a\r\nb\r\nc\n");
  const TextFileLoad load = decode_text_file(p);
  ASSERT_TRUE(std::holds_alternative<TextLoaded>(load));
  const DecodedText& d = std::get<TextLoaded>(load).decoded;
  EXPECT_TRUE(d.mixed);
  ASSERT_TRUE(save_text_atomically(p, encode_text_for_save(d.text, d)).has_value());
  // The lone LF after "c" comes out as CRLF, so a file with mixed breaks does not return byte for
  // byte as the others do.
  EXPECT_EQ(qmtest::read_file(p), "a\r\nb\r\nc\r\n");
}

using qmtest::SmallFileSizeLimit;

// Uses EXPECT because an ASSERT may only stand in a function returning void. After a failed open
// the caller gets an empty state, so the test goes on and fails in its own checks. A note makes
// the document read-only.
EditorState opened_for_save_as(const fs::path& file, std::optional<std::string> note = std::nullopt) {
  auto state = open_editor_state({file, file.filename().string(), file.parent_path().string(), std::move(note)});
  EXPECT_TRUE(state.has_value());
  return state ? std::move(*state) : EditorState{};
}

TEST(EditorSaveAs, WritesTheLoadedFormAndTheDocumentBecomesThatFile) {
  qmtest::ScopedAppLanguage english(1);
  qmtest::TempDir dir;
  const fs::path from = dir / "copy-from-archive.txt";
  qmtest::write_file(from, std::string("\xFF\xFE" "a\0\r\0\n\0", 8));
  EditorState state = opened_for_save_as(from, "file opened from an archive");
  ASSERT_TRUE(state.read_only);
  state.text = "ab\n";
  state.modified = true;
  fs::create_directory(dir / "out");
  const fs::path chosen = dir / "out" / "mine.txt";
  ASSERT_TRUE(save_editor_state_as(state, chosen));
  // The mark takes 2 bytes, "ab" 4 and the CRLF 4, which makes 10: the encoding and line break of
  // the loaded file carry over to the new one.
  EXPECT_EQ(qmtest::read_file(chosen), std::string("\xFF\xFE" "a\0b\0\r\0\n\0", 10));
  EXPECT_EQ(qmtest::read_file(from), std::string("\xFF\xFE" "a\0\r\0\n\0", 8));
  EXPECT_EQ(state.path, chosen);
  EXPECT_EQ(state.file_name, "mine.txt");
  EXPECT_EQ(state.folder_label, (dir / "out").string());
  EXPECT_FALSE(state.read_only);
  EXPECT_FALSE(state.read_only_reason);
  EXPECT_FALSE(state.modified);
  EXPECT_EQ(state.status_note, "saved under a new name");
  EXPECT_EQ(state.loaded->encoding, TextEncoding::Utf16Le);
  EXPECT_EQ(state.disk.size, 10u);
  // Now an ordinary editable document of the new file.
  state.text = "abc\n";
  // Without leave to overwrite, this only succeeds if the recorded stamp is that of the new file.
  // The size grows by one UTF-16 unit, from 10 to 12 bytes.
  ASSERT_EQ(*save_editor_state(state, false), EditorSaveOutcome::Saved);
  EXPECT_EQ(qmtest::read_file(chosen).size(), 12u);
}

TEST(EditorSaveAs, WhereNoTemporaryCanBeMadeTheChosenFileIsWrittenInPlace) {
  qmtest::TempDir dir;
  qmtest::write_file(dir / "source.txt", "x\n");
  const struct {
    std::string before, text, after;
  } cases[] = {
      {"a much longer original content\n", "short\n", "short\n"},
      {"tiny\n", "a longer replacement text\n", "a longer replacement text\n"},
  };
  for (const auto& c : cases) {
    fs::create_directories(dir / "locked");
    const fs::path chosen = dir / "locked" / "existing.txt";
    qmtest::write_file(chosen, c.before);
    EditorState state = opened_for_save_as(dir / "source.txt");
    state.text = c.text;
    {
      LockedFolder locked(dir / "locked");
      if (!locked.locked()) QM_SKIP_WITHOUT_PEER("cannot make a folder refuse new names here");
      // Proves that the atomic way really is closed here, so the success that follows can only
      // come from writing in place.
      ASSERT_FALSE(save_text_atomically(chosen, c.text));
      auto saved = save_editor_state_as(state, chosen);
      ASSERT_TRUE(saved) << saved.error();
    }
    EXPECT_EQ(qmtest::read_file(chosen), c.after);
    EXPECT_EQ(names_in_folder(dir / "locked"), std::vector<std::string>{"existing.txt"});
    EXPECT_EQ(state.path, chosen);
    fs::remove_all(dir / "locked");
  }
}

TEST(EditorSaveAs, WhenBothWritesFailTheChosenFileIsNeitherTruncatedNorChanged) {
  qmtest::TempDir dir;
  qmtest::write_file(dir / "source.txt", "x\n");
  fs::create_directories(dir / "locked");
  const fs::path chosen = dir / "locked" / "keep.txt";
  // 3000 bytes lie below the 4096 limit, so the old content can be put back while the limit is
  // still in force; the 100000 new bytes cannot fit.
  const std::string original(3000, 'k');
  qmtest::write_file(chosen, original);
  EditorState state = opened_for_save_as(dir / "source.txt");
  state.text = std::string(100000, 'n');
  state.modified = true;
  // A default std::expected holds success, so the check after the block only passes if the call
  // stored an error. The limit and the lock are both lifted before anything is compared.
  std::expected<void, std::string> saved;
  {
    LockedFolder locked(dir / "locked");
    if (!locked.locked()) QM_SKIP_WITHOUT_PEER("cannot make a folder refuse new names here");
    SmallFileSizeLimit limit(4096);
    saved = save_editor_state_as(state, chosen);
  }
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find(chosen.string()), std::string::npos) << saved.error();
  EXPECT_EQ(qmtest::read_file(chosen), original);
  EXPECT_EQ(state.path, dir / "source.txt");
  EXPECT_TRUE(state.modified);
  EXPECT_FALSE(state.status_note);
  // The same write in place, out of space part-way, puts the old bytes back.
  {
    SmallFileSizeLimit limit(4096);
    EXPECT_FALSE(write_file_in_place(chosen, std::string(100000, 'n')));
  }
  EXPECT_EQ(qmtest::read_file(chosen), original);
}

TEST(EditorReadOnly, RemoveAttributeGivesTheWritePermissionBack) {
  qmtest::ScopedAppLanguage english(1);
  qmtest::TempDir dir;
  const fs::path file = dir / "locked.txt";
  qmtest::write_file(file, "text\n");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  EditorState state = opened_for_save_as(file);
  // This is expected for root too, who could write the file regardless, so the state has to follow
  // the permission bits.
  ASSERT_TRUE(state.read_only);
  EXPECT_EQ(state.read_only_reason, "read-only attribute (R)");
  state.text = "changed\n";
  EXPECT_EQ(*save_editor_state(state, false), EditorSaveOutcome::NotApplicable);
  ASSERT_TRUE(remove_editor_read_only(state));
  EXPECT_FALSE(state.read_only);
  EXPECT_FALSE(state.read_only_reason);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);  // only the owner's write bit was added
  EXPECT_EQ(*save_editor_state(state, false), EditorSaveOutcome::Saved);
  EXPECT_EQ(qmtest::read_file(file), "changed\n");
  // A document that is not read-only has nothing to remove.
  EXPECT_FALSE(remove_editor_read_only(state));
}

TEST(EditorReadOnly, AnAttributeThatCannotBeChangedChangesNothing) {
  qmtest::TempDir dir;
  const fs::path file = dir / "fixed.txt";
  qmtest::write_file(file, "text\n");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  EditorState state = opened_for_save_as(file);
  ASSERT_TRUE(state.read_only);
  // Another user's file for a user; the immutable flag for root.
  if (::geteuid() == 0) {
    // An owner may always change the mode of their own file, so only the immutable flag makes
    // chmod fail here. It comes off at the end of this branch, before the temporary folder is
    // removed.
    LockedFolder immutable(file);
    if (!immutable.locked()) GTEST_SKIP() << "cannot set the immutable flag here";
    EXPECT_FALSE(remove_editor_read_only(state));
  } else {
    GTEST_SKIP() << "needs a file of another user";
  }
  EXPECT_TRUE(state.read_only);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

}  // namespace
}  // namespace quillmoor

namespace quillmoor {
namespace {

// A save keeps what the file was: its owner and group (root saving another
// user's file), its mode, and its other hard links, which see the new text.
TEST(TextFileSave, KeepsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  qmtest::TempDir dir;
  const fs::path file = dir / "theirs.txt";
  qmtest::write_file(file, "old");
  // The numbers need no accounts behind them, and they differ so that a swapped owner and group
  // would show.
  ASSERT_EQ(::chown(file.c_str(), 4321, 8765), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
  ASSERT_TRUE(save_text_atomically(file, "new").has_value());
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(qmtest::read_file(file), "new");
  EXPECT_EQ(names_in_folder(dir.path()), std::vector<std::string>{"theirs.txt"});
}

TEST(TextFileSave, HardLinksStayOneFile) {
  qmtest::TempDir dir;
  const fs::path file = dir / "a.txt";
  qmtest::write_file(file, "a long old text that is longer than the new one");
  fs::create_hard_link(file, dir / "b.txt");
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  // The short text shows whether the old tail is cut off, the long one whether the file grows.
  // Both are read back through the second name as well.
  for (const std::string text : {"short", "and now a text longer than all that came before it"}) {
    ASSERT_TRUE(save_text_atomically(file, text).has_value());
    EXPECT_EQ(qmtest::read_file(dir / "b.txt"), text);
    EXPECT_EQ(qmtest::read_file(file), text);
  }
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // A rename would put a new inode under a.txt and leave b.txt with the old text. The same inode
  // and a link count of 2 show that the existing file was written into.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(names_in_folder(dir.path()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

}  // namespace
}  // namespace quillmoor
