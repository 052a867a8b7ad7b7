// Shared by the PDF viewer tests: a viewer on the built engine library with
// counting textures, and frames run until the viewer reaches a state.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "pdf_viewer/pdf_viewer.h"
#include "wait.h"

namespace pdfwin {

// Tests that include this define QM_PDFIUM_LIB: the built engine library.

// Textures as records: what was uploaded under which name, what was released.
struct CountingTextures : quillmoor::ViewerTextures {
  uint64_t next = 1;
  std::map<uint64_t, std::string> live;
  std::map<uint64_t, bool> mipmapped;
  int released = 0;
  uint32_t side = 16384;
  uint64_t upload(quillmoor::PendingFrame& frame, const std::string& name) override {
    live[next] = name + " " + std::to_string(frame.width) + "x" + std::to_string(frame.height);
    mipmapped[next] = frame.mipmaps;
    return next++;
  }
  void release(uint64_t texture) override {
    live.erase(texture);
    ++released;
  }
  uint32_t max_texture_side() const override { return side; }
};

inline quillmoor::PdfViewerServices services(std::shared_ptr<quillmoor::ViewerTextures> textures,
                                             std::function<void()> repaint = [] {}) {
  quillmoor::PdfViewerServices s;
  s.textures = std::move(textures);
  s.repaint = std::move(repaint);
  s.locate_library = [] { return std::optional<std::filesystem::path>(QM_PDFIUM_LIB); };
  return s;
}

// Runs `frame` until `done` holds; false when the wait limit passed first.
inline bool frames_until(const std::function<void()>& frame, const std::function<bool()>& done) {
  return qmtest::eventually([&] {
    frame();
    return done();
  });
}

}  // namespace pdfwin
