// The rarely used decoders, loaded with their libraries the first time one of
// them is asked for: a program that never opens a RAW, HEIF, AVIF, JPEG XL,
// JPEG XR or EXR file never maps LibRaw, libheif, libjxl, jxrlib or OpenEXR.
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "pictures/image_limits.h"
#include "pictures/rare_codec_table.h"
#include "pictures/raw_decode.h"
#include "pictures/system_codecs.h"
#include "pictures/triangle_resize.h"
#include "platform/files.h"
#include "platform/isolated_call.h"
#include "platform/process.h"
#include "platform/thread_name.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

constexpr const char* kModuleName = "libquillmoor-codecs.so";

// What the module calls of the program. Naming them here links them into
// every program that can load the module, whatever else it uses.
[[gnu::used]] const void* const kHelpersOfTheModule[] = {
    reinterpret_cast<const void*>(&layout_channels),         reinterpret_cast<const void*>(&layout_sample_bytes),
    reinterpret_cast<const void*>(&to_rgba8_picture),        reinterpret_cast<const void*>(&size_pixel_buffer),
    reinterpret_cast<const void*>(&invalid_image_text),      reinterpret_cast<const void*>(&truncated_image_text),
    reinterpret_cast<const void*>(&raster_too_large_text),   reinterpret_cast<const void*>(&raster_size_allowed),
    reinterpret_cast<const void*>(&resize_rgba_triangle),    reinterpret_cast<const void*>(&set_current_thread_name),
    reinterpret_cast<const void*>(&platform::run_isolated),  reinterpret_cast<const void*>(&platform::read_whole_file),
    reinterpret_cast<const void*>(&app_language),
};

struct Loaded {
  const RareCodecTable* table = nullptr;
  std::string error;
};

// Beside the program first (an installed program), then where the build put
// it (tests and benchmarks run from folders of their own).
std::vector<std::filesystem::path> module_candidates() {
  std::vector<std::filesystem::path> out;
  if (auto exe = platform::executable_path()) out.push_back(exe->parent_path() / kModuleName);
#ifdef QM_RARE_CODECS_LIB
  out.emplace_back(QM_RARE_CODECS_LIB);
#endif
  return out;
}

Loaded load_module() {
  std::string why;
  for (const std::filesystem::path& path : module_candidates()) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    // Local: the module's own symbols never serve anyone else.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* err = dlerror();
      why = err ? err : path.string();
      continue;
    }
    auto entry = reinterpret_cast<RareCodecEntry>(dlsym(module, kRareCodecEntry));
    const RareCodecTable* table = entry ? entry() : nullptr;
    if (table && table->size == sizeof(RareCodecTable)) return {table, {}};
    dlclose(module);
    why = path.string() + ": " + kRareCodecEntry;
  }
  if (why.empty()) why = std::string(kModuleName) + tr(" was not found", " est introuvable");
  return {nullptr, why};
}

const Loaded& loaded() {
  static std::once_flag once;
  static Loaded state;
  std::call_once(once, [] { state = load_module(); });
  return state;
}

template <typename Result, typename Fn, typename... Args>
Result forward(Fn RareCodecTable::*slot, Args&&... args) {
  const Loaded& m = loaded();
  if (!m.table) return std::unexpected(tr("Decoder not available (", "Decodeur indisponible (") + m.error + ")");
  return (m.table->*slot)(std::forward<Args>(args)...);
}

}  // namespace

PictureResult decode_heif(std::span<const uint8_t> data) { return forward<PictureResult>(&RareCodecTable::decode_heif, data); }
StillResult decode_avif(std::span<const uint8_t> data) { return forward<StillResult>(&RareCodecTable::decode_avif, data); }
PictureResult decode_jxl(std::span<const uint8_t> data) { return forward<PictureResult>(&RareCodecTable::decode_jxl, data); }
PictureResult decode_jxr(std::span<const uint8_t> data) { return forward<PictureResult>(&RareCodecTable::decode_jxr, data); }
StillResult decode_exr(std::span<const uint8_t> data) { return forward<StillResult>(&RareCodecTable::decode_exr, data); }
PictureResult decode_raw_image(const std::filesystem::path& path) {
  return forward<PictureResult>(&RareCodecTable::decode_raw_image, path);
}
PictureResult develop_raw_within(const std::filesystem::path& path, uint32_t max_width, uint32_t max_height) {
  return forward<PictureResult>(&RareCodecTable::develop_raw_within, path, max_width, max_height);
}
EncodedBytes encode_avif(const Picture& rgba8, uint8_t quality) {
  return forward<EncodedBytes>(&RareCodecTable::encode_avif, rgba8, quality);
}

}  // namespace quillmoor
