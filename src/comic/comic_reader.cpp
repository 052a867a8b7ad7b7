#include "comic/comic_reader.h"

#include <algorithm>
#include <cmath>

#include "diagnostics/log.h"
#include "entries/paths.h"
#include "text/lang.h"
#include "viewers/sibling_files.h"
#include "viewers/viewer_kind.h"

namespace quillmoor {

namespace fs = std::filesystem;

std::unique_ptr<ComicReader> ComicReader::open(const fs::path& path, bool siblings, ComicReaderServices services) {
  std::vector<fs::path> files;
  if (siblings) {
    // PDF documents share the viewer kind; this reader takes the comics alone.
    for (fs::path& f : list_sibling_files(path, ViewerKind::Pdf)) {
      const std::string ext = f.extension().string();
      if (f == path || (ext.size() > 1 && is_comic_extension(std::string_view(ext).substr(1)))) files.push_back(std::move(f));
    }
  }
  if (files.empty()) files.push_back(path);
  const size_t index = size_t(std::find(files.begin(), files.end(), path) - files.begin());
  return std::make_unique<ComicReader>(std::move(files), std::min(index, files.size() - 1), std::move(services));
}

ComicReader::ComicReader(std::vector<fs::path> files, size_t index, ComicReaderServices services)
    : files_(std::move(files)), index_(index), services_(std::move(services)) {
  auto loader = start_comic_loader(services_.repaint);
  if (!loader) {
    phase_ = ComicPhase::Failed;
    message_ = loader.error();
    return;
  }
  loader_ = std::move(*loader);
  open_current();
}

ComicReader::~ComicReader() {
  loader_.reset();  // waits for the loader, which deletes its folders
  drop_shown();
}

void ComicReader::drop_shown() {
  if (shown_ && shown_->texture && services_.textures) services_.textures->release(shown_->texture);
  shown_.reset();
}

void ComicReader::open_current() {
  if (!loader_) return;
  if (document_id_ != 0) loader_->send(pdf_request::Close{document_id_});
  ++document_id_;
  phase_ = ComicPhase::Opening;
  message_.clear();
  notice_.reset();
  page_sizes_.clear();
  page_ = 0;
  asked_.reset();
  page_error_.reset();
  drop_shown();
  loader_->send(pdf_request::Open{files_[index_], std::nullopt, document_id_});
}

void ComicReader::step_book(int delta) {
  if (files_.size() < 2) return;
  const int64_t n = int64_t(files_.size());
  index_ = size_t(((int64_t(index_) + delta) % n + n) % n);
  open_current();
}

void ComicReader::go_to_page(size_t page) {
  if (page_sizes_.empty()) return;
  page = std::min(page, page_sizes_.size() - 1);
  if (page == page_) return;
  page_ = page;
  asked_.reset();
}

void ComicReader::want_page(float scale) {
  if (!loader_ || phase_ != ComicPhase::Ready || page_sizes_.empty()) return;
  if (page_error_ && page_error_->page == page_) return;  // it would only fail again
  scale = std::clamp(scale, 0.01f, 1.0f);
  // Small zoom steps reuse the picture: a new render only past 10 % change.
  if (asked_ && asked_->first == page_ && std::fabs(asked_->second - scale) <= asked_->second * 0.1f) return;
  asked_ = {page_, scale};
  loader_->send(pdf_request::Render{document_id_, page_, ++generation_, scale});
}

bool ComicReader::poll() {
  if (!loader_) return false;
  bool changed = false;
  while (auto r = loader_->replies().try_recv()) {
    PdfReply& reply = *r.value;
    if (auto* opened = std::get_if<pdf_reply::Opened>(&reply)) {
      if (opened->doc_id != document_id_) continue;
      phase_ = ComicPhase::Ready;
      page_sizes_ = std::move(opened->page_sizes);
      notice_ = std::move(opened->notice);
      changed = true;
    } else if (auto* failed = std::get_if<pdf_reply::OpenFailed>(&reply)) {
      if (failed->doc_id != document_id_) continue;
      phase_ = ComicPhase::Failed;
      message_ = std::move(failed->message);
      changed = true;
    } else if (auto* page = std::get_if<pdf_reply::Rendered>(&reply)) {
      if (page->doc_id != document_id_ || page->serial != generation_) continue;
      // A reply's sizes are 64-bit; a page past 32 bits a side could not be a texture.
      if (page->width > UINT32_MAX || page->height > UINT32_MAX) {
        drop_shown();
        page_error_ = PageError{size_t(page->page), tr("The page is too large to show.", "La page est trop grande pour etre affichee.")};
        changed = true;
        continue;
      }
      const auto width = static_cast<uint32_t>(page->width), height = static_cast<uint32_t>(page->height);
      drop_shown();
      if (page_error_ && page_error_->page == page->page) page_error_.reset();
      Shown s{page->page, width, height, 0, {}};
      if (services_.textures)
        s.texture = services_.textures->upload(PendingFrame{std::move(page->pixels), width, height, {}},
                                               "comic-page-" + std::to_string(page->page));
      else
        s.pixels = std::move(page->pixels);
      shown_ = std::move(s);
      changed = true;
    } else if (auto* failed_page = std::get_if<pdf_reply::RenderFailed>(&reply)) {
      if (failed_page->doc_id != document_id_ || failed_page->serial != generation_) continue;
      drop_shown();
      std::string why = failed_page->message.empty()
                            ? std::string(tr("The page cannot be read.", "La page est illisible."))
                            : std::move(failed_page->message);
      log_write(LogLevel::Warn,
                "Bande dessinee " + utf8_lossy(files_[index_].native()) + " page " +
                    std::to_string(failed_page->page + 1) + " : " + why,
                false);
      page_error_ = PageError{size_t(failed_page->page), std::move(why)};
      changed = true;
    }
  }
  return changed;
}

}  // namespace quillmoor
