// The large-icons view's first screen: the loader asked every frame for the
// visible tiles of a folder (its first <visible> files in name order) until
// all of them have their texture. Frames come when a job asks for one, as in
// the program. Textures go to a counting stand-in (no GPU here).
// thumbs_bench <folder> <visible> <size>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "app/kit/icons.h"
#include "app/kit/thumb_loader.h"

using namespace quillmoor;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(argv[1]))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  const size_t visible = std::min<size_t>(std::strtoul(argv[2], nullptr, 10), files.size());
  const uint32_t size = uint32_t(std::atoi(argv[3]));
  static int uploads = 0;
  set_icon_texture_backend({[](const RgbaImage&) { return reinterpret_cast<ImTextureID>(intptr_t(++uploads)); },
                            [](ImTextureID) {}});
  std::mutex mutex;
  std::condition_variable cv;
  bool wake = false;
  ThumbLoader loader([&](std::chrono::milliseconds) {
    std::lock_guard lock(mutex);
    wake = true;
    cv.notify_one();
  });
  const auto t0 = std::chrono::steady_clock::now();
  size_t frames = 0;
  while (true) {
    ++frames;
    loader.poll();
    size_t ready = 0;
    for (size_t i = 0; i < visible; ++i)
      if (std::holds_alternative<ThumbHandle>(loader.request(files[i], "jpg", size))) ++ready;
    if (ready == visible) break;
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::milliseconds(250), [&] { return wake; });
    wake = false;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%.3f %zu\n", s, frames);
  return 0;
}
