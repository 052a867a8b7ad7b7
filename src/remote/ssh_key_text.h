// The texts an SSH public key is known by: its Base64 form in known_hosts,
// its algorithm name and the "SHA256:..." fingerprint OpenSSH prints.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmoor {

// Standard alphabet; `pad` adds '='.
std::string base64_encode(std::string_view bytes, bool pad = true);
// Standard alphabet, padding optional; nothing on any other character.
std::optional<std::string> base64_decode(std::string_view text);

// The algorithm name a key's wire encoding starts with ("ssh-ed25519",
// "ecdsa-sha2-nistp256"...); nothing when the blob is not a well-formed key.
std::optional<std::string> key_blob_algorithm(std::string_view blob);

// "SHA256:" + unpadded Base64 of the SHA-256 of the wire encoding.
std::string key_fingerprint(std::string_view blob);

std::string hmac_sha1(std::string_view key, std::string_view data);

}  // namespace quillmoor
