// The comic-book loader: a thread named "comic" that answers the document
// viewer's requests for comic archives. ZIP archives are read in place,
// 7z read by 7-Zip and others unpacked by bsdtar, into a folder that lives
// with the document.
#pragma once

#include <atomic>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "quillops/channel.h"
#include "pdf/pdf_protocol.h"

namespace quillmoor {

inline constexpr uint32_t kComicDefaultPageWidth = 1000;
inline constexpr uint32_t kComicDefaultPageHeight = 1414;
// Whatever an archive declares: at most this many pages are listed, and no
// entry is read into memory beyond this size.
inline constexpr size_t kComicMaxPages = 100'000;
inline constexpr uint64_t kComicMaxEntryBytes = uint64_t(256) << 20;

class ComicLoader {
 public:
  ComicLoader(quillops::Receiver<PdfReply> replies, quillops::Sender<PdfRequest> requests, std::thread thread,
              std::shared_ptr<std::atomic<bool>> stop);
  // Closes the requests, stops an unpacking in progress and waits for the
  // thread, which gives its folders to a thread that deletes them: closing
  // never waits for an archive of 200,000 entries.
  ~ComicLoader();
  ComicLoader(const ComicLoader&) = delete;
  ComicLoader& operator=(const ComicLoader&) = delete;

  void send(PdfRequest request) { requests_.send(std::move(request)); }
  quillops::Receiver<PdfReply>& replies() { return replies_; }

 private:
  quillops::Receiver<PdfReply> replies_;
  quillops::Sender<PdfRequest> requests_;
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> stop_;
};

using ComicRepaint = std::function<void()>;

std::expected<std::unique_ptr<ComicLoader>, std::string> start_comic_loader(ComicRepaint repaint);

// The thread's body; returns when the request channel is closed.
// `stop`, when set, ends an unpacking or a measuring in progress.
void load_comic_archive(quillops::Receiver<PdfRequest> requests, quillops::Sender<PdfReply> replies,
                        ComicRepaint repaint, const std::atomic<bool>* stop = nullptr);

// A batch without the Renders a later Render of the same page, or a later
// Close of their document, makes useless.
std::vector<PdfRequest> thin_comic_batch(std::vector<PdfRequest> batch);

// Pixels made opaque over white: (c * a + (255 - a) * 255) / 255, truncated.
void comic_flatten_onto_white(std::vector<uint8_t>& rgba);

}  // namespace quillmoor
