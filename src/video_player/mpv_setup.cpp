#include "video_player/mpv_setup.h"

#include <system_error>

namespace quillmoor {

MpvOptionList mpv_options(int64_t wid) {
  return {
      {"wid", std::to_string(wid)},
      {"config", "no"},
      {"load-scripts", "no"},
      {"ytdl", "no"},
      {"osc", "no"},
      {"input-default-bindings", "no"},
      {"input-vo-keyboard", "no"},
      {"input-cursor", "no"},
      {"cursor-autohide", "no"},
      // The GPU renderer over an X11 EGL context, the plain X11 output where
      // none can start. The context is named alone: this library takes no
      // list here, and left to probe on its own it makes and drops software
      // GL contexts beside the window's, which kills the next player's set-up
      // in the software driver.
      {"vo", "gpu-next,gpu,x11"},
      {"gpu-context", "x11egl"},
      {"hwdec", "auto-safe"},
      {"keep-open", "yes"},
      {"idle", "yes"},
      {"force-window", "yes"},
      {"volume-max", "100"},
      {"osd-duration", "1200"},
      {"osd-font-size", "32"},
      {"sub-auto", "fuzzy"},
      {"audio-client-name", "Quillmoor"},
  };
}

std::optional<std::string> setup_libmpv(LibMpv& mpv, int64_t wid, const std::optional<std::filesystem::path>& watch_later,
                                        const MpvOptionList& extra) {
  for (const auto& [name, value] : mpv_options(wid)) mpv_set_option_text(mpv, name, value);
  for (const auto& [name, value] : extra) mpv_set_option_text(mpv, name, value);
  if (watch_later) {
    std::error_code ec;
    std::filesystem::create_directories(*watch_later, ec);
    mpv_set_option_text(mpv, "watch-later-directory", watch_later->string());
    mpv_set_option_text(mpv, "resume-playback", "yes");
    mpv_set_option_text(mpv, "watch-later-options", "start,aid,sid");
  }
  if (auto err = mpv_initialize_reporting(mpv)) {
    destroy_libmpv(mpv);
    return err;
  }
  return std::nullopt;
}

}  // namespace quillmoor
