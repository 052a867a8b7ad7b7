// The application's language flag in tests: set for one scope, and checked
// after every test of an executable that includes this header.
#pragma once

#include "global_state.h"
#include "text/lang.h"

namespace qmtest {

inline const bool kAppLanguageWatched = watch_flag("the application language flag", quillmoor::app_language);

class ScopedAppLanguage : public ScopedFlag<uint8_t> {
 public:
  explicit ScopedAppLanguage(uint8_t value) : ScopedFlag(quillmoor::app_language, value) {}
};

// English texts for one scope: the tests that read messages read the English ones.
class EnglishTexts : public ScopedAppLanguage {
 public:
  EnglishTexts() : ScopedAppLanguage(static_cast<uint8_t>(quillmoor::Lang::En)) {}
};

}  // namespace qmtest
