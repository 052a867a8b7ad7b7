/*
 * Opens a document through a PDF or comic engine and turns its asynchronous replies into pages,
 * textures and matches. start_engine gives the opening a fresh doc_id, and drain_replies drops
 * replies carrying another one, so a late answer cannot touch the next document. Layout is not
 * stored: page_tops derives it from page_sizes and zoom whenever it is needed. Navigation, zoom
 * and search write a target into scroll_request, which take_scroll_request later clamps and hands
 * out, while update_current_page takes in the offset actually reached. render_pass asks for pages
 * at the current zoom and accept_rendered swaps the results in.
 */
#include "pdf_viewer/pdf_viewer.h"

#include <algorithm>
#include <cmath>

#include "comic/comic_loader.h"
#include "diagnostics/log.h"
#include "entries/entry_icons.h"
#include "entries/paths.h"
#include "text/lang.h"
#include "viewers/sibling_files.h"
#include "viewers/viewer_dlls.h"
#include "viewers/viewer_kind.h"
#include "text/trim.h"

namespace quillmoor {

namespace {

constexpr const char* kEngineLibrary = "libpdfium.so";

float clamp_zoom(float z) { return std::clamp(z, kPdfMinZoom, kPdfMaxZoom); }

}  // namespace

// Each constructor fills one of the two pointers and leaves the other null; is_comic, send and
// replies choose their target by that.
ViewerEngine::ViewerEngine(std::unique_ptr<PdfEngine> pdfium) : pdfium_(std::move(pdfium)) {}
ViewerEngine::ViewerEngine(std::unique_ptr<ComicLoader> comic) : comic_(std::move(comic)) {}
// Defined here because the header only forward-declares ComicLoader, and destroying its unique_ptr
// needs the complete type.
ViewerEngine::~ViewerEngine() = default;

void ViewerEngine::send(PdfRequest request) {
  if (comic_)
    comic_->send(std::move(request));
  else
    pdfium_->send(std::move(request));
}

quillops::Receiver<PdfReply>& ViewerEngine::replies() { return comic_ ? comic_->replies() : pdfium_->replies(); }

bool ViewerEngine::worker_finished() const { return pdfium_ && pdfium_->worker_finished(); }

// The constructor is private, hence the plain new. The sibling list may be skipped or come back
// empty, so the path itself is then the only document, and next and previous simply reopen it. The
// opened file is found in the list by comparing path_key values rather than the paths themselves.
std::unique_ptr<PdfViewer> PdfViewer::open(const std::filesystem::path& path, bool with_siblings,
                                           PdfViewerServices services) {
  std::unique_ptr<PdfViewer> v(new PdfViewer(std::move(services)));
  if (with_siblings) v->documents = list_sibling_files(path, ViewerKind::Pdf);
  if (v->documents.empty()) v->documents = {path};
  const std::string key = path_key(path);
  for (size_t i = 0; i < v->documents.size(); ++i)
    if (path_key(v->documents[i]) == key) {
      v->document_index = i;
      break;
    }
  v->start_engine(std::nullopt);
  return v;
}

PdfViewer::~PdfViewer() {
  clear_textures();
  engine.reset();  // joins the worker, frees the process-wide flag
}

// An empty path stands for an index outside the list.
std::filesystem::path PdfViewer::current_file() const {
  return document_index < documents.size() ? documents[document_index] : std::filesystem::path();
}

uint32_t PdfViewer::max_texture_side() const {
  return services_.textures ? std::max<uint32_t>(1, services_.textures->max_texture_side()) : 16384;
}


// Without an engine, as after a failed start, the request is dropped silently.
void PdfViewer::send(PdfRequest r) {
  if (engine) engine->send(std::move(r));
}

// The map holds the handles needed for the release, so they go back to the service before the map
// is emptied.
void PdfViewer::clear_textures() {
  if (services_.textures)
    for (auto& [page, t] : textures) services_.textures->release(t.texture);
  textures.clear();
}

// Opens the current document, with a password on a retry. A running engine of the right kind is
// reused; otherwise one is started. Everything belonging to the previous opening is reset before
// the Open request goes out, because its replies will fill the same fields.
void PdfViewer::start_engine(std::optional<std::string> password) {
  // Clearing page_sizes also turns off everything that needs pages: page_tops comes back empty and
  // apply_keys then answers only to close.
  auto fail = [&](const std::string& text) {
    log_write(LogLevel::Warn, "Lecteur PDF : " + text, true);
    state = pdf_state::Failed{text};
    clear_textures();
    pending_renders.clear();
    page_sizes.clear();
    matches.clear();
  };
  const bool comic_wanted = is_comic_extension(file_name_extension(current_file()));
  // An engine of the other kind goes first (the PDF worker's frees the
  // process-wide flag).
  if (engine && engine->is_comic() != comic_wanted) engine.reset();
  if (!engine) {
    // Raised before anything can fail, so that even a failed start no longer matches
    // searched_doc_id and the old search status disappears.
    ++doc_id;
    if (comic_wanted) {
      auto started = start_comic_loader(services_.repaint);
      if (!started) return fail(started.error());
      engine = std::make_unique<ViewerEngine>(std::move(*started));
    } else {
      std::optional<std::filesystem::path> library =
          services_.locate_library ? services_.locate_library() : locate_viewer_dlls(kEngineLibrary);
      if (!library)
        return fail(tr("libpdfium.so was not found next to Quillmoor (reinstall the Full edition).",
                       "libpdfium.so est introuvable a cote de Quillmoor (reinstaller l'edition Full)."));
      auto started = pdfium_worker_start(*library, services_.repaint);
      if (!started) return fail(started.error());
      engine = std::make_unique<ViewerEngine>(std::move(*started));
    }
  }
  if (doc_id != 0) send(pdf_request::Close{doc_id});
  // From here on, replies still queued for the closed opening carry an older id and are skipped by
  // drain_replies.
  ++doc_id;
  // Remembered so that a further request for a password can be shown as a wrong password rather
  // than a first prompt.
  password_given = password.has_value();
  state = pdf_state::Opening{};
  page_sizes.clear();
  notice.reset();
  clear_textures();
  pending_renders.clear();
  matches.clear();
  current_match = 0;
  search_pending = false;  // its answer, for the closed opening, is dropped
  current_page = 0;
  page_input = "1";
  scroll_request = 0.0f;
  zoom_mode = comic_wanted ? ZoomMode::FitPage : ZoomMode::FitWidth;
  send(pdf_request::Open{current_file(), std::move(password), doc_id});
}

PdfDrainResult PdfViewer::drain_replies(uint32_t max_texture_side) {
  PdfDrainResult out;
  if (!engine) return out;
  // Only an opening still in progress is failed here; a document already Ready keeps its state.
  // The check precedes the queue, so an answer to this opening still waiting there replaces the
  // failure.
  if (engine->worker_finished() && std::holds_alternative<pdf_state::Opening>(state))
    state = pdf_state::Failed{tr("The PDF engine stopped.", "Le moteur PDF s'est arrete.")};
  for (;;) {
    auto got = engine->replies().try_recv();
    if (!got) break;
    PdfReply& reply = *got.value;
    if (pdf_reply_doc_id(reply) != doc_id) continue;
    if (auto* o = std::get_if<pdf_reply::Opened>(&reply)) {
      log_write(LogLevel::Info,
                "Lecteur PDF : " + path_text(current_file()) + " ouvert (" + std::to_string(o->page_sizes.size()) +
                    " pages)",
                true);
      page_sizes = std::move(o->page_sizes);
      title = std::move(o->title);
      notice = std::move(o->notice);
      if (page_sizes.empty())
        state = pdf_state::Failed{tr("Document has no page.", "Document sans page.")};
      else
        state = pdf_state::Ready{};
    } else if (auto* f = std::get_if<pdf_reply::OpenFailed>(&reply)) {
      if (f->needs_password) {
        // The second field is wrong_password: true when this opening was already sent with one.
        state = pdf_state::NeedsPassword{std::string(), password_given};
      } else {
        log_write(LogLevel::Warn, "Lecteur PDF " + path_text(current_file()) + " : " + f->message, true);
        state = pdf_state::Failed{f->message};
      }
    } else if (auto* r = std::get_if<pdf_reply::Rendered>(&reply)) {
      accept_rendered(*r, max_texture_side);
    } else if (auto* rf = std::get_if<pdf_reply::RenderFailed>(&reply)) {
      // A failed render is only logged; a texture the page already has stays in place.
      log_write(LogLevel::Warn,
                "Lecteur PDF : rendu de la page " + std::to_string(rf->page + 1) + " impossible (demande " +
                    std::to_string(rf->serial) + ")",
                true);
    } else if (auto* s = std::get_if<pdf_reply::SearchResults>(&reply)) {
      // Only the answer to the newest search counts; results of a query that has since been
      // replaced are skipped.
      if (s->serial != search_serial) continue;
      search_pending = false;
      matches = std::move(s->matches);
      current_match = 0;
      scroll_to_match();
    } else if (auto* t = std::get_if<pdf_reply::PageText>(&reply)) {
      // Page indexes start at 0 in the protocol and at 1 in what the user reads.
      const std::string n = std::to_string(t->page + 1);
      out.clipboard = std::move(t->text);
      out.action = viewer_action::Status{english() ? "Page " + n + " text copied." : "Texte de la page " + n + " copie."};
    }
  }
  return out;
}

// Takes the pixels out of the reply, so the caller must not use them afterwards.
void PdfViewer::accept_rendered(pdf_reply::Rendered& r, uint32_t max_texture_side) {
  if (r.doc_id != doc_id) return;
  auto it = textures.find(r.page);
  // Serials grow with each request, so a texture with a higher serial came from a later request,
  // and this late picture must not replace it.
  if (it != textures.end() && it->second.serial > r.serial) return;
  // The buffer must hold exactly four bytes per pixel: 100 x 50 needs 20000. Empty or oversized
  // pictures are refused before the upload.
  if (r.width == 0 || r.height == 0 || r.width > max_texture_side || r.height > max_texture_side ||
      r.pixels.size() != r.width * r.height * 4)
    return;
  if (!services_.textures) return;
  PendingFrame frame;
  frame.rgba = std::move(r.pixels);
  frame.width = static_cast<uint32_t>(r.width);
  frame.height = static_cast<uint32_t>(r.height);
  frame.mipmaps = false;  // linear filtering, edges clamped, no smaller levels
  const uint64_t tex =
      services_.textures->upload(frame, "pdf-" + std::to_string(doc_id) + "-" + std::to_string(r.page));
  // The old handle is released only after the new upload, and before the map entry that holds it
  // is overwritten.
  if (it != textures.end()) services_.textures->release(it->second.texture);
  textures[r.page] = PageTexture{tex, r.scale, r.serial};
}

// Stacks the pages from top to bottom at the current zoom; margins and gaps do not scale. Two
// pages 800 high at zoom 1 start at 16 and 828 (16 + 800 + 12), and the total is 1644.
PdfPageTops PdfViewer::page_tops() const {
  PdfPageTops out;
  if (page_sizes.empty()) return out;
  float top = kPdfTopMargin;
  for (size_t i = 0; i < page_sizes.size(); ++i) {
    out.tops.push_back(top);
    const float bottom = top + page_sizes[i][1] * zoom;
    if (i + 1 < page_sizes.size())
      top = bottom + kPdfPageGap;
    else
      out.total = bottom + kPdfBottomMargin;
  }
  return out;
}

// The floor of 50 keeps the fitted zoom positive when the window is tiny or not yet measured.
float PdfViewer::fit_width() const { return std::max(viewport_width - 46, 50.0f); }
float PdfViewer::fit_height() const { return std::max(viewport_height - 32, 50.0f); }
float PdfViewer::widest_page() const {
  // Starting at 1 keeps the divisor above zero for an empty list or pages of zero width.
  float widest = 1;
  for (const auto& s : page_sizes) widest = std::max(widest, s[0]);
  return widest;
}

void PdfViewer::refit(float w, float h) {
  // Changes of half a unit or less are ignored, so tiny layout jitter does not recompute the zoom.
  if (std::hypot(w - viewport_width, h - viewport_height) <= 0.5f) return;
  viewport_width = w;
  viewport_height = h;
  // The size is already recorded at this point, so set_zoom can use it even if no page is known
  // yet.
  if (!(w > 0) || page_sizes.empty()) return;
  const size_t p = std::min<uint64_t>(current_page, page_sizes.size() - 1);
  switch (zoom_mode) {
    case ZoomMode::FitWidth: zoom = fit_width() / widest_page(); break;
    case ZoomMode::FitPage:
      // The smaller ratio wins so that the whole page fits: a 500 x 1000 page in a 600 x 800 fit
      // area gives min(1.2, 0.8) = 0.8.
      zoom = std::min(fit_width() / std::max(page_sizes[p][0], 1.0f), fit_height() / std::max(page_sizes[p][1], 1.0f));
      break;
    case ZoomMode::Custom: break;
  }
  zoom = clamp_zoom(zoom);
}

// Changes the zoom while keeping the same spot of the current page at the top of the view. In the
// two fit modes the factor only counts while the viewport or the pages are unknown.
void PdfViewer::set_zoom(float factor, ZoomMode mode) {
  PdfPageTops before = page_tops();
  const size_t p = page_sizes.empty() ? 0 : std::min<uint64_t>(current_page, page_sizes.size() - 1);
  // Distance from the page's top in unzoomed units, taken before zoom changes. On the first page,
  // scroll 116 at zoom 1 gives 100; at zoom 2 the request becomes 100 * 2 + 16 = 216.
  const float offset = p < before.tops.size() ? (scroll_y - before.tops[p]) / zoom : 0;
  zoom_mode = mode;
  zoom = clamp_zoom(factor);
  if (viewport_width > 0 && !page_sizes.empty()) {
    switch (mode) {
      case ZoomMode::FitWidth: zoom = fit_width() / std::max(1.0f, widest_page()); break;
      case ZoomMode::FitPage:
        zoom = std::min(fit_width() / std::max(page_sizes[p][0], 1.0f),
                        fit_height() / std::max(page_sizes[p][1], 1.0f));
        break;
      case ZoomMode::Custom: break;
    }
    zoom = clamp_zoom(zoom);
  }
  const PdfPageTops after = page_tops();
  if (p < after.tops.size()) scroll_request = offset * zoom + after.tops[p];
}

void PdfViewer::scroll_to_match() {
  if (current_match >= matches.size()) return;
  const PdfMatch& m = matches[current_match];
  const PdfPageTops tops = page_tops();
  if (m.page >= tops.tops.size()) return;
  float y = tops.tops[m.page];
  if (!m.rects.empty() && m.page < page_sizes.size()) {
    const PdfMatchRect& r = m.rects.front();
    // Match rectangles measure upwards from the page's bottom while scrolling measures downwards,
    // so the upper edge is subtracted from the page height. With height 800, edge 700, zoom 1 and
    // page top 16, y is 116.
    y = tops.tops[m.page] + (page_sizes[m.page][1] - std::max(r.top, r.bottom)) * zoom;
  }
  // Places the match 30 % down the view, leaving some context above it.
  scroll_request = std::max(y - 0.3f * viewport_height, 0.0f);
}

void PdfViewer::next_match() {
  if (matches.empty()) return;
  current_match = (current_match + 1) % matches.size();
  scroll_to_match();
}

void PdfViewer::previous_match() {
  if (matches.empty()) return;
  // Adding size - 1 instead of subtracting 1 avoids unsigned wraparound: from 0 of 5 matches, (0 +
  // 4) % 5 gives 4, the last one.
  current_match = (current_match + matches.size() - 1) % matches.size();
  scroll_to_match();
}

void PdfViewer::go_to_page(int64_t page) {
  const PdfPageTops tops = page_tops();
  if (tops.tops.empty()) return;
  // Out-of-range pages land on the nearest end, so callers may pass the current page plus one
  // without checking.
  const size_t i = static_cast<size_t>(std::clamp<int64_t>(page, 0, static_cast<int64_t>(tops.tops.size()) - 1));
  scroll_request = std::max(tops.tops[i] - 16, 0.0f);
}

bool PdfViewer::query_unchanged() const {
  return last_query && *last_query == std::string(trim_white_space(search_text));
}

std::optional<ViewerAction> PdfViewer::apply_keys(const PdfViewerKeys& k) {
  std::optional<ViewerAction> action;
  if (k.close) action = viewer_action::Close{};
  if (page_sizes.empty()) return action;
  const int64_t cur = static_cast<int64_t>(current_page);
  // Several keys in one frame are applied in this order, and a later scroll request overwrites an
  // earlier one.
  if (k.next_page) go_to_page(cur + 1);
  if (k.previous_page) go_to_page(std::max<int64_t>(cur, 1) - 1);
  if (k.first_page) go_to_page(0);
  if (k.last_page) go_to_page(static_cast<int64_t>(page_sizes.size()) - 1);
  if (k.zoom_in) set_zoom(zoom * 1.2f, ZoomMode::Custom);
  if (k.zoom_out) set_zoom(zoom / 1.2f, ZoomMode::Custom);
  if (k.fit_width) set_zoom(zoom, ZoomMode::FitWidth);
  if (k.fit_page) set_zoom(zoom, ZoomMode::FitPage);
  if (k.find && !comic()) focus_search = true;  // a comic archive has no search field
  if (k.next_match) next_match();
  if (k.previous_match) previous_match();
  return action;
}

// Moves by 90 % of the height so that a tenth of the old view stays visible. The lower end is not
// checked here; take_scroll_request does that.
void PdfViewer::apply_scroll_keys(bool screen_down, bool screen_up, float h) {
  if (screen_down) scroll_request = scroll_y + 0.9f * h;
  if (screen_up) scroll_request = std::max(scroll_y - 0.9f * h, 0.0f);
}

std::optional<float> PdfViewer::take_scroll_request(float h) {
  if (!scroll_request) return std::nullopt;
  const float total = page_tops().total;
  // A document shorter than the view has an upper bound of 0 and therefore stays at the top.
  const float v = std::clamp(*scroll_request, 0.0f, std::max(total - h, 0.0f));
  scroll_request.reset();
  return v;
}

void PdfViewer::update_current_page(float new_scroll_y, float h) {
  scroll_y = new_scroll_y;
  const PdfPageTops tops = page_tops();
  // The current page is the last one whose top lies at or above this line, 30 % down the view.
  const float probe = scroll_y + 0.3f * h;
  uint64_t page = 0;
  for (size_t i = 0; i < tops.tops.size(); ++i)
    if (tops.tops[i] <= probe) page = i;
  if (!page_sizes.empty()) page = std::min<uint64_t>(page, page_sizes.size() - 1);
  // At the end of a scrolled document the last page is the one read, even
  // when it is too short for its top to pass the probe (it could never be
  // current, and the page field would never show the last page).
  if (!page_sizes.empty() && tops.total > h && scroll_y >= tops.total - h - 0.5f) page = page_sizes.size() - 1;
  current_page = page;
}

void PdfViewer::render_pass(const std::vector<uint64_t>& visible, float pixels_per_point, uint32_t max_texture_side) {
  if (visible.empty()) return;
  const uint64_t first = visible.front(), last = visible.back();
  // One page on either side of the visible ones is rendered ahead, so short scrolls find it ready.
  const uint64_t from = first > 0 ? first - 1 : 0;
  const uint64_t to = last + 1 < page_sizes.size() ? last + 1 : last;
  for (uint64_t p = from; p <= to && p < page_sizes.size(); ++p) {
    const float wanted = zoom * pixels_per_point;
    const float longest = std::max({page_sizes[p][0], page_sizes[p][1], 1.0f});
    // Capped so the page's longest side fits a texture: 1000 units with a limit of 4096 allow a
    // scale of at most 4.096.
    const float scale = std::min(wanted, static_cast<float>(max_texture_side) / longest);
    // A texture within 8 % of the wanted scale is kept, which spares a render for each small zoom
    // step: 1.0 serves 1.05, but not 1.2.
    if (auto t = textures.find(p); t != textures.end() && std::abs(t->second.scale / scale - 1) <= 0.08f) continue;
    // The same tolerance applies to what was already requested; without it each frame would ask
    // again until the reply arrived.
    if (auto r = pending_renders.find(p); r != pending_renders.end() && std::abs(r->second / scale - 1) <= 0.08f)
      continue;
    if (!engine) continue;
    ++render_serial;
    send(pdf_request::Render{doc_id, p, render_serial, scale});
    pending_renders[p] = scale;
  }
  // Textures survive three pages beyond the visible range, wider than the one page rendered ahead,
  // so small scrolls back and forth do not drop and redo them. With 10 and 11 visible, 9 to 12 are
  // rendered and 7 to 14 kept.
  const uint64_t lo = first < 3 ? 0 : first - 3, hi = last + 3;
  for (auto it = textures.begin(); it != textures.end();) {
    if (it->first < lo || it->first > hi) {
      if (services_.textures) services_.textures->release(it->second.texture);
      it = textures.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(pending_renders, [&](const auto& e) { return e.first < lo || e.first > hi; });
}

void PdfViewer::submit_search(bool shift) {
  if (shift) {
    previous_match();
    return;
  }
  // Enter on an unchanged query that has results steps to the next match; otherwise a new search
  // starts.
  if (!matches.empty() && search_serial != 0 && !search_pending && query_unchanged()) {
    next_match();
    return;
  }
  const std::string q(trim_white_space(search_text));
  matches.clear();
  current_match = 0;
  if (q.empty()) return;
  last_query = q;
  if (!engine) return;
  // The new serial makes drain_replies ignore answers to earlier searches.
  ++search_serial;
  search_pending = true;
  searched_doc_id = doc_id;
  send(pdf_request::Search{q, doc_id, search_serial});
}

void PdfViewer::send_page_text() { send(pdf_request::PageText{doc_id, current_page}); }

void PdfViewer::start_print() { print_runs.push_back(PrintRun::start(current_file(), services_.repaint)); }

// Hands out one finished run per call; others wait for later calls. Returning right after the
// erase means the invalidated iterator is not used again.
std::optional<std::string> PdfViewer::take_print_status() {
  for (auto it = print_runs.begin(); it != print_runs.end(); ++it)
    if (std::optional<std::string> status = it->status()) {
      print_runs.erase(it);
      return status;
    }
  return std::nullopt;
}

void PdfViewer::submit_page_input() {
  const std::optional<uint64_t> n = parse_page_number(page_input);
  // The field counts from 1 and go_to_page from 0; checking for at least 1 first keeps the
  // subtraction from wrapping.
  if (n && *n >= 1 && *n <= page_sizes.size()) go_to_page(static_cast<int64_t>(*n - 1));
}

void PdfViewer::next_document() {
  if (documents.empty()) return;
  // Wraps from the last document to the first; the new one opens without the previous password.
  document_index = (document_index + 1) % documents.size();
  start_engine(std::nullopt);
}

void PdfViewer::previous_document() {
  if (documents.empty()) return;
  document_index = (document_index + documents.size() - 1) % documents.size();
  start_engine(std::nullopt);
}

std::optional<uint64_t> parse_page_number(std::string_view text) {
  std::string_view t = trim_white_space(text);
  // Only one sign is removed, and after trimming, so "++3" and "+ 3" still fail in the digit loop.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, since v * 10 + d would otherwise wrap silently to a small,
    // valid-looking number.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::string pdf_search_status(const PdfViewer& v) {
  if (v.search_pending) return tr("searching...", "recherche...");
  // Results show only for the opening they were searched in, so switching documents hides them at
  // once.
  if (!trim_white_space(v.search_text).empty() && v.search_serial != 0 && v.searched_doc_id == v.doc_id) {
    if (v.matches.empty()) return tr("no match", "aucun resultat");
    return std::to_string(v.current_match + 1) + " / " + std::to_string(v.matches.size());
  }
  return {};
}

}  // namespace quillmoor
