// The hidden temporary a write fills before renaming it over its target.
// Each is locked while its writer lives, so the next write of the same target
// can tell a leftover of a killed write (taken over) from a write in progress.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace quillops {

// "." + name + tag, then "." + name + "." + n + tag for the attempts after the
// first; the name is cut so the whole stays a valid file name.
std::string hidden_temp_name(std::string_view name, std::string_view tag, int attempt);

// Opens `name` in `dirfd` empty, for writing (created with `mode`), locked until the
// descriptor closes. A plain file already there that no live writer holds is
// a leftover and is taken over. Returns the descriptor, or -1 with errno:
// EEXIST when the name is in use (a write in progress, a link, a folder, a
// file with other names): the caller tries its next name.
int open_hidden_temp(int dirfd, const char* name, mode_t mode);

// Tries the names of `hidden_temp_name` in turn; the descriptor and the name
// it got, or -1 with errno.
struct HiddenTemp {
  int fd = -1;
  std::string name;
};
HiddenTemp open_hidden_temp_for(int dirfd, std::string_view target_name, std::string_view tag, mode_t mode);

}  // namespace quillops
