// Plain driver for bench/sftp_vs_openssh.sh: one SFTP connection, then every
// named file downloaded or uploaded in turn, as the remote jobs do it.
//   sftp_bench <port> <user> <known_hosts> down <server folder> <local folder> <names file>
//   sftp_bench <port> <user> <known_hosts> up <local folder> <server folder> <names file>
// The password comes from QM_BENCH_SFTP_PASSWORD; the server key must be in
// the known_hosts file already.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "quillops/channel.h"
#include "remote/sftp_backend.h"

using namespace quillmoor;

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: sftp_bench <port> <user> <known_hosts> down|up <from> <to> <names file>\n");
    return 2;
  }
  const char* password = std::getenv("QM_BENCH_SFTP_PASSWORD");
  const std::string op = argv[4], from = argv[5], to = argv[6];
  RemoteConnection c;
  c.host = "127.0.0.1";
  c.username = argv[2];
  c.password = password ? password : "";
  c.port = static_cast<uint16_t>(std::stoi(argv[1]));
  c.protocol = RemoteProtocol::Sftp;
  SftpSettings settings;
  settings.known_hosts_file = fs::path(argv[3]);
  auto backend = sftp_connect_blocking(c, nullptr, settings);
  if (!backend) return std::fprintf(stderr, "%s\n", backend.error().c_str()), 1;
  std::vector<std::string> names;
  std::ifstream in(argv[7]);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) names.push_back(line);

  auto [tx, rx] = quillops::channel<quillops::OpControl>();
  SharedJobControl control = make_job_control(std::move(rx));
  for (const std::string& name : names) {
    ByteCounter bytes = make_byte_counter();
    TransferResult r = op == "down" ? (*backend)->download(from + "/" + name, fs::path(to) / name, bytes, control)
                                    : (*backend)->upload(fs::path(from) / name, to + "/" + name, bytes, control);
    if (auto* failed = std::get_if<transfer::Failed>(&r))
      return std::fprintf(stderr, "%s: %s\n", name.c_str(), failed->message.c_str()), 1;
  }
  return 0;
}
