/*
 * Checks how a mount table is turned into an ordered list of drives, and how the space of network
 * drives is filled in afterwards without blocking the caller. The list tests write a table to a
 * temporary file, pass it to list_drives_from with fake probes, and compare order, labels and
 * sizes. The fake space probe also records the paths it is asked for. The refresh test uses a
 * server that blocks until released, so the state before and after its answer can both be
 * observed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "panes/drives.h"
#include "pane_test_files.h"
#include "wait.h"

using namespace quillmoor;
using namespace std::chrono_literals;

namespace {

// The mount point is the fifth field, and the type and source follow the lone dash. The doubled
// backslash puts a literal \040 in the file, the octal escape for a space, so the row for
// "/mnt/z\040share" must come out as "/mnt/z share". Sixteen well-formed rows and one broken one
// yield seven drives: kernel, optical, squashfs and single-file mounts drop out.
constexpr const char* kMountinfo =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "22 27 0:21 / /sys rw,relatime shared:7 - sysfs sysfs rw\n"
    "23 27 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw,size=1k\n"
    "27 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "28 27 0:25 / /run rw,nosuid - tmpfs tmpfs rw,mode=755\n"
    "29 27 8:2 / /home rw,relatime shared:2 master:1 - ext4 /dev/sda2 rw\n"
    "30 27 0:40 / /mnt/z\\040share rw - cifs //server/share rw,vers=3.0\n"
    "31 27 0:41 / /mnt/a_nfs rw - nfs4 fileserver:/export rw\n"
    "32 27 8:17 / /media/me/USB\\040STICK rw - vfat /dev/sdb1 rw\n"
    "33 27 11:0 / /media/me/DVD ro - iso9660 /dev/sr0 ro\n"
    "34 27 0:42 / /mnt/ssh rw - fuse.sshfs me@host: rw\n"
    "35 27 8:1 /var/lib/docker/hosts /etc/hosts rw - ext4 /dev/sda1 rw\n"
    "36 22 0:29 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
    "37 21 0:30 / /proc/sys/fs/binfmt_misc rw - binfmt_misc binfmt_misc rw\n"
    "38 27 0:31 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
    "39 27 8:3 / /data rw - xfs /dev/sda3 rw\n"
    "garbage line\n";

struct Calls {
  std::vector<fs::path> space;
};

// The space probe keeps a reference to calls, so the Calls object must outlive the returned
// probes.
DriveProbes fake_probes(Calls& calls) {
  DriveProbes p;
  p.space = [&calls](const fs::path& m) -> std::optional<platform::VolumeSpace> {
    calls.space.push_back(m);
    if (m == fs::path("/data")) return std::nullopt;  // unreadable space: 0 bytes
    return platform::VolumeSpace{1000, 400};
  };
  // 8:17 is the device of the USB STICK row, the one drive expected to be removable.
  p.removable = [](unsigned major, unsigned minor) { return major == 8 && minor == 17; };
  p.label = [](unsigned major, unsigned minor) -> std::optional<std::string> {
    if (major == 8 && minor == 2) return std::string("Home Disk");
    // Trimming only ASCII blanks would leave U+00A0 and U+3000 behind and show a label that looks
    // empty. The name must count as missing, so the label falls back to "/data".
    if (major == 8 && minor == 3) return std::string(" \t\u00A0\u3000 ");  // blank in Unicode terms
    return std::nullopt;
  };
  // The /etc/hosts row is ext4 on 8:1, just like the root, so only this probe can tell that it
  // mounts a single file and is no drive.
  p.is_directory = [](const fs::path& m) { return m != fs::path("/etc/hosts"); };
  return p;
}

TEST(DriveListTest, FromAMountinfoFixture) {
  qmtest::TempDir t;
  qmtest::write_file(t / "mountinfo", kMountinfo);
  Calls calls;
  auto drives = list_drives_from(t / "mountinfo", fake_probes(calls));

  std::vector<std::string> roots;
  for (const auto& d : drives) roots.push_back(d.root.native());
  // Local drives appear in table order, then network drives by path: "/mnt/z share" is listed
  // before a_nfs in the table but ends up last.
  EXPECT_EQ(roots, (std::vector<std::string>{"/", "/home", "/media/me/USB STICK", "/data", "/mnt/a_nfs",
                                             "/mnt/ssh", "/mnt/z share"}));
  // The checks below index up to 6, so a shorter list has to stop the test here.
  ASSERT_EQ(drives.size(), 7u);
  EXPECT_EQ(drives[0].label, "/");  // no volume name
  EXPECT_EQ(drives[0].total_bytes, 1000u);
  EXPECT_EQ(drives[0].free_bytes, 400u);
  EXPECT_FALSE(drives[0].removable || drives[0].network);
  EXPECT_EQ(drives[1].label, "Home Disk");
  EXPECT_TRUE(drives[2].removable);
  EXPECT_EQ(drives[3].label, "/data");  // blank name
  EXPECT_EQ(drives[3].total_bytes, 0u);
  // The fake probe would answer 1000 for these paths, so a total of 0 shows that the figures were
  // left unset.
  for (size_t i = 4; i < 7; ++i) {
    EXPECT_TRUE(drives[i].network) << roots[i];
    EXPECT_FALSE(drives[i].removable);
    EXPECT_EQ(drives[i].total_bytes, 0u);
  }
  EXPECT_EQ(drives[4].label, "fileserver:/export");
  EXPECT_EQ(drives[5].label, "me@host:");
  EXPECT_EQ(drives[6].label, "//server/share");
  // Building the list never asks a network mount for its space.
  for (const fs::path& asked : calls.space) {
    // rfind with start 0 can match only at the beginning, so it returns 0 exactly when the path
    // starts with "/mnt/". The fixture's three network mounts all lie there.
    EXPECT_NE(asked.native().rfind("/mnt/", 0), 0u) << asked;
  }
}

TEST(DriveListTest, KindsOfFileSystems) {
  EXPECT_EQ(mount_kind("ext4"), MountKind::Local);
  EXPECT_EQ(mount_kind("overlay"), MountKind::Local);
  // fuseblk is local while fuse.sshfs is a network kind, so a leading "fuse" alone does not
  // decide.
  EXPECT_EQ(mount_kind("fuseblk"), MountKind::Local);
  EXPECT_EQ(mount_kind("nfs"), MountKind::Network);
  EXPECT_EQ(mount_kind("fuse.sshfs"), MountKind::Network);
  EXPECT_EQ(mount_kind("udf"), MountKind::Optical);
  EXPECT_EQ(mount_kind("tmpfs"), MountKind::Pseudo);
  EXPECT_EQ(mount_kind("autofs"), MountKind::Pseudo);
}

// A chroot or a container may name no mount at "/" (or only a pseudo file
// system there): the root still comes first, with its space.
TEST(DriveListTest, RootIsListedWhenTheMountTableDoesNotNameIt) {
  qmtest::TempDir t;
  qmtest::write_file(t / "no-root", "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
                                    "40 1 0:50 / / rw - tmpfs none rw\n"
                                    "29 27 8:2 / /home rw,relatime - ext4 /dev/sda2 rw\n"
                                    "31 27 0:41 / /mnt/a_nfs rw - nfs4 fileserver:/export rw\n");
  Calls calls;
  auto drives = list_drives_from(t / "no-root", fake_probes(calls));
  std::vector<std::string> roots;
  for (const auto& d : drives) roots.push_back(d.root.native());
  EXPECT_EQ(roots, (std::vector<std::string>{"/", "/home", "/mnt/a_nfs"}));
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives[0].label, "/");
  EXPECT_EQ(drives[0].total_bytes, 1000u);
  EXPECT_EQ(drives[0].free_bytes, 400u);
  EXPECT_FALSE(drives[0].removable || drives[0].network);
  // The root is added by the fallback here, and its space must still be asked exactly once.
  EXPECT_EQ(std::count(calls.space.begin(), calls.space.end(), fs::path("/")), 1);
}

TEST(DriveListTest, MissingMountinfoStillHoldsTheRoot) {
  Calls calls;
  // A table that cannot be opened is no error: the list shrinks to the root, with its space taken
  // from the probe.
  auto drives = list_drives_from("/nonexistent/mountinfo", fake_probes(calls));
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].root, fs::path("/"));
  EXPECT_EQ(drives[0].total_bytes, 1000u);
}

TEST(DriveListTest, RealCall) {
  // Reads the mounts of the machine running the test, so only general properties can be checked,
  // not exact roots or sizes.
  auto drives = list_drives();
  ASSERT_FALSE(drives.empty());
  bool has_root = false;
  for (const DriveInfo& d : drives) {
    EXPECT_FALSE(d.root.native().starts_with("/proc"));
    EXPECT_FALSE(d.root.native().starts_with("/sys"));
    EXPECT_FALSE(d.label.empty());
    if (d.root == fs::path("/")) {
      has_root = true;
      EXPECT_GT(d.total_bytes, 0u);
      EXPECT_LE(d.free_bytes, d.total_bytes);
    }
  }
  EXPECT_TRUE(has_root);
}

// A server that never answers, until the test lets it.
struct StuckServer {
  // Guards released. Once set, the flag stays set, so later queries answer at once.
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  std::atomic<int> queries{0};
  DriveSpaceRefresh::SpaceQuery query() {
    // The lambda holds a bare this, so the server must outlive each query made through it.
    return [this](const fs::path&) -> std::optional<platform::VolumeSpace> {
      // Counted before blocking, so the test can see a query that is still waiting.
      ++queries;
      std::unique_lock lock(mutex);
      // The predicate covers spurious wakeups and a release that came before the wait began.
      cv.wait(lock, [&] { return released; });
      return platform::VolumeSpace{5000, 1234};
    };
  }
  void release() {
    {
      // Setting the flag under the mutex keeps it from changing between a waiter's check and its
      // sleep, which would lose the wakeup.
      std::lock_guard lock(mutex);
      released = true;
    }
    cv.notify_all();
  }
};

TEST(DriveSpaceTest, NetworkSpaceIsAskedInTheBackgroundOnlyOnceAtATime) {
  // Declared before refresh and so destroyed after it, because the query points into this object.
  auto server = std::make_shared<StuckServer>();
  std::atomic<int> repaints{0};
  DriveSpaceRefresh refresh([&](std::chrono::milliseconds) { ++repaints; }, server->query());
  std::vector<DriveInfo> drives{DriveInfo{"/", "/", 10, 5, false, false},
                                DriveInfo{"/mnt/dead", "srv:/x", 0, 0, false, true}};
  // The server answers nothing until released: a refresh that waited for it
  // would never return.
  bool unblocked = qmtest::returns_within(
      [&] {
        EXPECT_FALSE(refresh.refresh(drives));
        EXPECT_FALSE(refresh.refresh(drives));  // the stuck query is not asked again
      },
      [&] { server->release(); });
  ASSERT_TRUE(unblocked) << "refresh waited for the stuck server";
  // The query may start a little after refresh returns, so wait for it before checking that two
  // refreshes caused just one.
  ASSERT_TRUE(qmtest::eventually([&] { return server->queries.load() > 0; }));
  EXPECT_EQ(server->queries.load(), 1);
  EXPECT_EQ(drives[1].total_bytes, 0u);
  EXPECT_EQ(drives[0].total_bytes, 10u);  // local figures are not touched

  server->release();
  // The repaint request tells that the answer has arrived; refreshing earlier could still find no
  // figures.
  ASSERT_TRUE(qmtest::eventually([&] { return repaints.load() > 0; }));
  EXPECT_EQ(repaints.load(), 1);
  // True now that figures were filled in, where the calls made during the stuck query returned
  // false.
  EXPECT_TRUE(refresh.refresh(drives));
  EXPECT_EQ(drives[1].total_bytes, 5000u);
  EXPECT_EQ(drives[1].free_bytes, 1234u);
  // A rebuilt list gets the known figures at once, without a new query.
  std::vector<DriveInfo> rebuilt{DriveInfo{"/mnt/dead/", "srv:/x", 0, 0, false, true}};
  EXPECT_TRUE(refresh.refresh(rebuilt));
  EXPECT_EQ(rebuilt[0].free_bytes, 1234u);
  EXPECT_EQ(server->queries.load(), 1);
}

}  // namespace
