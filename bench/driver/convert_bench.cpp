// Runs the image conversion job over the files named on the command line, as
// the queue would, and prints the wall time: convert_bench <format> <width>
// <output folder> <file>...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "../drain_per_frame.h"
#include "convert/image_convert.h"

using namespace quillmoor;

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: convert_bench <webp|jpg|png> <width> <output folder> <file>...\n");
    return 2;
  }
  const std::string format = argv[1];
  ConvertOptions options;
  // Only the exact words jpg and png are matched; any other first argument, such as "jpeg",
  // selects WebP without an error.
  options.output_format = format == "jpg" ? ConvertFormat::Jpeg : format == "png" ? ConvertFormat::Png : ConvertFormat::WebP;
  options.resize = ResizeSpec::width(uint32_t(std::atoi(argv[2])));
  options.output_folder = std::filesystem::path(argv[3]);
  options.exists_policy = ExistsPolicy::Replace;
  // The argc check above ensures that argv + 4 names at least one file.
  std::vector<std::filesystem::path> paths(argv + 4, argv + argc);
  const auto t0 = std::chrono::steady_clock::now();
  auto handle = start_image_convert(paths, options);
  uint64_t errors = 0;
  bool finished = false;
  // The callback never returns false, so the drain ends only when the channel disconnects, and the
  // printed time runs until then. The drain sleeps 8 ms between passes, so the figure can include
  // up to about that much waiting.
  drain_per_frame(handle.progress, [&](const quillops::OpProgress& m) {
    if (auto* e = std::get_if<quillops::progress::ItemError>(&m)) std::fprintf(stderr, "%s: %s\n", e->path.c_str(), e->message.c_str());
    if (auto* f = std::get_if<quillops::progress::Finished>(&m)) errors = f->errors, finished = true;
    return true;
  });
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%.3f\n", s);
  // A channel that closes without a Finished message leaves `finished` false, so a job that
  // stopped early exits 1 even with no errors counted.
  return finished && errors == 0 ? 0 : 1;
}
