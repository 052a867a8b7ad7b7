/*
 * Finds, for a character, the first listed font file that has a glyph for it, and renders single
 * glyphs to 8-bit coverage with stb_truetype. Each lookup, metric or bitmap call passes through
 * Face::load(), which reads and parses a face once and remembers the outcome. Listed files and
 * faces handed over from memory share one vector, so a face is named by its index, which stays
 * valid because entries are only appended. Loading changes that shared state without a lock, so
 * calls on one object must not overlap between threads.
 */
#include "app/kit/font_fallback.h"

#include <algorithm>
#include <fstream>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

namespace quillmoor {

namespace {

struct FaceFile {
  const char* path;
  int index;  // in a collection
};

// Latin, Greek and Cyrillic with their combining marks first, then symbols,
// the scripts, CJK (the Japanese face of the collection covers Han, kana and
// Hangul), DejaVu, whose symbols include some monochrome emoji, and Symbola
// for the other emoji.
const FaceFile kFaceFiles[] = {
    {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", 0},
    {"/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf", 0},
    {"/usr/share/fonts/truetype/noto/NotoSansSymbols-Regular.ttf", 0},
    {"/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", 0},
    {"/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf", 0},
    {"/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf", 0},
    {"/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf", 0},
    {"/usr/share/fonts/truetype/noto/NotoSansArmenian-Regular.ttf", 0},
    {"/usr/share/fonts/truetype/noto/NotoSansGeorgian-Regular.ttf", 0},
    {"/usr/share/fonts/truetype/noto/NotoSansEthiopic-Regular.ttf", 0},
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},
    {"/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf", 0},
};

}  // namespace

// Held by unique_ptr, so a Face stays at its address when the vector grows and references from
// bytes() remain good. `info` points into the font data, which must stay unchanged once load() has
// succeeded.
struct FontFallbacks::Face {
  FaceFile file;
  bool tried = false;
  bool usable = false;
  std::vector<unsigned char> bytes;
  const unsigned char* memory = nullptr;  // a face the caller holds
  size_t memory_size = 0;
  stbtt_fontinfo info{};

  const unsigned char* data() const { return memory ? memory : bytes.data(); }
  size_t size() const { return memory ? memory_size : bytes.size(); }

  // `tried` is set before any work, so a missing or broken file costs one attempt and is not
  // opened again for each further character.
  bool load() {
    if (tried) return usable;
    tried = true;
    if (memory) {
      const int offset = stbtt_GetFontOffsetForIndex(memory, 0);
      usable = offset >= 0 && stbtt_InitFont(&info, memory, offset) != 0;
      return usable;
    }
    // In one read: the CJK collection is about 20 MB, and this runs on the
    // window's thread the first time a name needs the face.
    std::ifstream in(file.path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    // The stream was opened at its end, so the position is the file's length; a failed query gives
    // -1 and is refused with the empty file.
    const std::streamoff length = in.tellg();
    if (length <= 0) return false;
    bytes.resize(static_cast<size_t>(length));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), length)) {
      bytes.clear();
      return false;
    }
    const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), file.index);
    usable = offset >= 0 && stbtt_InitFont(&info, bytes.data(), offset) != 0;
    // Nothing points into the buffer of an unusable face, so its memory is given back.
    if (!usable) bytes.clear();
    return usable;
  }
};

FontFallbacks::FontFallbacks() {
  for (const FaceFile& f : kFaceFiles) {
    faces_.push_back(std::make_unique<Face>());
    faces_.back()->file = f;
  }
}

// Defined here, where Face is complete: the header only declares it, and unique_ptr needs the full
// type to delete it.
FontFallbacks::~FontFallbacks() = default;

std::optional<size_t> FontFallbacks::face_for(char32_t cp) {
  // Glyph index 0 means "missing". The search stops at the first hit, leaving later files unread,
  // while a character no face has loads the whole list. Memory faces are skipped, so the result
  // always has a file behind it.
  for (size_t i = 0; i < faces_.size(); ++i)
    if (!faces_[i]->memory && faces_[i]->load() && stbtt_FindGlyphIndex(&faces_[i]->info, int(cp)) != 0) return i;
  return std::nullopt;
}

size_t FontFallbacks::face_count() const { return faces_.size(); }
// Unlike data(), this neither loads nor checks the index: the vector is empty before a successful
// load, and for a memory face.
const std::vector<unsigned char>& FontFallbacks::bytes(size_t face) const { return faces_[face]->bytes; }
int FontFallbacks::font_no(size_t face) const { return faces_[face]->file.index; }

std::optional<FallbackGlyph> FontFallbacks::glyph(size_t face, char32_t cp, float pixels) {
  const uint32_t g = glyph_index(face, cp);
  if (g == 0) return std::nullopt;
  return glyph_by_index(face, g, pixels);
}

size_t FontFallbacks::add_memory_face(const unsigned char* bytes, size_t size) {
  faces_.push_back(std::make_unique<Face>());
  faces_.back()->memory = bytes;
  faces_.back()->memory_size = size;
  return faces_.size() - 1;
}

bool FontFallbacks::in_memory(size_t face) const { return face < faces_.size() && faces_[face]->memory; }

uint32_t FontFallbacks::glyph_index(size_t face, char32_t cp) {
  if (face >= faces_.size() || !faces_[face]->load()) return 0;
  return static_cast<uint32_t>(stbtt_FindGlyphIndex(&faces_[face]->info, int(cp)));
}

float FontFallbacks::scale_for(size_t face, float pixels) {
  if (face >= faces_.size() || !faces_[face]->load()) return 0;
  // The scale maps ascent minus descent to `pixels`: with 900 and -300 units, 24 pixels give 24 /
  // 1200 = 0.02.
  return stbtt_ScaleForPixelHeight(&faces_[face]->info, pixels);
}

const unsigned char* FontFallbacks::data(size_t face) {
  return face < faces_.size() && faces_[face]->load() ? faces_[face]->data() : nullptr;
}

size_t FontFallbacks::size(size_t face) {
  return face < faces_.size() && faces_[face]->load() ? faces_[face]->size() : 0;
}

std::optional<FallbackGlyph> FontFallbacks::glyph_by_index(size_t face, uint32_t glyph, float pixels) {
  if (face >= faces_.size() || !faces_[face]->load()) return std::nullopt;
  const stbtt_fontinfo& info = faces_[face]->info;
  const int g = static_cast<int>(glyph);
  const float scale = stbtt_ScaleForPixelHeight(&info, pixels);
  int advance = 0, bearing = 0;
  stbtt_GetGlyphHMetrics(&info, g, &advance, &bearing);
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetGlyphBitmapBox(&info, g, scale, scale, &x0, &y0, &x1, &y1);
  FallbackGlyph out;
  // The box is relative to the pen with y downwards: x 1 to 9 and y -11 to 0 give 8 by 11 pixels,
  // 88 bytes, starting 11 above the baseline.
  out.width = std::max(x1 - x0, 0);
  out.height = std::max(y1 - y0, 0);
  out.x0 = x0;
  out.y0 = y0;
  out.advance = float(advance) * scale;
  out.alpha.assign(size_t(out.width) * size_t(out.height), 0);
  // A space has an empty box: it is returned with its advance and no coverage, not as a failure.
  if (!out.alpha.empty())
    stbtt_MakeGlyphBitmap(&info, out.alpha.data(), out.width, out.height, out.width, scale, scale, g);
  return out;
}

}  // namespace quillmoor
