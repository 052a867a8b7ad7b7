// An archive browsed as a read-only folder: its entry list, read once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {
struct ArchiveEntry { std::string name; uint64_t size = 0; std::optional<uint64_t> modified; /* Windows file time */ bool is_dir = false; };
struct ArchiveLocation { std::filesystem::path archive_path; std::filesystem::path virtual_root; std::vector<ArchiveEntry> entries; };
}
