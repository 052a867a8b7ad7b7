// Saved passwords of remote favourites. A password is encrypted with
// AES-256-GCM under this user's key file (see secret_key.h) and kept as
// Base64 text; only someone who can read that file gets it back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmoor {

// The protected text; none for an empty password or when no key can be had.
std::optional<std::string> protect_secret(std::string_view password);
// The password back; none for anything that does not decode, decrypt and
// read as UTF-8 (edited by hand, another account's, a lost key).
std::optional<std::string> unprotect_secret(std::string_view protected_text);

// The label of the save-password choice, saying how the password is kept here.
const char* save_password_label();

}  // namespace quillmoor
