// The interface language: every user-visible text is an English and French pair.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmoor {

enum class Lang : uint8_t { Fr = 0, En = 1 };

// 1 selects English, any other value French. The file operations library has
// its own flag (quillops::library_language); set both with set_languages.
extern std::atomic<uint8_t> app_language;

inline bool english() { return app_language.load(std::memory_order_relaxed) == 1; }
inline Lang interface_lang() { return english() ? Lang::En : Lang::Fr; }

inline const char* tr(const char* en, const char* fr) { return english() ? en : fr; }
inline const std::string& tr(const std::string& en, const std::string& fr) { return english() ? en : fr; }
inline std::string_view tr(std::string_view en, std::string_view fr) { return english() ? en : fr; }

// Both flags from the configured language (0 French, 1 English).
void set_languages(Lang lang);

}  // namespace quillmoor
