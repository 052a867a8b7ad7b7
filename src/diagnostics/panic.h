// Broken invariants: panic() writes a crash report (thread, place, message,
// call stack) and then throws a Panic, which unwinds like any exception. Left
// uncaught it ends the process.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace quillmoor {

// Deliberately not a std::exception, so that a `catch (const std::exception&)`
// for ordinary errors does not swallow a broken invariant.
class Panic {
 public:
  Panic(std::string message, std::string location) : message_(std::move(message)), location_(std::move(location)) {}
  const std::string& message() const { return message_; }
  const std::string& location() const { return location_; }

 private:
  std::string message_;
  std::string location_;
};

[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());

}  // namespace quillmoor

#define QM_ASSERT(cond) \
  ((cond) ? static_cast<void>(0) : ::quillmoor::panic("assertion failed: " #cond))
#define QM_ASSERT_MSG(cond, message) ((cond) ? static_cast<void>(0) : ::quillmoor::panic(message))
