/*
 * Puts together the command lines and configuration files of the FTP, HTTP and WebDAV servers the
 * tests talk to, and passes them to ServerProcess, which owns the running program. The scripts and
 * rclone print their port, so start() waits for that line; Apache is told its port, and
 * start_listening() probes it. Apache, rclone and vsftpd get their configuration from the caller's
 * scratch folder. SendWhenMoving stands apart: its thread sends a control message in the middle of
 * a transfer.
 */
#include "remote_servers.h"

#include <unistd.h>

#include "ssh_servers.h"
#include "wait.h"

namespace qmtest {

namespace {

std::string script(const char* name) { return (server_scripts_dir() / name).string(); }

}  // namespace

std::expected<ServerProcess, std::string> start_pyftpd(const fs::path& root, std::optional<int> bytes_per_second,
                                                       const std::string& password) {
  // The arguments are positional, so the optional rate comes last and leaving it out shifts
  // nothing.
  std::vector<std::string> argv{kPython, script("pyftpd.py"), root.string(), "u", password};
  if (bytes_per_second) argv.push_back(std::to_string(*bytes_per_second));
  return ServerProcess::start(argv, ServerProcess::bare_port);
}

std::expected<ServerProcess, std::string> start_ftp_scripted(const fs::path& log, const std::vector<std::string>& options) {
  std::vector<std::string> argv{kPython, script("ftp_scripted.py"), log.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  return ServerProcess::start(argv, ServerProcess::bare_port);
}

std::expected<ServerProcess, std::string> start_slow_proxy(uint16_t port, int bytes_per_second, bool both_ways) {
  // `port` is the server to forward to; the port of the returned process is the proxy's own, and
  // the client must connect to that one.
  std::vector<std::string> argv{kPython, script("slow_proxy.py"), std::to_string(port), std::to_string(bytes_per_second)};
  if (both_ways) argv.push_back("both");
  return ServerProcess::start(argv, ServerProcess::bare_port);
}

std::expected<ServerProcess, std::string> start_http_scripted(const fs::path& body, bool endless, int delay_ms) {
  std::vector<std::string> argv{kPython, script("http_scripted.py"), body.string()};
  if (endless) argv.push_back("--endless");
  // A delay of zero or less adds nothing; 250 adds the two elements "--delay-ms" and "250".
  if (delay_ms > 0) argv.insert(argv.end(), {"--delay-ms", std::to_string(delay_ms)});
  return ServerProcess::start(argv, ServerProcess::bare_port);
}

std::expected<ServerProcess, std::string> start_http_scripted(const fs::path& body,
                                                              const std::vector<std::string>& options) {
  std::vector<std::string> argv{kPython, script("http_scripted.py"), body.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  return ServerProcess::start(argv, ServerProcess::bare_port);
}

std::expected<ServerProcess, std::string> start_rclone_webdav(const fs::path& root, const fs::path& scratch,
                                                              const std::vector<std::string>& extra,
                                                              const std::string& password) {
  auto rclone = find_program(kRclone);
  if (!rclone) return std::unexpected(std::string("rclone not found"));
  // Port 0 lets rclone pick a free port, which port_of then reads from its output. With a
  // directory cache time of 0s, files the test puts straight into `root` show up at once.
  std::vector<std::string> argv{rclone->string(), "serve", "webdav", "--user", "u", "--pass", password,
                                "--addr", "127.0.0.1:0", "--dir-cache-time", "0s"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(root.string());
  // "... WebDav Server started on http://127.0.0.1:41234/"
  auto port_of = [](std::string_view line) -> std::optional<uint16_t> {
    // The match stops at "http" so that it covers https too. Any other log line gives nullopt, and
    // start() reads on.
    size_t at = line.find("started on http");
    if (at == std::string_view::npos) return std::nullopt;
    at = line.find("127.0.0.1:", at);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(at + 10);
    return ServerProcess::bare_port(rest.substr(0, rest.find('/')));
  };
  return ServerProcess::start(argv, port_of,
                              {"RCLONE_CONFIG=" + (scratch / "rclone.conf").string(),
                               "RCLONE_CACHE_DIR=" + (scratch / "rclone-cache").string()});
}

namespace {

constexpr const char* kApacheProgram = "/usr/sbin/apache2";
constexpr const char* kApacheModules = "/usr/lib/apache2/modules";

// -f makes Apache read this text in place of the system's configuration, so it has to be complete.
// The runtime, pid, log and lock paths all point into `scratch`.
std::string apache_config(const fs::path& root, const fs::path& scratch, uint16_t port) {
  std::string text = "ServerRoot \"" + scratch.string() + "\"\n" +  //
                     "DefaultRuntimeDir \"" + scratch.string() + "\"\n" +
                     "PidFile \"" + (scratch / "apache2.pid").string() + "\"\n" +
                     "ErrorLog \"" + (scratch / "error.log").string() + "\"\n" +
                     "LogLevel warn\n"
                     "Listen 127.0.0.1:" + std::to_string(port) + "\n" +
                     "ServerName 127.0.0.1\n"
                     "Timeout 60\n"
                     "KeepAlive On\n";
  // "dav_fs" becomes "LoadModule dav_fs_module /usr/lib/apache2/modules/mod_dav_fs.so". Apache
  // refuses to start on a directive whose module is not loaded, so this list and the text must
  // change together: AuthUserFile needs authn_file, for example.
  for (const char* module : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic", "dav",
                             "dav_fs", "dir"})
    text += std::string("LoadModule ") + module + "_module " + kApacheModules + "/mod_" + module + ".so\n";
  text += "DAVLockDB \"" + (scratch / "davlock").string() + "\"\n" +
          "DocumentRoot \"" + root.string() + "\"\n" +
          "<Directory \"" + root.string() + "\">\n"
          "  Dav On\n"
          "  AuthType Basic\n"
          "  AuthName quillmoor-test\n"
          "  AuthUserFile \"" + (scratch / "users").string() + "\"\n" +
          "  Require valid-user\n"
          "</Directory>\n";
  return text;
}

}  // namespace

// setpriv counts only for root, since only then does start_apache_webdav put it in front of
// Apache. Of the modules only mod_dav_fs.so is looked for.
bool apache_available() {
  return ::access(kApacheProgram, X_OK) == 0 && fs::exists(fs::path(kApacheModules) / "mod_dav_fs.so") &&
         find_program("htpasswd").has_value() && (::geteuid() != 0 || find_program("setpriv").has_value());
}

std::expected<ServerProcess, std::string> start_apache_webdav(const fs::path& root, const fs::path& scratch,
                                                              const std::string& password) {
  if (!apache_available()) return std::unexpected(std::string(kApache) + " is missing");
  const auto htpasswd = find_program("htpasswd");
  // -c creates the file anew, so a second start in the same `scratch` replaces the old user. The
  // name "users" must match AuthUserFile in apache_config.
  ProgramRun users =
      run_program({htpasswd->string(), "-b", "-c", (scratch / "users").string(), "u", password});
  if (users.code != 0) return std::unexpected("htpasswd: " + users.output);
  // Stays empty for an ordinary user. For root it holds the setpriv prefix; setpriv replaces
  // itself with Apache, so the pid that ServerProcess kills is Apache's own.
  std::vector<std::string> argv;
  if (::geteuid() == 0) {
    // Apache will not serve as root: it runs as nobody, and may still read
    // and write whatever the test (root) made.
    argv = {find_program("setpriv")->string(), "--reuid=nobody", "--regid=nogroup", "--clear-groups",
            "--inh-caps=+dac_override", "--ambient-caps=+dac_override"};
  }
  std::string last_error;
  // free_local_port lets go of the port before Apache binds it, so another program can take it in
  // between. Each attempt draws a new port and writes the configuration again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const uint16_t port = free_local_port();
    const fs::path config = scratch / "apache2.conf";
    write_file(config, apache_config(root, scratch, port));
    // A copy for each attempt, or the second one would carry Apache's arguments twice.
    std::vector<std::string> run = argv;
    // -X: one process (its threads serve every connection), so stopping it stops the server.
    run.insert(run.end(), {kApacheProgram, "-X", "-f", config.string()});
    auto started = ServerProcess::start_listening(run, port);
    if (started) return started;
    last_error = started.error();
    std::error_code ec;
    // The error of start_listening holds only what came through the pipe; what Apache wrote to its
    // ErrorLog is added here.
    if (fs::exists(scratch / "error.log", ec)) last_error += "\n" + read_file(scratch / "error.log");
  }
  return std::unexpected(last_error);
}

const char* dav_server_name(DavServer server) { return server == DavServer::Apache ? "Apache" : "rclone"; }

std::optional<std::string> dav_server_missing(DavServer server) {
  if (server == DavServer::Apache) {
    if (!apache_available()) return kApache;
  } else if (!find_program(kRclone)) {
    return kRclone;
  }
  return std::nullopt;
}

std::expected<ServerProcess, std::string> start_dav_server(DavServer server, const fs::path& root,
                                                           const fs::path& scratch) {
  // Both servers start with the default password, the one local_connection also defaults to.
  if (server == DavServer::Apache) return start_apache_webdav(root, scratch);
  return start_rclone_webdav(root, scratch);
}

quillmoor::RemoteConnection local_connection(quillmoor::RemoteProtocol protocol, uint16_t port, std::string password) {
  quillmoor::RemoteConnection c;
  c.host = "127.0.0.1";
  c.username = "u";
  c.password = std::move(password);
  c.root_path = "/";
  c.port = port;
  c.insecure_http = true;
  c.protocol = protocol;
  return c;
}

// The thread starts at once and reads stop_, so stop_ must stay declared before thread_. With a
// threshold of 1000 and counter readings of 0, 900 and 1100, it sends after the third.
SendWhenMoving::SendWhenMoving(quillmoor::ByteCounter bytes, uint64_t threshold,
                               quillops::Sender<quillops::OpControl> sender, quillops::OpControl message)
    : thread_([this, bytes, threshold, sender = std::move(sender), message = std::move(message)] {
        const auto deadline = std::chrono::steady_clock::now() + qmtest::kWaitLimit;
        while (!stop_ && bytes->load() < threshold && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The loop also ends on stop or at the deadline, so both conditions are tested again. The
        // message goes out at most once.
        if (!stop_ && bytes->load() >= threshold) sender.send(message);
      }) {}

SendWhenMoving::~SendWhenMoving() {
  // Set before the join, so that the loop ends after its current sleep and not at the deadline.
  // The join keeps stop_ alive for as long as the thread reads it.
  stop_ = true;
  thread_.join();
}

std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // directory_iterator promises no order; sorted names can be compared with a fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::string> vsftpd_missing() {
  if (!fs::exists("/usr/sbin/vsftpd")) return std::string(kVsftpd);
  if (::geteuid() != 0)
    return std::string("vsftpd is installed but needs root here (its sessions run as the user who starts it and must reach the "
                       "test's files): run the suite as root, as CI does, or with sudo");
  return std::nullopt;
}

std::expected<ServerProcess, std::string> start_vsftpd(const fs::path& root, const fs::path& scratch,
                                                       std::optional<int> bytes_per_second) {
  if (auto missing = vsftpd_missing()) return std::unexpected(*missing);
  const fs::path empty = scratch / "vsftpd-empty", config = scratch / "vsftpd.conf";
  std::error_code ec;
  fs::create_directories(empty, ec);
  // listen=NO makes vsftpd serve a connection handed to it instead of listening itself, so a
  // script is started here and prints the port. vsftpd allows no spaces around "=".
  std::string text =
      "listen=NO\n"
      "run_as_launching_user=YES\n"
      "anonymous_enable=YES\n"
      "local_enable=NO\n"
      "no_anon_password=YES\n"
      "anon_root=" + root.string() + "\n"
      "write_enable=YES\n"
      "anon_upload_enable=YES\n"
      "anon_mkdir_write_enable=YES\n"
      "anon_other_write_enable=YES\n"
      "anon_world_readable_only=NO\n"
      "anon_umask=022\n"
      "allow_writeable_chroot=YES\n"
      "secure_chroot_dir=" + empty.string() + "\n"
      "pasv_enable=YES\n"
      "xferlog_enable=NO\n"
      "syslog_enable=NO\n"
      "seccomp_sandbox=NO\n"
      "use_localtime=NO\n"
      "dirmessage_enable=NO\n"
      "ftpd_banner=vsftpd ready\n";
  if (bytes_per_second) text += "anon_max_rate=" + std::to_string(*bytes_per_second) + "\n";
  write_file(config, text);
  return ServerProcess::start({kPython, script("vsftpd_inetd.py"), config.string()}, ServerProcess::bare_port);
}

}  // namespace qmtest
