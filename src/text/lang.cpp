/*
 * Holds the interface's language flag and sets it together with the file operations library's, one
 * after the other.
 */
#include "text/lang.h"

#include "quillops/operation.h"

namespace quillmoor {

std::atomic<uint8_t> app_language{0};

void set_languages(Lang lang) {
  uint8_t value = static_cast<uint8_t>(lang);
  app_language.store(value, std::memory_order_relaxed);
  quillops::library_language.store(value, std::memory_order_relaxed);
}

}  // namespace quillmoor
