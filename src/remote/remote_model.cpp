/*
 * Turns connection records and tab paths into the texts the remote features use: server paths,
 * URLs, location prefixes and protocol words. The prefix built from a connection marks the server
 * root inside tab paths, and remote_path() goes the other way, replacing that prefix with the
 * connection's root path. No server is contacted here.
 */
#include "remote/remote_model.h"

#include <fmt/format.h>

#include "entries/paths.h"
#include "text/lang.h"

namespace quillmoor {

std::string_view protocol_display_name(RemoteProtocol protocol) {
  switch (protocol) {
    case RemoteProtocol::Ftp: return "FTP";
    case RemoteProtocol::Sftp: return "SFTP";
    case RemoteProtocol::WebDav: return "WebDAV";
  }
  return "";
}

std::string_view protocol_location_word(RemoteProtocol protocol) {
  switch (protocol) {
    case RemoteProtocol::Ftp: return "ftp";
    case RemoteProtocol::Sftp: return "sftp";
    case RemoteProtocol::WebDav: return "webdav";
  }
  return "";
}

uint16_t protocol_default_port(RemoteProtocol protocol) {
  switch (protocol) {
    case RemoteProtocol::Ftp: return 21;
    case RemoteProtocol::Sftp: return 22;
    case RemoteProtocol::WebDav: return 443;
  }
  return 0;
}

namespace {

// WebDAV is the one protocol whose URL scheme differs from its location word.
std::string_view url_scheme(const RemoteConnection& c) {
  if (c.protocol == RemoteProtocol::WebDav) return c.insecure_http ? "http" : "https";
  return protocol_location_word(c.protocol);
}

}  // namespace

std::string RemoteSession::remote_path(const fs::path& tab_path) const {
  std::string out = connection.root_path;
  while (!out.empty() && out.back() == '/') out.pop_back();
  // With root path "/srv/" and a tab path two levels below the prefix, "a" then "b", the result is
  // "/srv/a/b". A tab path that is not below the prefix adds nothing and gives the root itself.
  if (auto below = components_below(tab_path, prefix)) {
    for (std::string_view part : *below) {
      if (part == "..") continue;  // "" and "." never come out of components_below
      out += '/';
      out += utf8_lossy(part);
    }
  }
  if (out.empty()) return "/";
  return out;
}

// Writes the port even when it is the default, and leaves the password out.
std::string RemoteSession::url_for_path(const fs::path& tab_path) const {
  return fmt::format("{}://{}@{}:{}{}", url_scheme(connection), connection.username, connection.host,
                     connection.port, remote_path(tab_path));
}

fs::path remote_location_prefix(const RemoteConnection& connection) {
  std::string host_port = fmt::format("{}_{}", connection.host, connection.port);
  return make_virtual_path({kRemoteRootName, protocol_location_word(connection.protocol), host_port});
}

std::string remote_display_url(const RemoteConnection& connection) {
  std::string url = fmt::format("{}://{}", protocol_location_word(connection.protocol), connection.host);
  if (connection.port != protocol_default_port(connection.protocol)) url += fmt::format(":{}", connection.port);
  return url;
}

std::string listing_too_large_text(uint64_t limit) {
  // The shift drops fractions: 67108864 bytes read as 64 MiB, anything below 1048576 as 0.
  return fmt::format("{} {} MiB", tr("The folder listing is too large: more than", "La liste du dossier est trop grande : plus de"),
                     limit >> 20);
}

}  // namespace quillmoor
