/*
 * Turns the settings edited in the convert dialog into ConvertOptions and into the texts it shows.
 * convert_dialog_state builds the state an opening dialog starts from; the other functions compute
 * from their arguments and keep nothing between calls. The preview goes through convert_options_of
 * and convert_output_path, so a change to either changes the name shown.
 */
#include "convert/convert_dialog.h"

#include "convert/convert_paths.h"
#include "entries/paths.h"
#include "pictures/image_header_size.h"
#include "text/lang.h"
#include "text/trim.h"

namespace quillmoor {

namespace fs = std::filesystem;

namespace {

std::string trimmed(const std::string& s) { return std::string(trim_white_space(s)); }

// For display only: the lossy text need not name the same file, so paths are never rebuilt from it
// here.
std::string name_of(const fs::path& p) { return utf8_lossy(p.filename().native()); }

}  // namespace

ConvertDialogState convert_dialog_state(std::vector<fs::path> paths, const ConvertDialogSettings& remembered,
                                        const std::optional<fs::path>& other_pane_folder) {
  ConvertDialogState state;
  state.settings = remembered;
  // Only a truly empty text is filled in. One made of blanks stays as typed, and
  // convert_folder_missing reports it if the destination is InFolder.
  if (state.settings.folder_text.empty() && other_pane_folder)
    state.settings.folder_text = other_pane_folder->native();  // the exact bytes
  state.other_pane_folder = other_pane_folder;
  // Has to come before the move on the next line, which leaves the local list unusable. With no
  // paths the size stays unset and the preview leaves out the dimensions.
  if (!paths.empty()) state.first_image_size = image_file_header_size(paths.front());
  state.paths = std::move(paths);
  return state;
}

// Reads just the fields its mode needs, so numbers typed for another mode stay in the settings
// without effect: LongestSide passes target_longest_side and ignores target_width.
ResizeSpec resize_spec_of(const ConvertDialogSettings& s) {
  switch (s.resize_mode) {
    case ResizeMode::Original: return ResizeSpec::original();
    case ResizeMode::Percent: return ResizeSpec::by_percent(s.percent);
    case ResizeMode::FitBox: return ResizeSpec::fit_box(s.target_width, s.target_height);
    case ResizeMode::Width: return ResizeSpec::width(s.target_width);
    case ResizeMode::Height: return ResizeSpec::height(s.target_height);
    case ResizeMode::LongestSide: return ResizeSpec::longest_side(s.target_longest_side);
    case ResizeMode::Exact: return ResizeSpec::exact(s.target_width, s.target_height);
  }
  // Reached only by a value outside the enum, which then means no resizing.
  return ResizeSpec::original();
}

ConvertOptions convert_options_of(const ConvertDialogSettings& s) {
  ConvertOptions o;
  o.output_format = s.output_format;
  o.quality = s.quality;
  o.resize = resize_spec_of(s);
  o.enlarge = s.enlarge;
  o.name_suffix = s.name_suffix;
  o.exists_policy = s.exists_policy;
  const std::string folder = trimmed(s.folder_text);
  // An unset output_folder means beside each source, so a blank text under InFolder would write
  // there; convert_folder_missing detects exactly that case.
  if (s.destination == ConvertDestination::InFolder && !folder.empty()) o.output_folder = fs::path(folder);
  return o;
}

bool convert_folder_missing(const ConvertDialogSettings& s) {
  return s.destination == ConvertDestination::InFolder && trimmed(s.folder_text).empty();
}

bool convert_quality_live(ConvertFormat f) {
  // SameAsSource counts because a source may itself resolve to JPEG or AVIF, the two formats whose
  // encoders receive the quality.
  return f == ConvertFormat::SameAsSource || f == ConvertFormat::Jpeg || f == ConvertFormat::Avif;
}

std::string resize_mode_label(ResizeMode mode) {
  switch (mode) {
    case ResizeMode::Original: return tr("Original size", "Taille d'origine");
    case ResizeMode::Percent: return tr("Percentage", "Pourcentage");
    case ResizeMode::FitBox: return tr("Fit within a box", "Tenir dans un cadre");
    case ResizeMode::Width: return tr("Width", "Largeur");
    case ResizeMode::Height: return tr("Height", "Hauteur");
    case ResizeMode::LongestSide: return tr("Longest side", "Plus grand cote");
    case ResizeMode::Exact: return tr("Exact size (stretch)", "Taille exacte (deforme)");
  }
  return "?";
}

std::string convert_destination_label(ConvertDestination d) {
  return d == ConvertDestination::NextToEachImage ? tr("Next to each image", "A cote de chaque image")
                                                  : tr("In folder:", "Dans le dossier :");
}

std::string exists_policy_label(ExistsPolicy policy) {
  switch (policy) {
    case ExistsPolicy::Rename: return tr("Rename", "Renommer");
    case ExistsPolicy::Replace: return tr("Replace", "Remplacer");
    case ExistsPolicy::Skip: return tr("Skip", "Ignorer");
  }
  return "?";
}

std::string convert_dialog_subtitle(const ConvertDialogState& state) {
  if (state.paths.size() == 1) return name_of(state.paths.front());
  return std::to_string(state.paths.size()) + " images";
}

std::string convert_button_label(const ConvertDialogState& state) {
  if (state.paths.size() == 1) return tr("Convert", "Convertir");
  return tr("Convert ", "Convertir ") + std::to_string(state.paths.size()) + " images";
}

// Shows the name before the exists policy is applied: photo.png with suffix "-small" and JPEG
// gives "photo-small.jpg", even if Rename later picks "photo-small (2).jpg".
std::string convert_preview_line(const ConvertDialogState& state) {
  if (state.paths.empty()) return {};
  const ConvertOptions options = convert_options_of(state.settings);
  std::string line = tr("Output: ", "Sortie : ") + name_of(convert_output_path(state.paths.front(), options));
  if (state.first_image_size) {
    const auto [w, h] = *state.first_image_size;
    const auto [tw, th] = fit_target_size(w, h, options.resize, options.enlarge);
    line += "   " + std::to_string(w) + " x " + std::to_string(h) + " \u2192 " + std::to_string(tw) + " x " +
            std::to_string(th);
  }
  return line;
}

}  // namespace quillmoor
