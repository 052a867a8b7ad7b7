// Pane actions on a tab of a real FTP server: F5 to a local folder queues a
// download, F5 from a local folder an upload, Delete a deletion on the server.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "actions/file_actions.h"
#include "actions/transfer_rules.h"
#include "app_language.h"
#include "panes/tab.h"
#include "remote/ftp_backend.h"
#include "remote_servers.h"
#include "temp_dir.h"
#include "wait.h"
#include "queue/operations_frame.h"

namespace quillmoor {
namespace {

// Keeps reported errors as "title: detail" and ignores the other calls, so a test can assert that
// an action raised no complaint.
struct DownloadTestSink : FileActionSink {
  std::vector<std::string> errors;
  void set_status(std::string) override {}
  void report_error(std::string title, std::string detail) override { errors.push_back(title + ": " + detail); }
  void focus_entry(PaneSide, const fs::path&) override {}
  void start_edit_file(PaneSide, const fs::path&) override {}
};

TEST(RemoteDownloadFromPane, F5FromAServerTabQueuesADownloadThatFetchesTheBytes) {
  QM_REQUIRE_PEER(qmtest::python_module_available("pyftpdlib"), qmtest::kPyftpdlib);
  // The labels compared below depend on the application language, so it is pinned before anything
  // is queued.
  qmtest::ScopedAppLanguage english(1);
  qmtest::TempDir root, local;
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // server starts.
  std::ofstream(root.path() / "wanted.txt") << "the bytes";
  std::ofstream(root.path() / "other.txt") << "no";
  auto server = qmtest::start_pyftpd(root.path());
  ASSERT_TRUE(server.has_value()) << server.error();
  RemoteConnection c = qmtest::local_connection(RemoteProtocol::Ftp, server->port());
  auto backend = ftp_connect(c);
  ASSERT_TRUE(backend.has_value()) << backend.error();
  // The connection is copied into the session because the expected label and volume are built from
  // it later. The backend is moved, so the session owns it from here.
  RemoteSession session{c, remote_location_prefix(c), std::move(*backend)};
  Tab source = Tab::new_remote(std::move(session));
  Tab dest(local.path());
  // The selection holds paths, not names, so the path is taken from the server's own listing.
  // other.txt stays unselected and must not arrive.
  for (const FileEntry& e : source.entries)
    if (e.name == "wanted.txt") source.selection.insert(e.path);
  OperationsQueue queue;
  Journal journal;
  DownloadTestSink sink;
  // The first flag chooses between copy (false) and move (true), the second asks for verification
  // after the copy. The same call with a move is refused at the end of this test.
  TransferDecision d = copy_or_move_to_other_pane(source, dest, false, queue, true, sink);
  // The streamed part is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(sink.errors.empty()) << sink.errors.front();
  ASSERT_TRUE(std::holds_alternative<transfer::Download>(d));
  ASSERT_EQ(queue.operations.size(), 1u);
  EXPECT_EQ(queue.operations[0].kind, OperationKind::Download);
  EXPECT_EQ(queue.operations[0].label, "Receive from " + remote_display_url(c));
  // The server's address stands as the operation's only volume; the local folder's disk is not
  // listed.
  EXPECT_EQ(queue.operations[0].volumes, std::vector<std::string>{remote_display_url(c)});
  // No frame loop runs here, so the polling itself has to drain the queue for the operation's
  // record to move on to finished.
  ASSERT_TRUE(qmtest::eventually([&] { return !drain_operations(queue, journal).drained.has_unfinished; }))
      << "the download never finished";
  std::ifstream in(local.path() / "wanted.txt");
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "the bytes");
  EXPECT_FALSE(fs::exists(local.path() / "other.txt"));
  // "Verify after copy" reaches the download: with no .sha256 on the server
  // the file is done without an error, and a local one is written.
  EXPECT_TRUE(queue.operations[0].errors.empty()) << queue.operations[0].errors[0].message;
  EXPECT_TRUE(fs::exists(local.path() / "wanted.txt.sha256"));
  // Exactly two entries, the file and its checksum, also proves that no temporary file is left
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(local.path()), fs::directory_iterator()), 2);
  // F6 between a server and a local folder is refused.
  EXPECT_TRUE(std::holds_alternative<transfer::Refuse>(copy_or_move_to_other_pane(source, dest, true, queue, false, sink)));
}

TEST(RemoteDownloadFromPane, F5FromALocalTabQueuesAnUploadIntoTheServerFolder) {
  QM_REQUIRE_PEER(qmtest::python_module_available("pyftpdlib"), qmtest::kPyftpdlib);
  qmtest::ScopedAppLanguage english(1);
  qmtest::TempDir root, local;
  fs::create_directories(local.path() / "folder");
  std::ofstream(local.path() / "folder/inner.txt") << "inner";
  std::ofstream(local.path() / "up.txt") << "up";
  auto server = qmtest::start_pyftpd(root.path());
  ASSERT_TRUE(server.has_value()) << server.error();
  RemoteConnection c = qmtest::local_connection(RemoteProtocol::Ftp, server->port());
  auto backend = ftp_connect(c);
  ASSERT_TRUE(backend.has_value()) << backend.error();
  Tab dest = Tab::new_remote(RemoteSession{c, remote_location_prefix(c), std::move(*backend)});
  Tab source(local.path());
  // Selects a folder along with a plain file, so the upload has to create the folder on the server
  // and go down into it.
  source.select_all();
  OperationsQueue queue;
  Journal journal;
  DownloadTestSink sink;
  // The returned decision is not looked at; the kind of the queued operation shows which way was
  // taken.
  copy_or_move_to_other_pane(source, dest, false, queue, false, sink);
  ASSERT_EQ(queue.operations.size(), 1u);
  EXPECT_EQ(queue.operations[0].kind, OperationKind::Upload);
  EXPECT_EQ(queue.operations[0].label, "Send to " + remote_display_url(c));
  EXPECT_EQ(queue.operations[0].volumes, std::vector<std::string>{remote_display_url(c)});
  ASSERT_TRUE(qmtest::eventually([&] { return !drain_operations(queue, journal).drained.has_unfinished; }));
  // Reports every error with its path and lets the test go on, so the comparisons below still run.
  for (const auto& e : queue.operations[0].errors) ADD_FAILURE() << e.path << ": " << e.message;
  // Reads the server's folder straight from the disk instead of over FTP. A file that never
  // arrived gives an empty text here, which matches neither expected content.
  std::ifstream up(root.path() / "up.txt"), inner(root.path() / "folder/inner.txt");
  std::stringstream a, b;
  a << up.rdbuf();
  b << inner.rdbuf();
  EXPECT_EQ(a.str(), "up");
  EXPECT_EQ(b.str(), "inner");
}

TEST(RemoteDownloadFromPane, DeleteInAServerTabQueuesADeletionOnTheServer) {
  QM_REQUIRE_PEER(qmtest::python_module_available("pyftpdlib"), qmtest::kPyftpdlib);
  qmtest::ScopedAppLanguage english(1);
  qmtest::TempDir root;
  // Two levels of folders with a file at the bottom, so the deletion must empty each folder before
  // removing it.
  fs::create_directories(root.path() / "folder/inner");
  std::ofstream(root.path() / "folder/inner/x.txt") << "x";
  std::ofstream(root.path() / "doomed.txt") << "d";
  std::ofstream(root.path() / "kept.txt") << "k";
  auto server = qmtest::start_pyftpd(root.path());
  ASSERT_TRUE(server.has_value()) << server.error();
  RemoteConnection c = qmtest::local_connection(RemoteProtocol::Ftp, server->port());
  auto backend = ftp_connect(c);
  ASSERT_TRUE(backend.has_value()) << backend.error();
  Tab tab = Tab::new_remote(RemoteSession{c, remote_location_prefix(c), std::move(*backend)});
  for (const FileEntry& e : tab.entries)
    if (e.name == "folder" || e.name == "doomed.txt") tab.selection.insert(e.path);
  std::optional<ModalDialog> dialog;
  DownloadTestSink sink;
  // Only fills in the dialog: it is given no queue, so nothing can be queued until the answer is
  // carried out below.
  ask_delete(tab, PaneSide::Left, false, dialog, sink);
  ASSERT_TRUE(dialog.has_value());
  auto* confirm = std::get_if<dialog::ConfirmDelete>(&*dialog);
  ASSERT_TRUE(confirm);
  EXPECT_TRUE(confirm->permanent) << "a server has no trash";
  OperationsQueue queue;
  Journal journal;
  FileActionEnv env{queue, journal, sink, false, false, {}};
  // Plays the user's confirmation with the very paths the dialog offered. The tab is passed along
  // because the deletion runs on its server.
  carry_out_dialog_action(action::Delete{PaneSide::Left, false, confirm->paths}, &tab, env);
  EXPECT_TRUE(sink.errors.empty()) << sink.errors.front();
  ASSERT_EQ(queue.operations.size(), 1u);
  EXPECT_EQ(queue.operations[0].kind, OperationKind::Delete);
  EXPECT_EQ(queue.operations[0].label, "Delete on " + remote_display_url(c));
  EXPECT_EQ(queue.operations[0].volumes, std::vector<std::string>{remote_display_url(c)});
  // With no undo seed, a deletion on the server is not offered for undoing.
  EXPECT_FALSE(queue.operations[0].undo_seed.has_value());
  ASSERT_TRUE(qmtest::eventually([&] { return !drain_operations(queue, journal).drained.has_unfinished; })) << "never finished";
  for (const auto& e : queue.operations[0].errors) ADD_FAILURE() << e.path << ": " << e.message;
  // Four things vanish from the disk: folder, folder/inner, x.txt and doomed.txt. The expected
  // count is 2, so it is not a tally of every removed entry.
  EXPECT_EQ(queue.operations[0].files_done, 2u);
  EXPECT_FALSE(fs::exists(root.path() / "folder"));
  EXPECT_FALSE(fs::exists(root.path() / "doomed.txt"));
  EXPECT_TRUE(fs::exists(root.path() / "kept.txt"));
}

}  // namespace
}  // namespace quillmoor
