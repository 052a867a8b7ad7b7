// Library texts shared by several workers, in the library language.
#pragma once

#include "quillops/operation.h"

#include <string_view>

namespace quillops::texts {

// Display text of a file-system name: invalid UTF-8 becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

inline std::string special_file() {
  return ltext("Not a regular file (pipe, socket or device): not opened",
               "Pas un fichier ordinaire (tube, socket ou peripherique) : non ouvert");
}

inline std::string same_file() {
  return ltext("The source and the destination are the same file",
               "La source et la destination sont le meme fichier");
}

}  // namespace quillops::texts
