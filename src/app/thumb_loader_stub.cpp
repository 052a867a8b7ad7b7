// Stand-in until the thumbnail loader lands: every picture stays pending.
#include "app/thumb_loader.h"

namespace quillmoor {

ThumbTexture::~ThumbTexture() = default;

ThumbLoader::ThumbLoader(RepaintRequester repaint) : repaint_(std::move(repaint)) {}
ThumbLoader::~ThumbLoader() = default;

ThumbState ThumbLoader::request(const std::filesystem::path&, std::string_view, uint32_t) { return ThumbPending{}; }

void ThumbLoader::poll() {}

}  // namespace quillmoor
