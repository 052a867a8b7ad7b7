// Natural order of names, as people sort them.
#pragma once

#include <string_view>

namespace quillmoor {

// Natural order ignoring case: <0, 0 or >0. Characters are lower-cased (full
// Unicode), white space is skipped, digit runs compare as numbers (digit by
// digit from the left when either starts with 0), anything else by code point.
int natural_compare_ignore_case(std::string_view a, std::string_view b);

}  // namespace quillmoor
