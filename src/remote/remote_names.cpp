#include "remote/remote_names.h"

#include <fmt/format.h>

#include "entries/paths.h"
#include "text/lang.h"
#include "text/text_format.h"

namespace quillmoor {

namespace {

// Control characters (NUL among them) would garble the message.
std::string shown(std::string_view text) { return one_line_text(text); }

}  // namespace

std::string child_server_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string unsafe_name_text(std::string_view folder, std::string_view name) {
  return fmt::format("{} \"{}\" ({})",
                     tr("Refused: the server lists a name that cannot be a file name:",
                        "Refuse : le serveur liste un nom qui ne peut pas etre un nom de fichier :"),
                     shown(name), shown(folder));
}

std::string tree_too_deep_text(std::string_view folder) {
  return fmt::format("{} ({})",
                     tr("Refused: the folder tree on the server is too deep",
                        "Refuse : l'arborescence sur le serveur est trop profonde"),
                     shown(folder));
}


void ServerListing::add(RemoteEntry entry) {
  if (entry.name == "." || entry.name == "..") return;
  if (!is_plain_name(entry.name)) {
    refused.push_back(std::move(entry.name));
    return;
  }
  entries.push_back(std::move(entry));
}

}  // namespace quillmoor
