// Opening and editing entries through AppState headless: Enter on local,
// archive and server entries, F3 and F4 in an archive tab, Save as, a server
// file edited and sent back to a real WebDAV server (rclone), and a default
// program (a stand-in xdg-open on PATH) that gives up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/app_state/app_state.h"
#include "headless_app.h"
#include "archive/zip_writer.h"
#include "kit_headless.h"
#include "languages.h"
#include "remote/webdav_backend.h"
#include "remote_servers.h"
#include "temp_dir.h"
#include "test_keys.h"
#include "wait.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;
using namespace qmtest::keys;

// Drives a real AppState over temporary folders, one ImGui frame at a time, and checks what
// opening or editing an entry leaves in app_->quick_preview, app_->editor and app_->dialog. The
// fixture writes its files and its ZIP before start_app(); the tests then place the cursor with
// cursor_on and send key presses through frame(). Desktop programs are played by shell scripts in
// root()/bin, and a test that waits for one polls app_->logic until the result has come. Temporary
// copies, local files and served files are read back from disk, so a save counts only once its
// bytes are there.
void write_opening_zip(const fs::path& zip, const std::vector<std::pair<std::string, std::string>>& files) {
  // O_EXCL makes the open fail when the file already exists, so each call needs a path not used
  // before.
  ZipWriter writer(UniqueFd(::open(zip.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)), 0);
  for (const auto& [name, body] : files) {
    ASSERT_TRUE(writer.begin_file(name));
    ASSERT_TRUE(writer.write(std::as_bytes(std::span(body.data(), body.size()))));
    ASSERT_TRUE(writer.end_file());
  }
  // A failed ASSERT leaves only this helper: the failure is recorded, but SetUp goes on to start
  // the application.
  ASSERT_TRUE(writer.finish());
}

class AppStateOpening : public qmtest::HeadlessAppTest {
 protected:
  void SetUp() override {
    for (const char* name : {"left", "right", "bin"}) fs::create_directories(root() / name);
    qmtest::write_file(root() / "left/README.md", "# hello");
    qmtest::write_file(root() / "left/letter.odt", "PK");
    write_opening_zip(root() / "left/pack.zip", {{"notes.txt", "inside the archive\n"}, {"photo.JPG", "jpeg?"}});
    test_programs_first();
    start_app();
  }

  // Runs one whole frame. The presses are put in gui_->input, app_->update finds them there, and
  // the input is emptied afterwards so the next frame does not press the same keys again.
  void frame(std::vector<PressedKey> presses = {}) {
    gui_->input = FrameInput{std::move(presses), {}};
    kit_.frame([&] {
      app_->update(*gui_);
      // The main window is raised first and the editor second, so the editor ends on top when both
      // exist. Both lookups give null until the window has been drawn once, hence the tests on the
      // pointers.
      if (ImGuiWindow* main = ImGui::FindWindowByName("##main")) ImGui::BringWindowToDisplayFront(main);
      if (ImGuiWindow* ed = ImGui::FindWindowByName("###quillmoor_editor")) ImGui::BringWindowToDisplayFront(ed);
    });
    gui_->input = FrameInput{};
  }
  fs::path entry_path(std::string_view name) {
    for (const FileEntry& e : app_->active_tab(PaneSide::Left).entries)
      if (e.name == name) return e.path;
    ADD_FAILURE() << name << " is not listed";
    return {};
  }
  // The character goes into ImGui's own input queue, not into gui_->input, and the last frame
  // takes it in. The caret of a newly opened text is at its start, so typing '>' turns "inside"
  // into ">inside".
  void type_into_editor(char c) {
    for (int i = 0; i < 2; ++i) frame();  // the text area takes the keyboard
    ImGui::GetIO().AddInputCharacter(c);
    frame();
  }
  // Null both when no dialog is open and when the open one is of another kind.
  const dialog::Message* message() const {
    return app_->dialog ? std::get_if<dialog::Message>(&*app_->dialog) : nullptr;
  }
};

TEST_F(AppStateOpening, EnterOnMarkdownPreviewsAndADefaultProgramThatGivesUpSaysSo) {
  {
    // The inner block closes the stream, so the whole script is on disk before Enter starts it.
    std::ofstream stub(root() / "bin/xdg-open");
    stub << "#!/bin/sh\necho 'xdg-open: no method available for opening '\"$1\" >&2\nexit 3\n";
  }
  fs::permissions(root() / "bin/xdg-open", fs::perms::owner_all);
  cursor_on("README.md");
  frame({{Key::Enter, none}});
  ASSERT_TRUE(app_->quick_preview);
  ASSERT_TRUE(std::holds_alternative<quick_content::Text>(app_->quick_preview->content));
  EXPECT_EQ(std::get<quick_content::Text>(app_->quick_preview->content).text, "# hello");
  app_->quick_preview.reset();
  cursor_on("letter.odt");
  frame({{Key::Enter, none}});
  EXPECT_FALSE(app_->dialog);  // started: its failure comes later
  // Waits at most 2000 times 5 ms, about ten seconds, and stops at the first dialog. Only logic
  // runs here: the failure has to be noticed without a key or a drawn frame.
  for (int i = 0; i < 2000 && !app_->dialog; ++i) {
    app_->logic(*gui_);
    if (!app_->dialog) std::this_thread::sleep_for(5ms);
  }
  ASSERT_NE(message(), nullptr) << "the failure never arrived";
  EXPECT_EQ(message()->title, "Cannot open");
  // The dialog shows what the script wrote to stderr, without the newline that echo adds.
  EXPECT_EQ(message()->text, "xdg-open: no method available for opening " + (root() / "left/letter.odt").string());
}

// Right opens folders and archives only; Enter opens anything.
TEST_F(AppStateOpening, RightEntersFoldersAndArchivesAndLeavesOtherFilesAlone) {
  fs::create_directories(root() / "left/inner");
  // The folder was made after start_app(), so the tab is listed again before cursor_on looks for
  // it.
  app_->active_tab(PaneSide::Left).navigate(false);
  cursor_on("README.md");
  frame({{Key::Right, none}});
  EXPECT_FALSE(app_->quick_preview) << "Right opened a file";
  EXPECT_FALSE(app_->dialog);
  EXPECT_EQ(app_->active_tab(PaneSide::Left).path, root() / "left");
  frame({{Key::Enter, none}});
  EXPECT_TRUE(app_->quick_preview) << "Enter still opens it";
  app_->quick_preview.reset();

  cursor_on("inner");
  frame({{Key::Right, none}});
  EXPECT_EQ(app_->active_tab(PaneSide::Left).path, root() / "left/inner");
  // pack.zip lies in left, so the tab has to leave inner before the cursor can be put on it.
  app_->active_tab(PaneSide::Left).go_back(false);

  cursor_on("pack.zip");
  frame({{Key::Right, none}});
  EXPECT_TRUE(app_->active_tab(PaneSide::Left).archive) << "a ZIP opens as a folder";
}

TEST_F(AppStateOpening, F3InAnArchiveTabPreviewsWithoutAViewer) {
  app_->open_entry(PaneSide::Left, root() / "left/pack.zip", false);
  ASSERT_TRUE(app_->active_tab(PaneSide::Left).archive);
  cursor_on("photo.JPG");
  frame({{Key::F3, none}});
  ASSERT_TRUE(app_->quick_preview);
  // The five bytes "jpeg?" are no picture, so ImageFile is chosen without decoding them, and the
  // upper-case extension does not prevent it.
  EXPECT_TRUE(std::holds_alternative<quick_content::ImageFile>(app_->quick_preview->content));
  frame({{Key::Escape, none}});
  ASSERT_FALSE(app_->quick_preview);
  cursor_on("notes.txt");
  frame({{Key::F3, none}});
  ASSERT_TRUE(app_->quick_preview);
  // The text entry is listed and F4 can open it, as the next test shows, but its F3 preview in an
  // archive tab is Unavailable.
  EXPECT_TRUE(std::holds_alternative<quick_content::Unavailable>(app_->quick_preview->content));
}

TEST_F(AppStateOpening, F4InAnArchiveIsReadOnlyUntilSaveAsMakesItALocalFile) {
  app_->open_entry(PaneSide::Left, root() / "left/pack.zip", false);
  cursor_on("notes.txt");
  frame({{Key::F4, none}});
  ASSERT_TRUE(app_->editor);
  // A reference into app_->editor, good only while that editor stays in place. After Save as the
  // test goes through app_->editor again.
  EditorWindowState& ed = *app_->editor;
  EXPECT_TRUE(std::holds_alternative<edit_origin::Archive>(ed.origin));
  EXPECT_TRUE(ed.doc.read_only);
  EXPECT_EQ(ed.doc.read_only_reason, "file opened from an archive: saving is not supported yet for this kind of tab");
  EXPECT_EQ(ed.doc.folder_label, (root() / "left/pack.zip").string() + " (archive)");
  EXPECT_EQ(ed.doc.text, "inside the archive\n");
  // Taken by value because it is still needed after Save as has moved the document to another
  // file.
  const fs::path copy = ed.doc.path;
  EXPECT_TRUE(copy.string().starts_with((home_.root() / "tmp").string())) << copy;
  frame({{Key::S, ctrl}});
  EXPECT_EQ(qmtest::read_file(copy), "inside the archive\n");
  const fs::path chosen = root() / "right/kept.txt";
  // The system's save dialog: it notes what it was asked and answers `chosen`.
  qmtest::write_file(root() / "bin/zenity", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" +
                                                (root() / "asked").string() + "'; done\necho '" + chosen.string() + "'\n");
  fs::permissions(root() / "bin/zenity", fs::perms::owner_all);
  frame({{Key::S, ctrl_shift}});
  ASSERT_TRUE(qmtest::eventually([&] {
    app_->logic(*gui_);
    return !app_->system_dialogs.any_open();
  }));
  // One more frame after the chooser has ended, so an answer that is applied while drawing is in
  // place before the checks.
  frame();
  const std::string asked = qmtest::read_file(root() / "asked");
  // The script writes one argument to a line, so the newline in the searched text pins the end of
  // the argument: a longer title would not match.
  EXPECT_NE(asked.find("--title=Save as\n"), std::string::npos) << asked;
  // The chooser is offered the entry's own name, in the folder of the temporary copy.
  EXPECT_NE(asked.find("--filename=" + (copy.parent_path() / "notes.txt").string() + "\n"), std::string::npos) << asked;
  ASSERT_TRUE(app_->editor);
  EXPECT_EQ(qmtest::read_file(chosen), "inside the archive\n");
  EXPECT_TRUE(std::holds_alternative<edit_origin::Local>(app_->editor->origin));
  EXPECT_FALSE(app_->editor->doc.read_only);
  EXPECT_EQ(app_->editor->doc.status_note, "saved under a new name");
  type_into_editor('>');
  frame({{Key::S, ctrl}});
  // Once the origin is Local a plain Ctrl+S writes to the chosen file, with no further chooser.
  EXPECT_EQ(qmtest::read_file(chosen), ">inside the archive\n");
  EXPECT_EQ(qmtest::read_file(root() / "left/pack.zip").find(">inside"), std::string::npos);
}

TEST_F(AppStateOpening, F4OnAServerFileSendsEverySaveBack) {
  QM_REQUIRE_PEER(qmtest::find_program(qmtest::kRclone).has_value(), qmtest::kRclone);
  qmtest::TempDir served, scratch;
  qmtest::write_file(served / "notes.txt", "first line\n");
  // Held in an optional so that the server can be ended in the middle of the test by reset().
  // Inside it is a result, which holds either the running server or an error text.
  auto server = std::make_optional(qmtest::start_rclone_webdav(served.path(), scratch.path()));
  ASSERT_TRUE(server->has_value()) << server->error();
  RemoteConnection c = qmtest::local_connection(RemoteProtocol::WebDav, (*server)->port());
  auto backend = webdav_connect(c);
  ASSERT_TRUE(backend.has_value()) << backend.error();
  Pane& left = app_->pane(PaneSide::Left);
  // The connected session is put in a tab directly, without a connection dialog. The new tab is
  // the last one, so size() - 1 is the index to show.
  left.tabs.push_back(Tab::new_remote(RemoteSession{c, remote_location_prefix(c), std::move(*backend)}));
  ASSERT_TRUE(left.show_tab(left.tabs.size() - 1));
  cursor_on("notes.txt");
  frame({{Key::F4, none}});
  ASSERT_TRUE(app_->editor) << (message() ? message()->text : "");
  ASSERT_TRUE(std::holds_alternative<edit_origin::Remote>(app_->editor->origin));
  EXPECT_FALSE(app_->editor->doc.read_only);
  EXPECT_EQ(app_->editor->doc.text, "first line\n");
  const fs::path copy = app_->editor->doc.path;
  type_into_editor('+');
  frame({{Key::S, ctrl}});
  EXPECT_FALSE(app_->dialog) << (message() ? message()->text : "");
  // Read from the served folder, not from the local copy: the save has to have gone through the
  // server.
  EXPECT_EQ(qmtest::read_file(served / "notes.txt"), "+first line\n");
  ASSERT_TRUE(app_->editor->doc.status_note);
  EXPECT_TRUE(app_->editor->doc.status_note->starts_with("sent back - ")) << *app_->editor->doc.status_note;
  // The server goes away: the local save stands and the dialog names the copy.
  server.reset();
  // The second '+' tells the two files apart: the local copy becomes "++first line" while the
  // served file must keep "+first line".
  type_into_editor('+');
  frame({{Key::S, ctrl}});
  EXPECT_EQ(qmtest::read_file(copy), "++first line\n");
  ASSERT_NE(message(), nullptr);
  EXPECT_EQ(message()->title, "Cannot send back to server");
  EXPECT_NE(message()->text.find("The locally edited copy remains available: " + copy.string()), std::string::npos)
      << message()->text;
  EXPECT_EQ(app_->editor->doc.status_note, "saved locally; sending back to server failed (see above)");
  // The document counts as saved because the local write succeeded; the failed sending shows in
  // the dialog and in the status note instead.
  EXPECT_FALSE(app_->editor->doc.modified);
  EXPECT_EQ(qmtest::read_file(served / "notes.txt"), "+first line\n");
}

}  // namespace
}  // namespace quillmoor
