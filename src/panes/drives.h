// The drive list: mounted volumes the user can jump to. Local volumes come
// first in mount order, network mounts after them in mount-point order.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mounts.h"
#include "platform/repaint_request.h"

namespace quillmoor {

namespace fs = std::filesystem;

struct DriveInfo {
  fs::path root;      // the mount point
  std::string label;  // volume name, or the network source, or the mount point
  uint64_t total_bytes = 0;
  uint64_t free_bytes = 0;  // available to this user
  bool removable = false;
  bool network = false;
};

enum class MountKind : uint8_t { Pseudo, Optical, Local, Network };
MountKind mount_kind(std::string_view fs_type);

// What building the list asks of the system; tests hand in their own.
struct DriveProbes {
  std::function<std::optional<platform::VolumeSpace>(const fs::path&)> space;
  std::function<bool(unsigned major, unsigned minor)> removable;
  std::function<std::optional<std::string>(unsigned major, unsigned minor)> label;
  std::function<bool(const fs::path&)> is_directory;
};
DriveProbes system_drive_probes();

// Network drives come out with 0 bytes: their space is never asked here,
// because a dead server would block the caller (see DriveSpaceRefresh).
// The list always holds "/", first when the mount table does not name it.
std::vector<DriveInfo> drives_from_mounts(const std::vector<platform::MountInfo>& mounts,
                                          const DriveProbes& probes);
std::vector<DriveInfo> list_drives_from(const fs::path& mountinfo, const DriveProbes& probes);
// From /proc/self/mountinfo. Reports no error: what cannot be read is left
// at its fallback.
std::vector<DriveInfo> list_drives();

// Free and total space of network drives, asked on background threads. At
// most one query per mount runs at a time, so a dead server holds one thread
// and nothing else; figures are kept and put into every later list.
class DriveSpaceRefresh {
 public:
  using SpaceQuery = std::function<std::optional<platform::VolumeSpace>(const fs::path&)>;
  static constexpr std::chrono::seconds kRequeryAfter{6};

  explicit DriveSpaceRefresh(RepaintRequester repaint = {}, SpaceQuery query = platform::volume_space);

  // Puts the figures known so far into the network drives of `drives` and
  // starts a query for each one that has none running and no fresh figure.
  // Never blocks on a mount. Returns true when a figure in `drives` changed.
  bool refresh(std::vector<DriveInfo>& drives);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  RepaintRequester repaint_;
  SpaceQuery query_;
};

}  // namespace quillmoor
