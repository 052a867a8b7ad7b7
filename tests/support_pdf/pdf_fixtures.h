// Test PDFs drawn with cairo (text in DejaVu Sans, coloured boxes, pages of
// several sizes) and encrypted with qpdf.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qmtest {

struct PdfTextRun {
  double x = 72, baseline = 100;  // points from the top-left corner
  double size = 20;
  std::string text;
};

struct PdfBox {
  double x = 0, y = 0, width = 0, height = 0;  // from the top-left corner
  double red = 0, green = 0, blue = 0;
};

struct PdfPageSpec {
  double width = 612, height = 792;
  std::vector<PdfTextRun> text;
  std::vector<PdfBox> boxes;
};

// False when cairo could not write the file.
bool make_pdf(const std::filesystem::path& path, const std::vector<PdfPageSpec>& pages, const std::string& title = {});

// `count` pages of 612 x 792, each with lines of `words` from `word_list` in turn.
std::vector<PdfPageSpec> text_pages(size_t count, size_t lines_per_page, const std::string& line_text);

// AES-256 with the user password `user` (owner password "owner-" + user);
// false when qpdf is missing or failed.
bool encrypt_pdf(const std::filesystem::path& in, const std::filesystem::path& out, const std::string& user);

// A ZIP comic archive (.cbz) of `pages` page images; false when zip failed.
bool make_comic(const std::filesystem::path& path, size_t pages);

// One member of a comic archive: a PNG of width x height, or `bytes` as
// they are when given.
struct ComicMember {
  std::string name;
  int width = 1, height = 1;
  std::string bytes;
};
// A comic archive of `members` in the order given: ZIP (zip) or, with
// `tar`, a tar archive (bsdtar); false when the tool failed.
bool make_comic_of(const std::filesystem::path& path, const std::vector<ComicMember>& members, bool tar = false);

}  // namespace qmtest
