#include "online/webservice.h"

#include <curl/curl.h>
#include <json/reader.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <type_traits>
#include <utility>

#include "configsettings/configmanager.h"
#include "misc/classicjson.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/memorystream.h"

// A warning and the source-location trailer that follows every warning.
#define WEB_WARNING(...)                                \
  do {                                                  \
    Print(1, __VA_ARGS__);                              \
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__); \
  } while (false)

static_assert(std::is_same_v<curl_off_t, std::int64_t>, "the progress callback is declared with std::int64_t");

namespace WebUtils {

namespace {

std::int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A redirect loop is activity too, so without a bound the inactivity limit
// would never end it.
constexpr long k_maxRedirects = 30;

struct CurlGlobal {
  std::mutex mutex;
  int count = 0;
  bool initialised = false;
};

CurlGlobal& Global() {
  static CurlGlobal global;
  return global;
}

// Why our own callbacks stopped a transfer, for the log and the error kind.
enum class StopReason { None, Inactive, BodyLimit, AnnouncedTooLarge, HeaderLimit, ForeignRedirect };

// What one reply's header lines may take: far past what any service sends,
// short of what a hostile one could make the client keep.
constexpr std::size_t k_maxHeaderLines = 1000;
constexpr std::size_t k_maxHeaderBytes = 256 * 1024;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const std::size_t length = std::strlen(prefix);
  return text.size() >= length && Lower(text.substr(0, length)) == prefix;
}

// Headers whose values are credentials: never logged.
bool IsSecretHeader(const std::string& name) {
  static const char* const k_names[] = {"set-cookie",          "authorization",     "proxy-authorization",
                                        "token-authorization", "vxg-client-secret", "x-amz-security-token"};
  const std::string lower = Lower(name);
  for (const char* secret : k_names) {
    if (lower == secret) return true;
  }
  return false;
}

// Headers that must not travel to another origin through a redirect.
bool IsOriginBoundHeader(const std::string& line) {
  return StartsWithNoCase(line, "token-authorization:") || StartsWithNoCase(line, "vxg-client-secret:");
}

// A header line as it may be logged: the value of a credential hidden.
std::string LoggedHeaderLine(const std::string& line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return line;
  std::string name = line.substr(0, colon);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  if (!IsSecretHeader(name)) return line;
  return line.substr(0, colon + 1) + " <hidden>";
}

// Scheme, host and port of an address (the port as given, or the scheme's);
// false when it does not parse.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin& other) const {
    return scheme == other.scheme && host == other.host && port == other.port;
  }
};

bool OriginOf(CURLU* url, Origin& origin) {
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  const bool parsed = curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                      curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                      curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK;
  if (parsed) {
    origin.scheme = Lower(scheme);
    origin.host = Lower(host);
    origin.port = port;
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  return parsed;
}

bool OriginOf(const std::string& address, Origin& origin) {
  CURLU* url = curl_url();
  if (url == nullptr) return false;
  const bool parsed =
      curl_url_set(url, CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK && OriginOf(url, origin);
  curl_url_cleanup(url);
  return parsed;
}

// Where a redirect's Location leads, resolved against the address that
// answered it.
bool RedirectOrigin(const std::string& from, const std::string& location, Origin& origin) {
  CURLU* url = curl_url();
  if (url == nullptr) return false;
  const bool parsed = curl_url_set(url, CURLUPART_URL, from.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
                      curl_url_set(url, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
                      OriginOf(url, origin);
  curl_url_cleanup(url);
  return parsed;
}

// An address as it may be logged: scheme, host and port only, since paths
// and queries carry credentials (the login's) and user names.
std::string Shown(const Origin& origin) {
  std::string shown = origin.scheme + "://" + origin.host;
  if (!origin.port.empty()) shown += ":" + origin.port;
  return shown;
}

std::string LoggedAddress(const std::string& address) {
  Origin origin;
  if (!OriginOf(address, origin)) return "an address that does not parse";
  return Shown(origin);
}

// The statuses whose Location libcurl follows.
bool IsFollowedStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

struct UrlConnection::TransferState {
  ~TransferState() { curl_slist_free_all(headerList); }

  std::vector<std::string> headerLines;
  std::size_t headerBytes = 0;    // of headerLines
  std::atomic<bool> cancelled{false};
  std::int64_t lastActivity = 0;  // steady clock, milliseconds
  std::uint64_t timeout = 0;      // milliseconds; 0 none
  UrlResponsePtr body;            // the response whose sink takes the bytes
  std::atomic<std::uint64_t> received{0};
  std::atomic<int> percentage{0};
  std::uint64_t bodyLimit = 0;    // bytes; 0 none
  std::int64_t announced = 0;     // the length that passed bodyLimit
  UrlRequestPtr request;
  std::function<void(int)> progressCallback;
  std::function<void(double)> contentSizeCallback;
  StopReason stopReason = StopReason::None;
  curl_slist* headerList = nullptr;
  std::string postBody;
  bool following = false;         // redirects are followed
  // Set for requests whose headers must stay with their own origin.
  bool originBound = false;
  Origin origin;
  std::string foreignTarget;      // as logged
  long replyStatus = 0;           // of the latest status line
  void* handle = nullptr;
};

// ---------------------------------------------------------------------------
// ConnectionSettings

ConnectionSettings::ConnectionSettings(std::uint32_t connectTimeout, std::uint32_t timeout, bool dumpRequest,
                                       bool enableCompression, std::uint32_t maxConnections, bool doRedirect,
                                       std::string userAgent)
    : m_timeout(timeout),
      m_doRedirect(doRedirect),
      m_connectTimeout(connectTimeout),
      m_maxConnections(maxConnections),
      m_userAgent(std::move(userAgent)),
      m_enableCompression(enableCompression),
      m_dumpRequest(dumpRequest) {}

// ---------------------------------------------------------------------------
// UrlRequest

UrlRequestPtr UrlRequest::Create() { return UrlRequestPtr(new UrlRequest()); }

void UrlRequest::SetUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state.load() == RUNNING) {
    WEB_WARNING("Cannot modify url of a running request");
    return;
  }
  m_url = url;
  m_state.store(READY);
}

void UrlRequest::SetMethod(int method) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state.load() == RUNNING) {
    WEB_WARNING("Cannot modify method of a running request [%s]", LoggedAddress(m_url).c_str());
    return;
  }
  if (method < NONE || method > PATCH) {
    WEB_WARNING("Unknown request method %d (0 none, 1 GET, 2 POST, 3 DELETE, 4 PATCH): the method stays %d", method,
                m_method);
    return;
  }
  m_method = method;
}

void UrlRequest::SetData(const std::string& data) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state.load() == RUNNING) {
    WEB_WARNING("Cannot modify data of a running request [%s]", LoggedAddress(m_url).c_str());
    return;
  }
  m_data = data;
}

void UrlRequest::AddData(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state.load() == RUNNING) {
    WEB_WARNING("Cannot modify data of a running request [%s]", LoggedAddress(m_url).c_str());
    return;
  }
  if (!m_data.empty()) m_data += '&';
  m_data += name;
  m_data += '=';
  m_data += value;
}

void UrlRequest::ClearData() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state.load() == RUNNING) {
    WEB_WARNING("Cannot modify data of a running request [%s]", LoggedAddress(m_url).c_str());
    return;
  }
  m_data.clear();
}

void UrlRequest::AddHeader(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state.load() == RUNNING) {
    WEB_WARNING("Cannot modify headers of a running request [%s]", LoggedAddress(m_url).c_str());
    return;
  }
  m_headers.push_back(name + ": " + value);
}

void UrlRequest::ClearHeaders() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state.load() == RUNNING) {
    WEB_WARNING("Cannot modify headers of a running request [%s]", LoggedAddress(m_url).c_str());
    return;
  }
  m_headers.clear();
}

void UrlRequest::SetTimeout(int seconds) { m_timeout.store(seconds); }
int UrlRequest::GetTimeout() const { return m_timeout.load(); }
void UrlRequest::SetBodyLimit(std::uint64_t bytes) { m_bodyLimit.store(bytes); }
std::uint64_t UrlRequest::GetBodyLimit() const { return m_bodyLimit.load(); }

void UrlRequest::SetFinishedCallback(std::function<void(UrlResponsePtr)> callback) {
  // Not refused while running; the lock only keeps the worker from reading
  // the callback while it is replaced.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_finishedCallback = std::move(callback);
}

std::function<void(UrlResponsePtr)> UrlRequest::GetFinishedCallback() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_finishedCallback;
}

void UrlRequest::SetProgressCallback(std::function<void(int)> callback) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_progressCallback = std::move(callback);
}

std::function<void(int)> UrlRequest::GetProgressCallback() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_progressCallback;
}

void UrlRequest::SetContentSizeCallback(std::function<void(double)> callback) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_contentSizeCallback = std::move(callback);
}

std::function<void(double)> UrlRequest::GetContentSizeCallback() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_contentSizeCallback;
}

std::string UrlRequest::GetUrl() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_url;
}

int UrlRequest::GetMethod() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_method;
}

std::string UrlRequest::GetData() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_data;
}

std::vector<std::string> UrlRequest::GetHeaders() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_headers;
}

bool UrlRequest::Prepare(void* handle, curl_slist*& headerList, std::string& body,
                         const std::string& userAgentLine) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state.load() != READY) {
    WEB_WARNING("Request is not initialized properly");
    return false;
  }
  CURL* curl = static_cast<CURL*>(handle);
  std::string address = m_url;
  if (m_method == GET && !m_data.empty()) {
    // An address that has a query already gets the data as further pairs;
    // a second "?" would make them part of its last value.
    address += m_url.find('?') == std::string::npos ? '?' : '&';
    address += m_data;
  }
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
  body = m_data;
  switch (m_method) {
    case GET:
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
      break;
    case POST:
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
      break;
    case DELETE:
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
    case PATCH:
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PATCH");
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
      break;
    default:
      // The handle was reset before: libcurl's default, a plain GET.
      break;
  }
  // The agent line is the run's, not the request's: a request run again
  // would otherwise carry one more line each time.
  curl_slist* list = nullptr;
  for (const std::string& line : m_headers) list = curl_slist_append(list, line.c_str());
  list = curl_slist_append(list, userAgentLine.c_str());
  headerList = list;
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  return true;
}

// ---------------------------------------------------------------------------
// UrlResponse

UrlResponse::UrlResponse(const VF::FileHandle& body) {
  if (body.Valid()) {
    m_body = body;
  } else {
    m_body = VF::FileHandle(new VF::MemoryFileAppenable(), VF::Path());
    m_bodyInMemory = true;
  }
}

int UrlResponse::GetStatusCode() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_statusCode;
}

std::string UrlResponse::GetErrorText() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_errorText;
}

std::optional<std::string> UrlResponse::GetHeader(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_headers.find(name);
  if (found == m_headers.end()) return std::nullopt;
  return found->second;
}

std::pair<const char*, std::size_t> UrlResponse::GetData() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_bodyInMemory || !m_body.Valid()) return {nullptr, 0};
  return {m_body.GetPointerConst(), static_cast<std::size_t>(m_body.GetSize())};
}

std::string UrlResponse::GetDataAsString() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_bodyInMemory || !m_body.Valid()) return std::string();
  return std::string(m_body.GetPointerConst(), m_body.GetSize());
}

Json::Value UrlResponse::GetJson() const {
  std::optional<std::string> type;
  for (const char* name : {"Content-type", "Content-Type", "content-type"}) {
    type = GetHeader(name);
    if (type) break;
  }
  const auto startsWith = [&type](const char* prefix) { return type->rfind(prefix, 0) == 0; };
  if (!type || !(startsWith("application/json") || startsWith("application/vnd.api+json"))) return Json::Value();
  const std::string text = GetDataAsString();
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  Json::Value value;
  std::string errors;
  // The reader throws on a document nested past its stack limit; nothing
  // of a reply may throw into the caller.
  try {
    if (!ClassicJson::Parse(builder, text.data(), text.data() + text.size(), &value, &errors)) return Json::Value();
  } catch (const std::exception& error) {
    WEB_WARNING("The reply's JSON could not be read (%s): it reads as null", error.what());
    return Json::Value();
  }
  return value;
}

bool UrlResponse::WriteBody(const char* data, std::size_t size) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_body.Valid()) return false;
  return m_body.Write(data, size);
}

bool UrlResponse::FlushBody() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_body.Valid()) return false;
  return m_body.Flush();
}

// ---------------------------------------------------------------------------
// CurlInstance

CurlInstance::CurlInstance() {
  CurlGlobal& global = Global();
  std::lock_guard<std::mutex> lock(global.mutex);
  if (global.count == 0) {
    Print(0, "Initialize Curl");
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
      Print(2, "Curl initialization failed");
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      curl_global_cleanup();
      global.initialised = false;
      return;
    }
    global.initialised = true;
  }
  ++global.count;
  m_taken = true;
}

CurlInstance::~CurlInstance() {
  if (!m_taken) return;
  CurlGlobal& global = Global();
  std::lock_guard<std::mutex> lock(global.mutex);
  if (!global.initialised) return;
  if (--global.count == 0) {
    Print(0, "Destroy Curl");
    curl_global_cleanup();
    global.initialised = false;
  }
}

// ---------------------------------------------------------------------------
// UrlConnection

UrlConnection::UrlConnection(const ConnectionSettings& settings) : m_settings(settings) {
  // libcurl's own trace (CURLOPT_VERBOSE) stays off: it would write every
  // request header, client secrets and tokens included, to standard error.
  m_handle = curl_easy_init();
}

UrlConnection::~UrlConnection() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transfer.reset();
  }
  if (m_handle != nullptr) curl_easy_cleanup(static_cast<CURL*>(m_handle));
}

void UrlConnection::Detach() {
  m_request.reset();
  m_response.reset();
}

bool UrlConnection::AttachRequest(const UrlRequestPtr& request, const UrlResponsePtr& response) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state.load() == RUNNING) {
    // The running transfer keeps its request, response and state.
    WEB_WARNING("Cannot run request, as connection still running");
    if (response) response->SetState(UrlRequest::ERROR);
    if (request) {
      UrlRequest::State ready = UrlRequest::READY;
      request->m_state.compare_exchange_strong(ready, UrlRequest::ERROR);
    }
    return false;
  }
  Detach();
  if (!request || !response || m_handle == nullptr) {
    WEB_WARNING("failed to run request");
    if (response) response->SetState(UrlRequest::ERROR);
    m_state.store(ERROR);
    return false;
  }
  m_request = request;
  m_response = response;
  m_transfer = std::make_unique<TransferState>();
  m_transfer->lastActivity = NowMilliseconds();
  m_transfer->request = request;

  CURL* curl = static_cast<CURL*>(m_handle);
  // Each request starts from libcurl's defaults (the live connections and
  // caches stay): what an earlier request set, a POST body for one, must
  // not reach the next.
  curl_easy_reset(curl);
  if (!request->Prepare(curl, m_transfer->headerList, m_transfer->postBody, "User-Agent: " + m_settings.m_userAgent)) {
    WEB_WARNING("failed to run request");
    m_state.store(ERROR);
    // A request that runs on another connection keeps its state there.
    if (request->m_state.load() != UrlRequest::RUNNING) request->m_state.store(UrlRequest::ERROR);
    response->SetState(UrlRequest::ERROR);
    Detach();
    m_transfer.reset();
    return false;
  }

  m_transfer->body = response;
  const int requestTimeout = request->GetTimeout();
  const std::uint64_t seconds =
      requestTimeout < 0 ? m_settings.m_timeout : static_cast<std::uint64_t>(requestTimeout);
  m_transfer->timeout = 1000 * seconds;
  m_transfer->bodyLimit = request->GetBodyLimit();
  if (m_transfer->bodyLimit == 0 && response->IsBodyInMemory()) m_transfer->bodyLimit = m_settings.m_memoryBodyLimit;
  m_transfer->progressCallback = request->GetProgressCallback();
  m_transfer->contentSizeCallback = request->GetContentSizeCallback();
  m_transfer->handle = curl;
  m_transfer->following = m_settings.m_doRedirect;
  const std::vector<std::string> headers = request->GetHeaders();
  m_transfer->originBound = std::any_of(headers.begin(), headers.end(), IsOriginBoundHeader) &&
                            OriginOf(request->GetUrl(), m_transfer->origin);

  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &UrlConnection::ProgressCallback);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, m_transfer.get());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_errorBuffer);
  ApplyTransportSettings(curl, m_settings);
  // A redirect stays on HTTP, and never takes an https request, whose
  // headers carry client secrets and tokens, down to plain http.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR,
                   Lower(request->GetUrl().substr(0, 8)) == "https://" ? "https" : "http,https");
  if (m_settings.m_doRedirect) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, k_maxRedirects);
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &UrlConnection::WriteCallback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, m_transfer.get());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &UrlConnection::HeaderCallback);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, m_transfer.get());
  if (m_settings.m_enableCompression) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");

  request->m_state.store(UrlRequest::RUNNING);
  response->SetState(UrlRequest::RUNNING);
  m_state.store(RUNNING);
  return true;
}

namespace {

UrlConnection::ErrorType ErrorTypeOf(CURLcode code, UrlConnection::ErrorType previous) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return UrlConnection::UNSUPPORTED_PROTOCOL;
    case CURLE_URL_MALFORMAT:
      return UrlConnection::URL_MALFORMAT;
    case CURLE_COULDNT_RESOLVE_HOST:
      return UrlConnection::COULDNT_RESOLVE_HOST;
    case CURLE_COULDNT_CONNECT:
      return UrlConnection::COULDNT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return UrlConnection::TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
    // The peer's certificate or the local set-up of TLS: each one a
    // connection that TLS refused.
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return UrlConnection::SSL_CONNECT_ERROR;
    case CURLE_ABORTED_BY_CALLBACK:
      return UrlConnection::CONNECTION_CANCELLED;
    case CURLE_TOO_MANY_REDIRECTS:
      return UrlConnection::TOO_MANY_REDIRECTS;
    default:
      return previous;
  }
}

// "Name: value" into the name before the first ":" (trailing blanks and
// colons removed) and the rest after it (leading blanks and colons skipped).
bool SplitHeaderLine(const std::string& line, std::string& name, std::string& value) {
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  std::size_t nameEnd = colon;
  while (nameEnd > 0 && (line[nameEnd - 1] == ' ' || line[nameEnd - 1] == '\t' || line[nameEnd - 1] == ':')) --nameEnd;
  std::size_t valueBegin = colon + 1;
  while (valueBegin < line.size() && (line[valueBegin] == ' ' || line[valueBegin] == '\t' || line[valueBegin] == ':')) {
    ++valueBegin;
  }
  name = line.substr(0, nameEnd);
  value = line.substr(valueBegin);
  return !name.empty() && !value.empty();
}

}  // namespace

void UrlConnection::RunRequest() {
  TransferState* transfer = nullptr;
  UrlRequestPtr request;
  UrlResponsePtr response;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_transfer || !m_request || !m_response) return;
    transfer = m_transfer.get();
    request = m_request;
    response = m_response;
  }
  // Without the mutex: CancelRequest must reach the transfer while it runs.
  const CURLcode code = curl_easy_perform(static_cast<CURL*>(m_handle));

  std::lock_guard<std::mutex> lock(m_mutex);
  if (code != CURLE_OK) {
    request->m_state.store(UrlRequest::ERROR);
    response->SetState(UrlRequest::ERROR);
    switch (transfer->stopReason) {
      case StopReason::BodyLimit:
        WEB_WARNING("The reply's body passed the limit of %llu bytes: the transfer was stopped",
                    static_cast<unsigned long long>(transfer->bodyLimit));
        break;
      case StopReason::AnnouncedTooLarge:
        WEB_WARNING("The reply announced a body of %lld bytes, past the limit of %llu bytes: the transfer was stopped",
                    static_cast<long long>(transfer->announced), static_cast<unsigned long long>(transfer->bodyLimit));
        break;
      case StopReason::Inactive:
        WEB_WARNING("Nothing arrived for more than %llu ms: the transfer was stopped",
                    static_cast<unsigned long long>(transfer->timeout));
        break;
      case StopReason::HeaderLimit:
        WEB_WARNING("The reply's headers passed the limit of %zu lines or %zu bytes: the transfer was stopped",
                    k_maxHeaderLines, k_maxHeaderBytes);
        break;
      case StopReason::ForeignRedirect:
        break;
      case StopReason::None:
        break;
    }
    if (transfer->stopReason == StopReason::ForeignRedirect) {
      // The one line of this refusal: the error code would only repeat it.
      WEB_WARNING("A redirect to %s was not followed: the request carries credentials for %s only",
                  transfer->foreignTarget.c_str(), LoggedAddress(request->GetUrl()).c_str());
    } else {
      WEB_WARNING("Request ended with error : [%d] %s", static_cast<int>(code), curl_easy_strerror(code));
    }
    {
      std::lock_guard<std::mutex> responseLock(response->m_mutex);
      if (transfer->stopReason == StopReason::BodyLimit || transfer->stopReason == StopReason::AnnouncedTooLarge) {
        response->m_errorText = "the reply's body passed its limit";
      } else if (transfer->stopReason == StopReason::HeaderLimit) {
        response->m_errorText = "the reply's headers passed their limit";
      } else if (transfer->stopReason == StopReason::ForeignRedirect) {
        response->m_errorText = "a redirect to another host was not followed";
      } else if (transfer->stopReason == StopReason::Inactive) {
        response->m_errorText = "nothing arrived for longer than the time limit";
      } else if (transfer->cancelled.load()) {
        response->m_errorText = "cancelled";
      } else {
        response->m_errorText = m_errorBuffer[0] != '\0' ? std::string(m_errorBuffer) : curl_easy_strerror(code);
      }
    }
    ErrorType error = ErrorTypeOf(code, m_lastError.load());
    // Our write and header callbacks stop a transfer by refusing its bytes,
    // which libcurl reports as a write error.
    if (code == CURLE_WRITE_ERROR && (transfer->cancelled.load() || transfer->stopReason != StopReason::None)) {
      error = CONNECTION_CANCELLED;
    }
    m_lastError.store(error);
    response->m_error.store(error);
    m_state.store(ERROR);
  } else {
    long status = 0;
    curl_easy_getinfo(static_cast<CURL*>(m_handle), CURLINFO_RESPONSE_CODE, &status);
    std::map<std::string, std::string> headers;
    for (const std::string& line : transfer->headerLines) {
      std::string name;
      std::string value;
      if (SplitHeaderLine(line, name, value)) headers[name] = value;
    }
    {
      std::lock_guard<std::mutex> responseLock(response->m_mutex);
      response->m_statusCode = static_cast<int>(status);
      response->m_headers = std::move(headers);
    }
    if (status < 400) {
      request->m_state.store(UrlRequest::FINISHED);
      response->SetState(UrlRequest::FINISHED);
    } else {
      request->m_state.store(UrlRequest::ERROR);
      response->SetState(UrlRequest::ERROR);
      WEB_WARNING("Server returned error: [%ld]", status);
      // The reply's own lines: what the server sent, none of our headers,
      // its cookies and credentials hidden.
      for (const std::string& line : transfer->headerLines) {
        if (!line.empty()) Print(0, "%s", LoggedHeaderLine(line).c_str());
      }
    }
    m_state.store(IDLE);
  }
  Detach();
  m_transfer.reset();
}

bool UrlConnection::CancelRequest() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state.load() != RUNNING || !m_transfer) return false;
  m_transfer->cancelled.store(true);
  if (m_request) m_request->m_state.store(UrlRequest::ERROR);
  m_state.store(ERROR);
  return true;
}

UrlConnection::State UrlConnection::GetState() const { return m_state.load(); }
UrlConnection::ErrorType UrlConnection::GetLastError() const { return m_lastError.load(); }

UrlResponsePtr UrlConnection::GetResponse() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_response;
}

bool UrlConnection::HasUrlRequestAttached(const UrlRequestPtr& request) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return request != nullptr && m_request == request;
}

std::uint64_t UrlConnection::GetReceivedDataSize() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_transfer && m_state.load() == RUNNING ? m_transfer->received.load() : 0;
}

int UrlConnection::GetProgress() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_transfer && m_state.load() == RUNNING ? m_transfer->percentage.load() : 0;
}

std::size_t UrlConnection::HeaderCallback(char* data, std::size_t size, std::size_t count, void* user) {
  TransferState* transfer = static_cast<TransferState*>(user);
  const std::size_t length = size * count;
  transfer->lastActivity = NowMilliseconds();
  if (length == 0) return 0;
  if (transfer->cancelled.load()) return 0;
  std::size_t begin = 0;
  std::size_t end = length;
  while (begin < end && static_cast<unsigned char>(data[begin]) < 0x21) ++begin;
  while (end > begin && static_cast<unsigned char>(data[end - 1]) < 0x21) --end;
  std::string line(data + begin, end - begin);
  // A new status line (after a redirect or an interim reply) starts the
  // reply whose headers count.
  if (line.rfind("HTTP/", 0) == 0) {
    transfer->headerLines.clear();
    transfer->headerBytes = 0;
    const std::size_t blank = line.find(' ');
    transfer->replyStatus = blank == std::string::npos ? 0 : std::strtol(line.c_str() + blank + 1, nullptr, 10);
  }
  if (transfer->headerLines.size() >= k_maxHeaderLines || line.size() > k_maxHeaderBytes - transfer->headerBytes) {
    transfer->stopReason = StopReason::HeaderLimit;
    return 0;
  }
  if (transfer->originBound && transfer->following && IsFollowedStatus(transfer->replyStatus) &&
      StartsWithNoCase(line, "location:")) {
    // libcurl would send our headers on to wherever the reply points.
    char* current = nullptr;
    curl_easy_getinfo(static_cast<CURL*>(transfer->handle), CURLINFO_EFFECTIVE_URL, &current);
    std::string location = line.substr(std::strlen("location:"));
    location.erase(0, std::min(location.find_first_not_of(" \t"), location.size()));
    Origin target;
    const bool parsed = current != nullptr && RedirectOrigin(current, location, target);
    if (!parsed || !(target == transfer->origin)) {
      transfer->foreignTarget = parsed ? Shown(target) : "an address that does not parse";
      transfer->stopReason = StopReason::ForeignRedirect;
      return 0;
    }
  }
  transfer->headerBytes += line.size();
  transfer->headerLines.push_back(std::move(line));
  return length;
}

std::size_t UrlConnection::WriteCallback(char* data, std::size_t size, std::size_t count, void* user) {
  TransferState* transfer = static_cast<TransferState*>(user);
  const std::size_t length = size * count;
  transfer->lastActivity = NowMilliseconds();
  if (transfer->cancelled.load() || !transfer->body) return 0;
  if (transfer->bodyLimit != 0 && transfer->received == 0) {
    // The first bytes can come before libcurl reports the length to the
    // progress callback (in one TLS record with the headers): a body
    // announced past the limit keeps none of them.
    curl_off_t announced = -1;
    curl_easy_getinfo(static_cast<CURL*>(transfer->handle), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0 && static_cast<std::uint64_t>(announced) > transfer->bodyLimit) {
      transfer->announced = announced;
      transfer->stopReason = StopReason::AnnouncedTooLarge;
      return 0;
    }
  }
  if (transfer->bodyLimit != 0 && length > transfer->bodyLimit - transfer->received) {
    transfer->stopReason = StopReason::BodyLimit;
    return 0;
  }
  if (!transfer->body->WriteBody(data, length)) return 0;
  transfer->received += length;
  return length;
}

int UrlConnection::ProgressCallback(void* user, std::int64_t downloadTotal, std::int64_t downloaded, std::int64_t,
                                    std::int64_t) {
  TransferState* transfer = static_cast<TransferState*>(user);
  if (transfer->cancelled.load()) return 1;
  int percentage = 0;
  if (downloadTotal > 0) {
    const double share = std::round(static_cast<double>(downloaded) * 100.0 / static_cast<double>(downloadTotal));
    percentage = static_cast<int>(std::clamp(share, 0.0, 100.0));
  }
  transfer->percentage.store(percentage);
  // Nothing may unwind through libcurl's frames.
  try {
    if (transfer->progressCallback) transfer->progressCallback(percentage);
  } catch (...) {
    WEB_WARNING("The progress callback of a web request failed");
  }
  // The length of a redirect that is followed is not the body's, nor is
  // that of an error page: a link that answers 404 has no size to tell.
  const bool redirected = transfer->following && IsFollowedStatus(transfer->replyStatus);
  if (downloadTotal > 0 && transfer->contentSizeCallback && !redirected && transfer->replyStatus < 400) {
    try {
      transfer->contentSizeCallback(static_cast<double>(downloadTotal));
    } catch (...) {
      WEB_WARNING("The content-size callback of a web request failed");
    }
    return 1;
  }
  if (transfer->bodyLimit != 0 && downloadTotal > 0 && !redirected &&
      static_cast<std::uint64_t>(downloadTotal) > transfer->bodyLimit) {
    transfer->announced = downloadTotal;
    transfer->stopReason = StopReason::AnnouncedTooLarge;
    return 1;
  }
  if (transfer->timeout > 0 &&
      NowMilliseconds() - transfer->lastActivity > static_cast<std::int64_t>(transfer->timeout)) {
    transfer->stopReason = StopReason::Inactive;
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Service

Service& Service::GetInstance() {
  static Service service;
  return service;
}

Service::Service() = default;

Service::~Service() {
  std::deque<ResponceRequestBond> unrun;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop.store(true);
    unrun.swap(m_queue);
    m_inFlight += static_cast<int>(unrun.size());
    for (const UrlConnectionPtr& connection : m_connections) connection->CancelRequest();
  }
  m_queueCondition.notify_all();
  // Whoever waits for these must hear of them: they end as cancelled.
  EndUnrun(std::move(unrun));
  for (std::thread& thread : m_threads) thread.join();
  m_threads.clear();
  // What the callbacks queued meanwhile ends the same way.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_queue.empty()) break;
      unrun.swap(m_queue);
      m_inFlight += static_cast<int>(unrun.size());
    }
    EndUnrun(std::move(unrun));
    unrun.clear();
  }
  m_connections.clear();
}

void Service::Init(int count, const ConnectionSettings& settings) {
  // The application's start-up record.
  ShellTrace::AddFormat("WebUtils::Service::Init(%d,%s)", count, settings.m_userAgent.c_str());
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_threads.empty()) return;
  if (count < 1) {
    WEB_WARNING("The web service cannot start with %d connections: no request will run", count);
    return;
  }
  m_stop.store(false);
  m_connectionCount = count;
  m_settings = settings;
  for (int i = 0; i < count; ++i) m_connections.push_back(std::make_shared<UrlConnection>(settings));
  for (int i = 0; i < count; ++i) m_threads.emplace_back(&Service::Work, this, static_cast<std::size_t>(i));
}

UrlRequestPtr Service::NewRequest() const {
  UrlRequestPtr request = UrlRequest::Create();
  std::lock_guard<std::mutex> lock(m_tokenMutex);
  request->AddHeader("token-authorization", m_token);
  return request;
}

void Service::SetToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(m_tokenMutex);
  m_token = token;
}

UrlResponsePtr Service::AddRequest(const UrlRequestPtr& request, const VF::FileHandle& body,
                                   CustomPayloadPtr payload) {
  UrlResponsePtr response = std::make_shared<UrlResponse>(body);
  if (!request) {
    WEB_WARNING("Cannot queue a web request that does not exist");
    response->SetState(UrlRequest::ERROR);
    return response;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(ResponceRequestBond{request, response, std::move(payload)});
  }
  m_queueCondition.notify_one();
  return response;
}

void Service::EndUnrun(std::deque<ResponceRequestBond> units) {
  for (ResponceRequestBond& unit : units) {
    // A request queued twice may run on a connection under its other unit:
    // that run keeps its state.
    UrlRequest::State ready = UrlRequest::READY;
    unit.request->m_state.compare_exchange_strong(ready, UrlRequest::ERROR);
    {
      std::lock_guard<std::mutex> lock(unit.response->m_mutex);
      unit.response->m_errorText = "cancelled before it ran";
    }
    unit.response->m_error.store(UrlConnection::CONNECTION_CANCELLED);
    unit.response->SetState(UrlRequest::ERROR);
    OnRequestFinished(unit);
    // The payload goes with the unit, after the callback.
    unit = ResponceRequestBond();
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_inFlight;
  }
}

void Service::Cancel(const UrlRequestPtr& request) {
  if (!request) return;
  std::deque<ResponceRequestBond> unrun;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto queued = std::find_if(m_queue.begin(), m_queue.end(),
                                     [&request](const ResponceRequestBond& unit) { return unit.request == request; });
    if (queued != m_queue.end()) {
      unrun.push_back(std::move(*queued));
      m_queue.erase(queued);
      ++m_inFlight;
    }
    // A request queued twice may also run already.
    for (const UrlConnectionPtr& connection : m_connections) {
      if (connection->HasUrlRequestAttached(request)) {
        connection->CancelRequest();
        break;
      }
    }
  }
  EndUnrun(std::move(unrun));
}

void Service::CancelAll() {
  std::deque<ResponceRequestBond> unrun;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    unrun.swap(m_queue);
    m_inFlight += static_cast<int>(unrun.size());
    for (const UrlConnectionPtr& connection : m_connections) connection->CancelRequest();
  }
  EndUnrun(std::move(unrun));
}

bool Service::Finished() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queue.empty() && m_inFlight == 0;
}

ConnectionSettings Service::GetConnectionSettings() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_settings;
}

void Service::Work(std::size_t index) {
  UrlConnection& connection = *m_connections[index];
  for (;;) {
    ResponceRequestBond unit;
    bool attached = false;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_queueCondition.wait(lock, [this] { return m_stop.load() || !m_queue.empty(); });
      // What is still queued at the stop ends in the destructor.
      if (m_stop.load()) return;
      unit = std::move(m_queue.front());
      m_queue.pop_front();
      ++m_inFlight;
      // Attached before the queue is released, so that Cancel finds the
      // request either queued or attached, never between the two.
      attached = connection.AttachRequest(unit.request, unit.response);
    }
    if (attached) {
      connection.RunRequest();
    } else if (unit.response->GetError() == UrlConnection::SUCCESS) {
      // Refused before it ran (not READY, or the connection was busy).
      unit.response->m_error.store(UrlConnection::CONNECTION_CANCELLED);
    }
    OnRequestFinished(unit);
    unit = ResponceRequestBond();
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_inFlight;
  }
}

void Service::OnRequestFinished(const ResponceRequestBond& unit) {
  unit.response->FlushBody();
  const std::function<void(UrlResponsePtr)> callback = unit.request->GetFinishedCallback();
  if (!callback) return;
  // A callback reads what the network sent; whatever it throws must not end
  // the worker thread, and with it the process.
  try {
    callback(unit.response);
  } catch (const std::exception& error) {
    WEB_WARNING("The finished callback of a web request failed: %s", error.what());
  } catch (...) {
    WEB_WARNING("The finished callback of a web request failed");
  }
}

// ---------------------------------------------------------------------------
// Encoding

namespace {

// Copies letters, digits and the bytes of `kept`; every other byte becomes
// "%" and two upper-case hexadecimal digits.
std::string PercentEncode(const std::string& in, const char* kept) {
  static const char k_hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(in.size());
  for (const char c : in) {
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool alphanumeric = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
    if (alphanumeric || (byte != 0 && std::strchr(kept, c) != nullptr)) {
      out += c;
    } else {
      out += '%';
      out += k_hex[byte >> 4];
      out += k_hex[byte & 15];
    }
  }
  return out;
}

}  // namespace

void ApplyTransportSettings(void* handle, const ConnectionSettings& settings) {
  CURL* curl = static_cast<CURL*>(handle);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Addresses come from backends and peers: none of them may make libcurl
  // read or write a local file or speak another protocol it knows.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  const CURLcode verifyPeer = curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  VXASSERT(verifyPeer == CURLE_OK, "Curl peer verification failed.");
  const CURLcode verifyHost = curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  VXASSERT(verifyHost == CURLE_OK, "Curl host verification failed.");
  if (!settings.m_caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.m_caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.m_connectTimeout));
}

bool UrlEncode(const std::string& in, std::string& out) {
  out = PercentEncode(in, "$-_.+!*'(),");
  return true;
}

std::string UrlEncodeComponent(const std::string& in) { return PercentEncode(in, "-._~"); }

std::string JoinUrl(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (const std::string_view part : parts) {
    joined += part;
    joined += '/';
  }
  return joined;
}

std::optional<std::string> BaseAddress(const char* setting) {
  std::string address = ConfigManager::GetStringVariable(setting);
  if (address.empty()) {
    Print(2, "The setting \"%s\" is empty: no request goes to its service", setting);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return std::nullopt;
  }
  return address;
}

}  // namespace WebUtils
