/*
 * Develops camera RAW files through LibRaw's C interface. run() reads the whole file, starts a
 * thread with a large stack for develop() and waits for it, so the caller blocks and the result
 * can be handed over through a local variable. Errors travel as text in PictureResult.
 * develop_raw_within adds a final resize when the developed picture is still larger than the box.
 */
#include "pictures/raw_decode.h"

#include <algorithm>
#include <libraw/libraw.h>
#include <pthread.h>

#include <cstring>
#include <functional>

#include "pictures/image_limits.h"
#include "pictures/triangle_resize.h"
#include "platform/errno_text.h"
#include "platform/files.h"
#include "platform/thread_name.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

// Even lossless-compressed sensor data of a flat picture keeps a few bits a
// pixel; this leaves wide room and still refuses a header with nothing behind it.
constexpr uint64_t kRawPixelsPerByte = 64;

// Lives on the stack of run_with_big_stack, which joins the thread before returning; without that
// join the thread would use a dead object.
struct Job {
  std::function<void()> body;
  const char* name = nullptr;
  bool broken = false;
};

void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  if (job->name) set_current_thread_name(job->name);
  // An exception must not leave a thread's start routine, as that would end the program; it is
  // noted in broken and becomes an error text in run().
  try {
    job->body();
  } catch (...) {
    job->broken = true;
  }
  return nullptr;
}

// Runs `body` on a joined thread with the RAW pipeline's stack. Returns the
// system's text when the thread cannot start, or whether it ended broken.
std::expected<bool, std::string> run_with_big_stack(const char* name, std::function<void()> body) {
  Job job{std::move(body), name, false};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kRawThreadStack);
  pthread_t thread;
  const int err = pthread_create(&thread, &attr, run_job, &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error code instead of setting errno.
  if (err != 0) return std::unexpected(platform::errno_text_and_code(err));
  pthread_join(thread, nullptr);
  return job.broken;
}

std::string raw_failed_text() { return tr("RAW decoding failed.", "Le decodage RAW a echoue."); }
std::string raw_inconsistent_text() { return tr("Inconsistent RAW image.", "Image RAW incoherente."); }

struct Developed {
  // Starts as an error, so a develop() that sets nothing is not mistaken for a picture.
  PictureResult result = std::unexpected(std::string());
};

// The pipeline itself; runs on the big-stack thread.
void develop(const std::string& bytes, uint32_t max_w, uint32_t max_h, Developed& out) {
  libraw_data_t* raw = libraw_init(0);
  if (!raw) {
    out.result = std::unexpected(raw_failed_text());
    return;
  }
  struct Closer {
    libraw_data_t* r;
    ~Closer() { libraw_close(r); }
  } closer{raw};
  auto fail = [&](int code) { out.result = std::unexpected(std::string(libraw_strerror(code))); };
  // LibRaw reads from this buffer without copying it, so bytes must outlive the handle; run() owns
  // it until the thread is joined.
  int code = libraw_open_buffer(raw, const_cast<char*>(bytes.data()), bytes.size());
  if (code != LIBRAW_SUCCESS) return fail(code);
  const uint64_t rw = raw->sizes.raw_width, rh = raw->sizes.raw_height;
  if (!raster_size_allowed(rw, rh) || !raster_size_allowed(raw->sizes.width, raw->sizes.height)) {
    out.result = std::unexpected(raster_too_large_text(rw, rh));
    return;
  }
  // A 6000x4000 sensor has 24,000,000 pixels and so needs a file of at least 375,000 bytes.
  // Checked before unpacking, where the sensor data gets decoded.
  if (rw * rh > std::max<uint64_t>(bytes.size(), 1) * kRawPixelsPerByte) {
    out.result = std::unexpected(truncated_image_text());
    return;
  }
  raw->params.output_bps = 8;
  // Must be set before processing. A 6000x4000 picture with a 256x256 box halves to 3000x2000 and
  // qualifies; with a box side of 0 the full size is kept.
  if (max_w && max_h && raw->sizes.width / 2u >= max_w && raw->sizes.height / 2u >= max_h) raw->params.half_size = 1;
  if ((code = libraw_unpack(raw)) != LIBRAW_SUCCESS) return fail(code);
  if ((code = libraw_dcraw_process(raw)) != LIBRAW_SUCCESS) return fail(code);
  int err = 0;
  libraw_processed_image_t* image = libraw_dcraw_make_mem_image(raw, &err);
  if (!image) return fail(err);
  struct Freer {
    libraw_processed_image_t* i;
    ~Freer() { libraw_dcraw_clear_mem(i); }
  } freer{image};
  // The copy below reads width x height x 3 bytes, so anything but 8-bit RGB with that much data
  // is refused first.
  if (image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 8 || image->width == 0 ||
      image->height == 0 || image->data_size < size_t(image->width) * image->height * 3) {
    out.result = std::unexpected(raw_inconsistent_text());
    return;
  }
  Picture p{image->width, image->height, PixelLayout::Rgb8, {}};
  p.data.assign(image->data, image->data + size_t(image->width) * image->height * 3);
  out.result = std::move(p);
}

PictureResult run(const char* thread_name, const std::filesystem::path& path, uint32_t max_w, uint32_t max_h) {
  auto bytes = read_picture_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  Developed developed;
  auto broken = run_with_big_stack(thread_name, [&] { develop(*bytes, max_w, max_h, developed); });
  if (!broken) return std::unexpected(broken.error());
  if (*broken) return std::unexpected(raw_failed_text());
  return std::move(developed.result);
}

}  // namespace

PictureResult decode_raw_image(const std::filesystem::path& path) { return run("raw-decode", path, 0, 0); }

PictureResult develop_raw_within(const std::filesystem::path& path, uint32_t max_width, uint32_t max_height) {
  auto developed = run(nullptr, path, max_width, max_height);
  if (!developed || max_width == 0 || max_height == 0) return developed;
  Picture& p = *developed;
  if (p.width <= max_width && p.height <= max_height) return developed;
  const double ratio = std::min(double(max_width) / p.width, double(max_height) / p.height);
  // For 3000x2000 in a 256x256 box the ratio is 0.0853, giving 256x171; the floor of 1 keeps a
  // very long, thin picture from losing a side.
  const uint32_t w = uint32_t(std::max(1.0, std::round(p.width * ratio)));
  const uint32_t h = uint32_t(std::max(1.0, std::round(p.height * ratio)));
  Picture rgba = to_rgba8_picture(std::move(p));
  return Picture{w, h, PixelLayout::Rgba8, resize_rgba_triangle(rgba.data.data(), rgba.width, rgba.height, w, h)};
}

}  // namespace quillmoor
