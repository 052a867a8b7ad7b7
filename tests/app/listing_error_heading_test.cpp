// The heading over a folder that could not be listed, as the pane draws it,
// for the failures real servers and the system give.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cerrno>

#include "headless_app.h"
#include "peer_skip.h"
#include "platform/errno_text.h"
#include "remote/ftp_backend.h"
#include "remote_servers.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;

class ListingErrorHeading : public qmtest::HeadlessAppTest {
 protected:
  void SetUp() override {
    for (const char* name : {"left", "right"}) fs::create_directories(root() / name);
    start_app();
  }
  // What the main window wrote with `error` on the active tab, in drawing
  // order (ImGui's log, which the window's End closes).
  std::string drawn_over(const std::string& error) {
    app_->active_tab().error = error;
    const fs::path log = home_.root() / "drawn.txt";
    fs::remove(log);  // the log appends
    for (int i = 0; i < 2; ++i)
      kit_.frame([&] {
        ImGui::LogToFile(-1, log.c_str());
        app_->update(*gui_);
        ImGui::LogFinish();
      });
    return qmtest::read_file(log);
  }
  // The error of listing "/" on the scripted FTP server started with `options`.
  std::string ftp_listing_error(std::vector<std::string> options, RemoteTimeouts timeouts, bool stop_server = false) {
    qmtest::TempDir dir;
    auto server = qmtest::start_ftp_scripted(dir / "log", options);
    if (!server) return "server: " + server.error();
    auto ftp = ftp_connect(qmtest::local_connection(RemoteProtocol::Ftp, server->port()), timeouts);
    if (!ftp) return "connect: " + ftp.error();
    std::optional<qmtest::ServerProcess> running(std::move(*server));
    if (stop_server) running.reset();
    auto rows = (*ftp)->list("/");
    return rows ? std::string("listed") : rows.error();
  }
};

TEST_F(ListingErrorHeading, NamesWhatHappenedAndKeepsAccessDeniedForRefusals) {
  QM_REQUIRE_PEER(fs::exists(qmtest::kPython), "/usr/bin/python3");
  RemoteTimeouts quick;
  quick.read = 300ms;
  RemoteTimeouts small;
  small.listing_max_bytes = 1024;
  qmtest::TempDir dir;
  std::string big;
  for (int i = 0; i < 100; ++i) big += "-rw-r--r-- 1 u g 5 Jan 01 2020 file" + std::to_string(i) + ".txt\r\n";
  qmtest::write_file(dir / "big.txt", big);
  struct Case {
    std::string error;
    const char* heading;
  };
  const std::vector<Case> cases = {
      {ftp_listing_error({"--silent", "PASV"}, quick), "No answer from the server"},
      {ftp_listing_error({"--listing", (dir / "big.txt").string()}, small), "Answer too large"},
      {ftp_listing_error({}, {}, true), "Connection lost"},
      {"Connection lost: server went away", "Connection lost"},  // the SFTP status of a dropped session
      {platform::errno_text(EACCES), "Access denied"},
      {"HTTP 403 Forbidden", "Access denied"},
      {platform::errno_text(ENOENT), "Cannot read this folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const std::string drawn = drawn_over(c.error);
    EXPECT_NE(drawn.find(c.heading), std::string::npos) << drawn;
    EXPECT_NE(drawn.find(c.error), std::string::npos) << drawn;  // the error itself under the heading
    if (std::string_view(c.heading) != "Access denied") {
      EXPECT_EQ(drawn.find("Access denied"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace quillmoor
