// A headless ImGui context with the interface kit's fonts and a stand-in for
// icon textures, for the frame benchmarks.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "app/kit/fonts.h"
#include "app/kit/icons.h"

namespace kit_bench {

struct HeadlessKit {
  ImGuiContext* ctx;
  HeadlessKit() {
    ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 800);
    io.DeltaTime = 1.0f / 60.0f;
    quillmoor::set_icon_texture_backend(
        {[](const quillmoor::RgbaImage&) { return reinterpret_cast<ImTextureID>(intptr_t(1)); }, [](ImTextureID) {}});
    quillmoor::install_fonts(ctx, quillmoor::Theme::Dark, 15.0f, 1.0f);
  }
  ~HeadlessKit() {
    quillmoor::clear_icon_textures();
    quillmoor::forget_kit_context(ctx);
    ImGui::DestroyContext(ctx);
  }
  HeadlessKit(const HeadlessKit&) = delete;
  HeadlessKit& operator=(const HeadlessKit&) = delete;
};

}  // namespace kit_bench
