// Plain driver for bench/remote_vs_curl.sh: one connection, then every named
// file downloaded or uploaded in turn, as the remote jobs do it.
//   remote_bench ftp|webdav <port> down <server folder> <local folder> <names file>
//   remote_bench ftp|webdav <port> up <local folder> <server folder> <names file>
// Credentials u / p on 127.0.0.1, plain HTTP for WebDAV.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "quillops/channel.h"
#include "remote/ftp_backend.h"
#include "remote/webdav_backend.h"

using namespace quillmoor;

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: remote_bench ftp|webdav <port> down|up <from> <to> <names file>\n");
    return 2;
  }
  const std::string proto = argv[1], op = argv[3], from = argv[4], to = argv[5];
  RemoteConnection c;
  c.host = "127.0.0.1";
  c.username = "u";
  c.password = "p";
  c.root_path = "/";
  c.port = static_cast<uint16_t>(std::stoi(argv[2]));
  c.insecure_http = true;
  std::unique_ptr<RemoteBackend> backend;
  if (proto == "ftp") {
    auto b = ftp_connect(c);
    if (!b) return std::fprintf(stderr, "%s\n", b.error().c_str()), 1;
    backend = std::move(*b);
  } else {
    auto b = webdav_connect(c);
    if (!b) return std::fprintf(stderr, "%s\n", b.error().c_str()), 1;
    backend = std::move(*b);
  }
  std::vector<std::string> names;
  std::ifstream in(argv[6]);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) names.push_back(line);

  auto [tx, rx] = quillops::channel<quillops::OpControl>();
  SharedJobControl control = make_job_control(std::move(rx));
  for (const std::string& name : names) {
    ByteCounter bytes = make_byte_counter();
    TransferResult r = op == "down" ? backend->download(from + "/" + name, fs::path(to) / name, bytes, control)
                                    : backend->upload(fs::path(from) / name, to + "/" + name, bytes, control);
    if (auto* failed = std::get_if<transfer::Failed>(&r))
      return std::fprintf(stderr, "%s: %s\n", name.c_str(), failed->message.c_str()), 1;
  }
  return 0;
}
