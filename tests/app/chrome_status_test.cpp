/*
 * Checks the small functions behind the window's status text, drive list, sidebar labels and
 * summary line. They are called directly with plain values, without drawing a frame.
 */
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

// Whole components are compared, so /media/usb does not claim /media/usb2. The root takes what no
// other drive matches, but a path that does not start with a slash has no drive at all.
TEST(FunctionKeyBar, DriveOfAFolderIsTheLongestComponentPrefix) {
  std::vector<DriveInfo> drives{{"/", "root"}, {"/media/usb", "usb"}, {"/media/usb2", "usb2"}};
  EXPECT_EQ(drive_of(drives, "/media/usb/photos")->label, "usb");
  EXPECT_EQ(drive_of(drives, "/media/usb2")->label, "usb2");
  EXPECT_EQ(drive_of(drives, "/home/me")->label, "root");
  EXPECT_EQ(drive_of(drives, "\\REMOTE\\ftp"), nullptr);
}

// Repeated and trailing slashes make no difference to the label or to the comparison.
TEST(Sidebar, RootKeepsALabelAndHighlightsOnlyItself) {
  EXPECT_EQ(place_label("/"), "/");
  EXPECT_EQ(place_label("/media/usb"), "usb");
  EXPECT_EQ(place_label("/media/usb/"), "usb");
  EXPECT_TRUE(place_is_current("/", "/"));
  EXPECT_FALSE(place_is_current("/", "/home"));
  EXPECT_TRUE(place_is_current("/home/me", "/home//me/"));
}

TEST(Sidebar, DriveRowsNameTheLabelAndTheMountPointAndFavouritesTheirLogin) {
  struct Case {
    DriveInfo drive;
    const char* label;
    double used;
  };
  // The last two numbers are total and free space: (100 - 15) / 100 gives 0.85. A total of 0 must
  // give 0 rather than a division by zero.
  const Case cases[] = {
      {{"/", "/", 100, 15}, "/  /", 0.85},  // a volume without a name: its mount point twice
      {{"/media/usb/", "KEY", 0, 0}, "KEY  /media/usb", 0.0},  // unknown size: an empty bar
      {{"/mnt/nas", "nas:/export", 200, 20}, "nas:/export  /mnt/nas", 0.9},
      {{"/media/usb", "/media/usb", 100, 100}, "/media/usb  /media/usb", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(drive_row_label(c.drive), c.label);
    EXPECT_NEAR(drive_used_fraction(c.drive), c.used, 1e-9);
  }
  RemoteFavorite f;
  f.protocol = RemoteProtocol::Sftp;
  f.username = "me";
  f.host = "example.org";
  f.port = 2222;
  EXPECT_EQ(remote_favorite_tooltip(f), "SFTP - me@example.org:2222");
  f.protocol = RemoteProtocol::WebDav;
  EXPECT_EQ(remote_favorite_tooltip(f), "WebDAV - me@example.org:2222");
}

// With a selection the third number is shown, without one the fourth. Units step at 1024: 6000 /
// 1024 is 5.86 kB, while 1000 stays in bytes.
TEST(FunctionKeyBar, SummaryTexts) {
  qmtest::ScopedLanguages languages(Lang::En);
  EXPECT_EQ(summary_text({4, 0, 0, 6000}), "4 item(s) - 5.86 kB");
  EXPECT_EQ(summary_text({4, 2, 1000, 6000}), "2 / 4 selected - 1000 B");
  EXPECT_EQ(summary_text({}), "0 item(s) - 0 B");
}

}  // namespace
}  // namespace quillmoor
