// Output names of a conversion: the format a source becomes, the path it is
// written to, and the first free numbered name.
#pragma once

#include <filesystem>
#include <string_view>

#include "convert/convert_options.h"

namespace quillmoor {

// `format` itself, or for SameAsSource the format the lower-case source
// extension names (PNG for anything unknown); never SameAsSource.
ConvertFormat convert_output_format(ConvertFormat format, std::string_view extension);

// The source's extension as the conversion reads it: after the last dot,
// ASCII lower-cased, empty without a dot or when the only dot comes first.
std::string convert_source_extension(const std::filesystem::path& source);

// folder / (stem + suffix + "." + extension written).
std::filesystem::path convert_output_path(const std::filesystem::path& source, const ConvertOptions& options);

// `path` when nothing is there, else "stem (n).ext" for the first free n from 2.
std::filesystem::path unique_output_path(const std::filesystem::path& path);

// The hidden sibling the output is written to first: "." + name + ".qm-tmp".
std::filesystem::path convert_temp_path(const std::filesystem::path& output);

}  // namespace quillmoor
