// Locating ffmpeg and ffprobe, and running them to completion.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

namespace fs = std::filesystem;

// Beside the running executable first, then each absolute PATH entry in
// order (a relative entry would make the current folder choose the program).
std::optional<fs::path> find_tool(std::string_view name);
// The same search with the executable's folder and PATH given: for tests.
std::optional<fs::path> find_tool_in(std::string_view name, const std::optional<fs::path>& exe_dir,
                                     const char* path_env);

struct CapturedOutput {
  std::string stdout_text;  // invalid UTF-8 replaced with U+FFFD
  std::string stderr_text;
};

[[nodiscard]] std::expected<CapturedOutput, std::string> run_tool_captured(const fs::path& tool,
                                                                           const std::vector<std::string>& args);

// A file name as ffmpeg and ffprobe must read it: "file:" and an absolute
// path, so no name ("-i x", "concat:a|b", "http://...") is taken for an
// option or a protocol.
std::string ffmpeg_file_arg(const fs::path& file);

}  // namespace quillmoor
