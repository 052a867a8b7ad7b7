/*
 * Chooses and creates the folders that hold local copies of entries, and remembers which edited
 * copies have not been sent. copy_path must come first, since it makes the folder the copy is
 * written to. The object holds just the root; the unsent state is a marker file on disk that
 * mark_unsent creates, mark_sent removes and copy_path consults.
 */
#include "actions/temp_copies.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "entries/paths.h"
#include "platform/errno_text.h"
#include "platform/known_folders.h"
#include "text/utf8.h"

namespace quillmoor {

namespace {

constexpr size_t kNameMaxBytes = 255;

uint64_t fnv1a(std::string_view text) {
  uint64_t h = 1469598103934665603ull;
  // Reading the bytes as unsigned keeps those above 0x7F from being sign-extended into the upper
  // bits of the hash.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// A folder of ours: made 0700 when missing, refused when something else
// (a link, a file) holds the name.
std::expected<void, std::string> private_folder(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(path_text(dir) + ": " + platform::errno_text(errno));
  // lstat looks at the name itself, so a link to a folder is refused too. A folder owned by
  // another user gets the same ENOTDIR text.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(path_text(dir) + ": " + platform::errno_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return std::unexpected(path_text(dir) + ": " + platform::errno_text(ENOTDIR));
  return {};
}

// The marker stands beside the copy's folder, not in it, so it cannot clash with the entry's name:
// the copy "K-1/a.txt" has the marker "K-1.unsent".
fs::path unsent_marker(const fs::path& copy) {
  const fs::path folder = copy.parent_path();
  return folder.parent_path() / (folder.filename().string() + ".unsent");
}

}  // namespace

std::string clean_copy_name(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    const size_t len = utf8_sequence_length(name, i);
    if (len == 0) {
      // Each invalid byte becomes the three bytes of U+FFFD, so the result can outgrow the input.
      // That is why the length limit is applied to the output.
      append_utf8(out, U'\uFFFD');
      ++i;
      continue;
    }
    const char c = name[i];
    if (len == 1 && (c == '/' || c == '\\' || c == '\0'))
      out += '_';
    else
      out.append(name.substr(i, len));
    i += len;
  }
  if (out.size() > kNameMaxBytes) {
    // Steps back while the first byte to drop is a continuation byte. With 254 ASCII bytes and
    // then a three-byte character, byte 255 is inside that character, so the cut moves to 254 and
    // drops it whole.
    size_t cut = kNameMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  if (out.empty() || out == "." || out == "..") out = "file";
  return out;
}

std::expected<TempCopies, std::string> TempCopies::in_private_temp() {
  std::optional<fs::path> dir = platform::private_temp_dir();
  if (!dir) return std::unexpected(path_text(platform::temp_dir()) + ": " + platform::errno_text(EACCES));
  return TempCopies(*dir);
}

std::expected<fs::path, std::string> TempCopies::copy_path(CopyPurpose purpose, std::string_view origin,
                                                           std::string_view entry_name) const {
  const fs::path base = root_ / (purpose == CopyPurpose::Open ? "quillmoor_open" : "quillmoor_edit");
  // The base comes first because mkdir creates a single level.
  if (auto made = private_folder(base); !made) return std::unexpected(made.error());
  const std::string key = fmt::format("{:016x}", fnv1a(origin));
  const std::string name = clean_copy_name(entry_name);
  // Open copies settle on the first folder and reuse it for the same origin. Edit copies pass over
  // each folder with an unsent marker, trying the key, then key-1, key-2 and so on.
  for (unsigned n = 0;; ++n) {
    const fs::path folder = base / (n == 0 ? key : fmt::format("{}-{}", key, n));
    const fs::path copy = folder / name;
    if (purpose == CopyPurpose::Edit && holds_unsent_edits(copy)) continue;
    if (auto made = private_folder(folder); !made) return std::unexpected(made.error());
    return copy;
  }
}

void TempCopies::mark_unsent(const fs::path& copy) const {
  const fs::path marker = unsent_marker(copy);
  // The "x" mode makes the creation exclusive: a marker that is already there makes the call fail
  // and stays as it was.
  if (FILE* f = std::fopen(marker.c_str(), "wx")) std::fclose(f);
}

// With the marker gone, copy_path may hand out this folder again for an edit.
void TempCopies::mark_sent(const fs::path& copy) const { ::unlink(unsent_marker(copy).c_str()); }

bool TempCopies::holds_unsent_edits(const fs::path& copy) const {
  struct stat st {};
  return ::lstat(unsent_marker(copy).c_str(), &st) == 0;
}

}  // namespace quillmoor
