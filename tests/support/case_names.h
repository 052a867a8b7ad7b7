// Names for the cases of a value-parameterized test: stable, readable text
// ("3_local_folder") instead of an index alone or the bytes of the value.
#pragma once

#include <string>
#include <string_view>

namespace qmtest {

// The index, then the text with every run of characters a test name cannot
// hold turned into one '_'.
inline std::string case_name(std::string_view text, size_t index) {
  std::string out = std::to_string(index);
  bool gap = true;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (ok) {
      if (gap) out += '_';
      out += c;
    }
    gap = !ok;
  }
  return out;
}

// For INSTANTIATE_TEST_SUITE_P: `text` gives each case's describing text.
template <class F>
auto case_names(F text) {
  return [text](const auto& info) { return case_name(text(info.param), info.index); };
}

}  // namespace qmtest
