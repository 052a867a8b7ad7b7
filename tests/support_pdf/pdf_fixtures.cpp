/*
 * Writes the documents that PDF and comic tests open. make_pdf draws page descriptions with cairo,
 * text_pages builds such descriptions, and encrypt_pdf passes a finished file to qpdf. The comic
 * makers write their images to a folder beside the archive, pack them with an outside tool and
 * then remove the folder. Nothing is kept between calls, and failures come back as false.
 */
#include "pdf_fixtures.h"

#include <fstream>

#include <cairo-pdf.h>
#include <cairo.h>

#include "platform/child_process.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace qmtest {

bool make_pdf(const std::filesystem::path& path, const std::vector<PdfPageSpec>& pages, const std::string& title) {
  // The surface takes its initial size from the first page, so there has to be one.
  if (pages.empty()) return false;
#if defined(__SANITIZE_ADDRESS__)
  // cairo's toy fonts keep fontconfig patterns in a process-wide cache.
  __lsan::ScopedDisabler keep_font_cache;
#endif
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), pages[0].width, pages[0].height);
  // cairo reports failure through the status of the surface, not a null pointer, and a failed
  // surface is still destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  if (!title.empty()) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_t* cr = cairo_create(surface);
  for (const PdfPageSpec& page : pages) {
    // The size applies to the page about to be drawn, so it must be set before anything is put on
    // it.
    cairo_pdf_surface_set_size(surface, page.width, page.height);
    for (const PdfBox& b : page.boxes) {
      cairo_set_source_rgb(cr, b.red, b.green, b.blue);
      cairo_rectangle(cr, b.x, b.y, b.width, b.height);
      cairo_fill(cr);
    }
    // Text is drawn after the boxes, so it lies on top of them; the colour goes back to black
    // because each box changed it.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    for (const PdfTextRun& t : page.text) {
      cairo_set_font_size(cr, t.size);
      cairo_move_to(cr, t.x, t.baseline);
      cairo_show_text(cr, t.text.c_str());
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing writes out what is left of the file and can fail, so the status is read after it and
  // before the surface is destroyed.
  cairo_surface_finish(surface);
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

std::vector<PdfPageSpec> text_pages(size_t count, size_t lines_per_page, const std::string& line_text) {
  std::vector<PdfPageSpec> pages(count);
  for (size_t p = 0; p < count; ++p)
    for (size_t l = 0; l < lines_per_page; ++l)
      pages[p].text.push_back({40, 40 + 14.0 * static_cast<double>(l), 10, line_text});
  return pages;
}

bool encrypt_pdf(const std::filesystem::path& in, const std::filesystem::path& out, const std::string& user) {
  // The first path that exists decides the result; the second is not tried when that qpdf fails.
  for (const char* qpdf : {"/usr/bin/qpdf", "/bin/qpdf"}) {
    std::error_code ec;
    if (!std::filesystem::exists(qpdf, ec)) continue;
    auto ran = quillmoor::platform::run_child_captured(
        {qpdf, "--encrypt", user, "owner-" + user, "256", "--", in.string(), out.string()});
    return ran && ran->exit_code == 0;
  }
  return false;
}

// The image bytes are given with their length because they contain zeros, at which a plain C
// string would end.
bool make_comic(const std::filesystem::path& path, size_t pages) {
  // A 1 x 1 PNG for every page.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89"
                        "\0\0\0\nIDATx\x9c" "c\0\x01\0\0\x05\0\x01\r\n-\xb4\0\0\0\0IEND\xae" "B`\x82", 67);
  const std::filesystem::path folder = path.parent_path() / (path.filename().string() + ".pages");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // With -j zip drops the folder part, so the members are called 1.png, 2.png and so on.
  std::vector<std::string> argv{"/usr/bin/zip", "-qj", path.string()};
  // The numbers have no leading zeros: sorted as plain text 10.png comes before 2.png, while zip
  // is given them in counting order.
  for (size_t i = 1; i <= pages; ++i) {
    const std::filesystem::path page = folder / (std::to_string(i) + ".png");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before zip reads it.
    std::ofstream(page, std::ios::binary) << png;
    argv.push_back(page.string());
  }
  auto ran = quillmoor::platform::run_child_captured(argv);
  std::filesystem::remove_all(folder, ec);
  return ran && ran->exit_code == 0;
}

bool make_comic_of(const std::filesystem::path& path, const std::vector<ComicMember>& members, bool tar) {
  const std::filesystem::path folder = path.parent_path() / (path.filename().string() + ".members");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::vector<std::string> argv = tar ? std::vector<std::string>{"/usr/bin/bsdtar", "-cf", path.string(), "-C", folder.string()}
                                      : std::vector<std::string>{"/usr/bin/zip", "-qj", path.string()};
  bool written = true;
  for (const ComicMember& m : members) {
    // Only `folder` itself is created, so a member's name has to be a plain file name without
    // subfolders.
    const std::filesystem::path file = folder / m.name;
    if (!m.bytes.empty()) {
      std::ofstream(file, std::ios::binary) << m.bytes;
    } else {
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, m.width, m.height);
      cairo_t* cr = cairo_create(s);
      cairo_set_source_rgb(cr, 0.8, 0.2, 0.1);
      cairo_paint(cr);
      cairo_destroy(cr);
      // Once one image has failed, `written` stays false and later images are no longer written. A
      // bad width or height also shows up here, as cairo carries the surface's error along.
      written = written && cairo_surface_write_to_png(s, file.c_str()) == CAIRO_STATUS_SUCCESS;
      cairo_surface_destroy(s);
    }
    // bsdtar has changed into the folder through -C and takes bare names; zip gets full paths and
    // strips them with -j.
    argv.push_back(tar ? m.name : file.string());
  }
  auto ran = quillmoor::platform::run_child_captured(argv);
  // The error code overload does not throw, so a failed clean-up leaves the result as it is.
  std::filesystem::remove_all(folder, ec);
  return written && ran && ran->exit_code == 0;
}

}  // namespace qmtest
