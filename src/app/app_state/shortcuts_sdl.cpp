/*
 * Turns SDL key-down events into key presses for the shortcut table, and decides which key and
 * mouse-button events must wait for a later frame. key_press_from_sdl keeps no state, while
 * InputReleaseHold remembers what went down or up since the last frame. An event goes through
 * hold() before it is handled. After the frame, what take_after_frame() returns must go through
 * hold() again, ahead of newer events, or the order is lost.
 */
#include "app/app_state/shortcuts_sdl.h"

#include <algorithm>
#include <utility>

#include <SDL.h>

#include "app/kit/keypad_keys.h"

namespace quillmoor {

namespace {

Key key_of(SDL_Keycode k) {
  // Relies on Digit0 to Digit9 being consecutive in Key, as SDLK_0 to SDLK_9 are: SDLK_3 is 3 past
  // SDLK_0 and gives Digit0 + 3.
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<Key>(static_cast<int>(Key::Digit0) + (k - SDLK_0));
  switch (k) {
    case SDLK_TAB: return Key::Tab;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_SPACE: return Key::Space;
    case SDLK_INSERT: return Key::Insert;
    case SDLK_RETURN: case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_F1: return Key::F1;
    case SDLK_F2: return Key::F2;
    case SDLK_F3: return Key::F3;
    case SDLK_F4: return Key::F4;
    case SDLK_F5: return Key::F5;
    case SDLK_F6: return Key::F6;
    case SDLK_F7: return Key::F7;
    case SDLK_F8: return Key::F8;
    case SDLK_F9: return Key::F9;
    case SDLK_F10: return Key::F10;
    case SDLK_a: return Key::A;
    case SDLK_c: return Key::C;
    case SDLK_d: return Key::D;
    case SDLK_f: return Key::F;
    case SDLK_g: return Key::G;
    case SDLK_h: return Key::H;
    case SDLK_k: return Key::K;
    case SDLK_l: return Key::L;
    case SDLK_m: return Key::M;
    case SDLK_n: return Key::N;
    case SDLK_r: return Key::R;
    case SDLK_s: return Key::S;
    case SDLK_t: return Key::T;
    case SDLK_v: return Key::V;
    case SDLK_w: return Key::W;
    case SDLK_x: return Key::X;
    case SDLK_z: return Key::Z;
    case SDLK_PLUS: case SDLK_KP_PLUS: return Key::Plus;
    case SDLK_EQUALS: return Key::Equals;
    case SDLK_MINUS: case SDLK_KP_MINUS: return Key::Minus;
    default: return Key::None;
  }
}

}  // namespace

std::optional<PressedKey> key_press_from_sdl(const SDL_Event& ev) {
  if (ev.type != SDL_KEYDOWN) return std::nullopt;
  const Uint16 m = ev.key.keysym.mod;
  const Key key = key_of(keypad_key_as_printed(ev.key.keysym.sym, (m & KMOD_NUM) != 0));
  if (key == Key::None) return std::nullopt;
  // Ctrl and the GUI key set the same flag, and each mask covers the left and the right key.
  return PressedKey{key, Mods{(m & (KMOD_CTRL | KMOD_GUI)) != 0, (m & KMOD_SHIFT) != 0, (m & KMOD_ALT) != 0},
                    ev.key.repeat != 0};
}

namespace {

// Keys by scancode, mouse buttons as negative numbers; nothing else is held.
std::optional<std::pair<int, bool>> press_or_release(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_KEYDOWN: case SDL_KEYUP: return std::pair{int(ev.key.keysym.scancode), ev.type == SDL_KEYDOWN};
    case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP:
      // SDL counts buttons from 1, so the left one becomes -1 and cannot meet a scancode.
      return std::pair{-int(ev.button.button), ev.type == SDL_MOUSEBUTTONDOWN};
    default: return std::nullopt;
  }
}

bool listed(const std::vector<int>& codes, int code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

// Only for events in held_: hold() stores none that press_or_release rejects, so the optional has
// a value.
int code_of(const SDL_Event& ev) { return press_or_release(ev)->first; }

}  // namespace

bool InputReleaseHold::hold(const SDL_Event& ev) {
  const auto event = press_or_release(ev);
  if (!event) return false;
  const auto [code, down] = *event;
  // Nothing overtakes a held event of the same key or button. With two fast clicks between frames,
  // the first down passes and up, down, up are held; replayed after each frame, they pass one at a
  // time.
  const bool waits_behind = std::any_of(held_.begin(), held_.end(), [&](const SDL_Event& h) { return code_of(h) == code; });
  const bool frame_must_see_first = listed(down ? up_since_frame_ : down_since_frame_, code);
  // A modifier let go right after a key it modifies (Ctrl+A typed fast:
  // Ctrl down, A down, Ctrl up) waits until a frame has seen that key with
  // the modifier still down.
  const bool modifier = !down && code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI;
  // The modifier's own press is covered by the test before; mouse presses count here too, so
  // Ctrl+click keeps its Ctrl.
  const bool modifies_unseen =
      modifier && std::any_of(down_since_frame_.begin(), down_since_frame_.end(), [&](int c) { return c != code; });
  if (waits_behind || frame_must_see_first || modifies_unseen) {
    held_.push_back(ev);
    return true;
  }
  (down ? down_since_frame_ : up_since_frame_).push_back(code);
  return false;
}

std::vector<SDL_Event> InputReleaseHold::take_after_frame() {
  down_since_frame_.clear();
  up_since_frame_.clear();
  return std::exchange(held_, {});
}

}  // namespace quillmoor
