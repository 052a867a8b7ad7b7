/*
 * Joins names to server paths, makes temporary upload names and words the refusals that concern
 * names. Server-supplied names and paths pass through shown() before they enter a message, while
 * the path builders keep them byte for byte. ServerListing::add is the gate for listings: what it
 * puts in entries may be joined to a folder, what it puts in refused must not be.
 */
#include "remote/remote_names.h"

#include <random>

#include <fmt/format.h>

#include "entries/paths.h"
#include "text/lang.h"
#include "text/text_format.h"

namespace quillmoor {

namespace {

// Control characters (NUL among them) would garble the message.
std::string shown(std::string_view text) { return one_line_text(text); }

}  // namespace

// An empty folder counts as the root: "" and "a" give "/a", as do "/" and "a".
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

std::string upload_temp_path(std::string_view destination) {
  const size_t slash = destination.rfind('/');
  // The slash stays with the folder: "/srv/a.txt" gives "/srv/". Staying in the same folder lets
  // the final step be a plain rename. Without a slash the temporary name is relative too.
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : destination.substr(0, slash + 1);
  std::random_device random;
  // Two 32-bit draws fill the 64-bit tag, so uploads to one destination get names of their own.
  const uint64_t tag = (static_cast<uint64_t>(random()) << 32) ^ random();
  return fmt::format("{}.quillmoor-{:016x}.part", folder, tag);
}

std::string upload_not_placed_text(std::string_view destination, std::string_view why) {
  return fmt::format("{} {}: {}",
                     tr("The uploaded file could not be put in place; the server's file is unchanged:",
                        "Le fichier envoye n'a pas pu etre mis en place ; le fichier du serveur est inchange :"),
                     shown(destination), why);
}

std::string name_taken_text(std::string_view path) {
  return std::string(tr("Already exists on the server: ", "Existe deja sur le serveur : ")) + shown(path);
}

std::string listing_refused_text(std::string_view folder) {
  return std::string(tr("The server does not let this folder be listed: ",
                        "Le serveur ne permet pas de lister ce dossier : ")) +
         shown(folder);
}

void ServerListing::add(RemoteEntry entry) {
  if (entry.name == "." || entry.name == "..") return;
  if (!is_plain_name(entry.name)) {
    // Kept rather than dropped, so that recursive work can name the entry and stop before it
    // touches the folder's contents.
    refused.push_back(std::move(entry.name));
    return;
  }
  entries.push_back(std::move(entry));
}

}  // namespace quillmoor
