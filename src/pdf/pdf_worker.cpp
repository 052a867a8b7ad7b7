/*
 * Answers queued PDF requests on one thread, handing the page work to a separate server process
 * per open document. Requests are drained from the channel into a pending queue, thinned of
 * useless ones, then run one at a time; a search advances by one batch when nothing else is
 * pending. The program and a server exchange flat byte messages: page sizes and title at the
 * start, then bands of pixels, page text or matches. Whatever a server returns is checked before
 * use, and a failure there becomes a failed reply, an empty text or a skipped page. The library
 * must be initialised before the loop starts and outlive the worker.
 */
#include "pdf/pdf_worker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <span>

#include "pdf/pdf_file_read.h"
#include "platform/isolated_call.h"
#include "platform/isolated_server.h"
#include "platform/memory_advice.h"
#include "text/utf8.h"
#include "text/trim.h"

namespace quillmoor {

namespace {

// Stands in for a page size that is unreadable, not finite or not positive, so that later
// divisions by a side have a usable number.
constexpr float kDefaultWidth = 612, kDefaultHeight = 792;
// The library takes page indexes as int; anything above this could not be cast without changing
// its value.
constexpr uint64_t kMaxPageIndex = 2147483647;

// What a document's server holds in its copy of the process. The program
// keeps the file's bytes (and the password) here too, to start a new server
// after one crashed; the handle and sizes are set only in the copy.
struct ServedDocument {
  std::vector<uint8_t> bytes;  // the library reads the document from here
  std::string password;
  bool with_password = false;
  void* handle = nullptr;
  std::vector<std::array<float, 2>> page_sizes;
  std::vector<uint8_t> band;  // the last band drawn, read out by the program
  ~ServedDocument() { std::fill(password.begin(), password.end(), '\0'); }
};

// Member order matters: server is destroyed before served, whose address its callbacks hold.
// Moving a PdfDocument is fine because the unique_ptr keeps the ServedDocument where it is.
struct PdfDocument {
  std::unique_ptr<ServedDocument> served;
  // One copy of the process per document loads it once and draws, reads and
  // searches its pages, so a page the library cannot handle ends only the copy.
  std::unique_ptr<platform::IsolatedServer> server;
  // The program's own checked list, so page numbers and sizes in requests are judged without
  // asking the server.
  std::vector<std::array<float, 2>> page_sizes;
};

// The requests to a document's server: a kind letter, then fixed fields.
class ServerMessage {
 public:
  ServerMessage() = default;
  explicit ServerMessage(std::string_view in) : in_(in) {}
  // Values travel as raw memory with no type or length tag, which works because both ends run the
  // same program. The reader must get the same types in the same order, so a change on one side
  // needs its twin on the other.
  template <class T>
  ServerMessage& put(const T& v) {
    out_.append(reinterpret_cast<const char*>(&v), sizeof v);
    return *this;
  }
  ServerMessage& put_bytes(const void* p, size_t n) {
    out_.append(static_cast<const char*>(p), n);
    return *this;
  }
  template <class T>
  bool get(T& v) {
    // A short input fails without consuming anything, so the caller can give up with the view
    // still intact. The view does not own its bytes; they must outlive the message.
    if (in_.size() < sizeof v) return false;
    std::memcpy(&v, in_.data(), sizeof v);
    in_.remove_prefix(sizeof v);
    return true;
  }
  std::string_view rest() const { return in_; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  std::string_view in_;
};

// One search in progress. It is carried from step to step with the matches so far and the next
// page to look at, and answered once, when the pages run out or the match limit is reached.
struct PdfSearchJob {
  std::u16string query;  // without the terminating 0 unit; c_str() adds it
  std::vector<PdfMatch> matches;
  uint64_t doc_id = 0;
  uint64_t serial = 0;
  uint64_t next_page = 0;
  bool page_by_page = false;  // a batch of pages failed: find the page that did
};

// The library's pixels made the page's own, in place: blue and red trade
// places, alpha becomes 255. A word at a time over plain pointers; the
// default cost model of -O2 leaves that loop scalar, four times slower.
[[gnu::optimize("vect-cost-model=dynamic")]] void make_opaque_rgba(std::span<uint8_t> bgra) {
  uint8_t* const data = bgra.data();
  const size_t count = bgra.size() / 4;
  for (size_t i = 0; i < count; ++i) {
    uint32_t p;
    std::memcpy(&p, data + 4 * i, 4);
    // On a little-endian machine the bytes 10 20 30 40 (blue, green, red, alpha) load as
    // 0x40302010. Green stays, 0x10 moves up, 0x30 moves down and alpha is forced, giving
    // 0xFF102030, stored as 30 20 10 FF.
    p = (p & 0x0000FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu) | 0xFF000000u;
    std::memcpy(data + 4 * i, &p, 4);
  }
}

// A buffer of `size` bytes to be written whole, without faulting its pages
// in one at a time.
void size_large_buffer(std::vector<uint8_t>& buffer, size_t size) {
  if (buffer.capacity() < size) {
    // Releasing the old block first means that old and new are not held together, and that reserve
    // has no stale contents to copy over.
    std::vector<uint8_t>().swap(buffer);
    buffer.reserve(size);
    platform::prepare_large_buffer(buffer.data(), size);
  }
  // Must come after the preparation, because growing the vector writes zeros into the new bytes.
  // When the capacity was already enough, old contents may remain, hence the demand that the
  // caller writes the whole buffer.
  buffer.resize(size);
}

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    // The decoder moves i past the character it read; the loop has no step of its own.
    char32_t cp = decode_utf8_at(text, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      // Beyond 16 bits a character takes two units. U+1F600 leaves 0xF600 after the subtraction:
      // the upper bits 0x3D give 0xD83D, the lower ten bits 0x200 give 0xDE00.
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
    // The bound on i + 1 comes before the look at the next unit, so a high surrogate at the very
    // end falls through to the unpaired case. A full pair consumes two units, the second by the
    // extra ++i.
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

// UTF-16 units out of the bytes that carried them (an odd last byte dropped).
std::u16string units_of(std::string_view bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), bytes.data(), units.size() * 2);
  return units;
}

std::string trim_white(const std::string& s) { return std::string(trim_white_space(s)); }

// Code 0 is used by callers for failures that carry no library code and lands in the default text.
// Code 4 means a missing or a wrong password, told apart by whether one was supplied.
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

// All state is touched from the thread that calls run, so there are no locks. The api, reply
// sender and repaint callback are held by reference and must outlive the worker.
class PdfWorker {
 public:
  PdfWorker(const PdfiumApi& api, const quillops::Sender<PdfReply>& replies, const PdfRepaint& repaint,
            const std::atomic<bool>* stop)
      : api_(api), replies_(replies), repaint_(repaint), stop_(stop) {}
  // Every document's server ends with it; the documents live only there.
  ~PdfWorker() = default;

  void run(quillops::Receiver<PdfRequest>& requests) {
    for (;;) {
      // Blocks only when there is neither a request nor a search to advance; with a search
      // waiting, the loop must keep turning.
      if (pending_.empty() && searches_.empty()) {
        std::optional<PdfRequest> r = requests.recv();
        if (!r) return;
        pending_.push_back(std::move(*r));
      }
      // Takes everything already queued before running anything, so that the thinning below sees
      // the newest requests and can drop older ones they replace.
      for (;;) {
        auto r = requests.try_recv();
        if (r) {
          pending_.push_back(std::move(*r.value));
          continue;
        }
        // A closed channel ends the loop at once; requests still pending and searches under way
        // get no answer.
        if (r.error == quillops::RecvError::Disconnected) return;
        break;
      }
      if (pending_.size() >= 2) coalesce_pdf_requests(pending_);
      // One request per turn, then the channel is drained again. Searches move only when the queue
      // is empty, so a long search delays a render by one batch at most.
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
  // The reply is sent before the repaint is asked for, so it is already in the channel when the
  // receiver wakes. The callback may be empty.
  void reply(PdfReply r) {
    replies_.send(std::move(r));
    if (repaint_) repaint_();
  }

  void drop_search_jobs_of(uint64_t id) {
    std::erase_if(searches_, [&](const PdfSearchJob& j) { return j.doc_id == id; });
  }

  // Also serves ids that are not open, where it does nothing. Searches dropped here are not
  // answered.
  void close_document(uint64_t id) {
    drop_search_jobs_of(id);
    documents_.erase(id);  // ends its server
  }

  void execute(pdf_request::Open& req) {
    // Opening under an id in use closes the old document first, and it stays closed even if the
    // new file then fails to open.
    close_document(req.doc_id);
    auto fail = [&](std::string message, bool needs_password) {
      reply(pdf_reply::OpenFailed{std::move(message), req.doc_id, needs_password});
    };
    std::expected<std::vector<uint8_t>, std::string> bytes = read_pdf_file(req.path);
    if (!bytes) return fail(bytes.error(), false);
    if (bytes->empty()) return fail("Le fichier est vide.", false);
    // The library gets the password as a C string, which would end at an embedded zero and so try
    // a shorter password than the one given.
    if (req.password && req.password->find('\0') != std::string::npos) return fail("Mot de passe invalide.", true);
    auto served = std::make_unique<ServedDocument>();
    served->bytes = std::move(*bytes);
    if (req.password) {
      served->with_password = true;
      served->password = *req.password;
    }
    // The document is read in its server, within the bounds of a page: a
    // file whose cross-reference table must be rebuilt for an absurd object
    // number costs the copy, never the program.
    ServedDocument* in_copy = served.get();
    // The callbacks keep a raw pointer to the ServedDocument, not to the local unique_ptr, so it
    // stays valid when ownership moves into the map below. Bytes and password must be in place
    // before start, since the copy inherits them.
    auto server = std::make_unique<platform::IsolatedServer>(
        [this, in_copy] { return load_served(*in_copy); },
        [this, in_copy](std::string_view request) { return serve(*in_copy, request); }, limits(kPdfPageBounds));
    std::expected<std::string, platform::IsolatedFailure> loaded = server->start();
    if (!loaded)
      return fail(loaded.error() == platform::IsolatedFailure::System
                      ? load_error_text(0, false)
                      : "Le document demande trop de temps ou de memoire pour s'ouvrir.",
                  false);
    // What the copy says is checked like any outside input.
    ServerMessage answer(*loaded);
    // The answer is a load code, then a page count, that many 8-byte sizes, and the title's units
    // up to the end. After a non-zero code nothing follows.
    uint64_t code = 0, count = 0;
    if (!answer.get(code)) return fail(load_error_text(0, false), false);
    if (code != 0) return fail(load_error_text(code, req.password.has_value()), code == 4);
    // Dividing the bytes left, rather than multiplying count, cannot overflow. With 20 bytes left
    // the largest accepted count is 2, so the reserve is bounded by the real answer and the reads
    // in the loop have their bytes.
    if (!answer.get(count) || count > answer.rest().size() / 8) return fail(load_error_text(0, false), false);
    PdfDocument doc;
    doc.page_sizes.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
      FpdfSizeF size{0, 0};
      answer.get(size);
      if (std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 && size.height > 0)
        doc.page_sizes.push_back({size.width, size.height});
      else
        doc.page_sizes.push_back({kDefaultWidth, kDefaultHeight});
    }
    std::optional<std::string> title;
    const std::u16string units = units_of(answer.rest());
    std::string t = trim_white(from_utf16(units.data(), units.size()));
    if (!t.empty()) title = std::move(t);
    doc.served = std::move(served);
    doc.server = std::move(server);
    // The reply gets its own copy, because the stored document still needs its sizes to check
    // later requests.
    std::vector<std::array<float, 2>> sizes = doc.page_sizes;
    documents_[req.doc_id] = std::move(doc);
    reply(pdf_reply::Opened{std::move(sizes), std::move(title), req.doc_id, std::nullopt});
  }

  // In the copy, when its server starts: the library's load error for the
  // document, or 0, the page sizes and the title's UTF-16 units.
  std::string load_served(ServedDocument& s) const {
    ServerMessage out;
    // The library does not copy the bytes, so the vector must neither change nor go away while the
    // handle is in use.
    void* handle = api_.FPDF_LoadMemDocument64(s.bytes.data(), s.bytes.size(),
                                               s.with_password ? s.password.c_str() : nullptr);
    // Raised to at least 1, since a code of 0 would tell the program that the document loaded.
    if (!handle) return out.put(uint64_t{std::max(api_.FPDF_GetLastError(), 1ul)}).take();
    s.handle = handle;
    const int count = std::max(api_.FPDF_GetPageCount(handle), 0);
    s.page_sizes.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      FpdfSizeF size{0, 0};
      if (!api_.FPDF_GetPageSizeByIndexF(handle, i, &size) || !std::isfinite(size.width) ||
          !std::isfinite(size.height) || !(size.width > 0) || !(size.height > 0))
        size = {kDefaultWidth, kDefaultHeight};
      s.page_sizes.push_back({size.width, size.height});
    }
    out.put(uint64_t{0}).put(uint64_t(s.page_sizes.size()));
    for (const auto& [w, h] : s.page_sizes) out.put(FpdfSizeF{w, h});
    // The first call only asks for the length in bytes, terminator included. An empty title needs
    // 2, so 4 is the least that holds a character.
    const unsigned long needed = api_.FPDF_GetMetaText(handle, "Title", nullptr, 0);
    if (needed >= 4) {
      std::vector<char16_t> buffer(needed / 2, 0);
      const unsigned long second = api_.FPDF_GetMetaText(handle, "Title", buffer.data(), (needed / 2) * 2);
      // The second call's length is not assumed to equal the first; the smallest bound wins. For
      // "Quill" needed is 12, the buffer holds 6 units, the zero is found at 5 and 10 bytes are
      // sent.
      size_t units = std::min(needed, second) / 2;
      units = std::min(units, buffer.size());
      const size_t nul = std::find(buffer.begin(), buffer.begin() + static_cast<long>(units), u'\0') - buffer.begin();
      out.put_bytes(buffer.data(), nul * 2);
    }
    return out.take();
  }

  // In the copy: one request of the program.
  platform::IsolatedServer::Answer serve(ServedDocument& s, std::string_view request) const {
    ServerMessage in(request);
    char kind = 0;
    uint64_t page = 0;
    if (!s.handle || !in.get(kind) || !in.get(page) || page >= s.page_sizes.size() || page > kMaxPageIndex) return {};
    if (kind == 'R') {
      uint32_t width = 0, height = 0, y = 0, rows = 0;
      if (!in.get(width) || !in.get(height) || !in.get(y) || !in.get(rows)) return {};
      const size_t stride = size_t(width) * 4;
      size_large_buffer(s.band, stride * rows);
      if (!render_band(s.handle, static_cast<int>(page), width, height, y, rows, s.band)) return {};
      make_opaque_rgba(s.band);
      // The band is handed over as a view, so it lives in the ServedDocument rather than in a
      // local, and its memory is reused for the next band.
      return {"drawn", s.band};
    }
    if (kind == 'T') {
      const std::u16string text = page_text(s.handle, page);
      return {std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2), {}};
    }
    if (kind == 'S') {
      uint64_t found_before = 0;
      uint8_t page_by_page = 0;
      if (!in.get(found_before) || !in.get(page_by_page)) return {};
      return {search_pages(s, units_of(in.rest()), page, found_before, page_by_page != 0), {}};
    }
    return {};
  }

  void execute(pdf_request::Close& req) { close_document(req.doc_id); }

  void execute(pdf_request::Render& req) {
    auto failed = [&] { reply(pdf_reply::RenderFailed{req.doc_id, req.page, req.serial, {}}); };
    auto it = documents_.find(req.doc_id);
    // Written as !(scale > 0) so that a NaN is refused along with zero and negative scales.
    if (it == documents_.end() || req.page >= it->second.page_sizes.size() || !(req.scale > 0) ||
        !std::isfinite(req.scale) || req.page > kMaxPageIndex)
      return failed();
    const auto [w, h] = it->second.page_sizes[req.page];
    if (!(w > 0) || !(h > 0)) return failed();
    const PdfRenderSize size = pdf_render_size(w, h, req.scale);
    // The server draws the page band by band, so it never holds a whole
    // 100-million-pixel page twice; each band is read straight out of its
    // memory into its place in the page's own buffer. That buffer is made
    // while the server draws the first band.
    const size_t stride = static_cast<size_t>(size.width) * 4;
    std::vector<uint8_t> pixels;
    const uint32_t rows = pdf_band_rows(size.width, size.height);
    // The last band takes what is left. A page of 10000 x 10000 has 1667 rows a band: five full
    // ones and a last one of 1665.
    for (uint32_t y = 0; y < size.height; y += rows) {
      const uint32_t n = std::min(rows, size.height - y);
      const std::string request =
          ServerMessage().put('R').put(req.page).put(size.width).put(size.height).put(y).put(n).take();
      auto drawn = it->second.server->call(request, [&] {
        // Made on the first band only; both sides are at least 1 pixel, so the buffer is not empty
        // afterwards.
        if (pixels.empty()) size_large_buffer(pixels, stride * size.height);
        return std::span(pixels).subspan(stride * y, stride * n);
      });
      // One failed band fails the whole page, and the rows already received are discarded.
      if (!drawn || *drawn != "drawn") return failed();
    }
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

  // In the copy: rows y to y + rows of the page, in the library's
  // blue-green-red-alpha.
  bool render_band(void* doc, int index, uint32_t width, uint32_t height, uint32_t y, uint32_t rows,
                   std::span<uint8_t> out) const {
    // The page is loaded and closed again for each band, so no page handle outlives a request.
    void* page = api_.FPDF_LoadPage(doc, index);
    if (!page) return false;
    const int pw = static_cast<int>(width), ph = static_cast<int>(height), n = static_cast<int>(rows);
    // The bitmap is laid over the caller's buffer with four bytes a pixel and no padding between
    // rows, so destroying it leaves the drawn pixels in place.
    void* bitmap = api_.FPDFBitmap_CreateEx(pw, n, 4, out.data(), pw * 4);
    if (bitmap) {
      // The library paints only what the page contains; without the white fill, bare paper would
      // show what the buffer held before.
      api_.FPDFBitmap_FillRect(bitmap, 0, 0, pw, n, 0xFFFFFFFFu);
      // The page keeps its full size but is shifted up by y, so its row y lands on the bitmap's
      // first row and whatever falls outside the band is clipped.
      api_.FPDF_RenderPageBitmap(bitmap, page, 0, -static_cast<int>(y), pw, ph, 0, 3);
      api_.FPDFBitmap_Destroy(bitmap);
    }
    api_.FPDF_ClosePage(page);
    return bitmap != nullptr;
  }

  void execute(pdf_request::Search& req) {
    // A document has at most one search: a new one, even with an empty query, replaces the old,
    // which is dropped without a reply.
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
      // A failed call leaves the text empty, and the reply goes out regardless, so the requester
      // is not left waiting.
      auto got = it->second.server->call(ServerMessage().put('T').put(req.page).take());
      if (got) {
        const std::u16string units = units_of(*got);
        text = from_utf16(units.data(), units.size());
      }
    }
    reply(pdf_reply::PageText{std::move(text), req.doc_id, req.page});
  }

  // In the copy.
  std::u16string page_text(void* handle, uint64_t index) const {
    std::u16string text;
    if (void* page = api_.FPDF_LoadPage(handle, static_cast<int>(index))) {
      if (void* tp = api_.FPDFText_LoadPage(page)) {
        const int n = api_.FPDFText_CountChars(tp);
        if (n > 0) {
          // One unit more than the characters, for the terminator that the library writes and
          // counts. With 5 characters the buffer has 6 units, got is 6 and keep is 5; a result of
          // 0 also gives keep 0.
          std::vector<char16_t> buffer(static_cast<size_t>(n) + 1, 0);
          const int got = api_.FPDFText_GetText(tp, 0, n, reinterpret_cast<unsigned short*>(buffer.data()));
          const size_t keep = std::min<size_t>(static_cast<size_t>(std::max(got, 1) - 1), static_cast<size_t>(n));
          const size_t nul = std::find(buffer.begin(), buffer.begin() + static_cast<long>(keep), u'\0') - buffer.begin();
          text.assign(buffer.data(), nul);
        }
        api_.FPDFText_ClosePage(tp);
      }
      api_.FPDF_ClosePage(page);
    }
    return text;
  }

  // In the copy: the matches of page p appended to `found`, while the job
  // (with the `before` it found earlier) holds fewer than the most it keeps.
  void search_page(std::vector<PdfMatch>& found, size_t before, const std::u16string& query, const ServedDocument& doc,
                   uint64_t p) const {
    if (p > kMaxPageIndex) return;
    const auto [w, h] = doc.page_sizes[p];
    void* page = api_.FPDF_LoadPage(doc.handle, static_cast<int>(p));
    if (!page) return;
    void* tp = api_.FPDFText_LoadPage(page);
    if (!tp) {
      api_.FPDF_ClosePage(page);
      return;
    }
    // The library expects a zero-terminated query, which is why c_str() is used; the units arrive
    // in the request without one.
    void* find = api_.FPDFText_FindStart(tp, reinterpret_cast<const unsigned short*>(query.c_str()), 0, 0);
    if (!find) {
      api_.FPDFText_ClosePage(tp);
      api_.FPDF_ClosePage(page);
      return;
    }
    // A large device frame keeps the round trip through device pixels exact enough.
    const double longest = std::isnan(h) ? std::max<double>(w, 1) : std::max({static_cast<double>(w), static_cast<double>(h), 1.0});
    // The longest side stays below 2^29 device units, so it fits an int. For a 612 x 792 page the
    // cap of 64 applies, and the frame is 39168 x 50688.
    const double k = std::min(536870911.0 / longest, 64.0);
    auto device_side = [&](double side) {
      double v = std::round(k * side);
      if (std::isnan(v)) v = 0;
      v = std::clamp(v, static_cast<double>(std::numeric_limits<int32_t>::min()),
                     static_cast<double>(std::numeric_limits<int32_t>::max()));
      return v < 2 ? 1 : static_cast<int>(v);
    };
    const int dw = device_side(w), dh = device_side(h);
    // The limit is tested before the next match is fetched and includes the matches of earlier
    // batches.
    while (before + found.size() <= kPdfMaxMatches - 1 && api_.FPDFText_FindNext(find)) {
      const int first = api_.FPDFText_GetSchResultIndex(find);
      const int length = api_.FPDFText_GetSchCount(find);
      // This call also prepares the rectangles that FPDFText_GetRect then reads by index, so it
      // must come first for each match.
      const int count = api_.FPDFText_CountRects(tp, first, length);
      PdfMatch match;
      match.page = p;
      for (int i = 0; i < count; ++i) {
        double l = 0, t = 0, r = 0, b = 0;
        if (!api_.FPDFText_GetRect(tp, i, &l, &t, &r, &b)) continue;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // Going through device coordinates applies the page's own rotation and box, which the raw
        // text rectangles ignore; the result is relative to the page as it is displayed.
        const bool a = api_.FPDF_PageToDevice(page, 0, 0, dw, dh, 0, l, t, &x0, &y0) != 0;
        const bool c = api_.FPDF_PageToDevice(page, 0, 0, dw, dh, 0, r, b, &x1, &y1) != 0;
        if (a && c) {
          // Device y grows downwards and page y upwards, hence the subtraction from h. On a
          // 792-unit page at 64 device units each, y0 = 6400 is 100 below the top, so ay is 692.
          const double ax = x0 / (dw / static_cast<double>(w)), ay = h - y0 / (dh / static_cast<double>(h));
          const double cx = x1 / (dw / static_cast<double>(w)), cy = h - y1 / (dh / static_cast<double>(h));
          // Rotation can swap the corners, so they are sorted again: left and right by x, the
          // larger y as top.
          match.rects.push_back({static_cast<float>(std::min(ax, cx)), static_cast<float>(std::max(ay, cy)),
                                 static_cast<float>(std::max(ax, cx)), static_cast<float>(std::min(ay, cy))});
        } else {
          match.rects.push_back(
              {static_cast<float>(l), static_cast<float>(t), static_cast<float>(r), static_cast<float>(b)});
        }
      }
      // A match without a rectangle has nothing to highlight; it is dropped and does not count
      // towards the limit.
      if (!match.rects.empty()) found.push_back(std::move(match));
    }
    api_.FPDFText_FindClose(find);
    api_.FPDFText_ClosePage(tp);
    api_.FPDF_ClosePage(page);
  }

  void search_step() {
    // Taken from the front and, if unfinished, put back at the end, so searches of several
    // documents take turns.
    PdfSearchJob job = std::move(searches_.front());
    searches_.pop_front();
    auto it = documents_.find(job.doc_id);
    if (it == documents_.end()) return;
    const uint64_t pages = it->second.page_sizes.size();
    if (job.next_page < pages) search_pages_isolated(job, it->second);
    // Also reached after a failed batch, where the job goes round again with page_by_page set or
    // with the bad page passed.
    if (job.next_page < pages && job.matches.size() <= kPdfMaxMatches - 1) {
      searches_.push_back(std::move(job));
      return;
    }
    if (job.matches.size() > kPdfMaxMatches) job.matches.resize(kPdfMaxMatches);
    reply(pdf_reply::SearchResults{std::move(job.matches), job.doc_id, job.serial});
  }

  // Pages are searched in the document's server, as many as a quarter of a
  // second allows, so a page the library cannot read fails alone. A page that
  // ends its server is skipped.
  void search_pages_isolated(PdfSearchJob& job, PdfDocument& doc) {
    // A batch from page 10 that dies on page 12 is lost whole, and page 10 is then searched alone.
    // Success returns to batches, so 11 and 12 are reached the same way, until page 12 fails alone
    // and is skipped. Matches are merged only from complete answers, so repeated pages add no
    // duplicates.
    const std::string request = ServerMessage()
                                    .put('S')
                                    .put(job.next_page)
                                    .put(uint64_t(job.matches.size()))
                                    .put(uint8_t(job.page_by_page))
                                    .put_bytes(job.query.data(), job.query.size() * 2)
                                    .take();
    auto got = doc.server->call(request);
    if (got && decode_matches(*got, job)) {
      job.page_by_page = false;
    } else if (job.page_by_page) {
      ++job.next_page;  // this very page cannot be searched
    } else {
      job.page_by_page = true;
    }
  }

  // In the copy.
  std::string search_pages(const ServedDocument& doc, const std::u16string& query, uint64_t first, size_t before,
                           bool page_by_page) const {
    const auto start = std::chrono::steady_clock::now();
    const uint64_t pages = doc.page_sizes.size();
    std::vector<PdfMatch> found;
    uint64_t p = first;
    // Runs at least once, so the answer reports at least one page done and the search moves
    // forward. The clock is read between pages, so a slow page can overrun the quarter second.
    do {
      search_page(found, before, query, doc, p++);
    } while (!page_by_page && p < pages && before + found.size() <= kPdfMaxMatches - 1 &&
             std::chrono::steady_clock::now() - start < std::chrono::milliseconds(250));
    return encode_matches(p - first, found, 0);
  }

  // Layout: pages done in 8 bytes, then for each match its page and rectangle count in 8 bytes
  // each and the rectangles at 16. Two matches of one rectangle each make 8 + 2 x 32 = 72 bytes.
  // decode_matches must change along with it.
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
      // at never passes the end, so the subtraction cannot wrap.
      if (in.size() - at < n) return false;
      std::memcpy(p, in.data() + at, n);
      at += n;
      return true;
    };
    uint64_t pages_done = 0;
    // Zero pages done is refused, since the job would otherwise ask for the same page forever.
    if (!get(&pages_done, 8) || pages_done == 0) return false;
    std::vector<PdfMatch> found;
    while (at < in.size()) {
      PdfMatch m;
      uint64_t count = 0;
      // The count is compared with the bytes left before the resize, so a garbled count cannot ask
      // for a huge allocation.
      if (!get(&m.page, 8) || !get(&count, 8) || count > (in.size() - at) / 16) return false;
      m.rects.resize(count);
      for (auto& r : m.rects)
        if (!get(&r, sizeof r)) return false;
      found.push_back(std::move(m));
    }
    // The job changes only once the whole answer has parsed; on any failure above it is exactly as
    // before and can be retried.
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

// Dropped requests get no reply. For one document, the queue Render page 3, Search, Close, Open,
// Render page 3 becomes Close, Open, Render page 3. The survivors keep their order, which matters
// because a Render needs its Open to have run.
void coalesce_pdf_requests(std::deque<PdfRequest>& pending) {
  std::set<uint64_t> closed;
  std::set<std::pair<uint64_t, uint64_t>> rendered;
  std::vector<bool> keep(pending.size(), true);
  for (size_t k = pending.size(); k-- > 0;) {
    const PdfRequest& r = pending[k];
    if (const auto* c = std::get_if<pdf_request::Close>(&r)) {
      closed.insert(c->doc_id);
    } else if (const auto* rr = std::get_if<pdf_request::Render>(&r)) {
      // Going from the newest back, the first Render seen of a page is the one to keep; insert
      // reports false for the older ones.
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

uint32_t pdf_band_rows(uint32_t width, uint32_t height) {
  const uint64_t w = std::max<uint32_t>(width, 1), h = std::max<uint32_t>(height, 1);
  // As few bands of even height as the band ceiling allows.
  const uint64_t bands = std::clamp<uint64_t>((w * h + kPdfBandPixels - 1) / kPdfBandPixels, 1, kPdfMaxBands);
  const uint64_t rows = std::min((h + bands - 1) / bands, std::max<uint64_t>(kPdfBandPixels / w, 1));
  return static_cast<uint32_t>(std::clamp<uint64_t>(rows, 1, h));
}

// Both w and h must be positive, as they are divisors here. The returned scale is the one really
// used, which may be lower than the one asked for.
PdfRenderSize pdf_render_size(float w, float h, float scale) {
  float s = std::min({scale, 16384.0f / w, 16384.0f / h});
  float pw = w * s, ph = h * s;
  const double area = static_cast<double>(pw) * static_cast<double>(ph);
  if (area > 100000000.0) {
    // Area grows with the square of the scale, hence the root; the 0.999 leaves room for rounding.
    // A 612 x 792 page at scale 20 would be 12240 x 15840, and comes down to about 14.35, or 8782
    // x 11365.
    s *= static_cast<float>(std::sqrt(100000000.0 / area) * 0.999);
    pw = w * s;
    ph = h * s;
  }
  auto side = [](float v) {
    const double r = std::round(static_cast<double>(v));  // halves away from zero
    // Catches NaN as well as sides that round to 0, so a bitmap has at least one pixel each way.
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
  // Done once, before any server starts: the copies inherit the initialised library and do not
  // initialise it themselves. The matching FPDF_DestroyLibrary is at the end of the loop function,
  // so a caller using that one directly must initialise first.
  api.FPDF_InitLibrary();
  pdfium_worker_loop(api, requests, replies, repaint, stop);
}

}  // namespace quillmoor
