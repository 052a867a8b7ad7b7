// Process entry: the start-up, then the window; a framework failure becomes
// "Error: ..." on standard error and exit status 1.
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_state/app_state.h"
#include "app/app_state/gui_runner.h"
#include "shell/app_main.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto result = quillmoor::app_main(args, [](const std::string& app_name, quillmoor::WindowOptions options,
                                             quillmoor::StartArgs start) {
    return quillmoor::run_native(app_name, options, [&start](quillmoor::CreationContext& cc) {
      return quillmoor::create_app(cc, std::move(start));
    });
  });
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
