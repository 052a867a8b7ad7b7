#include "app/kit/text_shaping.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>

#include "app/kit/font_fallback.h"
#include "text/utf8.h"

namespace quillmoor {

namespace {

// Ranges drawn right one character at a time (see text_needs_shaping).
bool simple_code_point(char32_t c) {
  if (c < 0x0300) return true;                   // Latin and its extensions, spacing modifiers
  if (c < 0x0370) return false;                  // combining diacritics
  if (c < 0x0483) return true;                   // Greek, Cyrillic
  if (c < 0x048A) return false;                  // Cyrillic combining marks
  if (c < 0x0590) return true;                   // Cyrillic, Armenian
  if (c < 0x1E00) return false;                  // Hebrew, Arabic, Indic, Thai, Tibetan, Jamo...
  if (c < 0x2000) return true;                   // Latin extended additional, Greek extended
  if (c < 0x2010) return false;                  // joiners, direction marks
  if (c < 0x2028) return true;                   // dashes, quotes
  if (c < 0x2030) return false;                  // embeddings and overrides
  if (c < 0x2066) return true;                   // punctuation
  if (c < 0x2070) return false;                  // isolates
  if (c >= 0x20D0 && c < 0x2100) return false;   // combining marks for symbols
  if (c < 0x2DE0) return true;                   // symbols, arrows, dingbats
  if (c < 0x2E00) return false;
  if (c < 0x302A) return true;                   // CJK punctuation
  if (c < 0x3030) return false;                  // ideographic tone marks
  if (c < 0x3099) return true;                   // kana
  if (c < 0x309B) return false;                  // kana voicing marks
  if (c < 0xA670) return true;                   // kana, CJK, Yi
  if (c < 0xAC00) return false;
  if (c < 0xD7B0) return true;                   // Hangul syllables
  if (c < 0xF900) return false;
  if (c < 0xFB1D) return true;                   // compatibility ideographs, Latin ligatures
  if (c < 0xFF00) return false;                  // Hebrew and Arabic forms, variation selectors
  if (c < 0xFFF0) return true;                   // half and full width forms
  if (c < 0x1F000) return false;
  if (c < 0x1F3FB) return true;                  // emoji before the skin tones
  if (c < 0x1F400) return false;                 // skin tones
  if (c < 0x1FB00) return true;                  // emoji
  if (c >= 0x20000 && c < 0x32000) return true;  // CJK extensions
  return false;
}

bool joins_previous(hb_unicode_funcs_t* u, char32_t c) {
  switch (hb_unicode_general_category(u, c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return true;
    default: break;
  }
  return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
         (c >= 0xE0100 && c <= 0xE01EF);
}

struct Run {
  size_t begin, end;  // code point indices
  int level;
  size_t face;
};

}  // namespace

bool text_needs_shaping(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      ++i;
      continue;
    }
    if (!simple_code_point(decode_utf8_at(utf8, i))) return true;
  }
  return false;
}

struct TextShaper::HbFonts {
  std::vector<hb_font_t*> fonts;  // by face, created on first use
  ~HbFonts() {
    for (hb_font_t* f : fonts)
      if (f) hb_font_destroy(f);
  }
};

TextShaper::TextShaper(FontFallbacks& faces) : faces_(faces), fonts_(std::make_unique<HbFonts>()) {}
TextShaper::~TextShaper() = default;

ShapedText TextShaper::shape(std::string_view utf8, const std::vector<size_t>& primary, float pixels) {
  ShapedText out;
  std::vector<char32_t> cps;
  std::vector<uint32_t> offsets;
  for (size_t i = 0; i < utf8.size();) {
    offsets.push_back(static_cast<uint32_t>(i));
    cps.push_back(decode_utf8_at(utf8, i));
  }
  if (cps.empty()) return out;
  const size_t n = cps.size();

  // Levels: the paragraph's direction from its first strong character.
  std::vector<FriBidiCharType> types(n);
  std::vector<FriBidiBracketType> brackets(n);
  std::vector<FriBidiLevel> levels(n);
  std::vector<FriBidiChar> chars(cps.begin(), cps.end());
  fribidi_get_bidi_types(chars.data(), static_cast<FriBidiStrIndex>(n), types.data());
  fribidi_get_bracket_types(chars.data(), static_cast<FriBidiStrIndex>(n), types.data(), brackets.data());
  FriBidiParType base = FRIBIDI_PAR_ON;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), static_cast<FriBidiStrIndex>(n), &base,
                                          levels.data()) == 0)
    std::fill(levels.begin(), levels.end(), FriBidiLevel(0));

  // Faces: the first of the chain that has the character; marks, joiners
  // and variation selectors stay with the character they belong to.
  std::vector<size_t> chain = primary;
  for (size_t f = 0; f < faces_.face_count(); ++f)
    if (!faces_.in_memory(f) && std::find(chain.begin(), chain.end(), f) == chain.end()) chain.push_back(f);
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  std::vector<size_t> face_of(n, chain.empty() ? 0 : chain.front());
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && joins_previous(unicode, cps[i])) {
      face_of[i] = face_of[i - 1];
      continue;
    }
    for (size_t f : chain)
      if (faces_.glyph_index(f, cps[i]) != 0) {
        face_of[i] = f;
        break;
      }
  }

  std::vector<Run> runs;
  for (size_t i = 0; i < n; ++i) {
    if (!runs.empty() && runs.back().level == levels[i] && runs.back().face == face_of[i]) {
      runs.back().end = i + 1;
    } else {
      runs.push_back({i, i + 1, levels[i], face_of[i]});
    }
  }
  // Visual order: from the highest level down to the lowest odd one, every
  // stretch of runs at that level or above is reversed.
  int highest = 0, lowest_odd = 255;
  for (const Run& r : runs) {
    highest = std::max(highest, r.level);
    if (r.level % 2) lowest_odd = std::min(lowest_odd, r.level);
  }
  for (int level = highest; level >= lowest_odd && level > 0; --level)
    for (size_t i = 0; i < runs.size();) {
      if (runs[i].level < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < runs.size() && runs[j].level >= level) ++j;
      std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }

  if (fonts_->fonts.size() < faces_.face_count()) fonts_->fonts.resize(faces_.face_count(), nullptr);
  hb_buffer_t* buffer = hb_buffer_create();
  float pen = 0;
  for (const Run& r : runs) {
    hb_font_t*& font = fonts_->fonts[r.face];
    if (!font) {
      const unsigned char* data = faces_.data(r.face);
      if (!data) continue;
      hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data), static_cast<unsigned>(faces_.size(r.face)),
                                       HB_MEMORY_MODE_READONLY, nullptr, nullptr);
      hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(faces_.font_no(r.face)));
      font = hb_font_create(face);
      hb_face_destroy(face);
      hb_blob_destroy(blob);
    }
    const float scale = faces_.scale_for(r.face, pixels);
    hb_buffer_clear_contents(buffer);
    const uint32_t byte_begin = offsets[r.begin];
    const uint32_t byte_end = r.end < n ? offsets[r.end] : static_cast<uint32_t>(utf8.size());
    // The whole text is given as context, so letters join across runs.
    hb_buffer_add_utf8(buffer, utf8.data(), static_cast<int>(utf8.size()), byte_begin,
                       static_cast<int>(byte_end - byte_begin));
    hb_buffer_set_direction(buffer, r.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    for (unsigned g = 0; g < count; ++g) {
      ShapedGlyph sg;
      sg.face = static_cast<uint32_t>(r.face);
      sg.glyph = info[g].codepoint;
      sg.cluster = info[g].cluster;
      sg.rtl = r.level % 2 != 0;
      sg.x = pen + float(pos[g].x_offset) * scale;
      sg.y = -float(pos[g].y_offset) * scale;
      sg.advance = float(pos[g].x_advance) * scale;
      pen += sg.advance;
      out.glyphs.push_back(sg);
    }
  }
  hb_buffer_destroy(buffer);
  out.width = pen;
  return out;
}

float shaped_cursor_x(const ShapedText& t, uint64_t at, uint64_t length) {
  if (t.glyphs.empty()) return 0;
  const ShapedGlyph* best = nullptr;
  for (const ShapedGlyph& g : t.glyphs)
    if (g.cluster >= at && (!best || g.cluster < best->cluster || (g.cluster == best->cluster && g.advance > best->advance)))
      best = &g;
  if (best && at < length) return best->rtl ? best->x + best->advance : best->x;
  // At the end: after the last character in logical order.
  const ShapedGlyph* last = &t.glyphs.front();
  for (const ShapedGlyph& g : t.glyphs)
    if (g.cluster > last->cluster) last = &g;
  return last->rtl ? last->x : last->x + last->advance;
}

uint64_t shaped_offset_at_x(const ShapedText& t, float x, uint64_t length) {
  for (const ShapedGlyph& g : t.glyphs) {
    if (g.advance <= 0 || x < g.x || x >= g.x + g.advance) continue;
    const bool first_half = x < g.x + g.advance / 2;
    if (first_half != g.rtl) return g.cluster;
    uint64_t next = length;  // the character after it in logical order
    for (const ShapedGlyph& o : t.glyphs)
      if (o.cluster > g.cluster && o.cluster < next) next = o.cluster;
    return next;
  }
  if (t.glyphs.empty()) return 0;
  const bool right = x >= t.width;
  const ShapedGlyph& edge = right ? t.glyphs.back() : t.glyphs.front();
  if (right != edge.rtl) return length;
  return edge.cluster;
}

}  // namespace quillmoor
