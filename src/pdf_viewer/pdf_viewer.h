// The state behind a PDF viewer window: the document list of the folder, the
// engine, zoom and scroll, page textures, search and the page field. It
// talks to the engine only through requests and replies; the window layer
// draws from it and calls the operations below.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pdf/pdf_engine.h"
#include "pdf/pdf_print.h"
#include "pdf/pdf_protocol.h"
#include "viewers/image_viewer.h"
#include "viewers/viewer_content.h"
#include "viewers/viewer_windows.h"

namespace quillmoor {

enum class ZoomMode : uint8_t { FitWidth = 0, FitPage = 1, Custom = 2 };

namespace pdf_state {
struct Opening {};
struct NeedsPassword {
  std::string password;
  bool wrong_password = false;
};
struct Ready {};
struct Failed {
  std::string message;
};
}  // namespace pdf_state
using PdfViewState = std::variant<pdf_state::Opening, pdf_state::NeedsPassword, pdf_state::Ready, pdf_state::Failed>;

struct PageTexture {
  uint64_t texture = 0;
  float scale = 0;
  uint64_t serial = 0;
};

struct PdfPageTops {
  std::vector<float> tops;
  float total = 20;
};

// What a viewer needs of its surroundings.
struct PdfViewerServices {
  std::shared_ptr<ViewerTextures> textures;
  PdfRepaint repaint;  // any thread
  // Where the engine library is; empty: beside the executable.
  std::function<std::optional<std::filesystem::path>()> locate_library;
};

// The frame's key flags (see pdf_viewer_keys.h).
struct PdfViewerKeys {
  bool close = false, next_page = false, previous_page = false, first_page = false, last_page = false;
  bool zoom_in = false, zoom_out = false, fit_width = false, fit_page = false, find = false;
  bool next_match = false, previous_match = false;
};

// What draining the replies asks of the window layer.
struct PdfDrainResult {
  std::optional<std::string> clipboard;
  std::optional<ViewerAction> action;
};

class ComicLoader;

// The engine that serves the viewer: the PDF worker, or the comic loader
// for comic archives. Both answer the same requests.
class ViewerEngine {
 public:
  explicit ViewerEngine(std::unique_ptr<PdfEngine> pdfium);
  explicit ViewerEngine(std::unique_ptr<ComicLoader> comic);
  ~ViewerEngine();
  ViewerEngine(const ViewerEngine&) = delete;
  ViewerEngine& operator=(const ViewerEngine&) = delete;

  bool is_comic() const { return comic_ != nullptr; }
  void send(PdfRequest request);
  quillops::Receiver<PdfReply>& replies();
  // The comic loader is never reported as stopped.
  bool worker_finished() const;

 private:
  std::unique_ptr<PdfEngine> pdfium_;
  std::unique_ptr<ComicLoader> comic_;
};

inline constexpr float kPdfMinZoom = 0.05f, kPdfMaxZoom = 16.0f;
inline constexpr float kPdfTopMargin = 16, kPdfPageGap = 12, kPdfBottomMargin = 16;

class PdfViewer final : public ViewerContent {
 public:
  static std::unique_ptr<PdfViewer> open(const std::filesystem::path& path, bool with_siblings,
                                         PdfViewerServices services);
  ~PdfViewer() override;

  ViewerKind kind() const override { return ViewerKind::Pdf; }
  std::filesystem::path current_file() const override;

  void start_engine(std::optional<std::string> password);

  // The frame's replies, oldest first; replies of other documents dropped.
  PdfDrainResult drain_replies(uint32_t max_texture_side);
  // A Rendered reply becomes the page's texture unless it is stale or unfit.
  void accept_rendered(pdf_reply::Rendered& r, uint32_t max_texture_side);

  PdfPageTops page_tops() const;
  void set_zoom(float factor, ZoomMode mode);
  void scroll_to_match();
  void next_match();
  void previous_match();
  void go_to_page(int64_t page);
  bool query_unchanged() const;
  size_t page_count() const { return page_sizes.size(); }
  bool ready() const { return std::holds_alternative<pdf_state::Ready>(state); }

  // Keys of the table; Close comes back as the action.
  std::optional<ViewerAction> apply_keys(const PdfViewerKeys& keys);
  // Screen keys over a page area `h` high; screen up wins.
  void apply_scroll_keys(bool screen_down, bool screen_up, float h);
  // The page area is w x h: re-fit when its size changed.
  void refit(float w, float h);
  // After the scroll area: the offset it ended at and the page at 30 %.
  void update_current_page(float new_scroll_y, float h);
  // The pending scroll request, taken out and kept within 0..total - h.
  std::optional<float> take_scroll_request(float h);
  // The render pass over the visible pages, then the trimming.
  void render_pass(const std::vector<uint64_t>& visible, float pixels_per_point, uint32_t max_texture_side);

  // The search field's Enter (Shift for the previous match).
  void submit_search(bool shift);
  void send_page_text();
  // The page field lost focus: a page number goes there; anything else is ignored.
  void submit_page_input();
  void next_document();
  void previous_document();
  // Another frame soon (the window's layout settles over two frames).
  void request_repaint() const {
    if (services_.repaint) services_.repaint();
  }
  // The renderer's largest texture side (16384 without textures).
  uint32_t max_texture_side() const;

  std::unique_ptr<ViewerEngine> engine;
  // The running engine is the comic loader.
  bool comic() const { return engine && engine->is_comic(); }
  std::vector<std::filesystem::path> documents;
  size_t document_index = 0;
  uint64_t doc_id = 0;
  PdfViewState state = pdf_state::Opening{};
  std::vector<std::array<float, 2>> page_sizes;
  std::optional<std::string> title;
  // What the engine could not open of the document (a comic partly
  // unpacked, pages past the most shown), said above the pages.
  std::optional<std::string> notice;
  bool password_given = false;
  float zoom = 1.0f;
  ZoomMode zoom_mode = ZoomMode::FitWidth;
  float viewport_width = 0, viewport_height = 0;
  float scroll_y = 0;
  std::optional<float> scroll_request;
  uint64_t current_page = 0;
  std::string page_input = "1";
  std::map<uint64_t, PageTexture> textures;
  std::map<uint64_t, float> pending_renders;
  uint64_t render_serial = 0;
  std::string search_text;
  std::optional<std::string> last_query;
  uint64_t search_serial = 0;
  bool search_pending = false;
  // The opening (doc_id) the last search was sent for: a result, or "no
  // match", belongs to that opening only, not to the next document or to the
  // same one opened again with its password.
  uint64_t searched_doc_id = 0;
  std::vector<PdfMatch> matches;
  uint64_t current_match = 0;
  bool focus_search = false;
  // `lp` printing the document, once per click; each status shows once its
  // run ends.
  std::vector<PrintRun> print_runs;
  void start_print();
  // A finished print run's status text, once.
  std::optional<std::string> take_print_status();

 private:
  explicit PdfViewer(PdfViewerServices services) : services_(std::move(services)) {}
  void send(PdfRequest r);
  void clear_textures();
  float fit_width() const;
  float fit_height() const;
  float widest_page() const;

  PdfViewerServices services_;
};

// "+3", " 3 " give 3; "-1", "3a", "", "+" and values past 64 bits give nothing.
std::optional<uint64_t> parse_page_number(std::string_view text);

// The search status label: empty when none is shown.
std::string pdf_search_status(const PdfViewer& v);

}  // namespace quillmoor
