// PNG through libpng, read from memory. Animated PNG has no library in
// Debian's libpng: its frames are cut out of the file here, each rebuilt as
// a small PNG stream for libpng, and composed onto the canvas by the frame's
// blend and dispose rules.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "pictures/byte_reader.h"
#include "pictures/exif_orientation.h"
#include "pictures/image_limits.h"
#include "pictures/raster_codecs.h"

namespace quillmoor {

namespace {

// Deflate cannot pack more than 1032 bytes into one.
constexpr uint64_t kDeflateRatio = 1032;

// Fields as the file declares them. Both readers of IHDR reject an unknown colour type but leave
// the depth to libpng; the interlace value is tested only in open_apng_frames, which rebuilds
// headers from it.
struct Header {
  uint32_t width = 0, height = 0;
  uint8_t depth = 0, colour = 0, interlace = 0;
};

// Samples per pixel as stored, so a palette picture (3) counts one index, not three colours. Zero
// marks a colour type PNG does not define, and both header readers use it as their validity test.
uint32_t colour_channels(uint8_t colour) {
  switch (colour) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
  }
  return 0;
}

// The filtered bytes a picture of this size needs (one filter byte a row).
uint64_t raw_bytes(const Header& h, uint32_t w, uint32_t ht) {
  // The 64-bit casts come before the products, which would otherwise wrap for large sizes. Rows
  // are rounded up to whole bytes: 10 pixels of 1-bit grey take 1 + (10 + 7) / 8 = 3 bytes. A 1000
  // x 1000 RGBA picture of depth 8 needs 4001 * 1000 = 4,001,000 bytes, so at 1032 to one its IDAT
  // data must come to roughly 3,877 bytes.
  return uint64_t(ht) * (1 + (uint64_t(w) * colour_channels(h.colour) * h.depth + 7) / 8);
}

// Both type and body are views into the file's bytes, so a Chunk can be copied or dropped freely
// but must not outlive that data.
struct Chunk {
  uint32_t length = 0;  // as declared
  std::string_view type;
  std::span<const uint8_t> body;  // what the file really holds of it
};

// The chunks in file order, up to IEND or the end of the data.
std::vector<Chunk> list_chunks(std::span<const uint8_t> data) {
  std::vector<Chunk> chunks;
  // Starts behind the 8-byte signature. Callers must have matched the signature first: with fewer
  // than 8 bytes the unsigned data.size() - at would wrap.
  size_t at = 8;
  while (data.size() - at >= 8) {
    Chunk c;
    ByteReader r(data, at);
    c.length = r.be32();
    c.type = std::string_view(reinterpret_cast<const char*>(data.data() + at + 4), 4);
    const size_t start = at + 8;
    // A chunk may declare more than the file has left. The body is cut to what is there, while
    // length keeps the declared value so the two can be compared.
    const size_t held = std::min<size_t>(c.length, data.size() - start);
    c.body = data.subspan(start, held);
    chunks.push_back(c);
    // A chunk cut short reaches the end of the data, so nothing can follow it.
    if (c.type == "IEND" || held < c.length) break;
    // Steps over the 4-byte CRC, or over what remains of it, so at stops at data.size() at the
    // latest and the loop condition cannot wrap. The CRC is not tested here.
    at = start + held + std::min<size_t>(4, data.size() - start - held);
  }
  return chunks;
}

// IHDR has to be the first chunk and hold its 13 bytes. None is returned for that failure and for
// an undefined colour type alike.
std::optional<Header> parse_ihdr(const std::vector<Chunk>& chunks) {
  if (chunks.empty() || chunks[0].type != "IHDR" || chunks[0].body.size() < 13) return std::nullopt;
  ByteReader r(chunks[0].body);
  Header h;
  h.width = r.be32();
  h.height = r.be32();
  h.depth = r.u8();
  h.colour = r.u8();
  // The compression and filter method bytes, which are not kept.
  r.skip(2);
  h.interlace = r.u8();
  if (colour_channels(h.colour) == 0) return std::nullopt;
  return h;
}

std::string png_invalid() { return invalid_image_text("PNG"); }

// The layout libpng delivers without forcing RGBA: what the label names.
PixelLayout natural_layout(const Header& h, bool trns) {
  // Depths below 8 are unpacked to 8 bits, so 16 is the only depth that changes the layout. A tRNS
  // chunk adds an alpha channel to grey, RGB and palette pictures. These cases must agree with the
  // unforced ones in choose_layout.
  const bool wide = h.depth == 16;
  switch (h.colour) {
    case 0: return trns ? (wide ? PixelLayout::La16 : PixelLayout::La8) : (wide ? PixelLayout::L16 : PixelLayout::L8);
    case 4: return wide ? PixelLayout::La16 : PixelLayout::La8;
    case 3: return trns ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    case 2: return trns ? (wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8) : (wide ? PixelLayout::Rgb16 : PixelLayout::Rgb8);
    default: return wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8;
  }
}

// The bytes libpng reads: the file's bytes in memory, or the file itself
// read as libpng asks (a large still picture's data is never held whole).
struct MemorySource {
  // data and at serve only when file is null. Once file is set, the position is that of the stdio
  // stream.
  std::span<const uint8_t> data;
  size_t at = 0;
  // Set before png_error, so that decode_source can report a truncated file rather than an invalid
  // one.
  bool ran_out = false;
  char message[200] = {};
  std::FILE* file = nullptr;
};

// libpng expects exactly n bytes, so a short read is an error and not a partial result. png_error
// does not return; it reaches on_error and jumps out.
void read_from_memory(png_structp png, png_bytep out, size_t n) {
  auto* src = static_cast<MemorySource*>(png_get_io_ptr(png));
  if (src->file) {
    if (std::fread(out, 1, n, src->file) != n) {
      src->ran_out = true;
      png_error(png, "truncated");
    }
    return;
  }
  if (src->data.size() - src->at < n) {
    src->ran_out = true;
    png_error(png, "truncated");
  }
  std::memcpy(out, src->data.data() + src->at, n);
  src->at += n;
}

// Leaves by longjmp to the setjmp in read_png_stream, as libpng requires that an error handler
// does not return. The text goes into a fixed array because the jump runs no destructors, so a
// std::string local here could leak. snprintf cuts it at 199 characters.
void on_error(png_structp png, png_const_charp message) {
  auto* src = static_cast<MemorySource*>(png_get_error_ptr(png));
  std::snprintf(src->message, sizeof src->message, "%s", message ? message : "");
  png_longjmp(png, 1);
}
// An empty handler keeps libpng from printing warnings to stderr.
void on_warning(png_structp, png_const_charp) {}

// Frees libpng's structures on each return from read_png_stream, including the one after a
// longjmp. The object is made before setjmp so that it is still alive then. info stays null when
// its creation failed, and then no info pointer is passed on.
struct ReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadStructs() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Sets the transformations and returns the layout libpng will deliver.
PixelLayout choose_layout(png_structp png, png_infop info, bool force_rgba8) {
  const int colour = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS);
  // Together these calls bring each colour type and depth to four 8-bit samples: expand unpacks
  // palettes, small grey depths and tRNS, scale_16 reduces 16 bits to 8, and the filler adds an
  // opaque alpha only where none exists.
  if (force_rgba8) {
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    return PixelLayout::Rgba8;
  }
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (trns) png_set_tRNS_to_alpha(png);
  // PNG stores 16-bit samples high byte first; the swap delivers them low byte first, as a
  // little-endian host reads them.
  if (depth == 16) png_set_swap(png);
  const bool wide = depth == 16;
  switch (colour) {
    case PNG_COLOR_TYPE_GRAY: return trns ? (wide ? PixelLayout::La16 : PixelLayout::La8) : (wide ? PixelLayout::L16 : PixelLayout::L8);
    case PNG_COLOR_TYPE_GRAY_ALPHA: return wide ? PixelLayout::La16 : PixelLayout::La8;
    case PNG_COLOR_TYPE_PALETTE: return trns ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    case PNG_COLOR_TYPE_RGB: return trns ? (wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8) : (wide ? PixelLayout::Rgb16 : PixelLayout::Rgb8);
    default: return wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8;
  }
}

// Decodes one PNG stream whose size has been checked. No C++ object is
// created or resized between setjmp and the end of the reading except
// through `out`, which the caller owns.
bool read_png_stream(MemorySource& src, bool force_rgba8, Picture& out) {
  ReadStructs s;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, on_error, on_warning);
  if (!s.png) return false;
  s.info = png_create_info_struct(s.png);
  if (!s.info) return false;
  std::vector<png_bytep> rows;
  // png_error anywhere below comes back here with a nonzero value. The picture may be half filled
  // by then, and decode_source discards it.
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_set_read_fn(s.png, &src, read_from_memory);
  png_set_user_limits(s.png, 0x7fffffff, 0x7fffffff);  // checked before, against the data too
  // Limits the memory libpng may take for one chunk, such as a compressed text or profile, to 16
  // MiB.
  png_set_chunk_malloc_max(s.png, 16u << 20);
  png_read_info(s.png, s.info);
  const uint32_t w = png_get_image_width(s.png, s.info), h = png_get_image_height(s.png, s.info);
  // Tested on the size libpng itself has read, before the pixel buffer is allocated. For an
  // animation this is the frame's size, not the canvas size.
  if (!raster_size_allowed(w, h)) png_error(s.png, "size");
  const PixelLayout layout = choose_layout(s.png, s.info, force_rgba8);
  // Has to come before png_read_update_info. The returned pass count is not needed, as
  // png_read_image runs all the passes itself.
  png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  const size_t row_bytes = size_t(w) * layout_pixel_bytes(layout);
  // The buffer and row pointers are laid out from the chosen layout, while libpng writes the row
  // size it has worked out. If the two differed, libpng could write past a row, so a mismatch ends
  // the decoding. A new transformation in choose_layout must keep them equal.
  if (png_get_rowbytes(s.png, s.info) != row_bytes) png_error(s.png, "unexpected row size");
  out.width = w;
  out.height = h;
  out.layout = layout;
  size_pixel_buffer(out.data, row_bytes * h);
  rows.resize(h);
  for (uint32_t y = 0; y < h; ++y) rows[y] = out.data.data() + row_bytes * y;
  png_read_image(s.png, rows.data());
  // Reads on to IEND, so a file that breaks off after its pixel data still fails as truncated.
  png_read_end(s.png, nullptr);
  return true;
}

StillResult decode_source(MemorySource& src, bool force_rgba8) {
  Picture picture;
  if (!read_png_stream(src, force_rgba8, picture)) {
    // Looked at before the message, because on_error has also stored the text "truncated" in that
    // case.
    if (src.ran_out) return std::unexpected(truncated_image_text());
    return std::unexpected(src.message[0] ? png_invalid() + " (" + src.message + ")" : png_invalid());
  }
  StillImage still{std::move(picture), 1, 0, 0, PixelLayout::Rgba8};
  // Right for an unforced decoding only; for a still picture finish_still replaces it with the
  // file's own layout.
  still.file_layout = still.picture.layout;
  still.full_width = still.picture.width;
  still.full_height = still.picture.height;
  return still;
}

StillResult decode_stream(std::span<const uint8_t> data, bool force_rgba8) {
  MemorySource src{data};
  return decode_source(src, force_rgba8);
}

// Gathered before libpng starts, by decode_png from memory or by file_facts from the file. idat
// adds up the bytes really present, not the declared lengths. Orientation 1 is the EXIF value for
// an upright picture.
struct StillFacts {
  Header header;
  uint64_t idat = 0;
  uint16_t orientation = 1;
  bool trns = false;
};

// Compares the IDAT bytes present with the fewest that could inflate to this size. A tiny file
// that declares a huge picture can thus be turned down before its pixel buffer is allocated.
std::expected<void, std::string> check_facts(const StillFacts& f) {
  return check_declared_size(f.header.width, f.header.height,
                             least_compressed_bytes(raw_bytes(f.header, f.header.width, f.header.height), kDeflateRatio),
                             f.idat);
}

StillResult finish_still(StillResult still, const StillFacts& f) {
  if (still) {
    still->orientation = f.orientation;
    // With rgba8 forced, the picture's own layout is Rgba8 whatever the file held, so the label is
    // worked out from the header instead.
    still->file_layout = natural_layout(f.header, f.trns);
  }
  return still;
}

// The casts matter: a uint8_t promotes to a signed int, and shifting 128 or more left by 24 would
// reach its sign bit.
uint32_t be32_of(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// What decode_png learns from the chunks, read from the file by their
// headers alone. None when the file is no PNG or an animation.
std::optional<std::expected<StillFacts, std::string>> file_facts(std::FILE* file, uint64_t size) {
  // Used again for each chunk header, so the type view taken from it below holds for one turn of
  // the loop only.
  uint8_t head[8];
  if (std::fread(head, 1, 8, file) != 8 || std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0) return std::nullopt;
  StillFacts f;
  bool seen_idat = false, seen_header = false;
  for (uint64_t at = 8, index = 0; size - at >= 8; ++index) {
    // Seeking to each header skips the chunk bodies, so a large IDAT costs one 8-byte read. A
    // failure ends the scan with the facts found so far.
    if (::fseeko(file, off_t(at), SEEK_SET) != 0 || std::fread(head, 1, 8, file) != 8) break;
    const uint32_t length = be32_of(head);
    const std::string_view type(reinterpret_cast<const char*>(head + 4), 4);
    const uint64_t held = std::min<uint64_t>(length, size - at - 8);
    if (index == 0) {
      uint8_t ihdr[13];
      if (type != "IHDR" || held < 13 || std::fread(ihdr, 1, 13, file) != 13) return std::unexpected(png_invalid());
      f.header.width = be32_of(ihdr);
      f.header.height = be32_of(ihdr + 4);
      f.header.depth = ihdr[8];
      f.header.colour = ihdr[9];
      f.header.interlace = ihdr[12];
      if (colour_channels(f.header.colour) == 0) return std::unexpected(png_invalid());
      seen_header = true;
    }
    // Only an acTL ahead of the first IDAT makes an animation, the same rule as in
    // png_is_animated. The outer none tells the caller that this path does not handle the file,
    // whereas an inner error means a broken PNG.
    if (type == "acTL" && !seen_idat) return std::nullopt;
    if (type == "IDAT") seen_idat = true, f.idat += held;
    if (type == "tRNS") f.trns = true;
    // The length comes from the file, so the buffer is limited to 1 MiB. A larger block is passed
    // over and the orientation stays as it was.
    if (type == "eXIf" && held <= (1u << 20)) {
      std::vector<uint8_t> body(held);
      if (std::fread(body.data(), 1, body.size(), file) == body.size()) f.orientation = exif_block_orientation(body);
    }
    if (type == "IEND" || held < length) break;
    at += 8 + held + std::min<uint64_t>(4, size - at - 8 - held);
  }
  // Nothing after the signature: there is no header to take a size from.
  if (!seen_header) return std::unexpected(png_invalid());
  return f;
}

// --- Animated PNG ---------------------------------------------------------------

struct FrameControl {
  uint32_t width = 0, height = 0, x = 0, y = 0;
  uint16_t delay_num = 0, delay_den = 0;
  uint8_t dispose = 0, blend = 0;
  std::vector<std::span<const uint8_t>> data;  // IDAT bodies, or fdAT bodies after their sequence number
};

void put_chunk(std::vector<uint8_t>& out, std::string_view type, std::span<const uint8_t> body) {
  const uint32_t n = uint32_t(body.size());
  const uint8_t len[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  out.insert(out.end(), len, len + 4);
  const size_t type_at = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), body.begin(), body.end());
  // The CRC covers the type and the body but not the length, hence the start at type_at.
  const uLong crc = crc32(crc32(0, nullptr, 0), out.data() + type_at, uInt(out.size() - type_at));
  const uint8_t c[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
  out.insert(out.end(), c, c + 4);
}

// Keeps views into the file's bytes, so the data given to open_apng_frames must outlive this
// object. Frames come strictly in order, since each is drawn on the canvas its predecessors left.
class ApngFrames final : public FrameSource {
 public:
  ApngFrames(Header header, std::vector<std::span<const uint8_t>> shared, std::vector<FrameControl> frames)
      : header_(header), shared_(std::move(shared)), frames_(std::move(frames)) {}

  std::expected<std::optional<CodecFrame>, std::string> next() override { return copied(view_next()); }

  FrameViewResult view_next() override {
    if (index_ >= frames_.size()) return std::optional<FrameView>();
    const FrameControl& f = frames_[index_];
    // Allocated at the first request and zeroed, which is transparent black, the state APNG
    // prescribes before the first frame.
    if (canvas_.empty()) canvas_.assign(size_t(header_.width) * header_.height * 4, 0);
    // The order matters: the previous frame's disposal first, then the save, then the drawing.
    // Saved any earlier, the region would still hold the previous frame; saved any later, it would
    // already hold this one.
    if (index_ > 0) dispose(frames_[index_ - 1]);
    auto picture = decode_frame(f);
    if (!picture) return std::unexpected(picture.error());
    if (f.dispose == 2 && index_ > 0) save_region(f);
    draw(f, *picture);
    // fcTL counts seconds; frames carry milliseconds.
    FrameView frame{canvas_, header_.width, header_.height, uint32_t(f.delay_num) * 1000, f.delay_den, std::nullopt};
    // The last frame's disposal touched its rectangle, this frame its own.
    if (index_ > 0) frame.changed = rect_union(rect_of(frames_[index_ - 1]), rect_of(f));
    ++index_;
    return std::optional<FrameView>(frame);
  }

  // Counts the fcTL chunks found; the number in acTL is not read.
  size_t declared_frames() const override { return frames_.size(); }

 private:
  std::expected<Picture, std::string> decode_frame(const FrameControl& f) {
    uint64_t held = 0;
    for (auto part : f.data) held += part.size();
    Header h = header_;
    // The same test as for the whole file, made per frame, because open_apng_frames compares only
    // the default image with its data.
    if (held < least_compressed_bytes(raw_bytes(h, f.width, f.height), kDeflateRatio))
      return std::unexpected(truncated_image_text());
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    uint8_t ihdr[13] = {uint8_t(f.width >> 24), uint8_t(f.width >> 16), uint8_t(f.width >> 8), uint8_t(f.width),
                        uint8_t(f.height >> 24), uint8_t(f.height >> 16), uint8_t(f.height >> 8), uint8_t(f.height),
                        h.depth, h.colour, 0, 0, h.interlace};
    put_chunk(png, "IHDR", ihdr);
    // The palette and transparency belong to all frames and must stand before IDAT, so they are
    // repeated in each rebuilt stream.
    for (size_t i = 0; i + 1 < shared_.size(); i += 2)
      put_chunk(png, std::string_view(reinterpret_cast<const char*>(shared_[i].data()), 4), shared_[i + 1]);
    std::vector<uint8_t> joined;
    joined.reserve(held);
    for (auto part : f.data) joined.insert(joined.end(), part.begin(), part.end());
    put_chunk(png, "IDAT", joined);
    put_chunk(png, "IEND", {});
    // Always RGBA, because the canvas and the copying in draw count on 4 bytes per pixel.
    auto still = decode_stream(png, true);
    if (!still) return std::unexpected(still.error());
    return std::move(still->picture);
  }

  static PixelRect rect_of(const FrameControl& f) { return {f.x, f.y, f.width, f.height}; }

  // The row offsets here and in the methods below have no bounds test: open_apng_frames has
  // checked that the rectangle lies inside the canvas. On a canvas 100 wide, a rectangle at x 10,
  // y 5 starts at byte (5 * 100 + 10) * 4 = 2040.
  void clear_region(const FrameControl& f) {
    for (uint32_t y = 0; y < f.height; ++y)
      std::memset(&canvas_[((size_t(f.y) + y) * header_.width + f.x) * 4], 0, size_t(f.width) * 4);
  }

  // Packs the rectangle without gaps, so its rows are f.width * 4 bytes apart, not a canvas row.
  void save_region(const FrameControl& f) {
    saved_.resize(size_t(f.width) * f.height * 4);
    for (uint32_t y = 0; y < f.height; ++y)
      std::memcpy(&saved_[size_t(y) * f.width * 4], &canvas_[((size_t(f.y) + y) * header_.width + f.x) * 4],
                  size_t(f.width) * 4);
  }

  void dispose(const FrameControl& f) {
    // The first frame has no earlier state to return to, so its dispose 2 counts as a clear, and
    // view_next saves nothing for it. The test compares addresses, so f must be the element of
    // frames_ itself and not a copy.
    if (f.dispose == 1 || (f.dispose == 2 && &f == &frames_[0])) {
      clear_region(f);
    } else if (f.dispose == 2 && saved_.size() == size_t(f.width) * f.height * 4) {
      for (uint32_t y = 0; y < f.height; ++y)
        std::memcpy(&canvas_[((size_t(f.y) + y) * header_.width + f.x) * 4], &saved_[size_t(y) * f.width * 4],
                    size_t(f.width) * 4);
    }
  }

  void draw(const FrameControl& f, const Picture& p) {
    for (uint32_t y = 0; y < f.height; ++y) {
      uint8_t* dst = &canvas_[((size_t(f.y) + y) * header_.width + f.x) * 4];
      const uint8_t* src = &p.data[size_t(y) * f.width * 4];
      if (f.blend == 0) {
        std::memcpy(dst, src, size_t(f.width) * 4);
        continue;
      }
      for (uint32_t x = 0; x < f.width; ++x, dst += 4, src += 4) {
        const uint32_t sa = src[3];
        // Opaque pixels replace and fully transparent ones leave the canvas alone. The second case
        // also keeps oa above zero for the division below.
        if (sa == 255) {
          std::memcpy(dst, src, 4);
        } else if (sa != 0) {
          // Alpha is not premultiplied, so each colour is weighted by its share. With source alpha
          // 128 over an opaque pixel, da is 127 and oa 255; source 200 over 100 gives (25600 +
          // 12700 + 127) / 255 = 150. Over an empty pixel da is 0 and the source colour comes
          // through unchanged.
          const uint32_t da = dst[3] * (255 - sa) / 255;
          const uint32_t oa = sa + da;
          for (int c = 0; c < 3; ++c) dst[c] = uint8_t((src[c] * sa + dst[c] * da + oa / 2) / oa);
          dst[3] = uint8_t(oa);
        }
      }
    }
  }

  Header header_;
  std::vector<std::span<const uint8_t>> shared_;  // type, body pairs
  std::vector<FrameControl> frames_;
  std::vector<uint8_t> canvas_;
  std::vector<uint8_t> saved_;
  size_t index_ = 0;
};

}  // namespace

// Stops at the first IDAT, since an acTL behind it does not count.
bool png_is_animated(std::span<const uint8_t> data) {
  if (!bytes_start_with(data, "\x89PNG\r\n\x1a\n")) return false;
  for (const Chunk& c : list_chunks(data)) {
    if (c.type == "acTL") return true;
    if (c.type == "IDAT") return false;
  }
  return false;
}

// An animation passed here gives its default image, as acTL is not looked at. The facts are
// collected and checked before libpng sees the data.
StillResult decode_png(std::span<const uint8_t> data, bool rgba8) {
  if (!bytes_start_with(data, "\x89PNG\r\n\x1a\n")) return std::unexpected(png_invalid());
  const std::vector<Chunk> chunks = list_chunks(data);
  auto header = parse_ihdr(chunks);
  if (!header) return std::unexpected(png_invalid());
  StillFacts f;
  f.header = *header;
  for (const Chunk& c : chunks) {
    if (c.type == "IDAT") f.idat += c.body.size();
    if (c.type == "eXIf") f.orientation = exif_block_orientation(c.body);
    if (c.type == "tRNS") f.trns = true;
  }
  if (auto ok = check_facts(f); !ok) return std::unexpected(ok.error());
  return finish_still(decode_stream(data, rgba8), f);
}

// None means that this path does not take the file: it cannot be opened, is not regular, is too
// large, is no PNG or is animated. A broken or oversized still PNG returns an error instead.
std::optional<StillResult> decode_png_file(const std::filesystem::path& path, bool rgba8) {
  // A regular file only, opened without waiting on a FIFO in its place.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Asked of the open descriptor rather than the path, so the answer holds for the very file that
  // is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > kMaxRasterFileBytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    ::close(fd);
    return std::nullopt;
  }
  // From here fclose closes the descriptor too, so the later returns need no close of their own.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> owned(file, std::fclose);
  auto facts = file_facts(file, uint64_t(st.st_size));
  if (!facts) return std::nullopt;
  if (!*facts) return StillResult(std::unexpected(facts->error()));
  if (auto ok = check_facts(**facts); !ok) return StillResult(std::unexpected(ok.error()));
  // file_facts left the position somewhere among the chunks, and libpng needs to start at the
  // signature.
  std::rewind(file);
  MemorySource src;
  src.file = file;
  return finish_still(decode_source(src, rgba8), **facts);
}

FrameSourceResult open_apng_frames(std::span<const uint8_t> data) {
  if (!bytes_start_with(data, "\x89PNG\r\n\x1a\n")) return std::unexpected(png_invalid());
  const std::vector<Chunk> chunks = list_chunks(data);
  auto header = parse_ihdr(chunks);
  if (!header) return std::unexpected(png_invalid());
  uint64_t idat = 0;
  for (const Chunk& c : chunks)
    if (c.type == "IDAT") idat += c.body.size();
  // The default image has the canvas size and is always in the file.
  if (auto ok = check_declared_size(header->width, header->height,
                                    least_compressed_bytes(raw_bytes(*header, header->width, header->height),
                                                           kDeflateRatio),
                                    idat);
      !ok)
    return std::unexpected(ok.error());
  std::vector<std::span<const uint8_t>> shared;
  std::vector<FrameControl> frames;
  bool seen_idat = false;
  for (const Chunk& c : chunks) {
    // Only those ahead of the image data are shared; the order of the file is kept, and with it
    // PLTE before tRNS.
    if (!seen_idat && (c.type == "PLTE" || c.type == "tRNS")) {
      // c.type points into the file's bytes, not into the Chunk, so this span outlives the chunks
      // vector.
      shared.push_back(std::span(reinterpret_cast<const uint8_t*>(c.type.data()), 4));
      shared.push_back(c.body);
    } else if (c.type == "fcTL") {
      // Starts behind the 4-byte sequence number, which is not checked.
      ByteReader r(c.body, 4);
      FrameControl f;
      f.width = r.be32();
      f.height = r.be32();
      f.x = r.be32();
      f.y = r.be32();
      f.delay_num = r.be16();
      f.delay_den = r.be16();
      f.dispose = r.u8();
      f.blend = r.u8();
      // The sums are made in 64 bits because x = 0xFFFFFFFF with width 1 would wrap to 0 in 32 and
      // pass. The drawing code relies on this test for its bounds.
      if (!r.ok() || f.width == 0 || f.height == 0 || uint64_t(f.x) + f.width > header->width ||
          uint64_t(f.y) + f.height > header->height || f.dispose > 2 || f.blend > 1)
        return std::unexpected(png_invalid());
      frames.push_back(std::move(f));
    } else if (c.type == "IDAT") {
      seen_idat = true;
      // The default image is a frame only when its fcTL came before it.
      if (!frames.empty()) frames.back().data.push_back(c.body);
    } else if (c.type == "fdAT") {
      if (frames.empty() || c.body.size() < 4) return std::unexpected(png_invalid());
      // Drops the sequence number, leaving bytes that join up like IDAT data.
      frames.back().data.push_back(c.body.subspan(4));
    }
  }
  // The value is copied into the IHDR of each rebuilt frame; PNG defines only 0 and 1.
  if (header->interlace > 1) return std::unexpected(png_invalid());
  return std::make_unique<ApngFrames>(*header, std::move(shared), std::move(frames));
}

}  // namespace quillmoor
