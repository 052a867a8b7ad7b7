// Opening files in viewer windows, and the viewer windows' step of the frame.
#include <algorithm>
#include <cmath>

#include "actions/system_dialogs.h"
#include "app/app_state/app_state.h"
#include "app/convert_dialog/convert_dialog_window.h"
#include "app/viewer_window/gl_viewer_textures.h"
#include "app/viewer_window/viewer_surface.h"
#include "diagnostics/log.h"
#include "entries/entry_icons.h"
#include "entries/paths.h"
#include "platform/open_default.h"
#include "text/lang.h"
#include "pdf/pdf_thumbnail.h"
#include "viewers/viewer_dlls.h"
#include "pdf_viewer/pdf_viewer.h"
#include "video_player/video_player.h"
#include "viewers/image_viewer.h"
#include "viewers/viewer_kind.h"

namespace quillmoor {

namespace {

const char* kind_debug_name(ViewerKind kind) {
  switch (kind) {
    case ViewerKind::Image: return "Image";
    case ViewerKind::Pdf: return "Pdf";
    case ViewerKind::Video: return "Video";
  }
  return "?";
}

ImageViewerServices image_services(const std::shared_ptr<GuiContext>& ctx,
                                   std::shared_ptr<ViewerTextures>& textures) {
  if (!textures) textures = gl_viewer_textures();
  std::weak_ptr<GuiContext> weak = ctx;
  ImageViewerServices s;
  s.textures = textures;
  s.first_view_side = kViewerInnerWidth;
  s.reports_presents = true;  // the viewer host tells each frame it shows
  s.repaint = [weak] {
    if (auto c = weak.lock()) c->request_repaint();
  };
  // The animation's next frame and the loading text's polls change the
  // viewer's window only.
  s.repaint_after = [weak](std::chrono::nanoseconds delay) {
    if (auto c = weak.lock())
      c->request_other_windows_repaint_after(std::max(std::chrono::ceil<std::chrono::milliseconds>(delay),
                                                      std::chrono::milliseconds(0)));
  };
  return s;
}

}  // namespace

ThumbnailRenderers app_thumbnail_renderers() {
  ThumbnailRenderers r;
  r.pdf = [](const fs::path& path, uint32_t size) -> std::optional<ThumbnailPicture> {
    const std::optional<fs::path> library = locate_viewer_dlls("libpdfium.so");
    if (!library) return std::nullopt;
    // `size` wide, the height following the page (tall pages up to 4 sizes).
    auto page = render_pdf_first_page(*library, path, size, size * 4);
    if (!page) return std::nullopt;
    return ThumbnailPicture{page->width, page->height, std::move(page->rgba)};
  };
  return r;
}

namespace {

PdfViewerServices pdf_services(const std::shared_ptr<GuiContext>& ctx, std::shared_ptr<ViewerTextures>& textures) {
  if (!textures) textures = gl_viewer_textures();
  std::weak_ptr<GuiContext> weak = ctx;
  PdfViewerServices s;
  s.textures = textures;
  s.repaint = [weak] {
    if (auto c = weak.lock()) c->request_repaint();
  };
  return s;
}

}  // namespace

std::optional<EarlyDecode> start_early_view_decode(const std::optional<fs::path>& view_file) {
  if (!view_file || viewer_kind_for_extension(file_name_extension(*view_file)) != ViewerKind::Image)
    return std::nullopt;
  // The texture limit is not known before the graphics start: the largest
  // one, which software and most hardware drivers report; a viewer with
  // another limit decodes again.
  return start_early_decode(*view_file, viewer_texture_limit(16384), kViewerInnerWidth);
}

bool AppState::open_in_viewer(const fs::path& path, bool siblings) {
  const std::optional<ViewerKind> kind = viewer_kind_for_extension(file_name_extension(path));
  // Without a window system (headless) every kind keeps its fallback (the
  // quick preview, the default program).
  if (!kind || !viewers || !viewers->can_show(*kind)) return false;
  log_write(LogLevel::Info, std::string("Visionneuse ") + kind_debug_name(*kind) + " : " + utf8_lossy(path_text(path)),
            true);
  viewers->list().open(*kind, [&]() -> std::unique_ptr<ViewerContent> {
    switch (*kind) {
      case ViewerKind::Image: {
        ImageViewerServices services = image_services(ctx, viewer_textures);
        services.early_decode = std::exchange(early_view_decode, std::nullopt);
        return ImageViewer::open(path, siblings, std::move(services));
      }
      case ViewerKind::Video: return VideoPlayer::open(path, repaint_requester(), siblings);
      // PDF documents and comic archives: the viewer picks its engine by the file.
      case ViewerKind::Pdf: return PdfViewer::open(path, siblings, pdf_services(ctx, viewer_textures));
      default: return nullptr;  // a kind plugs in here with its body (can_show above)
    }
  });
  return true;
}

void AppState::ask_viewer_convert_folder(uint64_t viewport) {
  // The answer goes to the window that asked, found again by its id: others
  // may have closed meanwhile.
  system_dialogs.start("convert-folder-viewer-" + std::to_string(viewport),
                       folder_picker_argv(convert_folder_picker_title(), {}),
                       [this, viewport](std::optional<std::string> answer) {
                         auto chosen = chosen_path(answer);
                         if (!chosen || !viewers) return;
                         for (ViewerWindow& w : viewers->list().windows())
                           if (w.viewport_id == viewport && w.convert_dialog)
                             w.convert_dialog->settings.folder_text = chosen->native();
                       });
}

bool AppState::draw_viewer_windows() {
  if (!viewers || viewers->list().windows().empty()) return false;
  ViewerFrameRequests requests = viewers->draw({config.theme, config.font_size, config.scale});
  const bool for_main = !requests.browse_folder.empty() || !requests.conversions.empty() ||
                        !requests.actions.empty() || !requests.close_list.empty();
  // The information panel, a dialog or a list that just appeared shows only
  // in the next frame, which no event may bring.
  if (requests.another_frame && ctx) ctx->request_repaint();
  for (size_t index : requests.browse_folder)
    if (index < viewers->list().windows().size()) ask_viewer_convert_folder(viewers->list().windows()[index].viewport_id);
  for (ConvertRequest& request : requests.conversions) {
    convert_options = request.settings;
    start_convert_job(std::move(request.paths), std::move(request.options));
  }
  for (auto& [index, action] : requests.actions) handle_viewer_action(index, std::move(action), requests.close_list);
  viewers->close(std::move(requests.close_list));
  return for_main;
}

void AppState::update_other_windows(GuiContext&) {
  // What a viewer asked of the application shows in the main window too.
  if (draw_viewer_windows() && ctx) ctx->request_repaint();
}

void AppState::handle_viewer_action(size_t index, ViewerAction action, std::vector<size_t>& close_list) {
  if (!viewers) return;
  ViewerWindows::Effect effect = viewers->list().handle(index, std::move(action), close_list);
  using Kind = ViewerWindows::Effect::Kind;
  switch (effect.kind) {
    case Kind::None: break;
    case Kind::SetFullscreen: viewers->set_fullscreen(effect.index, effect.on); break;
    case Kind::OpenWithDefault:
      if (auto opened = open_with_default_program(effect.path); !opened)
        report_error(tr("Cannot open", "Ouverture impossible"), opened.error());
      break;
    case Kind::Status: set_status(std::move(effect.text)); break;
    case Kind::Convert:
      if (effect.index < viewers->list().windows().size() && !effect.paths.empty())
        viewers->list().windows()[effect.index].convert_dialog =
            convert_dialog_state(std::move(effect.paths), convert_options, other_pane_local_folder());
      break;
  }
}

bool AppState::route_event(const SDL_Event& ev) { return viewers && viewers->route_event(ev); }

}  // namespace quillmoor
