/*
 * Asks the X server about a window over a connection that each call opens and closes for itself,
 * so no display handle is shared with the program under test. Without a display the answers are
 * "(no display)" and false.
 */
#include "x11_window_text.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qmtest {

std::string window_text(uint64_t window, const char* property) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return "(no display)";
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text = "(missing)";
  if (XGetWindowProperty(d, static_cast<Window>(window), XInternAtom(d, property, False), 0, 4096, False,
                         AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
      type != None) {
    const std::string bytes(reinterpret_cast<const char*>(data), items);
    if (type == XA_STRING) {
      text.clear();
      for (unsigned char c : bytes) {
        if (c < 0x80) {
          text += char(c);
        } else {
          // Latin-1 above 0x7F takes two UTF-8 bytes: é is 0xE9, so 0xC0 | 3 gives 0xC3 and 0x80 |
          // 0x29 gives 0xA9.
          text += char(0xC0 | (c >> 6));
          text += char(0x80 | (c & 0x3F));
        }
      }
    } else if (type == XInternAtom(d, "UTF8_STRING", False)) {
      text = bytes;
    } else {
      char* name = XGetAtomName(d, type);
      text = std::string("(") + name + ")";
      XFree(name);
    }
  }
  // Xlib allocated the buffer, so XFree releases it; it stays null when nothing was returned.
  if (data) XFree(data);
  XCloseDisplay(d);
  return text;
}

bool window_viewable(uint64_t window) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XWindowAttributes a{};
  const bool viewable = XGetWindowAttributes(d, static_cast<Window>(window), &a) && a.map_state == IsViewable;
  XCloseDisplay(d);
  return viewable;
}

}  // namespace qmtest
