// What the Convert / resize dialog edits and how its settings become a
// conversion: the remembered settings, one open dialog's state, and the
// texts it shows. Drawing lives in the window layer.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "convert/convert_options.h"

namespace quillmoor {

enum class ConvertDestination : uint8_t { NextToEachImage = 0, InFolder = 1 };
enum class ResizeMode : uint8_t { Original = 0, Percent = 1, FitBox = 2, Width = 3, Height = 4, LongestSide = 5, Exact = 6 };
// The drop-down's order: Longest side right after Fit within a box.
inline constexpr std::array<ResizeMode, 7> kResizeModeOrder = {ResizeMode::Original, ResizeMode::Percent,
                                                               ResizeMode::FitBox,   ResizeMode::LongestSide,
                                                               ResizeMode::Width,    ResizeMode::Height,
                                                               ResizeMode::Exact};

struct ConvertDialogSettings {
  std::string folder_text;
  std::string name_suffix;
  float percent = 50;
  uint32_t target_width = 1920;
  uint32_t target_height = 1080;
  uint32_t target_longest_side = 1920;
  bool enlarge = false;
  ConvertDestination destination = ConvertDestination::NextToEachImage;
  ExistsPolicy exists_policy = ExistsPolicy::Rename;
  ResizeMode resize_mode = ResizeMode::Original;
  ConvertFormat output_format = ConvertFormat::Jpeg;
  uint8_t quality = 90;
  bool operator==(const ConvertDialogSettings&) const = default;
};

struct ConvertDialogState {
  std::vector<std::filesystem::path> paths;  // never empty
  ConvertDialogSettings settings;
  std::optional<std::filesystem::path> other_pane_folder;
  std::optional<std::pair<uint32_t, uint32_t>> first_image_size;
};

namespace convert_dialog_result {
struct StillOpen {};
struct Cancelled {};
struct Confirmed {
  std::vector<std::filesystem::path> paths;
  ConvertOptions options;
};
}  // namespace convert_dialog_result
using ConvertDialogResult =
    std::variant<convert_dialog_result::StillOpen, convert_dialog_result::Cancelled, convert_dialog_result::Confirmed>;

// A viewer window's confirmed dialog, carried out by the application.
struct ConvertRequest {
  std::vector<std::filesystem::path> paths;
  ConvertOptions options;
  ConvertDialogSettings settings;
};

// The remembered settings copied; an empty folder text takes the other
// pane's folder (the destination stays as it was); the first file's size
// read from its header.
ConvertDialogState convert_dialog_state(std::vector<std::filesystem::path> paths, const ConvertDialogSettings& remembered,
                                        const std::optional<std::filesystem::path>& other_pane_folder);

ResizeSpec resize_spec_of(const ConvertDialogSettings& settings);
ConvertOptions convert_options_of(const ConvertDialogSettings& settings);
// "In folder:" chosen with nothing but white space typed.
bool convert_folder_missing(const ConvertDialogSettings& settings);
// The quality slider takes input for JPEG, AVIF and Original format.
bool convert_quality_live(ConvertFormat format);

std::string resize_mode_label(ResizeMode mode);
std::string convert_destination_label(ConvertDestination destination);
std::string exists_policy_label(ExistsPolicy policy);
// The file name of one path, or "<n> images".
std::string convert_dialog_subtitle(const ConvertDialogState& state);
// "Convert", or "Convert <n> images".
std::string convert_button_label(const ConvertDialogState& state);
// "Output: name" and, when the first size is known, "   w x h → tw x th".
std::string convert_preview_line(const ConvertDialogState& state);

}  // namespace quillmoor
