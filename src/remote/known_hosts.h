// The program's own known_hosts file, in OpenSSH's format: plain and hashed
// ("|1|salt|hash") host names, "[host]:port" for ports other than 22.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

namespace fs = std::filesystem;

// host for port 22, "[host]:port" otherwise.
std::string known_hosts_name(std::string_view host, uint16_t port);

// One name of a line's comma-separated host field against the lookup name:
// hashed names by HMAC-SHA1, others byte for byte (no patterns).
bool known_hosts_name_matches(std::string_view pattern, std::string_view name);

struct KnownHostsEntry {
  size_t line = 0;  // 1-based
  std::string algorithm;
  std::string blob;  // the key's wire encoding
};

// The entries recorded for `name`, in file order. A missing file holds none;
// an unreadable file, a line that is not UTF-8 or an undecodable key on a
// line for `name` is an error (the file must be mended first).
std::expected<std::vector<KnownHostsEntry>, std::string> known_hosts_entries(const fs::path& file,
                                                                             std::string_view name);
std::expected<std::vector<KnownHostsEntry>, std::string> known_hosts_entries_in(std::string_view text,
                                                                                std::string_view name);

enum class KnownHostsVerdict { Known, Unknown, Changed, Failed };

struct KnownHostsLookup {
  KnownHostsVerdict verdict = KnownHostsVerdict::Unknown;
  std::optional<KnownHostsEntry> differing;  // Changed: the recorded key that differs
  std::string error;                         // Failed
};

// Same algorithm and key: known. Same algorithm, other key: changed. A host
// recorded only under other algorithms is changed too: a server does not
// lose its old key type, an interceptor that lacks it offers another.
KnownHostsLookup known_hosts_lookup(const std::vector<KnownHostsEntry>& entries, std::string_view blob);
KnownHostsLookup known_hosts_lookup(const fs::path& file, std::string_view name, std::string_view blob);

// The refusal text when `name` would not read back as the one name it is: a
// comma, blank or line break splits it, '#', '@' or "|1|" in front change its
// meaning, bytes that are not UTF-8 make the whole file unreadable.
std::optional<std::string> unrecordable_host_name(std::string_view name);

// Records the key for host and port as its only one (refused for an
// unrecordable name): lines that name only this server go, lists of names
// lose this one. The file is rewritten through a temporary sibling and a rename,
// under a lock next to it, so concurrent connections keep each other's lines
// and a crash leaves either the old or the new file.
std::expected<void, std::string> remember_host_key(std::string_view host, uint16_t port, std::string_view blob,
                                                   const fs::path& file);

}  // namespace quillmoor
