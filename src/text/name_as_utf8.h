// Names handed to a program that takes only UTF-8 (the desktop's file
// chooser) and given back by it: each byte that is not UTF-8 is shown as
// U+FFFD, and what comes back is mapped onto the original bytes again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmoor {

// `original` with each byte that is not part of valid UTF-8 as U+FFFD.
std::string name_as_utf8(std::string_view original);

// The name meant by `answer`, given back for `original` proposed as
// name_as_utf8(original): the leading and trailing parts left as shown
// are the original's bytes again, what lies between them is the answer's.
// None when a U+FFFD that stood for bytes of the original is left between
// them, away from its place: which bytes it stands for cannot be told.
std::optional<std::string> name_given_back(std::string_view original, std::string_view answer);

}  // namespace quillmoor
