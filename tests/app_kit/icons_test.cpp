/*
 * Follows the embedded icons from name lookup through SVG rasterising to the drawn texture. Lookup
 * has two forms: find_lucide_icon returns null for an unknown name, while lucide_icon panics.
 * Rasterising gives white strokes, and draw_icon puts the tint in the vertex colour, so one
 * texture serves every tint. The drawing tests need a headless context, whose upload and release
 * counters show when textures are made and dropped.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/kit/icons.h"
#include "diagnostics/panic.h"
#include "kit_headless.h"
#include "pictures/lucide.h"

namespace quillmoor {
namespace {

// The order counts: the test below compares this list with the set index by index, so a new icon
// goes at the same place in both and the expected count of 108 changes too. Each piece ends with a
// space, or its last name would fuse with the first one of the next piece.
const char* const kNames =
    "app-window archive archive-restore arrow-down arrow-left arrow-right arrow-right-left arrow-up "
    "audio-lines captions check chevron-down chevron-left chevron-right chevron-up chevrons-left "
    "chevrons-right circle-check circle-help clock copy corner-down-right corner-left-up download "
    "ellipsis expand eye eye-off fast-forward file-archive file-code file-cog file-down file-image "
    "file-lock file-pen-line file-plus file-text film filter fingerprint flip-horizontal-2 folder "
    "folder-git-2 folder-open folder-plus git-compare-arrows globe grid-2x2 hard-drive history house "
    "image info key-round keyboard languages layout-grid list list-ordered loader-circle lock maximize "
    "minimize moon music panel-left panel-left-open panel-right pause pencil pencil-ruler pin play plug "
    "plus printer repeat replace rewind rotate-ccw rotate-cw save scaling scan scissors search settings "
    "shield-alert shield-check shield-x skip-back skip-forward star sun sun-moon terminal trash-2 "
    "triangle-alert type undo-2 unlock unplug volume-2 volume-x x zoom-in zoom-out";

// Names whose licence line carries 0.460.0. The set after it lists those at 1.41.0, and a name in
// neither is expected at 0.451.0, so an icon taken from another release must be entered here.
const std::set<std::string> k460 = {
    "audio-lines", "captions", "chevrons-left", "chevrons-right", "expand", "fast-forward", "file-image",
    "flip-horizontal-2", "maximize", "minimize", "printer", "repeat", "rewind", "rotate-ccw", "scaling",
    "scan", "skip-back", "skip-forward", "volume-2", "volume-x"};
const std::set<std::string> k141 = {"history", "shield-x", "undo-2"};

std::vector<std::string> names() {
  std::istringstream in(kNames);
  std::vector<std::string> out;
  for (std::string n; in >> n;) out.push_back(n);
  return out;
}

TEST(LucideIcons, TheSetHoldsExactlyTheHundredAndEightNames) {
  const auto all = names();
  // Both sizes are asserted before the loop, which indexes the two lists together.
  ASSERT_EQ(all.size(), 108u);
  ASSERT_EQ(lucide_icons().size(), 108u);
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(lucide_icons()[i].name, all[i]);
}

TEST(LucideIcons, EveryIconResolvesAndRasterisesWhite) {
  for (const auto& name : names()) {
    SCOPED_TRACE(name);
    const LucideIcon* icon = find_lucide_icon(name);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->uri, "bytes://../vendor/icons/lucide/" + name + ".svg");
    const std::string svg(icon->svg.begin(), icon->svg.end());
    const char* version = k460.contains(name) ? "0.460.0" : k141.contains(name) ? "1.41.0" : "0.451.0";
    EXPECT_EQ(svg.substr(0, svg.find('\n')), std::string("<!-- @license lucide-static v") + version + " - ISC -->");
    // The stroke has to be a fixed white, because drawing multiplies the texture by the tint:
    // white times the tint is the tint itself.
    EXPECT_NE(svg.find("stroke=\"#FFFFFF\""), std::string::npos);
    EXPECT_EQ(svg.find("stroke=\"currentColor\""), std::string::npos);
    EXPECT_NE(svg.find("viewBox=\"0 0 24 24\""), std::string::npos);

    auto image = rasterize_svg(icon->svg, 16, 16);
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->pixels.size(), 16u * 16 * 4);
    int drawn = 0;
    for (size_t i = 0; i < image->pixels.size(); i += 4) {
      // Fully transparent pixels are skipped, as their colour never shows.
      if (image->pixels[i + 3] == 0) continue;
      ++drawn;
      // Straight alpha: every drawn pixel is white, whatever its coverage.
      ASSERT_EQ(image->pixels[i], 255);
      ASSERT_EQ(image->pixels[i + 1], 255);
      ASSERT_EQ(image->pixels[i + 2], 255);
    }
    // Bounds on the 256 pixels: a blank or nearly blank result fails here, a completely covered
    // square on the next line.
    EXPECT_GT(drawn, 8);
    EXPECT_LT(drawn, 16 * 16);  // a line drawing, not a filled square
  }
}

TEST(LucideIcons, OnlyExactNamesAreIcons) {
  // Case, a shortened name, a trailing space and an empty name all miss: the lookup neither trims
  // nor completes. The check after the loop shows that "x" itself resolves, so "x " fails for its
  // space alone.
  for (const char* bad : {"Trash-2", "trash", "trash-2 ", "", "x ", "TRASH-2", "zoom"})
    EXPECT_EQ(find_lucide_icon(bad), nullptr) << '"' << bad << '"';
  EXPECT_NE(find_lucide_icon("x"), nullptr);
}

TEST(LucideIcons, AnUnknownNameIsABrokenInvariant) {
  // Caught by hand instead of with EXPECT_THROW, so that the message can be checked for the
  // offending name.
  try {
    lucide_icon("Trash-2", 16, rgb(0xFFFFFF));
    FAIL() << "no failure";
  } catch (const quillmoor::Panic& e) {
    EXPECT_EQ(e.message(), "icone Lucide inconnue: Trash-2");
  }
  EXPECT_THROW(lucide_icon("folder-plu", 16, rgb(0xFFFFFF)), quillmoor::Panic);
}

TEST(LucideIcons, BadSvgOrSizeIsAnError) {
  const std::string junk = "<svg";
  EXPECT_FALSE(rasterize_svg({reinterpret_cast<const unsigned char*>(junk.data()), junk.size()}, 16, 16));
  // A valid icon with a width of zero, so the size alone causes the error.
  EXPECT_FALSE(rasterize_svg(find_lucide_icon("x")->svg, 0, 16));
}

TEST(LucideIcons, TrashAtSixteenIsATransparentSquareWithTintedStrokes) {
  qmtest::KitContext kit;
  const Color32 tint = rgb(0xF1F3F7);
  const IconImage image = lucide_icon("trash-2", 16, tint);
  EXPECT_EQ(image.size, 16);
  EXPECT_EQ(image.tint, tint);
  auto pixels = rasterize_svg(image.icon->svg, 16, 16);
  ASSERT_TRUE(pixels);
  // Pixels are four bytes with alpha last, so index 3 is the alpha of the first pixel.
  EXPECT_EQ(pixels->pixels[3], 0);  // top-left corner

  kit.frame([&] {
    // Read before drawing, since the icon is an item and moves the cursor on.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    draw_icon(image);
    const ImDrawList* list = ImGui::GetWindowDrawList();
    // Nothing is drawn after the icon, so the last vertex in the list is one of its own.
    const ImDrawVert& last = list->VtxBuffer.back();
    EXPECT_EQ(last.col, to_u32(tint));  // white strokes times the tint
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, 16);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectMin().x, at.x);
  });
}

TEST(LucideIcons, TexturesAreMadeOncePerNameAndPixelSize) {
  qmtest::KitContext kit;
  auto draw = [] {
    draw_icon(lucide_icon("trash-2", 14, rgb(0xFFFFFF)));
    draw_icon(lucide_icon("trash-2", 16, rgb(0xFFFFFF)));
    draw_icon(lucide_icon("trash-2", 16, rgb(0x112233)));  // another tint, same texture
  };
  kit.frame(draw);
  // Three draws but two uploads, one for 14 and one for 16 pixels: the tint is not part of the
  // key.
  EXPECT_EQ(qmtest::KitContext::uploads, 2);
  kit.frame(draw);
  EXPECT_EQ(qmtest::KitContext::uploads, 2);
  // At a zoom of 1.5 the same icons need 21 and 24 pixel textures.
  kit.install(Theme::Dark, 15, 1.5f);
  kit.frame(draw);
  // The two new sizes add to the two old ones, 2 + 2 = 4; a zoom change does not drop earlier
  // textures. Clearing then releases all four.
  EXPECT_EQ(qmtest::KitContext::uploads, 4);
  EXPECT_EQ(icon_texture_count(), 4u);
  clear_icon_textures();
  EXPECT_EQ(qmtest::KitContext::releases, 4);
}

}  // namespace
}  // namespace quillmoor
