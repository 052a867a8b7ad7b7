// Where the library's debug notes go: nowhere until the application points
// them at its own log, once at start-up.
#pragma once

#include <string_view>

namespace quillops {

using DebugSink = void (*)(std::string_view text);

// Replaces the sink (null: notes are dropped) and returns the one before.
DebugSink set_debug_sink(DebugSink sink);

// Hands one note to the sink; from any thread.
void debug_note(std::string_view text);

}  // namespace quillops
