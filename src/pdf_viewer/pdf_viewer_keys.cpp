/*
 * Folds one frame's key presses into flags, so that several presses in the same frame are all kept
 * and their order is lost. Scroll keys are read separately from the command keys.
 */
#include "pdf_viewer/pdf_viewer_keys.h"

namespace quillmoor {

PdfViewerKeys pdf_viewer_keys(std::span<const ViewerKeyPress> presses) {
  PdfViewerKeys k;
  for (const ViewerKeyPress& p : presses) {
    const bool plain = !p.alt && !p.ctrl;
    switch (p.key) {
      case ViewerKey::Escape: k.close = true; break;
      case ViewerKey::Right: k.next_page |= plain; break;
      case ViewerKey::Left: k.previous_page |= plain; break;
      // Accepted with Ctrl or without Alt, so only Alt without Ctrl is refused.
      case ViewerKey::Home: k.first_page |= p.ctrl || !p.alt; break;
      case ViewerKey::End: k.last_page |= p.ctrl || !p.alt; break;
      case ViewerKey::Plus: case ViewerKey::Equals: k.zoom_in |= plain; break;
      case ViewerKey::Minus: k.zoom_out |= plain; break;
      case ViewerKey::W: k.fit_width |= plain; break;
      case ViewerKey::Zero: k.fit_page |= plain; break;
      case ViewerKey::F: k.find |= p.ctrl; break;
      case ViewerKey::F3:
        // Shift picks the direction, so a single F3 press sets just one of the two flags.
        k.next_match |= plain && !p.shift;
        k.previous_match |= plain && p.shift;
        break;
      default: break;
    }
  }
  return k;
}

std::pair<bool, bool> pdf_scroll_keys(std::span<const ViewerKeyPress> presses) {
  bool down = false, up = false;
  for (const ViewerKeyPress& p : presses) {
    if ((p.key == ViewerKey::PageDown || p.key == ViewerKey::Space) && !p.ctrl && !p.shift) down = true;
    // Shift turns Space from down to up; Page Up counts with whatever modifiers are held.
    if (p.key == ViewerKey::PageUp || (p.key == ViewerKey::Space && p.shift)) up = true;
  }
  return {down, up};
}

bool pdf_escape_pressed(std::span<const ViewerKeyPress> presses) {
  for (const ViewerKeyPress& p : presses)
    if (p.key == ViewerKey::Escape) return true;
  return false;
}

}  // namespace quillmoor
