#pragma once
// The engine's HTTP and HTTPS client on libcurl's easy interface.
//
// A caller builds a UrlRequest, hands it to Service::AddRequest and gets its
// UrlResponse at once; a worker thread of the service runs the transfer on
// one of its connections, fills the response (status, headers, body) and
// then calls the request's finished callback on that worker thread, also
// when the transfer failed. A caller that needs the result waits for that
// callback.
//
// Thread-safety: a request may be built on one thread and run on another;
// its setters take its mutex and are refused (with a warning, changing
// nothing) while it runs. The service's queue is guarded by the service;
// each connection is driven by one worker at a time and may be cancelled
// from any thread.
//
// Requests carry client secrets and tokens in their headers, and some
// addresses carry credentials in their path: nothing here writes a request
// header, a body, or more of an address than its scheme, host and port to
// the log, and the reply's header lines that it logs show the values of
// cookies and credentials as "<hidden>".
//
// Every request handed to AddRequest ends with exactly one call of its
// finished callback, whatever the outcome: run, failed, cancelled while
// running or still queued, or dropped by the service's destructor. Callers
// wait for that call with no time limit of their own.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <json/value.h>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"

struct curl_slist;

namespace WebUtils {

class UrlRequest;
class UrlResponse;
class UrlConnection;
using UrlRequestPtr = std::shared_ptr<UrlRequest>;
using UrlResponsePtr = std::shared_ptr<UrlResponse>;
using UrlConnectionPtr = std::shared_ptr<UrlConnection>;

// What every connection of a service is set up with.
struct VOXMIRA_API ConnectionSettings {
  // The bound of a body kept in memory when the caller sets none.
  static constexpr std::uint64_t k_defaultMemoryBodyLimit = 256ull << 20;

  ConnectionSettings() = default;
  explicit ConnectionSettings(std::uint32_t connectTimeout, std::uint32_t timeout = 20, bool dumpRequest = true,
                              bool enableCompression = true, std::uint32_t maxConnections = 1, bool doRedirect = true,
                              std::string userAgent = "Voxmira");

  // Inactivity limit in seconds for requests that set none of their own.
  std::uint32_t m_timeout = 20;
  bool m_doRedirect = true;
  // Limit in seconds for setting up the connection.
  std::uint32_t m_connectTimeout = 5;
  // Kept with the settings; nothing depends on it.
  std::uint32_t m_maxConnections = 1;
  // The "User-Agent" header of every request.
  std::string m_userAgent = "Voxmira";
  // Accept every content encoding libcurl can decode.
  bool m_enableCompression = true;
  // Kept with the settings; nothing depends on it (libcurl's trace is never
  // switched on: it would print every request header, secrets included).
  bool m_dumpRequest = true;
  // A PEM file of the certificate authorities that HTTPS peers are checked
  // against instead of the system's store; empty: the system's. The checks
  // themselves are never switched off.
  std::string m_caFile;
  // The bound in bytes of a body received into memory whose request sets no
  // bound of its own (UrlRequest::SetBodyLimit), against the announced
  // length and while receiving; bodies given a file by the caller have none.
  // 0 sets none.
  std::uint64_t m_memoryBodyLimit = k_defaultMemoryBodyLimit;
};

// One HTTP request, shared between its caller and the worker that runs it.
class VOXMIRA_API UrlRequest {
 public:
  enum Method : int { NONE = 0, GET = 1, POST = 2, DELETE = 3, PATCH = 4 };
  enum State : int { ERROR = 0, READY = 1, RUNNING = 2, FINISHED = 3 };

  // An empty URL, method NONE, no headers, no data, READY.
  static UrlRequestPtr Create();

  // Sets the address and makes the request READY again (an ended request
  // must get its address again before it can run again). Only http and
  // https addresses run; a redirect from https never goes down to http.
  void SetUrl(const std::string& url);
  // 0 NONE, 1 GET, 2 POST, 3 DELETE, 4 PATCH; other codes are refused with a
  // warning. NONE sends libcurl's default, a GET without the data.
  void SetMethod(int method);
  // The body of a POST or PATCH, or the query of a GET (appended after "?",
  // or after "&" when the address has a query already).
  void SetData(const std::string& data);
  // Appends name=value, after "&" when there is data already; nothing is
  // escaped (see UrlEncodeComponent).
  void AddData(const std::string& name, const std::string& value);
  void ClearData();
  // Appends the header line "name: value"; earlier lines stay, in order. A
  // request that carries a "token-authorization" or "vxg-client-secret"
  // header follows a redirect only to its own scheme, host and port.
  void AddHeader(const std::string& name, const std::string& value);
  void ClearHeaders();

  // Inactivity limit in seconds: the transfer is cancelled when nothing
  // arrived for longer. -1 takes the connection's limit, 0 sets none.
  void SetTimeout(int seconds);
  int GetTimeout() const;
  // A bound on the memory (or file space) one reply may take from the
  // network: a body announced or growing past `bytes` stops the transfer,
  // and the request ends failed as cancelled. 0 leaves a body in a file
  // unbounded and one in memory to the connection's m_memoryBodyLimit.
  void SetBodyLimit(std::uint64_t bytes);
  std::uint64_t GetBodyLimit() const;
  // Called exactly once on the worker thread when the request has ended,
  // successful or not; for a request cancelled while still queued on the
  // thread that cancelled it, before Cancel or CancelAll returns.
  void SetFinishedCallback(std::function<void(UrlResponsePtr)> callback);
  // Called on the worker thread, at every report of libcurl during the
  // transfer, with the body's percentage received (0 while the length is
  // unknown). The callbacks of a transfer are those set when it started.
  void SetProgressCallback(std::function<void(int)> callback);
  // Called once the body's announced length is known, with that length in
  // bytes; the transfer then stops, and the request ends failed as
  // CONNECTION_CANCELLED (its finished callback still runs). For callers
  // that want the size only. A reply of status 400 or above is not the
  // body asked for: it is received as any other and never reported here.
  void SetContentSizeCallback(std::function<void(double)> callback);

  std::string GetUrl() const;
  int GetMethod() const;
  std::string GetData() const;
  std::vector<std::string> GetHeaders() const;
  State GetState() const { return m_state.load(); }

 private:
  friend class UrlConnection;
  friend class Service;
  UrlRequest() = default;

  // Applies the request to `handle` for one run. What libcurl reads during
  // the run without copying it goes to the caller, who keeps it until the
  // run ends: the header lines (`headerList`, freed by the caller) and a
  // copy of the body (`body`; a cancelled request may be changed while its
  // transfer still winds down). Only a READY request is accepted.
  bool Prepare(void* handle, curl_slist*& headerList, std::string& body, const std::string& userAgentLine);
  std::function<void(UrlResponsePtr)> GetFinishedCallback() const;
  std::function<void(int)> GetProgressCallback() const;
  std::function<void(double)> GetContentSizeCallback() const;

  mutable std::mutex m_mutex;
  std::string m_url;
  std::string m_data;
  std::atomic<int> m_timeout{-1};
  std::atomic<std::uint64_t> m_bodyLimit{0};
  int m_method = NONE;
  std::atomic<State> m_state{READY};
  std::vector<std::string> m_headers;
  std::function<void(UrlResponsePtr)> m_finishedCallback;
  std::function<void(int)> m_progressCallback;
  std::function<void(double)> m_contentSizeCallback;
};

// libcurl's global set-up, counted over the whole process: each instance is
// one reference.
class VOXMIRA_API CurlInstance {
 public:
  CurlInstance();
  ~CurlInstance();
  CurlInstance(const CurlInstance&) = delete;
  CurlInstance& operator=(const CurlInstance&) = delete;

 private:
  bool m_taken = false;
};

// One libcurl easy handle, reused for every request run on it.
class VOXMIRA_API UrlConnection {
 public:
  enum State : int { ERROR = 0, IDLE = 1, RUNNING = 2 };
  enum ErrorType : int {
    SUCCESS = 0,
    UNSUPPORTED_PROTOCOL = 1,
    URL_MALFORMAT = 2,
    TOO_MANY_REDIRECTS = 3,
    COULDNT_RESOLVE_HOST = 4,
    COULDNT_CONNECT = 5,
    TIMEOUT = 6,
    SSL_CONNECT_ERROR = 7,
    CONNECTION_CANCELLED = 8,
  };

  explicit UrlConnection(const ConnectionSettings& settings);
  ~UrlConnection();
  UrlConnection(const UrlConnection&) = delete;
  UrlConnection& operator=(const UrlConnection&) = delete;

  // Sets the handle up for `request`; false (everything ERROR) when the
  // connection still runs or the request is not READY.
  bool AttachRequest(const UrlRequestPtr& request, const UrlResponsePtr& response);
  // Performs the attached transfer, fills the response and detaches both.
  void RunRequest();
  // Marks the running transfer cancelled (it stops at libcurl's next call
  // back); false when nothing runs.
  bool CancelRequest();

  State GetState() const;
  // The kind of the last failed transfer, kept until the next failure.
  ErrorType GetLastError() const;
  UrlResponsePtr GetResponse() const;
  bool HasUrlRequestAttached(const UrlRequestPtr& request) const;
  // Body bytes received and the percentage of the running transfer; 0 when
  // none runs.
  std::uint64_t GetReceivedDataSize() const;
  int GetProgress() const;

  // The record of the running transfer (defined in the source).
  struct TransferState;

 private:
  // libcurl's calls back during a transfer; `user` is the TransferState.
  static std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t WriteCallback(char* data, std::size_t size, std::size_t count, void* user);
  static int ProgressCallback(void* user, std::int64_t downloadTotal, std::int64_t downloaded,
                              std::int64_t uploadTotal, std::int64_t uploaded);
  // The caller holds m_mutex.
  void Detach();

  CurlInstance m_curl;
  std::atomic<State> m_state{ERROR};
  UrlRequestPtr m_request;
  UrlResponsePtr m_response;
  void* m_handle = nullptr;
  mutable std::mutex m_mutex;
  char m_errorBuffer[256] = {};
  std::unique_ptr<TransferState> m_transfer;
  ConnectionSettings m_settings;
  std::atomic<ErrorType> m_lastError{SUCCESS};
};

// What came back for one request.
class VOXMIRA_API UrlResponse {
 public:
  // The body goes to `body` when it is open and valid, else into memory.
  explicit UrlResponse(const VF::FileHandle& body = VF::FileHandle());

  // 0 while no reply arrived.
  int GetStatusCode() const;
  // The request's states: UrlRequest::ERROR, READY, RUNNING, FINISHED.
  int GetState() const { return m_state.load(); }
  // Ended with a transfer error, a status of 400 or above, or cancelled.
  bool IsFailed() const { return m_state.load() == UrlRequest::ERROR; }
  // A reply with a status below 400 arrived.
  bool IsSucceeded() const { return m_state.load() == UrlRequest::FINISHED; }
  // Why this request ended without a reply: what its connection's
  // GetLastError gave when its transfer failed, CONNECTION_CANCELLED when
  // it was cancelled or dropped before it ran; SUCCESS after a reply,
  // whatever its status, and while none ended.
  UrlConnection::ErrorType GetError() const { return m_error.load(); }
  // The value stored under exactly `name` (the later of two lines wins).
  std::optional<std::string> GetHeader(const std::string& name) const;
  // Why a transfer failed without a reply (libcurl's reason); empty after a
  // reply, whatever its status, and while none ended.
  std::string GetErrorText() const;
  // The address and size of the body when it was kept in memory (valid
  // while the response lives and no transfer writes to it), else null and
  // 0.
  std::pair<const char*, std::size_t> GetData() const;
  // The body when it was kept in memory, else empty.
  std::string GetDataAsString() const;
  // The body parsed when the content type is "application/json" or
  // "application/vnd.api+json"; null for any other type, a body in a file,
  // or a body that does not parse (one nested too deep for the reader: with
  // a warning).
  Json::Value GetJson() const;

 private:
  friend class UrlConnection;
  friend class Service;
  void SetState(UrlRequest::State state) { m_state.store(state); }
  bool WriteBody(const char* data, std::size_t size);
  bool FlushBody();
  bool IsBodyInMemory() const { return m_bodyInMemory; }

  mutable std::mutex m_mutex;
  VF::FileHandle m_body;
  bool m_bodyInMemory = false;
  int m_statusCode = 0;
  std::string m_errorText;
  std::map<std::string, std::string> m_headers;
  std::atomic<int> m_state{UrlRequest::READY};
  std::atomic<UrlConnection::ErrorType> m_error{UrlConnection::SUCCESS};
};

// The process-wide queue of requests and the connections that run them.
class VOXMIRA_API Service {
 public:
  // What a caller keeps alive with a request until the request has ended
  // (its finished callback has returned); never looked into.
  struct VOXMIRA_API CustomPayload {
    virtual ~CustomPayload() = default;
  };
  using CustomPayloadPtr = std::shared_ptr<CustomPayload>;

  // Created on first use; destroyed at process exit.
  static Service& GetInstance();

  // A further, independent service: an empty queue and no workers until
  // Init.
  Service();
  // Ends what is queued (each finished callback called, as cancelled),
  // cancels what runs and joins the workers.
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Starts `count` connections, one worker thread each. Requests queued
  // earlier wait until then. Later calls keep the running workers.
  void Init(int count, const ConnectionSettings& settings);
  // A new request that carries the header "token-authorization" with the
  // token set last (empty when none was).
  UrlRequestPtr NewRequest() const;
  void SetToken(const std::string& token);
  // Queues the request; its body goes to `body` when that is open and
  // valid, else into memory. `payload` is released once the request has
  // ended. The response is returned at once.
  UrlResponsePtr AddRequest(const UrlRequestPtr& request, const VF::FileHandle& body = VF::FileHandle(),
                            CustomPayloadPtr payload = CustomPayloadPtr());
  // A queued request is taken out and ends ERROR as CONNECTION_CANCELLED,
  // its finished callback called on this thread before Cancel returns; a
  // running one is cancelled and its callback runs on its worker.
  void Cancel(const UrlRequestPtr& request);
  void CancelAll();
  // True when nothing waits in the queue and no request runs or is still in
  // its finished callback.
  bool Finished() const;
  // The settings the connections were started with by Init; the defaults
  // before it. For transfers that run outside the service and must keep its
  // TLS and protocol rules.
  ConnectionSettings GetConnectionSettings() const;

 private:
  struct ResponceRequestBond {
    UrlRequestPtr request;
    UrlResponsePtr response;
    CustomPayloadPtr payload;
  };
  void Work(std::size_t index);
  void OnRequestFinished(const ResponceRequestBond& unit);
  // Ends units taken out of the queue unrun: ERROR, CONNECTION_CANCELLED,
  // each finished callback once. Called without m_mutex; the units were
  // counted in m_inFlight when they left the queue.
  void EndUnrun(std::deque<ResponceRequestBond> units);

  CurlInstance m_curl;
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
  std::vector<UrlConnectionPtr> m_connections;
  std::deque<ResponceRequestBond> m_queue;
  // Units taken from the queue whose finished callback has not returned.
  int m_inFlight = 0;
  mutable std::mutex m_mutex;
  std::condition_variable m_queueCondition;
  int m_connectionCount = 0;
  ConnectionSettings m_settings;
  mutable std::mutex m_tokenMutex;
  std::string m_token;
};

// Sets on a libcurl easy handle (a CURL*) what every transfer of this layer
// runs with: http and https only, the peer's certificate and host name
// checked against `settings.m_caFile` (or the system's authorities), the
// connect limit, and no signals. Redirects and the trace are left alone
// (the trace stays off: it would print headers and addresses that carry
// credentials).
VOXMIRA_API void ApplyTransportSettings(void* handle, const ConnectionSettings& settings);

// Copies ASCII letters, digits and "$-_.+!*'(),"; every other byte becomes
// "%" and two upper-case hexadecimal digits. Always true.
VOXMIRA_API bool UrlEncode(const std::string& in, std::string& out);
// The same for one query value or path element, keeping only what RFC 3986
// leaves unreserved (letters, digits, "-", ".", "_", "~"), so that a value
// cannot add keys, paths or fragments.
VOXMIRA_API std::string UrlEncodeComponent(const std::string& in);

// Every part in order, each followed by one "/": the result always ends in
// "/". Nothing is added, removed or escaped.
VOXMIRA_API std::string JoinUrl(std::initializer_list<std::string_view> parts);
template <typename... Parts>
std::string JoinUrl(const Parts&... parts) {
  return JoinUrl({std::string_view(parts)...});
}

// The base address of a service, the string setting `setting`; none, with
// one error line naming the setting, when that is empty: the request is
// refused before it is made.
VOXMIRA_API std::optional<std::string> BaseAddress(const char* setting);

}  // namespace WebUtils
