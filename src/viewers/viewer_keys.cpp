/*
 * Folds a batch of key presses into flags, so their order and number are lost: two presses of
 * Right set next once, and Right with Left sets both next and previous.
 */
#include "viewers/viewer_keys.h"

namespace quillmoor {

ImageViewerKeys read_image_viewer_keys(std::span<const ViewerKeyPress> presses) {
  ImageViewerKeys k;
  for (const ViewerKeyPress& p : presses) {
    // Tested ahead of the modifier filter, so that Ctrl+Escape closes too.
    if (p.key == ViewerKey::Escape) k.close = true;
    if (p.ctrl || p.alt) continue;
    switch (p.key) {
      case ViewerKey::Right: case ViewerKey::PageDown: case ViewerKey::Space: k.next = true; break;
      case ViewerKey::Left: case ViewerKey::PageUp: case ViewerKey::Backspace: k.previous = true; break;
      case ViewerKey::Home: k.first = true; break;
      case ViewerKey::End: k.last = true; break;
      case ViewerKey::Plus: case ViewerKey::Equals: k.zoom_in = true; break;
      case ViewerKey::Minus: k.zoom_out = true; break;
      case ViewerKey::Zero: case ViewerKey::F: k.fit = true; break;
      case ViewerKey::One: k.actual_size = true; break;
      // The one key here that looks at Shift; the others act alike with or without it, so a Plus
      // typed with Shift still zooms in.
      case ViewerKey::R: (p.shift ? k.rotate_left : k.rotate_right) = true; break;
      case ViewerKey::I: k.toggle_info = true; break;
      case ViewerKey::P: k.toggle_animation = true; break;
      default: break;
    }
  }
  return k;
}

bool fullscreen_key_pressed(std::span<const ViewerKeyPress> presses) {
  for (const ViewerKeyPress& p : presses)
    if (p.key == ViewerKey::F11 && !p.repeat) return true;
  return false;
}

}  // namespace quillmoor
