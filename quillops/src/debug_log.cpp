/*
 * Passes notes to one process-wide atomic sink, loaded once per note; a null sink drops them.
 */
#include "quillops/debug_log.h"

#include <atomic>

namespace quillops {

namespace {
std::atomic<DebugSink> g_sink{nullptr};
}  // namespace

DebugSink set_debug_sink(DebugSink sink) { return g_sink.exchange(sink); }

void debug_note(std::string_view text) {
  if (DebugSink sink = g_sink.load()) sink(text);
}

}  // namespace quillops
