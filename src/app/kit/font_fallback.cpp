#include "app/kit/font_fallback.h"

#include <fstream>
#include <iterator>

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
// Hangul) and DejaVu, whose symbols include monochrome emoji.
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
};

}  // namespace

struct FontFallbacks::Face {
  FaceFile file;
  bool tried = false;
  bool usable = false;
  std::vector<unsigned char> bytes;
  stbtt_fontinfo info{};

  bool load() {
    if (tried) return usable;
    tried = true;
    std::ifstream in(file.path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), file.index);
    usable = offset >= 0 && stbtt_InitFont(&info, bytes.data(), offset) != 0;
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

FontFallbacks::~FontFallbacks() = default;

std::optional<size_t> FontFallbacks::face_for(char32_t cp) {
  for (size_t i = 0; i < faces_.size(); ++i)
    if (faces_[i]->load() && stbtt_FindGlyphIndex(&faces_[i]->info, int(cp)) != 0) return i;
  return std::nullopt;
}

size_t FontFallbacks::face_count() const { return faces_.size(); }
const std::vector<unsigned char>& FontFallbacks::bytes(size_t face) const { return faces_[face]->bytes; }
int FontFallbacks::font_no(size_t face) const { return faces_[face]->file.index; }

}  // namespace quillmoor
