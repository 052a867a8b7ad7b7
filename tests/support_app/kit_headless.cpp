/*
 * Runs ImGui frames with neither window nor GPU: the constructor creates a context with a counting
 * icon backend and fonts, and frame() feeds it the stored mouse state and wraps the caller's
 * drawing in one window. The upload and release counters are static, so all instances share them
 * and each new one sets them back to zero.
 */
#include "kit_headless.h"

#include <cstdint>

namespace qmtest {

int KitContext::uploads = 0;
int KitContext::releases = 0;

KitContext::KitContext(quillmoor::Theme theme, float font_size, float scale) {
  ctx_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = ImVec2(900, 700);
  io.DeltaTime = 1.0f / 60.0f;
  uploads = releases = 0;
  // The running count doubles as the texture handle; it starts at 1, so the first icon's handle is
  // not null.
  quillmoor::set_icon_texture_backend({
      [](const quillmoor::RgbaImage&) { return reinterpret_cast<ImTextureID>(intptr_t(++uploads)); },
      [](ImTextureID) { ++releases; },
  });
  install(theme, font_size, scale);
}

KitContext::~KitContext() {
  quillmoor::clear_icon_textures();
  quillmoor::forget_kit_context(ctx_);
  ImGui::DestroyContext(ctx_);
}

void KitContext::install(quillmoor::Theme theme, float font_size, float scale) {
  quillmoor::install_fonts(ctx_, theme, font_size, scale);
}

void KitContext::frame(const std::function<void()>& draw) {
  ImGui::SetCurrentContext(ctx_);
  if (quillmoor::rebuild_fonts_if_needed(ctx_)) {
    // Asking for the pixels builds the atlas, which NewFrame requires; the pixels themselves are
    // not used.
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = mouse_;
  io.MouseDown[0] = down_;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("kit_test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  draw();
  ImGui::End();
  ImGui::Render();
}

std::pair<bool, bool> KitContext::click(ImVec2 pos, const std::function<bool()>& draw) {
  bool pressed_frame = false, released_frame = false;
  move_mouse(pos);
  // Lets go of a button still held from earlier, so that the next frame sees a fresh press.
  press(false);
  frame([&] { draw(); });  // hover first
  press(true);
  frame([&] { pressed_frame = draw(); });
  press(false);
  frame([&] { released_frame = draw(); });
  return {pressed_frame, released_frame};
}

}  // namespace qmtest
