#include "remote/webdav_backend.h"

#include <cerrno>
#include <optional>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "remote/curl_easy.h"
#include "remote/http_status.h"
#include "remote/local_file.h"
#include "remote/remote_names.h"
#include "remote/webdav_multistatus.h"
#include "text/lang.h"

namespace quillmoor {

struct WebDavBackend::State {
  curl::Easy easy;
  const char* protocol = "https";
  std::string ca_file;  // empty: the system's store
  std::string base_url;  // scheme://host:port, no trailing '/'
  std::string password;  // kept to keep it out of error texts
  std::string authorization;
  RemoteTimeouts timeouts;
};

namespace {

using State = WebDavBackend::State;
using Status = std::expected<void, std::string>;

constexpr std::string_view kPropfindBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<d:propfind xmlns:d=\"DAV:\">\n"
    "  <d:prop>\n"
    "    <d:displayname/>\n"
    "    <d:getcontentlength/>\n"
    "    <d:getlastmodified/>\n"
    "    <d:resourcetype/>\n"
    "  </d:prop>\n"
    "</d:propfind>";
static_assert(kPropfindBody.size() == 197);

std::string basic_authorization(const std::string& username, const std::string& password) {
  const std::string pair = username + ":" + password;
  std::string encoded(4 * ((pair.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                reinterpret_cast<const unsigned char*>(pair.data()), static_cast<int>(pair.size()));
  encoded.resize(static_cast<size_t>(n));
  return "Authorization: Basic " + encoded;
}

// What every request carries: the credentials, and no 100-continue wait
// before an upload.
void prepare(State& s, const std::string& url, const char* method, curl::HeaderList& headers, bool request_bound) {
  s.easy.reset(s.timeouts, s.protocol);
  CURL* h = s.easy.get();
  if (!s.ca_file.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, s.ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  if (method) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method);
  headers.add(s.authorization);
  headers.add("Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (request_bound) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(s.timeouts.request.count()));
}

std::string client_failure(State& s, CURLcode rc, bool request_bound) {
  std::string text = s.easy.timeout_text(rc, request_bound).value_or(s.easy.error_text(rc));
  return curl::redact(std::move(text), s.password);
}

bool success(long code) { return code >= 200 && code <= 299; }

// What a request counts as its success. A redirect is never followed (it
// could send the credentials elsewhere) and never taken for an answer: a
// server that moves a folder's address fails the step with its status.
enum class Expect {
  MultiStatus,  // PROPFIND: only a 207 carries the listing
  Done,         // MKCOL, DELETE, MOVE, PUT: a 2xx; a 207 names members that failed
};

bool accepted(long code, Expect expect) {
  if (expect == Expect::MultiStatus) return code == 207;
  return success(code) && code != 207;
}

// A GET's body is the file only with a 200 (203: the same body, through a proxy).
bool file_body(long code) { return code == 200 || code == 203; }

std::string too_large_text(uint64_t limit) {
  return fmt::format("{} {} MiB", tr("The server's answer is too large: more than", "La reponse du serveur est trop grande : plus de"),
                     limit >> 20);
}

// A folder's address ends with '/': servers that redirect the other form
// (Apache) would otherwise answer every request about it with a 301.
std::string collection_path(const std::string& path) { return path.ends_with('/') ? path : path + "/"; }

// The status of a refused request; a redirect also says where to, which
// the user may want to connect to instead.
std::string status_text(State& s, long code) {
  std::string text = http_status_text(code);
  char* target = nullptr;
  if (code >= 300 && code <= 399 && curl_easy_getinfo(s.easy.get(), CURLINFO_REDIRECT_URL, &target) == CURLE_OK &&
      target && *target)
    text += fmt::format(" ({} {})", tr("the server sends it to", "le serveur le renvoie vers"),
                        curl::redact(target, s.password));
  return text;
}

std::string refusal_text(State& s, long code, Expect expect, const std::string& body) {
  if (expect == Expect::Done && code == 207) return multistatus_failure_text(body);
  return status_text(s, code);
}

// A request without a transfer; its answer is read into memory (bounded).
std::expected<std::string, std::string> simple_request(State& s, const std::string& path, const char* method,
                                                      curl::HeaderList& headers, Expect expect,
                                                      std::string_view body = {}) {
  curl::BoundedBody sink{{}, s.timeouts.listing_max_bytes};
  prepare(s, webdav_url(s.base_url, path), method, headers, true);
  CURL* h = s.easy.get();
  if (!body.empty()) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl::write_into(h, sink);
  CURLcode rc = s.easy.perform();
  const long code = s.easy.response_code();
  if (code != 0 && !accepted(code, expect) && (rc == CURLE_OK || sink.too_large))
    return std::unexpected(refusal_text(s, code, expect, sink.text));
  if (sink.too_large) return std::unexpected(too_large_text(sink.limit));
  if (rc != CURLE_OK) return std::unexpected(client_failure(s, rc, true));
  if (!accepted(code, expect)) return std::unexpected(refusal_text(s, code, expect, sink.text));
  return std::move(sink.text);
}

std::expected<std::string, std::string> propfind(State& s, const std::string& path, const char* depth) {
  curl::HeaderList headers;
  headers.add(std::string("Depth: ") + depth);
  headers.add("Content-Type: application/xml");
  return simple_request(s, path, "PROPFIND", headers, Expect::MultiStatus, kPropfindBody);
}

std::expected<ServerListing, std::string> list_folder(State& s, const std::string& path) {
  auto body = propfind(s, collection_path(path), "1");
  if (!body) return std::unexpected(body.error());
  return parse_multistatus(*body, path);
}

// Asked at the folder's address: a file answers there with a refusal (or,
// on some servers, as the file), a collection as a collection.
bool is_collection(State& s, const std::string& path) {
  auto body = propfind(s, collection_path(path), "0");
  if (!body) return false;
  auto collection = multistatus_first_is_collection(*body);
  return collection && *collection;
}

Status no_body_request(State& s, const std::string& path, const char* method, curl::HeaderList& headers) {
  auto answer = simple_request(s, path, method, headers, Expect::Done);
  if (!answer) return std::unexpected(answer.error());
  return {};
}

// The body of a refused request is read (to keep the connection) but never
// written anywhere; a server that will not stop sending it is cut off.
constexpr uint64_t kRefusedBodyLimit = 1 << 20;

struct GetSink {
  State& s;
  const fs::path& destination;
  TransferMeter& meter;
  std::optional<PartialFile> file;
  std::string local_error;
  uint64_t refused_bytes = 0;
  uint64_t written = 0;  // bytes in the file so far
  // A request that continues at `written`: a 206 sends the rest; a server
  // that ignores the range sends the whole file again, and the bytes
  // already written are passed over.
  bool resumed = false;
  uint64_t skip = 0;
};

bool sink_takes(const GetSink& sink, long code) { return file_body(code) || (sink.resumed && code == 206); }

size_t on_get_data(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<GetSink*>(user);
  const size_t n = size * count;
  // The status is known before the first byte of the body: a refused GET
  // never creates or touches a local file.
  const long code = sink->s.easy.response_code();
  if (!sink_takes(*sink, code)) {
    sink->refused_bytes += n;
    return sink->refused_bytes > kRefusedBodyLimit ? 0 : n;
  }
  if (!sink->meter.admit()) return 0;
  size_t from = 0;
  if (sink->resumed && code != 206 && sink->skip > 0) {
    from = static_cast<size_t>(std::min<uint64_t>(sink->skip, n));
    sink->skip -= from;
    if (from == n) return n;
  }
  sink->meter.count(n - from);
  if (!sink->file) {
    auto created = PartialFile::create(sink->destination);
    if (!created) {
      sink->local_error = created.error();
      return 0;
    }
    sink->file.emplace(std::move(*created));
  }
  if (auto written = sink->file->write(data + from, n - from); !written) {
    sink->local_error = written.error();
    return 0;
  }
  sink->written += n - from;
  return n;
}

size_t on_ignored_body(char*, size_t size, size_t count, void* user) {
  auto* seen = static_cast<uint64_t*>(user);
  *seen += size * count;
  return *seen > kRefusedBodyLimit ? 0 : size * count;
}

}  // namespace

std::string webdav_url(std::string_view base_url, std::string_view remote_path) {
  std::string url(base_url);
  size_t start = 0;
  for (;;) {
    const size_t slash = remote_path.find('/', start);
    url += curl::percent_encode(remote_path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    url += '/';
    start = slash + 1;
  }
  return url;
}

std::expected<std::unique_ptr<WebDavBackend>, std::string> webdav_connect(const RemoteConnection& connection,
                                                                          const RemoteTimeouts& timeouts,
                                                                          const std::filesystem::path& ca_file) {
  if (!curl::host_fits_url(connection.host))
    return std::unexpected(std::string(tr("Invalid host name", "Nom d'hote invalide")));
  auto state = std::make_unique<State>();
  if (!state->easy.valid()) return std::unexpected(std::string("libcurl could not start"));
  state->protocol = connection.insecure_http ? "http" : "https";
  state->base_url = fmt::format("{}://{}:{}", state->protocol, curl::url_host(connection.host), connection.port);
  state->password = connection.password;
  state->authorization = basic_authorization(connection.username, connection.password);
  state->timeouts = timeouts;
  state->ca_file = ca_file.string();
  if (auto test = list_folder(*state, connection.root_path); !test) return std::unexpected(test.error());
  return std::unique_ptr<WebDavBackend>(new WebDavBackend(std::move(state)));
}

WebDavBackend::WebDavBackend(std::unique_ptr<State> state) : state_(std::move(state)) {}
WebDavBackend::~WebDavBackend() = default;

const std::string& WebDavBackend::base_url() const { return state_->base_url; }

std::expected<std::vector<RemoteEntry>, std::string> WebDavBackend::list(const std::string& path) {
  auto listing = list_folder(*state_, path);
  if (!listing) return std::unexpected(listing.error());
  return std::move(listing->entries);
}

std::expected<void, std::string> WebDavBackend::make_dir(const std::string& path) {
  curl::HeaderList headers;
  auto made = no_body_request(*state_, collection_path(path), "MKCOL", headers);
  // A taken name is refused as "405 Method Not Allowed": the name says why.
  if (!made && made.error() == http_status_text(405)) {
    curl::HeaderList ask;
    ask.add("Depth: 0");
    ask.add("Content-Type: application/xml");
    if (simple_request(*state_, collection_path(path), "PROPFIND", ask, Expect::MultiStatus, kPropfindBody))
      return std::unexpected(name_taken_text(path));
  }
  return made;
}

std::expected<void, std::string> WebDavBackend::remove_file(const std::string& path) {
  curl::HeaderList headers;
  return no_body_request(*state_, path, "DELETE", headers);
}

std::expected<void, std::string> WebDavBackend::remove_dir(const std::string& path) {
  curl::HeaderList headers;
  return no_body_request(*state_, collection_path(path), "DELETE", headers);
}

std::expected<void, std::string> WebDavBackend::rename(const std::string& from, const std::string& to) {
  const bool folder = is_collection(*state_, from);
  curl::HeaderList headers;
  headers.add("Destination: " + webdav_url(state_->base_url, folder ? collection_path(to) : to));
  // The server refuses a taken name (412) instead of replacing it, whatever
  // appeared there since the folder was listed.
  headers.add("Overwrite: F");
  auto moved = simple_request(*state_, folder ? collection_path(from) : from, "MOVE", headers, Expect::Done);
  if (!moved && moved.error() == http_status_text(412)) return std::unexpected(name_taken_text(to));
  if (!moved) return std::unexpected(moved.error());
  return {};
}

TransferResult WebDavBackend::download(const std::string& source, const fs::path& destination,
                                       const ByteCounter& bytes, const SharedJobControl& control) {
  State& s = *state_;
  TransferMeter meter(bytes, control, std::make_shared<std::atomic<bool>>(false));
  GetSink sink{s, destination, meter, std::nullopt, {}, 0};
  // A server may drop a connection left idle by a long pause: the download
  // then goes on where it stopped, on a new connection.
  constexpr int kMaxResumes = 8;
  CURLcode rc = CURLE_OK;
  for (int resumes = 0;; ++resumes) {
    const auto held_before = meter.held();
    curl::HeaderList headers;
    sink.resumed = sink.written > 0;
    sink.skip = sink.written;
    sink.refused_bytes = 0;
    if (sink.resumed) headers.add(fmt::format("Range: bytes={}-", sink.written));
    prepare(s, webdav_url(s.base_url, source), nullptr, headers, false);
    curl_easy_setopt(s.easy.get(), CURLOPT_WRITEFUNCTION, on_get_data);
    curl_easy_setopt(s.easy.get(), CURLOPT_WRITEDATA, &sink);
    s.easy.watch(&meter);
    rc = s.easy.perform();
    if (meter.cancelled()) return transfer::Cancelled{};
    const bool resume = rc != CURLE_OK && sink.local_error.empty() && sink.refused_bytes == 0 && sink.written > 0 &&
                        curl::Easy::connection_dropped(rc) && meter.held() - held_before >= std::chrono::milliseconds(100) &&
                        resumes < kMaxResumes;
    if (!resume) break;
    s.easy.cut_kept_connection();
  }
  const long code = s.easy.response_code();
  if (rc != CURLE_OK) {
    if (!sink.local_error.empty()) return transfer::Failed{sink.local_error, true};
    if (sink.refused_bytes > 0 && !sink_takes(sink, code)) return transfer::Failed{status_text(s, code)};
    return transfer::Failed{client_failure(s, rc, false)};
  }
  if (!sink_takes(sink, code)) return transfer::Failed{status_text(s, code)};
  if (sink.resumed && code != 206 && sink.skip > 0)  // the whole file again, and shorter than before
    return transfer::Failed{client_failure(s, CURLE_PARTIAL_FILE, false)};
  if (!sink.file) {  // an empty file
    auto created = PartialFile::create(destination);
    if (!created) return transfer::Failed{created.error(), true};
    sink.file.emplace(std::move(*created));
  }
  if (auto committed = sink.file->commit(); !committed) return transfer::Failed{committed.error(), true};
  return transfer::Done{};
}

namespace {

// The local file as an upload sends it, counted into the job's counter only
// past the furthest point an earlier attempt reached: an upload sent again
// from its start shows no more progress than the file holds.
class CountedPastMark : public ByteSource {
 public:
  CountedPastMark(std::unique_ptr<ByteSource> inner, ByteCounter bytes, uint64_t& mark)
      : inner_(std::move(inner)), bytes_(std::move(bytes)), mark_(mark) {}
  std::expected<size_t, std::string> read(std::span<char> buffer) override {
    auto n = inner_->read(buffer);
    if (!n) return n;
    at_ += *n;
    if (at_ > mark_) {
      if (bytes_) bytes_->fetch_add(at_ - mark_);
      mark_ = at_;
    }
    return n;
  }

 private:
  std::unique_ptr<ByteSource> inner_;
  ByteCounter bytes_;
  uint64_t& mark_;
  uint64_t at_ = 0;
};

struct PutAttempt {
  bool sent = false;     // the server was asked
  bool again = false;    // dropped while the job was paused: worth sending again
  uint64_t mark = 0;     // bytes counted so far
};

// PUT of the local file at `path`.
TransferResult put_file(State& s, const fs::path& source, const std::string& path, const ByteCounter& bytes,
                        const SharedJobControl& control, PutAttempt& attempt) {
  attempt.again = false;
  auto file = LocalFileSource::open(source);
  if (!file) return transfer::Failed{file.error(), true};
  const uint64_t size = (*file)->size();
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  CancellableReader reader(std::make_unique<CountedPastMark>(std::move(*file), bytes, attempt.mark), nullptr,
                           control, cancelled);
  TransferMeter watch(nullptr, control, cancelled);
  curl::UploadSource from{reader, cancelled, {}};
  uint64_t answer_bytes = 0;
  curl::HeaderList headers;
  prepare(s, webdav_url(s.base_url, path), nullptr, headers, false);
  CURL* h = s.easy.get();
  attempt.sent = true;
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  s.easy.upload_size(size);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, curl::read_upload_source);
  curl_easy_setopt(h, CURLOPT_READDATA, &from);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_ignored_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer_bytes);
  s.easy.watch(&watch);
  CURLcode rc = s.easy.perform();
  if (cancelled->load()) return transfer::Cancelled{};
  const long code = s.easy.response_code();
  // A server that stopped waiting for the body of a paused upload (408, or
  // a dropped connection).
  attempt.again = from.local_error.empty() && (code == 408 || (rc != CURLE_OK && curl::Easy::connection_dropped(rc))) &&
                  reader.held() + watch.held() >= std::chrono::milliseconds(100);
  if (rc != CURLE_OK) {
    if (!from.local_error.empty()) return transfer::Failed{from.local_error, true};
    if (answer_bytes > 0 && !accepted(code, Expect::Done)) return transfer::Failed{status_text(s, code)};
    return transfer::Failed{client_failure(s, rc, false)};
  }
  if (!accepted(code, Expect::Done)) return transfer::Failed{status_text(s, code)};
  return transfer::Done{};
}

Status move_file(State& s, const std::string& from, const std::string& to, bool overwrite) {
  curl::HeaderList headers;
  headers.add("Destination: " + webdav_url(s.base_url, to));
  headers.add(overwrite ? "Overwrite: T" : "Overwrite: F");
  auto moved = simple_request(s, from, "MOVE", headers, Expect::Done);
  if (!moved) return std::unexpected(moved.error());
  return {};
}

// The complete upload at `temp` takes the destination's name: one MOVE that
// replaces, or, on a server that will not replace, the old file removed
// only now that the new one is whole.
Status put_in_place(State& s, const std::string& temp, const std::string& destination) {
  auto moved = move_file(s, temp, destination, true);
  if (moved || moved.error() != http_status_text(412)) return moved;
  curl::HeaderList headers;
  if (auto removed = no_body_request(s, destination, "DELETE", headers); !removed) return removed;
  return move_file(s, temp, destination, false);
}

}  // namespace

TransferResult WebDavBackend::upload(const fs::path& source, const std::string& destination,
                                     const ByteCounter& bytes, const SharedJobControl& control) {
  State& s = *state_;
  const std::string temp = upload_temp_path(destination);
  // There is no going on with a PUT: one the server gave up on during a
  // pause is sent again whole.
  constexpr int kMaxAttempts = 8;
  PutAttempt attempt;
  TransferResult written = put_file(s, source, temp, bytes, control, attempt);
  for (int tries = 1; attempt.again && tries < kMaxAttempts; ++tries) {
    s.easy.cut_kept_connection();
    written = put_file(s, source, temp, bytes, control, attempt);
  }
  if (std::holds_alternative<transfer::Done>(written)) {
    auto placed = put_in_place(s, temp, destination);
    if (placed) return written;
    written = transfer::Failed{upload_not_placed_text(destination, placed.error())};
  }
  // Nothing of a failed upload stays behind where the server still answers.
  if (attempt.sent) {
    curl::HeaderList headers;
    (void)no_body_request(s, temp, "DELETE", headers);
  }
  return written;
}

std::expected<void, std::string> WebDavBackend::remove_recursive(const std::string& path, bool is_dir) {
  return is_dir ? remove_dir(path) : remove_file(path);
}

}  // namespace quillmoor
