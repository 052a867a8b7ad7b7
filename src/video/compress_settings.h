// The settings of one compression job and how they become an ffmpeg command
// line, an output name and a size estimate. Pure computation, plus existence
// checks for the output name.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "video/media_info.h"

namespace quillmoor {

enum class VideoEncoderChoice : uint8_t { Automatic = 0, Amf = 1, Nvenc = 2, Qsv = 3, MediaFoundation = 4, Software = 5 };
enum class EncodeSpeed : uint8_t { Fast = 0, Balanced = 1, Slow = 2, Max = 3 };
enum class ResolutionPreset : uint8_t {
  Original = 0, R4k = 1, R1440p = 2, R1080p = 3, R720p = 4, R480p = 5, R360p = 6, Custom = 7 };
enum class AudioModeKind : uint8_t { Copy = 0, Aac = 1, None = 2 };
struct AudioMode {
  AudioModeKind kind = AudioModeKind::Copy;
  uint32_t kbps = 192;  // meaningful for Aac
  bool operator==(const AudioMode&) const = default;
};
enum class VideoContainer : uint8_t { Mp4 = 0, Mkv = 1 };

struct VideoCompressSettings {
  VideoEncoderChoice encoder = VideoEncoderChoice::Automatic;
  bool hevc = false;
  uint32_t quality = 60;  // 0 best .. 100 smallest
  EncodeSpeed speed = EncodeSpeed::Balanced;
  ResolutionPreset resolution = ResolutionPreset::Original;
  uint32_t custom_width = 1920;
  bool allow_upscale = false;
  std::optional<size_t> audio_track;
  AudioMode audio;
  VideoContainer container = VideoContainer::Mp4;
  bool hw_decode = true;
  std::optional<fs::path> output_dir;
  bool operator==(const VideoCompressSettings&) const = default;
};

// Labels in the interface language of the moment.
std::string encoder_choice_label(VideoEncoderChoice choice);
std::string resolution_label(ResolutionPreset preset);

// q of every family but Media Foundation: 16..32.
uint32_t ffmpeg_quality(uint32_t quality);
// Media Foundation's 0..100 scale, where higher is better.
uint32_t media_foundation_quality(uint32_t quality);

struct ScaledSize { uint32_t width; uint32_t height; };
std::optional<ScaledSize> scaled_size(const MediaInfo& media, const VideoCompressSettings& settings);

std::string choose_encoder_name(const VideoCompressSettings& settings, const std::vector<std::string>& usable);
std::vector<std::string> build_ffmpeg_args(const VideoCompressSettings& settings, const MediaInfo& media,
                                           const std::vector<std::string>& usable, bool hwaccel_available,
                                           const fs::path& output);
// The first free name, numbered " (n)" after the first when taken.
fs::path video_output_path(const MediaInfo& media, const VideoCompressSettings& settings);
// The same name, reserved by creating it empty with O_EXCL so that no other
// writer can take it between the choice and the encode.
[[nodiscard]] std::expected<fs::path, std::string> reserve_video_output(const MediaInfo& media,
                                                                        const VideoCompressSettings& settings);
std::optional<uint64_t> estimate_output_size(const MediaInfo& media, const VideoCompressSettings& settings);

}  // namespace quillmoor
