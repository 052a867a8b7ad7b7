// The decision on a server's host key, taken after the key exchange and
// before anything of the user's (name, password) is sent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "remote/remote_model.h"

namespace quillmoor {

struct SshHandler {
  std::string host;
  uint16_t port = 22;
  fs::path known_hosts_file;
  HostKeyCallback prompt;  // absent: only recorded keys are trusted

  // `blob` is the key's wire encoding. True trusts it. A recorded key passes
  // silently; a new or changed one is put to the prompt, and remembered when
  // the user accepts it; without a prompt, or when the file cannot be read,
  // the key is refused and the file left alone.
  bool check_server_key(std::string_view blob) const;
};

}  // namespace quillmoor
