// Which hardware encoders the ffmpeg in use really drives on this machine:
// every listed candidate is test-encoded, and only those that work count.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "video/media_info.h"

namespace quillmoor {

inline constexpr std::array<std::string_view, 8> HW_ENCODER_CANDIDATES = {
    "h264_amf", "h264_nvenc", "h264_qsv", "h264_mf", "hevc_amf", "hevc_nvenc", "hevc_qsv", "hevc_mf"};

// The candidates named as a word of a line of `ffmpeg -encoders`, in listing order.
std::vector<std::string> parse_hw_encoder_list(std::string_view encoders_output);
// A line of `ffmpeg -hwaccels` reading "auto".
bool parse_hwaccel_auto(std::string_view hwaccels_output);
// The argv after the program name of one test encode.
std::vector<std::string> hw_encoder_test_args(std::string_view encoder);

std::vector<std::string> list_hw_encoders(const std::filesystem::path& ffmpeg);
bool test_hw_encoder(const std::filesystem::path& ffmpeg, std::string_view encoder);
// One thread per candidate, all at once; the survivors in candidate order.
std::vector<std::string> test_encoders_parallel(const std::filesystem::path& ffmpeg,
                                                const std::vector<std::string>& candidates);
bool ffmpeg_has_hwaccel_auto(const std::filesystem::path& ffmpeg);
// Body of the detection thread: sends exactly one Encoders.
void detect_video_encoders(const std::filesystem::path& ffmpeg, const VideoEventSender& sender);

}  // namespace quillmoor
