// Printing a document through the system's print queue (`lp`, started with
// an argv, never through a shell).
#pragma once

#include <filesystem>
#include <string>

namespace quillmoor {

// The status text to show: printing started, or no way to print.
std::string print_pdf_document(const std::filesystem::path& path);

}  // namespace quillmoor
