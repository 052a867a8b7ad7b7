// The file operations library's language flag in tests: set for one scope,
// and checked after every test of an executable that includes this header.
#pragma once

#include "global_state.h"
#include "quillops/operation.h"

namespace qmtest {

inline const bool kLibraryLanguageWatched =
    watch_flag("the file operations library's language flag", quillops::library_language);

class ScopedLibraryLanguage : public ScopedFlag<uint8_t> {
 public:
  explicit ScopedLibraryLanguage(uint8_t value) : ScopedFlag(quillops::library_language, value) {}
};

}  // namespace qmtest
