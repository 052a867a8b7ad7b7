/*
 * Looks up a ready-made thumbnail in the desktop cache. shared_thumbnail_rgba turns the path into
 * a URI, the URI into a file name, and tries two size folders in turn; from_cache_file reads a
 * candidate, compares its text keys with the URI and modification time, and only then decodes and
 * shrinks it. A failure on the way yields no picture, so the caller sees a plain cache miss.
 */
#include "pictures/shared_thumbnails.h"

#include <openssl/evp.h>
#include <png.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <string_view>

#include "pictures/raster_codecs.h"
#include "pictures/triangle_resize.h"
#include "platform/files.h"
#include "platform/known_folders.h"

namespace quillmoor {

namespace fs = std::filesystem;

namespace {

// A cache picture bigger than this is not a thumbnail.
constexpr uint64_t kMaxCacheFileBytes = 16u << 20;

// Characters GLib leaves unescaped in a file URI's path.
bool uri_path_safe(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!$&'()*+,-./:=@_~").find(char(c)) != std::string_view::npos;
}

struct PngText {
  std::optional<std::string> uri, mtime;
};

struct TextSource {
  const std::string* bytes;
  size_t pos = 0;
};

void read_bytes(png_structp png, png_bytep out, size_t n) {
  auto* src = static_cast<TextSource*>(png_get_io_ptr(png));
  // png_error does not return: it jumps back to the setjmp in png_thumb_keys, so the copy is not
  // reached with too few bytes.
  if (src->pos + n > src->bytes->size()) png_error(png, "truncated");
  std::memcpy(out, src->bytes->data() + src->pos, n);
  src->pos += n;
}
// libpng requires its error handler not to return, hence the jump; the message is dropped, as a
// damaged cache file is just a miss.
void quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quiet_warning(png_structp, png_const_charp) {}

// The Thumb:: keys of the text chunks before the image data.
std::optional<PngText> png_thumb_keys(const std::string& bytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  TextSource src{&bytes};
  // An error libpng raises further down comes back here with a non-zero value, and the structures
  // are freed.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return std::nullopt;
  }
  png_set_read_fn(png, &src, read_bytes);
  png_read_info(png, info);
  png_textp texts = nullptr;
  int count = 0;
  // The texts belong to info, so they are copied into strings before it is destroyed; if a key
  // occurs twice, the last one counts.
  png_get_text(png, info, &texts, &count);
  PngText keys;
  for (int i = 0; i < count; ++i) {
    const std::string key = texts[i].key ? texts[i].key : "";
    const std::string value(texts[i].text ? texts[i].text : "", texts[i].text_length);
    if (key == "Thumb::URI") keys.uri = value;
    if (key == "Thumb::MTime") keys.mtime = value;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return keys;
}

std::optional<ThumbnailPicture> from_cache_file(const fs::path& file, const std::string& uri, int64_t mtime,
                                                uint32_t size) {
  auto bytes = platform::read_whole_file(file, kMaxCacheFileBytes);
  if (!bytes) return std::nullopt;
  auto keys = png_thumb_keys(*bytes);
  // A picture of another file, or of an older version of this one, is stale.
  if (!keys || keys->uri != uri || keys->mtime != std::to_string(mtime)) return std::nullopt;
  auto still = decode_png({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()}, true);
  if (!still || still->picture.width == 0 || still->picture.height == 0) return std::nullopt;
  Picture rgba = to_rgba8_picture(std::move(still->picture));
  auto [w, h] = thumbnail_fit_size(rgba.width, rgba.height, size);
  if (w == rgba.width && h == rgba.height) return ThumbnailPicture{w, h, std::move(rgba.data)};
  return ThumbnailPicture{w, h, resize_rgba_triangle(rgba.data.data(), rgba.width, rgba.height, w, h)};
}

}  // namespace

std::string thumbnail_file_uri(const fs::path& absolute_path) {
  // The spelling must match that of the cache's writer byte for byte, since the URI is hashed:
  // upper-case hex here, lower-case in the stem.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // Unsigned, so that bytes from 0x80 up shift to a valid hex index. A space becomes %20, é in
  // UTF-8 becomes %C3%A9 and a literal % becomes %25, while slashes stay.
  for (unsigned char c : absolute_path.native()) {
    if (uri_path_safe(c)) {
      uri += char(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

std::string thumbnail_cache_stem(const std::string& uri) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // MD5 gives 16 bytes, so the stem has 32 digits; a failed digest gives an empty stem.
  if (!EVP_Digest(uri.data(), uri.size(), digest.data(), &length, EVP_md5(), nullptr)) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string stem;
  for (unsigned int i = 0; i < length; ++i) {
    stem += kHex[digest[i] >> 4];
    stem += kHex[digest[i] & 15];
  }
  return stem;
}

std::optional<ThumbnailPicture> shared_thumbnail_rgba(const fs::path& path, uint32_t size) {
  std::error_code ec;
  // Normalising works on the text alone and leaves symbolic links in place: the URI names the
  // link, while stat below reads the time of its target.
  const fs::path absolute = fs::absolute(path, ec).lexically_normal();
  if (ec) return std::nullopt;
  struct stat st;
  if (::stat(absolute.c_str(), &st) != 0) return std::nullopt;
  auto cache = platform::desktop_cache_dir();
  if (!cache) return std::nullopt;
  const std::string uri = thumbnail_file_uri(absolute);
  const std::string name = thumbnail_cache_stem(uri) + ".png";
  // Size 200 tries large first; normal is then the fallback, though its picture may be smaller
  // than asked.
  const std::array<const char*, 2> order = size <= 128 ? std::array<const char*, 2>{"normal", "large"}
                                                       : std::array<const char*, 2>{"large", "normal"};
  for (const char* folder : order)
    if (auto picture = from_cache_file(*cache / "thumbnails" / folder / name, uri, int64_t(st.st_mtime), size))
      return picture;
  return std::nullopt;
}

}  // namespace quillmoor
