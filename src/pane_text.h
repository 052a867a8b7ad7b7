// Bilingual texts of the panes. Temporary: folds into the application's
// language helper once it lands.
#pragma once

#include <atomic>
#include <cstdint>

namespace quillmoor {

// 1 selects English, any other value French.
extern std::atomic<uint8_t> app_language;

inline const char* pane_tr(const char* en, const char* fr) {
  return app_language.load(std::memory_order_relaxed) == 1 ? en : fr;
}

}  // namespace quillmoor
