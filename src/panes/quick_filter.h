// The quick filter of a tab as the keys edit it: typed text appended, the
// last character taken off, the whole filter cleared.
#pragma once

#include <string_view>

#include "panes/tab.h"

namespace quillmoor {

// Appends `typed` (already free of white space and controls) and puts the
// cursor on the first row still shown, asking for it to be scrolled to.
// Nothing for an empty text.
void type_into_quick_filter(Tab& tab, std::string_view typed);

// Takes the last UTF-8 character off an active, non-empty filter (the filter
// stops when it becomes empty); false, changing nothing, otherwise.
bool trim_quick_filter(Tab& tab);

// The selection and the filter go; typing no longer goes to the filter.
void clear_quick_filter(Tab& tab);

}  // namespace quillmoor
