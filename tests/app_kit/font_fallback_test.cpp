// Characters of shown names that the interface's faces lack come from the
// installed fallback faces, baked at the next rebuild: only those asked for.
#include <gtest/gtest.h>

#include <unistd.h>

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
