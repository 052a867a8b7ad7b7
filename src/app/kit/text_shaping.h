// Text in every script as it is drawn: each character's face chosen from
// the family's faces and the installed fallbacks, the bidirectional levels
// from FriBidi, each run shaped by HarfBuzz (joined Arabic forms, Indic
// conjuncts, marks over their letters), and the runs put in visual order.
// The result names glyphs by index, with their pen positions in pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace quillmoor {

class FontFallbacks;

struct ShapedGlyph {
  uint32_t face = 0;     // FontFallbacks face index
  uint32_t glyph = 0;    // glyph index in that face
  float x = 0, y = 0;    // from the text's origin on the baseline, pixels, y down
  float advance = 0;
  uint32_t cluster = 0;  // byte offset of the first character the glyph draws
  bool rtl = false;      // in a right-to-left run
  bool operator==(const ShapedGlyph&) const = default;
};

struct ShapedText {
  std::vector<ShapedGlyph> glyphs;  // left to right on the screen
  float width = 0;
};

// Whether a text needs shaping or reordering to be drawn right: true for
// right-to-left scripts, combining marks, scripts whose letters join or
// reorder, and emoji sequences; false for Latin, Greek, Cyrillic, CJK,
// Hangul syllables, symbols and lone emoji, which the atlas draws one
// character at a time.
bool text_needs_shaping(std::string_view utf8);

// Caret placement in a shaped text of `length` bytes: the cursor moves in
// logical order and stands at the edge of its character, on the side its
// direction reads from. The x of byte offset `at`, from the text's origin.
float shaped_cursor_x(const ShapedText& t, uint64_t at, uint64_t length);
// The character boundary (byte offset) nearest to `x`; beyond either end,
// the logical end that lies there.
uint64_t shaped_offset_at_x(const ShapedText& t, float x, uint64_t length);

class TextShaper {
 public:
  explicit TextShaper(FontFallbacks& faces);
  ~TextShaper();
  TextShaper(const TextShaper&) = delete;
  TextShaper& operator=(const TextShaper&) = delete;

  // `primary`: the faces tried first for each character, in order (the
  // family's own); then every installed fallback face.
  ShapedText shape(std::string_view utf8, const std::vector<size_t>& primary, float pixels);

 private:
  struct HbFonts;
  FontFallbacks& faces_;
  std::unique_ptr<HbFonts> fonts_;
};

}  // namespace quillmoor
