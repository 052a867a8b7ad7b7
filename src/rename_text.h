// English/French pick for the batch rename texts, read at the moment a text
// is made (1 selects English, any other value French).
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace quillmoor {

extern std::atomic<uint8_t> app_language;

inline std::string_view rtr(std::string_view en, std::string_view fr) {
  return app_language.load(std::memory_order_relaxed) == 1 ? en : fr;
}

}  // namespace quillmoor
