// Thread names as the log and the crash reports show them.
#pragma once

#include <string_view>

namespace quillmoor {

// Names the calling thread (call it first thing in a thread's body). The log
// shows the name in brackets; the system sees its first 15 bytes.
void set_current_thread_name(std::string_view name);

namespace platform {
// The name given to this thread, or nullptr when none was. Async-signal-safe.
const char* current_thread_given_name();
}  // namespace platform

}  // namespace quillmoor
