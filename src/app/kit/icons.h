// lucide_icon: icon images by Lucide name, size and tint, and their drawing.
// Icons are rasterised once per (name, pixel size) into textures; the white
// strokes are multiplied by the tint when drawn.
#pragma once

#include <imgui.h>

#include <functional>
#include <string_view>

#include "app/kit/theme.h"
#include "pictures/lucide.h"

namespace quillmoor {

// The image descriptor: points at static data and owns nothing.
struct IconImage {
  const LucideIcon* icon = nullptr;
  float size = 0;  // square, logical units
  Color32 tint;
};

// An unknown name is a broken invariant ("icone Lucide inconnue: " + name).
IconImage lucide_icon(std::string_view name, float size, Color32 tint);

// Draws the icon as one layout item of size x size (times the zoom).
void draw_icon(const IconImage& image);
// Draws a picture of its own (straight RGBA, any size) untinted as one layout
// item of size x size (times the zoom), scaled down once per pixel size.
void draw_picture_icon(const RgbaImage& picture, float size);
// Draws into `list` with its top-left corner at `pos` (screen pixels), size in pixels.
void draw_icon_at(ImDrawList* list, const IconImage& image, ImVec2 pos, float pixels);

// The texture of an icon at a pixel size, rasterised on first use.
ImTextureID icon_texture(const LucideIcon& icon, int pixels);

// Uploads straight RGBA pixels and returns the texture; deletes one.
struct IconTextureBackend {
  std::function<ImTextureID(const RgbaImage&)> upload;
  std::function<void(ImTextureID)> release;
};
// OpenGL by default; headless tests install their own.
void set_icon_texture_backend(IconTextureBackend backend);
IconTextureBackend opengl_icon_texture_backend();
// Through the installed backend, for other textures of the interface
// (thumbnails): linear filtering, clamped edges. Interface thread only.
ImTextureID upload_rgba_texture(const RgbaImage& image);
void release_rgba_texture(ImTextureID id);
// The renderer's font atlas texture, made (again) for the current context
// with its edges clamped, as every other texture of the interface is: with
// one way of sampling and power-of-two sides for all of them, a software
// renderer (llvmpipe) compiles the interface's drawing once, not once for
// each kind of texture in the first frame. create_renderer_objects() is the
// first time, right after the renderer starts.
void create_renderer_objects();
void remake_fonts_texture();
// Releases every cached texture (before the GL context goes away).
void clear_icon_textures();
size_t icon_texture_count();

}  // namespace quillmoor
