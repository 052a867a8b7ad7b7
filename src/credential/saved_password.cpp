/*
 * Seals a password into storable text and opens it again. protect_secret gets the key, creating it
 * if need be, encrypts under a fresh nonce and encodes nonce, cipher text and tag;
 * unprotect_secret splits the same layout and never creates a key. Both pass kPurpose as
 * additional authenticated data, so changing it makes every text saved earlier unreadable. Guards
 * wipe the key and free the OpenSSL context on each return path.
 */
#include "credential/saved_password.h"

#include <memory>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "credential/base64.h"
#include "credential/secret_key.h"
#include "text/lang.h"
#include "text/utf8.h"

namespace quillmoor {

namespace {

// Layout of the protected bytes: nonce, cipher text, tag.
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
// Binds the blob to its use: a text protected for something else fails.
constexpr std::string_view kPurpose = "quillmoor saved password";

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// Holds a reference, so the optional with the key must be declared before the guard: locals die in
// reverse order, and the wipe then runs while the key still exists.
struct KeyGuard {
  SecretKey& key;
  ~KeyGuard() { OPENSSL_cleanse(key.data(), key.size()); }
};

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::optional<std::string> protect_secret(std::string_view password) {
  if (password.empty()) return std::nullopt;
  auto key = load_secret_key(true);
  if (!key) return std::nullopt;
  KeyGuard guard{*key};
  // An 8-byte password takes 12 + 8 + 16 = 36 bytes, which become 48 Base64 letters.
  std::vector<uint8_t> blob(kNonceBytes + password.size() + kTagBytes);
  // GCM loses its protection when a nonce repeats under one key, so every call draws a new one.
  if (RAND_bytes(blob.data(), static_cast<int>(kNonceBytes)) != 1) return std::nullopt;
  CipherCtx c;
  int n = 0;
  // The update without an output buffer feeds kPurpose as authenticated data and must come before
  // the password. The tag exists only after the final call.
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key->data(), blob.data()) != 1 ||
      EVP_EncryptUpdate(c.ctx, nullptr, &n, bytes(kPurpose), static_cast<int>(kPurpose.size())) != 1 ||
      EVP_EncryptUpdate(c.ctx, blob.data() + kNonceBytes, &n, bytes(password), static_cast<int>(password.size())) != 1 ||
      EVP_EncryptFinal_ex(c.ctx, blob.data() + kNonceBytes + n, &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          blob.data() + kNonceBytes + password.size()) != 1)
    return std::nullopt;
  return base64_encode(blob);
}

std::optional<std::string> unprotect_secret(std::string_view protected_text) {
  auto blob = base64_decode(protected_text);
  // At least one byte of cipher text must remain: 28 bytes are refused, 29 give a one-byte
  // password.
  if (!blob || blob->empty() || blob->size() <= kNonceBytes + kTagBytes) return std::nullopt;
  // A missing key is not created here, since a new one could not open an old text.
  auto key = load_secret_key(false);
  if (!key) return std::nullopt;
  KeyGuard guard{*key};
  const size_t text_size = blob->size() - kNonceBytes - kTagBytes;
  std::string plain(text_size, '\0');
  CipherCtx c;
  int n = 0;
  // The tag has to be set before the final call, which checks it; until that succeeds, plain holds
  // unverified bytes.
  const bool ok =
      c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key->data(), blob->data()) == 1 &&
      EVP_DecryptUpdate(c.ctx, nullptr, &n, bytes(kPurpose), static_cast<int>(kPurpose.size())) == 1 &&
      EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &n, blob->data() + kNonceBytes,
                        static_cast<int>(text_size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes),
                          blob->data() + kNonceBytes + text_size) == 1 &&
      EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + n, &n) == 1;
  if (!ok || !is_valid_utf8(plain)) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

const char* save_password_label() {
  return tr("Save the password (encrypted with a key file only this user account can read)",
            "Enregistrer le mot de passe (chiffre avec un fichier de cle que seul ce compte peut lire)");
}

}  // namespace quillmoor
