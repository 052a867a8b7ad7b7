// The kinds of tab the command table drives, one fixture each: a local
// folder, a ZIP, a 7z, and a folder on an FTP, SFTP (rclone and OpenSSH) or
// WebDAV (rclone and Apache) server started once for the whole executable. Each place holds the
// same entries, with names that have spaces, accents, CJK and emoji, and can
// say what it holds now, read where it lives (the disk behind a server, the
// bytes of an archive).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config_records.h"
#include "ssh_servers.h"
#include "temp_dir.h"

namespace qme2e {

namespace fs = std::filesystem;

enum class Kind { Local, Zip, SevenZip, Ftp, SftpRclone, SftpSshd, WebDav, WebDavApache };
const char* kind_name(Kind kind);
bool is_server(Kind kind);
bool is_archive(Kind kind);

// The entries a place starts with, each name after `prefix` ("" for the
// left pane, "w " for the right, so that nothing one side sends can meet a
// name of the other). Sorted folders first then by name: every name starts
// with a lower-case ASCII letter, so the program's natural order is plain
// byte order here.
inline const std::string kFolder = "dossier été 日本 🎈";
inline const std::string kInner = "note 🎉 ü.txt";
inline const std::string kFile = "café 漢字 🎉.txt";
inline const std::string kPlain = "plain.txt";
inline const std::string kRightPrefix = "w ";

// Relative path -> "D" for a folder, "F:" + bytes for a file.
using Tree = std::map<std::string, std::string>;
Tree read_tree(const fs::path& root);
Tree starting_tree(const std::string& prefix);
void write_tree(const fs::path& root, const Tree& tree);

// The servers of the executable, started by the suite's set-up. A missing
// peer leaves its server out; its cells then skip (or fail under CI).
struct Servers {
  qmtest::TempDir dir;
  // sshd's login must reach its folder: outside the checkout, which may sit
  // where only its owner can enter.
  qmtest::TempDir login_dir{qmtest::TempDir::OutsideCheckout{}};
  std::optional<qmtest::ServerProcess> ftp, sftp, sshd, dav, dav_apache;
  std::unique_ptr<qmtest::SshLogin> login;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string sftp_key, sshd_key;  // "ssh-ed25519 AAAA..." of each SSH server
  std::string why_missing[8];
  static std::unique_ptr<Servers> start();
  const qmtest::ServerProcess* process(Kind kind) const;
};

// One place of one kind made for one program start.
struct Place {
  Kind kind = Kind::Local;
  fs::path disk;     // the folder the tab shows (for a server, where the server keeps it)
  fs::path archive;  // the archive file, for ZIP and 7z
  std::string archive_bytes;  // as made: an archive tab never writes
  std::optional<quillmoor::RemoteFavorite> favorite;
  std::string known_host;  // the known-hosts line of an SFTP place
  // What it holds now, relative to the folder the tab opens on.
  Tree tree() const;
  // The archive as its own tool lists it (unzip -Z1 / 7zz l -slt), for a message.
  std::string archive_listing() const;
};

// Makes `name` in the kind's area, holding `content`. `under` is a private
// folder of the test for local folders and archives.
std::optional<Place> make_place(Kind kind, const std::string& name, const fs::path& under, const Servers& servers,
                                const Tree& content, std::string& error);
// Gives the files below `path` to the SSH login (sshd works as it).
void hand_over(const Servers& servers, const fs::path& path);

}  // namespace qme2e
