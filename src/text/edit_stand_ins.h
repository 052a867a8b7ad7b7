// Text fields of this interface hold only code points up to U+FFFF and
// replace anything else with U+FFFD once edited. Names go through private-use
// stand-ins instead, so a name keeps every character the user did not touch.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

// The originals behind the stand-ins U+E000, U+E001, ... in order of first
// use. It only grows, so a stand-in means the same thing for the whole dialog.
struct TextStandIns {
  std::vector<std::string> originals;
};

// Code points above U+FFFF, private-use code points and bytes that are not
// valid UTF-8 become stand-ins; everything else is copied.
std::string to_edit_text(std::string_view text, TextStandIns& stand_ins);
// The reverse: known stand-ins become their originals again.
std::string from_edit_text(std::string_view edited, const TextStandIns& stand_ins);
// The original behind `cp` when it is one of the stand-ins, else null.
const std::string* stand_in_original(char32_t cp, const TextStandIns& stand_ins);
// False when the text needs more stand-ins than the private-use area has;
// such a field is shown read-only.
bool edit_text_fits(std::string_view text, const TextStandIns& stand_ins);

}  // namespace quillmoor
