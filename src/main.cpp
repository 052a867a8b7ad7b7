// Process entry: the start-up, then the window; a framework failure becomes
// "Error: ..." on standard error and exit status 1.
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_state/app_state.h"
#include "app/app_state/gui_runner.h"
#include "shell/app_main.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build meets a memory ceiling (the document copies') as the
// release build does: a refused allocation comes back as null, as glibc's
// malloc gives it, and the library reports it, instead of the copy ending.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto result = quillmoor::app_main(args, [](const std::string& app_name, quillmoor::WindowOptions options,
                                             quillmoor::StartArgs start) {
    // The picture to view decodes while the window and its graphics start.
    auto early = quillmoor::start_early_view_decode(start.view_file);
    return quillmoor::run_native(app_name, options, [&start, &early](quillmoor::CreationContext& cc) {
      return quillmoor::create_app(cc, std::move(start), std::move(early));
    });
  });
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
