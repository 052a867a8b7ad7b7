// Guards for the process-wide state tests change (environment variables, the
// time zone, flags), and the check run after every test that it was all put
// back: each test executable runs all its tests in one process, in any order.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace qmtest {

// Sets (or, with nothing, unsets) one environment variable for the life of
// the object; the old value comes back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// TZ set and the C library told (tzset), for the life of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& tz);
  ~ScopedTimeZone();

 private:
  std::optional<ScopedEnv> env_;
};

// The working folder, for the life of the object.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::filesystem::path& dir);
  ~ScopedCurrentDir();

 private:
  std::filesystem::path saved_;
};

// The file-creation mask, for the life of the object.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask);
  ~ScopedUmask();

 private:
  mode_t saved_;
};

// An atomic flag (the language flags) set for the life of the object.
template <class T>
class ScopedFlag {
 public:
  ScopedFlag(std::atomic<T>& flag, T value) : flag_(flag), saved_(flag.load()) { flag_.store(value); }
  ~ScopedFlag() { flag_.store(saved_); }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  std::atomic<T>& flag_;
  T saved_;
};

// Adds a piece of global state to the after-test check: `read` gives its
// value as text, `restore` puts a value read earlier back. A test that ends
// with a different value fails, and the value is restored for the next test.
// Returns true so that it can initialise a namespace-scope constant.
bool watch_global(std::string name, std::function<std::string()> read,
                  std::function<void(const std::string&)> restore);

template <class T>
bool watch_flag(std::string name, std::atomic<T>& flag) {
  return watch_global(
      std::move(name), [&flag] { return std::to_string(flag.load()); },
      [&flag](const std::string& v) { flag.store(static_cast<T>(std::stoll(v))); });
}

// Adds the after-test check to the test program (its main does it).
void install_global_state_check();

}  // namespace qmtest
