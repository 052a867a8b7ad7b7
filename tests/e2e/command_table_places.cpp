/*
 * Prepares the places a test can work in: a plain folder, a zip or 7z archive, or a folder behind
 * a server on this machine. Servers::start comes first for the server kinds, because make_place
 * takes port, login and host key from it, or the reason why a server is missing. make_place writes
 * the content straight to disk and, for a server, fills in a favourite that leads to the same
 * folder. Place::tree later reads that disk folder directly, so a result can be checked without
 * going through the server.
 */
#include "command_table_places.h"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "credential/saved_password.h"
#include "remote_servers.h"
#include "server_process.h"

namespace qme2e {

namespace {

// A .pub file holds the key type, the encoded key and often a comment. Only the first two are
// kept, as a known hosts entry needs them; "key" is read from "key.pub".
std::string public_key_of(const fs::path& key) {
  std::istringstream in(qmtest::read_file(fs::path(key).concat(".pub")));
  std::string type, blob;
  in >> type >> blob;
  return type + " " + blob;
}

// Server folder of `disk`, as the favourite's root: rclone and pyftpdlib
// serve their folder as "/", sshd shows the real file system.
std::string server_root(Kind kind, const fs::path& served, const fs::path& disk) {
  if (kind == Kind::SftpSshd) return disk.string();
  // A place at ftp/left inside the server's folder ftp becomes "/left".
  return "/" + fs::relative(disk, served).string();
}

// Servers::start and make_place both take the folder from here, so what is written is what is
// served. Kinds without a server get an empty path.
fs::path served_folder(Kind kind, const Servers& s) {
  switch (kind) {
    case Kind::Ftp: return s.dir / "ftp";
    case Kind::SftpRclone: return s.dir / "sftp";
    case Kind::SftpSshd: return s.login_dir / "sshd";
    case Kind::WebDav: return s.dir / "dav";
    case Kind::WebDavApache: return s.dir / "dav-apache";
    default: return {};
  }
}

// The shell changes into the folder first, so the archive stores names relative to it rather than
// full paths. The paths stand in single quotes and must not contain one. error is written only on
// failure.
bool make_archive(Kind kind, const fs::path& from, const fs::path& archive, std::string& error) {
  const std::string cmd = kind == Kind::Zip
                              ? "cd '" + from.string() + "' && zip -qr '" + archive.string() + "' ."
                              : "cd '" + from.string() + "' && 7zz a -bd -bso0 '" + archive.string() + "' . >/dev/null";
  const qmtest::ProgramRun made = qmtest::run_program({"/bin/sh", "-c", cmd});
  if (made.code != 0) error = made.output;
  return made.code == 0;
}

}  // namespace

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::Local: return "local";
    case Kind::Zip: return "zip";
    case Kind::SevenZip: return "7z";
    case Kind::Ftp: return "ftp";
    case Kind::SftpRclone: return "sftp_rclone";
    case Kind::SftpSshd: return "sftp_sshd";
    case Kind::WebDav: return "webdav";
    case Kind::WebDavApache: return "webdav_apache";
  }
  return "?";
}
// Relies on the order of the enum: the server kinds must stay together at the end, starting with
// Ftp.
bool is_server(Kind kind) { return kind >= Kind::Ftp; }
bool is_archive(Kind kind) { return kind == Kind::Zip || kind == Kind::SevenZip; }

// Maps each relative path to "D" for a folder or "F:" and the bytes for a file, so a file that
// contains just D cannot pass for a folder. A missing root gives the same empty tree as an empty
// folder. A link to a folder reads as "D" and is not entered.
Tree read_tree(const fs::path& root) {
  Tree out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    out[rel] = e.is_directory() ? "D" : "F:" + qmtest::read_file(e.path());
  }
  return out;
}

// The prefix goes into the names and the contents alike, so trees with different prefixes can lie
// side by side and a file's bytes tell where it came from.
Tree starting_tree(const std::string& prefix) {
  return {{prefix + kFolder, "D"},
          {prefix + kFolder + "/" + kInner, "F:inside the folder " + prefix},
          {prefix + kFile, std::string("F:bytes \0\r\n\xff of ", 14) + prefix + kFile},
          {prefix + kPlain, "F:plain " + prefix}};
}

// The reverse of read_tree: substr(2) drops the "F:". Parent folders are created for each file, so
// a tree need not list them. Entries already under root and not in the tree stay.
void write_tree(const fs::path& root, const Tree& tree) {
  fs::create_directories(root);
  for (const auto& [rel, what] : tree) {
    if (what == "D") {
      fs::create_directories(root / rel);
    } else {
      fs::create_directories((root / rel).parent_path());
      qmtest::write_file(root / rel, what.substr(2));
    }
  }
}

// What the test writes belongs to its own user, while the sshd login is another account that must
// be able to change it. lchown changes a link itself, never its target, and a path that is a link
// is not walked into.
void hand_over(const Servers& servers, const fs::path& path) {
  if (!servers.login) return;
  ::lchown(path.c_str(), servers.uid, servers.gid);
  if (fs::is_directory(path) && !fs::is_symlink(path))
    for (const auto& e : fs::recursive_directory_iterator(path)) ::lchown(e.path().c_str(), servers.uid, servers.gid);
}

// A server that cannot start does not fail the whole: its slot stays empty and why_missing says
// why, so the other kinds remain usable.
std::unique_ptr<Servers> Servers::start() {
  auto s = std::make_unique<Servers>();
  // The sshd login runs as another user and has to pass through these folders to reach what is
  // served.
  fs::permissions(s->dir.path(), fs::perms(0755));
  fs::permissions(s->login_dir.path(), fs::perms(0755));
  for (Kind k : {Kind::Ftp, Kind::SftpRclone, Kind::SftpSshd, Kind::WebDav, Kind::WebDavApache})
    fs::create_directories(served_folder(k, *s));
  auto note = [&](Kind k, std::string why) { s->why_missing[static_cast<int>(k)] = std::move(why); };
  if (qmtest::python_module_available("pyftpdlib")) {
    if (auto ftp = qmtest::start_pyftpd(served_folder(Kind::Ftp, *s))) s->ftp.emplace(std::move(*ftp));
    else note(Kind::Ftp, ftp.error());
  } else {
    note(Kind::Ftp, qmtest::kPyftpdlib);
  }
  if (qmtest::find_program(qmtest::kRclone)) {
    fs::create_directories(s->dir / "scratch-dav");
    if (auto dav = qmtest::start_rclone_webdav(served_folder(Kind::WebDav, *s), s->dir / "scratch-dav"))
      s->dav.emplace(std::move(*dav));
    else note(Kind::WebDav, dav.error());
    const fs::path scratch = s->dir / "scratch-sftp";
    fs::create_directories(scratch);
    // A host key must exist before the SFTP server can start. Its public half is stored only once
    // the server runs, for make_place to put in the known host line.
    if (auto made = qmtest::make_host_key(scratch / "key"); !made) {
      note(Kind::SftpRclone, made.error());
    } else if (auto sftp = qmtest::start_rclone_sftp(served_folder(Kind::SftpRclone, *s), scratch, scratch / "key")) {
      s->sftp.emplace(std::move(*sftp));
      s->sftp_key = public_key_of(scratch / "key");
    } else {
      note(Kind::SftpRclone, sftp.error());
    }
  } else {
    // One program serves both kinds, so its absence is noted for both.
    note(Kind::WebDav, qmtest::kRclone);
    note(Kind::SftpRclone, qmtest::kRclone);
  }
  if (qmtest::apache_available()) {
    fs::create_directories(s->dir / "scratch-apache");
    if (auto dav = qmtest::start_apache_webdav(served_folder(Kind::WebDavApache, *s), s->dir / "scratch-apache"))
      s->dav_apache.emplace(std::move(*dav));
    else note(Kind::WebDavApache, dav.error());
  } else {
    note(Kind::WebDavApache, qmtest::kApache);
  }
  if (qmtest::sshd_available()) {
    const fs::path scratch = s->dir / "scratch-sshd";
    fs::create_directories(scratch);
    auto login = qmtest::SshLogin::create(served_folder(Kind::SftpSshd, *s));
    if (!login) {
      note(Kind::SftpSshd, login.error());
    } else if (auto made = qmtest::make_host_key(scratch / "key"); !made) {
      note(Kind::SftpSshd, made.error());
    } else {
      // The login moves into the result before the account lookup and the server start, since both
      // read its name from there. uid and gid are what hand_over uses later.
      s->login = std::move(*login);
      if (passwd* pw = ::getpwnam(s->login->user().c_str())) {
        s->uid = pw->pw_uid;
        s->gid = pw->pw_gid;
      }
      if (auto sshd = qmtest::start_sshd(scratch, scratch / "key", s->login->user())) {
        s->sshd.emplace(std::move(*sshd));
        s->sshd_key = public_key_of(scratch / "key");
      } else {
        note(Kind::SftpSshd, sshd.error());
      }
    }
  } else {
    // Without root the missing privilege is given as the reason, whether or not sshd is installed.
    note(Kind::SftpSshd, ::geteuid() != 0 ? qmtest::kSshdNeedsRoot : qmtest::kSshd);
  }
  return s;
}

// Returns null for kinds without a server and for servers that did not start. The pointer leads
// into this object, so it must not outlive it.
const qmtest::ServerProcess* Servers::process(Kind kind) const {
  const std::optional<qmtest::ServerProcess>* p = nullptr;
  switch (kind) {
    case Kind::Ftp: p = &ftp; break;
    case Kind::SftpRclone: p = &sftp; break;
    case Kind::SftpSshd: p = &sshd; break;
    case Kind::WebDav: p = &dav; break;
    case Kind::WebDavApache: p = &dav_apache; break;
    default: return nullptr;
  }
  return p->has_value() ? &**p : nullptr;
}

// For an archive, disk is the folder it was packed from. If the archive's bytes differ, the tree
// returned holds "!", which read_tree never produces, so it equals no real content.
Tree Place::tree() const {
  if (!is_archive(kind)) return read_tree(disk);
  // An archive is read-only: what it holds is what it was made of, as long
  // as its bytes stay the same.
  return qmtest::read_file(archive) == archive_bytes ? read_tree(disk) : Tree{{"(the archive changed)", "!"}};
}

// Asks the archive tool what the file itself contains, unlike tree. The zip listing is bare names
// and the 7z one has further columns, so the two cannot be compared as whole texts. A tool that is
// not found is tried by its bare name.
std::string Place::archive_listing() const {
  auto tool = [](const char* name) { return qmtest::find_program(name).value_or(name).string(); };
  if (kind == Kind::Zip) return qmtest::run_program({tool("unzip"), "-Z1", archive.string()}).output;
  return qmtest::run_program({tool("7zz"), "l", "-ba", archive.string()}).output;
}

// Returns nothing and sets error when packing fails, the server is missing or the password cannot
// be protected.
std::optional<Place> make_place(Kind kind, const std::string& name, const fs::path& under, const Servers& servers,
                                const Tree& content, std::string& error) {
  Place p;
  p.kind = kind;
  if (!is_server(kind)) {
    p.disk = under / name;
    write_tree(p.disk, content);
    if (!is_archive(kind)) return p;
    // The archive alone in a folder of its own: the tab opens on it with Enter.
    p.archive = under / (name + "-archive") / (kind == Kind::Zip ? "bundle.zip" : "bundle.7z");
    fs::create_directories(p.archive.parent_path());
    if (!make_archive(kind, p.disk, p.archive, error)) return std::nullopt;
    p.archive_bytes = qmtest::read_file(p.archive);
    return p;
  }
  const qmtest::ServerProcess* server = servers.process(kind);
  if (!server) {
    error = servers.why_missing[static_cast<int>(kind)];
    return std::nullopt;
  }
  const fs::path served = served_folder(kind, servers);
  p.disk = served / name;
  write_tree(p.disk, content);
  // Ownership changes after the content is written; files added later would still belong to the
  // test's own user.
  if (kind == Kind::SftpSshd) hand_over(servers, p.disk);
  quillmoor::RemoteFavorite f;
  f.label = std::string("table ") + kind_name(kind);
  f.protocol = kind == Kind::Ftp ? quillmoor::RemoteProtocol::Ftp
               : kind == Kind::WebDav || kind == Kind::WebDavApache ? quillmoor::RemoteProtocol::WebDav
                                      : quillmoor::RemoteProtocol::Sftp;
  f.host = "127.0.0.1";
  f.port = server->port();
  f.username = kind == Kind::SftpSshd ? servers.login->user() : "u";
  f.root_path = server_root(kind, served, p.disk);
  f.insecure_http = true;
  f.password_protected = quillmoor::protect_secret(kind == Kind::SftpSshd ? servers.login->password() : "p");
  if (!f.password_protected) {
    error = "the password could not be protected";
    return std::nullopt;
  }
  p.favorite = f;
  // Host in brackets, port, key type and key: the known hosts form for a port other than the
  // standard one. FTP and WebDAV places leave it empty.
  if (kind == Kind::SftpRclone || kind == Kind::SftpSshd)
    p.known_host = "[127.0.0.1]:" + std::to_string(server->port()) + " " +
                   (kind == Kind::SftpRclone ? servers.sftp_key : servers.sshd_key) + "\n";
  return p;
}

}  // namespace qme2e
