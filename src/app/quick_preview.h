// Quick preview pieces shared with the rest of the window.
#pragma once

#include <string>

#include "entry_time.h"

namespace quillmoor {

// A file time in local time as "%d/%m/%Y %H:%M".
std::string format_file_time(FileTime time);

}  // namespace quillmoor
