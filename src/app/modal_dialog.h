// The one modal dialog of the main window. Only the variants the application
// object itself opens live here for now; the dialogs module adds the rest.
#pragma once

#include <cstddef>
#include <string>
#include <variant>

namespace quillmoor {

namespace modal {
struct None {};
struct About {};
struct Message {
  std::string title;
  std::string text;
};
// The session-name dialog of the session bar: a new slot or a rename.
struct SessionName {
  std::string name;
  size_t slot = 0;
  bool is_new = false;
};
}  // namespace modal

using ModalDialog = std::variant<modal::None, modal::About, modal::Message, modal::SessionName>;

inline bool dialog_shown(const ModalDialog& d) { return !std::holds_alternative<modal::None>(d); }

}  // namespace quillmoor
