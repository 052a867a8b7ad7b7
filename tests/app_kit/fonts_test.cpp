/*
 * Compares the pure functions, from scale to zoom and from style or name to font, with tables of
 * expected values, and inspects the baked atlas through a headless context. Installing fonts only
 * states the wanted base size and zoom. fonts_need_rebuild then tells whether the atlas lags
 * behind, and the bake itself waits for the start of the next frame. Tests of that cycle therefore
 * change something, query the flag, draw another frame and look at the sizes served. The embedded
 * faces are checked too, both as raw files and through the glyph widths they give.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "app/kit/fonts.h"
#include "diagnostics/panic.h"
#include "kit_headless.h"
#include "qm_assets.h"

namespace quillmoor {
namespace {

TEST(Fonts, ZoomFactorIsClampedAndSane) {
  const float inf = std::numeric_limits<float>::infinity();
  // Finite scales stop at the bounds 0.5 and 2.0, so 2.5 gives 2.0. Values that are not finite go
  // to 1.0 instead of the nearer bound: +inf gives 1.0, not 2.0. NaN needs its own row because it
  // fails every ordered comparison and would pass through a plain clamp.
  const struct { float scale, zoom; } cases[] = {
      {0.3f, 0.5f}, {2.5f, 2.0f}, {1.1f, 1.1f}, {1.0f, 1.0f}, {0.5f, 0.5f},
      {std::nanf(""), 1.0f}, {inf, 1.0f}, {-inf, 1.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(zoom_factor_from_scale(c.scale), c.zoom) << c.scale;
}

TEST(Fonts, TextStylesFollowTheBaseSize) {
  // Sizes are offsets from the base: Small is 3 less with a floor of 9, Monospace 1 less, Heading
  // 5 more, Body and Button the base itself. At 11, Small would be 8 and is raised to 9, while
  // Monospace is 10 and Heading 16.
  const struct { float fs, small, body, mono, button, heading; } cases[] = {
      {15, 12, 15, 14, 15, 20},
      {11, 9, 11, 10, 11, 16},
      {8, 9, 8, 7, 8, 13},  // Small never goes under 9, even above Body
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fs);
    EXPECT_EQ(text_style(TextStyle::Small, c.fs).size, c.small);
    EXPECT_EQ(text_style(TextStyle::Body, c.fs).size, c.body);
    EXPECT_EQ(text_style(TextStyle::Monospace, c.fs).size, c.mono);
    EXPECT_EQ(text_style(TextStyle::Button, c.fs).size, c.button);
    EXPECT_EQ(text_style(TextStyle::Heading, c.fs).size, c.heading);
  }
  EXPECT_EQ(text_style(TextStyle::Monospace, 15).family, FontFamily::Monospace);
  EXPECT_EQ(text_style(TextStyle::Heading, 15).family, FontFamily::Proportional);
}

TEST(Fonts, NamedFamilies) {
  EXPECT_EQ(font_family_by_name("GeistSans-SemiBold"), FontFamily::GeistSansSemiBold);
  EXPECT_EQ(font_family_by_name("GeistSans-Medium"), FontFamily::GeistSansMedium);
  EXPECT_EQ(font_family_by_name("GeistMono-Medium"), FontFamily::GeistMonoMedium);
  // The lookup is case sensitive. GeistSans-Regular on the next line is an embedded face, yet it
  // has no named family of its own.
  EXPECT_EQ(font_family_by_name("geistmono-medium"), std::nullopt);
  EXPECT_EQ(font_family_by_name("GeistSans-Regular"), std::nullopt);
}

TEST(Fonts, EmbedsTheFiveFacesAndTheFallback) {
  const char* keys[] = {"GeistSans-Regular", "GeistSans-Medium", "GeistSans-SemiBold",
                        "GeistMono-Regular", "GeistMono-Medium", "DejaVuSans"};
  auto files = embedded::font_files();
  // Must stop the test on a mismatch, since the loop indexes keys by the position in files. The
  // order matters as well: the glyph width test below takes Geist Sans from index 0 and DejaVu
  // from index 5.
  ASSERT_EQ(files.size(), std::size(keys));
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].name, keys[i]);
    // A TrueType file starts with the sfnt version 1.0.
    ASSERT_GT(files[i].bytes.size(), 50000u);
    EXPECT_EQ(files[i].bytes[0], 0);
    EXPECT_EQ(files[i].bytes[1], 1);
  }
}

TEST(Fonts, BakesTheTextStylesAtTheZoom) {
  // Baked sizes are the style size times the zoom: Body 15 * 1.5 = 22.5, Heading 20 * 1.5 = 30,
  // Small 12 * 1.5 = 18.
  qmtest::KitContext kit(Theme::Dark, 15, 1.5f);
  kit.frame([] {
    EXPECT_FLOAT_EQ(text_style_font(TextStyle::Body)->FontSize, 22.5f);
    EXPECT_FLOAT_EQ(text_style_font(TextStyle::Heading)->FontSize, 30.0f);
    EXPECT_FLOAT_EQ(text_style_font(TextStyle::Small)->FontSize, 18.0f);
    // This face at 11 is served at its exact size, 11 * 1.5 = 16.5, in the very first frame, so it
    // is baked along with the text styles and not on request.
    EXPECT_FLOAT_EQ(kit_font(FontFamily::GeistMonoMedium, 11)->FontSize, 16.5f);
    EXPECT_EQ(ImGui::GetFont(), text_style_font(TextStyle::Body));  // the default font
  });
  EXPECT_FALSE(fonts_need_rebuild(kit.ctx()));
  // The same arguments again leave the atlas alone.
  kit.install(Theme::Dark, 15, 1.5f);
  EXPECT_FALSE(fonts_need_rebuild(kit.ctx()));
  // A theme changes colours and no glyph, so the atlas stays valid. The zoom on the next install
  // changes every baked size and does mark it stale.
  kit.install(Theme::Light, 15, 1.5f);
  EXPECT_FALSE(fonts_need_rebuild(kit.ctx()));
  kit.install(Theme::Dark, 15, 1.0f);
  EXPECT_TRUE(fonts_need_rebuild(kit.ctx()));
}

TEST(Fonts, ZoomChangeMidFrameRebuildsOnlyBeforeTheNextFrame) {
  qmtest::KitContext kit(Theme::Dark, 15, 1.0f);
  // Bakes the atlas at zoom 1 first, so that the next frame starts with a 15 pixel Body font to
  // compare against.
  kit.frame([] {});
  kit.frame([&] {
    ImFont* before = text_style_font(TextStyle::Body);
    install_fonts(kit.ctx(), Theme::Dark, 15, 2.0f);
    // Still the old atlas for the rest of this frame.
    EXPECT_EQ(text_style_font(TextStyle::Body), before);
    EXPECT_FLOAT_EQ(before->FontSize, 15.0f);
    // Draw commands already recorded in this frame refer to the current atlas, so a rebuild is
    // refused with a panic until the frame has ended.
    EXPECT_THROW(rebuild_fonts_if_needed(kit.ctx()), quillmoor::Panic);
  });
  kit.frame([] { EXPECT_FLOAT_EQ(text_style_font(TextStyle::Body)->FontSize, 30.0f); });
}

TEST(Fonts, NewSizesServeTheNearestFontThenGetBaked) {
  qmtest::KitContext kit;
  kit.frame([] {});
  kit.frame([&] {
    // Size 17 is not baked yet. The call still returns a usable font and records the request,
    // which is what raises the rebuild flag checked after the frame.
    ImFont* f = kit_font(FontFamily::GeistSansSemiBold, 17);
    ASSERT_NE(f, nullptr);
    EXPECT_FLOAT_EQ(f->FontSize, 15.0f);  // the nearest baked SemiBold
  });
  EXPECT_TRUE(fonts_need_rebuild(kit.ctx()));
  kit.frame([] { EXPECT_FLOAT_EQ(kit_font(FontFamily::GeistSansSemiBold, 17)->FontSize, 17.0f); });
  EXPECT_FALSE(fonts_need_rebuild(kit.ctx()));
}

// The atlas baked on a thread of its own while the window opens is the very
// atlas the first frame would bake; a context made on it draws at once, in
// its body font.
TEST(Fonts, AnAtlasBakedAheadIsTheOneTheFirstFrameWouldBake) {
  FontAtlasAhead ahead(15, 1.25f);
  ImFontAtlas* atlas = ahead.atlas();
  ImGuiContext* ctx = ImGui::CreateContext(atlas);
  // The base size and zoom must equal those given to the ahead bake; with others the atlas would
  // count as stale.
  install_fonts(ctx, Theme::Dark, 15, 1.25f);
  EXPECT_FALSE(fonts_need_rebuild(ctx));
  ASSERT_NE(ctx->IO.FontDefault, nullptr);
  EXPECT_FLOAT_EQ(ctx->IO.FontDefault->FontSize, 18.75f);

  qmtest::KitContext kit(Theme::Dark, 15, 1.25f);
  // The second context bakes its own atlas in this frame, which gives the reference for the
  // comparison below.
  kit.frame([] {});
  unsigned char *ours = nullptr, *theirs = nullptr;
  int w = 0, h = 0, tw = 0, th = 0;
  atlas->GetTexDataAsRGBA32(&ours, &w, &h);
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&theirs, &tw, &th);
  // Both dimensions must agree before the memcmp, which reads w * h * 4 bytes from each buffer.
  ASSERT_EQ(w, tw);
  ASSERT_EQ(h, th);
  EXPECT_EQ(std::memcmp(ours, theirs, size_t(w) * size_t(h) * 4), 0);
  EXPECT_EQ(atlas->Fonts.Size, ImGui::GetIO().Fonts->Fonts.Size);
  forget_kit_context(ctx);
  ImGui::DestroyContext(ctx);
}

// Measures a character in one face alone, at 15 pixels and with no fallback merged in. The
// character must lie in 0x20 to 0x7E and exist in the face, because the glyph pointer is used
// unchecked.
float advance_in(const embedded::EmbeddedFile& face, ImWchar c) {
  ImFontAtlas atlas;
  ImFontConfig cfg;
  // The bytes belong to the embedded file. By default the atlas would take ownership and free them
  // when it is destroyed.
  cfg.FontDataOwnedByAtlas = false;
  // ImGui keeps the pointer to the ranges and reads it in Build, so the array has to outlive the
  // AddFont call.
  static const ImWchar ranges[] = {0x20, 0x7E, 0};
  ImFont* f = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(face.bytes.data()), int(face.bytes.size()),
                                         15.0f, &cfg, ranges);
  atlas.Build();
  return f->FindGlyphNoFallback(c)->AdvanceX;
}

TEST(Fonts, GeistDrawsWhatItHasAndDejaVuTheRest) {
  qmtest::KitContext kit;
  kit.frame([] {});
  kit.frame([] {
    ImFont* body = text_style_font(TextStyle::Body);
    auto files = embedded::font_files();
    // 'W' comes from Geist (DejaVu's is measurably wider).
    const float geist = advance_in(files[0], 'W');
    const float dejavu = advance_in(files[5], 'W');
    // Without a clear gap between the two widths, the equality below could not tell which face
    // supplied the letter.
    ASSERT_GT(std::fabs(geist - dejavu), 0.5f);
    EXPECT_FLOAT_EQ(body->FindGlyphNoFallback('W')->AdvanceX, geist);
    // Geist has no warning sign, a soft hyphen or U+FFFD; the fallback face does.
    for (ImWchar c : {ImWchar(0x26A0), ImWchar(0x00AD), ImWchar(0x0149), ImWchar(0xFFFD)}) {
      EXPECT_NE(body->FindGlyphNoFallback(c), nullptr) << std::hex << c;
      EXPECT_NE(kit_font(FontFamily::GeistMonoMedium, 11)->FindGlyphNoFallback(c), nullptr) << std::hex << c;
    }
    // The texts' own punctuation: guillemets, arrows, minus, middle dot, no-break space.
    for (ImWchar c : {0x00AB, 0x00BB, 0x2192, 0x2191, 0x2193, 0x2212, 0x00B7, 0x00A0, 0x2026, 0x00E9, 0x0153})
      EXPECT_NE(body->FindGlyphNoFallback(c), nullptr) << std::hex << c;
  });
}

}  // namespace
}  // namespace quillmoor
