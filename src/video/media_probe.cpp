/*
 * Runs ffprobe and turns its JSON into a MediaInfo, tolerating fields that are missing or of the
 * wrong type. The small readers at the top give a default instead of throwing, so media_info_of
 * can walk the document without checking each step. Its one hard requirement is a video stream
 * with a non-zero width. start_video_analysis puts the probe and the encoder detection on separate
 * threads that report through one channel.
 */
#include "video/media_probe.h"

#include <charconv>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "video/encoder_detect.h"
#include "video/tool_run.h"

namespace quillmoor {

namespace {

using nlohmann::json;

// Answers null for a non-object as well as for a missing key, so lookups can be chained on any
// JSON value. The pointer refers into the document and is valid only while that lives.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string string_or(const json& object, const char* key, std::string fallback) {
  const json* v = member(object, key);
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

// Negative numbers, fractions and numbers written as strings all give 0.
uint64_t unsigned_or_zero(const json& object, const char* key) {
  const json* v = member(object, key);
  if (!v) return 0;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint64_t>(v->get<int64_t>());
  return 0;
}

// The whole text must be a number: "12.5" is accepted, while "12.5s", "N/A" and " 12" are not.
// Callers trim first where white space is expected. from_chars ignores the locale, so the decimal
// point is always a dot.
std::optional<double> parse_double(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  // For " 12\n" the first kept character is at 1 and the last at 2, so the length is 2 - 1 + 1 =
  // 2.
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// ffprobe writes the duration as a JSON string; a plain number is accepted too.
double duration_of(const json& format) {
  const json* v = member(format, "duration");
  if (!v) return 0;
  if (v->is_string()) return parse_double(v->get<std::string>()).value_or(0);
  if (v->is_number()) return v->get<double>();
  return 0;
}

uint64_t bit_rate_of(const json& object) {
  const json* v = member(object, "bit_rate");
  return v && v->is_string() ? parse_bit_rate_text(v->get<std::string>()) : 0;
}

double frame_rate_of(const json& stream) {
  std::string text = string_or(stream, "avg_frame_rate", "");
  // r_frame_rate is consulted only when avg_frame_rate is missing or is not a string.
  if (!member(stream, "avg_frame_rate") || !member(stream, "avg_frame_rate")->is_string())
    text = string_or(stream, "r_frame_rate", "");
  return parse_frame_rate(text).value_or(0);
}

}  // namespace

uint64_t parse_bit_rate_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before the multiplication, because unsigned overflow would wrap silently. With value
    // 1844674407370955161, a digit 5 still fits and gives UINT64_MAX exactly, while a digit 6
    // lowers the limit to 1844674407370955160 and the answer is 0.
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

// "30000/1001" gives about 29.97. A zero or unreadable denominator leaves the numerator as it is,
// so "25/0" gives 25, while "0/0" ends as 0 and so as none.
std::optional<double> parse_frame_rate(std::string_view text) {
  double value = 0;
  if (const size_t slash = text.find('/'); slash != std::string_view::npos) {
    value = parse_double(text.substr(0, slash)).value_or(0);
    if (auto den = parse_double(text.substr(slash + 1)); den && *den > 0) value /= *den;
  } else if (auto whole = parse_double(text)) {
    value = *whole;
  } else {
    return std::nullopt;
  }
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // too.
  if (!(value > 0)) return std::nullopt;
  return value;
}

namespace {

std::expected<MediaInfo, std::string> media_info_of(const json& root, std::string_view stderr_text,
                                                   const fs::path& file) {
  // A null JSON value: member() finds nothing in it, so a missing "format" yields the defaults
  // with no special case.
  static const json empty;
  MediaInfo info;
  info.path = file;
  const json* format_ptr = member(root, "format");
  const json& format = format_ptr ? *format_ptr : empty;
  info.duration = duration_of(format);
  info.format_name = string_or(format, "format_name", "?");
  bool have_video = false;
  if (const json* streams = member(root, "streams"); streams && streams->is_array()) {
    for (const json& s : *streams) {
      if (!s.is_object()) continue;
      const std::string type = string_or(s, "codec_type", "");
      if (type == "audio") {
        AudioStreamInfo a;
        a.codec = string_or(s, "codec_name", "?");
        if (const json* tags = member(s, "tags")) a.language = string_or(*tags, "language", "");
        // Clamped before the cast, which would otherwise keep only the low 32 bits and turn
        // 4294967296 into 0. For the width below, a 0 would mean "no video".
        a.channels = static_cast<uint32_t>(std::min<uint64_t>(unsigned_or_zero(s, "channels"), UINT32_MAX));
        // The first audio stream wins. Its codec is at least "?" when the name is missing, so an
        // empty audio_codec keeps meaning "no audio stream".
        if (info.audio_codec.empty()) info.audio_codec = a.codec;
        info.audio_streams.push_back(std::move(a));
      } else if (type == "video" && !have_video) {
        // Only the first video stream describes the file; later ones, such as an embedded cover
        // picture, are skipped.
        have_video = true;
        info.video_codec = string_or(s, "codec_name", "?");
        info.width = static_cast<uint32_t>(std::min<uint64_t>(unsigned_or_zero(s, "width"), UINT32_MAX));
        info.height = static_cast<uint32_t>(std::min<uint64_t>(unsigned_or_zero(s, "height"), UINT32_MAX));
        info.pix_fmt = string_or(s, "pix_fmt", "?");
        info.bit_rate = bit_rate_of(s);
        info.frame_rate = frame_rate_of(s);
      }
    }
  }
  std::error_code ec;
  // The error_code form does not throw when the file cannot be read; the size is then reported as
  // 0.
  const auto size = fs::file_size(file, ec);
  info.file_size = ec ? 0 : size;
  // The container's rate covers audio as well, so it is only a fallback for a stream that states
  // none.
  if (info.bit_rate == 0) info.bit_rate = bit_rate_of(format);
  // Catches both a file without a video stream and a stream whose width is missing or unreadable,
  // since width starts at 0.
  if (info.width == 0) {
    // ffprobe's reason, when it gave one ("moov atom not found"), says more than the path alone.
    const std::string_view reason = trim(stderr_text);
    if (reason.empty()) return std::unexpected(file.string());
    return std::unexpected(file.string() + " (" + std::string(reason) + ")");
  }
  return info;
}

}  // namespace

std::expected<MediaInfo, std::string> parse_probe_json(std::string_view text, std::string_view stderr_text,
                                                       const fs::path& file) {
  // Any complaint of the JSON library (a number out of range such as 1e400
  // throws out_of_range, not parse_error) is the probe's error, never an
  // exception out of the probe thread.
  try {
    return media_info_of(json::parse(text), stderr_text, file);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()) + " (" + std::string(stderr_text) + ")");
  }
}

// The exit status is not looked at here: a file that ffprobe refuses shows up as JSON without a
// usable video stream, or as text that does not parse, and its error output goes into the message.
std::expected<MediaInfo, std::string> probe_media(const fs::path& ffprobe, const fs::path& file) {
  auto ran = run_tool_captured(ffprobe, {"-v", "error", "-show_format", "-show_streams", "-print_format", "json",
                                         ffmpeg_file_arg(file)});
  if (!ran) return std::unexpected(ran.error());
  return parse_probe_json(ran->stdout_text, ran->stderr_text, file);
}

bool probe_duration(const fs::path& ffprobe, const fs::path& file) {
  // These options print the bare value, such as "12.345000" and a newline, hence the trim before
  // parsing.
  auto ran = run_tool_captured(ffprobe, {"-v", "error", "-show_entries", "format=duration", "-of",
                                         "default=noprint_wrappers=1:nokey=1", ffmpeg_file_arg(file)});
  if (!ran) return false;
  auto value = parse_double(trim(ran->stdout_text));
  return value && *value > 0;
}

// Both threads are detached and may outlive this call, so they capture the paths by value. The
// first takes a copy of the sender and the second takes the original, so this function keeps no
// sender. That lets the channel disconnect once both are done, which poll_analysis takes as the
// end of the analysis.
VideoEventReceiver start_video_analysis(const fs::path& ffmpeg, const fs::path& ffprobe, const fs::path& file) {
  auto [sender, receiver] = quillops::channel<VideoJobEvent>();
  std::thread([ffprobe, file, tx = sender] {
    auto probed = probe_media(ffprobe, file);
    if (probed)
      (void)tx.send(video_event::Probed{std::move(*probed)});
    else
      (void)tx.send(video_event::ProbeFailed{std::move(probed.error())});
  }).detach();
  std::thread([ffmpeg, tx = std::move(sender)] { detect_video_encoders(ffmpeg, tx); }).detach();
  return std::move(receiver);
}

}  // namespace quillmoor
