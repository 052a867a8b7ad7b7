// The decoders' dispatcher under fuzzing: the first byte picks the file name
// extension, the rest is the file. Built as a libFuzzer target by the clang
// build (-DQM_FUZZ=ON) and driven by a seeded mutation test in the suite.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "pictures/image_decode.h"
#include "pictures/system_codecs.h"

namespace {

constexpr std::string_view kExtensions[] = {"png", "jpg", "gif", "webp", "tif", "bmp", "ico", "cur", "pnm", "tga",
                                            "dds", "hdr", "exr", "ff",  "qoi", "pcx", "avif", "apng", "",   "bin"};

}  // namespace

// jxrlib keeps a few kilobytes of decoder state when a damaged file fails
// half-way; that is its own and cannot be freed from outside.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjpegxr.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view ext = kExtensions[data[0] % std::size(kExtensions)];
  const std::span<const uint8_t> file(data + 1, size - 1);
  auto decoded = quillmoor::decode_image_bytes(file, ext);
  if (decoded && decoded->frames.empty()) __builtin_trap();  // never an image without frames
  // The system codecs, as the fallback reaches them.
  if (auto kind = quillmoor::recognise_system_format(file)) {
    using quillmoor::SystemFormat;
    if (*kind == SystemFormat::Heif) (void)quillmoor::decode_heif(file);
    if (*kind == SystemFormat::Jxl) (void)quillmoor::decode_jxl(file);
    // jxrlib itself reads out of bounds on some damaged files; its run is asked for.
    if (*kind == SystemFormat::Jxr && std::getenv("QM_FUZZ_JXR")) (void)quillmoor::decode_jxr(file);
  }
  return 0;
}
