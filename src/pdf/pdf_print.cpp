#include "pdf/pdf_print.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/child_process.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

// Absolute PATH entries only: a relative one would depend on the working folder.
std::optional<std::string> find_lp() {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate = std::string(dir) + "/lp";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::string print_pdf_document(const std::filesystem::path& path) {
  const std::string failed = tr("No application on this computer can print this PDF.",
                                "Aucune application ne sait imprimer ce PDF sur ce poste.");
  const std::optional<std::string> lp = find_lp();
  if (!lp) return failed;
  // An absolute path never reads as an option, whatever the file is called.
  const std::string file = std::filesystem::absolute(path).string();
  auto ran = platform::run_child_captured({*lp, file});
  if (!ran || ran->exit_code != 0) return failed;
  return tr("Printing started.", "Impression lancee.");
}

}  // namespace quillmoor
