// Bilingual texts of the queue, the journal and undo, and the display form
// of paths. Temporary home of the interface language flag until the shared
// language module takes it over.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillmoor {

// 1 selects English, any other value French.
extern std::atomic<uint8_t> app_language;

inline bool app_english() { return app_language.load(std::memory_order_relaxed) == 1; }

inline std::string_view qtr(std::string_view en, std::string_view fr) {
  return app_english() ? en : fr;
}

// Bytes as valid UTF-8: every invalid sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);
inline std::string lossy_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

}  // namespace quillmoor
