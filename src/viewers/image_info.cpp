/*
 * Builds the label and value pairs that describe the current picture. Rows read from the file
 * itself come first and need no decode; the rest are added only when the viewer holds a loaded
 * picture, so a picture still loading or failed gives a shorter list.
 */
#include "viewers/image_info.h"

#include <cmath>
#include <ctime>
#include <fmt/format.h>

#include "entries/paths.h"
#include "entries/entry_time.h"
#include "text/lang.h"

namespace quillmoor {

// Divides by 1000 until the value is below 1000 or the units run out, then prints a whole result
// without decimals: 3000 gives "3 kB", 1250 gives "1.25 kB".
std::string format_decimal_size(uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  while (value >= 1000 && unit + 1 < std::size(kUnits)) {
    value /= 1000;
    ++unit;
  }
  if (value == std::floor(value)) return fmt::format("{} {}", static_cast<uint64_t>(value), kUnits[unit]);
  return fmt::format("{:.2f} {}", value, kUnits[unit]);
}

std::vector<std::pair<std::string, std::string>> image_info_rows(const ImageViewer& v) {
  std::vector<std::pair<std::string, std::string>> rows;
  rows.emplace_back(tr("File", "Fichier"), utf8_lossy(path_text(v.current_file())));
  rows.emplace_back(tr("Size", "Taille"), format_decimal_size(v.file_size));
  if (v.modified) rows.emplace_back(tr("Modified", "Modifie"), format_file_time(*v.modified));
  const LoadedImage* image = v.loaded();
  if (!image) return rows;
  rows.emplace_back("Dimensions", fmt::format("{} x {} px", static_cast<uint64_t>(image->size.x),
                                              static_cast<uint64_t>(image->size.y)));
  rows.emplace_back("Format", image->format);
  if (!image->detail.empty()) rows.emplace_back("Pixels", image->detail);
  // frames_in_file stays 0 when nothing was left out, so 300 frames held of 500 take this branch
  // and a complete animation takes the next.
  if (image->frames.size() >= 2 && image->frames_in_file > image->frames.size())
    rows.emplace_back(tr("Frames", "Images"),
                      fmt::format(fmt::runtime(tr("{} of {} (the viewer's limit)", "{} sur {} (limite de la visionneuse)")),
                                  image->frames.size(), image->frames_in_file));
  else if (image->frames.size() >= 2)
    rows.emplace_back(tr("Frames", "Images"), std::to_string(image->frames.size()));
  // Tested before reduced, which decode_for_viewer sets in the memory case too.
  if (image->reduced_for_memory)
    rows.emplace_back(tr("Display", "Affichage"),
                      tr("reduced to hold every frame in memory", "reduit pour garder toutes les images en memoire"));
  else if (image->reduced)
    rows.emplace_back(tr("Display", "Affichage"),
                      tr("reduced for the graphics card", "reduit pour la carte graphique"));
  return rows;
}

}  // namespace quillmoor
