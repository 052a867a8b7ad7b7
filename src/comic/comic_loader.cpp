/*
 * Serves comic archives from a worker thread, using the same request and reply messages as PDF
 * documents. start_comic_loader makes two channels and the thread; load_comic_archive takes
 * waiting requests in batches, thins them and hands them to Loader, which sends its answers back
 * and calls the repaint callback after each. A ZIP stays open and its pages are read straight from
 * it, while other archives are unpacked to a folder that is deleted with the document. The
 * documents belong to the worker alone; the stop flag is shared with ComicLoader, whose destructor
 * sets it, drops the request sender and joins.
 */
#include "comic/comic_loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <span>
#include <system_error>
#include <variant>

#include "archive/zip_entry_reader.h"
#include "comic/comic_pages.h"
#include "comic/comic_unpack.h"
#include "comic/comic_unpack_7z.h"
#include "diagnostics/log.h"
#include "entries/paths.h"
#include "pictures/image_decode.h"
#include "pictures/image_header_size.h"
#include "pictures/image_limits.h"
#include "pictures/raster_format.h"
#include "pictures/triangle_resize.h"
#include "platform/errno_text.h"
#include "platform/files.h"
#include "platform/thread_name.h"
#include "text/lang.h"

namespace quillmoor {

namespace fs = std::filesystem;

namespace {

// The part of a ZIP entry, counted after decompression, that is read to find a page's size before
// the whole entry is tried.
constexpr size_t kSizeProbeBytes = 524'288;
using PageSize = std::array<float, 2>;

std::string no_image_text() { return tr("No image in this archive.", "Aucune image dans cette archive."); }

// A page number is an index into entry_names; the open archive is kept because each render reads
// its entry again.
struct ZipPages {
  std::vector<std::string> entry_names;
  ZipArchive archive;
};

// Deletes its folder when the document goes.
struct ExtractedPages {
  std::vector<fs::path> files;
  fs::path root;
  ExtractedPages() = default;
  // Exchanging root for an empty path leaves the source owning nothing, so its destructor cannot
  // delete the folder that has just changed hands.
  ExtractedPages(ExtractedPages&& o) noexcept : files(std::move(o.files)), root(std::exchange(o.root, {})) {}
  ExtractedPages& operator=(ExtractedPages&& o) noexcept {
    if (this != &o) {
      // The folder held so far is deleted before the new one is taken over. The self-assignment
      // test above keeps an object from deleting its own pages.
      remove_root();
      files = std::move(o.files);
      root = std::exchange(o.root, {});
    }
    return *this;
  }
  ~ExtractedPages() { remove_root(); }
  void remove_root() {
    if (root.empty()) return;
    discard_comic_folder(root);
    root.clear();
  }
};

// page_sizes and the page list have the same length and order: Render checks the page number
// against the first, then indexes the second without another check.
struct ComicDocument {
  std::vector<PageSize> page_sizes;
  std::variant<ZipPages, ExtractedPages> pages;
};

const ZipCentralEntry* find_entry(const ZipDirectory& dir, const std::string& name) {
  // A linear search in which the first entry of a repeated name wins. The pointer is good only
  // while the directory is alive and unchanged.
  for (const ZipCentralEntry& e : dir.entries)
    if (e.name == name) return &e;
  return nullptr;
}

// At most `limit` bytes of the entry; fails on a read error, a checksum
// mismatch at the end, or an entry larger than kComicMaxEntryBytes when the
// whole is asked for.
std::expected<std::vector<uint8_t>, std::string> read_entry(const ZipArchive& zip, const std::string& name,
                                                            size_t limit) {
  const ZipCentralEntry* e = find_entry(zip.directory, name);
  if (!e) return std::unexpected(std::string("entry not found"));
  auto reader = ZipEntryReader::open(zip.fd.get(), *e, zip.directory);
  if (!reader) return std::unexpected(reader.error());
  // SIZE_MAX is not used as a byte count: it asks for the complete entry, with kComicMaxEntryBytes
  // as the cap.
  const bool whole = limit == SIZE_MAX;
  const size_t cap = whole ? size_t(kComicMaxEntryBytes) : limit;
  std::vector<uint8_t> bytes;
  std::vector<std::byte> buf(8192);
  while (bytes.size() < cap) {
    auto n = reader->read(buf);
    if (!n) return std::unexpected(n.error());
    // The entry ended before the cap. A probe that fills its limit instead leaves the loop without
    // reading on to the end, so it does not get as far as the checksum.
    if (*n == 0) return bytes;
    // Trims the last chunk so that the result never exceeds the cap.
    const size_t take = std::min(*n, cap - bytes.size());
    const auto* p = reinterpret_cast<const uint8_t*>(buf.data());
    bytes.insert(bytes.end(), p, p + take);
  }
  if (whole) {
    // One more byte past the cap means the entry is too large to hold.
    auto n = reader->read(std::span(buf.data(), 1));
    // An entry of exactly kComicMaxEntryBytes has nothing left to read here and is accepted.
    if (n && *n == 0) return bytes;
    return std::unexpected(raster_too_large_text(0, 0));
  }
  return bytes;
}

// A zero side becomes 1, so no page is reported with an empty size.
PageSize sized(uint32_t w, uint32_t h) { return {float(std::max(w, 1u)), float(std::max(h, 1u))}; }
PageSize default_size() { return sized(kComicDefaultPageWidth, kComicDefaultPageHeight); }

std::optional<PixelSize> size_from_bytes(std::span<const uint8_t> bytes) {
  // The format is recognised from at most 64 bytes; the min matters for shorter input, as subspan
  // must not reach past the end.
  auto format = recognise_raster_format(bytes.subspan(0, std::min<size_t>(bytes.size(), 64)));
  if (!format) return std::nullopt;
  return raster_header_size(bytes, *format);
}

// Reads the head first and the whole entry only if the head gives no size. A page that cannot be
// read or recognised gets the default size, so one bad page does not keep the comic from opening.
PageSize measure_zip_page(const ZipArchive& zip, const std::string& name) {
  if (auto head = read_entry(zip, name, kSizeProbeBytes))
    if (auto size = size_from_bytes(*head)) return sized(size->first, size->second);
  if (auto whole = read_entry(zip, name, SIZE_MAX))
    if (auto size = size_from_bytes(*whole)) return sized(size->first, size->second);
  return default_size();
}

PageSize measure_file_page(const fs::path& file) {
  if (auto size = image_file_header_size(file)) return sized(size->first, size->second);
  return default_size();
}

std::string no_picture_text() { return tr("No picture in this file.", "Aucune image dans ce fichier."); }

PictureResult decode_zip_page(const ZipArchive& zip, const std::string& name) {
  auto bytes = read_entry(zip, name, SIZE_MAX);
  if (!bytes) return std::unexpected(bytes.error());
  // A page shows one picture: an animation's first frame, the later ones never decoded.
  auto decoded = decode_raster_bytes(*bytes, "", true);
  if (!decoded) return std::unexpected(decoded.error());
  return to_rgba8_picture(std::move(decoded->picture));
}

PictureResult decode_file_page(const fs::path& file) {
  auto raster = decode_raster_image(file, true);
  if (raster) return to_rgba8_picture(std::move(raster->picture));
  // Second attempt, at original size, made only when the raster decoder has failed.
  if (auto scaled = decode_scaled(file, ResizeSpec::original(), false)) return to_rgba8_picture(std::move(*scaled));
  return std::unexpected(raster.error());  // the codec the extension names says best what is wrong
}

uint32_t scaled_side(uint32_t side, float s) {
  // A 3 pixel side at 0.01 gives 0.03, which rounds to 0 and is raised to 1 below.
  const float v = std::round(float(side) * s);
  // Written as a negation so that NaN is caught along with zero.
  if (!(v > 0)) return 1;
  // As a float this constant is 4294967296, so every value that would not fit uint32_t stops here;
  // converting one would be undefined.
  if (v >= 4294967295.0f) return UINT32_MAX;
  return std::max(uint32_t(v), 1u);
}

// Keeps the open documents by id and answers requests one at a time. It holds references to the
// reply sender and the repaint callback, which must outlive it.
class Loader {
 public:
  Loader(quillops::Sender<PdfReply>& replies, const ComicRepaint& repaint, const std::atomic<bool>* stop)
      : replies_(replies), repaint_(repaint), stop_(stop) {}

  void handle(PdfRequest& request) {
    // Overload resolution picks the handler, so a new request type needs its own on() before this
    // compiles.
    std::visit([this](auto& r) { on(r); }, request);
  }
  void release_all() { documents_.clear(); }

 private:
  void answer(PdfReply reply) {
    // The reply is sent before the repaint is asked for, so that it is already in the channel when
    // the callback runs.
    replies_.send(std::move(reply));
    if (repaint_) repaint_();
  }

  void on(pdf_request::Open& r) {
    // The old document of this id goes first: its folder has the new one's name.
    documents_.erase(r.doc_id);
    auto opened = open(r.path, r.doc_id);
    if (!opened) {
      answer(pdf_reply::OpenFailed{opened.error(), r.doc_id, false});
      return;
    }
    auto& [document, notice] = *opened;
    // Copied before the document is moved into the map, because the reply needs the sizes too.
    std::vector<PageSize> sizes = document.page_sizes;
    documents_.emplace(r.doc_id, std::move(document));
    answer(pdf_reply::Opened{std::move(sizes), std::nullopt, r.doc_id, std::move(notice)});
  }

  void on(pdf_request::Close& r) { documents_.erase(r.doc_id); }

  void on(pdf_request::Render& r) {
    auto failed = [&](std::string why) { answer(pdf_reply::RenderFailed{r.doc_id, r.page, r.serial, std::move(why)}); };
    auto it = documents_.find(r.doc_id);
    // A render for an unknown document or a page out of range fails with an empty text. The serial
    // goes back with each failure, as it does with a finished page.
    if (it == documents_.end() || r.page >= it->second.page_sizes.size()) return failed({});
    PictureResult page = std::unexpected(std::string());
    try {
      if (auto* zip = std::get_if<ZipPages>(&it->second.pages))
        page = decode_zip_page(zip->archive, zip->entry_names[r.page]);
      else
        page = decode_file_page(std::get<ExtractedPages>(it->second.pages).files[r.page]);
    } catch (const std::bad_alloc&) {
      // Running out of memory while decoding fails this one page; an exception that left the
      // thread function would end the program.
      page = std::unexpected(raster_too_large_text(0, 0));
    }
    if (!page) return failed(std::move(page.error()));
    if (page->width == 0 || page->height == 0) return failed(no_picture_text());
    // Pages are only ever shrunk, to a hundredth at the least. NaN is replaced first because clamp
    // would let it through.
    const float s = std::clamp(std::isnan(r.scale) ? 1.0f : r.scale, 0.01f, 1.0f);
    const uint32_t w = scaled_side(page->width, s), h = scaled_side(page->height, s);
    // At full size the decoded pixels are moved out, with no copy and no resampling.
    std::vector<uint8_t> pixels = (w == page->width && h == page->height)
                                      ? std::move(page->data)
                                      : resize_rgba_triangle(page->data.data(), page->width, page->height, w, h);
    comic_flatten_onto_white(pixels);
    // The last field is the scale really reached after rounding: a page 333 wide at 0.5 becomes
    // 167 wide, and about 0.5015 is reported.
    answer(pdf_reply::Rendered{std::move(pixels), r.doc_id, r.page, r.serial, w, h,
                               float(w) / float(std::max(page->width, 1u))});
  }

  // Comic pages carry no text, so searches and text requests are answered at once with empty
  // results.
  void on(pdf_request::Search& r) { answer(pdf_reply::SearchResults{{}, r.doc_id, r.serial}); }
  void on(pdf_request::PageText& r) { answer(pdf_reply::PageText{{}, r.doc_id, r.page}); }

  using Opened = std::pair<ComicDocument, std::optional<std::string>>;

  std::expected<Opened, std::string> open(const fs::path& path, uint64_t id) {
    // O_NONBLOCK keeps the open from waiting on a named pipe that has no writer; O_CLOEXEC keeps
    // the descriptor out of programs started meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(platform::errno_text_and_code(errno));
    uint8_t head[8];
    const ssize_t n = ::read(fd, head, sizeof head);
    // Saved because close may change errno before the failed read is reported.
    const int read_errno = errno;
    ::close(fd);
    if (n < 0) return std::unexpected(platform::errno_text_and_code(read_errno));
    uint32_t sig = 0;
    // The first bytes choose the reader, not the file name. With fewer than four of them sig stays
    // 0 and the file goes to the unpacking path.
    if (n >= 4) std::memcpy(&sig, head, 4);
    if (n >= 4 && (sig == 0x04034B50u || sig == 0x06054B50u)) return open_zip(path);
    return open_unpacked(path, id, starts_as_7z(std::span(head, size_t(n))));
  }

  std::expected<Opened, std::string> open_zip(const fs::path& path) {
    auto zip = open_zip_archive(path);
    if (!zip) return std::unexpected(zip.error());
    std::vector<std::string> names = list_zip_comic_pages(zip->directory);
    // Sorted before cap_pages cuts the list, so the pages kept are the first in reading order.
    sort_zip_pages(names);
    if (names.empty()) return std::unexpected(no_image_text());
    std::optional<std::string> notice = cap_pages(names);
    ComicDocument doc;
    for (const std::string& name : names) {
      // Checked for every page, since measuring a long archive can take a while and the destructor
      // waits for this thread.
      if (stopping()) return std::unexpected(std::string("closed"));
      doc.page_sizes.push_back(measure_zip_page(*zip, name));
    }
    doc.pages = ZipPages{std::move(names), std::move(*zip)};
    return Opened{std::move(doc), std::move(notice)};
  }

  // 7z goes to 7-Zip's reader, every other kind to bsdtar.
  std::expected<Opened, std::string> open_unpacked(const fs::path& path, uint64_t id, bool seven_zip) {
    auto folder = make_comic_unpack_folder(id);
    if (!folder) return std::unexpected(folder.error());
    ExtractedPages pages;
    pages.root = *folder;  // deleted with `pages` on every way out but success
    const UnpackLimits limits{kComicMaxPages, kComicMaxUnpackBytes, stop_};
    UnpackRun run;
    if (seven_zip) {
      SevenZipPagesRun unpacked = unpack_7z_pages(path, *folder, limits);
      run = std::move(unpacked.run);
      pages.files = std::move(unpacked.files);
    } else {
      run = unpack_with_bsdtar(path, *folder, limits);
    }
    if (run.stopped) return std::unexpected(std::string("closed"));
    if (!seven_zip) {
      // bsdtar's pages are found by listing the folder, then sorted; the 7z reader has already
      // returned its own list, used as it stands.
      pages.files = list_extracted_comic_pages(*folder);
      sort_extracted_pages(*folder, pages.files);
    }
    const std::string reason = run.error;
    // Having no pages is what makes the opening fail, not the exit code: a damaged archive that
    // yielded some pages is still shown, with a notice.
    if (pages.files.empty()) {
      log_write(LogLevel::Warn, "Bande dessinee " + utf8_lossy(path.native()) + " : " + reason, true);
      if (reason.empty()) return std::unexpected(no_image_text());
      if (seven_zip) return std::unexpected(tr("Archive unreadable by 7-Zip: ", "Archive illisible par 7-Zip : ") + reason);
      return std::unexpected(tr("Archive unreadable by bsdtar: ", "Archive illisible par bsdtar : ") + reason);
    }
    std::optional<std::string> notice = cap_pages(pages.files);
    // Tested before the exit code, so a run cut off at a limit is not reported as a failure.
    // Either notice replaces the one from cap_pages.
    if (run.limited) {
      notice = tr("Only the start of this archive is shown: it holds more pages or bytes than are unpacked.",
                  "Seul le debut de cette archive est affiche : elle contient plus de pages ou d'octets que ce qui "
                  "est extrait.");
    } else if (run.exit_code != 0) {
      // Pages were found but the unpacking failed part-way: say so.
      log_write(LogLevel::Warn, "Bande dessinee " + utf8_lossy(path.native()) + " : " + reason, true);
      notice = tr("Some pages could not be unpacked: ", "Certaines pages n'ont pas pu etre extraites : ") +
               (reason.empty() ? "exit status " + std::to_string(run.exit_code) : reason);
    }
    ComicDocument doc;
    for (const fs::path& f : pages.files) {
      if (stopping()) return std::unexpected(std::string("closed"));
      doc.page_sizes.push_back(measure_file_page(f));
    }
    // Hands the folder over to the document; the local object is left with an empty root and
    // deletes nothing.
    doc.pages = std::move(pages);
    return Opened{std::move(doc), std::move(notice)};
  }

  template <class T>
  static std::optional<std::string> cap_pages(std::vector<T>& pages) {
    if (pages.size() <= kComicMaxPages) return std::nullopt;
    pages.resize(kComicMaxPages);
    // The number is spelled out in both texts, so it has to be changed together with
    // kComicMaxPages.
    return tr("Only the first 100000 pages are shown.", "Seules les 100000 premieres pages sont affichees.");
  }

  // Without a stop flag the work is never cut short.
  bool stopping() const { return stop_ && stop_->load(); }

  quillops::Sender<PdfReply>& replies_;
  const ComicRepaint& repaint_;
  const std::atomic<bool>* stop_;
  std::map<uint64_t, ComicDocument> documents_;
};

}  // namespace

void comic_flatten_onto_white(std::vector<uint8_t>& rgba) {
  // Four bytes per pixel; an incomplete pixel at the end is left alone.
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const uint32_t a = rgba[i + 3];
    if (a == 255) continue;
    // Blends each colour with white by its alpha, in whole numbers: 200 at alpha 128 gives (25600
    // + 32385) / 255 = 227, and alpha 0 gives pure white.
    for (size_t c = 0; c < 3; ++c) rgba[i + c] = uint8_t((rgba[i + c] * a + (255 - a) * 255) / 255);
    rgba[i + 3] = 255;
  }
}

// Drops renders whose result would be out of date, and they get no reply at all. Other requests
// are kept, in their order. In the batch render page 0, close, open, render page 0, all for one
// id, only the first render goes.
std::vector<PdfRequest> thin_comic_batch(std::vector<PdfRequest> batch) {
  std::map<uint64_t, size_t> last_close;
  std::map<std::pair<uint64_t, size_t>, size_t> last_render;
  for (size_t i = 0; i < batch.size(); ++i) {
    if (auto* c = std::get_if<pdf_request::Close>(&batch[i])) last_close[c->doc_id] = i;
    if (auto* r = std::get_if<pdf_request::Render>(&batch[i])) last_render[{r->doc_id, r->page}] = i;
  }
  std::vector<PdfRequest> kept;
  for (size_t i = 0; i < batch.size(); ++i) {
    if (auto* r = std::get_if<pdf_request::Render>(&batch[i])) {
      // Only the last render of a page in the batch survives, whatever scale the earlier ones
      // asked for.
      if (last_render[{r->doc_id, r->page}] != i) continue;
      auto close = last_close.find(r->doc_id);
      // A close later in the batch makes the render pointless; a close before it belongs to an
      // earlier document of the same id.
      if (close != last_close.end() && close->second > i) continue;
    }
    kept.push_back(std::move(batch[i]));
  }
  return kept;
}

void load_comic_archive(quillops::Receiver<PdfRequest> requests, quillops::Sender<PdfReply> replies,
                        ComicRepaint repaint, const std::atomic<bool>* stop) {
  Loader loader(replies, repaint, stop);
  // Sleeps until a request comes, then takes whatever else is waiting without blocking, so that
  // thin_comic_batch sees the newest renders together with the old ones.
  while (auto first = requests.recv()) {
    std::vector<PdfRequest> batch;
    batch.push_back(std::move(*first));
    bool closed = false;
    while (true) {
      auto more = requests.try_recv();
      if (more.value) {
        batch.push_back(std::move(*more.value));
        continue;
      }
      closed = more.error == quillops::RecvError::Disconnected;
      break;
    }
    // The requesting side has gone, so the batch is dropped unhandled: nobody is left to wait for
    // its answers.
    if (closed) break;
    for (PdfRequest& r : thin_comic_batch(std::move(batch))) loader.handle(r);
  }
  loader.release_all();
}

ComicLoader::ComicLoader(quillops::Receiver<PdfReply> replies, quillops::Sender<PdfRequest> requests,
                         std::thread thread, std::shared_ptr<std::atomic<bool>> stop)
    : replies_(std::move(replies)), requests_(std::move(requests)), thread_(std::move(thread)), stop_(std::move(stop)) {}

ComicLoader::~ComicLoader() {
  // The order matters: the flag ends an opening under way at its next check, dropping the sender
  // wakes a worker waiting in recv, and only then can join return. Joining with the sender still
  // held would wait forever on an idle worker.
  if (stop_) stop_->store(true);
  requests_ = quillops::Sender<PdfRequest>();
  if (thread_.joinable()) thread_.join();
}

std::expected<std::unique_ptr<ComicLoader>, std::string> start_comic_loader(ComicRepaint repaint) {
  auto [request_tx, request_rx] = quillops::channel<PdfRequest>();
  auto [reply_tx, reply_rx] = quillops::channel<PdfReply>();
  // Shared, so the flag lives as long as either the thread or the ComicLoader needs it.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread thread;
  try {
    thread = std::thread(
        [rx = std::move(request_rx), tx = std::move(reply_tx), repaint = std::move(repaint), stop]() mutable {
          set_current_thread_name("comic");
          load_comic_archive(std::move(rx), std::move(tx), std::move(repaint), stop.get());
        });
  } catch (const std::system_error& e) {
    // The system refused a new thread; the caller gets the reason as text instead of an exception.
    return std::unexpected(std::string(e.what()));
  }
  return std::make_unique<ComicLoader>(std::move(reply_rx), std::move(request_tx), std::move(thread), std::move(stop));
}

}  // namespace quillmoor
