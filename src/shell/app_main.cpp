#include "shell/app_main.h"

#include <algorithm>
#include <fmt/format.h>

#include "diagnostics/crash.h"
#include "text/lang.h"
#include "diagnostics/log.h"
#include "platform/files.h"
#include "platform/process.h"
#include "quillops/debug_log.h"

#ifndef QM_VERSION
#define QM_VERSION "0.0.0"
#endif

namespace quillmoor {

namespace {

bool metadata_readable(const fs::path& p) {
  std::error_code ec;
  auto st = fs::status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

void write_marker(const fs::path& marker) {
  if (marker.empty()) return;
  int fd = platform::open_truncate_nofollow(marker.c_str());
  if (fd < 0) return;
  std::string pid = std::to_string(platform::process_id());
  platform::write_all(fd, pid.data(), pid.size());
  platform::close_fd(fd);
}

}  // namespace

std::string version_text() { return fmt::format("{} v{}", kProductName, QM_VERSION); }

std::optional<fs::path> find_path_argument(std::span<const std::string> args) {
  for (const auto& arg : args) {
    if (arg == "--view") continue;
    if (metadata_readable(arg)) return fs::path(arg);
  }
  return std::nullopt;
}

std::optional<fs::path> find_view_file(std::span<const std::string> args) {
  auto it = std::find(args.begin(), args.end(), "--view");
  if (it == args.end() || it + 1 == args.end()) return std::nullopt;
  std::error_code ec;
  fs::path file(*(it + 1));
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

WindowOptions main_window_options(const AppConfig& config, std::optional<AppImage> icon) {
  WindowOptions o;
  // Without a window manager nothing enforces the minimum, so apply it here.
  o.width = std::max(config.window_size[0], o.min_width);
  o.height = std::max(config.window_size[1], o.min_height);
  o.icon = std::move(icon);
  o.first_fonts = WindowOptions::Fonts{config.font_size, config.scale};
  return o;
}

std::expected<void, std::string> app_main(std::span<const std::string> args, const GuiRun& run) {
  // 1. version text
  const std::string version = version_text();
  // 2. log folder (created; failure ignored)
  const fs::path dir = log_dir();
  if (!dir.empty()) (void)platform::create_private_dirs(dir);
  // 3-5. rotation, the log file, old crash reports
  rotate_log(dir);
  log_init_sink(dir);
  // What the file operations library lives with (an owner or time a copy could not keep) goes to the log too.
  quillops::set_debug_sink([](std::string_view text) { log_write(LogLevel::Debug, text); });
  prune_crash_files(dir);
  // 6-7. the unclean-exit marker: note it, then rewrite it with our pid
  const fs::path marker = session_lock_path();
  std::error_code ec;
  const bool unclean = !marker.empty() && fs::exists(marker, ec);
  write_marker(marker);
  // 8-10. the start lines
  log_write(LogLevel::Info, std::string(50, '='), true);
  log_write(LogLevel::Info,
            fmt::format("Demarrage {} (pid {}, {} {})", version, platform::process_id(), platform::os_family(),
                        platform::cpu_arch()),
            true);
  if (unclean)
    log_write(LogLevel::Warn,
              "La session precedente ne s'est pas terminee normalement (plantage ou processus arrete) : voir les "
              "lignes qui precedent et les fichiers crash-*.",
              true);
  // 11-12. crash handlers
  install_panic_hook();
  install_native_crash_filter();
  // 13. configuration and both language flags
  AppConfig config = load_config();
  set_languages(config.lang);
  // 14-15. command line
  std::optional<fs::path> start_path = find_path_argument(args);
  std::optional<fs::path> view_file = find_view_file(args);
  // 16. window options with the icon
  WindowOptions options = main_window_options(config, decode_embedded_image());
  // 17-18. the framework's run and its result
  return run(kProductName, std::move(options), StartArgs{std::move(config), std::move(start_path), std::move(view_file)});
}

}  // namespace quillmoor
