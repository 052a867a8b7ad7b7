/*
 * Turns compression settings and the facts known about a video into ffmpeg arguments, an output
 * name and a size estimate. scaled_size feeds all three, so the command, the height in the name
 * and the estimate agree on the frame. The encoder name picked by choose_encoder_name decides
 * which preset and quality flags are written. video_output_path only looks for a free name, while
 * reserve_video_output creates the file, which ffmpeg then overwrites because the arguments hold
 * -y.
 */
#include "video/compress_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "text/lang.h"
#include "video/tool_run.h"

namespace quillmoor {

namespace {

// Highest number tried, so with the plain name there are 10000 candidates.
constexpr uint32_t kMaxNumberedName = 9999;

// The 0 for Original is no real width: scaled_size returns before asking for it.
uint32_t target_width(const VideoCompressSettings& s) {
  switch (s.resolution) {
    case ResolutionPreset::Original: return 0;
    case ResolutionPreset::R4k: return 3840;
    case ResolutionPreset::R1440p: return 2560;
    case ResolutionPreset::R1080p: return 1920;
    case ResolutionPreset::R720p: return 1280;
    case ResolutionPreset::R480p: return 854;
    case ResolutionPreset::R360p: return 640;
    case ResolutionPreset::Custom: return std::clamp<uint32_t>(s.custom_width, 160, 7680);
  }
  return 0;
}

// Gives the ending of the ffmpeg encoder name. Automatic and Software have none, and
// choose_encoder_name settles both before calling this.
std::string_view family_of(VideoEncoderChoice c) {
  switch (c) {
    case VideoEncoderChoice::Amf: return "amf";
    case VideoEncoderChoice::Nvenc: return "nvenc";
    case VideoEncoderChoice::Qsv: return "qsv";
    case VideoEncoderChoice::MediaFoundation: return "mf";
    default: return {};
  }
}

// Index of the chosen audio stream, when the choice names one that exists.
std::optional<size_t> chosen_track(const VideoCompressSettings& s, const MediaInfo& m) {
  // An index past the last stream counts as no choice, so build_ffmpeg_args maps all audio streams
  // instead of naming one that ffmpeg cannot find.
  if (s.audio_track && *s.audio_track < m.audio_streams.size()) return s.audio_track;
  return std::nullopt;
}

// The numeric value of EncodeSpeed is the table index, so each table needs one entry per speed, in
// enum order. Media Foundation encoders get an empty preset, which their branch in
// build_ffmpeg_args does not use.
std::string_view preset_for(std::string_view encoder, EncodeSpeed speed) {
  static constexpr std::string_view x26x[] = {"fast", "medium", "slow", "veryslow"};
  static constexpr std::string_view qsv[] = {"veryfast", "medium", "slow", "veryslow"};
  static constexpr std::string_view nvenc[] = {"p3", "p5", "p6", "p7"};
  static constexpr std::string_view amf[] = {"speed", "balanced", "quality", "quality"};
  const auto i = static_cast<size_t>(speed);
  if (encoder == "libx264" || encoder == "libx265") return x26x[i];
  if (encoder.ends_with("_qsv")) return qsv[i];
  if (encoder.ends_with("_nvenc")) return nvenc[i];
  if (encoder.ends_with("_amf")) return amf[i];
  return {};
}

bool mp4_copies(std::string_view codec) {
  static constexpr std::string_view ok[] = {"aac", "mp3", "ac3", "eac3", "opus", "flac", "alac"};
  // An empty codec name passes as copyable, so audio of unknown type is not re-encoded.
  return codec.empty() || std::find(std::begin(ok), std::end(ok), codec) != std::end(ok);
}

bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  // Looks at the link itself, so a link to a missing file still counts as taken. O_EXCL in
  // reserve_video_output treats it the same way.
  return fs::exists(fs::symlink_status(p, ec));
}

struct OutputName {
  fs::path folder;
  std::string stem;
  std::string extension;
};

// A 1920x1080 clip.mov set to 720p, H.264 and MP4 gives the stem "clip_h264_720p" and the
// extension "mp4".
OutputName output_name(const MediaInfo& media, const VideoCompressSettings& s) {
  OutputName n;
  const fs::path file_name = media.path.filename();
  std::string stem = file_name.empty() ? "video" : file_name.stem().string();
  const std::string tag = s.hevc ? "h265" : "h264";
  n.extension = s.container == VideoContainer::Mkv ? "mkv" : "mp4";
  uint32_t height = media.height;
  if (auto scaled = scaled_size(media, s)) height = scaled->height;
  // With no known height the last part is left out, rather than writing "_0p".
  n.stem = height ? fmt::format("{}_{}_{}p", stem, tag, height) : fmt::format("{}_{}", stem, tag);
  std::error_code ec;
  // The chosen folder is used only if it exists as a directory; otherwise the output goes beside
  // the source.
  if (s.output_dir && fs::is_directory(*s.output_dir, ec))
    n.folder = *s.output_dir;
  else if (media.path.has_parent_path())
    n.folder = media.path.parent_path();
  else
    n.folder = ".";
  return n;
}

// Number 0 is the plain name and 2 gives "clip_h264_720p (2).mp4". The extension is joined as text
// because a stem may itself contain dots.
fs::path numbered(const OutputName& n, uint32_t number) {
  if (number == 0) return n.folder / (n.stem + "." + n.extension);
  return n.folder / fmt::format("{} ({}).{}", n.stem, number, n.extension);
}

}  // namespace

std::string encoder_choice_label(VideoEncoderChoice choice) {
  switch (choice) {
    case VideoEncoderChoice::Automatic: return tr("Automatic", "Automatique");
    case VideoEncoderChoice::Amf: return "AMD AMF";
    case VideoEncoderChoice::Nvenc: return "NVIDIA NVENC";
    case VideoEncoderChoice::Qsv: return "Intel QSV";
    case VideoEncoderChoice::MediaFoundation: return tr("Media Foundation (e.g. Adreno)", "Media Foundation (ex. Adreno)");
    case VideoEncoderChoice::Software: return tr("Software (CPU)", "Logiciel (CPU)");
  }
  return {};
}

std::string resolution_label(ResolutionPreset preset) {
  switch (preset) {
    case ResolutionPreset::Original: return tr("Original", "Originale");
    case ResolutionPreset::R4k: return "4K (3840x2160)";
    case ResolutionPreset::R1440p: return "1440p (2560x1440)";
    case ResolutionPreset::R1080p: return "1080p (1920x1080)";
    case ResolutionPreset::R720p: return "720p (1280x720)";
    case ResolutionPreset::R480p: return "480p (854x480)";
    case ResolutionPreset::R360p: return "360p (640x360)";
    case ResolutionPreset::Custom: return tr("Custom", "Personnalisee");
  }
  return {};
}

// Maps 0..100 onto 16..32, where a higher q means a smaller file: 60 gives 25.6, rounded to 26.
// Input above 100 ends at 32.
uint32_t ffmpeg_quality(uint32_t quality) {
  const double q = std::round(double(quality) / 100.0 * 16.0 + 16.0);
  return static_cast<uint32_t>(std::clamp(q, 16.0, 32.0));
}

// Turns the scale round, so 60 becomes 40. The min keeps the unsigned subtraction from wrapping
// for values above 100.
uint32_t media_foundation_quality(uint32_t quality) { return 100 - std::min<uint32_t>(quality, 100); }

// An empty result means the frame keeps its size, and callers then add no scale filter.
std::optional<ScaledSize> scaled_size(const MediaInfo& media, const VideoCompressSettings& s) {
  const uint64_t w = media.width, h = media.height;
  if (!w || !h || s.resolution == ResolutionPreset::Original) return std::nullopt;
  const uint64_t t = target_width(s);
  // A target equal to the source width also stops here unless upscaling is allowed.
  if (double(t) / double(w) >= 1.0 && !s.allow_upscale) return std::nullopt;
  // Rounds to the nearest height, then down to an even one, which yuv420p needs: 1920x1040 at
  // width 854 gives 463, then 462. The product is taken in 64 bits so that it cannot overflow.
  uint64_t scaled_h = ((h * t + w / 2) / w) & ~uint64_t(1);
  // A very wide, flat frame can round down to 0, which is no usable height.
  scaled_h = std::max<uint64_t>(scaled_h, 2);
  return ScaledSize{static_cast<uint32_t>(t), static_cast<uint32_t>(std::min<uint64_t>(scaled_h, UINT32_MAX))};
}

// Automatic takes the first family found in `usable`, in the order listed, and falls back to
// software. A family named by the user is returned without looking at `usable`.
std::string choose_encoder_name(const VideoCompressSettings& s, const std::vector<std::string>& usable) {
  const std::string prefix = s.hevc ? "hevc_" : "h264_";
  const std::string software = s.hevc ? "libx265" : "libx264";
  switch (s.encoder) {
    case VideoEncoderChoice::Software: return software;
    case VideoEncoderChoice::Automatic:
      for (std::string_view family : {"amf", "nvenc", "qsv", "mf"}) {
        const std::string name = prefix + std::string(family);
        if (std::find(usable.begin(), usable.end(), name) != usable.end()) return name;
      }
      return software;
    default: return prefix + std::string(family_of(s.encoder));
  }
}

std::vector<std::string> build_ffmpeg_args(const VideoCompressSettings& s, const MediaInfo& media,
                                           const std::vector<std::string>& usable, bool hwaccel_available,
                                           const fs::path& output) {
  // -progress sends key=value lines to stdout, where ProgressReader expects them, and leaves
  // stderr to the log. -y is needed because a reserved output already exists as an empty file.
  std::vector<std::string> a{"-hide_banner", "-loglevel", "info", "-y", "-nostats", "-progress", "pipe:1"};
  // Must stay ahead of -i: ffmpeg applies options to the next file named, so later it would no
  // longer concern the input.
  if (hwaccel_available && s.hw_decode) a.insert(a.end(), {"-hwaccel", "auto"});
  a.insert(a.end(), {"-i", ffmpeg_file_arg(media.path), "-map", "0:v:0"});
  const auto track = chosen_track(s, media);
  // The "?" makes the map optional, so a video without sound does not fail.
  if (s.audio.kind != AudioModeKind::None) a.insert(a.end(), {"-map", track ? fmt::format("0:a:{}", *track) : "0:a?"});
  if (s.container == VideoContainer::Mkv) a.insert(a.end(), {"-map", "0:s?", "-c:s", "copy"});
  if (auto scaled = scaled_size(media, s))
    a.insert(a.end(), {"-vf", fmt::format("scale={}:{}:flags=lanczos", scaled->width, scaled->height)});
  const std::string encoder = choose_encoder_name(s, usable);
  a.insert(a.end(), {"-c:v", encoder});
  const std::string p(preset_for(encoder, s.speed));
  const std::string q = fmt::format("{:02}", ffmpeg_quality(s.quality));
  if (encoder == "libx264") {
    a.insert(a.end(), {"-preset", p, "-crf", q, "-pix_fmt", "yuv420p"});
  } else if (encoder == "libx265") {
    a.insert(a.end(), {"-crf", q, "-preset", p, "-x265-params", "log-level=error", "-pix_fmt", "yuv420p"});
  } else if (encoder.ends_with("_nvenc")) {
    // A bit rate of 0 leaves the size to the -cq value instead of a default target rate.
    a.insert(a.end(), {"-preset", p, "-rc", "vbr", "-cq", q, "-b:v", "0", "-pix_fmt", "yuv420p"});
  } else if (encoder.ends_with("_amf")) {
    a.insert(a.end(), {"-quality", p, "-rc", "cqp", "-qp_i", q, "-qp_p", q, "-pix_fmt", "yuv420p"});
  } else if (encoder.ends_with("_qsv")) {
    a.insert(a.end(), {"-preset", p, "-global_quality", q, "-pix_fmt", "yuv420p"});
  } else {
    // Reached by the "_mf" encoders, whose quality scale runs the other way, hence the raw setting
    // and not q.
    a.insert(a.end(), {"-rate_control", "quality", "-quality", std::to_string(media_foundation_quality(s.quality)),
                       "-pix_fmt", "yuv420p"});
  }
  switch (s.audio.kind) {
    case AudioModeKind::None: a.push_back("-an"); break;
    case AudioModeKind::Aac:
      a.insert(a.end(), {"-c:a", "aac", "-b:a", fmt::format("{}k", std::clamp<uint32_t>(s.audio.kbps, 32, 512))});
      break;
    case AudioModeKind::Copy: {
      // Matroska takes the stream as it is. In MP4 a codec outside the mp4_copies list, such as
      // "vorbis", is encoded to AAC at 192k instead.
      const std::string& codec = track ? media.audio_streams[*track].codec : media.audio_codec;
      if (s.container == VideoContainer::Mkv || mp4_copies(codec))
        a.insert(a.end(), {"-c:a", "copy"});
      else
        a.insert(a.end(), {"-c:a", "aac", "-b:a", "192k"});
      break;
    }
  }
  // Moves the index to the front of the finished file, so playback can start before all of it has
  // been read.
  if (s.container == VideoContainer::Mp4) a.insert(a.end(), {"-movflags", "+faststart"});
  a.push_back(ffmpeg_file_arg(output));
  return a;
}

// Nothing is held: another writer may take the name after this returns, so it suits display, not
// writing.
fs::path video_output_path(const MediaInfo& media, const VideoCompressSettings& s) {
  const OutputName n = output_name(media, s);
  for (uint32_t i = 0; i <= kMaxNumberedName; ++i) {
    fs::path candidate = numbered(n, i);
    if (!exists_no_follow(candidate)) return candidate;
  }
  // Every name taken: shown only, reserve_video_output refuses it.
  return numbered(n, 0);
}

std::expected<fs::path, std::string> reserve_video_output(const MediaInfo& media, const VideoCompressSettings& s) {
  const OutputName n = output_name(media, s);
  for (uint32_t i = 0; i <= kMaxNumberedName; ++i) {
    fs::path candidate = numbered(n, i);
    // O_EXCL makes the check and the creation one step, so two jobs cannot get the same name.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    // Only a taken name is worth another number. A missing folder or a refused permission would
    // fail the same way for each one, so it is reported at once.
    if (errno != EEXIST) return std::unexpected(fmt::format("{}: {}", candidate.string(), std::strerror(errno)));
  }
  return std::unexpected(std::string(tr("no free output name", "aucun nom de sortie libre")));
}

std::optional<uint64_t> estimate_output_size(const MediaInfo& media, const VideoCompressSettings& s) {
  // Written as !(x > 0) so that a NaN duration is refused too.
  if (!(media.duration > 0) || media.bit_rate == 0 || media.width == 0 || media.height == 0) return std::nullopt;
  double f = 1;
  // Video bits are taken to follow the frame area: 1920x1080 to 1280x720 gives a factor of about
  // 0.44.
  if (auto scaled = scaled_size(media, s))
    f = (double(scaled->width) * double(scaled->height)) / (double(media.width) * double(media.height));
  const double q = ffmpeg_quality(s.quality);
  // Falls in a straight line from 1.0 at q 16 to 0.45 at q 32; q 26 gives 0.65625.
  const double l = std::clamp(1.0 - (q - 16.0) * 0.0625 * 0.55, 0.3, 1.0);
  const double audio = s.audio.kind == AudioModeKind::Aac ? double(s.audio.kbps) * 1000.0 : 0.0;
  // The 0.125 turns bits into bytes. An unscaled 60 s video at 8,000,000 bit/s, quality 60 and AAC
  // at 192 gives 60 * (5,250,000 + 192,000) / 8 = 40,815,000 bytes.
  const double bytes = media.duration * (f * double(media.bit_rate) * l + audio) * 0.125;
  if (!(bytes > 0)) return uint64_t{0};
  // Converting a double beyond the uint64_t range is undefined, so such values are capped first.
  if (bytes >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(bytes);
}

}  // namespace quillmoor
