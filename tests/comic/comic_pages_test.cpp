// Page names and their order, and the thinning of a request batch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comic/comic_loader.h"
#include "comic/comic_pages.h"

namespace quillmoor {
namespace {

// One row of the table: a name as it might stand in an archive, and whether it counts as a page.
struct NameCase {
  const char* name;
  bool page;
};
class PageNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(PageNames, AcceptsPageImagesOnly) { EXPECT_EQ(is_comic_page(GetParam().name), GetParam().page) << GetParam().name; }

// Extensions match in either case and both slashes separate folders. A __MACOSX component at any
// depth or a ._ file name rules a name out, while a dot folder such as .covers does not. The
// trailing slash rejects folder.jpg/ despite its image extension.
INSTANTIATE_TEST_SUITE_P(
    Names, PageNames,
    ::testing::Values(NameCase{"p01.jpg", true}, NameCase{"P01.JPEG", true}, NameCase{"ch1\\p01.jpg", true},
                      NameCase{"ch1/p01.webp", true}, NameCase{".covers/p01.jpg", true}, NameCase{"x.jxr", true},
                      NameCase{"x.heic", true}, NameCase{"__MACOSX/p01.jpg", false},
                      NameCase{"a/__macosx/b/p01.jpg", false}, NameCase{"._p01.jpg", false},
                      NameCase{"ch1/._p01.jpg", false}, NameCase{"p01", false}, NameCase{"p01.svg", false},
                      NameCase{"folder.jpg/", false}, NameCase{"notes.txt", false}, NameCase{"", false}));

TEST(PageOrder, NaturalOrderOfLowerCasedNamesStable) {
  std::vector<std::string> names = {"p10.jpg", "p2.jpg",  "B.jpg",   "a.jpg",    "p010.jpg", "p007.jpg",
                                    "p1.jpg",  "p02.jpg", "page3.jpg", "page 3.jpg", "vol2/p1.jpg", "vol/p1.jpg"};
  sort_zip_pages(names);
  // Runs of digits compare by value, so p2 precedes p10, but a leading zero makes them compare
  // digit by digit: 007, 010 and 02 all come before 1.
  const std::vector<std::string> want = {"a.jpg",    "B.jpg",  "p007.jpg", "p010.jpg",   "p02.jpg", "p1.jpg",
                                         "p2.jpg",   "p10.jpg", "page3.jpg", "page 3.jpg", "vol/p1.jpg", "vol2/p1.jpg"};
  EXPECT_EQ(names, want);
}

TEST(PageOrder, NamesDifferingOnlyInCaseKeepTheirOrder) {
  // P1 and p1 are equal once lower-cased, so only a stable sort keeps P1 first; p0 moving to the
  // front shows that sorting took place.
  std::vector<std::string> names = {"P1.jpg", "p1.jpg", "p0.jpg"};
  sort_zip_pages(names);
  EXPECT_EQ(names, (std::vector<std::string>{"p0.jpg", "P1.jpg", "p1.jpg"}));
}

pdf_request::Render render(uint64_t doc, size_t page, uint64_t generation) { return {doc, page, generation, 1.0f}; }

// std::get throws on another alternative, so call this only where a Render is expected.
uint64_t generation_of(const PdfRequest& r) { return std::get<pdf_request::Render>(r).serial; }

TEST(BatchThinning, LaterRendersAndClosesSupersede) {
  // Generation 1 gives way to 3, which asks for the same page, and 4 falls to the Close of
  // document 2, leaving five of seven.
  std::vector<PdfRequest> batch = {render(1, 3, 1), render(1, 4, 2), render(1, 3, 3), render(2, 0, 4),
                                   pdf_request::Close{2}, pdf_request::Search{"x", 1, 5}, render(2, 1, 6)};
  auto kept = thin_comic_batch(std::move(batch));
  ASSERT_EQ(kept.size(), 5u);
  EXPECT_EQ(generation_of(kept[0]), 2u);  // page 4
  EXPECT_EQ(generation_of(kept[1]), 3u);  // the later Render of page 3
  EXPECT_TRUE(std::holds_alternative<pdf_request::Close>(kept[2]));
  EXPECT_TRUE(std::holds_alternative<pdf_request::Search>(kept[3]));
  EXPECT_EQ(generation_of(kept[4]), 6u);  // after the Close: kept (and then fails)
}

TEST(Flattening, OverWhiteTruncated) {
  // Four bytes a pixel, alpha last. At alpha 128 a zero channel becomes 255 * 127 / 255 = 127;
  // alpha 0 gives white whatever the colour, and the opaque pixel is unchanged.
  std::vector<uint8_t> px = {255, 0, 0, 128, 9, 9, 9, 0, 1, 2, 3, 255};
  comic_flatten_onto_white(px);
  EXPECT_EQ(px, (std::vector<uint8_t>{255, 127, 127, 255, 255, 255, 255, 255, 1, 2, 3, 255}));
}

}  // namespace
}  // namespace quillmoor
