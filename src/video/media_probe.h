// Reading a video with ffprobe, checking a finished output, and the two
// analysis threads started when the user asks to compress a file.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "video/media_info.h"

namespace quillmoor {

// ffprobe's JSON (format and streams) into a MediaInfo; `file_size` is read
// from `file`. An error when the text is not JSON (with ffprobe's own error
// output) or holds no video stream with a width (then the path alone).
[[nodiscard]] std::expected<MediaInfo, std::string> parse_probe_json(std::string_view json, std::string_view stderr_text,
                                                                     const fs::path& file);
[[nodiscard]] std::expected<MediaInfo, std::string> probe_media(const fs::path& ffprobe, const fs::path& file);
// A positive duration read from the file; every problem answers false.
bool probe_duration(const fs::path& ffprobe, const fs::path& file);

// Digits with one optional leading '+', no overflow; 0 otherwise.
uint64_t parse_bit_rate_text(std::string_view text);
// "30/1", "25/0", "29.97"; none when nothing positive comes out.
std::optional<double> parse_frame_rate(std::string_view text);

// Starts the probe and the encoder detection threads; each sends one message.
VideoEventReceiver start_video_analysis(const fs::path& ffmpeg, const fs::path& ffprobe, const fs::path& file);

}  // namespace quillmoor
