// GIF through giflib, read record by record so that decoding stops at the
// first missing byte, and composed here by each frame's disposal method.
#include <algorithm>
#include <gif_lib.h>

#include <cstring>
#include <optional>
#include <vector>

#include "pictures/image_limits.h"
#include "pictures/raster_codecs.h"

namespace quillmoor {

namespace {

// LZW strings grow by one pixel a code and codes are at least 3 bits wide:
// no byte of a GIF holds more than about 2,700 pixels.
constexpr uint64_t kPixelsPerByte = 4096;

struct Reader {
  std::span<const uint8_t> data;
  size_t at = 0;
};

int read_memory(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<Reader*>(gif->UserData);
  const size_t take = std::min<size_t>(size_t(std::max(n, 0)), r->data.size() - r->at);
  std::memcpy(out, r->data.data() + r->at, take);
  r->at += take;
  return int(take);
}

std::string gif_error(int code) {
  if (code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON) return truncated_image_text();
  const char* text = GifErrorString(code);
  return invalid_image_text("GIF") + (text ? std::string(" (") + text + ")" : "");
}

// The image records of a GIF, counted without decoding them (at most `most`).
size_t count_images(std::span<const uint8_t> data, size_t most) {
  Reader reader{data};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, read_memory, &error);
  if (!gif) return 0;
  size_t n = 0;
  bool ok = true;
  while (ok && n < most) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE) break;
    GifByteType* block = nullptr;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      int code_size = 0;
      ok = DGifGetImageDesc(gif) != GIF_ERROR && DGifGetCode(gif, &code_size, &block) != GIF_ERROR;
      if (ok) ++n;
      while (ok && block) ok = DGifGetCodeNext(gif, &block) != GIF_ERROR;
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      ok = DGifGetExtension(gif, &code, &block) != GIF_ERROR;
      while (ok && block) ok = DGifGetExtensionNext(gif, &block) != GIF_ERROR;
    }
  }
  DGifCloseFile(gif, &error);
  return n;
}

class GifFrames final : public FrameSource {
 public:
  static std::expected<std::unique_ptr<GifFrames>, std::string> open(std::span<const uint8_t> data) {
    auto frames = std::unique_ptr<GifFrames>(new GifFrames(data));
    int error = 0;
    frames->gif_ = DGifOpen(&frames->reader_, read_memory, &error);
    if (!frames->gif_) return std::unexpected(gif_error(error));
    const uint32_t w = uint32_t(std::max(frames->gif_->SWidth, 0)), h = uint32_t(std::max(frames->gif_->SHeight, 0));
    if (w == 0 || h == 0) return std::unexpected(invalid_image_text("GIF"));
    if (auto ok = check_declared_size(w, h, uint64_t(w) * h / kPixelsPerByte, data.size()); !ok)
      return std::unexpected(ok.error());
    frames->width_ = w;
    frames->height_ = h;
    return frames;
  }

  ~GifFrames() override {
    int error = 0;
    if (gif_) DGifCloseFile(gif_, &error);
  }

  std::expected<std::optional<CodecFrame>, std::string> next() override { return copied(view_next()); }

  FrameViewResult view_next() override {
    if (done_) return std::optional<FrameView>();
    if (canvas_.empty()) canvas_.assign(size_t(width_) * height_ * 4, 0);
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    while (true) {
      GifRecordType type;
      if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return std::unexpected(gif_error(gif_->Error));
      if (type == TERMINATE_RECORD_TYPE) {
        done_ = true;
        return std::optional<FrameView>();
      }
      if (type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* ext = nullptr;
        if (DGifGetExtension(gif_, &code, &ext) == GIF_ERROR) return std::unexpected(gif_error(gif_->Error));
        if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) DGifExtensionToGCB(ext[0], ext + 1, &control);
        while (ext) {
          if (DGifGetExtensionNext(gif_, &ext) == GIF_ERROR) return std::unexpected(gif_error(gif_->Error));
        }
        continue;
      }
      if (type == IMAGE_DESC_RECORD_TYPE) return frame(control);
    }
  }

  // The canvas as the last frame left it; the source is done with after this.
  std::vector<uint8_t> take_canvas() {
    done_ = true;
    return std::move(canvas_);
  }

  size_t declared_frames() const override {
    if (!declared_) declared_ = count_images(reader_.data, kAnimationFrameLimit + 1);
    return *declared_;
  }

 private:
  explicit GifFrames(std::span<const uint8_t> data) : reader_{data} {}

  FrameViewResult frame(const GraphicsControlBlock& control) {
    if (DGifGetImageDesc(gif_) == GIF_ERROR) return std::unexpected(gif_error(gif_->Error));
    const GifImageDesc& d = gif_->Image;
    const int fw = d.Width, fh = d.Height;
    if (fw <= 0 || fh <= 0) return std::unexpected(invalid_image_text("GIF"));
    if (uint64_t(fw) * uint64_t(fh) / kPixelsPerByte > reader_.data.size() - reader_.at)
      return std::unexpected(truncated_image_text());
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif_->SColorMap;
    const int colours = map ? map->ColorCount : 0;

    // What the previous frame asked to leave behind.
    if (previous_disposal_ == DISPOSE_BACKGROUND) clear(previous_rect_);
    if (previous_disposal_ == DISPOSE_PREVIOUS) copy_saved(previous_rect_, false);
    // Only the frame's own rectangle comes back: a whole canvas a frame would
    // cost a large screen more than its small frames.
    if (control.DisposalMode == DISPOSE_PREVIOUS) copy_saved({d.Left, d.Top, fw, fh}, true);

    line_.resize(size_t(fw));
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    int pass = 0, y = d.Interlace ? kStart[0] : 0;
    for (int n = 0; n < fh; ++n) {
      if (DGifGetLine(gif_, line_.data(), fw) == GIF_ERROR) return std::unexpected(gif_error(gif_->Error));
      const int cy = d.Top + y;
      if (cy >= 0 && uint32_t(cy) < height_)
        for (int x = 0; x < fw; ++x) {
          const int cx = d.Left + x;
          if (cx < 0 || uint32_t(cx) >= width_) continue;
          const int index = line_[size_t(x)];
          if (index == control.TransparentColor) continue;
          uint8_t* p = &canvas_[(size_t(cy) * width_ + uint32_t(cx)) * 4];
          if (index < colours) {
            const GifColorType& c = map->Colors[index];
            p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue, p[3] = 255;
          } else {
            std::memset(p, 0, 4);
          }
        }
      if (!d.Interlace) {
        ++y;
      } else {
        y += kStep[pass];
        while (y >= fh && pass < 3) y = kStart[++pass];
      }
    }
    // DGifGetImageDesc keeps a record of every image; only the current one matters.
    FrameView out{canvas_, width_, height_, uint32_t(std::max(control.DelayTime, 0)) * 10, 1, std::nullopt};
    // What the last frame left behind changed within its rectangle, this one within its own.
    const Rect drawn{d.Left, d.Top, fw, fh};
    if (drawn_any_) out.changed = rect_union(pixel_rect(previous_rect_), pixel_rect(drawn));
    drawn_any_ = true;
    previous_disposal_ = control.DisposalMode;
    previous_rect_ = drawn;
    return std::optional<FrameView>(out);
  }

  struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
  };

  static PixelRect pixel_rect(const Rect& r) {
    return {uint32_t(std::max(r.x, 0)), uint32_t(std::max(r.y, 0)), uint32_t(std::max(r.w, 0)),
            uint32_t(std::max(r.h, 0))};
  }

  // The part of r on the canvas, as byte offsets: first row, rows, first column's byte, bytes a row.
  struct Rows {
    size_t y = 0, h = 0, x_byte = 0, bytes = 0;
  };
  Rows on_canvas(const Rect& r) const {
    const int64_t x0 = std::max(r.x, 0), x1 = std::min<int64_t>(int64_t(r.x) + r.w, width_);
    const int64_t y0 = std::max(r.y, 0), y1 = std::min<int64_t>(int64_t(r.y) + r.h, height_);
    if (x1 <= x0 || y1 <= y0) return {};
    return {size_t(y0), size_t(y1 - y0), size_t(x0) * 4, size_t(x1 - x0) * 4};
  }

  void clear(const Rect& r) {
    const Rows s = on_canvas(r);
    for (size_t y = s.y; y < s.y + s.h; ++y) std::memset(&canvas_[y * width_ * 4 + s.x_byte], 0, s.bytes);
  }

  // Keeps r's pixels aside, or puts back those kept for it.
  void copy_saved(const Rect& r, bool keep) {
    const Rows s = on_canvas(r);
    if (keep) saved_.resize(s.h * s.bytes);
    if (saved_.size() != s.h * s.bytes) return;
    for (size_t y = 0; y < s.h; ++y) {
      uint8_t* on = &canvas_[(s.y + y) * width_ * 4 + s.x_byte];
      uint8_t* aside = &saved_[y * s.bytes];
      keep ? std::memcpy(aside, on, s.bytes) : std::memcpy(on, aside, s.bytes);
    }
  }

  Reader reader_;
  GifFileType* gif_ = nullptr;
  uint32_t width_ = 0, height_ = 0;
  std::vector<uint8_t> canvas_, saved_;
  std::vector<GifPixelType> line_;
  int previous_disposal_ = DISPOSAL_UNSPECIFIED;
  Rect previous_rect_;
  bool drawn_any_ = false;
  bool done_ = false;
  mutable std::optional<size_t> declared_;
};

}  // namespace

FrameSourceResult open_gif_frames(std::span<const uint8_t> data) {
  auto frames = GifFrames::open(data);
  if (!frames) return std::unexpected(frames.error());
  return std::unique_ptr<FrameSource>(std::move(*frames));
}

StillResult decode_gif(std::span<const uint8_t> data) {
  auto frames = GifFrames::open(data);
  if (!frames) return std::unexpected(frames.error());
  auto first = (*frames)->view_next();
  if (!first) return std::unexpected(first.error());
  if (!*first) return std::unexpected(invalid_image_text("GIF"));
  // The canvas itself becomes the picture: no second copy of a large screen.
  StillImage still{Picture{(*first)->width, (*first)->height, PixelLayout::Rgba8, (*frames)->take_canvas()}, 1, 0, 0,
                   PixelLayout::Rgba8};
  still.full_width = still.picture.width;
  still.full_height = still.picture.height;
  return still;
}

}  // namespace quillmoor
