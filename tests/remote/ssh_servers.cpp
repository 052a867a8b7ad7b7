/*
 * Sets up live SFTP and SSH servers on the loopback address, using installed tools. Short commands
 * go through run_program, which waits and collects their output; servers go through
 * ServerProcess::start with a callback that finds the port in a log line. The host key has to be
 * made before either server starts, and an SshLogin before the sshd that admits its user. The
 * account lasts as long as the SshLogin object.
 */
#include "ssh_servers.h"

#include <atomic>
#include <fcntl.h>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_dir.h"

namespace qmtest {

// Runs argv[0] by path, as execv does no PATH search, and returns stdout and stderr merged. A
// failed exec gives code 127, and death by a signal gives -1.
ProgramRun run_program(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  ProgramRun run;
  // Made before the fork: in the child of a process with threads only
  // async-signal-safe calls may run (an allocation can wait for ever on a
  // lock another thread held at the fork).
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The close-on-exec flag is not copied by dup2, so the program keeps descriptors 1 and 2 while
  // the original pipe ends close at exec.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return run;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ::dup2(pipe_fds[1], 2);
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  char buf[4096];
  // End of file comes once all write ends are closed, hence the parent closes its own first.
  // Reading before waitpid keeps a child with much output from blocking on a full pipe.
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) run.output.append(buf, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::expected<void, std::string> make_host_key(const fs::path& path, const std::string& type) {
  auto keygen = find_program("ssh-keygen");
  if (!keygen) return std::unexpected(std::string("ssh-keygen not found"));
  // ssh-keygen asks before it overwrites a key, and run_program gives it no input to answer with.
  fs::remove(path);
  fs::remove(fs::path(path).concat(".pub"));
  auto run = run_program({keygen->string(), "-q", "-t", type, "-N", "", "-C", "", "-f", path.string()});
  if (run.code != 0) return std::unexpected("ssh-keygen failed: " + run.output);
  return {};
}

std::expected<ServerProcess, std::string> start_rclone_sftp(const fs::path& root, const fs::path& scratch,
                                                            const fs::path& host_key, const std::string& password) {
  auto rclone = find_program("rclone");
  if (!rclone) return std::unexpected(std::string("rclone not found"));
  // "... NOTICE: SFTP server listening on 127.0.0.1:40109"
  write_file(scratch / "no_keys", "");
  // The text searched for is 23 characters long, so for the line above bare_port receives "40109".
  auto port_of = [](std::string_view line) -> std::optional<uint16_t> {
    size_t at = line.find("listening on 127.0.0.1:");
    if (at == std::string_view::npos) return std::nullopt;
    return ServerProcess::bare_port(line.substr(at + 23));
  };
  // Port 0 lets the system pick a free port, which is why it must be read from the log. The config
  // and cache variables keep rclone out of the user's own folders.
  return ServerProcess::start({rclone->string(), "serve", "sftp", "--user", "u", "--pass", password, "--key",
                               host_key.string(), "--addr", "127.0.0.1:0", "--dir-cache-time", "0s",
                               "--authorized-keys", (scratch / "no_keys").string(), root.string()},
                              port_of,
                              {"RCLONE_CONFIG=" + (scratch / "rclone.conf").string(),
                               "RCLONE_CACHE_DIR=" + (scratch / "rclone-cache").string()});
}

bool sshd_available() { return ::geteuid() == 0 && fs::exists("/usr/sbin/sshd") && find_program("useradd"); }

// Walks from the parent of path up to the root and returns the first folder that lacks execute
// permission for others, for example "/root (mode 0700)". The path itself is not checked, and a
// folder that stat fails on is passed over.
std::optional<std::string> folder_a_login_cannot_enter(const fs::path& path) {
  const fs::path absolute = fs::absolute(path);
  for (fs::path p = absolute.parent_path();; p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      return p.string() + " (mode " + mode + ")";
    }
    // The parent of the root is the root itself, so without this exit the loop would not end.
    if (p == p.root_path()) return std::nullopt;
  }
}

std::expected<std::unique_ptr<SshLogin>, std::string> SshLogin::create(const fs::path& home) {
  if (::geteuid() != 0) return std::unexpected(std::string("not root"));
  if (auto closed = folder_a_login_cannot_enter(home))
    return std::unexpected("the test's login user could not reach its home " + home.string() + ": it cannot enter " +
                           *closed + "; make the home with TempDir(TempDir::OutsideCheckout{})");
  // The process id separates concurrent test runs and the counter separates logins within one:
  // process 4321 makes qmsftp4321n0, then qmsftp4321n1.
  static std::atomic<int> made{0};
  std::string user = "qmsftp" + std::to_string(::getpid()) + "n" + std::to_string(made++);
  std::random_device rd;
  std::string password = "pw-" + std::to_string(rd()) + std::to_string(rd());
  auto useradd = find_program("useradd");
  auto chpasswd = find_program("chpasswd");
  if (!useradd || !chpasswd) return std::unexpected(std::string("useradd/chpasswd not found"));
  auto added = run_program({useradd->string(), "-M", "-d", home.string(), "-s", "/bin/sh", user});
  if (added.code != 0) return std::unexpected("useradd: " + added.output);
  // From here the object owns the account, so a failure below still deletes the user through the
  // destructor.
  std::unique_ptr<SshLogin> login(new SshLogin(user, password));
  // chpasswd reads standard input, which run_program ties to /dev/null, so the shell redirects
  // this file instead. It is removed before the result is checked, so that it goes on failure too.
  fs::path input = home.parent_path() / (user + ".chpasswd");
  write_file(input, user + ":" + password + "\n");
  auto set = run_program({"/bin/sh", "-c", chpasswd->string() + " < '" + input.string() + "'"});
  fs::remove(input);
  if (set.code != 0) return std::unexpected("chpasswd: " + set.output);
  return login;
}

SshLogin::~SshLogin() {
  // A session the server has not reaped yet would keep a plain userdel out.
  if (auto userdel = find_program("userdel"))
    if (run_program({userdel->string(), user_}).code != 0) run_program({userdel->string(), "-f", user_});
}


std::expected<ServerProcess, std::string> start_sshd(const fs::path& scratch, const fs::path& host_key,
                                                     const std::string& user, const SshdOptions& options) {
  std::error_code ec;
  fs::create_directories("/run/sshd", ec);  // sshd's privilege-separation folder
  std::string last_error;
  // Another process can take the port between free_local_port and sshd binding it, so each attempt
  // picks a new port and rewrites the config. After five failures the last error is returned.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const uint16_t port = free_local_port();
    fs::path config = scratch / "sshd_config";
    // StrictModes no stops sshd from refusing a key file because of the ownership or mode of it or
    // its folders.
    std::string text = "ListenAddress 127.0.0.1:" + std::to_string(port) + "\nHostKey " + host_key.string() +
                       "\nPidFile none\nUsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
                       "PermitRootLogin no\nStrictModes no\nAllowUsers " +
                       user + "\nLogLevel INFO\nMaxStartups 100\n";
    if (options.authorized_keys)
      text += "PubkeyAuthentication yes\nAuthorizedKeysFile " + options.authorized_keys->string() + "\n";
    else
      text += "PubkeyAuthentication no\n";
    // A given sftp_command wins over sftp_subsystem; with neither, sshd has no sftp subsystem to
    // offer.
    if (options.sftp_command) text += "Subsystem sftp " + *options.sftp_command + "\n";
    else if (options.sftp_subsystem) text += "Subsystem sftp internal-sftp\n";
    // With MaxSessions 0 a login still succeeds, but opening a session on it is refused.
    if (!options.sessions) text += "MaxSessions 0\n";
    write_file(config, text);
    auto port_of = [](std::string_view line) -> std::optional<uint16_t> {
      // "Server listening on 127.0.0.1 port 42022."
      size_t at = line.find("Server listening on 127.0.0.1 port ");
      if (at == std::string_view::npos) return std::nullopt;
      constexpr std::string_view kLead = "Server listening on 127.0.0.1 port ";
      std::string_view rest = line.substr(at + kLead.size());
      // The sentence ends in a full stop, so "42022." is cut to "42022" before parsing.
      return ServerProcess::bare_port(rest.substr(0, rest.find('.')));
    };
    // -D keeps sshd in the foreground instead of detaching, and -e sends its log to stderr rather
    // than the system log.
    auto started = ServerProcess::start({"/usr/sbin/sshd", "-D", "-e", "-f", config.string()}, port_of);
    if (started) return started;
    last_error = started.error();
  }
  return std::unexpected(last_error);
}

}  // namespace qmtest
