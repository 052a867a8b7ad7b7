// Files embedded into the executable at build time (see embed.sh): the font
// faces and the Lucide icons. Nothing here is read from disk at run time.
#pragma once

#include <span>
#include <string_view>

namespace quillmoor::embedded {

struct EmbeddedFile {
  std::string_view name;
  // The bytes are followed by a NUL that the size leaves out.
  std::span<const unsigned char> bytes;
};

// "GeistSans-Regular", "GeistSans-Medium", "GeistSans-SemiBold",
// "GeistMono-Regular", "GeistMono-Medium", then the fallback "DejaVuSans".
std::span<const EmbeddedFile> font_files();

// The icon SVGs with a white stroke, sorted by name in byte order.
std::span<const EmbeddedFile> lucide_svg_files();

}  // namespace quillmoor::embedded
