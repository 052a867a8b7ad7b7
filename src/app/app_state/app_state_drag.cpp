// Dragging entries out of a pane: a native file drag that other programs
// can take as a copy; its release point then decides a drop inside.
#include <SDL.h>
#include <imgui.h>

#include <mutex>

#include "app/app_state/app_state.h"
#include "diagnostics/log.h"
#include "entries/entry_icons.h"
#include "pictures/image_thumbnail.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

constexpr uint32_t kDragPictureSize = 96;

// The first file's picture when it reads as an image; none otherwise.
std::optional<DragPicture> drag_picture_of(const fs::path& path) {
  std::string extension = file_name_extension(path);
  if (thumbnail_renderer_for(extension) != ThumbnailRenderer::Raster) return std::nullopt;
  auto picture = render_thumbnail(path, extension, kDragPictureSize);
  if (!picture) return std::nullopt;
  return DragPicture{picture->width, picture->height, std::move(picture->pixels)};
}

}  // namespace

void AppState::drag_out(PaneSide side, const std::vector<fs::path>& paths) {
  if (!main_window || paths.empty()) {
    // No native window (another display server): the drag stays inside and
    // the pointer's release decides, as in a native drag.
    drag = PaneDrag{side, paths};
    return;
  }
  std::optional<DragPicture> picture = drag_picture_of(paths.front());
  std::mutex slot_lock;
  std::optional<std::array<int, 2>> slot;
  auto dragged = drag_files_out(*main_window, paths, picture ? &*picture : nullptr, [&](int x, int y) {
    std::lock_guard lock(slot_lock);
    slot = std::array<int, 2>{x, y};
  });
  if (!dragged) {
    report_error(tr("Cannot drag and drop", "Glisser-deposer impossible"),
                 dragged.error().kind == DragFailure::Kind::UnresolvedPath
                     ? tr("The system could not resolve this path for drag and drop (common on a network drive that "
                          "is momentarily slow or unreachable). Nothing was moved.",
                          "Le systeme n'a pas pu resoudre ce chemin pour le glisser-deposer (frequent sur un lecteur "
                          "reseau momentanement lent ou injoignable). Rien n'a ete deplace.")
                     : dragged.error().text);
    return;
  }
  std::optional<std::array<int, 2>> released;
  {
    std::lock_guard lock(slot_lock);
    released = slot;
  }
  if (!released) return;
  const auto [x, y] = *released;
  const float ppp = ImGui::GetCurrentContext() ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
  std::optional<std::array<float, 2>> via_window = screen_to_client_point(*main_window, x, y, ppp);
  std::optional<std::array<float, 2>> via_viewport;
  if (window) {
    int left = 0, top = 0;
    SDL_GetWindowPosition(window, &left, &top);
    via_viewport = std::array<float, 2>{float(x) / ppp - float(left), float(y) / ppp - float(top)};
  }
  auto point = via_window ? via_window : via_viewport;
  if (!point) return;
  drop_dragged(PaneDrag{side, paths}, (*point)[0], (*point)[1],
               DragRelease{{x, y}, ppp, via_window, via_viewport});
}

}  // namespace quillmoor
