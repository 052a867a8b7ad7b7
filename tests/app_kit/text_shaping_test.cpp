// Names in every script shaped and ordered: the glyphs drawn and where,
// checked against the faces' own character maps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "app/kit/font_fallback.h"
#include "app/kit/text_shaping.h"
#include "peer_skip.h"
#include "text/utf8.h"

namespace quillmoor {
namespace {

std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) out.push_back(decode_utf8_at(s, i));
  return out;
}

// The glyph a face's character map gives each character (no shaping).
std::vector<uint32_t> mapped(FontFallbacks& faces, uint32_t face, std::string_view s) {
  std::vector<uint32_t> out;
  for (char32_t c : code_points(s)) out.push_back(faces.glyph_index(face, c));
  return out;
}

std::vector<uint32_t> glyphs_of(const ShapedText& t) {
  std::vector<uint32_t> out;
  for (const ShapedGlyph& g : t.glyphs) out.push_back(g.glyph);
  return out;
}

std::vector<uint32_t> clusters_of(const ShapedText& t) {
  std::vector<uint32_t> out;
  for (const ShapedGlyph& g : t.glyphs) out.push_back(g.cluster);
  return out;
}

bool x_increasing(const ShapedText& t) {
  for (size_t i = 1; i < t.glyphs.size(); ++i)
    if (t.glyphs[i].x < t.glyphs[i - 1].x) return false;
  return true;
}

class Shaping : public ::testing::Test {
 protected:
  void SetUp() override {
    QM_REQUIRE_NOTO_FACES();
  }
  ShapedText shape(std::string_view s) { return shaper.shape(s, {}, 20.0f); }
  FontFallbacks faces;
  TextShaper shaper{faces};
};

TEST_F(Shaping, WhichTextsNeedIt) {
  struct Case {
    const char* text;
    bool shaped;
  };
  const Case cases[] = {
      {"report-2024_final.txt", false}, {"caf\u00e9 na\u00efve", false}, {"\u0395\u03bb \u043a\u0438\u0457", false},
      {"\u6f22\u5b57 \ud55c\uad6d \u3042", false}, {"\U0001F600 party", false},
      {"\u05e9\u05dc\u05d5\u05dd", true}, {"\u0633\u0644\u0627\u0645", true}, {"\u0928\u092e\u0938\u094d\u0924\u0947", true},
      {"e\u0301cole", true}, {"\U0001F44D\U0001F3FD", true}, {"a\u200db", true},
  };
  for (const Case& c : cases) EXPECT_EQ(text_needs_shaping(c.text), c.shaped) << c.text;
}

TEST_F(Shaping, LatinAndCjkKeepOneGlyphPerCharacterLeftToRight) {
  for (const char* text : {"Report 7.txt", "\u6f22\u5b57\u304b\u306a"}) {
    SCOPED_TRACE(text);
    const ShapedText t = shape(text);
    ASSERT_FALSE(t.glyphs.empty());
    const uint32_t face = t.glyphs.front().face;
    EXPECT_EQ(glyphs_of(t), mapped(faces, face, text));
    EXPECT_TRUE(x_increasing(t));
    std::vector<uint32_t> clusters = clusters_of(t);
    EXPECT_TRUE(std::is_sorted(clusters.begin(), clusters.end()));
  }
}

TEST_F(Shaping, HebrewIsDrawnRightToLeft) {
  const std::string text = "\u05e9\u05dc\u05d5\u05dd";  // shalom
  const ShapedText t = shape(text);
  ASSERT_EQ(t.glyphs.size(), 4u);
  // Left to right on the screen: the last letter first.
  EXPECT_EQ(clusters_of(t), (std::vector<uint32_t>{6, 4, 2, 0}));
  std::vector<uint32_t> reversed = mapped(faces, t.glyphs.front().face, text);
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(glyphs_of(t), reversed);
  EXPECT_TRUE(x_increasing(t));
}

TEST_F(Shaping, ArabicLettersJoinAndRunRightToLeft) {
  const std::string text = "\u0633\u0644\u0627\u0645";  // salam
  const ShapedText t = shape(text);
  ASSERT_FALSE(t.glyphs.empty());
  const uint32_t face = t.glyphs.front().face;
  std::vector<uint32_t> isolated = mapped(faces, face, text);
  std::reverse(isolated.begin(), isolated.end());
  // Joined forms, not the isolated letters the character map gives.
  EXPECT_NE(glyphs_of(t), isolated);
  EXPECT_EQ(t.glyphs.front().cluster, 6u);  // the last letter leftmost
  EXPECT_EQ(t.glyphs.back().cluster, 0u);
  EXPECT_TRUE(x_increasing(t));
}

TEST_F(Shaping, DevanagariFormsConjunctsAndPlacesTheVowelSign) {
  // "namaste": the half form of sa joins ta; and "ki", whose vowel sign is drawn before the consonant.
  const ShapedText namaste = shape("\u0928\u092e\u0938\u094d\u0924\u0947");
  EXPECT_LT(namaste.glyphs.size(), 6u);
  const std::string ki = "\u0915\u093f";
  const ShapedText t = shape(ki);
  ASSERT_EQ(t.glyphs.size(), 2u);
  const uint32_t face = t.glyphs.front().face;
  // The sign (in a form fitted to its consonant) left of ka, though typed after it.
  EXPECT_NE(t.glyphs[0].glyph, faces.glyph_index(face, 0x0915));
  EXPECT_EQ(t.glyphs[1].glyph, faces.glyph_index(face, 0x0915));
  EXPECT_LT(t.glyphs[0].x, t.glyphs[1].x);
}

TEST_F(Shaping, ACombiningMarkSitsOverItsLetter) {
  const ShapedText t = shape("e\u0301");
  ASSERT_FALSE(t.glyphs.empty());
  if (t.glyphs.size() == 1) {  // the face composed it into é
    EXPECT_EQ(t.glyphs[0].glyph, faces.glyph_index(t.glyphs[0].face, 0x00E9));
    return;
  }
  ASSERT_EQ(t.glyphs.size(), 2u);
  EXPECT_EQ(t.glyphs[0].face, t.glyphs[1].face);
  EXPECT_FLOAT_EQ(t.glyphs[1].advance, 0.0f);
  EXPECT_LT(t.glyphs[1].x, t.glyphs[0].x + t.glyphs[0].advance);
  EXPECT_FLOAT_EQ(t.width, t.glyphs[0].advance);
}

TEST_F(Shaping, MixedDirectionsKeepEachRunInItsOrder) {
  // A Latin name with a Hebrew word inside: Latin, the word reversed, Latin.
  const std::string text = "ab \u05d0\u05d1 cd";
  const ShapedText t = shape(text);
  EXPECT_EQ(clusters_of(t), (std::vector<uint32_t>{0, 1, 2, 5, 3, 7, 8, 9}));
  EXPECT_TRUE(x_increasing(t));
  // An emoji with a skin tone stays in one face, in one run.
  const ShapedText thumbs = shape("\U0001F44D\U0001F3FD");
  ASSERT_FALSE(thumbs.glyphs.empty());
  for (const ShapedGlyph& g : thumbs.glyphs) EXPECT_EQ(g.face, thumbs.glyphs.front().face);
  EXPECT_NE(thumbs.glyphs.front().glyph, 0u);
}

}  // namespace
}  // namespace quillmoor
