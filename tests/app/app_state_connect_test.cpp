// The connection form inside the application: opened by Ctrl+N and the pane
// toolbar, its attempt drained per frame, a connected server shown in a tab.
#include <gtest/gtest.h>

#include <fstream>

#include <imgui_internal.h>

#include "app/app_state/app_state.h"
#include "headless_app.h"
#include "app/app_state/chrome_apply.h"
#include "app/kit/fonts.h"
#include "drawn_quads.h"
#include "kit_headless.h"
#include "languages.h"
#include "remote_servers.h"
#include "temp_dir.h"
#include "test_keys.h"
#include "wait.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;
using namespace qmtest::keys;

class AppStateConnectTest : public qmtest::HeadlessAppTest {
 protected:
  // Both folders have to exist before the application starts.
  void SetUp() override {
    fs::create_directories(root() / "left");
    fs::create_directories(root() / "right");
    start_app();
  }

  // An FTP server of `root` holding one file, "remote.txt".
  static auto serve_one_file(const qmtest::TempDir& root) {
    // Written before the server starts, so the first listing already has it. The folder belongs to
    // the caller, which must keep it longer than the returned server; the tests do so by declaring
    // it first.
    std::ofstream(root.path() / "remote.txt") << "x";
    return qmtest::start_pyftpd(root.path());
  }
  // Connects the right pane through the form, as the user does.
  void connect_right_to_ftp(uint16_t port) {
    app_->open_connect_form(PaneSide::Right);
    ConnectFormState& form = *app_->connect_form;
    select_connect_protocol(form, RemoteProtocol::Ftp);
    form.host = "127.0.0.1";
    form.port = std::to_string(port);
    form.username = "u";
    form.password = "p";
    // Submitting only starts the attempt; its outcome comes in through poll_connect. A failed
    // ASSERT leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as
    // well.
    ASSERT_TRUE(submit_connect_form(form));
    // The wait ends in two ways: the form is gone after a success, or it is still there with
    // connecting false after a failure. The check that follows tells them apart and shows the
    // form's error.
    ASSERT_TRUE(qmtest::eventually([&] {
      app_->poll_connect(*gui_);
      return !app_->connect_form || !app_->connect_form->connecting;
    }, 60s));
    ASSERT_FALSE(app_->connect_form) << app_->connect_form->error.value_or("");
  }

};

TEST_F(AppStateConnectTest, CtrlNOpensTheFormForTheActiveSideAndToolbarForItsPane) {
  FrameInput input{{{Key::N, ctrl}}, {}};
  app_->handle_keys(*gui_, input);
  ASSERT_TRUE(app_->connect_form);
  EXPECT_EQ(app_->connect_form->side, PaneSide::Left);
  // The form is still open for the left side here. The request must turn it to the right pane and
  // make that pane active too.
  app_->carry_out_pane_request(OpenConnectForm{PaneSide::Right});
  ASSERT_TRUE(app_->connect_form);
  EXPECT_EQ(app_->connect_form->side, PaneSide::Right);
  EXPECT_EQ(app_->active_side, PaneSide::Right);
}

TEST_F(AppStateConnectTest, ConnectedServerOpensATabOnTheFormsSideAndSavesTheFavorite) {
  QM_REQUIRE_PEER(qmtest::python_module_available("pyftpdlib"), qmtest::kPyftpdlib);
  qmtest::TempDir root;
  auto server = serve_one_file(root);
  ASSERT_TRUE(server.has_value()) << server.error();
  ASSERT_NO_FATAL_FAILURE(connect_right_to_ftp(server->port()));
  EXPECT_EQ(app_->active_side, PaneSide::Right);
  const Pane& right = app_->pane(PaneSide::Right);
  // The pane's local tab stays at index 0; the server gets a new tab at index 1, which becomes the
  // active one.
  ASSERT_EQ(right.tabs.size(), 2u);
  EXPECT_EQ(right.active, 1u);
  const Tab& tab = right.tabs[1];
  ASSERT_TRUE(tab.remote);
  EXPECT_TRUE(std::any_of(tab.entries.begin(), tab.entries.end(),
                          [](const FileEntry& e) { return e.name == "remote.txt"; }));
  ASSERT_EQ(app_->config.remote_favorites.size(), 1u);
  // The label is made of user and host, without the port.
  EXPECT_EQ(app_->config.remote_favorites[0].label, "u@127.0.0.1");
  // Reads the configuration back from disk, so a favorite kept only in memory would fail.
  EXPECT_EQ(load_config().remote_favorites, app_->config.remote_favorites);
}

TEST_F(AppStateConnectTest, SidebarFavoriteConnectsAtOnceAndItsRemovalIsSaved) {
  QM_REQUIRE_PEER(qmtest::python_module_available("pyftpdlib"), qmtest::kPyftpdlib);
  qmtest::TempDir root;
  auto server = qmtest::start_pyftpd(root.path());
  ASSERT_TRUE(server.has_value()) << server.error();
  RemoteConnection c = qmtest::local_connection(RemoteProtocol::Ftp, server->port());
  // Put straight into the list, so index 0 in both sidebar actions below means this favorite.
  app_->config.remote_favorites.push_back(favorite_for_connection(c, true));
  apply_sidebar_action(*app_, sidebar::ConnectRemoteFavorite{0});
  ASSERT_TRUE(app_->connect_form);
  // The attempt is already running although nobody submitted the form.
  EXPECT_TRUE(app_->connect_form->connecting);
  ASSERT_TRUE(qmtest::eventually([&] {
    app_->poll_connect(*gui_);
    return !app_->connect_form || !app_->connect_form->connecting;
  }, 60s));
  ASSERT_FALSE(app_->connect_form) << app_->connect_form->error.value_or("");
  // A favorite carries no side, so the tab opens in the active pane, which is the left one at the
  // start.
  EXPECT_TRUE(app_->pane(PaneSide::Left).tabs.back().remote);
  apply_sidebar_action(*app_, sidebar::RemoveRemoteFavorite{0});
  EXPECT_TRUE(app_->config.remote_favorites.empty());
  EXPECT_TRUE(load_config().remote_favorites.empty());
}

// F2 and Delete on a server entry: the dialogs name it by its address, as
// the path bar does, not by the tab's place inside the program.
TEST_F(AppStateConnectTest, TheRenameAndDeleteDialogsNameAServerEntryByItsAddress) {
  QM_REQUIRE_PEER(qmtest::python_module_available("pyftpdlib"), qmtest::kPyftpdlib);
  qmtest::TempDir root;
  auto server = serve_one_file(root);
  ASSERT_TRUE(server.has_value()) << server.error();
  ASSERT_NO_FATAL_FAILURE(connect_right_to_ftp(server->port()));
  Tab& tab = app_->pane(PaneSide::Right).tabs.back();
  const auto row = std::find_if(tab.entries.begin(), tab.entries.end(),
                                [](const FileEntry& e) { return e.name == "remote.txt"; });
  ASSERT_NE(row, tab.entries.end());
  // A copy of the path inside the program, the text that must not show up in the dialog.
  const fs::path entry = row->path;
  const std::string address = "ftp://u@127.0.0.1:" + std::to_string(server->port()) + "/remote.txt";
  for (Key key : {Key::F2, Key::Delete}) {
    tab.set_cursor(static_cast<size_t>(row - tab.entries.begin()));
    // Glyph quads: what the dialog drew, the address as it should look, and the inner path as it
    // would look. All three are overwritten each frame, so the last frame is the one compared.
    std::vector<qmtest::Quad> drawn, shown, inner;
    // The key arrives in the third frame only (frame 2). The frames before it let the window
    // settle, the three after it give the dialog time to appear.
    for (int frame = 0; frame < 6; ++frame)
      kit_.frame([&] {
        gui_->input = frame == 2 ? FrameInput{{{key, none}}, {}} : FrameInput{};
        app_->update(*gui_);
        // The test kit's own full-screen window would otherwise lie over the main window.
        if (ImGuiWindow* main = ImGui::FindWindowByName("##main")) ImGui::BringWindowToDisplayFront(main);
        // The dialog is found by the part of its name after "###", which ImGui uses as the
        // identity, so the visible title does not matter.
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
          if (std::string_view(w->Name).find("###qm_dialog_") != std::string_view::npos) drawn = qmtest::quads_of(*w->DrawList);
        // Draws the expected text at the origin of a scratch list. The dialog puts it elsewhere,
        // so the search is for the same run of glyphs and not for the same position.
        shown = qmtest::scratch_quads([&](ImDrawList* dl) { kit_add_text(dl, ImVec2(0, 0), 0xFFFFFFFF, address); });
        inner = qmtest::scratch_quads([&](ImDrawList* dl) { kit_add_text(dl, ImVec2(0, 0), 0xFFFFFFFF, entry.native()); });
      });
    ASSERT_TRUE(app_->dialog);
    EXPECT_TRUE(qmtest::find_run(drawn, shown)) << "the dialog does not show " << address;
    EXPECT_FALSE(qmtest::find_run(drawn, inner)) << "the dialog shows " << entry;
    // The open dialog would take the next key, so it is removed before the second round.
    app_->dialog.reset();
  }
}

}  // namespace
}  // namespace quillmoor
