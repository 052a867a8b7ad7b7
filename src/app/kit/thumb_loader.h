// Thumbnails of files for the interface: one texture per (file, size), made
// on background threads (at most four at a time) and handed over without
// ever blocking a frame. Ask every frame; the first answer is Pending.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <variant>

#include "pictures/image_thumbnail.h"
#include "platform/repaint_request.h"

namespace quillmoor {

// A GL texture; released when the last handle goes.
struct ThumbTexture {
  ImTextureID id{};
  uint32_t width = 0;
  uint32_t height = 0;
  ~ThumbTexture();
};
using ThumbHandle = std::shared_ptr<const ThumbTexture>;

struct ThumbPending {};
struct ThumbNone {};  // no renderer, or the renderer failed
using ThumbState = std::variant<ThumbPending, ThumbNone, ThumbHandle>;

// What a job runs for (path, extension, size); render_thumbnail by default.
// Runs on the job's thread; may throw (the key then ends as ThumbNone).
using ThumbRenderer =
    std::function<std::optional<ThumbnailPicture>(const std::filesystem::path&, std::string_view, uint32_t)>;

// render_thumbnail with the renderers given (the PDF engine's page 1).
ThumbRenderer thumb_renderer(ThumbnailRenderers renderers);

class ThumbLoader {
 public:
  static constexpr uint32_t kMaxJobs = 4;

  explicit ThumbLoader(RepaintRequester repaint = {}, ThumbRenderer render = {});
  ~ThumbLoader();
  ThumbLoader(const ThumbLoader&) = delete;
  ThumbLoader& operator=(const ThumbLoader&) = delete;

  // Interface thread only.
  ThumbState request(const std::filesystem::path& path, std::string_view extension, uint32_t size);
  // Takes every finished picture: uploads it as a texture and caches it.
  void poll();
  // Jobs started and not yet finished.
  uint32_t jobs_in_flight() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  RepaintRequester repaint_;
  std::map<std::pair<std::filesystem::path, uint32_t>, ThumbState> cache_;
};

}  // namespace quillmoor
