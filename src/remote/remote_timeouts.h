// How long the back-ends wait for a server. Servers are outside our control:
// a dead one must end in an error, never in a job or a window that waits for
// ever. Tests pass shorter values.
#pragma once

#include <chrono>
#include <cstdint>

namespace quillmoor {

struct RemoteTimeouts {
  // Opening the TCP connection; for FTP also the greeting and the login.
  std::chrono::milliseconds connect{30'000};
  // No byte from the server for this long, during a reply or a transfer
  // (a paused transfer does not count).
  std::chrono::milliseconds read{30'000};
  // A whole listing or command, which the interface thread may be waiting
  // for; transfers have no such bound.
  std::chrono::milliseconds request{120'000};
  // A listing larger than this is refused instead of filling memory.
  uint64_t listing_max_bytes = 64ull << 20;
};

}  // namespace quillmoor
