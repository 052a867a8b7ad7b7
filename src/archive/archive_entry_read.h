// Reading one archive entry whole, for opening or editing a file of an
// archive tab through a temporary copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

// Entries up to this size come back in memory; larger ones in a file.
inline constexpr size_t kEntryMemoryLimit = 64 * 1024 * 1024;

struct EntryContent {
  std::vector<std::byte> bytes;  // the whole entry, unless spilled
  // Set when the entry outgrew the memory limit: a private temporary file
  // (mode 0600) that holds the whole entry; the caller owns and removes it.
  std::optional<std::filesystem::path> spill_file;
};

// The whole content of the entry whose normalised name is `name`. Memory
// stays bounded whatever the archive declares: nothing is reserved from a
// declared size, and past memory_limit the data streams to a temporary file.
std::expected<EntryContent, std::string> extract_entry_to_temp(const std::filesystem::path& archive,
                                                              const std::string& name,
                                                              size_t memory_limit = kEntryMemoryLimit);

}  // namespace quillmoor
