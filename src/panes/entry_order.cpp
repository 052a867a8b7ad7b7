#include "panes/entry_order.h"

#include <algorithm>
#include <cstring>

#include "entries/paths.h"
#include "text/natural_order.h"
#include "text/text_lower.h"
#include "text/utf8.h"

namespace quillmoor {

namespace {

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

template <class T>
int three_way(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int compare_text_bytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);  // char_traits<char> compares as unsigned bytes
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_times(const std::optional<FileTime>& a, const std::optional<FileTime>& b) {
  if (!a || !b) return three_way(a.has_value(), b.has_value());
  return three_way(*a, *b);
}

// The column comparison, before the sort order is applied.
int compare_column(SortColumn column, std::string_view name_a, std::string_view name_b,
                   std::string_view ext_a, std::string_view ext_b, uint64_t size_a, uint64_t size_b,
                   const std::optional<FileTime>& time_a, const std::optional<FileTime>& time_b) {
  switch (column) {
    case SortColumn::Name:
      return natural_compare_ignore_case(name_a, name_b);
    case SortColumn::Extension: {
      int c = compare_text_bytes(ext_a, ext_b);
      return c != 0 ? c : natural_compare_ignore_case(name_a, name_b);
    }
    case SortColumn::Size:
      return three_way(size_a, size_b);
    case SortColumn::Modified:
      return compare_times(time_a, time_b);
  }
  return 0;
}

uint64_t size_key(const FileEntry& e, const FolderSizeLookup& folder_sizes) {
  if (!e.is_dir) return e.size;
  if (!folder_sizes) return 0;
  return folder_sizes(e.path).value_or(0);
}

// Everything a comparison reads, packed so that sorting touches neither the
// entries nor their scattered strings: names become natural-order keys in
// one arena, and their first 16 bytes sit in the key itself.
struct SortKey {
  uint64_t head[2];  // first bytes of the name key, big-endian, zero-padded
  uint32_t name_at, name_len;
  uint32_t index;
  bool is_dir;
  bool has_time;
};
static_assert(sizeof(SortKey) == 32);

// What only the Extension, Size and Modified columns read, by entry index.
struct SideKey {
  uint32_t ext_at, ext_len;
  uint64_t number;  // size, or the time as a signed value
};

void fill_head(SortKey& k, std::string_view key) {
  for (int w = 0; w < 2; ++w) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
      size_t at = static_cast<size_t>(w * 8 + i);
      v = (v << 8) | (at < key.size() ? static_cast<unsigned char>(key[at]) : 0);
    }
    k.head[w] = v;
  }
}

void insertion_sort(std::span<FileEntry> entries, SortColumn column, SortOrder order,
                    const FolderSizeLookup& folder_sizes) {
  for (size_t i = 1; i < entries.size(); ++i) {
    size_t j = i;
    while (j > 0 && entry_sort_less(true, column, folder_sizes, order, entries[i], entries[j - 1])) --j;
    if (j == i) continue;
    FileEntry moving = std::move(entries[i]);
    std::move_backward(entries.begin() + static_cast<ptrdiff_t>(j),
                       entries.begin() + static_cast<ptrdiff_t>(i),
                       entries.begin() + static_cast<ptrdiff_t>(i) + 1);
    entries[j] = std::move(moving);
  }
}

}  // namespace

void append_natural_sort_key(std::string& out, std::string_view text) {
  // Tokens: a lower-cased character as UTF-8 (white space dropped); a digit
  // run as 0x30, then 0x00 + digits + 0x00 when it starts with 0 (compared
  // digit by digit, the shorter first), else 0x01 + its length in four bytes
  // + digits (longer is larger). No other character encodes into 0x30..0x39,
  // so a run meets a character exactly as its first digit would. Digits are
  // ASCII and lower-casing makes none, so runs can be found on the bytes.
  // A one-digit run takes seven bytes: no input grows more than that.
  const size_t n = text.size();
  const size_t old = out.size();
  out.resize_and_overwrite(old + 7 * n, [&](char* buf, size_t) {
    char* w = buf + old;
    auto put_utf8 = [&w](char32_t cp) {
      std::string tmp;
      append_utf8(tmp, cp);
      for (char ch : tmp) *w++ = ch;
    };
    size_t i = 0;
    while (i < n) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c >= 0x80) {
        char32_t low[2];
        size_t count = lower_code_point(decode_utf8_at(text, i), low);
        for (size_t k = 0; k < count; ++k) {
          if (!is_white_space(low[k])) put_utf8(low[k]);
        }
        continue;
      }
      if (!is_digit(c)) {
        if (!is_white_space(c)) *w++ = static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
        ++i;
        continue;
      }
      size_t end = i;
      while (end < n && is_digit(static_cast<unsigned char>(text[end]))) ++end;
      const size_t len = end - i;
      *w++ = '0';
      if (text[i] == '0') {
        *w++ = '\0';
        std::memcpy(w, text.data() + i, len);
        w += len;
        *w++ = '\0';
      } else {
        *w++ = '\x01';  // above the 0x00 of zero-led runs
        for (int shift = 24; shift >= 0; shift -= 8) *w++ = static_cast<char>((len >> shift) & 0xFF);
        std::memcpy(w, text.data() + i, len);
        w += len;
      }
      i = end;
    }
    return static_cast<size_t>(w - buf);
  });
}


bool entry_sort_less(bool folders_first, SortColumn column, const FolderSizeLookup& folder_sizes,
                     SortOrder order, const FileEntry& a, const FileEntry& b) {
  if (folders_first && a.is_dir != b.is_dir) return a.is_dir;
  uint64_t size_a = 0, size_b = 0;
  if (column == SortColumn::Size) {
    size_a = size_key(a, folder_sizes);
    size_b = size_key(b, folder_sizes);
  }
  int c = compare_column(column, a.name, b.name, a.extension, b.extension, size_a, size_b,
                         a.modified, b.modified);
  if (order == SortOrder::Desc) c = -c;
  return c < 0;
}

void sort_entries(std::span<FileEntry> entries, SortColumn column, SortOrder order,
                  const FolderSizeLookup& folder_sizes) {
  const size_t n = entries.size();
  if (n <= 1) return;
  if (n <= 20) {
    insertion_sort(entries, column, order, folder_sizes);
    return;
  }
  // Sort small keys, then move each entry once.
  const bool by_name = column == SortColumn::Name || column == SortColumn::Extension;
  std::string arena;
  std::vector<SortKey> keys;
  keys.reserve(n);
  std::vector<SideKey> side(column == SortColumn::Name ? 0 : n);
  if (by_name) {
    size_t text_bytes = 0;
    for (size_t i = 0; i < n; ++i) text_bytes += entries[i].name.size() * 2 + entries[i].extension.size();
    arena.reserve(text_bytes);
  }
  for (size_t i = 0; i < n; ++i) {
    const FileEntry& e = entries[i];
    SortKey k{};
    if (by_name) {
      k.name_at = static_cast<uint32_t>(arena.size());
      append_natural_sort_key(arena, e.name);
      k.name_len = static_cast<uint32_t>(arena.size() - k.name_at);
      fill_head(k, std::string_view(arena).substr(k.name_at, k.name_len));
    }
    if (column == SortColumn::Extension) {
      side[i].ext_at = static_cast<uint32_t>(arena.size());
      side[i].ext_len = static_cast<uint32_t>(e.extension.size());
      arena += e.extension;
    }
    if (column == SortColumn::Size) side[i].number = size_key(e, folder_sizes);
    if (column == SortColumn::Modified && e.modified) {
      k.has_time = true;
      side[i].number = static_cast<uint64_t>(*e.modified);
    }
    k.index = static_cast<uint32_t>(i);
    k.is_dir = e.is_dir;
    keys.push_back(k);
  }
  const char* text = arena.data();
  auto compare_names = [text](const SortKey& a, const SortKey& b) {
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0] ? -1 : 1;
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1] ? -1 : 1;
    return compare_text_bytes(std::string_view(text + a.name_at, a.name_len),
                              std::string_view(text + b.name_at, b.name_len));
  };
  const bool desc = order == SortOrder::Desc;
  auto less = [&](const SortKey& a, const SortKey& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    int c = 0;
    switch (column) {
      case SortColumn::Name:
        c = compare_names(a, b);
        break;
      case SortColumn::Extension: {
        const SideKey& sa = side[a.index];
        const SideKey& sb = side[b.index];
        c = compare_text_bytes(std::string_view(text + sa.ext_at, sa.ext_len),
                               std::string_view(text + sb.ext_at, sb.ext_len));
        if (c == 0) c = compare_names(a, b);
        break;
      }
      case SortColumn::Size:
        c = three_way(side[a.index].number, side[b.index].number);
        break;
      case SortColumn::Modified:
        c = a.has_time && b.has_time
                ? three_way(static_cast<FileTime>(side[a.index].number), static_cast<FileTime>(side[b.index].number))
                : three_way(a.has_time, b.has_time);
        break;
    }
    return desc ? c > 0 : c < 0;
  };
  // Re-sorting by size runs every frame: most calls find nothing to move.
  if (std::is_sorted(keys.begin(), keys.end(), less)) return;
  std::stable_sort(keys.begin(), keys.end(), less);
  // Entry i comes from keys[i].index; each cycle of that permutation moves
  // through one spare entry rather than a second copy of the listing.
  for (size_t start = 0; start < n; ++start) {
    if (keys[start].index == start) continue;
    FileEntry spare = std::move(entries[start]);
    size_t at = start;
    while (keys[at].index != start) {
      const size_t next = keys[at].index;
      entries[at] = std::move(entries[next]);
      keys[at].index = static_cast<uint32_t>(at);
      at = next;
    }
    entries[at] = std::move(spare);
    keys[at].index = static_cast<uint32_t>(at);
  }
}

bool walk_item_name_less(const fs::path& a, const fs::path& b) {
  std::string na = path_last_component(a).value_or("");
  std::string nb = path_last_component(b).value_or("");
  return compare_text_bytes(na, nb) < 0;
}

bool relative_path_natural_less(const fs::path& root, const fs::path& a, const fs::path& b) {
  auto key = [&](const fs::path& p) {
    std::string text;
    if (auto below = components_below(p, root)) {
      for (size_t i = 0; i < below->size(); ++i) {
        if (i > 0) text += '/';
        text += (*below)[i];
      }
    } else {
      text = p.native();
    }
    return lower_text(utf8_lossy(text));
  };
  return natural_compare_ignore_case(key(a), key(b)) < 0;
}

}  // namespace quillmoor
