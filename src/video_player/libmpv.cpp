/*
 * Binds the video library at run time and wraps its C calls in C++ types. load_libmpv fills a
 * table of function pointers and creates the player handle; options are set on it next, then
 * mpv_initialize_reporting starts it, and only then do the property and command helpers have a
 * running player to talk to. They all work through that one table, and destroy_libmpv ends the
 * handle's life. The async helpers return before the library has acted and do not look at its
 * return code.
 */
#include "video_player/libmpv.h"

#include <dlfcn.h>

#include <clocale>

#include "text/lang.h"
#include "text/utf8.h"

namespace quillmoor {

namespace {

std::string lossy_utf8(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  // The loop has no step of its own: decode_utf8_at moves i past what it read, so it must advance
  // on every call or the loop never ends.
  for (size_t i = 0; i < raw.size();) append_utf8(out, decode_utf8_at(raw, i));
  return out;
}

// Fn is deduced from the slot, so the symbol is cast to the pointer type declared in LibMpv. The
// linker cannot check it: each declaration there must match the library's real signature. A
// missing symbol leaves the slot null.
template <typename Fn>
bool resolve(void* module, const char* name, Fn& slot) {
  void* sym = dlsym(module, name);
  if (!sym) return false;
  slot = reinterpret_cast<Fn>(sym);
  return true;
}

// Argument buffers live until the call returned.
struct CArgs {
  std::vector<std::string> texts;
  std::vector<const char*> ptrs;
  explicit CArgs(const std::vector<std::string>& args) {
    texts.reserve(args.size());
    for (const auto& a : args) texts.push_back(to_c_string(a));
    // Pointers are taken only once texts is complete, since moving a short string also moves its
    // characters. The closing null marks the end of the list for the library, which gets no count:
    // three arguments make four pointers.
    for (const auto& t : texts) ptrs.push_back(t.c_str());
    ptrs.push_back(nullptr);
  }
};

}  // namespace

std::expected<LibMpv, std::string> load_libmpv(const std::filesystem::path& path) {
  // mpv refuses to start unless numbers are read and written the C way.
  std::setlocale(LC_NUMERIC, "C");
  // RTLD_NOW makes a library with unresolved functions fail here rather than in the middle of
  // playback; RTLD_LOCAL keeps its symbols from satisfying other libraries.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    // dlerror clears its message when read, so it is called once and kept.
    const char* err = dlerror();
    return std::unexpected(std::string(tr("Cannot load ", "Impossible de charger ")) + path.string() + " (" +
                           (err ? err : "") + ")");
  }
  LibMpv m;
  struct Entry {
    const char* name;
    bool ok;
  };
  // Every name is looked up while the table is built; the loop after it reports the first one
  // missing. No entry point is called until all are known to be set.
  const Entry entries[] = {
      {"mpv_create", resolve(module, "mpv_create", m.create)},
      {"mpv_initialize", resolve(module, "mpv_initialize", m.initialize)},
      {"mpv_set_option_string", resolve(module, "mpv_set_option_string", m.set_option_string)},
      {"mpv_command", resolve(module, "mpv_command", m.command)},
      {"mpv_command_async", resolve(module, "mpv_command_async", m.command_async)},
      {"mpv_set_property_async", resolve(module, "mpv_set_property_async", m.set_property_async)},
      {"mpv_get_property", resolve(module, "mpv_get_property", m.get_property)},
      {"mpv_wait_event", resolve(module, "mpv_wait_event", m.wait_event)},
      {"mpv_set_wakeup_callback", resolve(module, "mpv_set_wakeup_callback", m.set_wakeup_callback)},
      {"mpv_terminate_destroy", resolve(module, "mpv_terminate_destroy", m.terminate_destroy)},
      {"mpv_free", resolve(module, "mpv_free", m.free)},
      {"mpv_error_string", resolve(module, "mpv_error_string", m.error_string)},
  };
  for (const auto& e : entries)
    if (!e.ok) return std::unexpected(std::string(tr("Function missing from libmpv: ", "Fonction absente de libmpv : ")) + e.name);
  m.handle = m.create();
  if (!m.handle) return std::unexpected(std::string(tr("mpv_create failed", "mpv_create a echoue")));
  return m;
}

// Clearing the handle makes a second call on the same record do nothing. Other copies of the
// record keep the old pointer, so just one copy may be destroyed and the others must not be used
// afterwards.
void destroy_libmpv(LibMpv& mpv) {
  if (!mpv.handle) return;
  mpv.set_wakeup_callback(mpv.handle, nullptr, nullptr);
  mpv.terminate_destroy(mpv.handle);
  mpv.handle = nullptr;
}

std::string to_c_string(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return {};
  return std::string(text);
}

int mpv_set_option_text(const LibMpv& mpv, std::string_view name, std::string_view value) {
  // The temporary strings live until the end of the full expression, which covers the call.
  return mpv.set_option_string(mpv.handle, to_c_string(name).c_str(), to_c_string(value).c_str());
}

std::optional<std::string> mpv_initialize_reporting(const LibMpv& mpv) {
  int rc = mpv.initialize(mpv.handle);
  if (rc == 0) return std::nullopt;
  return std::string(tr("mpv_initialize failed (", "mpv_initialize a echoue (")) + mpv_error_text(mpv, rc) + ")";
}

// The library allocates the text, so it is copied first and then given back through the library's
// own free.
std::optional<std::string> mpv_property_string(const LibMpv& mpv, std::string_view name) {
  char* value = nullptr;
  int rc = mpv.get_property(mpv.handle, to_c_string(name).c_str(), MPV_FMT_STRING, &value);
  if (rc < 0 || !value) return std::nullopt;
  std::string out = lossy_utf8(value);
  mpv.free(value);
  return out;
}

void mpv_set_property_text_async(const LibMpv& mpv, std::string_view name, std::string_view value) {
  std::string v = to_c_string(value);
  // For the string format the library expects the address of a char pointer, not the pointer
  // itself. It copies the value before returning, so these locals may go.
  const char* p = v.c_str();
  mpv.set_property_async(mpv.handle, 0, to_c_string(name).c_str(), MPV_FMT_STRING, &p);
}

void mpv_command_args(const LibMpv& mpv, const std::vector<std::string>& args) {
  CArgs c(args);
  mpv.command_async(mpv.handle, 0, c.ptrs.data());
}

// Blocks until the command has run, for cases where the file or the handle is replaced right
// after.
void mpv_command_args_wait(const LibMpv& mpv, const std::vector<std::string>& args) {
  CArgs c(args);
  mpv.command(mpv.handle, c.ptrs.data());
}

void mpv_show_text(const LibMpv& mpv, std::string_view text, uint32_t duration_ms) {
  mpv_command_args(mpv, {"show-text", std::string(text), std::to_string(duration_ms)});
}

std::string mpv_error_text(const LibMpv& mpv, int code) {
  const char* text = mpv.error_string(code);
  if (!text) return std::to_string(code);
  return lossy_utf8(text);
}

std::optional<double> mpv_get_double(const LibMpv& mpv, std::string_view name) {
  double v = 0;
  if (mpv.get_property(mpv.handle, to_c_string(name).c_str(), MPV_FMT_DOUBLE, &v) < 0) return std::nullopt;
  return v;
}

std::optional<bool> mpv_get_flag(const LibMpv& mpv, std::string_view name) {
  // The library writes a C int for a flag; a bool here would be too small for it.
  int v = 0;
  if (mpv.get_property(mpv.handle, to_c_string(name).c_str(), MPV_FMT_FLAG, &v) < 0) return std::nullopt;
  return v != 0;
}

std::optional<int64_t> mpv_get_int64(const LibMpv& mpv, std::string_view name) {
  int64_t v = 0;
  if (mpv.get_property(mpv.handle, to_c_string(name).c_str(), MPV_FMT_INT64, &v) < 0) return std::nullopt;
  return v;
}

void mpv_set_double_async(const LibMpv& mpv, std::string_view name, double value) {
  mpv.set_property_async(mpv.handle, 0, to_c_string(name).c_str(), MPV_FMT_DOUBLE, &value);
}

void mpv_set_flag_async(const LibMpv& mpv, std::string_view name, bool value) {
  int v = value ? 1 : 0;
  mpv.set_property_async(mpv.handle, 0, to_c_string(name).c_str(), MPV_FMT_FLAG, &v);
}

void mpv_set_int64_async(const LibMpv& mpv, std::string_view name, int64_t value) {
  mpv.set_property_async(mpv.handle, 0, to_c_string(name).c_str(), MPV_FMT_INT64, &value);
}

}  // namespace quillmoor
