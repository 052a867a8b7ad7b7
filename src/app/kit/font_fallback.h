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

// One character drawn by a fallback face, as 8-bit coverage; (x0, y0) is
// its top left from the pen on the baseline.
struct FallbackGlyph {
  int width = 0, height = 0;
  int x0 = 0, y0 = 0;
  float advance = 0;
  std::vector<unsigned char> alpha;
};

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
  // `cp` of the face at a line height of `pixels`; none when it has no glyph.
  std::optional<FallbackGlyph> glyph(size_t face, char32_t cp, float pixels);

  // A face held in memory by the caller (the interface's own fonts), tried
  // like the others; its bytes must outlive this object. Returns its index.
  size_t add_memory_face(const unsigned char* bytes, size_t size);
  bool in_memory(size_t face) const;
  // The face's glyph index of `cp`, 0 when it has none (or cannot be read).
  uint32_t glyph_index(size_t face, char32_t cp);
  // A glyph by its index, as shaping names it.
  std::optional<FallbackGlyph> glyph_by_index(size_t face, uint32_t glyph, float pixels);
  // Pixels per font unit at a line height of `pixels` (as the atlas bakes).
  float scale_for(size_t face, float pixels);
  // The face's bytes and their size (empty when it cannot be read).
  const unsigned char* data(size_t face);
  size_t size(size_t face);

 private:
  struct Face;
  std::vector<std::unique_ptr<Face>> faces_;
};

}  // namespace quillmoor
