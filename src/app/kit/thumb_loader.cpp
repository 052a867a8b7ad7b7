/*
 * Makes thumbnails on detached threads and turns them into GL textures on the interface thread.
 * request() answers from the cache or starts a job, the job renders pixels and sends them through
 * a channel, and poll() uploads what has arrived and replaces the Pending entry. The cache is
 * touched only by the interface thread and needs no lock; the channel and the atomic job counter
 * link the two sides.
 */
#include "app/kit/thumb_loader.h"

#include "quillops/channel.h"

#include <atomic>
#include <string>
#include <system_error>
#include <thread>

#include "app/kit/icons.h"
#include "diagnostics/panic.h"

namespace quillmoor {

namespace {

struct ThumbResult {
  std::filesystem::path path;
  uint32_t size = 0;
  std::optional<ThumbnailPicture> picture;  // nothing: no thumbnail for this file
};

// The body of a job thread. Textures belong to the GL context's thread, so
// the job hands over pixels and poll() uploads them.
void thumbnail_job(std::filesystem::path path, std::string extension, uint32_t size, const ThumbRenderer& render,
                   const quillops::Sender<ThumbResult>& results, std::atomic<uint32_t>& in_flight,
                   const RepaintRequester& repaint) {
  std::optional<ThumbnailPicture> picture;
  try {
    picture = render(path, extension, size);
  } catch (...) {
    // A broken invariant or exhausted memory inside a decoder ends this
    // thumbnail only; its slot is given back below.
    picture.reset();
  }
  try {
    results.send(ThumbResult{std::move(path), size, std::move(picture)});
  } catch (...) {
    // Not even the message fits: the key stays Pending, the slot is freed.
  }
  // Comes after the send, and the repaint after both, so that the frame it asks for can find the
  // result queued and the slot free.
  in_flight.fetch_sub(1);
  request_repaint(repaint, std::chrono::milliseconds(0));
}

}  // namespace

struct ThumbLoader::Shared {
  quillops::Sender<ThumbResult> sender;
  quillops::Receiver<ThumbResult> receiver;
  // Held by pointer so that a job can still count itself off after the loader is gone.
  std::shared_ptr<std::atomic<uint32_t>> in_flight = std::make_shared<std::atomic<uint32_t>>(0);
  ThumbRenderer render;
};

ThumbTexture::~ThumbTexture() { release_rgba_texture(id); }

ThumbLoader::ThumbLoader(RepaintRequester repaint, ThumbRenderer render)
    : shared_(std::make_shared<Shared>()), repaint_(std::move(repaint)) {
  auto [sender, receiver] = quillops::channel<ThumbResult>();
  shared_->sender = std::move(sender);
  shared_->receiver = std::move(receiver);
  shared_->render = render ? std::move(render) : thumb_renderer({});
}

ThumbLoader::~ThumbLoader() = default;

ThumbState ThumbLoader::request(const std::filesystem::path& path, std::string_view extension, uint32_t size) {
  auto key = std::make_pair(path, size);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  // Nothing is cached here, so a later request tries the file again once a job has ended. Only the
  // interface thread raises the counter, so this check and the increment below cannot overshoot
  // kMaxJobs.
  if (shared_->in_flight->load() >= kMaxJobs) return ThumbPending{};
  // Entered before the thread starts, so repeated requests for the key find it and start no second
  // job.
  cache_.emplace(std::move(key), ThumbPending{});
  shared_->in_flight->fetch_add(1);
  try {
    // The job gets its own copies and no pointer to the loader, which may be destroyed while
    // detached threads still run.
    std::thread([path, extension = std::string(extension), size, render = shared_->render,
                 sender = shared_->sender, in_flight = shared_->in_flight, repaint = repaint_] {
      thumbnail_job(path, extension, size, render, sender, *in_flight, repaint);
    }).detach();
  } catch (const std::system_error& e) {
    panic(std::string("impossible de demarrer une miniature: ") + e.what());
  }
  return ThumbPending{};
}

void ThumbLoader::poll() {
  while (auto result = shared_->receiver.try_recv()) {
    ThumbResult& r = *result.value;
    // Stays ThumbNone when there is no picture or the upload gives no texture; being cached, that
    // answer is final for the key.
    ThumbState state = ThumbNone{};
    if (r.picture) {
      RgbaImage image = to_rgba_image(std::move(*r.picture));
      if (ImTextureID id = upload_rgba_texture(image)) {
        auto texture = std::make_shared<ThumbTexture>();
        texture->id = id;
        texture->width = uint32_t(image.width);
        texture->height = uint32_t(image.height);
        state = ThumbHandle(std::move(texture));
      }
    }
    cache_[std::make_pair(std::move(r.path), r.size)] = std::move(state);
  }
}

ThumbRenderer thumb_renderer(ThumbnailRenderers renderers) {
  return [renderers = std::move(renderers)](const std::filesystem::path& path, std::string_view extension,
                                            uint32_t size) { return render_thumbnail(path, extension, size, renderers); };
}

uint32_t ThumbLoader::jobs_in_flight() const { return shared_->in_flight->load(); }

}  // namespace quillmoor
