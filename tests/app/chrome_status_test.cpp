#include <gtest/gtest.h>

#include "app/chrome/chrome.h"
#include "languages.h"
#include "text/lang.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;

TEST(FunctionKeyBar, StatusTextLastsThreeSeconds) {
  auto t0 = std::chrono::steady_clock::time_point(100s);
  EXPECT_TRUE(status_visible(t0, t0 + 2900ms));
  EXPECT_FALSE(status_visible(t0, t0 + 3000ms));
  EXPECT_TRUE(status_visible(t0, t0 - 5s));  // set in the future: just set
}

TEST(FunctionKeyBar, DriveOfAFolderIsTheLongestComponentPrefix) {
  std::vector<DriveInfo> drives{{"/", "root"}, {"/media/usb", "usb"}, {"/media/usb2", "usb2"}};
  EXPECT_EQ(drive_of(drives, "/media/usb/photos")->label, "usb");
  EXPECT_EQ(drive_of(drives, "/media/usb2")->label, "usb2");
  EXPECT_EQ(drive_of(drives, "/home/me")->label, "root");
  EXPECT_EQ(drive_of(drives, "\\REMOTE\\ftp"), nullptr);
}

TEST(Sidebar, RootKeepsALabelAndHighlightsOnlyItself) {
  EXPECT_EQ(place_label("/"), "/");
  EXPECT_EQ(place_label("/media/usb"), "usb");
  EXPECT_EQ(place_label("/media/usb/"), "usb");
  EXPECT_TRUE(place_is_current("/", "/"));
  EXPECT_FALSE(place_is_current("/", "/home"));
  EXPECT_TRUE(place_is_current("/home/me", "/home//me/"));
}

TEST(FunctionKeyBar, SummaryTexts) {
  qmtest::ScopedLanguages languages(Lang::En);
  EXPECT_EQ(summary_text({4, 0, 0, 6000}), "4 item(s) - 5.86 kB");
  EXPECT_EQ(summary_text({4, 2, 1000, 6000}), "2 / 4 selected - 1000 B");
  EXPECT_EQ(summary_text({}), "0 item(s) - 0 B");
}

}  // namespace
}  // namespace quillmoor
