// Local wall-clock time, also readable from inside a signal handler.
#pragma once

namespace quillmoor::platform {

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Local time now; also refreshes the offset the signal-safe variant uses.
LocalTime local_now();

// Async-signal-safe: the real-time clock plus the UTC offset seen by the last
// local_now() (or the install of the crash handlers), so it needs no time zone
// lookup. Off by the change when the offset moved since then.
LocalTime local_now_signal_safe();

}  // namespace quillmoor::platform
