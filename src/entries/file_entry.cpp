/*
 * Builds a listing's parent row and takes lower-cased extensions from names.
 */
#include "entries/file_entry.h"

#include "text/text_lower.h"

namespace quillmoor {

FileEntry parent_row(fs::path parent) {
  FileEntry e;
  e.name = "..";
  e.path = std::move(parent);
  e.is_dir = true;
  e.is_parent = true;
  return e;
}

std::string name_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  // "a.tar.gz" goes on to give "gz"; ".profile" and "notes." stop here.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return lower_text(name.substr(dot + 1));
}

}  // namespace quillmoor
