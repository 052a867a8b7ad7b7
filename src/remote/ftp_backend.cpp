#include "remote/ftp_backend.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include <chrono>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "remote/curl_easy.h"
#include "remote/ftp_listing.h"
#include "remote/ftp_replies.h"
#include "remote/local_file.h"
#include "remote/remote_names.h"
#include "text/lang.h"
#include "text/text_format.h"

namespace quillmoor {

struct FtpBackend::State {
  curl::Easy easy;
  std::string base_url;  // ftp://host:port/
  std::string username;
  std::string password;
  RemoteTimeouts timeouts;
  FtpReplyLog replies;
  // Whether the server takes "LIST -a"; unknown until the first listing.
  std::optional<bool> lists_all;

  // Dropped without QUIT: libcurl would wait for its answer, and a server
  // that has stopped answering (vsftpd still throttling an upload given up)
  // would hold the thread that drops us, the interface's for a closed tab.
  ~State() { easy.cut_kept_connection(); }
};

namespace {

using State = FtpBackend::State;
using Status = std::expected<void, std::string>;

size_t on_control_line(char* data, size_t size, size_t count, void* user) {
  static_cast<FtpReplyLog*>(user)->add_line(std::string_view(data, size * count));
  return size * count;
}

// Codes with which libcurl gives up because of what the server replied.
bool refused_by_reply(CURLcode rc) {
  switch (rc) {
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_WEIRD_PASS_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_QUOTE_ERROR:
    case CURLE_UPLOAD_FAILED:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_PRET_FAILED:
      return true;
    default:
      return false;
  }
}

std::string failure_text(State& s, CURLcode rc, bool request_bound) {
  std::string text;
  if (auto timeout = s.easy.timeout_text(rc, request_bound)) {
    text = kFtpConnectionPrefix + *timeout;
  } else if (s.replies.inside_multiline()) {
    text = std::string(kFtpConnectionPrefix) + kFtpClosedInMultiline;
  } else if (refused_by_reply(rc)) {
    const FtpReply* last = s.replies.last();
    text = last && !(rc == CURLE_WEIRD_SERVER_REPLY && s.replies.malformed()) ? ftp_invalid_response_text(*last)
                                                                              : kFtpSyntaxText;
  } else {
    text = kFtpConnectionPrefix + s.easy.error_text(rc);
  }
  // A server may echo what it was sent; the password never leaves in a text.
  return curl::redact(std::move(text), s.password);
}

// Every request starts from here: the login, passive mode towards the
// control connection's own peer (whatever address PASV names), full paths.
void prepare(State& s, const std::string& url, bool request_bound) {
  s.easy.reset(s.timeouts, "ftp");
  CURL* h = s.easy.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_USERNAME, s.username.c_str());
  curl_easy_setopt(h, CURLOPT_PASSWORD, s.password.c_str());
  curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 0L);
  curl_easy_setopt(h, CURLOPT_FTP_SKIP_PASV_IP, 1L);
  curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);  // TYPE I: files arrive byte for byte
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_control_line);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &s.replies);
  if (request_bound) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(s.timeouts.request.count()));
  // A transfer's closing reply comes once the server has read what is still
  // on its way: the silence watch bounds that wait, by the bytes moving.
  if (!request_bound) curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, 24L * 3600);
  s.replies.clear();
}

// Every byte of the path is escaped, '/' too: libcurl unescapes it and
// sends the path exactly as given.
std::string path_url(const State& s, std::string_view path) { return s.base_url + curl::percent_encode(path); }

// libcurl gives FTP no path with a control character (a tab among them):
// such a name can be listed, renamed or removed, never transferred.
std::optional<std::string> url_path_refused(std::string_view path) {
  const bool control = std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  if (!control) return std::nullopt;
  return fmt::format("{}{}",
                     tr("Over FTP a name with a control character (such as a tab) cannot be transferred or listed: ",
                        "En FTP un nom contenant un caractere de controle (une tabulation par exemple) ne peut etre "
                        "ni transfere ni liste : "),
                     one_line_text(path));
}

std::optional<std::string> file_path_refused(std::string_view path) {
  if (auto refused = ftp_command_text_refused(path)) return refused;
  if (auto refused = url_path_refused(path)) return refused;
  if (path.empty() || path.back() == '/')
    return std::string(tr("The server path names no file: ", "Le chemin sur le serveur ne nomme aucun fichier : ")) +
           std::string(path);
  return std::nullopt;
}

// Commands on the control connection; the last reply. With `whatever_code`
// libcurl goes on when the server refuses one ('*').
std::expected<FtpReply, std::string> quoted_exchange(State& s, std::initializer_list<std::string> commands,
                                                     bool whatever_code) {
  for (const std::string& c : commands)
    if (auto refused = ftp_command_text_refused(c)) return std::unexpected(*refused);
  curl::HeaderList quote;
  for (const std::string& c : commands) quote.add(whatever_code ? "*" + c : c);
  prepare(s, s.base_url, true);
  curl_easy_setopt(s.easy.get(), CURLOPT_NOBODY, 1L);
  curl_easy_setopt(s.easy.get(), CURLOPT_QUOTE, quote.get());
  CURLcode rc = s.easy.perform();
  if (rc != CURLE_OK) return std::unexpected(failure_text(s, rc, true));
  const FtpReply* last = s.replies.last();
  if (!last) return std::unexpected(std::string(kFtpSyntaxText));
  return *last;
}

// One command (two for a rename) on the control connection; the last
// reply's code must be one of `accepted`.
Status run_commands(State& s, std::initializer_list<std::string> commands, std::initializer_list<int> accepted) {
  auto last = quoted_exchange(s, commands, false);
  if (!last) return std::unexpected(last.error());
  for (int code : accepted)
    if (last->code == code) return {};
  return std::unexpected(curl::redact(ftp_invalid_response_text(*last), s.password));
}

std::expected<std::string, std::string> list_text(State& s, const std::string& path, bool all) {
  // A trailing '/' makes the request a listing; libcurl sends "LIST <path>".
  std::string folder = path.empty() || path.back() != '/' ? path + "/" : path;
  if (auto refused = url_path_refused(folder)) return std::unexpected(*refused);
  curl::BoundedBody sink{{}, s.timeouts.listing_max_bytes};
  prepare(s, path_url(s, folder), true);
  if (all) curl_easy_setopt(s.easy.get(), CURLOPT_CUSTOMREQUEST, "LIST -a");
  curl::write_into(s.easy.get(), sink);
  CURLcode rc = s.easy.perform();
  if (sink.too_large) return std::unexpected(listing_too_large_text(sink.limit));
  if (rc != CURLE_OK) return std::unexpected(failure_text(s, rc, true));
  return std::move(sink.text);
}

bool holds_every_name(const ServerListing& all, const ServerListing& plain) {
  for (const RemoteEntry& e : plain.entries)
    if (std::none_of(all.entries.begin(), all.entries.end(), [&](const RemoteEntry& a) { return a.name == e.name; }))
      return false;
  return true;
}

// The folder's own name, without the folders above it.
std::string last_name(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// vsftpd answers a listing of a folder it may not read with that folder's
// own line, as it lists a file: a listing of one folder of the same name,
// or of the path itself.
bool names_only_itself(const ServerListing& listing, std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (listing.entries.empty() && listing.refused.size() == 1) return listing.refused.front() == path;
  return listing.refused.empty() && listing.entries.size() == 1 && listing.entries.front().is_dir &&
         listing.entries.front().name == last_name(path);
}

// Whether the server lets the session into the folder (the folder the
// session started in is entered again at once).
bool enterable(State& s, const std::string& path) {
  char* entry = nullptr;
  if (curl_easy_getinfo(s.easy.get(), CURLINFO_FTP_ENTRY_PATH, &entry) != CURLE_OK || !entry || !*entry) return false;
  const std::string home = entry;
  auto replies = quoted_exchange(s, {"CWD " + path, "CWD " + home}, true);
  const std::vector<FtpReply>& all = s.replies.all();
  return replies && all.size() >= 2 && all[all.size() - 2].code == 250;
}

std::expected<ServerListing, std::string> list_folder_lines(State& s, const std::string& path);

// A listing the server gave instead of the folder's content is the
// folder's error, never content: a copy of the folder inside itself would
// be downloaded, and removed, without end.
std::expected<ServerListing, std::string> list_folder(State& s, const std::string& path) {
  auto listing = list_folder_lines(s, path);
  if (!listing || !names_only_itself(*listing, path)) return listing;
  // Where "LIST -a" is in use a real listing has its "." row; elsewhere
  // the folder must at least let us in.
  if (s.lists_all == true || !enterable(s, path)) return std::unexpected(listing_refused_text(path));
  return listing;
}

// Some servers (vsftpd) leave names that start with '.' out of a plain
// LIST: a folder would download without them and seem empty to a removal.
// "LIST -a" is used once the first listing shows the server takes it as ls
// does (a row for "." and every name of the plain listing); others read
// "-a" as a path, and keep the plain LIST.
std::expected<ServerListing, std::string> list_folder_lines(State& s, const std::string& path) {
  if (auto refused = ftp_command_text_refused(path)) return std::unexpected(*refused);
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  if (s.lists_all != false) {
    auto all = list_text(s, path, true);
    if (s.lists_all == true) {
      if (!all) return std::unexpected(all.error());
      return ftp_parse_listing(*all, now);
    }
    if (all && ftp_listing_names_itself(*all, now)) {
      auto plain = list_text(s, path, false);
      if (!plain) return std::unexpected(plain.error());
      ServerListing every = ftp_parse_listing(*all, now), shown = ftp_parse_listing(*plain, now);
      s.lists_all = holds_every_name(every, shown);
      return *s.lists_all ? std::move(every) : std::move(shown);
    }
    // An empty answer tells nothing (vsftpd lists a missing folder so), nor
    // does a folder's own line (vsftpd's answer for one it may not read).
    if (!all || (!all->empty() && !names_only_itself(ftp_parse_listing(*all, now), path))) s.lists_all = false;
  }
  auto plain = list_text(s, path, false);
  if (!plain) return std::unexpected(plain.error());
  return ftp_parse_listing(*plain, now);
}

// What a link of a listing points to, asked on the control connection: a
// folder when CWD into it succeeds (the folder the session started in is
// entered again at once), else a file of the size SIZE gives. A link that
// leads nowhere, or a server that answers neither, keeps the line's own
// (a file of the link's size), as a local link that leads nowhere lists.
// Each link costs three commands in turn, on the interface thread for a
// tab: past kMaxFollowedLinks in one folder, links keep their own lines.
constexpr size_t kMaxFollowedLinks = 256;

void follow_links(State& s, const std::string& folder, ServerListing& listing) {
  char* entry = nullptr;
  if (curl_easy_getinfo(s.easy.get(), CURLINFO_FTP_ENTRY_PATH, &entry) != CURLE_OK || !entry || !*entry) return;
  const std::string home = entry;
  size_t followed = 0;
  for (RemoteEntry& e : listing.entries) {
    if (!e.is_link) continue;
    if (followed++ == kMaxFollowedLinks) return;
    const std::string path = child_server_path(folder, e.name);
    // SIZE is refused in ASCII mode by some servers (vsftpd); the listing left it there.
    std::vector<std::string> commands{"*CWD " + path, "CWD " + home, "*SIZE " + path};
    if (followed == 1) commands.insert(commands.begin(), "TYPE I");
    bool sendable = true;
    for (const std::string& c : commands) sendable = sendable && !ftp_command_text_refused(c);
    if (!sendable) continue;
    curl::HeaderList quote;
    for (const std::string& c : commands) quote.add(c);
    prepare(s, s.base_url, true);
    curl_easy_setopt(s.easy.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(s.easy.get(), CURLOPT_QUOTE, quote.get());
    const CURLcode rc = s.easy.perform();
    const std::vector<FtpReply>& replies = s.replies.all();
    if (rc != CURLE_OK || replies.size() < commands.size()) return;  // the session is no longer where it was
    const FtpReply* cwd = &replies[replies.size() - 3];
    const FtpReply* size = &replies[replies.size() - 1];
    if (cwd->code == 250) {
      e.is_dir = true;
      e.size = 0;
    } else if (size->code == 213) {
      const std::string_view text = std::string_view(size->text).substr(std::min<size_t>(4, size->text.size()));
      uint64_t bytes = 0;
      if (auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bytes); ec == std::errc()) e.size = bytes;
    }
  }
}

// The reply to one command whatever its code ('*': libcurl goes on when the
// server refuses it).
std::expected<FtpReply, std::string> reply_to(State& s, const std::string& command) {
  return quoted_exchange(s, {command}, true);
}

// Whether the server has an entry of this name: MLST, or, on a server
// without it, the folder's listing.
std::expected<bool, std::string> name_taken(State& s, const std::string& path) {
  auto reply = reply_to(s, "MLST " + path);
  if (!reply) return std::unexpected(reply.error());
  if (reply->code == 250) return true;
  if (reply->code == 550) return false;
  if (reply->code < 500 || reply->code > 504)
    return std::unexpected(curl::redact(ftp_invalid_response_text(*reply), s.password));
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto listing = list_folder(s, folder);
  if (!listing) return std::unexpected(listing.error());
  return std::any_of(listing->entries.begin(), listing->entries.end(),
                     [&](const RemoteEntry& e) { return e.name == name; });
}

struct DownloadSink {
  TransferMeter& meter;
  PartialFile& file;
  std::string local_error;
  uint64_t written = 0;
};

size_t on_download_data(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<DownloadSink*>(user);
  const size_t n = size * count;
  if (!sink->meter.admit()) return 0;
  sink->meter.count(n);
  if (auto written = sink->file.write(data, n); !written) {
    sink->local_error = written.error();
    return 0;
  }
  sink->written += n;
  return n;
}

// What a server that closed the connections of a transfer leaves: the data
// cut short, or a refusal of the transfer at its end (vsftpd's 421, 426).
bool dropped_during_transfer(CURLcode rc) {
  return curl::Easy::connection_dropped(rc) || rc == CURLE_FTP_COULDNT_RETR_FILE;
}

TransferResult transfer_outcome(State& s, CURLcode rc, const TransferMeter& meter, const std::string& local_error) {
  if (meter.cancelled()) return transfer::Cancelled{};
  if (rc == CURLE_OK) return transfer::Done{};
  if (!local_error.empty()) return transfer::Failed{kFtpConnectionPrefix + local_error, true};
  return transfer::Failed{failure_text(s, rc, false)};
}

constexpr int kMaxTreeDepth = 256;

}  // namespace

std::expected<std::unique_ptr<FtpBackend>, std::string> ftp_connect(const RemoteConnection& connection,
                                                                    const RemoteTimeouts& timeouts) {
  if (!curl::host_fits_url(connection.host))
    return std::unexpected(std::string(tr("Invalid host name", "Nom d'hote invalide")));
  for (const std::string* text : {&connection.username, &connection.password})
    if (auto refused = ftp_command_text_refused(*text)) return std::unexpected(*refused);
  auto state = std::make_unique<State>();
  if (!state->easy.valid()) return std::unexpected(std::string(kFtpConnectionPrefix) + "libcurl could not start");
  state->base_url = fmt::format("ftp://{}:{}/", curl::url_host(connection.host), connection.port);
  state->username = connection.username;
  state->password = connection.password;
  // A request without a transfer: greeting, USER, PASS; the login stays open.
  // The connect time-out bounds the login; the read time-out starts after it.
  state->timeouts = timeouts;
  state->timeouts.read = std::max(timeouts.read, timeouts.connect);
  prepare(*state, state->base_url, true);
  curl_easy_setopt(state->easy.get(), CURLOPT_NOBODY, 1L);
  CURLcode rc = state->easy.perform();
  if (rc != CURLE_OK) return std::unexpected(failure_text(*state, rc, true));
  state->timeouts = timeouts;
  return std::unique_ptr<FtpBackend>(new FtpBackend(std::move(state)));
}

FtpBackend::FtpBackend(std::unique_ptr<State> state) : state_(std::move(state)) {}
FtpBackend::~FtpBackend() = default;

std::expected<std::vector<RemoteEntry>, std::string> FtpBackend::list(const std::string& path) {
  auto listing = list_folder(*state_, path);
  if (!listing) return std::unexpected(listing.error());
  follow_links(*state_, path, *listing);
  return std::move(listing->entries);
}

std::expected<void, std::string> FtpBackend::make_dir(const std::string& path) {
  auto made = run_commands(*state_, {"MKD " + path}, {257, 200});
  if (!made) {
    if (auto taken = name_taken(*state_, path); taken && *taken) return std::unexpected(name_taken_text(path));
  }
  return made;
}

std::expected<void, std::string> FtpBackend::remove_file(const std::string& path) {
  return run_commands(*state_, {"DELE " + path}, {250, 200});
}

std::expected<void, std::string> FtpBackend::remove_dir(const std::string& path) {
  return run_commands(*state_, {"RMD " + path}, {250, 200});
}

std::expected<void, std::string> FtpBackend::rename(const std::string& from, const std::string& to) {
  // RNTO replaces an existing entry on most servers: the name is asked for
  // just before, whatever the listing showed.
  if (from != to) {
    auto taken = name_taken(*state_, to);
    if (!taken) return std::unexpected(taken.error());
    if (*taken) return std::unexpected(name_taken_text(to));
  }
  return run_commands(*state_, {"RNFR " + from, "RNTO " + to}, {250, 200});
}

TransferResult FtpBackend::download(const std::string& source, const fs::path& destination, const ByteCounter& bytes,
                                    const SharedJobControl& control) {
  State& s = *state_;
  if (auto refused = file_path_refused(source)) return transfer::Failed{*refused};
  auto partial = PartialFile::create(destination);
  if (!partial) return transfer::Failed{partial.error(), true};
  TransferMeter meter(bytes, control, std::make_shared<std::atomic<bool>>(false));
  DownloadSink sink{meter, *partial, {}};
  // A server may drop the connections of a download left idle by a long
  // pause: it then goes on where it stopped (REST), on a new login.
  constexpr int kMaxResumes = 8;
  CURLcode rc = CURLE_OK;
  for (int resumes = 0;; ++resumes) {
    const auto held_before = meter.held();
    prepare(s, path_url(s, source), false);
    // Straight to RETR: no SIZE first (a server without SIZE still serves
    // the file). Going on needs libcurl's way, which sends REST.
    if (sink.written == 0) curl_easy_setopt(s.easy.get(), CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    else curl_easy_setopt(s.easy.get(), CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(sink.written));
    curl_easy_setopt(s.easy.get(), CURLOPT_WRITEFUNCTION, on_download_data);
    curl_easy_setopt(s.easy.get(), CURLOPT_WRITEDATA, &sink);
    s.easy.watch(&meter);
    rc = s.easy.perform();
    const bool resume = rc != CURLE_OK && !meter.cancelled() && sink.local_error.empty() && sink.written > 0 &&
                        dropped_during_transfer(rc) && meter.held() - held_before >= std::chrono::milliseconds(100) &&
                        resumes < kMaxResumes;
    if (!resume) break;
    s.easy.cut_kept_connection();  // the server has closed it: a new login
  }
  TransferResult outcome = transfer_outcome(s, rc, meter, sink.local_error);
  if (!std::holds_alternative<transfer::Done>(outcome)) return outcome;
  if (auto committed = partial->commit(); !committed) return transfer::Failed{committed.error(), true};
  return outcome;
}

namespace {

// STOR of the local file at `path`; `sent` tells whether the server was asked.
TransferResult store(State& s, const fs::path& source, const std::string& path, const ByteCounter& bytes,
                     const SharedJobControl& control, bool& sent) {
  auto file = LocalFileSource::open(source);
  if (!file) return transfer::Failed{file.error(), true};
  const uint64_t size = (*file)->size();
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  CancellableReader reader(std::move(*file), bytes, control, cancelled);
  TransferMeter watch(nullptr, control, cancelled);
  curl::UploadSource from{reader, cancelled, {}};
  prepare(s, path_url(s, path), false);
  curl_easy_setopt(s.easy.get(), CURLOPT_UPLOAD, 1L);
  s.easy.upload_size(size);
  curl_easy_setopt(s.easy.get(), CURLOPT_READFUNCTION, curl::read_upload_source);
  curl_easy_setopt(s.easy.get(), CURLOPT_READDATA, &from);
  s.easy.watch(&watch);
  sent = true;
  CURLcode rc = s.easy.perform();
  return transfer_outcome(s, rc, watch, from.local_error);
}

// The complete upload at `temp` takes the destination's name. RNTO replaces
// on most servers; where it refuses a taken name, the old file goes only
// now that the new one is whole.
Status put_in_place(State& s, const std::string& temp, const std::string& destination) {
  auto renamed = run_commands(s, {"RNFR " + temp, "RNTO " + destination}, {250, 200});
  if (renamed) return renamed;
  auto taken = name_taken(s, destination);
  if (!taken || !*taken) return renamed;
  if (auto removed = run_commands(s, {"DELE " + destination}, {250, 200}); !removed) return removed;
  return run_commands(s, {"RNFR " + temp, "RNTO " + destination}, {250, 200});
}

}  // namespace

TransferResult FtpBackend::upload(const fs::path& source, const std::string& destination, const ByteCounter& bytes,
                                  const SharedJobControl& control) {
  State& s = *state_;
  if (auto refused = file_path_refused(destination)) return transfer::Failed{*refused};
  const std::string temp = upload_temp_path(destination);
  bool sent = false;
  TransferResult written = store(s, source, temp, bytes, control, sent);
  if (std::holds_alternative<transfer::Done>(written)) {
    auto placed = put_in_place(s, temp, destination);
    if (placed) return written;
    written = transfer::Failed{upload_not_placed_text(destination, placed.error())};
  }
  // Nothing of a failed upload stays behind where the server still answers.
  if (sent) (void)run_commands(s, {"DELE " + temp}, {250, 200});
  return written;
}

namespace {

// Whether the parent folder lists `path` as a link (its own line, not followed).
bool listed_as_link(State& s, std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 >= path.size()) return false;
  auto parent = list_folder(s, slash == 0 ? std::string("/") : path.substr(0, slash));
  if (!parent) return false;
  const std::string name = path.substr(slash + 1);
  return std::any_of(parent->entries.begin(), parent->entries.end(),
                     [&](const RemoteEntry& e) { return e.name == name && e.is_link; });
}

// A link is removed itself (DELE), never walked into: the walk below lists
// lines as they are, where a link is a file, and a link given as a folder
// (a listing shows it as its folder) is asked about first.
Status remove_tree(FtpBackend& backend, State& s, const std::string& path, bool is_dir, int depth) {
  if (!is_dir) return backend.remove_file(path);
  if (depth == 0 && listed_as_link(s, path)) {
    std::string link = path;
    while (link.size() > 1 && link.back() == '/') link.pop_back();
    return backend.remove_file(link);
  }
  if (depth > kMaxTreeDepth) return std::unexpected(tree_too_deep_text(path));
  auto listing = list_folder(s, path);
  if (!listing) return std::unexpected(listing.error());
  if (!listing->refused.empty()) return std::unexpected(unsafe_name_text(path, listing->refused.front()));
  for (const RemoteEntry& entry : listing->entries) {
    if (auto removed = remove_tree(backend, s, child_server_path(path, entry.name), entry.is_dir, depth + 1);
        !removed)
      return removed;
  }
  return backend.remove_dir(path);
}

}  // namespace

std::expected<void, std::string> FtpBackend::remove_recursive(const std::string& path, bool is_dir) {
  return remove_tree(*this, *state_, path, is_dir, 0);
}

}  // namespace quillmoor
