// The viewers' picture textures on the shared GL context: linear filtering
// with mipmaps, clamped edges.
#pragma once

#include <memory>

#include "viewers/image_viewer.h"

namespace quillmoor {

std::shared_ptr<ViewerTextures> gl_viewer_textures();

}  // namespace quillmoor
