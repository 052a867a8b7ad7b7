/*
 * Publishes a window title as X11 properties: latin1_of decides by its result which type WM_NAME
 * gets, and _NET_WM_NAME is written as UTF-8 either way.
 */
#include "platform/window_title.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <optional>
#include <string>

namespace quillmoor::platform {

namespace {

// The title in Latin-1, none when a character lies beyond U+00FF (or the
// text is not UTF-8).
std::optional<std::string> latin1_of(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += char(c);
      continue;
    }
    // Only the lead bytes C2 and C3 encode U+0080 to U+00FF; another lead byte, a stray
    // continuation byte or a pair cut off at the end has no Latin-1 form.
    if ((c != 0xC2 && c != 0xC3) || i + 1 >= utf8.size()) return std::nullopt;
    const auto next = static_cast<unsigned char>(utf8[i + 1]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // "é" is C3 A9: (3 << 6) | 0x29 = 0xE9.
    out += char(((c & 0x03) << 6) | (next & 0x3F));
    ++i;
  }
  return out;
}

void put_text(Display* d, Window w, Atom property, Atom type, std::string_view bytes) {
  XChangeProperty(d, w, property, type, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<int>(bytes.size()));
}

}  // namespace

void set_window_title(const NativeWindow& window, std::string_view utf8_title) {
  auto* d = static_cast<Display*>(window.display);
  if (!d || window.window == 0) return;
  const auto w = static_cast<Window>(window.window);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  if (auto latin1 = latin1_of(utf8_title))
    put_text(d, w, XA_WM_NAME, XA_STRING, *latin1);
  else
    put_text(d, w, XA_WM_NAME, utf8, utf8_title);
  put_text(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, utf8_title);
  // Xlib buffers requests; without the flush the title could wait for a later call.
  XFlush(d);
}

}  // namespace quillmoor::platform
