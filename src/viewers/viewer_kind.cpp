/*
 * Maps an extension to a viewer by asking the document, image and video tests in that order; the
 * first that accepts it decides.
 */
#include "viewers/viewer_kind.h"

#include <algorithm>

#include "entries/entry_icons.h"

namespace quillmoor {

namespace {

// Independent of the locale: 'P' (80) becomes 'p' (112), and bytes outside A to Z, those of UTF-8
// sequences included, pass unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

bool is_comic_extension(std::string_view ext) {
  return ext.size() == 3 && (iequal(ext, "cbz") || iequal(ext, "cbr") || iequal(ext, "cb7") || iequal(ext, "cbt"));
}

std::optional<ViewerKind> viewer_kind_for_extension(std::string_view ext) {
  if (iequal(ext, "pdf") || is_comic_extension(ext)) return ViewerKind::Pdf;
  if (is_image_extension(ext)) return ViewerKind::Image;
  if (is_video_extension(ext)) return ViewerKind::Video;
  return std::nullopt;
}

}  // namespace quillmoor
