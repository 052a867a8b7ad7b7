#include "app/kit/fonts.h"
#include "app/kit/modal_input.h"
#include "app/kit/text_field.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "app/kit/font_fallback.h"
#include "app/kit/text_shaping.h"
#include "app/kit/theme.h"
#include "diagnostics/panic.h"
#include "platform/thread_name.h"
#include "qm_assets.h"
#include "text/text_format.h"
#include "text/utf8.h"

namespace quillmoor {

namespace {

// Latin-1, Latin Extended-A, and the punctuation, arrows and symbols the
// interface texts use (dashes, quotes, ellipsis, guillemets, arrows, minus,
// comparison signs, warning sign, check marks), the control pictures that
// stand in for control characters in names, plus U+FFFD for bad text.
const ImWchar kGlyphRanges[] = {
    0x0020, 0x017F, 0x2010, 0x2027, 0x2030, 0x203A, 0x20AC, 0x20AC, 0x2122, 0x2122,
    0x2190, 0x2199, 0x21B5, 0x21B5, 0x2212, 0x2212, 0x2248, 0x2248, 0x2260, 0x2265,
    0x2400, 0x2421, 0x26A0, 0x26A0, 0x2713, 0x2713, 0x2715, 0x2715, 0xFFFD, 0xFFFD, 0,
};

// Stand-ins for characters above U+FFFF, from the end of the private-use
// area down; names holding such code points themselves show U+FFFD there.
constexpr ImWchar kFirstStandIn = 0xF8FF;
constexpr ImWchar kLastStandIn = 0xE000;

struct FontSlot {
  FontFamily family;
  float size;
  ImFont* font = nullptr;
};

bool same_size(float a, float b) { return std::fabs(a - b) < 0.01f; }

// One per font atlas (contexts of viewer windows share the main atlas).
struct FontLibrary {
  std::vector<FontSlot> base;    // the text styles and the kit's own sizes
  std::vector<FontSlot> extra;   // sizes other windows asked for
  std::vector<FontSlot> baked;   // what the atlas holds
  float zoom = 1.0f;
  float baked_zoom = 0.0f;
  bool dirty = true;
  uint64_t rebuilds = 0;
  // Characters of shown names our faces lack, by the fallback face that has
  // them; only those asked for are baked, never a whole script.
  std::shared_ptr<FontFallbacks> fallbacks = std::make_shared<FontFallbacks>();
  std::set<char32_t> asked;
  std::vector<std::set<char32_t>> wanted;         // by fallback face
  std::vector<std::vector<ImWchar>> ranges;       // what the atlas was built with, by face
  // The atlas holds 16-bit characters only: characters above U+FFFF (emoji)
  // are drawn through private-use stand-ins whose glyphs we render ourselves.
  std::map<char32_t, std::pair<ImWchar, size_t>> wide;  // character -> stand-in, face
  ImWchar next_stand_in = kFirstStandIn;
  struct PendingGlyph {
    int rect;
    ImFont* font;
    ImWchar stand_in;
    float assumed_ascent;
    FallbackGlyph glyph;
  };
  std::vector<PendingGlyph> pending;
  // Shaped text: glyphs by face and index, baked as custom rectangles at
  // the sizes drawn; the interface's own faces join the fallbacks for it.
  struct ShapedSlot {
    bool rasterised = false, baked = false;
    int rect = -1;
    FallbackGlyph bitmap;
    ImVec2 uv0, uv1;
  };
  std::map<std::tuple<uint32_t, uint32_t, int>, ShapedSlot> shaped_glyphs;  // face, glyph, quarter pixels
  std::map<std::string_view, size_t> memory_faces;                         // embedded face -> face index
  std::unique_ptr<TextShaper> shaper;
  std::unordered_map<std::string, ShapedText> shaped_texts;                // by family, size and text
};

struct ContextKit {
  std::array<std::optional<ImGuiStyle>, 2> styles;
  Theme theme = Theme::Dark;
  float font_size = 15.0f;
  float zoom = 1.0f;
  uint64_t rebuilds_seen = 0;  // of its atlas, when its last frame began
};

std::unordered_map<ImFontAtlas*, FontLibrary>& libraries() {
  static std::unordered_map<ImFontAtlas*, FontLibrary> map;
  return map;
}

std::unordered_map<ImGuiContext*, ContextKit>& contexts() {
  static std::unordered_map<ImGuiContext*, ContextKit> map;
  return map;
}

const ContextKit* current_kit() {
  auto it = contexts().find(ImGui::GetCurrentContext());
  return it == contexts().end() ? nullptr : &it->second;
}

bool contains(const std::vector<FontSlot>& slots, FontFamily family, float size) {
  return std::any_of(slots.begin(), slots.end(), [&](const FontSlot& s) {
    return s.family == family && same_size(s.size, size);
  });
}

std::vector<FontSlot> base_fonts(float font_size) {
  std::vector<FontSlot> slots;
  auto add = [&](FontChoice c) {
    if (!contains(slots, c.family, c.size)) slots.push_back({c.family, c.size});
  };
  for (auto style : {TextStyle::Small, TextStyle::Body, TextStyle::Monospace, TextStyle::Button,
                     TextStyle::Heading})
    add(text_style(style, font_size));
  add({FontFamily::Proportional, 11.5f});     // captions
  add({FontFamily::GeistSansSemiBold, 14.0f});  // dialog titles
  add({FontFamily::GeistMonoMedium, 11.0f});    // key hints, zoom percentage
  add({FontFamily::GeistMonoMedium, 12.5f});    // option buttons
  // What the main window's first frame draws besides (session numbers,
  // listing sizes and dates, the About dialog's texts): baked with the rest,
  // not in a second rebuild.
  add({FontFamily::GeistMonoMedium, 10.5f});
  add({FontFamily::GeistMonoMedium, 12.0f});
  add({FontFamily::GeistSansMedium, 13.0f});
  add({FontFamily::GeistSansSemiBold, 15.0f});
  add({FontFamily::GeistSansSemiBold, 12.0f});
  // A viewer window's header title, zoom figure and loading text: a viewer
  // opened at start (or later) draws without a rebuild of the shared atlas.
  add({FontFamily::GeistSansSemiBold, 13.5f});
  add({FontFamily::GeistMonoMedium, 11.5f});
  add({FontFamily::GeistSansMedium, 14.0f});
  return slots;
}

const embedded::EmbeddedFile& face(std::string_view key) {
  for (const auto& f : embedded::font_files())
    if (f.name == key) return f;
  panic("embedded font missing: " + std::string(key));
}

// The faces of a family, first tried first; DejaVu Sans stands in for the
// framework's default fallback faces.
std::vector<std::string_view> family_faces(FontFamily family) {
  switch (family) {
    case FontFamily::Proportional: return {"GeistSans-Regular", "DejaVuSans"};
    case FontFamily::Monospace: return {"GeistMono-Regular", "DejaVuSans"};
    case FontFamily::GeistSansMedium: return {"GeistSans-Medium", "GeistSans-Regular", "DejaVuSans"};
    case FontFamily::GeistSansSemiBold: return {"GeistSans-SemiBold", "GeistSans-Regular", "DejaVuSans"};
    case FontFamily::GeistMonoMedium: return {"GeistMono-Medium", "GeistMono-Regular", "DejaVuSans"};
  }
  return {"GeistSans-Regular", "DejaVuSans"};
}

ImFont* add_family(ImFontAtlas* atlas, FontLibrary& lib, FontFamily family, float pixels) {
  ImFont* font = nullptr;
  bool merge = false;
  for (std::string_view key : family_faces(family)) {
    const auto& file = face(key);
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;  // static data of the executable
    cfg.MergeMode = merge;
    cfg.OversampleH = pixels < 24.0f ? 2 : 1;
    cfg.OversampleV = 1;
    std::snprintf(cfg.Name, sizeof cfg.Name, "%.*s %.1fpx", int(key.size()), key.data(), pixels);
    ImFont* f = atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(file.bytes.data()),
                                            int(file.bytes.size()), pixels, &cfg, kGlyphRanges);
    if (!merge) font = f;
    merge = true;
  }
  for (size_t face = 0; face < lib.ranges.size(); ++face) {
    if (lib.ranges[face].empty()) continue;
    const auto& bytes = lib.fallbacks->bytes(face);
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;  // kept by the library
    cfg.MergeMode = true;
    cfg.FontNo = lib.fallbacks->font_no(face);
    cfg.OversampleH = 1;
    cfg.OversampleV = 1;
    std::snprintf(cfg.Name, sizeof cfg.Name, "fallback %zu %.1fpx", face, pixels);
    atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data()), int(bytes.size()), pixels, &cfg,
                                lib.ranges[face].data());
  }
  // The line's ascent is known only after the build; the glyphs move then.
  const float assumed_ascent = std::round(pixels * 0.8f);
  for (const auto& [cp, slot] : lib.wide) {
    auto glyph = lib.fallbacks->glyph(slot.second, cp, pixels);
    if (!glyph || glyph->width == 0 || glyph->height == 0) continue;
    const int rect = atlas->AddCustomRectFontGlyph(font, slot.first, glyph->width, glyph->height, glyph->advance,
                                                   ImVec2(float(glyph->x0), assumed_ascent + float(glyph->y0)));
    lib.pending.push_back({rect, font, slot.first, assumed_ascent, std::move(*glyph)});
  }
  return font;
}

// Copies the stand-in glyphs into the built atlas and puts them on the
// line's real baseline.
void bake_wide_glyphs(ImFontAtlas* atlas, FontLibrary& lib) {
  if (lib.pending.empty()) return;
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas->GetTexDataAsAlpha8(&pixels, &width, &height);
  for (const auto& p : lib.pending) {
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(p.rect);
    if (!pixels || !r || !r->IsPacked() || r->X + r->Width > width || r->Y + r->Height > height) continue;
    for (int row = 0; row < p.glyph.height; ++row)
      std::memcpy(pixels + size_t(r->Y + row) * size_t(width) + r->X, &p.glyph.alpha[size_t(row) * p.glyph.width],
                  size_t(p.glyph.width));
    if (auto* g = const_cast<ImFontGlyph*>(p.font->FindGlyphNoFallback(p.stand_in))) {
      const float shift = std::round(p.font->Ascent) - p.assumed_ascent;
      g->Y0 += shift;
      g->Y1 += shift;
    }
  }
  lib.pending.clear();
}


void bake_shaped_glyphs(ImFontAtlas* atlas, FontLibrary& lib) {
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas->GetTexDataAsAlpha8(&pixels, &width, &height);
  for (auto& [key, slot] : lib.shaped_glyphs) {
    if (slot.rect < 0) {
      slot.baked = true;  // nothing to draw (a space)
      continue;
    }
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(slot.rect);
    if (!pixels || !r || !r->IsPacked() || r->X + r->Width > width || r->Y + r->Height > height) continue;
    for (int row = 0; row < slot.bitmap.height; ++row)
      std::memcpy(pixels + size_t(r->Y + row) * size_t(width) + r->X,
                  &slot.bitmap.alpha[size_t(row) * slot.bitmap.width], size_t(slot.bitmap.width));
    atlas->CalcCustomRectUV(r, &slot.uv0, &slot.uv1);
    slot.baked = true;
  }
}

void bake_atlas(ImFontAtlas* atlas, FontLibrary& lib);
void assign_default_font(ImGuiContext* context, const ContextKit& kit, const FontLibrary& lib);
void assign_default_fonts(ImFontAtlas* atlas, const FontLibrary& lib);

FontLibrary& library_of(ImGuiContext* ctx) {
  ImFontAtlas* atlas = ctx->IO.Fonts;
  FontLibrary& lib = libraries()[atlas];
  // An atlas cleared or rebuilt by someone else (or a new atlas at a freed
  // address) no longer holds our fonts.
  if (!lib.baked.empty() && !atlas->Fonts.contains(lib.baked.front().font)) {
    lib.baked.clear();
    lib.dirty = true;
  }
  return lib;
}

}  // namespace

std::optional<FontFamily> font_family_by_name(std::string_view name) {
  if (name == "GeistSans-Medium") return FontFamily::GeistSansMedium;
  if (name == "GeistSans-SemiBold") return FontFamily::GeistSansSemiBold;
  if (name == "GeistMono-Medium") return FontFamily::GeistMonoMedium;
  return std::nullopt;
}

FontChoice text_style(TextStyle style, float fs) {
  switch (style) {
    case TextStyle::Small: return {FontFamily::Proportional, std::max(fs - 3.0f, 9.0f)};
    case TextStyle::Body: return {FontFamily::Proportional, fs};
    case TextStyle::Monospace: return {FontFamily::Monospace, fs - 1.0f};
    case TextStyle::Button: return {FontFamily::Proportional, fs};
    case TextStyle::Heading: return {FontFamily::Proportional, fs + 5.0f};
  }
  return {FontFamily::Proportional, fs};
}

float zoom_factor_from_scale(float scale) {
  if (!std::isfinite(scale)) return 1.0f;
  return std::clamp(scale, 0.5f, 2.0f);
}

void install_fonts(ImGuiContext* ctx, Theme theme, float font_size, float scale) {
  ContextKit& kit = contexts()[ctx];
  kit.theme = theme;
  kit.font_size = font_size;
  kit.zoom = zoom_factor_from_scale(scale);

  FontLibrary& lib = library_of(ctx);
  auto base = base_fonts(font_size);
  bool same_base = base.size() == lib.base.size() &&
                   std::all_of(base.begin(), base.end(), [&](const FontSlot& s) {
                     return contains(lib.base, s.family, s.size);
                   });
  if (!same_base) {
    lib.base = std::move(base);
    lib.dirty = true;
  }
  if (lib.zoom != kit.zoom) {
    lib.zoom = kit.zoom;
    lib.dirty = true;
  }

  auto& stored = kit.styles[theme == Theme::Dark ? 0 : 1];
  if (!stored) stored = default_style(theme);
  *stored = themed_style(*stored, theme, font_size);
  ImGuiStyle applied = *stored;
  applied.ScaleAllSizes(kit.zoom);
  // ScaleAllSizes floors every size: the padding that gives frame widgets
  // their 24-unit minimum height (4.5 at the default font) would lose its
  // half unit and leave them 23 high.
  applied.FramePadding.y = stored->FramePadding.y * kit.zoom;
  ctx->Style = applied;
  // An atlas that already holds these fonts (baked ahead, or for another
  // window) is not rebuilt, so the body font is chosen here.
  if (!fonts_need_rebuild(ctx)) assign_default_font(ctx, kit, lib);
}

float ui_zoom() {
  const ContextKit* kit = current_kit();
  return kit ? kit->zoom : 1.0f;
}

float ui_font_size() {
  const ContextKit* kit = current_kit();
  return kit ? kit->font_size : 15.0f;
}

ImFont* kit_font(FontFamily family, float size) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  FontLibrary& lib = library_of(ctx);
  ImFont* nearest = nullptr;
  float best = 1e9f;
  for (const auto& slot : lib.baked) {
    if (slot.family != family) continue;
    if (same_size(slot.size, size)) return slot.font;
    float d = std::fabs(slot.size - size);
    if (d < best) best = d, nearest = slot.font;
  }
  if (!contains(lib.base, family, size) && !contains(lib.extra, family, size)) {
    lib.extra.push_back({family, size});
    lib.dirty = true;
  }
  if (!nearest && !lib.baked.empty()) nearest = lib.baked.front().font;
  return nearest;
}

ImFont* text_style_font(TextStyle style) {
  FontChoice c = text_style(style, ui_font_size());
  return kit_font(c.family, c.size);
}

bool fonts_need_rebuild(ImGuiContext* ctx) {
  const FontLibrary& lib = library_of(ctx);
  return lib.dirty || lib.baked_zoom != lib.zoom;
}

bool rebuild_fonts_if_needed(ImGuiContext* ctx) {
  if (!fonts_need_rebuild(ctx)) return false;
  if (ctx->WithinFrameScope) panic("font atlas rebuilt inside a frame");
  ImFontAtlas* atlas = ctx->IO.Fonts;
  FontLibrary& lib = library_of(ctx);
  bake_atlas(atlas, lib);
  assign_default_fonts(atlas, lib);
  if (!contexts().contains(ctx)) ctx->IO.FontDefault = nullptr;
  return true;
}

namespace {

void bake_atlas(ImFontAtlas* atlas, FontLibrary& lib) {
  atlas->Clear();
  lib.baked.clear();
  lib.ranges.assign(lib.wanted.size(), {});
  for (size_t face = 0; face < lib.wanted.size(); ++face) {
    for (char32_t cp : lib.wanted[face]) {
      lib.ranges[face].push_back(ImWchar(cp));
      lib.ranges[face].push_back(ImWchar(cp));
    }
    if (!lib.ranges[face].empty()) lib.ranges[face].push_back(0);
  }
  for (const auto* list : {&lib.base, &lib.extra})
    for (const auto& slot : *list)
      lib.baked.push_back({slot.family, slot.size, add_family(atlas, lib, slot.family, slot.size * lib.zoom)});
  for (auto& [key, slot] : lib.shaped_glyphs) {
    if (!slot.rasterised) {
      if (auto g = lib.fallbacks->glyph_by_index(std::get<0>(key), std::get<1>(key), float(std::get<2>(key)) / 4))
        slot.bitmap = std::move(*g);
      slot.rasterised = true;
    }
    slot.baked = false;
    slot.rect = (slot.bitmap.width > 0 && slot.bitmap.height > 0)
                    ? atlas->AddCustomRectRegular(slot.bitmap.width, slot.bitmap.height)
                    : -1;
  }
  atlas->Build();
  bake_wide_glyphs(atlas, lib);
  bake_shaped_glyphs(atlas, lib);
  lib.baked_zoom = lib.zoom;
  lib.dirty = false;
  ++lib.rebuilds;
}

void assign_default_font(ImGuiContext* context, const ContextKit& kit, const FontLibrary& lib) {
  FontChoice body = text_style(TextStyle::Body, kit.font_size);
  for (const auto& slot : lib.baked)
    if (slot.family == body.family && same_size(slot.size, body.size)) context->IO.FontDefault = slot.font;
}

// Every context on this atlas gets the Body font of its own configuration.
void assign_default_fonts(ImFontAtlas* atlas, const FontLibrary& lib) {
  for (auto& [context, kit] : contexts())
    if (context->IO.Fonts == atlas) assign_default_font(context, kit, lib);
}

}  // namespace

namespace {

struct AheadBake {
  ImFontAtlas atlas;
  FontLibrary lib;
  std::thread thread;
  bool handed_over = false;
  ~AheadBake() {
    if (thread.joinable()) thread.join();
  }
};

AheadBake& ahead_bake(const std::shared_ptr<void>& bake) { return *static_cast<AheadBake*>(bake.get()); }

}  // namespace

FontAtlasAhead::FontAtlasAhead(float font_size, float scale) {
  auto owned = std::make_shared<AheadBake>();
  AheadBake* bake = owned.get();
  bake->lib.base = base_fonts(font_size);
  bake->lib.zoom = zoom_factor_from_scale(scale);
  bake_ = owned;
  try {
    bake->thread = std::thread([bake] {
      set_current_thread_name("font-atlas");
      bake_atlas(&bake->atlas, bake->lib);
      // The renderer uploads RGBA: converted here too, off the window's thread.
      unsigned char* pixels = nullptr;
      int width = 0, height = 0;
      bake->atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    });
  } catch (const std::system_error&) {
    bake->lib.dirty = true;  // no thread: the first frame bakes the atlas itself
  }
}

FontAtlasAhead::~FontAtlasAhead() = default;

ImFontAtlas* FontAtlasAhead::atlas() {
  AheadBake& bake = ahead_bake(bake_);
  if (bake.thread.joinable()) bake.thread.join();
  if (!bake.handed_over) {
    bake.handed_over = true;
    libraries()[&bake.atlas] = std::move(bake.lib);
  }
  return &bake.atlas;
}

void discount_font_rebuild_time(ImGuiContext* ctx) {
  auto kit = contexts().find(ctx);
  if (kit == contexts().end()) return;
  const uint64_t rebuilds = library_of(ctx).rebuilds;
  if (kit->second.rebuilds_seen == rebuilds) return;
  kit->second.rebuilds_seen = rebuilds;
  ctx->IO.DeltaTime = std::min(ctx->IO.DeltaTime, 1.0f / 60.0f);
}

void kit_request_glyphs_of_edited_text() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx) return;
  const ImGuiInputTextState& field = ctx->InputTextState;
  if (field.ID == 0 || field.ID != ctx->ActiveId) return;
  std::string text;
  for (int i = 0; i < field.CurLenW && i < field.TextW.Size; ++i) {
    const char32_t c = field.TextW[i];
    // Private-use characters are stand-ins (ours, or a field's own): never
    // a glyph to look for in the system's faces.
    if (c >= 0x80 && !(c >= kLastStandIn && c <= kFirstStandIn)) append_utf8(text, c);
  }
  if (!text.empty()) kit_request_glyphs(text);
}

void kit_request_glyphs(std::string_view text) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx) return;
  FontLibrary& lib = library_of(ctx);
  // Our own decoding: ImGui's turns everything above U+FFFF into U+FFFD.
  for (size_t i = 0; i < text.size();) {
    const char32_t c = decode_utf8_at(text, i);
    if (c < 0x80 || !lib.asked.insert(c).second) continue;
    if (c > 0xFFFF) {
      if (lib.next_stand_in < kLastStandIn) continue;  // all stand-ins taken
      if (auto face = lib.fallbacks->face_for(c)) {
        lib.wide.emplace(c, std::pair<ImWchar, size_t>{lib.next_stand_in--, *face});
        lib.dirty = true;
      }
      continue;
    }
    if (ImFont* font = ctx->Font; font && font->FindGlyphNoFallback(ImWchar(c))) continue;
    if (auto face = lib.fallbacks->face_for(c)) {
      if (lib.wanted.size() <= *face) lib.wanted.resize(*face + 1);
      lib.wanted[*face].insert(c);
      lib.dirty = true;
    }
  }
}

void forget_kit_context(ImGuiContext* ctx) {
  forget_modal_windows(ctx);
  forget_text_fields(ctx);
  ImFontAtlas* atlas = ctx->IO.Fonts;
  contexts().erase(ctx);
  bool shared = std::any_of(contexts().begin(), contexts().end(),
                            [&](const auto& entry) { return entry.first->IO.Fonts == atlas; });
  if (!shared) libraries().erase(atlas);
}

std::string kit_drawable_text(std::string_view text) {
  kit_request_glyphs(text);
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  const FontLibrary* lib = ctx ? &library_of(ctx) : nullptr;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t from = i;
    const char32_t c = decode_utf8_at(text, i);
    char32_t shown = c;
    if (c >= kLastStandIn && c <= kFirstStandIn) {
      shown = 0xFFFD;  // never confused with a stand-in
    } else if (c > 0xFFFF && lib) {
      auto it = lib->wide.find(c);
      if (it != lib->wide.end()) shown = it->second.first;
    }
    if (shown == c)
      out.append(text.substr(from, i - from));  // invalid bytes stay for the drawing's U+FFFD
    else
      append_utf8(out, shown);
  }
  return out;
}

std::string kit_shown_text(std::string_view text) { return kit_drawable_text(shown_name(text)); }

namespace {

const FontSlot* slot_of(const FontLibrary& lib, const ImFont* font) {
  for (const FontSlot& s : lib.baked)
    if (s.font == font) return &s;
  return nullptr;
}

// The shaping of `text` in the current font; null when the font is none of ours.
const ShapedText* shaped_in_current_font(FontLibrary& lib, std::string_view text) {
  ImFont* font = ImGui::GetFont();
  const FontSlot* slot = slot_of(lib, font);
  if (!slot) return nullptr;
  std::string key;
  key.reserve(text.size() + 8);
  key += char('0' + int(slot->family));
  key += std::to_string(int(std::lround(font->FontSize * 4)));
  key += '|';
  key += text;
  if (auto it = lib.shaped_texts.find(key); it != lib.shaped_texts.end()) return &it->second;
  if (!lib.shaper) lib.shaper = std::make_unique<TextShaper>(*lib.fallbacks);
  std::vector<size_t> primary;
  for (std::string_view face_key : family_faces(slot->family)) {
    auto [it, added] = lib.memory_faces.try_emplace(face_key, 0);
    if (added) {
      const auto& file = face(face_key);
      it->second = lib.fallbacks->add_memory_face(file.bytes.data(), file.bytes.size());
    }
    primary.push_back(it->second);
  }
  if (lib.shaped_texts.size() > 4096) lib.shaped_texts.clear();  // names come and go with the listings
  return &lib.shaped_texts.emplace(std::move(key), lib.shaper->shape(text, primary, font->FontSize)).first->second;
}

int quarter_pixels(float pixels) { return int(std::lround(pixels * 4)); }

}  // namespace

ShapedText kit_shape_text(std::string_view text) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx) return {};
  const ShapedText* shaped = shaped_in_current_font(library_of(ctx), text);
  return shaped ? *shaped : ShapedText{};
}

namespace {

// Draws `text` glyph by glyph from its shaping when `shape` and every
// glyph is baked; until then (the next frame) character by character.
void add_text(ImDrawList* dl, ImVec2 pos, ImU32 colour, std::string_view text, const ImVec4* clip, bool shape) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  ImFont* font = ImGui::GetFont();
  FontLibrary& lib = library_of(ctx);
  const ShapedText* shaped = shape ? shaped_in_current_font(lib, text) : nullptr;
  const int q = quarter_pixels(font->FontSize);
  bool ready = shaped != nullptr;
  if (shaped) {
    for (const ShapedGlyph& g : shaped->glyphs) {
      auto [it, added] = lib.shaped_glyphs.try_emplace({g.face, g.glyph, q});
      if (added) lib.dirty = true;
      if (!it->second.baked) ready = false;
    }
  }
  if (!ready) {
    const std::string shown = kit_drawable_text(text);
    dl->AddText(font, font->FontSize, pos, colour, shown.data(), shown.data() + shown.size(), 0.0f, clip);
    return;
  }
  const float baseline = pos.y + std::round(font->Ascent);
  const ImTextureID texture = font->ContainerAtlas->TexID;
  for (const ShapedGlyph& g : shaped->glyphs) {
    const auto& slot = lib.shaped_glyphs.find({g.face, g.glyph, q})->second;
    if (slot.rect < 0) continue;
    const float x = std::round(pos.x + g.x) + float(slot.bitmap.x0);
    const float y = std::round(baseline + g.y) + float(slot.bitmap.y0);
    const ImVec2 a(x, y), b(x + float(slot.bitmap.width), y + float(slot.bitmap.height));
    if (clip && (b.x < clip->x || a.x > clip->z || b.y < clip->y || a.y > clip->w)) continue;
    dl->AddImage(texture, a, b, slot.uv0, slot.uv1, colour);
  }
}

}  // namespace

void kit_add_text(ImDrawList* dl, ImVec2 pos, ImU32 colour, std::string_view text, const ImVec4* clip) {
  add_text(dl, pos, colour, text, clip, text_needs_shaping(text));
}

void kit_add_shaped_text(ImDrawList* dl, ImVec2 pos, ImU32 colour, std::string_view text, const ImVec4* clip) {
  add_text(dl, pos, colour, text, clip, true);
}

ImVec2 kit_text_size(std::string_view text) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (text_needs_shaping(text))
    if (const ShapedText* shaped = shaped_in_current_font(library_of(ctx), text))
      return ImVec2(shaped->width, ImGui::GetFontSize());
  const std::string shown = kit_drawable_text(text);
  return ImGui::CalcTextSize(shown.data(), shown.data() + shown.size());
}

// ASCII stays exactly as the framework measures and draws it (unrounded
// widths: layouts built on them keep their sizes).
void kit_add_text(ImDrawList* dl, ImFont* font, ImVec2 pos, ImU32 colour, std::string_view text) {
  if (is_ascii(text)) {
    dl->AddText(font, font->FontSize, pos, colour, text.data(), text.data() + text.size());
    return;
  }
  ImGui::PushFont(font);
  kit_add_text(dl, pos, colour, text);
  ImGui::PopFont();
}

ImVec2 kit_text_size(ImFont* font, std::string_view text) {
  if (is_ascii(text)) return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  ImGui::PushFont(font);
  const ImVec2 size = kit_text_size(text);
  ImGui::PopFont();
  return size;
}

void kit_text(std::string_view text) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ImVec2 size = kit_text_size(text);
  // On a line of framed controls (AlignTextToFramePadding) the text sits on
  // their text's line, as ImGui's own text does.
  const ImVec2 at(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
  const ImRect box(at, ImVec2(at.x + size.x, at.y + size.y));
  ImGui::ItemSize(size, 0.0f);
  if (!ImGui::ItemAdd(box, 0)) return;
  kit_add_text(window->DrawList, at, ImGui::GetColorU32(ImGuiCol_Text), text);
  // Logged as ImGui's own text items are (ImGui::LogToFile and the like).
  if (GImGui->LogEnabled) ImGui::LogRenderedText(&at, text.data(), text.data() + text.size());
}

}  // namespace quillmoor
