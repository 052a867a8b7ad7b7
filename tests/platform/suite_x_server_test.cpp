// The X servers the suite starts (a test's own, and scripts/with-xvfb's shared
// one) keep going when their last client leaves. By default Xvfb starts over
// then: a window test starting at that moment is refused, and SDL quietly
// falls back to a driver without X windows.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "global_state.h"
#include "peer_skip.h"
#include "platform/child_process.h"
#include "private_xvfb.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;

// A text property on the root window, which a server that starts over
// forgets.
bool mark_root(const char* text) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "QM_KEPT", False), XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text), static_cast<int>(strlen(text)));
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

// The mark as the next client sees it; a connection refused while the
// server starts over is tried again.
std::string root_mark() {
  for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(50ms)) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) continue;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text = "(none)";
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "QM_KEPT", False), 0, 64, False, XA_STRING,
                           &type, &format, &items, &after, &data) == Success &&
        type == XA_STRING)
      text.assign(reinterpret_cast<const char*>(data), items);
    if (data) XFree(data);
    XCloseDisplay(d);
    return text;
  }
  return "(no connection)";
}

TEST(SuiteXServers, ATestsOwnServerOutlivesItsLastClient) {
  QM_REQUIRE_PROGRAM("Xvfb", "xvfb");
  qmtest::PrivateXvfb xvfb;
  ASSERT_FALSE(xvfb.name().empty()) << "Xvfb did not start";
  ASSERT_TRUE(mark_root("kept"));
  EXPECT_EQ(root_mark(), "kept");
}

TEST(SuiteXServers, TheSharedServerOutlivesItsLastClient) {
  QM_REQUIRE_PROGRAM("Xvfb", "xvfb");
  QM_REQUIRE_PROGRAM("xprop", "x11-utils");
  qmtest::ScopedEnv no_display("DISPLAY", std::nullopt);
  // Two clients one after the other; the second retries while refused.
  const char* script =
      "xprop -root -f QM_KEPT 8s -set QM_KEPT kept || exit 2\n"
      "for i in $(seq 300); do xprop -root QM_KEPT 2>/dev/null && exit 0; sleep 0.1; done; exit 3\n";
  auto r = platform::run_child_captured(
      {"/usr/bin/timeout", "60", QM_SOURCE_DIR "/scripts/with-xvfb", "/bin/sh", "-c", script});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->exit_code, 0) << r->err;
  EXPECT_EQ(r->out, "QM_KEPT(STRING) = \"kept\"\n") << r->err;
}

}  // namespace
}  // namespace quillmoor
