// Reading a document into memory for the engine, with a ceiling: a huge or
// endless file is refused before it can exhaust memory.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace quillmoor {

inline constexpr uint64_t kPdfMaxFileBytes = 512ull << 20;

// The whole file, or the worker's (French) failure text.
std::expected<std::vector<uint8_t>, std::string> read_pdf_file(const std::filesystem::path& path,
                                                               uint64_t limit = kPdfMaxFileBytes);

}  // namespace quillmoor
