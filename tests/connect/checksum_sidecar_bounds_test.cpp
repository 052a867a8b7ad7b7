// The ".sha256" check of a download against what a server may publish: a
// digest, nothing, or a file that holds no digest; and which names count as
// checksum files at all.
#include <gtest/gtest.h>

#include <map>

#include "connect/download_checksum.h"
#include "quillops/channel.h"
#include "quillops/checksum.h"
#include "remote/transfer_control.h"
#include "temp_dir.h"

namespace quillmoor {
namespace checksum_sidecar_bounds {

using qmtest::TempDir;

// Serves the files it is given; any other path is refused as a server would.
struct PublishingServer : RemoteBackend {
  // Keyed by the full remote path, sidecar suffix included. A path without an entry is refused,
  // while an entry with an empty string serves an empty file.
  std::map<std::string, std::string> files;
  std::expected<std::vector<RemoteEntry>, std::string> list(const std::string&) override { return {}; }
  std::expected<void, std::string> make_dir(const std::string&) override { return {}; }
  std::expected<void, std::string> remove_file(const std::string&) override { return {}; }
  std::expected<void, std::string> remove_dir(const std::string&) override { return {}; }
  std::expected<void, std::string> rename(const std::string&, const std::string&) override { return {}; }
  TransferResult download(const std::string& source, const fs::path& destination, const ByteCounter&,
                          const SharedJobControl&) override {
    auto it = files.find(source);
    // The refusal is a failed transfer carrying an FTP 550 reply, and nothing is written to the
    // destination. The "none" case takes this way and expects no message from it.
    if (it == files.end()) return transfer::Failed{"Invalid response: [550] 550 No such file."};
    qmtest::write_file(destination, it->second);
    return transfer::Done{};
  }
  TransferResult upload(const fs::path&, const std::string&, const ByteCounter&, const SharedJobControl&) override {
    return transfer::Done{};
  }
  std::expected<void, std::string> remove_recursive(const std::string&, bool) override { return {}; }
};

// Directory iteration has no promised order, so the names are sorted before they are compared with
// a fixed list.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string hex_of(const fs::path& file) {
  std::string out;
  quillops::to_hex(*quillops::sha256_file(file), out);
  return out;
}

TEST(ChecksumSidecarName, OnlyANameBeforeTheSuffixMakesAChecksumFile) {
  // The suffix is matched by case and must end the name. ".sha256" has nothing before it and is
  // refused, while ".sha256.sha256" has ".sha256" before it and passes.
  const std::pair<const char*, bool> cases[] = {
      {"a.sha256", true},        {"x.txt.sha256", true}, {"..sha256", true}, {".sha256.sha256", true},
      {".sha256", false},        {"sha256", false},      {"a.sha25", false}, {"a.sha2566", false},
      {"a.SHA256", false},       {"", false},            {"a.sha256 ", false},
  };
  for (const auto& [name, sidecar] : cases) EXPECT_EQ(is_checksum_sidecar_name(name), sidecar) << '"' << name << '"';
}

TEST(DownloadChecksum, WhatTheServerPublishesDecidesTheOutcomeAndNothingIsLeftBehind) {
  TempDir dir;
  // Nothing is ever sent on tx, so no job here is asked to stop and each step must report that it
  // was not cancelled.
  auto [tx, rx] = quillops::channel<quillops::OpControl>();
  const SharedJobControl control = make_job_control(std::move(rx));
  const fs::path file = dir / "f.bin";
  qmtest::write_file(file, "payload");
  const std::string digest = hex_of(file);
  struct Case {
    const char* name;
    std::optional<std::string> published;  // none: the server has no .sha256
    bool message;                          // an item error is reported
    std::string local_sidecar;             // "" : its digest line, written by us
  };
  // A well-formed digest decides the outcome: 64 times 'a' differs from the payload's, so an error
  // is reported and the server's text still lands on disk. Cutting the first character leaves 63
  // hex digits, which count as no digest, like "not a checksum".
  const Case cases[] = {
      {"matching", digest + "  f.bin\n", false, digest + "  f.bin\n"},
      {"matching_crlf", digest + " *f.bin\r\n", false, digest + " *f.bin\r\n"},
      {"other_digest", std::string(64, 'a') + "  f.bin\n", true, std::string(64, 'a') + "  f.bin\n"},
      {"none", std::nullopt, false, ""},
      {"empty", std::string(), false, ""},
      {"no_digest", "not a checksum\n", false, ""},
      {"short_digest", digest.substr(1) + "  f.bin\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sidecar of the previous case must go first, or its text could pass for the one this case
    // places.
    fs::remove(dir / "f.bin.sha256");
    PublishingServer server;
    if (c.published) server.files["/srv/f.bin.sha256"] = *c.published;
    const ChecksumStep step = check_downloaded_file(server, "/srv/f.bin", file, control);
    EXPECT_FALSE(step.cancelled);
    EXPECT_EQ(step.message.has_value(), c.message) << step.message.value_or("");
    EXPECT_TRUE(step.sidecar_placed);
    // Where the server gives no usable digest, the line is made locally: digest, two spaces, file
    // name, line feed. A published digest is kept byte for byte, with its CRLF or asterisk.
    const std::string expected = c.local_sidecar.empty() ? digest + "  f.bin\n" : c.local_sidecar;
    EXPECT_EQ(qmtest::read_file(dir / "f.bin.sha256"), expected);
    // No hidden fetch file stays beside the download.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"f.bin", "f.bin.sha256"}));
  }
}

}  // namespace checksum_sidecar_bounds
}  // namespace quillmoor
