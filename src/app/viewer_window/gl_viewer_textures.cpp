#define GL_GLEXT_PROTOTYPES
#include "app/viewer_window/gl_viewer_textures.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

namespace quillmoor {

namespace {

// The whole chain's storage is made first (a software driver zeroes all of it
// in memory), then filled: levels brought along smallest first, each of ours
// freed once the driver has its copy, the picture last; or levels halved in
// place from the uploaded picture. Beside the driver's chain there is at
// most the picture, never the picture and its levels.
uint32_t chain_length(uint32_t w, uint32_t h) {
  uint32_t n = 1;
  for (; w > 1 || h > 1; ++n) w = std::max<uint32_t>(w / 2, 1), h = std::max<uint32_t>(h / 2, 1);
  return n;
}

void upload_chain(PendingFrame& f) {
  const uint32_t length = f.halve_on_upload ? chain_length(f.width, f.height) : uint32_t(f.levels.size() + 1);
  glTexStorage2D(GL_TEXTURE_2D, GLsizei(length), GL_RGBA8, GLsizei(f.width), GLsizei(f.height));
  for (size_t i = f.levels.size(); i-- > 0;) {
    MipLevel& l = f.levels[i];
    glTexSubImage2D(GL_TEXTURE_2D, GLint(i + 1), 0, 0, GLsizei(l.width), GLsizei(l.height), GL_RGBA, GL_UNSIGNED_BYTE,
                    l.rgba.data());
    std::vector<uint8_t>().swap(l.rgba);
  }
  uint32_t w = f.width, h = f.height;
  for (GLint level = 0;; ++level) {
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, f.rgba.data());
    if (!f.halve_on_upload || uint32_t(level + 1) >= length) break;
    halve_in_place(f.rgba.data(), w, h);
  }
  std::vector<uint8_t>().swap(f.rgba);
}

class GlViewerTextures final : public ViewerTextures {
 public:
  uint64_t upload(PendingFrame& f, const std::string&) override {
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f.mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (f.mipmaps && (f.halve_on_upload || !f.levels.empty())) {
      upload_chain(f);
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(f.width), GLsizei(f.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   f.rgba.data());
      std::vector<uint8_t>().swap(f.rgba);  // the driver holds its own copy now
      if (f.mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return tex;
  }
  void release(uint64_t texture) override {
    GLuint tex = GLuint(texture);
    if (tex) glDeleteTextures(1, &tex);
  }
  uint32_t max_texture_side() const override {
    GLint side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    return side > 0 ? uint32_t(side) : 2048;
  }
};

}  // namespace

std::shared_ptr<ViewerTextures> gl_viewer_textures() { return std::make_shared<GlViewerTextures>(); }

}  // namespace quillmoor
