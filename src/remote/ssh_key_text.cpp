/*
 * Turns bytes into Base64 and back, and derives a key's algorithm name and fingerprint from its
 * wire encoding. The fingerprint is a digest passed through base64_encode without padding.
 * Malformed text or an ill-formed blob gives an empty optional.
 */
#include "remote/ssh_key_text.h"

#include <array>
#include <cstdint>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

namespace quillmoor {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The caller must have checked that four bytes are there.
uint32_t read_u32(std::string_view b) {
  return (uint32_t(uint8_t(b[0])) << 24) | (uint32_t(uint8_t(b[1])) << 16) | (uint32_t(uint8_t(b[2])) << 8) |
         uint32_t(uint8_t(b[3]));
}

}  // namespace

std::string base64_encode(std::string_view bytes, bool pad) {
  std::string out;
  // Four characters for each started group of three: 32 bytes reserve 44, and unpadded use 43.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The missing low bytes count as zero. One byte gives two characters, two give three: "M"
    // (0x4D) becomes "TQ", then "==" when padded.
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    if (rest == 2) out += kAlphabet[(v >> 6) & 63];
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // A single character left over carries six bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = base64_value(c);
    if (v < 0) return std::nullopt;
    // Old bits may fall off the top, since at most the low 12 are still needed.
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return out;
}

std::optional<std::string> key_blob_algorithm(std::string_view blob) {
  if (blob.size() < 4) return std::nullopt;
  uint32_t len = read_u32(blob);
  // At least one byte must follow the name: with a length of 11, a blob of 15 bytes is refused and
  // one of 16 passes.
  if (len == 0 || len > 64 || blob.size() - 4 <= len) return std::nullopt;
  std::string name(blob.substr(4, len));
  for (unsigned char c : name)
    if (c <= 0x20 || c >= 0x7f) return std::nullopt;
  return name;
}

std::string key_fingerprint(std::string_view blob) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(blob.data()), blob.size(), digest.data());
  return "SHA256:" + base64_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()), false);
}

std::string hmac_sha1(std::string_view key, std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int len = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out.data(), &len);
  // The result is the raw digest, 20 bytes for SHA-1, not hex text.
  return std::string(reinterpret_cast<const char*>(out.data()), len);
}

}  // namespace quillmoor
