/*
 * Finds the external tools and runs them with their output captured as text. find_tool gathers the
 * executable's folder and PATH, then leaves the search to find_tool_in, which depends only on its
 * arguments and the disk. run_tool_captured passes on a failure to run as an error, but drops the
 * exit status.
 */
#include "video/tool_run.h"

#include <system_error>

#include "platform/child_process.h"
#include "platform/process.h"
#include "entries/paths.h"

namespace quillmoor {

namespace {

// The error_code form makes a path that cannot be examined count as "not there" instead of
// throwing.
bool is_tool_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

std::optional<fs::path> find_tool_in(std::string_view name, const std::optional<fs::path>& exe_dir,
                                     const char* path_env) {
  const std::string file_name(name);
  if (exe_dir && !exe_dir->empty()) {
    fs::path beside = *exe_dir / file_name;
    if (is_tool_file(beside)) return beside;
  }
  if (!path_env) return std::nullopt;
  std::string_view rest(path_env);
  while (true) {
    const size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    // An empty entry, as in "/bin::/usr/bin", traditionally means the current folder, so it is
    // skipped like a relative one.
    if (!entry.empty() && entry.front() == '/') {
      fs::path candidate = fs::path(entry) / file_name;
      if (is_tool_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::optional<fs::path> find_tool(std::string_view name) {
  std::optional<fs::path> exe_dir;
  if (auto exe = platform::executable_path(); exe && exe->has_parent_path()) exe_dir = exe->parent_path();
  return find_tool_in(name, exe_dir, std::getenv("PATH"));
}

std::string ffmpeg_file_arg(const fs::path& file) {
  std::error_code ec;
  fs::path absolute = fs::absolute(file, ec);
  // The name is kept as given if the current folder cannot be read; the "file:" prefix still
  // applies.
  if (ec) absolute = file;
  return "file:" + absolute.lexically_normal().string();
}

std::expected<CapturedOutput, std::string> run_tool_captured(const fs::path& tool,
                                                             const std::vector<std::string>& args) {
  std::vector<std::string> argv{tool.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto ran = platform::run_child_captured(argv);
  if (!ran) return std::unexpected(ran.error());
  // Replacing invalid bytes here matters to later readers: the JSON parser rejects text that is
  // not valid UTF-8.
  return CapturedOutput{utf8_lossy(ran->out), utf8_lossy(ran->err)};
}

}  // namespace quillmoor
