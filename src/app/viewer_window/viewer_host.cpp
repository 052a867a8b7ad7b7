/*
 * Runs the viewers' native windows: it keeps one surface per entry of the window list, found by
 * viewport id, and picks the body that draws the content by viewer kind. Events go through
 * route_event to the surface they belong to, and draw later reads the key presses from there. draw
 * leaves the list's length and order alone and returns requests that name windows by index. The
 * caller then closes windows through close, which drops the surfaces left without an entry.
 */
#include "app/viewer_window/viewer_host.h"

#include <SDL.h>

#include <algorithm>

#include "app/convert_dialog/convert_dialog_window.h"
#include "app/kit/modal_input.h"
#include "app/viewer_window/viewer_full_window.h"

namespace quillmoor {

namespace {

// SDL stores the window id in a different member of the event union for each type, so each must be
// read through its own. Types not listed give nothing, and route_event declines them.
std::optional<uint32_t> event_window_id(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_WINDOWEVENT: return ev.window.windowID;
    case SDL_KEYDOWN: case SDL_KEYUP: return ev.key.windowID;
    case SDL_TEXTEDITING: return ev.edit.windowID;
    case SDL_TEXTINPUT: return ev.text.windowID;
    case SDL_MOUSEMOTION: return ev.motion.windowID;
    case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: return ev.button.windowID;
    case SDL_MOUSEWHEEL: return ev.wheel.windowID;
    case SDL_DROPFILE: case SDL_DROPTEXT: case SDL_DROPBEGIN: case SDL_DROPCOMPLETE: return ev.drop.windowID;
    default: return std::nullopt;
  }
}

// The window's own convert dialog, above its content. A confirmed dialog
// becomes a request the application carries out; a cancelled one is dropped
// and remembers nothing.
void draw_convert_dialog(size_t index, ViewerWindow& w, ViewerSurface& s, const ViewerLook& look,
                         ViewerFrameRequests& out) {
  // Escape is taken straight from the surface because draw turns the body's keys off while the
  // dialog is open.
  const bool escape = std::any_of(s.presses().begin(), s.presses().end(),
                                  [](const ViewerKeyPress& k) { return k.key == ViewerKey::Escape; });
  const ConvertDialogFrame frame =
      image_convert_dialog_window(*w.convert_dialog, ThemePalette::for_dark_mode(look.theme == Theme::Dark), escape);
  if (frame.browse_requested) out.browse_folder.push_back(index);
  if (auto* confirmed = std::get_if<convert_dialog_result::Confirmed>(&frame.result)) {
    // The dialog's settings must be read before reset() destroys it.
    out.conversions.push_back({std::move(confirmed->paths), std::move(confirmed->options), w.convert_dialog->settings});
    w.convert_dialog.reset();
  } else if (std::holds_alternative<convert_dialog_result::Cancelled>(frame.result)) {
    w.convert_dialog.reset();
  }
}

}  // namespace

ViewerHost::ViewerHost(ViewerSurfaceShared shared) : shared_(std::move(shared)) {}

// SDL gives no window the id 0, so without a main window this matches no event.
uint32_t ViewerHost::main_window_id() const { return shared_.main_window ? SDL_GetWindowID(shared_.main_window) : 0; }

ViewerHost::~ViewerHost() { close_all(); }

void ViewerHost::set_body(ViewerKind kind, ViewerBody body) { bodies_[static_cast<size_t>(kind)] = std::move(body); }

bool ViewerHost::can_show(ViewerKind kind) const {
  return shared_.main_window && shared_.gl_context && bodies_[static_cast<size_t>(kind)];
}

// Returns true only when a viewer's surface received the event; on false it is left to the caller.
bool ViewerHost::route_event(const SDL_Event& ev) {
  const std::optional<uint32_t> id = event_window_id(ev);
  if (!id) return false;
  if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
    // A viewer that took the keyboard from the main window gives it back
    // when it closes (without a window manager nobody else would).
    for (auto& [viewport, surface] : surfaces_)
      if (surface->window_id() == *id) surface->set_focus_came_from_main(last_focused_ == main_window_id());
    // Set after the loop, which still needs the window focused before this one. It is recorded for
    // windows that are not viewers too, which is how focus coming from the main window is
    // recognised.
    last_focused_ = *id;
  }
  for (auto& [viewport, surface] : surfaces_)
    if (surface->window_id() == *id) {
      surface->process_event(ev);
      return true;
    }
  return false;
}

// Null for an index past the list, and for a window whose surface draw has not created yet.
ViewerSurface* ViewerHost::surface(size_t index) {
  if (index >= list_.windows().size()) return nullptr;
  auto it = surfaces_.find(list_.windows()[index].viewport_id);
  return it == surfaces_.end() ? nullptr : it->second.get();
}

ViewerFrameRequests ViewerHost::draw(const ViewerLook& look) {
  ViewerFrameRequests out;
  std::vector<ViewerWindow>& windows = list_.windows();
  for (size_t i = 0; i < windows.size(); ++i) {
    ViewerWindow& w = windows[i];
    const std::string title = viewer_window_title(w);
    auto it = surfaces_.find(w.viewport_id);
    if (it == surfaces_.end()) {
      std::unique_ptr<ViewerSurface> made = ViewerSurface::create(shared_, title, look);
      if (!made) {
        // Only reported: removing the entry here would shift the indices already collected in out.
        out.close_list.push_back(i);  // no window to show it in
        continue;
      }
      it = surfaces_.emplace(w.viewport_id, std::move(made)).first;
    }
    ViewerSurface& s = *it->second;
    s.set_title(title);
    s.set_always_on_top(w.always_on_top);
    if (s.take_close_request()) out.close_list.push_back(i);
    if (w.focus_requested) {
      // Cleared at once so the window is raised a single time per request, not on each frame.
      w.focus_requested = false;
      s.raise();
    }
    if (!w.native_window) w.native_window = s.native_handle();  // our own window: no lookup by title

    s.begin_frame(look);
    keep_input_in_modal_windows();
    const ImGuiIO& io = ImGui::GetIO();
    std::optional<ViewerAction> action;
    // Fixed before the dialog is drawn: an Escape that closes the dialog in this frame still finds
    // the keys off and does not close the viewer as well.
    const bool dialog_open = w.convert_dialog.has_value();
    const bool keys_active = !dialog_open && !io.WantTextInput;
    if (begin_viewer_full_window()) {
      const ViewerBody& body = bodies_[static_cast<size_t>(w.kind)];
      if (w.content && body) {
        ViewerBodyInputs in{ImVec2(0, 0), io.DisplaySize, keys_active, dialog_open, w.native_window, s.presses()};
        in.window_has_keyboard = s.has_keyboard();
        action = body(*w.content, in);
      }
    }
    end_viewer_full_window();
    if (w.convert_dialog) draw_convert_dialog(i, w, s, look, out);
    // The fullscreen key replaces whatever the body returned, so a window sends at most one action
    // per frame.
    if (keys_active && fullscreen_key_pressed(s.presses())) action = viewer_action::ToggleFullscreen{};
    if (s.end_frame() && w.content) w.content->frame_presented();
    if (s.wants_another_frame()) out.another_frame = true;
    if (action) out.actions.emplace_back(i, std::move(*action));
  }
  return out;
}

void ViewerHost::set_fullscreen(size_t index, bool on) {
  if (ViewerSurface* s = surface(index)) s->set_fullscreen(on);
}

void ViewerHost::drop_orphan_surfaces() {
  for (auto it = surfaces_.begin(); it != surfaces_.end();) {
    const bool kept = std::any_of(list_.windows().begin(), list_.windows().end(),
                                  [&](const ViewerWindow& w) { return w.viewport_id == it->first; });
    // erase returns the next valid iterator, which lets the loop go on after a removal.
    it = kept ? std::next(it) : surfaces_.erase(it);
  }
}

void ViewerHost::close(std::vector<size_t> close_list) {
  // The list shrinks first, because a surface counts as orphaned only once its window has left it.
  // Pass all indices of a frame in one call, as closing shifts the later ones.
  list_.close(std::move(close_list));
  drop_orphan_surfaces();
}

void ViewerHost::close_all() {
  list_.close_all();
  drop_orphan_surfaces();
}

}  // namespace quillmoor
