/*
 * Turns panics, uncaught exceptions and fatal signals into crash reports. panic() reports through
 * write_panic_report and then throws; if nothing catches the Panic, on_terminate recognises it and
 * does not report it twice, while other exceptions are described and reported there. Both set
 * t_in_hook while they report, so a failure during reporting ends in an abort instead of
 * recursion. g_quiet_abort is shared with the native crash handler, which receives its address at
 * installation.
 */
#include "diagnostics/crash.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <fmt/format.h>
#include <typeinfo>

#include "diagnostics/log.h"
#include "diagnostics/panic.h"
#include "platform/backtrace.h"
#include "platform/files.h"
#include "platform/native_crash.h"
#include "platform/process.h"
#include "platform/thread_name.h"

namespace quillmoor {

namespace {

std::atomic<bool> g_hook_installed{false};
// Set when a report already covers the abort that ends the process.
std::atomic<bool> g_quiet_abort{false};
std::terminate_handler g_previous_terminate = nullptr;
// Per thread, so that a panic on one thread is still reported while another thread is writing its
// own report.
thread_local bool t_in_hook = false;

// The source tree's root as this file was compiled, so locations read
// "src/panes/pane.cpp:12" rather than an absolute build path.
std::string_view relative_source(std::string_view file) {
  // If this file was compiled as "/b/qm/src/diagnostics/crash.cpp", the root is "/b/qm/" and
  // "/b/qm/src/panes/pane.cpp" becomes "src/panes/pane.cpp". With relative build paths the root is
  // empty and the name stays as it is.
  std::string_view self = __FILE__;
  std::string_view tail = "src/diagnostics/crash.cpp";
  if (self.ends_with(tail)) {
    std::string_view root = self.substr(0, self.size() - tail.size());
    if (!root.empty() && file.starts_with(root)) return file.substr(root.size());
  }
  return file;
}

std::string demangled(const char* name) {
  int status = 0;
  // The result is allocated with malloc, so it is copied and then given to free(); on failure the
  // pointer is null, the raw name is used and free() does nothing.
  char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && text ? text : name;
  std::free(text);
  return out;
}

// What the default hook prints: the panic on the standard error stream.
void print_default_panic_message(std::string_view thread, std::string_view location, std::string_view message) {
  std::string text = fmt::format("thread '{}' panicked at {}:\n{}\n", thread, location, message);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

[[noreturn]] void on_terminate() {
  if (t_in_hook) std::abort();  // a failure inside the hook itself
  t_in_hook = true;
  std::string stack = platform::capture_backtrace(1);
  std::string location;
  std::string message;
  bool reported = false;
  if (std::exception_ptr current = std::current_exception()) {
    try {
      // Rethrowing lets the catch clauses sort the exception by type. Panic needs its own clause
      // because it does not derive from std::exception.
      std::rethrow_exception(current);
    } catch (const Panic&) {
      reported = true;  // panic() wrote its report before unwinding
    } catch (const std::exception& e) {
      location = fmt::format("exception {} non rattrapee", demangled(typeid(e).name()));
      message = e.what();
    } catch (const std::string& s) {
      location = "exception std::string non rattrapee";
      message = s;
    } catch (const char* s) {
      location = "exception const char* non rattrapee";
      message = s ? s : "";
    } catch (...) {
      // In a catch-all there is no object to ask, so the C++ runtime supplies the type; it can be
      // null, hence the "?".
      const std::type_info* type = abi::__cxa_current_exception_type();
      location = fmt::format("exception {} non rattrapee", type ? demangled(type->name()) : "?");
      message = "(message non textuel)";
    }
  } else {
    location = "std::terminate sans exception";
    message = "(message non textuel)";
  }
  if (!reported) write_panic_report(panic_thread_name(), location, message, stack);
  // Set before the previous handler runs, because that handler usually aborts and does not come
  // back.
  g_quiet_abort.store(true);
  t_in_hook = false;
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

std::optional<fs::path> write_crash_report(std::string_view text) {
  fs::path dir = log_dir();
  if (dir.empty()) return std::nullopt;
  fs::path path = dir / ("crash-" + crash_file_stamp() + ".txt");
  int fd = platform::open_truncate_nofollow(path.c_str());
  if (fd < 0) return std::nullopt;
  std::string content = log_timestamp();
  content += "  ";
  content += text;
  content += '\n';
  platform::write_all(fd, content.data(), content.size());
  platform::close_fd(fd);
  return path;
}

std::string panic_thread_name() {
  if (const char* name = platform::current_thread_given_name()) return name;
  return platform::is_main_thread() ? "main" : "<sans nom>";
}

void write_panic_report(std::string_view thread, std::string_view location, std::string_view message,
                        std::string_view stack) {
  std::string text = fmt::format("PANIQUE dans le thread '{}' a {} : {}\nPile d'appels :\n{}", thread, location,
                                 message, stack);
  // The file comes first so that the log can name it; when it could not be created, the log still
  // gets the full text. The records do not wait for the log lock, which the failing thread may
  // itself hold.
  auto path = write_crash_report(text);
  log_write(LogLevel::Error, text, false);
  if (path) log_write(LogLevel::Error, "Rapport : " + path->string(), false);
}

void panic(std::string_view message, std::source_location where) {
  std::string location = fmt::format("{}:{}", relative_source(where.file_name()), where.line());
  std::string thread = panic_thread_name();
  // Without the hook, a panic is only printed and thrown. The backtrace is taken here, before the
  // throw, while the frames that led to the panic are still on the stack.
  if (g_hook_installed.load() && !t_in_hook) {
    t_in_hook = true;
    write_panic_report(thread, location, message, platform::capture_backtrace(1));
    t_in_hook = false;
  } else if (t_in_hook) {
    // A panic while reporting a panic: nothing sensible is left to do.
    print_default_panic_message(thread, location, message);
    std::abort();
  }
  print_default_panic_message(thread, location, message);
  throw Panic(std::string(message), std::move(location));
}

void install_panic_hook() {
  std::terminate_handler previous = std::set_terminate(on_terminate);
  // On a second call set_terminate returns on_terminate itself; storing that would make the
  // handler call itself without end.
  if (previous != on_terminate) g_previous_terminate = previous;
  g_hook_installed.store(true);
}

void install_native_crash_filter() {
  // Static because the setup keeps only a pointer to the characters. It also resolves the folder
  // now, since log_dir() takes a mutex and may allocate, which a signal handler must not do.
  static const std::string dir = log_dir().string();
  platform::NativeCrashSetup setup;
  setup.report_dir = dir.c_str();
  // A lambda without captures converts to a plain function pointer.
  setup.log_line = [](const char* text, size_t len) { log_write_signal_safe(LogLevel::Error, text, len); };
  setup.timestamp = log_timestamp_signal_safe;
  setup.file_stamp = crash_file_stamp_signal_safe;
  setup.quiet_abort = &g_quiet_abort;
  platform::install_native_crash_handler(setup);
}

}  // namespace quillmoor
