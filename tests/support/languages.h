// Both language flags (the application's and the file operations library's)
// set for one scope, as set_languages sets them.
#pragma once

#include "app_language.h"
#include "library_language.h"

namespace qmtest {

class ScopedLanguages {
 public:
  explicit ScopedLanguages(quillmoor::Lang lang)
      : app_(static_cast<uint8_t>(lang)), library_(static_cast<uint8_t>(lang)) {}

 private:
  ScopedAppLanguage app_;
  ScopedLibraryLanguage library_;
};

}  // namespace qmtest
