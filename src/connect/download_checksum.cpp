/*
 * Verifies a finished download by fetching the server's checksum file under a temporary name,
 * hashing the local file and comparing the two digests. Without a usable published digest, the
 * computed one is written beside the file instead. Problems are reported as a message in the
 * returned step, and only a cancelled fetch ends the check before the hashing.
 */
#include "connect/download_checksum.h"

#include <fstream>
#include <random>

#include <fmt/format.h>

#include "quillops/checksum.h"
#include "remote/local_file.h"
#include "text/lang.h"

namespace quillmoor {
namespace {

// Appends to the full name instead of replacing the extension: "a.zip" gives "a.zip.sha256".
fs::path sidecar_of(const fs::path& file) { return fs::path(file).concat(".sha256"); }

// The random suffix keeps parallel fetches from sharing a name, and staying in the same folder
// lets the later rename work without copying.
fs::path fetch_path_beside(const fs::path& file) {
  std::random_device seed;
  return file.parent_path() /
         fmt::format(".{}.sha256.fetch-{:08x}{:08x}", file.filename().native(), seed(), seed());
}

// A checksum file is one line; a server's endless one is not read whole.
constexpr std::streamsize kSidecarReadLimit = 1 << 20;

std::optional<std::string> read_small_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(static_cast<size_t>(kSidecarReadLimit), '\0');
  in.read(text.data(), kSidecarReadLimit);
  // A file shorter than the buffer sets the end and fail flags but not bad, so it is accepted and
  // cut to the bytes really read.
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

std::optional<quillops::Sha256Digest> take_published_digest(const fs::path& fetched, const fs::path& sidecar) {
  std::optional<quillops::Sha256Digest> digest;
  // An unreadable file and a text without a digest both leave this empty, which the caller treats
  // like a server that publishes none.
  if (auto text = read_small_text(fetched)) digest = quillops::parse_sha256_line(*text);
  std::error_code ec;
  if (digest) fs::rename(fetched, sidecar, ec);
  if (!digest || ec) fs::remove(fetched, ec);
  return digest;
}

}  // namespace

bool is_checksum_sidecar_name(std::string_view name) {
  constexpr std::string_view kSuffix = ".sha256";
  // The strict comparison leaves out a file named just ".sha256", which belongs to no other file.
  return name.size() > kSuffix.size() && name.ends_with(kSuffix);
}

ChecksumStep check_downloaded_file(RemoteBackend& backend, const std::string& remote_path, const fs::path& local_path,
                                   const SharedJobControl& control) {
  ChecksumStep step;
  const fs::path sidecar = sidecar_of(local_path);
  const fs::path fetched = fetch_path_beside(local_path);
  TransferResult r = backend.download(remote_path + ".sha256", fetched, make_byte_counter(), control);
  std::optional<quillops::Sha256Digest> published;
  if (std::holds_alternative<transfer::Done>(r)) {
    published = take_published_digest(fetched, sidecar);
    step.sidecar_placed = published.has_value();
  } else {
    std::error_code ec;
    // A failed download may leave a partial file behind. Failures other than a cancellation carry
    // on as if no digest were published.
    fs::remove(fetched, ec);
    if (std::holds_alternative<transfer::Cancelled>(r)) {
      step.cancelled = true;
      return step;
    }
  }

  // Hashes what is on disk, and is needed in both cases: to compare, or to write the local
  // checksum file.
  auto computed = quillops::sha256_file(local_path);
  if (!computed) {
    step.message = tr("Could not verify the .sha256: ", "Verification .sha256 impossible : ") + computed.error();
    return step;
  }
  if (!published) {
    // Nothing to check against: the file is done, and the local .sha256
    // records what arrived.
    if (auto written = quillops::write_sha256_sidecar(local_path, *computed); !written)
      step.message = tr("Could not write the local .sha256: ", "Ecriture du .sha256 local impossible : ") +
                     written.error();
    else
      step.sidecar_placed = true;
    return step;
  }
  // A mismatch only sets the message; the downloaded file is left in place.
  if (*published != *computed)
    step.message = tr("Verification failed: the SHA-256 checksum of the downloaded file does not match the .sha256 "
                      "published by the server.",
                      "Verification echouee : l'empreinte SHA-256 du fichier telecharge ne correspond pas au .sha256 "
                      "publie par le serveur.");
  return step;
}

}  // namespace quillmoor
