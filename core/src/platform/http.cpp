// HTTP client on libcurl: the shared connection pool, the request as it goes on the wire, one
// exchange in its phases and the redirect walk. Each answer is gathered by http_answer.
#include "platform/http.hpp"

#include "platform/http_answer.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <cassert>
#include <cstdlib>
#include <mutex>

namespace vellix_core::platform {

namespace {

// Tests explicit ranges rather than isalnum, which depends on the locale and is undefined for
// negative char values.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A colon, a space or a control character fails here, so a name cannot end early and spill into
// the value when exchange() joins the two with ": ".
bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

// CR or LF would let a value start a header or a request of its own.
bool valid_header_value(std::string_view value) {
  // The length 3 is spelled out because a view built from the bare literal would stop before the
  // NUL. NUL has to be refused as well: lines go to curl as C strings, which would cut the value
  // short there.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool has_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (iequals_ascii(h.first, name)) return true;
  }
  return false;
}

const std::string* find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (iequals_ascii(h.first, name)) return &h.second;
  }
  return nullptr;
}

void remove_header(HttpHeaders& headers, std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return iequals_ascii(h.first, name); });
}

const char* method_text(HttpMethod method) {
  switch (method) {
    case HttpMethod::Get: return "GET";
    case HttpMethod::Post: return "POST";
    case HttpMethod::Put: return "PUT";
    case HttpMethod::Delete: return "DELETE";
  }
  // Reached only by a value outside the enumerators. With no default label in the switch,
  // compilers can warn when a new method is added but not handled.
  return "GET";
}

// Other 3xx statuses, such as 300 and 304, are not followed; send() returns them as ordinary
// answers.
bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "scheme://host:port" with the port spelled out, or nothing when the address does not parse.
std::optional<std::string> origin_of(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return std::nullopt;
  std::optional<std::string> origin;
  // Flags 0 means no scheme is guessed, so an address without one yields no origin.
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      origin = fmt::format("{}://{}:{}", scheme, host, port);
      for (char& c : *origin) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
    }
    // The strings belong to the caller after curl_url_get. Any that was never fetched is still
    // null, which curl_free accepts.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(parsed);
  return origin;
}

// curl wants its process-wide set-up done once before any handle exists.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One mutex per kind of shared data, so DNS look-ups do not wait for the connection cache.
struct ShareLocks {
  // Indexed directly by curl_lock_data, hence the size CURL_LOCK_DATA_LAST.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes;
};

// The access mode is ignored: a request for shared access takes the mutex exclusively too, so
// unlock_share needs no record of which kind was taken.
void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<ShareLocks*>(user)->mutexes[static_cast<std::size_t>(data)].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<ShareLocks*>(user)->mutexes[static_cast<std::size_t>(data)].unlock();
}

// curl's callbacks, handing each line and body piece to the exchange's collector.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t length = size * count;
  static_cast<AnswerCollector*>(user)->header_line(std::string_view(data, length));
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t length = size * count;
  // anything but `length` makes curl stop with a write error
  return static_cast<AnswerCollector*>(user)->body_bytes(std::string_view(data, length)) ? length : 0;
}

// What a failed transfer means for the caller: a platform it cannot reach, one that went
// quiet, or a link that broke mid-answer.
Error::Cause transport_cause(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CIPHER:
      return Error::Cause::unreachable;
    case CURLE_OPERATION_TIMEDOUT:
      return Error::Cause::timed_out;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return Error::Cause::disconnected;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_TOO_MANY_REDIRECTS:
      return Error::Cause::malformed;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Error::Cause::configuration;
    default:
      return Error::Cause::io;
  }
}

struct HopResult {
  bool answered = false;
  std::string description;  // when not answered
  Error::Cause cause = Error::Cause::io;  // when not answered
  HttpResponse response;    // when answered
  std::optional<std::string> redirect_url;
};

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------

HttpOutcome HttpOutcome::answered(HttpResponse response) {
  HttpOutcome outcome;
  // Must run before the next line, which moves the response and its url away.
  outcome.url_ = redact_url_userinfo(response.url);
  outcome.response_ = std::move(response);
  return outcome;
}

HttpOutcome HttpOutcome::no_answer(std::string url, std::string description, Error::Cause cause) {
  HttpOutcome outcome;
  outcome.url_ = redact_url_userinfo(url);
  outcome.transport_description_ = std::move(description);
  outcome.transport_cause_ = cause;
  return outcome;
}

// Precondition: there was an answer. The assert checks it in debug builds only; with NDEBUG,
// calling this after no_answer() is undefined behaviour.
const HttpResponse& HttpOutcome::response() const& {
  assert(response_.has_value());
  return *response_;
}

HttpResponse&& HttpOutcome::response() && {
  assert(response_.has_value());
  return std::move(*response_);
}

// Without an answer this is the transport's own text. With one, only statuses from 400 up are
// described, so a 200 or a 304 gives an empty string.
std::string HttpOutcome::description() const {
  if (!response_) return transport_description_;
  if (response_->status < 400) return {};
  if (response_->reason.empty()) return fmt::format("HTTP status {} for URL {}", response_->status, url_);
  return fmt::format("HTTP status {} {} for URL {}", response_->status, response_->reason, url_);
}

Error HttpOutcome::error() const {
  assert(!ok());
  if (response_) return from_http_failure({response_->status, url_, response_->body});
  return from_http_failure({std::nullopt, url_, transport_description_}).with_cause(transport_cause_);
}

Result<HttpResponse> HttpOutcome::into_result() && {
  if (ok()) return std::move(*response_);
  return error();
}

std::string redact_url_userinfo(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const auto authority_start = scheme_end + 3;
  // The search for '@' must stop where the authority ends, as a path or query may hold an '@' of
  // its own.
  const auto authority_end = url.find_first_of("/?#", authority_start);
  const auto authority = url.substr(authority_start, authority_end == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : authority_end - authority_start);
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string redacted(url.substr(0, authority_start));
  redacted.append(url.substr(authority_start + at + 1));
  return redacted;
}

// ---------------------------------------------------------------------------------------------
// One exchange in phases: the header list, the transfer's set-up, sending and reading (one
// call of curl's), and taking the answer. Each phase's failure is the exchange's description.

namespace {

// CURLOPT_PREREQFUNCTION: called each time the request is about to go out.
int refuse_second_start(void* starts, char*, char*, int, int) {
  // The counter is raised first: the first start makes it 1 and passes, the second makes it 2 and
  // aborts the transfer. exchange() later reads the same counter to explain the failure.
  return ++*static_cast<int*>(starts) > 1 ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// The wire order is: Host (curl's), User-Agent, the caller's headers. curl places its own
// defaults in fixed spots, so every one the caller does not send is switched off ("Name:"),
// and an empty value is written "Name;" because "Name:" would mean removal. Nothing when
// curl could not take a line.
std::optional<HeaderList> request_header_list(const std::string& user_agent, const HttpHeaders& headers) {
  HeaderList list;
  bool list_ok = true;
  auto add_line = [&](const std::string& line) {
    // On failure curl leaves the list as it was; on success the head only changes from null.
    curl_slist* head = curl_slist_append(list.get(), line.c_str());
    if (head == nullptr) {
      list_ok = false;
    } else if (!list) {
      list.reset(head);
    }
  };
  auto add_header = [&](std::string_view name, std::string_view value) {
    add_line(value.empty() ? fmt::format("{};", name) : fmt::format("{}: {}", name, value));
  };
  if (!user_agent.empty() && !has_header(headers, "User-Agent")) add_header("User-Agent", user_agent);
  for (const auto& [name, value] : headers) add_header(name, value);
  for (const char* name : {"Accept", "Accept-Encoding", "Content-Type", "Expect"}) {
    if (!has_header(headers, name)) add_line(fmt::format("{}:", name));
  }
  if (!list_ok) return std::nullopt;
  return list;
}

// What curl's callbacks write into during one transfer; it stays in place while curl runs.
struct Transfer {
  explicit Transfer(std::size_t max_body_bytes) : answer(max_body_bytes) {}
  std::array<char, CURL_ERROR_SIZE> error_text{};
  AnswerCollector answer;
  int request_starts = 0;
};

// Why sending or reading failed. The refused second start belongs to sending, the body limit
// to reading; curl's own text says which phase it was in for the rest.
// What a failed send-and-read call comes to: its text, and its cause for the caller.
HopResult perform_failure(CURLcode rc, const Transfer& transfer, std::size_t max_body_bytes) {
  HopResult result;
  result.cause = transport_cause(rc);
  if (transfer.request_starts > 1) {
    result.cause = Error::Cause::disconnected;
    result.description =
        "Connection closed without an answer; the request was not sent again, as the server "
        "may have received it";
  } else if (transfer.answer.body_too_large()) {
    result.cause = Error::Cause::malformed;
    result.description = fmt::format("response body larger than {} bytes", max_body_bytes);
  } else if (transfer.error_text[0] != '\0') {
    result.description = std::string(trim_http_whitespace(transfer.error_text.data()));
  } else {
    result.description = curl_easy_strerror(rc);
  }
  return result;
}

HopResult no_answer(std::string description) {
  HopResult result;
  result.description = std::move(description);
  return result;
}

// The answer curl finished reading: its status, where a redirect points, what was gathered.
HopResult take_answer(CURL* easy, const std::string& url, HttpResponse&& response) {
  HopResult result;
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  char* location = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
    result.redirect_url = std::string(location);
  }
  result.answered = true;
  result.response = std::move(response);
  result.response.status = status;
  result.response.url = url;
  return result;
}

}  // namespace

struct HttpClient::Impl {
  HttpClientOptions options;
  std::optional<std::string> ca_file;
  std::optional<std::string> ca_dir;
  ShareLocks locks;
  CURLSH* share = nullptr;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    // curl may call the lock functions during this clean-up. `locks` is still alive then, since
    // members are destroyed after the destructor's body.
    if (share != nullptr) curl_share_cleanup(share);
  }

  HopResult exchange(HttpMethod method, const std::string& url, const HttpHeaders& headers,
                     const std::optional<std::string>& body) const;

  // Every option of one transfer; the first that curl refuses is the result.
  CURLcode set_up(CURL* easy, HttpMethod method, const std::string& url, const HttpHeaders& headers,
                  curl_slist* header_list, const std::optional<std::string>& body,
                  Transfer& transfer) const;
};

HopResult HttpClient::Impl::exchange(HttpMethod method, const std::string& url,
                                     const HttpHeaders& headers,
                                     const std::optional<std::string>& body) const {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return no_answer("Failed to create an HTTP transfer");

  const auto header_list = request_header_list(options.user_agent, headers);
  if (!header_list) return no_answer("Failed to build the request headers");

  Transfer transfer(options.max_body_bytes);
  if (const CURLcode rc = set_up(easy.get(), method, url, headers, header_list->get(), body, transfer);
      rc != CURLE_OK) {
    return no_answer(fmt::format("Failed to set up the HTTP request: {}", curl_easy_strerror(rc)));
  }

  // Sending and reading are one call of curl's; the collector sees the answer as it comes.
  if (const CURLcode rc = curl_easy_perform(easy.get()); rc != CURLE_OK) {
    return perform_failure(rc, transfer, options.max_body_bytes);
  }
  return take_answer(easy.get(), url, std::move(transfer.answer.response()));
}

CURLcode HttpClient::Impl::set_up(CURL* easy, HttpMethod method, const std::string& url,
                                  const HttpHeaders& headers, curl_slist* header_list,
                                  const std::optional<std::string>& body, Transfer& transfer) const {
  // An Accept-Encoding of the caller's own replaces curl's header but still switches on
  // curl's decoders; without one, curl is told "" (every decoder it has) so that a server
  // that encodes unasked is still understood. curl copies the text.
  const std::string* accept_encoding = find_header(headers, "Accept-Encoding");
  const std::string encodings = accept_encoding != nullptr ? *accept_encoding : std::string();

  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_ERRORBUFFER, transfer.error_text.data());
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_SHARE, share);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.answer_timeout.count()));
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOPROXY, "*");
  set(CURLOPT_TCP_KEEPALIVE, 1L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (ca_file) set(CURLOPT_CAINFO, ca_file->c_str());
  if (ca_dir) set(CURLOPT_CAPATH, ca_dir->c_str());
  set(CURLOPT_ACCEPT_ENCODING, encodings.c_str());
  set(CURLOPT_HTTP_CONTENT_DECODING, 1L);
  set(CURLOPT_HTTPHEADER, header_list);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, &transfer.answer);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, &transfer.answer);

  // libcurl sends a request again, on a new connection, when a reused one closes before any
  // answer. The server may well have acted on the first copy, and a POST (an order, a login)
  // must never be carried out twice: its second start is refused here.
  if (method == HttpMethod::Post) {
    set(CURLOPT_PREREQFUNCTION, &refuse_second_start);
    set(CURLOPT_PREREQDATA, &transfer.request_starts);
  }

  static const std::string kNoBody;
  const bool sends_body = body.has_value() || method == HttpMethod::Post || method == HttpMethod::Put;
  if (sends_body) {
    // Not copied by curl: the caller's body (or kNoBody) outlives the transfer.
    const std::string& text = body ? *body : kNoBody;
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text.size()));
    set(CURLOPT_POSTFIELDS, text.c_str());
    if (method != HttpMethod::Post) set(CURLOPT_CUSTOMREQUEST, method_text(method));
  } else {
    set(CURLOPT_HTTPGET, 1L);
    if (method != HttpMethod::Get) set(CURLOPT_CUSTOMREQUEST, method_text(method));
  }
  return rc;
}

// ---------------------------------------------------------------------------------------------

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defined here, where Impl is a complete type, as unique_ptr
// needs in order to delete it.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

const HttpClientOptions& HttpClient::options() const noexcept { return impl_->options; }

Result<HttpClient> HttpClient::create(HttpClientOptions options) {
  if (!valid_header_value(options.user_agent)) {
    return Error::http("The user agent contains a line break", Error::Cause::invalid_input);
  }
  if (options.max_redirects < 0) options.max_redirects = 0;
  init_curl_once();

  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
    impl->ca_file = file;
  }
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0') {
    impl->ca_dir = dir;
  }

  impl->share = curl_share_init();
  if (impl->share == nullptr) return Error::http("Failed to create the HTTP connection pool");
  CURLSHcode rc = curl_share_setopt(impl->share, CURLSHOPT_USERDATA, &impl->locks);
  if (rc == CURLSHE_OK) rc = curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, &lock_share);
  if (rc == CURLSHE_OK) rc = curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, &unlock_share);
  for (curl_lock_data data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_CONNECT}) {
    if (rc == CURLSHE_OK) rc = curl_share_setopt(impl->share, CURLSHOPT_SHARE, data);
  }
  if (rc != CURLSHE_OK) {
    return Error::http(fmt::format("Failed to create the HTTP connection pool: {}",
                                   curl_share_strerror(rc)));
  }
  return HttpClient(std::move(impl));
}

HttpOutcome HttpClient::send(const HttpRequest& request) const {
  for (const auto& [name, value] : request.headers) {
    // The value is left out of the text: it may be a cookie or a token.
    if (!valid_header_name(name)) {
      return HttpOutcome::no_answer(request.url, "Invalid request header name",
                                    Error::Cause::invalid_input);
    }
    if (!valid_header_value(value)) {
      return HttpOutcome::no_answer(
          request.url, fmt::format("Invalid value for request header {}: line break or NUL", name),
          Error::Cause::invalid_input);
    }
  }

  HttpMethod method = request.method;
  std::string url = request.url;
  HttpHeaders headers = request.headers;
  std::optional<std::string> body_copy;  // only once a redirect changes the body
  const std::optional<std::string>* body = &request.body;
  std::vector<std::string> set_cookies;

  for (int redirects = 0;; ++redirects) {
    HopResult hop = impl_->exchange(method, url, headers, *body);
    if (!hop.answered) return HttpOutcome::no_answer(url, std::move(hop.description), hop.cause);
    const long status = hop.response.status;
    set_cookies.insert(set_cookies.end(), hop.response.set_cookies.begin(),
                       hop.response.set_cookies.end());

    if (!is_redirect_status(status) || !hop.redirect_url) {
      hop.response.set_cookies = std::move(set_cookies);
      return HttpOutcome::answered(std::move(hop.response));
    }
    if (redirects >= impl_->options.max_redirects) {
      return HttpOutcome::no_answer(
          url, fmt::format("Maximum ({}) redirects followed", impl_->options.max_redirects),
          Error::Cause::malformed);
    }

    const bool becomes_get =
        (status == 303 && method != HttpMethod::Get) ||
        ((status == 301 || status == 302) && method == HttpMethod::Post);
    if (becomes_get) {
      method = HttpMethod::Get;
      body_copy.reset();
      body = &body_copy;
      remove_header(headers, "Content-Type");
    }
    const auto from = origin_of(url);
    const auto to = origin_of(*hop.redirect_url);
    if (!from || !to || *from != *to) remove_header(headers, "Cookie");
    url = std::move(*hop.redirect_url);
  }
}

}  // namespace vellix_core::platform
