// The video library (libmpv, C API version 2), loaded at run time: its entry
// points and the player handle in one record, and the small operations the
// player talks to it through.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

// libmpv's format numbers.
inline constexpr int MPV_FMT_STRING = 1;
inline constexpr int MPV_FMT_FLAG = 3;
inline constexpr int MPV_FMT_INT64 = 4;
inline constexpr int MPV_FMT_DOUBLE = 5;

// libmpv's event ids and end-of-file reason used here.
inline constexpr int MPV_EV_NONE = 0;
inline constexpr int MPV_EV_SHUTDOWN = 1;
inline constexpr int MPV_EV_END_FILE = 7;
inline constexpr int MPV_EV_FILE_LOADED = 8;
inline constexpr int MPV_EOF_REASON_ERROR = 4;

// libmpv's event and end-of-file records (the fields read here come first).
struct MpvEvent {
  int32_t event_id;
  int32_t error;
  uint64_t reply_userdata;
  void* data;
};
struct MpvEndFile {
  int32_t reason;
  int32_t error;
};

using MpvWakeup = void (*)(void*);

struct LibMpv {
  void* (*create)() = nullptr;
  int (*initialize)(void*) = nullptr;
  int (*set_option_string)(void*, const char*, const char*) = nullptr;
  int (*command)(void*, const char**) = nullptr;
  int (*command_async)(void*, uint64_t, const char**) = nullptr;
  int (*set_property_async)(void*, uint64_t, const char*, int, void*) = nullptr;
  int (*get_property)(void*, const char*, int, void*) = nullptr;
  MpvEvent* (*wait_event)(void*, double) = nullptr;
  void (*set_wakeup_callback)(void*, MpvWakeup, void*) = nullptr;
  void (*terminate_destroy)(void*) = nullptr;
  void (*free)(void*) = nullptr;
  const char* (*error_string)(int) = nullptr;
  void* handle = nullptr;
};

// Loads the library (never unloaded), resolves the entry points by name and
// creates a handle; a failure text in the interface language otherwise.
std::expected<LibMpv, std::string> load_libmpv(const std::filesystem::path& path);

// Clears the wake-up callback first so nothing reaches a context being freed.
void destroy_libmpv(LibMpv& mpv);

// A text with an interior NUL becomes the empty C string.
std::string to_c_string(std::string_view text);

int mpv_set_option_text(const LibMpv& mpv, std::string_view name, std::string_view value);
// Nothing, or the failure text.
std::optional<std::string> mpv_initialize_reporting(const LibMpv& mpv);
std::optional<std::string> mpv_property_string(const LibMpv& mpv, std::string_view name);
void mpv_set_property_text_async(const LibMpv& mpv, std::string_view name, std::string_view value);
void mpv_command_args(const LibMpv& mpv, const std::vector<std::string>& args);
void mpv_command_args_wait(const LibMpv& mpv, const std::vector<std::string>& args);
void mpv_show_text(const LibMpv& mpv, std::string_view text, uint32_t duration_ms);
std::string mpv_error_text(const LibMpv& mpv, int code);

// Typed reads: none when the library returns a negative code.
std::optional<double> mpv_get_double(const LibMpv& mpv, std::string_view name);
std::optional<bool> mpv_get_flag(const LibMpv& mpv, std::string_view name);
std::optional<int64_t> mpv_get_int64(const LibMpv& mpv, std::string_view name);
void mpv_set_double_async(const LibMpv& mpv, std::string_view name, double value);
void mpv_set_flag_async(const LibMpv& mpv, std::string_view name, bool value);
void mpv_set_int64_async(const LibMpv& mpv, std::string_view name, int64_t value);

}  // namespace quillmoor
