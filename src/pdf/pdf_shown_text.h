// The PDF engine and its worker write their texts in French, for the log;
// the viewer shows them in the interface's language.
#pragma once

#include <string>
#include <string_view>

namespace quillmoor {

// `engine_text` in the interface language: English texts for the engine's
// own French ones (a system text after a known prefix is kept as it is);
// any other text unchanged.
std::string pdf_shown_text(std::string_view engine_text);

}  // namespace quillmoor
