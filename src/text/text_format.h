// Size and time texts shared by every view.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmoor {

// 1536 -> "1.50 kB", 2048 -> "2 kB", 500 -> "500 B".
std::string format_size(uint64_t bytes);

// A name as shown: letters and combining accents composed (NFC), control
// characters (a newline, a tab...) as their visible stand-ins from the
// Control Pictures block (U+2400..U+2421), so a name stays on one line and
// differs from its look-alikes. Only for drawing.
std::string shown_name(std::string_view name);

// `text` with every control character (a line feed, a tab, NUL...) as "?":
// a path or name inside a message or a job's line stays on its line and
// garbles nothing around it.
std::string one_line_text(std::string_view text);

}  // namespace quillmoor
