// Printing a document through the system's print queue (`lp`, started with
// an argv, never through a shell).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillmoor {

// `lp` given a document, on a thread of its own: the window goes on while it
// runs, and a print system that never answers is given up after `limit`.
class PrintRun {
 public:
  static constexpr std::chrono::milliseconds kLimit{15000};
  // `ended` runs on the print thread once the status is known (a repaint).
  static PrintRun start(const std::filesystem::path& path, std::function<void()> ended,
                        std::chrono::milliseconds limit = kLimit);
  // The status text to show, once the run has ended: printing started, or
  // no way to print.
  std::optional<std::string> status() const;
  // Blocks until the run has ended (within its limit).
  std::string wait() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// The same, waited for (tests, tools).
std::string print_pdf_document(const std::filesystem::path& path,
                               std::chrono::milliseconds limit = PrintRun::kLimit);

}  // namespace quillmoor
