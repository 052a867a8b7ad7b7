/*
 * Builds the drive list from the mount table and fills in network space later. drives_from_mounts
 * drops pseudo and optical mounts, probes local ones, and lists network mounts without touching
 * them. DriveSpaceRefresh then queries each network root on a detached thread that leaves its
 * figure in shared state, and a later refresh copies it into the list it is given. A new list
 * starts its network drives at 0 bytes, so refresh has to follow each rebuild.
 */
#include "panes/drives.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <system_error>
#include <thread>

#include "entries/paths.h"
#include "text/utf8.h"
#include "text/trim.h"

namespace quillmoor {

namespace {

constexpr std::array<std::string_view, 32> kPseudo = {
    "proc",     "sysfs",      "devtmpfs",  "devpts",       "tmpfs",       "ramfs",    "cgroup",
    "cgroup2",  "securityfs", "debugfs",   "tracefs",      "configfs",    "fusectl",  "mqueue",
    "hugetlbfs", "pstore",    "bpf",       "binfmt_misc",  "autofs",      "rpc_pipefs", "nsfs",
    "efivarfs", "selinuxfs",  "squashfs",  "nfsd",         "fuse.gvfsd-fuse", "fuse.portal",
    "fuse.lxcfs", "fuse.snapfuse", "devfs", "none",        "rootfs"};

// Types are matched whole, so a FUSE type needs its own entry beside the bare name, as with
// "sshfs" and "fuse.sshfs".
constexpr std::array<std::string_view, 22> kNetwork = {
    "nfs",       "nfs4",       "cifs",        "smb3",      "smbfs",       "ncpfs",     "afs",
    "coda",      "ceph",       "glusterfs",   "lustre",    "gpfs",        "fuse.smbnetfs","sshfs",
    "fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.davfs", "davfs",     "fuse.glusterfs",
    "fuse.gcsfuse", "fuse.curlftpfs"};

bool contains(auto const& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool under_any(const fs::path& p, std::initializer_list<const char*> roots) {
  for (const char* r : roots) {
    if (path_starts_with(p, fs::path(r))) return true;
  }
  return false;
}

}  // namespace

MountKind mount_kind(std::string_view fs_type) {
  if (contains(kPseudo, fs_type)) return MountKind::Pseudo;
  if (contains(kNetwork, fs_type)) return MountKind::Network;
  if (fs_type == "iso9660" || fs_type == "udf") return MountKind::Optical;
  // Unknown types count as local and are then probed, so a network type must be in kNetwork to be
  // spared calls that can block.
  return MountKind::Local;
}

DriveProbes system_drive_probes() {
  // Filled by position: the order must follow the fields of DriveProbes.
  return DriveProbes{platform::volume_space, platform::block_device_removable, platform::block_device_label,
                     platform::is_directory};
}

std::vector<DriveInfo> drives_from_mounts(const std::vector<platform::MountInfo>& mounts,
                                          const DriveProbes& probes) {
  std::vector<DriveInfo> local, network;
  for (const platform::MountInfo& m : mounts) {
    MountKind kind = mount_kind(m.fs_type);
    if (kind == MountKind::Pseudo || kind == MountKind::Optical) continue;
    // Kernel and device trees are no places to browse to.
    if (under_any(m.mount_point, {"/proc", "/sys", "/dev"})) continue;
    DriveInfo d;
    d.root = m.mount_point;
    // This branch has to end before the probes below, since even the directory check could hang on
    // a dead server.
    if (kind == MountKind::Network) {
      d.network = true;
      d.label = (m.source.empty() || m.source == "none") ? path_text(m.mount_point) : m.source;
      network.push_back(std::move(d));
      continue;
    }
    // A file bind-mounted over another (containers do it for /etc/hosts).
    if (probes.is_directory && !probes.is_directory(m.mount_point)) continue;
    std::optional<std::string> name = probes.label ? probes.label(m.major, m.minor) : std::nullopt;
    d.label = (name && !is_blank(*name)) ? *name : path_text(m.mount_point);
    if (probes.space) {
      if (auto space = probes.space(m.mount_point)) {
        d.total_bytes = space->total_bytes;
        d.free_bytes = space->free_bytes;
      }
    }
    // USB hard disks often report themselves as fixed, so the usual automount folders count as
    // well.
    d.removable = (probes.removable && probes.removable(m.major, m.minor)) ||
                  under_any(m.mount_point, {"/media", "/run/media"});
    local.push_back(std::move(d));
  }
  std::stable_sort(network.begin(), network.end(),
                   [](const DriveInfo& a, const DriveInfo& b) { return a.root.native() < b.root.native(); });
  // With /b and /a on the network and / and /home local, the result is /, /home, /a, /b.
  for (DriveInfo& d : network) local.push_back(std::move(d));
  // In a chroot or some containers no mount is named "/" (or it is a pseudo
  // file system); the root is still a place to go to.
  bool has_root = std::any_of(local.begin(), local.end(), [](const DriveInfo& d) { return d.root == "/"; });
  // Checked on the merged list, so a root mounted over the network counts and "/" is not added
  // twice.
  if (!has_root) {
    DriveInfo root;
    root.root = "/";
    root.label = "/";
    if (probes.space) {
      if (auto space = probes.space(root.root)) {
        root.total_bytes = space->total_bytes;
        root.free_bytes = space->free_bytes;
      }
    }
    local.insert(local.begin(), std::move(root));
  }
  return local;
}

std::vector<DriveInfo> list_drives_from(const fs::path& mountinfo, const DriveProbes& probes) {
  auto mounts = platform::parse_mountinfo(mountinfo);
  // An unreadable mount table acts like an empty one, which still yields "/".
  return drives_from_mounts(mounts ? *mounts : std::vector<platform::MountInfo>{}, probes);
}

std::vector<DriveInfo> list_drives() { return list_drives_from("/proc/self/mountinfo", system_drive_probes()); }

// Each query thread co-owns this, so one stuck on a dead server can outlive the DriveSpaceRefresh
// that started it.
struct DriveSpaceRefresh::Shared {
  struct Known {
    platform::VolumeSpace space;
    std::chrono::steady_clock::time_point at;
  };
  std::mutex mutex;
  // A root is in here from before its thread starts until its figure is stored or the start fails.
  PathSet running;
  PathMap<Known> known;
};

DriveSpaceRefresh::DriveSpaceRefresh(RepaintRequester repaint, SpaceQuery query)
    : shared_(std::make_shared<Shared>()), repaint_(std::move(repaint)), query_(std::move(query)) {}

bool DriveSpaceRefresh::refresh(std::vector<DriveInfo>& drives) {
  const auto now = std::chrono::steady_clock::now();
  bool changed = false;
  std::vector<fs::path> to_start;
  {
    std::lock_guard lock(shared_->mutex);
    for (DriveInfo& d : drives) {
      if (!d.network) continue;
      auto it = shared_->known.find(d.root);
      // An old figure is still shown while a new query runs; its age only decides whether to ask
      // again.
      if (it != shared_->known.end()) {
        const platform::VolumeSpace& s = it->second.space;
        if (d.total_bytes != s.total_bytes || d.free_bytes != s.free_bytes) {
          d.total_bytes = s.total_bytes;
          d.free_bytes = s.free_bytes;
          changed = true;
        }
        if (now - it->second.at < kRequeryAfter) continue;
      }
      if (shared_->running.contains(d.root)) continue;
      // Marked under the same lock as the check, so a root listed twice starts one query.
      shared_->running.insert(d.root);
      to_start.push_back(d.root);
    }
  }
  // Threads start after the lock is released, as the catch below takes it again.
  for (fs::path& root : to_start) {
    try {
      std::thread([shared = shared_, query = query_, repaint = repaint_, root]() {
        // A failed query counts as 0 bytes, like an unreachable server.
        platform::VolumeSpace space = query(root).value_or(platform::VolumeSpace{});
        {
          std::lock_guard lock(shared->mutex);
          // Storing the figure and clearing the mark under one lock keeps refresh from seeing the
          // root as idle with an outdated figure. The age runs from the end of the query, so a
          // slow server is not asked again at once.
          shared->known[root] = {space, std::chrono::steady_clock::now()};
          shared->running.erase(root);
        }
        request_repaint(repaint, std::chrono::milliseconds(0));
      }).detach();
    } catch (const std::system_error&) {
      // log: no thread for a drive space query; tried again at the next refresh.
      std::lock_guard lock(shared_->mutex);
      // Without this the root would count as running for good and never be queried again.
      shared_->running.erase(root);
    }
  }
  return changed;
}

}  // namespace quillmoor
