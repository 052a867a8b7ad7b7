/*
 * Runs the backend first, then overwrites ImGui's modifier flags for key events; in the opposite
 * order the backend's values would replace them.
 */
#include "app/kit/imgui_sdl_event.h"

#include <SDL_events.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

namespace quillmoor {

void give_event_to_imgui(const SDL_Event& ev) {
  ImGui_ImplSDL2_ProcessEvent(&ev);
  if (ev.type != SDL_KEYDOWN && ev.type != SDL_KEYUP) return;
  const Uint16 mod = ev.key.keysym.mod;
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = (mod & KMOD_CTRL) != 0;
  io.KeyShift = (mod & KMOD_SHIFT) != 0;
  io.KeyAlt = (mod & KMOD_ALT) != 0;
  io.KeySuper = (mod & KMOD_GUI) != 0;
}

}  // namespace quillmoor
