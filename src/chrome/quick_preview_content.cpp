/*
 * Builds the quick preview record in one pass: the extension selects a kind, the kind selects a
 * renderer or the text reader, and the file size is added last. Failures end up as content without
 * a picture or as Unavailable.
 */
#include "chrome/quick_preview_content.h"

#include "entries/entry_icons.h"
#include "pictures/image_thumbnail.h"
#include "entries/paths.h"
#include "platform/files.h"
#include "text/utf8.h"

namespace quillmoor {

QuickPreviewContent read_text_preview(const fs::path& path) {
  // a server or archive path must not resolve against the working folder
  if (is_virtual_path(path)) return quick_content::Unavailable{};
  // at most 2 MiB, regular files only (a FIFO is never waited on)
  auto bytes = platform::read_whole_file(path, kTextPreviewMaxBytes);
  if (!bytes) return quick_content::Unavailable{};
  std::string_view text(*bytes);
  // A cut equal to the size means nothing is dropped. The scan goes on past the cut, so invalid
  // UTF-8 near the end still makes the whole file Unavailable.
  size_t chars = 0, cut = text.size();
  for (size_t i = 0; i < text.size();) {
    size_t len = utf8_sequence_length(text, i);
    // A zero length marks an invalid sequence; going on would leave i where it is and loop
    // forever.
    if (len == 0) return quick_content::Unavailable{};
    // With 200,001 ASCII characters, chars reaches 200,000 at offset 200,000, and the cut there
    // drops the last one.
    if (chars == kTextPreviewMaxChars && cut == text.size()) cut = i;
    ++chars;
    i += len;
  }
  bytes->resize(cut);
  return quick_content::Text{std::move(*bytes)};
}

QuickPreviewKind quick_preview_kind(std::string_view ext) {
  // The same table as the thumbnails', on the lower-cased extension.
  switch (thumbnail_renderer_for(ext)) {
    case ThumbnailRenderer::Raster: return QuickPreviewKind::Image;
    case ThumbnailRenderer::Pdf: return QuickPreviewKind::PdfThumbnail;
    case ThumbnailRenderer::Raw: return QuickPreviewKind::RawThumbnail;
    case ThumbnailRenderer::Shell: return QuickPreviewKind::ShellThumbnail;
    case ThumbnailRenderer::None: break;
  }
  // Text is the fallback, not a finding: a binary file with an unknown extension lands here too,
  // and read_text_preview then rejects it if it is not valid UTF-8.
  return QuickPreviewKind::Text;
}

// The prefix keeps pictures of one path made by different renderers under separate names.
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
  auto thumbnail = [&](std::optional<ThumbnailPicture> picture) -> QuickPreviewContent {
    quick_content::Picture t;
    // A failed renderer, an empty uploader and a failed upload all leave the same result, a
    // Picture without a texture.
    if (picture && upload) t.texture = upload(to_rgba_image(std::move(*picture)), quick_preview_texture_name(kind, path));
    return t;
  };
  auto content = [&]() -> QuickPreviewContent {
    switch (kind) {
      case QuickPreviewKind::Image: return quick_content::ImageFile{};
      case QuickPreviewKind::PdfThumbnail: return thumbnail(render_pdf_thumbnail(path, 1000));
      case QuickPreviewKind::RawThumbnail: return thumbnail(raw_thumbnail_rgba(path, 1400, 1400));
      case QuickPreviewKind::ShellThumbnail: return thumbnail(shell_thumbnail_rgba(path, 1000));
      case QuickPreviewKind::Text: break;
    }
    return read_text_preview(path);
  };
  QuickPreview preview{content(), path, std::nullopt};
  // Read once here, not by the window every frame.
  std::error_code ec;
  // Independent of the content: a file too large for a text preview still reports its size. On an
  // error the size stays unset.
  if (!is_virtual_path(path))
    if (auto size = fs::file_size(path, ec); !ec) preview.size = size;
  return preview;
}

}  // namespace quillmoor
