/*
 * Chooses a preview by file extension and builds it. build_quick_preview either renders a
 * thumbnail and passes it to the caller's uploader, returns a bare image marker with the path, or
 * reads the file as text. Text is shown only when the whole file fits the size limit and is valid
 * UTF-8; otherwise the content is Unavailable.
 */
#include "quick_preview_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "entry_icons.h"
#include "paths.h"
#include "image_thumbnail.h"

namespace quillmoor {

namespace {

// Length of the valid UTF-8 sequence at `i`, or 0: overlong forms,
// surrogates and values above U+10FFFF are refused.
size_t utf8_sequence_length(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  // The bounds test comes first, so a sequence cut off by the end of the text is refused without
  // reading past it.
  auto cont = [&](size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
  unsigned char b = byte(i);
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    unsigned char b1 = byte(i + 1);
    if (b == 0xE0 && b1 < 0xA0) return 0;  // overlong
    if (b == 0xED && b1 > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    unsigned char b1 = byte(i + 1);
    if (b == 0xF0 && b1 < 0x90) return 0;  // overlong
    if (b == 0xF4 && b1 > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// The whole regular file when it holds at most `limit` bytes (a file that
// grew past it since its size was read counts as too large). FIFOs and
// devices are never read.
std::optional<std::string> read_regular_file(const fs::path& path, uint64_t limit) {
  // O_NONBLOCK keeps the open from waiting for a writer on a FIFO, which the type check below then
  // rejects.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  // The type is taken from the open descriptor, so the file checked is the file read even if the
  // path is replaced meanwhile.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), limit)));
    char buffer[65536];
    bool ok = true;
    while (true) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // Tested before appending, so `bytes` never exceeds the limit. With a limit of 100,000, a
      // second full read of 65,536 would make 131,072 and ends the loop.
      if (n < 0 || bytes.size() + static_cast<size_t>(n) > limit) { ok = false; break; }
      if (n == 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    if (ok) out = std::move(bytes);
  }
  ::close(fd);
  return out;
}

}  // namespace

QuickPreviewContent read_text_preview(const fs::path& path) {
  // a server or archive path must not resolve against the working folder
  if (is_virtual_path(path)) return quick_content::Unavailable{};
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  // Refuses missing and oversized files before opening them; the reader applies the limit again to
  // what it really gets.
  if (ec || size > kTextPreviewMaxBytes) return quick_content::Unavailable{};
  std::optional<std::string> bytes = read_regular_file(path, kTextPreviewMaxBytes);
  if (!bytes) return quick_content::Unavailable{};
  std::string_view text(*bytes);
  size_t chars = 0, cut = text.size();
  for (size_t i = 0; i < text.size();) {
    size_t len = utf8_sequence_length(text, i);
    if (len == 0) return quick_content::Unavailable{};
    // `cut` equal to the text size means not yet set. With a maximum of 3, "abécd" is cut at byte
    // 4, after the two-byte é. The loop goes on past the cut, so invalid bytes further on still
    // refuse the file.
    if (chars == kTextPreviewMaxChars && cut == text.size()) cut = i;
    ++chars;
    i += len;
  }
  bytes->resize(cut);
  return quick_content::Text{std::move(*bytes)};
}

// Extensions are compared exactly, case included. An unknown one becomes Text, leaving the
// contents to decide whether it can be shown.
QuickPreviewKind quick_preview_kind(std::string_view ext) {
  for (std::string_view e : {"jpeg", "webp", "tiff", "png", "jpg", "gif", "bmp", "ico", "tga", "tif"})
    if (ext == e) return QuickPreviewKind::Image;
  if (ext == "pdf") return QuickPreviewKind::PdfThumbnail;
  if (is_raw_extension(ext)) return QuickPreviewKind::RawThumbnail;
  if (is_video_extension(ext) || is_office_extension(ext)) return QuickPreviewKind::ShellThumbnail;
  return QuickPreviewKind::Text;
}

// The prefix keeps textures of different kinds apart for one path. Kinds that upload no texture
// here get an empty name.
std::string quick_preview_texture_name(QuickPreviewKind kind, const fs::path& path) {
  switch (kind) {
    case QuickPreviewKind::PdfThumbnail: return "pdf-quickview-" + path.string();
    case QuickPreviewKind::RawThumbnail: return "raw-quickview-" + path.string();
    case QuickPreviewKind::ShellThumbnail: return "shell-quickview-" + path.string();
    case QuickPreviewKind::Image:
    case QuickPreviewKind::Text: break;
  }
  return {};
}

QuickPreview build_quick_preview(const fs::path& path, const PreviewUploader& upload) {
  const QuickPreviewKind kind = quick_preview_kind(file_name_extension(path));
  // A failed render or an empty uploader gives a Thumbnail without a texture, not Unavailable.
  auto thumbnail = [&](std::optional<ThumbnailPicture> picture) -> QuickPreviewContent {
    quick_content::Thumbnail t;
    if (picture && upload) t.texture = upload(to_rgba_image(std::move(*picture)), quick_preview_texture_name(kind, path));
    return t;
  };
  switch (kind) {
    // No pixels are loaded here; the result carries only the marker and the path.
    case QuickPreviewKind::Image: return {quick_content::Image{}, path};
    case QuickPreviewKind::PdfThumbnail: return {thumbnail(render_pdf_thumbnail(path, 1000)), path};
    case QuickPreviewKind::RawThumbnail: return {thumbnail(raw_thumbnail_rgba(path, 1400, 1400)), path};
    case QuickPreviewKind::ShellThumbnail: return {thumbnail(shell_thumbnail_rgba(path, 1000)), path};
    case QuickPreviewKind::Text: break;
  }
  return {read_text_preview(path), path};
}

}  // namespace quillmoor
