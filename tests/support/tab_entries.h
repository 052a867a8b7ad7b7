// Finding a listed entry by name in a tab; not for the quillops tests, which
// do not link the core.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "panes/tab.h"

namespace qmtest {

// Its row in the tab's entries; a test failure (and row 0) when it is not listed.
inline size_t index_of(const quillmoor::Tab& tab, std::string_view name) {
  for (size_t i = 0; i < tab.entries.size(); ++i)
    if (tab.entries[i].name == name) return i;
  ADD_FAILURE() << "no entry " << name;
  return 0;
}

}  // namespace qmtest
