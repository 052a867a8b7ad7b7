// Helper programs handle names byte for byte only in a UTF-8 locale: bsdtar
// turns "été.txt" into "?t?.txt" under the POSIX locale a minimal system or
// a service starts with.
#pragma once

#include <string>
#include <vector>

namespace quillmoor::platform {

// Whether these variables (NAME=VALUE) select a UTF-8 character set: LC_ALL,
// else LC_CTYPE, else LANG, as the C library reads them.
bool environment_selects_utf8(const std::vector<std::string>& env);

// The environment for a child: `env` as it is when it selects UTF-8, else with
// the variable that decides the character set set to C.UTF-8 (always
// installed), so the other categories (messages, numbers) stay the user's.
std::vector<std::string> with_utf8_character_set(std::vector<std::string> env);

}  // namespace quillmoor::platform
