/*
 * Turns one frame's key presses into a set of flags, one per player action. Flags are only raised,
 * so the order of presses does not matter and two presses of one key in a frame act once.
 */
#include "video_player/video_keys.h"

namespace quillmoor {

VideoKeys video_player_keys(std::span<const ViewerKeyPress> presses) {
  VideoKeys k;
  for (const ViewerKeyPress& p : presses) {
    // An auto-repeat counts as one more press of its key.
    const bool plain = !p.ctrl && !p.alt;
    // Tested before the modifier check, so Escape works even with Ctrl or Alt held, unlike the
    // keys below.
    if (p.key == ViewerKey::Escape) k.escape = true;
    if (!plain) continue;
    switch (p.key) {
      case ViewerKey::Space: k.toggle_pause = true; break;
      // Shift picks the longer jump: Right raises forward_5, Shift+Right raises forward_60
      // instead. Keys other than the two arrows ignore Shift.
      case ViewerKey::Right: (p.shift ? k.forward_60 : k.forward_5) = true; break;
      case ViewerKey::Left: (p.shift ? k.back_60 : k.back_5) = true; break;
      case ViewerKey::Up: k.volume_up = true; break;
      case ViewerKey::Down: k.volume_down = true; break;
      case ViewerKey::M: k.toggle_mute = true; break;
      case ViewerKey::F: case ViewerKey::Enter: k.fullscreen = true; break;
      case ViewerKey::PageDown: case ViewerKey::N: k.next_video = true; break;
      case ViewerKey::PageUp: case ViewerKey::B: k.previous_video = true; break;
      case ViewerKey::BracketRight: k.faster = true; break;
      case ViewerKey::BracketLeft: k.slower = true; break;
      case ViewerKey::S: k.cycle_subtitles = true; break;
      case ViewerKey::A: k.cycle_audio = true; break;
      case ViewerKey::Period: k.frame_step = true; break;
      case ViewerKey::Comma: k.frame_back_step = true; break;
      case ViewerKey::T: k.always_on_top = true; break;
      default: break;
    }
  }
  return k;
}

}  // namespace quillmoor
