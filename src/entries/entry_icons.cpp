/*
 * Maps an extension and the folder flags to an icon name or emoji, and works out what the hover
 * preview of a path shows. Fixed extension tables drive both; the icon functions test them in
 * order and the first match wins. The preview starts from file_name_extension: a kind with a
 * thumbnail renderer needs no read here, while other local regular files are sampled and cut to a
 * few lines of text. PreviewCache keeps the last result, so repeated calls for one path do no file
 * work.
 */
#include "entries/entry_icons.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>

#include "entries/paths.h"
#include "text/text_lower.h"
#include "text/utf8.h"

namespace quillmoor {

namespace {

bool one_of(std::string_view ext, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), ext) != list.end();
}

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter: std::tolower is undefined for negative values other than EOF, which bytes
  // from 0x80 up become where char is signed.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool one_of_icase(std::string_view ext, std::initializer_list<std::string_view> list) {
  // No list passed here has an entry over four bytes and iequal rejects unequal lengths, so this
  // limit only saves the scan.
  if (ext.size() > 15) return false;
  return std::any_of(list.begin(), list.end(), [&](std::string_view e) { return iequal(ext, e); });
}

const std::initializer_list<std::string_view> kArchives = {"7z", "gz", "xz", "zip", "rar", "tar", "bz2", "cab"};
const std::initializer_list<std::string_view> kImages = {"png", "jpg", "jpeg", "gif", "bmp",
                                                             "svg", "ico", "tif", "tiff", "webp"};
const std::initializer_list<std::string_view> kAudio = {"mp3", "wav", "ogg", "m4a", "aac", "flac"};
const std::initializer_list<std::string_view> kVideo = {"mp4", "mkv", "avi", "mov", "wmv", "webm"};
const std::initializer_list<std::string_view> kLocked = {"lnk", "sys", "dll"};
template <size_t N>
bool in_table_icase(std::string_view ext, const std::array<std::string_view, N>& table) {
  if (ext.size() > 15) return false;
  return std::any_of(table.begin(), table.end(), [&](std::string_view e) { return iequal(ext, e); });
}
// Wider than kVideo: an "flv" can have a thumbnail yet keeps the generic file icon and glyph.
const std::initializer_list<std::string_view> kVideoAll = {"mp4", "avi", "mkv",  "mov", "wmv", "flv", "webm",
                                                               "m4v", "mpg", "mpeg", "m2ts", "mts", "3gp", "ts"};

constexpr GlyphTint kGlyphTint{0x8A, 0x90, 0x9E, 0xFF};

}  // namespace

// Matching is exact, so the extension must come in lower case: "PNG" would fall through to
// "file-text". The returned view refers to a literal and never dangles.
std::string_view entry_icon_name(bool is_dir, bool is_parent, std::string_view ext) {
  if (is_parent) return "corner-left-up";
  if (is_dir) return "folder";
  if (one_of(ext, kArchives)) return "file-archive";
  if (one_of(ext, {"exe", "msi"})) return "file-cog";
  if (one_of(ext, {"sh", "bat", "cmd", "ps1"})) return "terminal";
  if (one_of(ext, kImages)) return "image";
  if (one_of(ext, kAudio)) return "music";
  if (one_of(ext, kVideo)) return "film";
  if (one_of(ext, kLocked)) return "file-lock";
  return "file-text";
}

EntryGlyph entry_glyph(bool is_dir, bool is_parent, std::string_view ext) {
  auto g = [](std::string_view text) { return EntryGlyph{text, kGlyphTint}; };
  if (is_parent) return g("\u2B06");
  if (is_dir) return g("\U0001F4C1");
  if (one_of(ext, kArchives)) return g("\U0001F4E6");
  if (one_of(ext, {"exe", "msi", "sh", "bat", "cmd", "ps1"})) return g("\u2699");
  if (one_of(ext, kImages)) return g("\U0001F5BC");
  if (one_of(ext, kAudio)) return g("\U0001F3B5");
  if (one_of(ext, kVideo)) return g("\U0001F3AC");
  if (ext == "pdf") return g("\U0001F4D5");
  if (one_of(ext, {"doc", "odt", "rtf", "docx"})) return g("\U0001F4D8");
  if (one_of(ext, {"xls", "ods", "csv", "xlsx"})) return g("\U0001F4D7");
  if (one_of(ext, {"ppt", "odp", "pptx"})) return g("\U0001F4D9");
  if (one_of(ext, kLocked)) return g("\U0001F512");
  return g("\U0001F4C4");
}

// Decides by name alone, without touching the file. An "svg" is an image for the icon but absent
// here, so its preview is read as text.
bool has_thumbnail_renderer(std::string_view ext) {
  // The ordinary picture kinds are matched as stored (lower case); the others ignore case.
  return one_of(ext, {"png", "jpg", "gif", "bmp", "ico", "tga", "tif", "jpeg", "webp", "tiff"}) || iequal(ext, "pdf") ||
         is_raw_extension(ext) || one_of_icase(ext, kVideoAll) || is_office_extension(ext);
}

bool is_image_extension(std::string_view ext) {
  return in_table_icase(ext, IMAGE_EXTENSIONS) || in_table_icase(ext, WIC_EXTENSIONS) ||
         in_table_icase(ext, VECTOR_EXTENSIONS) || in_table_icase(ext, RAW_EXTENSIONS);
}

bool is_wic_extension(std::string_view ext) { return in_table_icase(ext, WIC_EXTENSIONS); }

bool is_vector_extension(std::string_view ext) { return in_table_icase(ext, VECTOR_EXTENSIONS); }

bool is_video_extension(std::string_view ext) { return one_of_icase(ext, kVideoAll); }

bool is_raw_extension(std::string_view ext) { return in_table_icase(ext, RAW_EXTENSIONS); }

bool is_office_extension(std::string_view ext) {
  return one_of_icase(ext, {"doc", "xls", "ppt", "odt", "ods", "odp", "docx", "xlsx", "pptx"});
}

namespace {

bool is_blank(std::string_view text) {
  // The loop has no step of its own and relies on decode_utf8_at advancing i. Empty text counts as
  // blank.
  for (size_t i = 0; i < text.size();)
    if (!is_white_space(decode_utf8_at(text, i))) return false;
  return true;
}

}  // namespace

std::string file_name_extension(const fs::path& path) {
  std::optional<std::string> name = path_last_component(path);
  if (!name || *name == ".." || *name == ".") return {};
  size_t dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  // Lower-cased in full Unicode: a look-alike such as the Kelvin sign in
  // "clip.M\u212AV" reads as the "mkv" it becomes.
  return lower_text(utf8_lossy(std::string_view(*name).substr(dot + 1)));
}

PreviewContent preview_content_for(const fs::path& path) {
  // Answered before the virtual check, so a picture inside an archive or on a server also gives
  // PreviewImage.
  if (has_thumbnail_renderer(file_name_extension(path))) return PreviewImage{};
  // a server or archive path must not resolve against the working folder
  if (is_virtual_path(path)) return PreviewUnavailable{};
  // A FIFO would block the open, a device may act on it: regular files only,
  // checked before opening and again on the descriptor.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return PreviewUnavailable{};
  // O_NONBLOCK keeps the open from hanging if a FIFO takes the file's place after the stat;
  // O_NOCTTY stops a terminal from becoming the controlling one.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return PreviewUnavailable{};
  std::array<char, 4096> buffer{};
  // Stays -1 when the descriptor is not a regular file, so that case, a failed read and an empty
  // file share one exit below.
  ssize_t got = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = ::read(fd, buffer.data(), buffer.size());
  ::close(fd);
  if (got <= 0) return PreviewUnavailable{};
  std::string_view bytes(buffer.data(), static_cast<size_t>(got));
  // Counts 0x00 to 0x08, so tabs and line ends are free. Of 4096 bytes, 81 pass (81 * 50 = 4050)
  // and 82 (4100) do not.
  size_t control = std::count_if(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x09; });
  if (control * 50 > static_cast<size_t>(got)) return PreviewUnavailable{};  // more than 2 %
  std::string text = utf8_lossy(bytes);
  std::string joined;
  size_t start = 0;
  // Takes up to 24 lines and turns CRLF into LF: "a\r\nb\n" gives "a" and "b", then the empty
  // third piece ends the loop, leaving "a\nb".
  for (int line = 0; line < 24 && start <= text.size(); ++line) {
    size_t end = text.find('\n', start);
    bool last = end == std::string::npos;
    std::string_view piece = std::string_view(text).substr(start, (last ? text.size() : end) - start);
    if (!last && !piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    if (last && piece.empty() && line > 0) break;  // a final line feed opens no further line
    if (line > 0) joined += '\n';
    joined += piece;
    if (last) break;
    start = end + 1;
  }
  if (is_blank(joined)) return PreviewUnavailable{};
  return PreviewText{std::move(joined)};
}

const PreviewContent& PreviewCache::content_for(const fs::path& path) {
  // Only the path is compared: a changed file keeps its old preview, an unavailable one included,
  // until another path is asked for. The returned reference points into entry, so such a call
  // invalidates it.
  if (!entry || !path_equal(entry->first, path)) entry.emplace(path, preview_content_for(path));
  return entry->second;
}

}  // namespace quillmoor
