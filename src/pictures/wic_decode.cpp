/*
 * Picks a decoder from the leading bytes of a file, never from its name, and passes it the whole
 * content. A failure to read, recognise or decode comes back wrapped in the same translated
 * sentence.
 */
#include <algorithm>
#include <fmt/format.h>

#include "pictures/byte_reader.h"
#include "pictures/image_limits.h"
#include "pictures/system_codecs.h"
#include "platform/files.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

// The format string is chosen at run time by language, hence fmt::runtime; both texts need exactly
// one placeholder.
std::string not_supported(std::string_view reason) {
  return fmt::format(fmt::runtime(tr("Format not supported by the system codecs ({}).",
                                     "Format non pris en charge par les codecs du systeme ({}).")),
                     reason);
}

bool heif_brand(std::string_view b) {
  for (std::string_view known : {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1", "msf1",
                                 "avif", "avis", "miaf"})
    if (b == known) return true;
  return false;
}

}  // namespace

std::optional<SystemFormat> recognise_system_format(std::span<const uint8_t> d) {
  // Bytes 4 to 7 must be the box type and 8 to 11 the major brand, so 12 bytes are the least that
  // can match.
  if (d.size() >= 12 && bytes_start_with(d.subspan(4), "ftyp") &&
      heif_brand(std::string_view(reinterpret_cast<const char*>(d.data() + 8), 4)))
    return SystemFormat::Heif;
  // A bare codestream or the boxed container. The length is given because the second signature
  // starts with zero bytes, where a C string would end.
  if (bytes_start_with(d, "\xff\x0a") || bytes_start_with(d, std::string_view("\0\0\0\x0cJXL \r\n\x87\n", 12)))
    return SystemFormat::Jxl;
  if (bytes_start_with(d, "II\xbc")) return SystemFormat::Jxr;
  return std::nullopt;
}

PictureResult decode_with_wic(const std::filesystem::path& path) {
  auto bytes = read_picture_bytes(path);
  if (!bytes) return std::unexpected(not_supported(bytes.error()));
  // Only a view: bytes must stay alive until the decoder returns.
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
  auto format = recognise_system_format(data);
  if (!format) return std::unexpected(not_supported(tr("no codec recognises the content", "aucun codec ne reconnait le contenu")));
  PictureResult result = *format == SystemFormat::Heif  ? decode_heif(data)
                         : *format == SystemFormat::Jxl ? decode_jxl(data)
                                                        : decode_jxr(data);
  if (!result) return std::unexpected(not_supported(result.error()));
  return result;
}

}  // namespace quillmoor
