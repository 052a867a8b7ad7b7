/*
 * Turns SVG icons and RGBA pictures into textures and draws them as ImGui items. Drawing looks up
 * a process-wide cache by source and pixel size; on a miss the image is rasterised or scaled,
 * padded to power-of-two sides and passed to the replaceable backend. The cached entry keeps the
 * texture with the corner the picture covers, and drawing needs both. Textures in the cache belong
 * to the backend that made them, so they are released before that backend is replaced.
 */
#include "app/kit/icons.h"

#include <GL/gl.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "app/kit/fonts.h"
#include "diagnostics/panic.h"

namespace quillmoor {

namespace {

ImTextureID gl_upload(const RgbaImage& image) {
  GLint previous = 0;
  // The texture bound before is bound again at the end, so an upload in the middle of other GL
  // work does not disturb it.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               image.pixels.data());
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
  // The GL name travels inside the pointer-sized id; zero means no texture, which the drawing code
  // tests for.
  return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex));
}

void clamp_edges(ImTextureID id) {
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, GLuint(reinterpret_cast<intptr_t>(id)));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
}

void gl_release(ImTextureID id) {
  GLuint tex = GLuint(reinterpret_cast<intptr_t>(id));
  if (tex) glDeleteTextures(1, &tex);
}

// A picture in the top-left corner of a texture with power-of-two sides,
// and the corner of it that the picture covers.
struct PaddedTexture {
  ImTextureID id{};
  ImVec2 uv_max{1, 1};
};

// Sides of a power of two (what the interface's textures share, see
// create_renderer_objects), the picture in the top-left corner and its last
// column and row carried on: clamped sampling sees the edge it saw before.
RgbaImage padded_to_power_of_two(const RgbaImage& src) {
  // Smallest power of two not below the side: 20 gives 32, 32 stays 32.
  const auto up = [](int side) {
    int p = 1;
    while (p < side) p *= 2;
    return p;
  };
  const int w = up(src.width), h = up(src.height);
  if (w == src.width && h == src.height) return src;
  RgbaImage out{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
  for (int y = 0; y < h; ++y) {
    // Rows past the picture clamp to its last row, so the padding below repeats it; the inner loop
    // does the same for the last column.
    const uint8_t* row = &src.pixels[size_t(std::min(y, src.height - 1)) * size_t(src.width) * 4];
    uint8_t* dst = &out.pixels[size_t(y) * size_t(w) * 4];
    std::memcpy(dst, row, size_t(src.width) * 4);
    for (int x = src.width; x < w; ++x) std::memcpy(dst + size_t(x) * 4, row + size_t(src.width - 1) * 4, 4);
  }
  return out;
}

// One cache for the process: every window shares the GL context.
struct TextureCache {
  IconTextureBackend backend{gl_upload, gl_release};
  std::map<std::pair<const LucideIcon*, int>, PaddedTexture> textures;
  std::map<std::pair<const void*, int>, PaddedTexture> pictures;  // by pixel data and size

  PaddedTexture upload(const RgbaImage& image) {
    if (image.width <= 0 || image.height <= 0) return {};
    const RgbaImage padded = padded_to_power_of_two(image);
    // A picture 20 pixels wide padded to 32 gets a right edge of 20 / 32 = 0.625.
    return {backend.upload(padded),
            ImVec2(float(image.width) / float(padded.width), float(image.height) / float(padded.height))};
  }
};

TextureCache& cache() {
  static TextureCache c;
  return c;
}

// Rounded to the nearest pixel, so 15 units at zoom 1.25 (18.75) share the 19 pixel texture; the
// limits keep the size positive and bounded.
int pixel_size(float pixels) { return std::clamp(int(std::lround(pixels)), 1, 1024); }

// `src` in a square of `pixels`: each target pixel averages the source pixels
// it covers, colours weighted by their alpha so clear pixels lend no colour.
RgbaImage scaled_square(const RgbaImage& src, int pixels) {
  RgbaImage out{pixels, pixels, std::vector<uint8_t>(size_t(pixels) * size_t(pixels) * 4, 0)};
  for (int y = 0; y < pixels; ++y)
    for (int x = 0; x < pixels; ++x) {
      // From 48 to 20 pixels, target column 1 averages source columns 2 and 3. When enlarging, the
      // range could be empty, so it is widened to one pixel.
      const int x0 = x * src.width / pixels, x1 = std::max(x0 + 1, (x + 1) * src.width / pixels);
      const int y0 = y * src.height / pixels, y1 = std::max(y0 + 1, (y + 1) * src.height / pixels);
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
          const uint8_t* px = &src.pixels[(size_t(sy) * size_t(src.width) + size_t(sx)) * 4];
          r += px[0] * double(px[3]), g += px[1] * double(px[3]), b += px[2] * double(px[3]), a += px[3];
        }
      uint8_t* o = &out.pixels[(size_t(y) * size_t(pixels) + size_t(x)) * 4];
      // Colours are divided by the summed alpha, alpha by the pixel count: one opaque red and one
      // clear pixel give full red at alpha 128. With no alpha at all the colour stays zero, which
      // avoids dividing by zero.
      const double n = double(x1 - x0) * double(y1 - y0);
      if (a > 0) o[0] = uint8_t(std::lround(r / a)), o[1] = uint8_t(std::lround(g / a)), o[2] = uint8_t(std::lround(b / a));
      o[3] = uint8_t(std::lround(a / n));
    }
  return out;
}

}  // namespace

IconImage lucide_icon(std::string_view name, float size, Color32 tint) {
  const LucideIcon* icon = find_lucide_icon(name);
  if (!icon) panic("icone Lucide inconnue: " + std::string(name));
  return {icon, size, tint};
}

namespace {

// The returned reference stays valid while other icons are added, because std::map does not move
// its entries; clear_icon_textures ends it. The key holds the icon's address, so the icon must
// outlive its entry. An upload that returned zero is cached too and is not tried again until the
// cache is cleared.
const PaddedTexture& icon_padded_texture(const LucideIcon& icon, int pixels) {
  auto& c = cache();
  auto key = std::make_pair(&icon, pixels);
  if (auto it = c.textures.find(key); it != c.textures.end()) return it->second;
  auto image = rasterize_svg(icon.svg, pixels, pixels);
  if (!image) panic("icone Lucide illisible: " + std::string(icon.name) + ": " + image.error());
  return c.textures.emplace(key, c.upload(*image)).first->second;
}

}  // namespace

ImTextureID icon_texture(const LucideIcon& icon, int pixels) { return icon_padded_texture(icon, pixels).id; }

void draw_icon_at(ImDrawList* list, const IconImage& image, ImVec2 pos, float pixels) {
  if (!image.icon || pixels <= 0) return;
  const PaddedTexture& tex = icon_padded_texture(*image.icon, pixel_size(pixels));
  if (!tex.id) return;
  // The quad keeps the unrounded size while the texture has the rounded one; linear filtering
  // covers the difference. GetColorU32 also applies the style's alpha, so icons fade with their
  // window.
  list->AddImage(tex.id, pos, ImVec2(pos.x + pixels, pos.y + pixels), ImVec2(0, 0), tex.uv_max,
                 ImGui::GetColorU32(to_u32(image.tint)));
}

void draw_picture_icon(const RgbaImage& picture, float size) {
  const float pixels = size * ui_zoom();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // The item is laid out before the checks below, so an empty or clipped picture still takes its
  // place.
  ImGui::Dummy(ImVec2(pixels, pixels));
  if (picture.width <= 0 || picture.height <= 0 || !ImGui::IsItemVisible()) return;
  auto& c = cache();
  const int side = pixel_size(pixels);
  const auto key = std::make_pair(static_cast<const void*>(picture.pixels.data()), side);
  auto it = c.pictures.find(key);
  if (it == c.pictures.end()) it = c.pictures.emplace(key, c.upload(scaled_square(picture, side))).first;
  if (it->second.id)
    ImGui::GetWindowDrawList()->AddImage(it->second.id, pos, ImVec2(pos.x + pixels, pos.y + pixels), ImVec2(0, 0),
                                         it->second.uv_max);
}

void draw_icon(const IconImage& image) {
  const float pixels = image.size * ui_zoom();
  ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(pixels, pixels));
  // Icons scrolled out of view are neither rasterised nor uploaded.
  if (ImGui::IsItemVisible()) draw_icon_at(ImGui::GetWindowDrawList(), image, pos, pixels);
}

IconTextureBackend opengl_icon_texture_backend() { return {gl_upload, gl_release}; }

void set_icon_texture_backend(IconTextureBackend backend) {
  // Must come before the assignment: the old textures have to go through the old backend's
  // release.
  clear_icon_textures();
  cache().backend = std::move(backend);
}

// Nothing is cached here: the caller keeps the id and gives it back through release_rgba_texture.
// Without an upload function the result is zero, which release ignores.
ImTextureID upload_rgba_texture(const RgbaImage& image) {
  auto& backend = cache().backend;
  return backend.upload ? backend.upload(image) : ImTextureID{};
}

void release_rgba_texture(ImTextureID id) {
  auto& backend = cache().backend;
  if (id && backend.release) backend.release(id);
}

void create_renderer_objects() {
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  clamp_edges(ImGui::GetIO().Fonts->TexID);
}

void remake_fonts_texture() {
  // The old texture goes first, while the backend still knows its id. The new one starts with GL's
  // default repeating edges, so clamping has to be done again.
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
  clamp_edges(ImGui::GetIO().Fonts->TexID);
}

// Ids are released before the maps forget them. Icons drawn afterwards are rasterised and uploaded
// afresh.
void clear_icon_textures() {
  auto& c = cache();
  for (auto& [key, tex] : c.textures)
    if (tex.id && c.backend.release) c.backend.release(tex.id);
  c.textures.clear();
  for (auto& [key, tex] : c.pictures)
    if (tex.id && c.backend.release) c.backend.release(tex.id);
  c.pictures.clear();
}

// Counts icons only; the pictures of draw_picture_icon are not included.
size_t icon_texture_count() { return cache().textures.size(); }

}  // namespace quillmoor
