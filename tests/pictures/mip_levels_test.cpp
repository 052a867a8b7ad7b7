// The smaller levels of a picture, as the viewer hands them to the graphics card.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "pictures/mip_levels.h"

namespace quillmoor {
namespace {

struct ChainCase {
  uint32_t w, h;
  std::vector<std::pair<uint32_t, uint32_t>> sizes;  // of levels 1 .. n
};

class MipChain : public testing::TestWithParam<ChainCase> {};

// The sizes OpenGL gives levels 1 .. n: half, rounded down, at least 1, down to 1 x 1.
TEST_P(MipChain, HalvesDownToOnePixel) {
  const ChainCase c = GetParam();
  std::vector<uint8_t> px(size_t(c.w) * c.h * 4, 77);
  const std::vector<MipLevel> levels = mip_levels(px.data(), c.w, c.h);
  std::vector<std::pair<uint32_t, uint32_t>> got;
  for (const MipLevel& l : levels) {
    got.push_back({l.width, l.height});
    EXPECT_EQ(l.rgba.size(), size_t(l.width) * l.height * 4);
    for (uint8_t v : l.rgba) ASSERT_EQ(v, 77);  // a flat picture stays flat
  }
  EXPECT_EQ(got, c.sizes);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, MipChain,
    testing::Values(ChainCase{1, 1, {}}, ChainCase{2, 2, {{1, 1}}}, ChainCase{5, 3, {{2, 1}, {1, 1}}},
                    ChainCase{1, 4, {{1, 2}, {1, 1}}},
                    ChainCase{1500, 1000, {{750, 500}, {375, 250}, {187, 125}, {93, 62}, {46, 31}, {23, 15},
                                           {11, 7}, {5, 3}, {2, 1}, {1, 1}}}));

// Each pixel is the rounded mean of the 2 x 2 block it covers, alpha too,
// straight (not weighted by alpha); a side of 1 keeps its one row.
TEST(MipLevels, EachPixelIsTheMeanOfItsBlock) {
  const std::vector<uint8_t> px = {
      0,   0,   0,   0,   255, 255, 255, 255, 10, 20, 30, 40, 10, 20, 30, 40,   // row 0
      255, 0,   0,   255, 0,   255, 0,   255, 11, 21, 31, 41, 11, 21, 31, 41,   // row 1
  };
  const std::vector<MipLevel> levels = mip_levels(px.data(), 4, 2);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0].rgba, (std::vector<uint8_t>{128, 128, 64, 191, 11, 21, 31, 41}));
  EXPECT_EQ(levels[1].rgba, (std::vector<uint8_t>{70, 75, 48, 116}));
}

}  // namespace
}  // namespace quillmoor
