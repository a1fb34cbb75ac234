#include "online/webservice.h"

#include <curl/curl.h>
#include <json/reader.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <exception>
#include <type_traits>
#include <utility>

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
enum class StopReason { None, Inactive, BodyLimit };

}  // namespace

struct UrlConnection::TransferState {
  ~TransferState() { curl_slist_free_all(headerList); }

  std::vector<std::string> headerLines;
  std::atomic<bool> cancelled{false};
  std::int64_t lastActivity = 0;  // steady clock, milliseconds
  std::uint64_t timeout = 0;      // milliseconds; 0 none
  UrlResponsePtr body;            // the response whose sink takes the bytes
  std::uint64_t received = 0;
  std::uint64_t bodyLimit = 0;    // bytes; 0 none
  UrlRequestPtr request;
  StopReason stopReason = StopReason::None;
  curl_slist* headerList = nullptr;
  std::string postBody;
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
    WEB_WARNING("Cannot modify method of a running request [%s]", m_url.c_str());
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
    WEB_WARNING("Cannot modify data of a running request [%s]", m_url.c_str());
    return;
  }
  m_data = data;
}

void UrlRequest::AddData(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state.load() == RUNNING) {
    WEB_WARNING("Cannot modify data of a running request [%s]", m_url.c_str());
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
    WEB_WARNING("Cannot modify data of a running request [%s]", m_url.c_str());
    return;
  }
  m_data.clear();
}

void UrlRequest::SetHeaders(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state.load() == RUNNING) {
    WEB_WARNING("Cannot modify headers of a running request [%s]", m_url.c_str());
    return;
  }
  m_headers.push_back(name + ": " + value);
}

void UrlRequest::ClearHeaders() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state.load() == RUNNING) {
    WEB_WARNING("Cannot modify headers of a running request [%s]", m_url.c_str());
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
  if (!ClassicJson::Parse(builder, text.data(), text.data() + text.size(), &value, &errors)) return Json::Value();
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

  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &UrlConnection::ProgressCallback);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, m_transfer.get());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_errorBuffer);
  if (m_settings.m_doRedirect) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, k_maxRedirects);
    // A redirect stays on HTTP, and never takes an https request, whose
    // headers carry client secrets and tokens, down to plain http.
    std::string scheme = request->GetUrl().substr(0, 8);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, scheme == "https://" ? "https" : "http,https");
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &UrlConnection::WriteCallback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, m_transfer.get());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &UrlConnection::HeaderCallback);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, m_transfer.get());
  const CURLcode verifyPeer = curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  VXASSERT(verifyPeer == CURLE_OK, "Curl peer verification failed.");
  const CURLcode verifyHost = curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  VXASSERT(verifyHost == CURLE_OK, "Curl host verification failed.");
  if (!m_settings.m_caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, m_settings.m_caFile.c_str());
  if (m_settings.m_enableCompression) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_settings.m_connectTimeout));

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
    if (transfer->stopReason == StopReason::BodyLimit) {
      WEB_WARNING("The reply's body passed the limit of %llu bytes: the transfer was stopped",
                  static_cast<unsigned long long>(transfer->bodyLimit));
    } else if (transfer->stopReason == StopReason::Inactive) {
      WEB_WARNING("Nothing arrived for more than %llu ms: the transfer was stopped",
                  static_cast<unsigned long long>(transfer->timeout));
    }
    WEB_WARNING("Request ended with error : [%d] %s", static_cast<int>(code), curl_easy_strerror(code));
    {
      std::lock_guard<std::mutex> responseLock(response->m_mutex);
      if (transfer->stopReason == StopReason::BodyLimit) {
        response->m_errorText = "the reply's body passed its limit";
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
      // The reply's own lines: what the server sent, none of our headers.
      for (const std::string& line : transfer->headerLines) {
        if (!line.empty()) Print(0, "%s", line.c_str());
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
  if (line.rfind("HTTP/", 0) == 0) transfer->headerLines.clear();
  transfer->headerLines.push_back(std::move(line));
  return length;
}

std::size_t UrlConnection::WriteCallback(char* data, std::size_t size, std::size_t count, void* user) {
  TransferState* transfer = static_cast<TransferState*>(user);
  const std::size_t length = size * count;
  transfer->lastActivity = NowMilliseconds();
  if (transfer->cancelled.load() || !transfer->body) return 0;
  if (transfer->bodyLimit != 0 && length > transfer->bodyLimit - transfer->received) {
    transfer->stopReason = StopReason::BodyLimit;
    return 0;
  }
  if (!transfer->body->WriteBody(data, length)) return 0;
  transfer->received += length;
  return length;
}

int UrlConnection::ProgressCallback(void* user, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
  TransferState* transfer = static_cast<TransferState*>(user);
  if (transfer->cancelled.load()) return 1;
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
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    DropQueue();
    for (const UrlConnectionPtr& connection : m_connections) connection->CancelRequest();
    m_stop.store(true);
  }
  m_queueCondition.notify_all();
  for (std::thread& thread : m_threads) thread.join();
  m_threads.clear();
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
  for (int i = 0; i < count; ++i) m_connections.push_back(std::make_shared<UrlConnection>(settings));
  for (int i = 0; i < count; ++i) m_threads.emplace_back(&Service::Work, this, static_cast<std::size_t>(i));
}

UrlResponsePtr Service::AddRequest(const UrlRequestPtr& request, const VF::FileHandle& body) {
  UrlResponsePtr response = std::make_shared<UrlResponse>(body);
  if (!request) {
    WEB_WARNING("Cannot queue a web request that does not exist");
    response->SetState(UrlRequest::ERROR);
    return response;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(ResponceRequestBond{request, response});
  }
  m_queueCondition.notify_one();
  return response;
}

void Service::DropQueue() {
  for (const ResponceRequestBond& unit : m_queue) {
    UrlRequest::State ready = UrlRequest::READY;
    unit.request->m_state.compare_exchange_strong(ready, UrlRequest::ERROR);
    unit.response->SetState(UrlRequest::ERROR);
  }
  m_queue.clear();
}

void Service::Cancel(const UrlRequestPtr& request) {
  if (!request) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto queued =
      std::find_if(m_queue.begin(), m_queue.end(), [&request](const ResponceRequestBond& unit) { return unit.request == request; });
  if (queued != m_queue.end()) {
    UrlRequest::State ready = UrlRequest::READY;
    request->m_state.compare_exchange_strong(ready, UrlRequest::ERROR);
    queued->response->SetState(UrlRequest::ERROR);
    m_queue.erase(queued);
  }
  for (const UrlConnectionPtr& connection : m_connections) {
    if (connection->HasUrlRequestAttached(request)) {
      connection->CancelRequest();
      break;
    }
  }
}

void Service::CancelAll() {
  std::lock_guard<std::mutex> lock(m_mutex);
  DropQueue();
  for (const UrlConnectionPtr& connection : m_connections) connection->CancelRequest();
}

bool Service::Finished() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queue.empty() && m_inFlight == 0;
}

void Service::Work(std::size_t index) {
  UrlConnection& connection = *m_connections[index];
  for (;;) {
    ResponceRequestBond unit;
    bool attached = false;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_queueCondition.wait(lock, [this] { return m_stop.load() || !m_queue.empty(); });
      if (m_stop.load()) return;
      unit = std::move(m_queue.front());
      m_queue.pop_front();
      ++m_inFlight;
      // Attached before the queue is released, so that Cancel finds the
      // request either queued or attached, never between the two.
      attached = connection.AttachRequest(unit.request, unit.response);
    }
    if (attached) connection.RunRequest();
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

bool UrlEncode(const std::string& in, std::string& out) {
  out = PercentEncode(in, "$-_.+!*'(),");
  return true;
}

std::string UrlEncodeComponent(const std::string& in) { return PercentEncode(in, "-._~"); }

}  // namespace WebUtils
