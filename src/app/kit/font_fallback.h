// Debian's fallback faces for the characters of shown names that the
// interface's own fonts lack: which installed face has a glyph for a code
// point. Faces are read on first use and kept.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

class FontFallbacks {
 public:
  FontFallbacks();
  ~FontFallbacks();
  FontFallbacks(const FontFallbacks&) = delete;
  FontFallbacks& operator=(const FontFallbacks&) = delete;

  // The first face, in the order of the list, that holds `cp`.
  std::optional<size_t> face_for(char32_t cp);
  size_t face_count() const;
  // A read face's bytes (stay valid as long as this object) and its index in a collection.
  const std::vector<unsigned char>& bytes(size_t face) const;
  int font_no(size_t face) const;

 private:
  struct Face;
  std::vector<std::unique_ptr<Face>> faces_;
};

}  // namespace quillmoor
