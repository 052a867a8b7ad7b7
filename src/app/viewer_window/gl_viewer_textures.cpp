#define GL_GLEXT_PROTOTYPES
#include "app/viewer_window/gl_viewer_textures.h"

#include <GL/gl.h>
#include <GL/glext.h>

namespace quillmoor {

namespace {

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
    // The chain's length known before its first level: the driver makes the
    // storage of every level at once, not once for the first and again,
    // copying it, when the others come.
    if (f.mipmaps && !f.levels.empty()) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(f.levels.size()));
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(f.width), GLsizei(f.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 f.rgba.data());
    // The driver holds its own copy now (in memory, with a software one).
    std::vector<uint8_t>().swap(f.rgba);
    if (f.mipmaps && !f.levels.empty()) {
      for (size_t i = 0; i < f.levels.size(); ++i) {
        MipLevel& l = f.levels[i];
        glTexImage2D(GL_TEXTURE_2D, GLint(i + 1), GL_RGBA, GLsizei(l.width), GLsizei(l.height), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, l.rgba.data());
        std::vector<uint8_t>().swap(l.rgba);
      }
    } else if (f.mipmaps) {
      glGenerateMipmap(GL_TEXTURE_2D);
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
