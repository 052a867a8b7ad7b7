/*
 * Converts between bytes and base64 text with OpenSSL's block functions. Decoding drops white
 * space and "=" wherever they stand, then rebuilds the padding from the letter count.
 */
#include "credential/base64.h"

#include <openssl/evp.h>

namespace quillmoor {

namespace {

bool in_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string base64_encode(std::span<const uint8_t> bytes) {
  // The extra byte holds the NUL that EVP_EncodeBlock appends: 5 bytes need 8 characters plus 1,
  // and the resize removes it.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::vector<uint8_t>> base64_decode(std::string_view text) {
  std::string letters;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '=') continue;
    if (!in_alphabet(c)) return std::nullopt;
    letters += c;
  }
  const size_t tail = letters.size() % 4;
  // One letter over carries 6 bits, too few for a byte.
  if (tail == 1) return std::nullopt;
  // "QUI" gets one "="; 3 decoded bytes are then cut to 2.
  const size_t padding = tail == 0 ? 0 : 4 - tail;
  letters.append(padding, '=');
  std::vector<uint8_t> out(letters.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(letters.data()),
                                static_cast<int>(letters.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the bytes that padding stands for.
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

}  // namespace quillmoor
