/*
 * Runs the file actions against real temporary folders, from a typed name or a selection to the
 * disk, the journal and the operations queue. Creating and renaming take effect at once and are
 * journaled when they succeed, while deleting, pasting and zipping add an operation to the queue
 * that drain() waits for. Messages, focus and edit requests land in Sink, which the fixture hands
 * to the actions with the queue and the journal through env. YesServer answers for a remote
 * backend and records requests, and the file chooser is replaced by a shell script placed first in
 * PATH.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "actions/clipboard.h"
#include "actions/file_actions.h"
#include "actions/system_dialogs.h"
#include "dialog_answer.h"
#include "text/lang.h"
#include "quillops/rename_noreplace.h"
#include "temp_dir.h"
#include "app_language.h"
#include "global_state.h"
#include "wait.h"
#include "actions/zip_selection.h"
#include "queue/operations_frame.h"
#include "remote/remote_names.h"

using qmtest::TempDir;

namespace quillmoor {
namespace {

struct Sink : FileActionSink {
  std::vector<std::pair<std::string, std::string>> errors;
  std::vector<std::string> statuses;
  std::vector<fs::path> focused;
  std::vector<fs::path> edited;
  void report_error(std::string title, std::string text) override { errors.emplace_back(title, text); }
  void set_status(std::string text) override { statuses.push_back(text); }
  void focus_entry(PaneSide, const fs::path& p) override { focused.push_back(p); }
  void start_edit_file(PaneSide, const fs::path& p) override { edited.push_back(p); }
};

// A missing file reads as an empty string, so a match with non-empty text also proves that the
// file is there.
std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// env is built from queue, journal and sink, so it is declared after them: members are initialized
// in declaration order. Language 1 gives the English texts that the tests compare.
struct FileActions : ::testing::Test {
  TempDir dir;
  OperationsQueue queue;
  Journal journal;
  Sink sink;
  FileActionEnv env{queue, journal, sink, false, false, {}};
  qmtest::ScopedAppLanguage language_{1};
  void write(const char* rel, const char* text) { std::ofstream(dir / rel) << text; }
  // Each poll calls drain_operations itself with the queue and the journal, until it reports
  // nothing unfinished. A test must call this before it looks for the effect of a queued operation
  // on disk.
  void drain() {
    EXPECT_TRUE(qmtest::eventually([&] { return !drain_operations(queue, journal).drained.has_unfinished; }))
        << "the queued operations never finished";
  }
};

TEST_F(FileActions, CreateFolderAndFileNeverReplace) {
  write("taken", "keep me");
  Tab tab(dir.path());
  create_folder_outcome(tab, PaneSide::Left, "  fresh  ", env);
  EXPECT_TRUE(fs::is_directory(dir / "fresh"));
  ASSERT_EQ(journal.entries.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<journal_action::NewFolder>(journal.entries[0].action));
  EXPECT_EQ(sink.focused.back(), dir / "fresh");

  // taken is a file, and its name is refused for a folder as well as for a file; the two refusals
  // leave the journal as it was, so the next success makes the second entry.
  create_folder_outcome(tab, PaneSide::Left, "taken", env);
  ASSERT_EQ(sink.errors.size(), 1u);
  EXPECT_EQ(sink.errors[0].first, "Cannot create folder");
  create_file_outcome(tab, PaneSide::Left, "taken", false, env);
  ASSERT_EQ(sink.errors.size(), 2u);
  EXPECT_EQ(sink.errors[1].first, "Cannot create file");
  EXPECT_EQ(read(dir / "taken"), "keep me");

  create_file_outcome(tab, PaneSide::Left, "new.txt", true, env);
  EXPECT_TRUE(fs::is_regular_file(dir / "new.txt"));
  EXPECT_EQ(sink.edited, std::vector<fs::path>{dir / "new.txt"});
  EXPECT_EQ(journal.entries.size(), 2u);

  create_folder_outcome(tab, PaneSide::Left, "   ", env);  // blank: nothing, no message
  EXPECT_EQ(sink.errors.size(), 2u);
  EXPECT_EQ(journal.entries.size(), 2u);
}

// The trim works on characters, not bytes: U+00A0 is C2 A0 in UTF-8, so cutting single A0 bytes
// would damage the name that starts and ends with a lone one.
TEST_F(FileActions, NameOutcomesTrimUnicodeWhiteSpaceAndKeepOtherBytes) {
  // typed name -> the entry's name on disk
  const std::pair<std::string, std::string> cases[] = {
      {"nbsp\u00A0", "nbsp"},
      {"\u3000ideo\u2003", "ideo"},
      {"\u202Fnarrow\u205F\u1680", "narrow"},
      {"\u2028lines\u2029\u0085", "lines"},
      {"\u2000\u200Aem\u2009 ", "em"},
      {" caf\xE9\u00A0", "caf\xE9"},          // Latin-1 bytes stay as they are
      {"\xA0lone\xA0", "\xA0lone\xA0"},     // a lone 0xA0 byte is part of the name
      {"in\u00A0side", "in\u00A0side"},
  };
  int n = 0;
  for (const auto& [typed, stored] : cases) {
    // Both paths share one number: n is raised only in the second initializer, which runs after
    // the first, giving 0/d and 0/f, then 1/d and 1/f. Separate folders let the same name be used
    // for a folder and for a file.
    const fs::path folders = dir / std::to_string(n) / "d", files = dir / std::to_string(n++) / "f";
    fs::create_directories(folders);
    fs::create_directories(files);
    Tab in_folders(folders), in_files(files);
    create_folder_outcome(in_folders, PaneSide::Left, typed, env);
    EXPECT_TRUE(fs::is_directory(folders / stored)) << typed;
    create_file_outcome(in_files, PaneSide::Left, typed, false, env);
    EXPECT_TRUE(fs::is_regular_file(files / stored)) << typed;
    std::string retyped = typed;  // the same blanks around another name
    // The 2 goes right after the part that is kept, so the blanks stay outside it: nbsp and U+00A0
    // become nbsp2 and U+00A0, which must be stored as nbsp2.
    retyped.insert(typed.find(stored) + stored.size(), "2");
    rename_outcome(in_folders, PaneSide::Left, folders / stored, retyped, env);
    EXPECT_TRUE(fs::is_directory(folders / (stored + "2"))) << typed;
  }
  Tab tab(dir.path());
  EXPECT_TRUE(sink.errors.empty());
  create_folder_outcome(tab, PaneSide::Left, "\u00A0\u3000\t", env);  // blank in Unicode: nothing
  // A folder, a file and a rename for each of the eight cases make 24 entries; the blank name adds
  // none.
  EXPECT_EQ(journal.entries.size(), 3 * std::size(cases));
}

TEST_F(FileActions, RenameRefusesToReplaceAndAcceptsCaseChange) {
  write("a.txt", "A");
  write("b.txt", "B");
  Tab tab(dir.path());
  // b.txt exists, so the rename is refused and both contents stay. A.txt differs from the old name
  // only in case and is accepted; it alone reaches the journal.
  rename_outcome(tab, PaneSide::Left, dir / "a.txt", "b.txt", env);
  ASSERT_EQ(sink.errors.size(), 1u);
  EXPECT_EQ(sink.errors[0].first, "Cannot rename");
  EXPECT_EQ(read(dir / "a.txt"), "A");
  EXPECT_EQ(read(dir / "b.txt"), "B");
  rename_outcome(tab, PaneSide::Left, dir / "a.txt", "A.txt", env);
  EXPECT_EQ(read(dir / "A.txt"), "A");
  ASSERT_EQ(journal.entries.size(), 1u);
  EXPECT_EQ(std::get<journal_action::Rename>(journal.entries[0].action).to, dir / "A.txt");
}

// A server that says yes to every new folder and rename, as rclone's SFTP
// does for a name already there; it records what it was asked.
struct YesServer : RemoteBackend {
  // Only make_dir and rename are recorded; removals and transfers succeed without a trace, so an
  // empty list speaks for those two requests alone.
  std::vector<std::string> asked;
  std::expected<std::vector<RemoteEntry>, std::string> list(const std::string&) override {
    return std::vector<RemoteEntry>{{"mine.txt", 1, std::nullopt, false}, {"taken.txt", 1, std::nullopt, false},
                                    {"sub", 0, std::nullopt, true}};
  }
  std::expected<void, std::string> make_dir(const std::string& p) override { return asked.push_back("mkdir " + p), Ok(); }
  std::expected<void, std::string> remove_file(const std::string&) override { return {}; }
  std::expected<void, std::string> remove_dir(const std::string&) override { return {}; }
  std::expected<void, std::string> rename(const std::string& a, const std::string& b) override {
    return asked.push_back("rename " + a + " " + b), Ok();
  }
  TransferResult download(const std::string&, const fs::path&, const ByteCounter&, const SharedJobControl&) override {
    return transfer::Done{};
  }
  TransferResult upload(const fs::path&, const std::string&, const ByteCounter&, const SharedJobControl&) override {
    return transfer::Done{};
  }
  std::expected<void, std::string> remove_recursive(const std::string&, bool) override { return {}; }
  static std::expected<void, std::string> Ok() { return {}; }
};

// A name the server folder's listing shows is never asked for again: the
// refusal names it on the server, in the back-ends' own words.
TEST_F(FileActions, NamesTheServerListingShowsAreRefusedWithTheServersPath) {
  RemoteConnection connection;
  connection.host = "127.0.0.1";
  auto server = std::make_unique<YesServer>();
  // The session takes over the unique_ptr, so this plain pointer is kept to read the record; it is
  // valid as long as the tab holds the server.
  YesServer* asked = server.get();
  // Server entries carry this prefix in the tab. It is taken off again before the server is asked:
  // prefix / mine.txt goes out as /mine.txt.
  const fs::path prefix = remote_location_prefix(connection);
  Tab tab = Tab::new_remote(RemoteSession{connection, prefix, std::move(server)});
  ASSERT_EQ(tab.entries.size(), 3u) << tab.error.value_or("");
  for (const char* name : {"taken.txt", "sub"}) {
    SCOPED_TRACE(name);
    sink.errors.clear();
    rename_outcome(tab, PaneSide::Left, prefix / "mine.txt", name, env);
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0].first, "Cannot rename");
    EXPECT_EQ(sink.errors[0].second, name_taken_text(std::string("/") + name));
    sink.errors.clear();
    create_folder_outcome(tab, PaneSide::Left, name, env);
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0].first, "Cannot create folder");
    EXPECT_EQ(sink.errors[0].second, name_taken_text(std::string("/") + name));
  }
  // googletest evaluates the streamed text only on failure, so front() is not called on the empty
  // list.
  EXPECT_TRUE(asked->asked.empty()) << asked->asked.front();
  // Free names still reach the server.
  sink.errors.clear();
  rename_outcome(tab, PaneSide::Left, prefix / "mine.txt", "free.txt", env);
  create_folder_outcome(tab, PaneSide::Left, "new", env);
  EXPECT_TRUE(sink.errors.empty());
  EXPECT_EQ(asked->asked, (std::vector<std::string>{"rename /mine.txt /free.txt", "mkdir /new"}));
}

// What a user may type into a name field that would leave the folder shown:
// each is refused and nothing is made anywhere, locally or on a server.
TEST_F(FileActions, TypedNamesThatLeaveTheFolderAreRefused) {
  // Two levels down, so that ../x would land in p and ../../x in dir, where the checks below look
  // for them.
  const fs::path inner = dir / "p" / "inner";
  // a must exist, or a/b could fail for want of a parent instead of being refused as a name.
  fs::create_directories(inner / "a");
  write("p/inner/mine.txt", "mine");
  // Joining a path with an absolute one yields the absolute one, so without a refusal this name
  // would leave inner altogether.
  const std::string absolute = (dir / "abs").string();
  const std::string refused[] = {"..", "../x", "a/b", absolute, "./x", ".", " ../x ", "a/", "../../x"};
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    Tab tab(inner);
    sink.errors.clear();
    create_folder_outcome(tab, PaneSide::Left, name, env);
    create_file_outcome(tab, PaneSide::Left, name, false, env);
    rename_outcome(tab, PaneSide::Left, inner / "mine.txt", name, env);
    ASSERT_EQ(sink.errors.size(), 3u);
    EXPECT_EQ(sink.errors[0].first, "Cannot create folder");
    EXPECT_EQ(sink.errors[1].first, "Cannot create file");
    EXPECT_EQ(sink.errors[2].first, "Cannot rename");
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(dir / "p" / "x"));
    EXPECT_FALSE(fs::exists(dir / "abs"));
    EXPECT_FALSE(fs::exists(inner / "a" / "b"));
    EXPECT_TRUE(fs::is_empty(inner / "a"));
    EXPECT_EQ(read(inner / "mine.txt"), "mine");
  }
  EXPECT_TRUE(journal.entries.empty());
  // Dots and blanks that keep the entry in its folder are names like any other.
  const std::pair<const char*, const char*> kept[] = {
      {"...", "..."}, {".hidden", ".hidden"}, {"dot.", "dot."}, {" .lead", ".lead"}, {"..x", "..x"},
      {"x..", "x.."}, {"back\\slash", "back\\slash"}, {"latin\xE9", "latin\xE9"}};
  for (const auto& [typed, stored] : kept) {
    SCOPED_TRACE(typed);
    const fs::path folders = inner / "f", files = inner / "g";
    fs::create_directories(folders);
    fs::create_directories(files);
    Tab in_folders(folders), in_files(files);
    sink.errors.clear();
    create_folder_outcome(in_folders, PaneSide::Left, typed, env);
    create_file_outcome(in_files, PaneSide::Left, typed, false, env);
    EXPECT_TRUE(sink.errors.empty()) << (sink.errors.empty() ? "" : sink.errors[0].second);
    EXPECT_TRUE(fs::is_directory(folders / stored));
    EXPECT_TRUE(fs::is_regular_file(files / stored));
  }

  // A server tab: the server is never asked.
  RemoteConnection connection;
  connection.host = "127.0.0.1";
  auto server = std::make_unique<YesServer>();
  YesServer* asked = server.get();
  const fs::path prefix = remote_location_prefix(connection);
  Tab remote = Tab::new_remote(RemoteSession{connection, prefix, std::move(server)});
  ASSERT_EQ(remote.entries.size(), 3u) << remote.error.value_or("");
  // A backslash is an ordinary character in a local name, as back\slash above shows, but a name
  // holding one is refused for a server tab.
  for (const char* name : {"..", "../x", "a/b", "sub\\x", "/x"}) {
    SCOPED_TRACE(name);
    sink.errors.clear();
    create_folder_outcome(remote, PaneSide::Left, name, env);
    rename_outcome(remote, PaneSide::Left, prefix / "mine.txt", name, env);
    ASSERT_EQ(sink.errors.size(), 2u);
    EXPECT_EQ(sink.errors[0].first, "Cannot create folder");
    EXPECT_EQ(sink.errors[1].first, "Cannot rename");
  }
  EXPECT_TRUE(asked->asked.empty()) << asked->asked.front();
}

TEST_F(FileActions, BatchRenameWithFailingMiddleItemKeepsTheOthersAndJournalsThem) {
  write("one", "1");
  write("two", "2");
  write("three", "3");
  Tab tab(dir.path());
  // The second entry's final rename fails: it gets its name back, the others are renamed.
  RenameNoReplace failing = [&](const fs::path& from, const fs::path& to) {
    // The function returns an errno value, with 0 for success. Only a rename onto deux fails, so
    // the step that gives two its name back still works.
    if (to.filename() == "deux") return EACCES;
    std::error_code ec = quillops::rename_no_replace(from, to);
    return ec.value();
  };
  env.batch_rename = failing;
  batch_apply_outcome(tab, {{dir / "one", "un"}, {dir / "two", "deux"}, {dir / "three", "trois"}}, env);
  ASSERT_EQ(sink.errors.size(), 1u);
  EXPECT_EQ(sink.errors[0].first, "Batch rename: errors occurred");
  EXPECT_EQ(sink.errors[0].second, (dir / "two").string() + " : Permission denied (os error 13)");
  EXPECT_EQ(read(dir / "un"), "1");
  EXPECT_EQ(read(dir / "two"), "2");
  EXPECT_EQ(read(dir / "trois"), "3");
  // The batch goes through temporary names, and none may stay behind, even after a failure.
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".quillmoor_tmp_"), std::string::npos);
  ASSERT_EQ(journal.entries.size(), 1u);
  const auto* batch = std::get_if<journal_action::BatchRename>(&journal.entries[0].action);
  ASSERT_NE(batch, nullptr);
  // The journal holds full old and new paths in the order given, without the entry that failed, so
  // it lists only what was really renamed.
  const std::vector<std::pair<fs::path, fs::path>> done = {{dir / "one", dir / "un"}, {dir / "three", dir / "trois"}};
  EXPECT_EQ(batch->pairs, done);
  // Puts the names back so that the swap starts from the first contents, 1 in one and 2 in two.
  fs::rename(dir / "un", dir / "one");
  fs::rename(dir / "trois", dir / "three");
  journal.entries.clear();
  sink.errors.clear();

  env.batch_rename = nullptr;  // a swap through the real renames, journaled
  // Each new name is still held by the other entry, so direct renames that never replace would
  // fail; moving both to temporary names first frees them.
  batch_apply_outcome(tab, {{dir / "one", "two"}, {dir / "two", "one"}}, env);
  EXPECT_EQ(read(dir / "one"), "2");
  EXPECT_EQ(read(dir / "two"), "1");
  ASSERT_EQ(journal.entries.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<journal_action::BatchRename>(journal.entries[0].action));
}

TEST_F(FileActions, HostCarriesOutTheOutcomeOfItsSide) {
  Tab tab(dir.path());
  EXPECT_TRUE(carry_out_dialog_action(action::CreateFolder{PaneSide::Right, "made"}, &tab, env));
  EXPECT_TRUE(fs::is_directory(dir / "made"));
  // A session action is not carried out here: false comes back, and no tab is needed.
  EXPECT_FALSE(carry_out_dialog_action(action::Session{true, 2, ""}, nullptr, env));
  EXPECT_EQ(session_outcome_name("  ", 2), "Session 3");
  EXPECT_EQ(session_outcome_name(" Work ", 0), "Work");
}

TEST_F(FileActions, QueuedDeleteRecord) {
  write("gone", "x");
  Tab tab(dir.path());
  delete_outcome(tab, {dir / "gone"}, true, env);
  ASSERT_EQ(queue.operations.size(), 1u);
  EXPECT_EQ(queue.operations[0].label, "Delete 1 item(s)");
  EXPECT_EQ(queue.operations[0].kind, OperationKind::Delete);
  ASSERT_TRUE(queue.operations[0].undo_seed);
  EXPECT_TRUE(std::get<seed::Delete>(*queue.operations[0].undo_seed).permanent);
  drain();
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

TEST_F(FileActions, StartingActionsAndRefusals) {
  write("a", "");
  write("b", "");
  std::optional<ModalDialog> dialog;
  Tab tab(dir.path());
  // With nothing selected and the cursor on the parent entry there is no target: rename says so,
  // and delete opens no dialog.
  tab.set_cursor(0);  // ".."
  ask_rename(tab, PaneSide::Left, dialog, sink);
  ASSERT_EQ(sink.errors.size(), 1u);
  EXPECT_EQ(sink.errors[0].second, "Select a single item to rename.");
  ask_delete(tab, PaneSide::Left, false, dialog, sink);
  EXPECT_FALSE(dialog);

  tab.toggle_selection(dir / "a");
  ask_rename(tab, PaneSide::Right, dialog, sink);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(std::get<dialog::Rename>(*dialog).name, "a");
  open_batch_rename(tab, PaneSide::Left, dialog, sink);
  ASSERT_EQ(std::get<dialog::BatchRename>(*dialog).state.preview.size(), 1u);
  app_language = 0;
  ask_new_file(tab, PaneSide::Left, false, dialog, sink);
  EXPECT_EQ(std::get<dialog::NewFile>(*dialog).name, "nouveau_fichier.txt");
  app_language = 1;  // back for the rest of the test

  Tab remote(dir.path());
  // A local folder posing as a server, with no backend: the calls below only open dialogs or
  // refuse, so none is needed.
  remote.remote.emplace(RemoteSession{RemoteConnection{}, dir.path(), nullptr});
  remote.toggle_selection(dir / "b");
  // false asks for the recycle bin, but on a server tab the dialog turns permanent.
  ask_delete(remote, PaneSide::Left, false, dialog, sink);
  EXPECT_TRUE(std::get<dialog::ConfirmDelete>(*dialog).permanent);
  ask_new_file(remote, PaneSide::Left, true, dialog, sink);
  EXPECT_EQ(sink.statuses.back(), "Shift+F4: local folder only.");
  const size_t before = sink.errors.size();
  // Clears the delete dialog, or it would still be there for the check that the refusals open
  // none.
  dialog.reset();
  open_batch_rename(remote, PaneSide::Left, dialog, sink);  // local disk actions refused on a server
  ask_new_file(remote, PaneSide::Left, false, dialog, sink);
  EXPECT_FALSE(dialog);
  EXPECT_EQ(sink.errors.size(), before + 2);

  Tab archive(dir.path());
  archive.archive = ArchiveLocation{dir / "x.zip", dir.path(), {}};
  archive.toggle_selection(dir / "a");
  ask_new_folder(archive, PaneSide::Left, dialog, sink);
  ask_delete(archive, PaneSide::Left, false, dialog, sink);
  EXPECT_FALSE(dialog);
  EXPECT_EQ(sink.errors.back().first, "Action not allowed");
}

TEST_F(FileActions, PropertiesCountTheListingOnly) {
  std::ofstream(dir / "f") << std::string(1536, 'x');
  fs::create_directory(dir / "d");
  Tab tab(dir.path());
  dialog::Properties props = properties_for(tab, {dir / "f", dir / "d"});
  EXPECT_EQ(props.files, 1u);
  EXPECT_EQ(props.folders, 1u);
  EXPECT_EQ(props.size, 1536u);
}

TEST_F(FileActions, ClipboardCutThenPasteOnce) {
  write("a", "");
  fs::create_directory(dir / "to");
  std::optional<PaneClipboard> clip;
  Tab tab(dir.path());
  tab.toggle_selection(dir / "a");
  clipboard_copy(clip, tab, true, sink);
  ASSERT_TRUE(clip);
  EXPECT_EQ(sink.statuses.back(), "Cut to clipboard");
  Tab archive(dir.path());
  archive.archive = ArchiveLocation{dir / "x.zip", dir.path(), {}};
  // Pasting into an archive is refused, and the cut entries stay on the clipboard for another try.
  // A paste that is queued empties it, so the same cut cannot be moved twice.
  paste_clipboard(clip, archive, queue, false, sink);
  EXPECT_TRUE(clip);  // refused: kept
  Tab target(dir / "to");
  paste_clipboard(clip, target, queue, false, sink);
  EXPECT_FALSE(clip);
  ASSERT_EQ(queue.operations.size(), 1u);
  EXPECT_EQ(queue.operations[0].kind, OperationKind::Move);
  paste_clipboard(clip, target, queue, false, sink);
  EXPECT_EQ(queue.operations.size(), 1u);
  drain();
  EXPECT_TRUE(fs::exists(dir / "to/a"));
}

// The last extension gives way to .zip; a leading dot starts no extension. Several sources, or a
// path without a name, fall back to archive.zip.
TEST(ZipSelection, DefaultNames) {
  EXPECT_EQ(zip_default_name({"/x/report.txt"}), "report.zip");
  EXPECT_EQ(zip_default_name({"/x/a.tar.gz"}), "a.tar.zip");
  EXPECT_EQ(zip_default_name({"/x/.bashrc"}), ".bashrc.zip");
  EXPECT_EQ(zip_default_name({"/x/folder"}), "folder.zip");
  EXPECT_EQ(zip_default_name({"/x/a", "/x/b"}), "archive.zip");
  EXPECT_EQ(zip_default_name({"/"}), "archive.zip");
}

TEST_F(FileActions, ZipThroughStubZenity) {
  write("doc.txt", "hello");
  fs::create_directory(dir / "bin");
  const fs::path out = dir / "chosen name";  // no .zip added
  {
    // The inner block closes the script before it is run; Linux refuses to execute a file that is
    // still open for writing.
    std::ofstream stub(dir / "bin/zenity");
    // Writes each argument on a line of its own, then prints the path as zenity would for a chosen
    // file.
    stub << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" << (dir / "args").string() << "'; done\n"
         << "echo '" << out.string() << "'\n";
  }
  fs::permissions(dir / "bin/zenity", fs::perms::owner_all);
  // The stub's folder comes first, so it is found before an installed zenity; the system folders
  // stay for the tools scripts call.
  qmtest::ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
  Tab tab(dir.path());
  tab.toggle_selection(dir / "doc.txt");
  auto ask = zip_destination_ask(tab, sink);
  ASSERT_TRUE(ask);
  auto chosen = chosen_path(qmtest::dialog_answer(save_file_dialog_argv(ask->title, ask->folder, ask->name)));
  ASSERT_EQ(chosen, out);
  enqueue_zip_selection(queue, ask->sources, *chosen);
  EXPECT_EQ(queue.operations[0].label, "Compress to " + out.string());
  const std::string args = read(dir / "args");
  EXPECT_NE(args.find("--save\n"), std::string::npos);
  EXPECT_NE(args.find("--filename=" + (dir / "doc.zip").string()), std::string::npos);
  drain();
  EXPECT_TRUE(fs::is_regular_file(out));

  {
    // Truncating rewrites the same file, which keeps its execute permission. The exit status 1
    // gives no answer.
    std::ofstream stub(dir / "bin/zenity", std::ios::trunc);
    stub << "#!/bin/sh\nexit 1\n";  // cancelled
  }
  EXPECT_FALSE(qmtest::dialog_answer(save_file_dialog_argv(ask->title, ask->folder, ask->name)));
  EXPECT_EQ(queue.operations.size(), 1u);
}

// The desktop's chooser takes only UTF-8 (zenity refuses another name as
// invalid) and gives back the name it shows: a proposed name that is not
// UTF-8 is shown with U+FFFD, and the answer, left as it was, names the
// original bytes again, never the stand-in. The stub does as zenity does.
TEST_F(FileActions, AChooserAnswerLeftAsProposedKeepsANameThatIsNotUtf8) {
  const std::string latin1 = "caf\xE9";
  write((latin1 + ".txt").c_str(), "hello");
  fs::create_directory(dir / "bin");
  {
    std::ofstream stub(dir / "bin/zenity");
    // Takes the value of the --filename= argument, runs it through iconv to check that it is
    // UTF-8, exits with 5 if not, and otherwise prints it back unchanged.
    stub << "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in --filename=*) f=\"${a#--filename=}\";; esac; done\n"
         << "printf '%s' \"$f\" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1 || exit 5\n"
         << "printf '%s\\n' \"$f\"\n";
  }
  fs::permissions(dir / "bin/zenity", fs::perms::owner_all);
  qmtest::ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
  Tab tab(dir.path());
  tab.toggle_selection(dir / (latin1 + ".txt"));
  auto ask = zip_destination_ask(tab, sink);
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->name, latin1 + ".zip");
  const auto answer = qmtest::dialog_answer(save_file_dialog_argv(ask->title, ask->folder, ask->name));
  ASSERT_TRUE(answer) << "the chooser refused the proposed name";
  // Compares the answer with the proposed path: shown as caf and U+FFFD, it is recognised and
  // becomes the bytes caf E9 again. Both the result and the path inside it must be set before the
  // double dereference.
  auto meant = meant_path(answer, ask->folder / ask->name);
  ASSERT_TRUE(meant && *meant);
  EXPECT_EQ(**meant, dir / (latin1 + ".zip"));
  enqueue_zip_selection(queue, ask->sources, **meant);
  drain();
  EXPECT_TRUE(fs::is_regular_file(dir / (latin1 + ".zip")));
  EXPECT_FALSE(fs::exists(dir / "caf\xEF\xBF\xBD.zip"));
  // A folder picker started in a folder that is not UTF-8, answered as shown.
  fs::create_directory(dir / latin1);
  // Joining with an empty part adds a trailing slash. native() is compared below, so the answer
  // must match byte for byte, slash included.
  auto folder = meant_path(qmtest::dialog_answer(folder_picker_argv("Extract to", dir / latin1)), dir / latin1 / "");
  ASSERT_TRUE(folder && *folder);
  EXPECT_EQ((**folder).native(), (dir / latin1 / "").native());
}

}  // namespace
}  // namespace quillmoor
