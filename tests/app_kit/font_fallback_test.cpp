// Characters of shown names that the interface's faces lack come from the
// installed fallback faces, baked at the next rebuild: only those asked for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <imgui_internal.h>

#include "app/kit/fonts.h"
#include "kit_headless.h"
#include "peer_skip.h"

namespace quillmoor {
namespace {

constexpr const char* kCjkFace = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kSymbolsFace = "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf";

bool body_has(ImWchar c) {
  ImFont* body = text_style_font(TextStyle::Body);
  return body && body->FindGlyphNoFallback(c) != nullptr;
}

TEST(FontFallback, NamesInOtherScriptsGetTheirGlyphsAtTheNextRebuild) {
  if (::access(kCjkFace, R_OK) != 0 || ::access(kSymbolsFace, R_OK) != 0) {
    if (qmtest::running_in_ci()) FAIL() << "fonts-noto-core and fonts-noto-cjk are needed";
    GTEST_SKIP() << "fonts-noto-core or fonts-noto-cjk is not installed";
  }
  qmtest::KitContext kit;
  kit.frame([] {});
  EXPECT_FALSE(body_has(0x6F22));  // 漢
  kit.frame([] { kit_request_glyphs("\u6f22\u5b57 \u0395\u03bb \u043a\u0438\u0457 \ud55c \u3042 \u240a.txt"); });
  EXPECT_TRUE(fonts_need_rebuild(kit.ctx()));
  kit.frame([] {});
  for (ImWchar c : {0x6F22, 0x5B57, 0x0395, 0x03BB, 0x043A, 0x0457, 0xD55C, 0x3042, 0x240A})
    EXPECT_TRUE(body_has(c)) << std::hex << int(c);
  // Not a whole script: a character no name asked for stays out.
  EXPECT_FALSE(body_has(0x5C71));  // 山
  // Asking again for what is there rebuilds nothing.
  kit.frame([] { kit_request_glyphs("\u6f22"); });
  EXPECT_FALSE(fonts_need_rebuild(kit.ctx()));
}

}  // namespace
}  // namespace quillmoor

namespace quillmoor {
namespace {

// The coverage the atlas holds for the glyph of `c` in the Body font.
int glyph_ink(ImWchar c) {
  ImFont* body = text_style_font(TextStyle::Body);
  const ImFontGlyph* g = body ? body->FindGlyphNoFallback(c) : nullptr;
  if (!g) return -1;
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  atlas->GetTexDataAsAlpha8(&px, &w, &h);
  int ink = 0;
  for (int y = int(g->V0 * h); y < int(g->V1 * h); ++y)
    for (int x = int(g->U0 * w); x < int(g->U1 * w); ++x) ink += px[y * w + x] > 128;
  return ink;
}

// Emoji lie above U+FFFF, beyond the atlas's 16-bit characters: they are
// drawn through private-use stand-ins whose glyphs come from a fallback face.
TEST(FontFallback, EmojiAreDrawnThroughStandInsAndLiteralStandInsStayApart) {
  constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (::access(kDejaVu, R_OK) != 0) {
    if (qmtest::running_in_ci()) FAIL() << "fonts-dejavu-core is needed";
    GTEST_SKIP() << "fonts-dejavu-core is not installed";
  }
  qmtest::KitContext kit;
  kit.frame([] {});
  const std::string name = "party \U0001F600 \U0001F600.txt";
  std::string first, second;
  kit.frame([&] { first = kit_drawable_text(name); });
  EXPECT_TRUE(fonts_need_rebuild(kit.ctx()));
  kit.frame([&] { second = kit_drawable_text(name); });
  EXPECT_EQ(first, second) << "the stand-in is kept once given";
  EXPECT_EQ(second.find("\U0001F600"), std::string::npos);
  unsigned int stand_in = 0;
  const size_t at = second.find(' ') + 1;
  ImTextCharFromUtf8(&stand_in, second.c_str() + at, nullptr);
  ASSERT_GE(stand_in, 0xE000u);
  ASSERT_LE(stand_in, 0xF8FFu);
  EXPECT_GT(glyph_ink(ImWchar(stand_in)), 10) << "an empty glyph";
  // The same private-use character written in a name is never taken for it.
  std::string literal;
  char buf[5] = {};
  ImTextCharToUtf8(buf, stand_in);
  kit.frame([&] { literal = kit_drawable_text(std::string("x") + buf); });
  EXPECT_EQ(literal, "x\uFFFD");
  EXPECT_FALSE(fonts_need_rebuild(kit.ctx()));
}

}  // namespace
}  // namespace quillmoor
