#include "pdf/pdf_worker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <span>

#include "pdf/pdf_file_read.h"
#include "platform/isolated_call.h"
#include "platform/memory_advice.h"
#include "text/utf8.h"

namespace quillmoor {

namespace {

constexpr float kDefaultWidth = 612, kDefaultHeight = 792;
constexpr uint64_t kMaxPageIndex = 2147483647;

struct PdfDocument {
  void* handle = nullptr;
  std::vector<uint8_t> bytes;  // the library reads the document from here
  std::vector<std::array<float, 2>> page_sizes;
};

struct PdfSearchJob {
  std::u16string query;  // without the terminating 0 unit; c_str() adds it
  std::vector<PdfMatch> matches;
  uint64_t doc_id = 0;
  uint64_t serial = 0;
  uint64_t next_page = 0;
  bool page_by_page = false;  // a batch of pages failed: find the page that did
};

// A piece of the library's pixels appended to the page's own buffer (its
// whole size reserved first): blue and red trade places, alpha becomes 255.
// Copied whole (no zero fill first), then turned in place a word at a time
// over plain pointers; the default cost model of -O2 leaves that loop
// scalar, four times slower.
[[gnu::optimize("vect-cost-model=dynamic")]] void append_opaque_rgba(std::vector<uint8_t>& pixels,
                                                                      std::span<const uint8_t> bgra) {
  const size_t at = pixels.size();
  // Advised before the first touch: a fresh block of several megabytes
  // otherwise faults in 4 KiB at a time.
  platform::prepare_large_buffer(pixels.data() + at, bgra.size());
  pixels.insert(pixels.end(), bgra.begin(), bgra.end());
  uint8_t* const data = pixels.data() + at;
  const size_t count = bgra.size() / 4;
  for (size_t i = 0; i < count; ++i) {
    uint32_t p;
    std::memcpy(&p, data + 4 * i, 4);
    p = (p & 0x0000FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu) | 0xFF000000u;
    std::memcpy(data + 4 * i, &p, 4);
  }
}

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    char32_t cp = decode_utf8_at(text, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// Unpaired surrogates become U+FFFD.
std::string from_utf16(const char16_t* units, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::string trim_white(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\n' || s[b] == '\r' || s[b] == '\f' || s[b] == '\v')) ++b;
  while (e > b &&
         (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\n' || s[e - 1] == '\r' || s[e - 1] == '\f' ||
          s[e - 1] == '\v'))
    --e;
  return s.substr(b, e - b);
}

std::string load_error_text(unsigned long code, bool with_password) {
  switch (code) {
    case 1: return "Erreur inconnue a l'ouverture du PDF.";
    case 2: return "Fichier introuvable ou illisible.";
    case 3: return "Ce fichier n'est pas un PDF valide ou il est endommage.";
    case 4: return with_password ? "Mot de passe incorrect." : "Ce document est protege par un mot de passe.";
    case 5: return "Schema de securite non pris en charge.";
    case 6: return "Page introuvable ou contenu invalide.";
    default: return "Impossible d'ouvrir le PDF.";
  }
}

class PdfWorker {
 public:
  PdfWorker(const PdfiumApi& api, const quillops::Sender<PdfReply>& replies, const PdfRepaint& repaint,
            const std::atomic<bool>* stop)
      : api_(api), replies_(replies), repaint_(repaint), stop_(stop) {}
  ~PdfWorker() {
    for (auto& [id, doc] : documents_) api_.FPDF_CloseDocument(doc.handle);
  }

  void run(quillops::Receiver<PdfRequest>& requests) {
    for (;;) {
      if (pending_.empty() && searches_.empty()) {
        std::optional<PdfRequest> r = requests.recv();
        if (!r) return;
        pending_.push_back(std::move(*r));
      }
      for (;;) {
        auto r = requests.try_recv();
        if (r) {
          pending_.push_back(std::move(*r.value));
          continue;
        }
        if (r.error == quillops::RecvError::Disconnected) return;
        break;
      }
      if (pending_.size() >= 2) coalesce_pdf_requests(pending_);
      if (!pending_.empty()) {
        PdfRequest next = std::move(pending_.front());
        pending_.pop_front();
        std::visit([&](auto& req) { execute(req); }, next);
      } else if (!searches_.empty()) {
        search_step();
      }
    }
  }

 private:
  void reply(PdfReply r) {
    replies_.send(std::move(r));
    if (repaint_) repaint_();
  }

  void drop_search_jobs_of(uint64_t id) {
    std::erase_if(searches_, [&](const PdfSearchJob& j) { return j.doc_id == id; });
  }

  void close_document(uint64_t id) {
    drop_search_jobs_of(id);
    auto it = documents_.find(id);
    if (it == documents_.end()) return;
    api_.FPDF_CloseDocument(it->second.handle);
    documents_.erase(it);
  }

  void execute(pdf_request::Open& req) {
    close_document(req.doc_id);
    auto fail = [&](std::string message, bool needs_password) {
      reply(pdf_reply::OpenFailed{std::move(message), req.doc_id, needs_password});
    };
    std::expected<std::vector<uint8_t>, std::string> bytes = read_pdf_file(req.path);
    if (!bytes) return fail(bytes.error(), false);
    if (bytes->empty()) return fail("Le fichier est vide.", false);
    std::string password;
    if (req.password) {
      if (req.password->find('\0') != std::string::npos) return fail("Mot de passe invalide.", true);
      password = *req.password;
    }
    const char* pw = req.password ? password.c_str() : nullptr;
    // The library first reads the document in a copy of the process, within
    // the bounds of a page: a file whose cross-reference table must be rebuilt
    // for an absurd object number costs the copy, never the program. What the
    // copy did within them, the program then does again for itself.
    auto probed = platform::run_isolated_within([&] { return std::to_string(probe_document(*bytes, pw)); },
                                                limits(kPdfPageBounds));
    if (!probed || *probed != "0") {
      std::fill(password.begin(), password.end(), '\0');
      if (!probed)
        return fail(probed.error() == platform::IsolatedFailure::System
                        ? load_error_text(0, false)
                        : "Le document demande trop de temps ou de memoire pour s'ouvrir.",
                    false);
      const unsigned long code = std::strtoul(probed->c_str(), nullptr, 10);
      return fail(load_error_text(code, req.password.has_value()), code == 4);
    }
    void* handle = api_.FPDF_LoadMemDocument64(bytes->data(), bytes->size(), pw);
    // The typed password is not kept past the call.
    std::fill(password.begin(), password.end(), '\0');
    if (!handle) {
      const unsigned long code = api_.FPDF_GetLastError();
      return fail(load_error_text(code, req.password.has_value()), code == 4);
    }
    PdfDocument doc;
    doc.handle = handle;
    doc.bytes = std::move(*bytes);
    const int count = std::max(api_.FPDF_GetPageCount(handle), 0);
    doc.page_sizes.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      FpdfSizeF size{0, 0};
      const bool ok = api_.FPDF_GetPageSizeByIndexF(handle, i, &size) != 0;
      if (ok && std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 && size.height > 0)
        doc.page_sizes.push_back({size.width, size.height});
      else
        doc.page_sizes.push_back({kDefaultWidth, kDefaultHeight});
    }
    std::optional<std::string> title;
    const unsigned long needed = api_.FPDF_GetMetaText(handle, "Title", nullptr, 0);
    if (needed >= 4) {
      std::vector<char16_t> buffer(needed / 2, 0);
      const unsigned long second = api_.FPDF_GetMetaText(handle, "Title", buffer.data(), (needed / 2) * 2);
      size_t units = std::min(needed, second) / 2;
      units = std::min(units, buffer.size());
      const size_t nul = std::find(buffer.begin(), buffer.begin() + static_cast<long>(units), u'\0') - buffer.begin();
      std::string t = trim_white(from_utf16(buffer.data(), nul));
      if (!t.empty()) title = std::move(t);
    }
    std::vector<std::array<float, 2>> sizes = doc.page_sizes;
    documents_[req.doc_id] = std::move(doc);
    reply(pdf_reply::Opened{std::move(sizes), std::move(title), req.doc_id, std::nullopt});
  }

  // In the copy: the library's load error for the document, 0 once it
  // opened it and measured its pages and title as an opening does.
  unsigned long probe_document(const std::vector<uint8_t>& bytes, const char* password) const {
    void* handle = api_.FPDF_LoadMemDocument64(bytes.data(), bytes.size(), password);
    if (!handle) return std::max(api_.FPDF_GetLastError(), 1ul);
    const int count = std::max(api_.FPDF_GetPageCount(handle), 0);
    for (int i = 0; i < count; ++i) {
      FpdfSizeF size{0, 0};
      (void)api_.FPDF_GetPageSizeByIndexF(handle, i, &size);
    }
    (void)api_.FPDF_GetMetaText(handle, "Title", nullptr, 0);
    api_.FPDF_CloseDocument(handle);
    return 0;
  }

  void execute(pdf_request::Close& req) { close_document(req.doc_id); }

  void execute(pdf_request::Render& req) {
    auto failed = [&] { reply(pdf_reply::RenderFailed{req.doc_id, req.page, req.serial, {}}); };
    auto it = documents_.find(req.doc_id);
    if (it == documents_.end() || req.page >= it->second.page_sizes.size() || !(req.scale > 0) ||
        !std::isfinite(req.scale) || req.page > kMaxPageIndex)
      return failed();
    const auto [w, h] = it->second.page_sizes[req.page];
    if (!(w > 0) || !(h > 0)) return failed();
    const PdfRenderSize size = pdf_render_size(w, h, req.scale);
    // The copy draws the page band by band straight into memory it shares
    // with this process; the page's own buffer is made only after the copy
    // ended, so the fork never shares it.
    const size_t bytes = static_cast<size_t>(size.width) * size.height * 4;
    std::vector<uint8_t> pixels;
    auto drawn = platform::run_isolated_into(
        bytes,
        [&](std::span<uint8_t> out) { return render_bands(it->second.handle, static_cast<int>(req.page), size, out); },
        [&](std::span<const uint8_t> bgra) {
          if (pixels.capacity() < bytes) pixels.reserve(bytes);
          append_opaque_rgba(pixels, bgra);
        },
        limits(kPdfPageBounds));
    if (!drawn || pixels.size() != bytes) return failed();
    reply(pdf_reply::Rendered{std::move(pixels), req.doc_id, req.page, req.serial, size.width, size.height,
                              size.scale});
  }

  platform::IsolationLimits limits(const PdfPageBounds& bounds) const {
    platform::IsolationLimits l;
    l.time = bounds.time;
    l.memory = bounds.memory;
    l.cancel = stop_;
    return l;
  }

  // In the copy: the page in bands of rows, each drawn in its place in `out`
  // (the library's blue-green-red-alpha).
  bool render_bands(void* doc, int index, const PdfRenderSize& size, std::span<uint8_t> out) const {
    void* page = api_.FPDF_LoadPage(doc, index);
    if (!page) return false;
    const int pw = static_cast<int>(size.width), ph = static_cast<int>(size.height);
    const int rows = static_cast<int>(std::clamp<uint64_t>(kPdfBandPixels / size.width, 1, size.height));
    const size_t stride = static_cast<size_t>(pw) * 4;
    bool ok = out.size() == stride * static_cast<size_t>(ph);
    for (int y = 0; ok && y < ph; y += rows) {
      const int n = std::min(rows, ph - y);
      void* bitmap = api_.FPDFBitmap_CreateEx(pw, n, 4, out.data() + stride * static_cast<size_t>(y), pw * 4);
      if (!bitmap) {
        ok = false;
        break;
      }
      api_.FPDFBitmap_FillRect(bitmap, 0, 0, pw, n, 0xFFFFFFFFu);
      api_.FPDF_RenderPageBitmap(bitmap, page, 0, -y, pw, ph, 0, 3);
      api_.FPDFBitmap_Destroy(bitmap);
    }
    api_.FPDF_ClosePage(page);
    return ok;
  }

  void execute(pdf_request::Search& req) {
    drop_search_jobs_of(req.doc_id);
    if (req.query.empty() || !documents_.contains(req.doc_id)) {
      reply(pdf_reply::SearchResults{{}, req.doc_id, req.serial});
      return;
    }
    searches_.push_back(PdfSearchJob{to_utf16(req.query), {}, req.doc_id, req.serial, 0, false});
  }

  void execute(pdf_request::PageText& req) {
    std::string text;
    auto it = documents_.find(req.doc_id);
    if (it != documents_.end() && req.page <= kMaxPageIndex && req.page < it->second.page_sizes.size()) {
      auto got = platform::run_isolated_within([&] { return page_text(it->second.handle, req.page); }, limits(kPdfPageBounds));
      if (got) text = std::move(*got);
    }
    reply(pdf_reply::PageText{std::move(text), req.doc_id, req.page});
  }

  // In the copy.
  std::string page_text(void* handle, uint64_t index) const {
    std::string text;
    {
      if (void* page = api_.FPDF_LoadPage(handle, static_cast<int>(index))) {
        if (void* tp = api_.FPDFText_LoadPage(page)) {
          const int n = api_.FPDFText_CountChars(tp);
          if (n > 0) {
            std::vector<char16_t> buffer(static_cast<size_t>(n) + 1, 0);
            const int got = api_.FPDFText_GetText(tp, 0, n, reinterpret_cast<unsigned short*>(buffer.data()));
            const size_t keep = std::min<size_t>(static_cast<size_t>(std::max(got, 1) - 1), static_cast<size_t>(n));
            const size_t nul = std::find(buffer.begin(), buffer.begin() + static_cast<long>(keep), u'\0') - buffer.begin();
            text = from_utf16(buffer.data(), nul);
          }
          api_.FPDFText_ClosePage(tp);
        }
        api_.FPDF_ClosePage(page);
      }
    }
    return text;
  }

  void search_page(PdfSearchJob& job, const PdfDocument& doc, uint64_t p) const {
    if (p > kMaxPageIndex) return;
    const auto [w, h] = doc.page_sizes[p];
    void* page = api_.FPDF_LoadPage(doc.handle, static_cast<int>(p));
    if (!page) return;
    void* tp = api_.FPDFText_LoadPage(page);
    if (!tp) {
      api_.FPDF_ClosePage(page);
      return;
    }
    void* find = api_.FPDFText_FindStart(tp, reinterpret_cast<const unsigned short*>(job.query.c_str()), 0, 0);
    if (!find) {
      api_.FPDFText_ClosePage(tp);
      api_.FPDF_ClosePage(page);
      return;
    }
    // A large device frame keeps the round trip through device pixels exact enough.
    const double longest = std::isnan(h) ? std::max<double>(w, 1) : std::max({static_cast<double>(w), static_cast<double>(h), 1.0});
    const double k = std::min(536870911.0 / longest, 64.0);
    auto device_side = [&](double side) {
      double v = std::round(k * side);
      if (std::isnan(v)) v = 0;
      v = std::clamp(v, static_cast<double>(std::numeric_limits<int32_t>::min()),
                     static_cast<double>(std::numeric_limits<int32_t>::max()));
      return v < 2 ? 1 : static_cast<int>(v);
    };
    const int dw = device_side(w), dh = device_side(h);
    while (job.matches.size() <= kPdfMaxMatches - 1 && api_.FPDFText_FindNext(find)) {
      const int first = api_.FPDFText_GetSchResultIndex(find);
      const int length = api_.FPDFText_GetSchCount(find);
      const int count = api_.FPDFText_CountRects(tp, first, length);
      PdfMatch match;
      match.page = p;
      for (int i = 0; i < count; ++i) {
        double l = 0, t = 0, r = 0, b = 0;
        if (!api_.FPDFText_GetRect(tp, i, &l, &t, &r, &b)) continue;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        const bool a = api_.FPDF_PageToDevice(page, 0, 0, dw, dh, 0, l, t, &x0, &y0) != 0;
        const bool c = api_.FPDF_PageToDevice(page, 0, 0, dw, dh, 0, r, b, &x1, &y1) != 0;
        if (a && c) {
          const double ax = x0 / (dw / static_cast<double>(w)), ay = h - y0 / (dh / static_cast<double>(h));
          const double cx = x1 / (dw / static_cast<double>(w)), cy = h - y1 / (dh / static_cast<double>(h));
          match.rects.push_back({static_cast<float>(std::min(ax, cx)), static_cast<float>(std::max(ay, cy)),
                                 static_cast<float>(std::max(ax, cx)), static_cast<float>(std::min(ay, cy))});
        } else {
          match.rects.push_back(
              {static_cast<float>(l), static_cast<float>(t), static_cast<float>(r), static_cast<float>(b)});
        }
      }
      if (!match.rects.empty()) job.matches.push_back(std::move(match));
    }
    api_.FPDFText_FindClose(find);
    api_.FPDFText_ClosePage(tp);
    api_.FPDF_ClosePage(page);
  }

  void search_step() {
    PdfSearchJob job = std::move(searches_.front());
    searches_.pop_front();
    auto it = documents_.find(job.doc_id);
    if (it == documents_.end()) return;
    const uint64_t pages = it->second.page_sizes.size();
    if (job.next_page < pages) search_pages_isolated(job, it->second, pages);
    if (job.next_page < pages && job.matches.size() <= kPdfMaxMatches - 1) {
      searches_.push_back(std::move(job));
      return;
    }
    if (job.matches.size() > kPdfMaxMatches) job.matches.resize(kPdfMaxMatches);
    reply(pdf_reply::SearchResults{std::move(job.matches), job.doc_id, job.serial});
  }

  // Pages are searched in a copy of the process, as many as a quarter of a
  // second allows, so a page the library cannot read fails alone. A page that
  // ends its copy is skipped.
  void search_pages_isolated(PdfSearchJob& job, const PdfDocument& doc, uint64_t pages) {
    const size_t before = job.matches.size();
    auto got = platform::run_isolated_within(
        [&] {
          const auto start = std::chrono::steady_clock::now();
          uint64_t p = job.next_page;
          do {
            search_page(job, doc, p++);
          } while (!job.page_by_page && p < pages && job.matches.size() <= kPdfMaxMatches - 1 &&
                   std::chrono::steady_clock::now() - start < std::chrono::milliseconds(250));
          return encode_matches(p - job.next_page, job.matches, before);
        },
        limits(kPdfPageBounds));
    if (got && decode_matches(*got, job)) {
      job.page_by_page = false;
    } else if (job.page_by_page) {
      ++job.next_page;  // this very page cannot be searched
    } else {
      job.page_by_page = true;
    }
  }

  static std::string encode_matches(uint64_t pages_done, const std::vector<PdfMatch>& matches, size_t from) {
    std::string out;
    auto put = [&](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
    put(&pages_done, 8);
    for (size_t i = from; i < matches.size(); ++i) {
      const uint64_t page = matches[i].page, count = matches[i].rects.size();
      put(&page, 8);
      put(&count, 8);
      for (const PdfMatchRect& r : matches[i].rects) put(&r, sizeof r);
    }
    return out;
  }

  static bool decode_matches(const std::string& in, PdfSearchJob& job) {
    size_t at = 0;
    auto get = [&](void* p, size_t n) {
      if (in.size() - at < n) return false;
      std::memcpy(p, in.data() + at, n);
      at += n;
      return true;
    };
    uint64_t pages_done = 0;
    if (!get(&pages_done, 8) || pages_done == 0) return false;
    std::vector<PdfMatch> found;
    while (at < in.size()) {
      PdfMatch m;
      uint64_t count = 0;
      if (!get(&m.page, 8) || !get(&count, 8) || count > (in.size() - at) / 16) return false;
      m.rects.resize(count);
      for (auto& r : m.rects)
        if (!get(&r, sizeof r)) return false;
      found.push_back(std::move(m));
    }
    job.next_page += pages_done;
    for (auto& m : found) job.matches.push_back(std::move(m));
    return true;
  }

  const PdfiumApi& api_;
  const quillops::Sender<PdfReply>& replies_;
  const PdfRepaint& repaint_;
  const std::atomic<bool>* stop_;
  std::map<uint64_t, PdfDocument> documents_;
  std::deque<PdfRequest> pending_;
  std::deque<PdfSearchJob> searches_;
};

}  // namespace

void coalesce_pdf_requests(std::deque<PdfRequest>& pending) {
  std::set<uint64_t> closed;
  std::set<std::pair<uint64_t, uint64_t>> rendered;
  std::vector<bool> keep(pending.size(), true);
  for (size_t k = pending.size(); k-- > 0;) {
    const PdfRequest& r = pending[k];
    if (const auto* c = std::get_if<pdf_request::Close>(&r)) {
      closed.insert(c->doc_id);
    } else if (const auto* rr = std::get_if<pdf_request::Render>(&r)) {
      if (closed.contains(rr->doc_id) || !rendered.insert({rr->doc_id, rr->page}).second) keep[k] = false;
    } else if (const auto* s = std::get_if<pdf_request::Search>(&r)) {
      if (closed.contains(s->doc_id)) keep[k] = false;
    } else if (const auto* t = std::get_if<pdf_request::PageText>(&r)) {
      if (closed.contains(t->doc_id)) keep[k] = false;
    }
  }
  std::deque<PdfRequest> kept;
  for (size_t k = 0; k < pending.size(); ++k)
    if (keep[k]) kept.push_back(std::move(pending[k]));
  pending = std::move(kept);
}

PdfRenderSize pdf_render_size(float w, float h, float scale) {
  float s = std::min({scale, 16384.0f / w, 16384.0f / h});
  float pw = w * s, ph = h * s;
  const double area = static_cast<double>(pw) * static_cast<double>(ph);
  if (area > 100000000.0) {
    s *= static_cast<float>(std::sqrt(100000000.0 / area) * 0.999);
    pw = w * s;
    ph = h * s;
  }
  auto side = [](float v) {
    const double r = std::round(static_cast<double>(v));  // halves away from zero
    if (!(r > 0)) return uint32_t{1};
    return static_cast<uint32_t>(std::min(r, 16384.0));
  };
  return {side(pw), side(ph), s};
}

void pdfium_worker_loop(const PdfiumApi& api, quillops::Receiver<PdfRequest>& requests,
                        const quillops::Sender<PdfReply>& replies, const PdfRepaint& repaint,
                        const std::atomic<bool>* stop) {
  {
    PdfWorker worker(api, replies, repaint, stop);
    worker.run(requests);
  }  // every open document closed before the library goes
  api.FPDF_DestroyLibrary();
}

void pdfium_thread_main(const PdfiumApi& api, quillops::Receiver<PdfRequest> requests,
                        quillops::Sender<PdfReply> replies, PdfRepaint repaint, const std::atomic<bool>* stop) {
  api.FPDF_InitLibrary();
  pdfium_worker_loop(api, requests, replies, repaint, stop);
}

}  // namespace quillmoor
