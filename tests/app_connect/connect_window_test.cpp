/*
 * Draws the connection form and the host key question in a headless ImGui context and works them
 * with a simulated mouse and keyboard. Drawing fills a ShownControls list with the name, id and
 * rectangle of what is on screen; the tests find a control there, click its centre, and then read
 * the form, the request struct or the answer that the click changed. Two tests go further and
 * connect to a local SFTP server, where the form must be submitted, polled until the key question
 * comes, answered, and polled again until the attempt ends.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <imgui_internal.h>

#include "app/connect/connect_window.h"
#include "app_language.h"
#include "kit_headless.h"
#include "remote_servers.h"
#include "ssh_servers.h"
#include "temp_dir.h"
#include "wait.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;

// Favourite rows share the names "favorite", "star" and "x" and differ by id, which is the row's
// index. The result points into `shown`, so it is lost when that list is cleared or drawn into
// again.
const ShownControl* connect_control(const ShownControls& shown, std::string_view name, uint64_t id = 0) {
  for (const ShownControl& c : shown)
    if (c.name == name && c.id == id) return &c;
  return nullptr;
}

// Two saved servers, "a@one" and "b@two".
std::vector<RemoteFavorite> two_favorites() {
  std::vector<RemoteFavorite> favorites(2);
  favorites[0].label = "a@one";
  favorites[1].label = "b@two";
  return favorites;
}

// Gives each test its own ImGui context, English texts and dark palette. The texts matter because
// controls and windows are looked up by their English names.
class ConnectWindowTest : public ::testing::Test {
 protected:
  // Submits `form` for the SFTP server on `port` (user u, password p) and
  // polls until its key question comes or the attempt ends.
  void ask_server_key(ConnectFormState& form, uint16_t port, const ConnectOptions& options) {
    form.host = "127.0.0.1";
    form.port = std::to_string(port);
    form.username = "u";
    form.password = "p";
    form.save_favorite = false;
    EXPECT_TRUE(submit_connect_form(form, options));
    // The attempt moves on through polling. The wait ends on a question as well as on a finished
    // attempt, so the caller must check host_key_prompt before answering it.
    EXPECT_TRUE(qmtest::eventually([&] {
      poll_connect_form(form);
      return form.host_key_prompt.has_value() || !form.connecting;
    }, 60s));
  }
  // Clicks the control named `name` as drawn by `draw`; false when it is not shown.
  bool click_control(std::string_view name, const std::function<void(ShownControls&)>& draw, uint64_t id = 0) {
    ShownControls shown;
    // Windows that fit their content settle in their second frame.
    for (int i = 0; i < 3; ++i) {
      // Cleared each time, so the rectangles left at the end are those of the last, settled frame.
      shown.clear();
      kit.frame([&] { draw(shown); });
    }
    const ShownControl* c = connect_control(shown, name, id);
    if (!c) return false;
    // The point is copied out before the click, because drawing during the click clears `shown`
    // and leaves `c` dangling.
    const ImVec2 at = qmtest::centre(c->min, c->max);
    kit.click(at, [&] {
      shown.clear();
      draw(shown);
      return false;
    });
    // Moves the pointer far off the window, so that hovering does not affect the frames drawn
    // afterwards.
    kit.move_mouse(ImVec2(-1000, -1000));
    // True means the control was found and clicked, not that it reacted. The test of a form that
    // is connecting relies on this.
    return true;
  }
  // Draws a single frame and looks for id 0. That is enough for presence, but not for a position
  // in a window that is still settling.
  bool shows(std::string_view name, const std::function<void(ShownControls&)>& draw) {
    ShownControls shown;
    kit.frame([&] { draw(shown); });
    return connect_control(shown, name) != nullptr;
  }

  qmtest::EnglishTexts english;
  qmtest::KitContext kit;
  ThemePalette p = ThemePalette::for_dark_mode(true);
};

TEST_F(ConnectWindowTest, ProtocolButtonsAndConditionalCheckboxes) {
  ConnectFormState form = ConnectFormState::make(PaneSide::Left);
  std::vector<RemoteFavorite> favorites;
  ConnectDialogRequests req;
  auto draw = [&](ShownControls& shown) { connect_dialog(form, favorites, req, p, &shown); };
  EXPECT_FALSE(shows("insecure_http", draw));
  ASSERT_TRUE(click_control("WebDAV", draw));
  EXPECT_EQ(form.protocol, RemoteProtocol::WebDav);
  // Choosing the protocol also changes the port in the form.
  EXPECT_EQ(form.port, "443");
  EXPECT_TRUE(shows("insecure_http", draw));
  EXPECT_TRUE(shows("save_password", draw));
  form.save_favorite = false;
  EXPECT_FALSE(shows("save_password", draw));
  // Hiding the checkbox must not change its value: the choice is still there if saving is turned
  // on again.
  EXPECT_TRUE(form.save_password);
  // Set by hand, with no attempt behind it, to see the form as it is drawn during one.
  form.connecting = true;
  EXPECT_FALSE(shows("Connect", draw));
  EXPECT_FALSE(shows("Cancel", draw));
  form.connecting = false;
  ASSERT_TRUE(click_control("Connect", draw));
  EXPECT_TRUE(req.connect);
  // A request stays set until it is cleared, so it is emptied before the next click is judged.
  req = {};
  ASSERT_TRUE(click_control("Cancel", draw));
  EXPECT_TRUE(req.cancel);
}

TEST_F(ConnectWindowTest, FavoriteRowsPickAndRemove) {
  ConnectFormState form = ConnectFormState::make(PaneSide::Left);
  std::vector<RemoteFavorite> favorites = two_favorites();
  ConnectDialogRequests req;
  auto draw = [&](ShownControls& shown) { connect_dialog(form, favorites, req, p, &shown); };
  ASSERT_TRUE(click_control("favorite", draw, 1));
  // Compared as an optional: an empty request fails here too, not just a wrong row.
  EXPECT_EQ(req.pick_favorite, 1u);
  req = {};
  ASSERT_TRUE(click_control("star", draw, 0));
  EXPECT_EQ(req.pick_favorite, 0u);
  req = {};
  ASSERT_TRUE(click_control("x", draw, 0));
  EXPECT_EQ(req.remove_favorite, 0u);
  // The button lies within the favourite's row, so this shows that removing does not also pick.
  EXPECT_FALSE(req.pick_favorite);
}

// The star and its label are one target: the gap between them picks too.
TEST_F(ConnectWindowTest, TheGapBetweenStarAndLabelPicksTheFavorite) {
  ConnectFormState form = ConnectFormState::make(PaneSide::Left);
  std::vector<RemoteFavorite> favorites = two_favorites();
  ConnectDialogRequests req;
  ShownControls shown;
  for (int i = 0; i < 3; ++i) {
    shown.clear();
    kit.frame([&] { connect_dialog(form, favorites, req, p, &shown); });
  }
  const ShownControl* star = connect_control(shown, "star", 1);
  const ShownControl* row = connect_control(shown, "favorite", 1);
  ASSERT_TRUE(star && row);
  EXPECT_LE(row->min.x, star->min.x);
  // One pixel past the star's right edge, at its middle height: outside the star, but still in the
  // row that must answer.
  const ImVec2 gap(star->max.x + 1, qmtest::centre(star->min, star->max).y);
  kit.click(gap, [&] {
    // Drawn with no list to fill, so `shown` and the pointers taken from it stay as they were.
    connect_dialog(form, favorites, req, p, nullptr);
    return false;
  });
  EXPECT_EQ(req.pick_favorite, 1u);
}

// The protocol buttons and the favourites each sit in a frame of their own,
// the favourites' frame as wide as the form.
TEST_F(ConnectWindowTest, ProtocolsAndFavoritesAreFramed) {
  ConnectFormState form = ConnectFormState::make(PaneSide::Left);
  std::vector<RemoteFavorite> favorites = two_favorites();
  ConnectDialogRequests req;
  ShownControls shown;
  for (int i = 0; i < 3; ++i) {
    shown.clear();
    kit.frame([&] { show_connect_window(form, favorites, req, p, &shown); });
  }
  auto inside = [](const ShownControl& c, const ShownControl& frame) {
    // The comparisons are strict: a control that touches the frame's edge is not inside.
    return c.min.x > frame.min.x && c.min.y > frame.min.y && c.max.x < frame.max.x && c.max.y < frame.max.y;
  };
  const ShownControl* protocols = connect_control(shown, "protocol_frame");
  ASSERT_TRUE(protocols);
  for (const char* name : {"FTP", "SFTP", "WebDAV"}) {
    const ShownControl* b = connect_control(shown, name);
    ASSERT_TRUE(b) << name;
    EXPECT_TRUE(inside(*b, *protocols)) << name;
  }
  const ShownControl* list = connect_control(shown, "favorites_frame");
  ASSERT_TRUE(list);
  // Two rows with three controls each, so six rectangles are checked against the one frame.
  for (uint64_t i = 0; i < 2; ++i)
    for (const char* name : {"favorite", "star", "x"}) {
      const ShownControl* c = connect_control(shown, name, i);
      ASSERT_TRUE(c) << name << i;
      EXPECT_TRUE(inside(*c, *list)) << name << i;
    }
  ImGuiWindow* w = ImGui::FindWindowByName("Network connection");
  ASSERT_NE(w, nullptr);
  // The frame's right edge must meet the right edge of the window's content area, give or take a
  // pixel of rounding.
  EXPECT_NEAR(list->max.x, w->ContentRegionRect.Max.x, 1.0f);
}

// Button sizes are given at 100 %: the kit zooms them once.
class ConnectWindowZoomTest : public ConnectWindowTest, public ::testing::WithParamInterface<float> {};

TEST_P(ConnectWindowZoomTest, ProtocolAndRemoveButtonsAreZoomedOnce) {
  const float z = GetParam();
  // Installs the kit again at the zoom under test, in place of the fixture's setting.
  kit.install(Theme::Dark, 15, z);
  ImGui::GetIO().DisplaySize = ImVec2(1440, 880);
  ConnectFormState form = ConnectFormState::make(PaneSide::Left);
  std::vector<RemoteFavorite> favorites(1);
  favorites[0].label = "a@one";
  ConnectDialogRequests req;
  ShownControls shown;
  for (int i = 0; i < 3; ++i) {
    shown.clear();
    kit.frame([&] { show_connect_window(form, favorites, req, p, &shown); });
  }
  for (const char* name : {"FTP", "SFTP", "WebDAV"}) {
    const ShownControl* b = connect_control(shown, name);
    ASSERT_TRUE(b) << name;
    // At 1.5 the height must be 26 * 1.5 = 39 pixels; zoomed twice it would be 58.5. At 1.0 both
    // come to 26, so the larger zooms are the ones that tell them apart.
    EXPECT_NEAR(b->max.y - b->min.y, 26 * z, 1.0f) << name;
  }
  const ShownControl* x = connect_control(shown, "x", 0);
  ASSERT_TRUE(x);
  EXPECT_NEAR(x->max.x - x->min.x, 18 * z, 1.0f);
  EXPECT_NEAR(x->max.y - x->min.y, 18 * z, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Zooms, ConnectWindowZoomTest, ::testing::Values(1.0f, 1.5f, 2.0f));

// A window that fits its content: a favourite's row must not ask for more
// room than the window has, or the window grows by that much every frame.
TEST_F(ConnectWindowTest, TheWindowKeepsItsSizeWithFavorites) {
  ConnectFormState form = ConnectFormState::make(PaneSide::Left);
  std::vector<RemoteFavorite> favorites(1);
  favorites[0].label = "u@127.0.0.1";
  ConnectDialogRequests req;
  std::vector<float> widths;
  // Twenty frames give slow growth time to show. The fifth width is taken as settled and must
  // equal the last one exactly, so even one pixel gained in the fifteen frames between them fails.
  for (int i = 0; i < 20; ++i) {
    kit.frame([&] { show_connect_window(form, favorites, req, p, nullptr); });
    ImGuiWindow* w = ImGui::FindWindowByName("Network connection");
    ASSERT_NE(w, nullptr);
    widths.push_back(w->Size.x);
  }
  EXPECT_EQ(widths[4], widths.back()) << "from " << widths[4] << " to " << widths.back() << " px";
  // An upper bound as well, because a window that jumped to a huge width at once would keep its
  // size and pass the check above.
  EXPECT_LT(widths.back(), 600.0f);
}

// At 200 % in the smallest main window, with favourites and an error line,
// the form stays inside the main window (what does not fit scrolls).
TEST_F(ConnectWindowTest, TheFormFitsTheSmallestWindowAtTheLargestZoom) {
  kit.install(Theme::Dark, 15, 2.0f);
  ImGui::GetIO().DisplaySize = ImVec2(760, 480);
  ConnectFormState form = ConnectFormState::make(PaneSide::Left);
  // Two hundred letters without a space: a line that offers no word break and would push the
  // window wide if it could.
  form.error = std::string(200, 'e');
  std::vector<RemoteFavorite> favorites(3);
  for (auto& f : favorites) f.label = "user@a-long-host-name.example.com";
  ConnectDialogRequests req;
  ShownControls shown;
  for (int i = 0; i < 4; ++i) {
    shown.clear();
    kit.frame([&] { show_connect_window(form, favorites, req, p, &shown); });
  }
  ImGuiWindow* w = ImGui::FindWindowByName("Network connection");
  ASSERT_NE(w, nullptr);
  // Both edges are checked on both axes against the 760 by 480 display, so a window that was
  // merely moved off the screen would fail too.
  EXPECT_GE(w->Pos.y, 0);
  EXPECT_LE(w->Pos.y + w->Size.y, 480);
  EXPECT_GE(w->Pos.x, 0);
  EXPECT_LE(w->Pos.x + w->Size.x, 760);
  // Each favourite's remove button stays in reach, left of the window's edge.
  for (uint64_t i = 0; i < favorites.size(); ++i) {
    const ShownControl* x = connect_control(shown, "x", i);
    ASSERT_TRUE(x) << i;
    EXPECT_LE(x->max.x, w->InnerClipRect.Max.x) << i;
  }
}

TEST_F(ConnectWindowTest, WhileConnectingTheSpinnerEndsTheFooterAfterItsLabel) {
  ConnectFormState form = ConnectFormState::make(PaneSide::Left);
  form.connecting = true;
  std::vector<RemoteFavorite> favorites;
  ConnectDialogRequests req;
  ShownControls shown;
  for (int i = 0; i < 3; ++i) {
    shown.clear();
    kit.frame([&] { show_connect_window(form, favorites, req, p, &shown); });
  }
  const ShownControl* label = connect_control(shown, "Connecting");
  const ShownControl* spinner = connect_control(shown, "spinner");
  ASSERT_TRUE(label && spinner);
  // The spinner may touch the label's right edge but not overlap it.
  EXPECT_GE(spinner->min.x, label->max.x);
  EXPECT_FALSE(connect_control(shown, "Cancel"));
}

TEST_F(ConnectWindowTest, HostKeyWindowsShowTheirButtonsAndAnswer) {
  ConnectFormState form = ConnectFormState::make(PaneSide::Left);
  std::optional<bool> answer;
  auto draw = [&](ShownControls& shown) {
    // Many frames are drawn for one click and the others return nothing, so the answer is stored
    // when there is one and not overwritten by an empty result. True refuses the key and false
    // accepts it.
    if (auto a = show_host_key_window(form, p, &shown)) answer = a;
  };
  // Without a question in the form, no button is drawn.
  EXPECT_FALSE(shows("Accept", draw));
  form.host_key_prompt = HostKeyPrompt(host_key::NewKey{"ssh-ed25519", "SHA256:abc"});
  EXPECT_FALSE(shows("Abort", draw));
  // The answer is read but not passed to answer_host_key, so the question stays in the form and
  // its other button can be clicked next.
  ASSERT_TRUE(click_control("Reject", draw));
  EXPECT_EQ(answer, true);
  answer.reset();
  ASSERT_TRUE(click_control("Accept", draw));
  EXPECT_EQ(answer, false);
  form.host_key_prompt = HostKeyPrompt(host_key::ChangedKey{"ssh-ed25519", "SHA256:old", "SHA256:new"});
  // A changed key has buttons of its own, Abort and "Replace the key", so Accept must be gone.
  EXPECT_FALSE(shows("Accept", draw));
  answer.reset();
  ASSERT_TRUE(click_control("Abort", draw));
  EXPECT_EQ(answer, true);
  answer.reset();
  ASSERT_TRUE(click_control("Replace the key", draw));
  EXPECT_EQ(answer, false);
}

// The question's close box refuses the key, as Reject and Abort do.
TEST_F(ConnectWindowTest, TheHostKeyQuestionsCloseBoxRefusesTheKey) {
  ConnectFormState form = ConnectFormState::make(PaneSide::Left);
  std::optional<bool> answer;
  auto draw = [&](ShownControls& shown) {
    if (auto a = show_host_key_window(form, p, &shown)) answer = a;
  };
  for (const HostKeyPrompt& prompt : {HostKeyPrompt(host_key::NewKey{"ssh-ed25519", "SHA256:abc"}),
                                      HostKeyPrompt(host_key::ChangedKey{"ssh-ed25519", "SHA256:old", "SHA256:new"})}) {
    form.host_key_prompt = prompt;
    // Emptied for each kind of question, so the second pass cannot succeed on the first one's
    // answer.
    answer.reset();
    ASSERT_TRUE(click_control("close", draw));
    EXPECT_EQ(answer, true);
  }
}

// The form against a real SFTP server, the key question answered both ways
// through the drawn window.
class ConnectWindowSftpTest : public ConnectWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ConnectWindowSftpTest, AnsweredKeyQuestionDecidesTheConnection) {
  const bool accept = GetParam();
  QM_REQUIRE_PEER(qmtest::find_program(qmtest::kRclone).has_value(), qmtest::kRclone);
  QM_REQUIRE_PEER(qmtest::find_program(qmtest::kSshKeygen).has_value(), qmtest::kSshKeygen);
  // Three separate folders: the one served, the one for the server's key and working files, and
  // the client's own, where known_hosts will be written.
  qmtest::TempDir root, scratch, local;
  const fs::path key = scratch.path() / "host_key";
  ASSERT_TRUE(qmtest::make_host_key(key).has_value());
  auto server = qmtest::start_rclone_sftp(root.path(), scratch.path(), key);
  ASSERT_TRUE(server.has_value()) << server.error();
  std::ofstream(root.path() / "f.txt") << "x";
  ConnectOptions options;
  // The file does not exist yet, so the server's key is unknown and the question must come up.
  options.sftp.known_hosts_file = local.path() / "known_hosts";

  ConnectFormState form = ConnectFormState::make(PaneSide::Left);
  ask_server_key(form, server->port(), options);
  ASSERT_TRUE(form.host_key_prompt) << form.error.value_or("");
  std::optional<bool> answer;
  ASSERT_TRUE(click_control(accept ? "Accept" : "Reject", [&](ShownControls& shown) {
    if (auto a = show_host_key_window(form, p, &shown)) answer = a;
  }));
  ASSERT_TRUE(answer);
  // The click merely produced the answer; this call hands it to the waiting attempt.
  answer_host_key(form, *answer);
  std::optional<RemoteSession> session;
  ASSERT_TRUE(qmtest::eventually([&] {
    ConnectPoll poll = poll_connect_form(form);
    // The session is moved out of the poll that brings it, since `poll` is gone at the end of this
    // round.
    if (poll.session) session = std::move(poll.session);
    return session.has_value() || !form.connecting;
  }, 60s));
  EXPECT_EQ(session.has_value(), accept) << form.error.value_or("");
  // The key is remembered on acceptance; a refusal must leave no file behind.
  EXPECT_EQ(fs::exists(local.path() / "known_hosts"), accept);
  // Listing the root shows that the session works, beyond having been created.
  if (accept) EXPECT_TRUE(session->backend->list("/").has_value());
  else EXPECT_TRUE(form.error.has_value());
}

TEST_F(ConnectWindowTest, AbortOnAChangedKeySaysTheKeyChangedAndWasRefused) {
  QM_REQUIRE_PEER(qmtest::find_program(qmtest::kRclone).has_value(), qmtest::kRclone);
  QM_REQUIRE_PEER(qmtest::find_program(qmtest::kSshKeygen).has_value(), qmtest::kSshKeygen);
  qmtest::TempDir root, scratch, local;
  const fs::path key = scratch.path() / "host_key", other = scratch.path() / "other_key";
  ASSERT_TRUE(qmtest::make_host_key(key).has_value());
  ASSERT_TRUE(qmtest::make_host_key(other).has_value());
  auto server = qmtest::start_rclone_sftp(root.path(), scratch.path(), key);
  ASSERT_TRUE(server.has_value()) << server.error();
  // The host is remembered with another key: the one it shows has changed.
  std::ifstream pub(fs::path(other).concat(".pub"));
  std::string line;
  std::getline(pub, line);
  std::ofstream(local.path() / "known_hosts") << "[127.0.0.1]:" << server->port() << " " << line << "\n";
  ConnectOptions options;
  options.sftp.known_hosts_file = local.path() / "known_hosts";
  ConnectFormState form = ConnectFormState::make(PaneSide::Left);
  ask_server_key(form, server->port(), options);
  // A NewKey question would also fill the prompt, so its kind is checked before Abort is looked
  // for.
  ASSERT_TRUE(form.host_key_prompt && std::holds_alternative<host_key::ChangedKey>(*form.host_key_prompt))
      << form.error.value_or("");
  std::optional<bool> answer;
  ASSERT_TRUE(click_control("Abort", [&](ShownControls& shown) {
    if (auto a = show_host_key_window(form, p, &shown)) answer = a;
  }));
  ASSERT_TRUE(answer);
  answer_host_key(form, *answer);
  // The refusal takes effect while polling, so the error is read after the attempt has ended.
  ASSERT_TRUE(qmtest::eventually([&] {
    poll_connect_form(form);
    return !form.connecting;
  }, 60s));
  EXPECT_EQ(form.error, std::optional<std::string>("The host key has changed and was refused."));
}

// Bool() gives false and true, so the same test runs once for each answer, named after the button
// it clicks.
INSTANTIATE_TEST_SUITE_P(Answers, ConnectWindowSftpTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Accept" : "Reject"; });


// The form ignores Escape: what was typed into a field stays when it is
// pressed (the field put back the text it had when it took the keyboard).
// While connecting, the fields, protocols and favourites take no input: the
// favourite saved on success is made of the fields as submitted.
TEST_F(ConnectWindowTest, WhileConnectingTheFormTakesNoInput) {
  ConnectFormState form = ConnectFormState::make(PaneSide::Left);
  form.host = "one";
  form.connecting = true;
  std::vector<RemoteFavorite> favorites = two_favorites();
  ConnectDialogRequests req;
  auto draw = [&](ShownControls& shown) { connect_dialog(form, favorites, req, p, &shown); };
  // The field is still drawn while connecting, so the click finds it; what must not happen is that
  // it takes the keyboard.
  ASSERT_TRUE(click_control("##host", draw));
  EXPECT_FALSE(ImGui::GetIO().WantTextInput);
  // The character waits in ImGui's queue until the next frame, which is why one is drawn before
  // the host is checked.
  ImGui::GetIO().AddInputCharacter('7');
  kit.frame([&] {
    ShownControls shown;
    draw(shown);
  });
  EXPECT_EQ(form.host, "one");
  const RemoteProtocol protocol = form.protocol;
  // Picks a protocol other than the current one. A click on the current one would change nothing
  // and prove nothing.
  ASSERT_TRUE(click_control(protocol == RemoteProtocol::WebDav ? "FTP" : "WebDAV", draw));
  EXPECT_EQ(form.protocol, protocol);
  ASSERT_TRUE(click_control("favorite", draw, 1));
  ASSERT_TRUE(click_control("x", draw, 0));
  // Both clicks above landed on controls that were shown, so empty requests mean the clicks were
  // ignored.
  EXPECT_FALSE(req.pick_favorite);
  EXPECT_FALSE(req.remove_favorite);
  EXPECT_EQ(form.host, "one");
}

TEST_F(ConnectWindowTest, EscapeKeepsWhatWasTypedInEveryField) {
  ImGuiIO& io = ImGui::GetIO();
  constexpr int kEscapeIndex = 15, kEndIndex = 14;
  // KeyMap tells ImGui which slot of KeysDown stands for a key. The slot numbers just have to
  // differ from one another and match those given to press().
  io.KeyMap[ImGuiKey_Escape] = kEscapeIndex;
  io.KeyMap[ImGuiKey_End] = kEndIndex;
  for (const char* id : {"##host", "##port", "##username", "##password", "##root_path"}) {
    SCOPED_TRACE(id);
    ConnectFormState form = ConnectFormState::make(PaneSide::Left);
    form.host = form.username = form.password = form.root_path = "old";
    form.port = "21";
    std::vector<RemoteFavorite> favorites;
    ConnectDialogRequests req;
    auto draw = [&](ShownControls& shown) { connect_dialog(form, favorites, req, p, &shown); };
    ASSERT_TRUE(click_control(id, draw));
    ShownControls shown;
    auto frame = [&] {
      shown.clear();
      kit.frame([&] { draw(shown); });
    };
    // One frame with the key down and one with it up. ImGui acts when a key goes down, so without
    // the release a later press would look like the same one held.
    auto press = [&](int index) {
      io.KeysDown[index] = true;
      frame();
      io.KeysDown[index] = false;
      frame();
    };
    // Moves the caret to the end wherever the click put it, so the digit is appended: "old"
    // becomes "old7" and the port "21" becomes "217".
    press(kEndIndex);
    io.AddInputCharacter('7');
    frame();
    const std::string typed = std::string(id) == "##port" ? "217" : "old7";
    const std::string* field = std::string(id) == "##host"       ? &form.host
                               : std::string(id) == "##port"     ? &form.port
                               : std::string(id) == "##username" ? &form.username
                               : std::string(id) == "##password" ? &form.password
                                                                 : &form.root_path;
    // Stops here if the typing did not arrive; otherwise an unchanged field after Escape would say
    // nothing.
    ASSERT_EQ(*field, typed);
    press(kEscapeIndex);
    frame();
    EXPECT_EQ(*field, typed);
    // Escape must not count as Cancel either.
    EXPECT_FALSE(req.cancel);
  }
}

}  // namespace
}  // namespace quillmoor
