#pragma once
// Stand-in: the cloud and network services will replace it.
// The process-wide HTTP service as far as the application asks of it today:
// its set-up with a connection count and settings, and the requests that the
// menus queue. It opens no connection: each queued request is recorded
// (newest kept) and counts as running until FinishRequest ends it, which is
// what the later service's worker will do when the transfer ends.
//
// Thread-safety: a request guards its own fields and the service its record,
// so a request may be built on one thread and finished on another.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "misc/boundedrecord.h"
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"

namespace WebUtils {

class UrlRequest;
using UrlRequestPtr = std::shared_ptr<UrlRequest>;

// Told, with the request, when a queued request has ended.
using RequestListener = std::function<void(const UrlRequestPtr&)>;

// One HTTP request. Its fields can be changed only while it is not running
// (from AddRequest until it ends): each setter called meanwhile is refused
// with one warning and changes nothing.
class VOXMIRA_API UrlRequest {
 public:
  enum Method : int { Get = 1, Post = 2, Delete = 3, Patch = 4 };
  static constexpr int k_defaultMethod = Get;

  // An empty URL, the default method, no headers and no body.
  static UrlRequestPtr Create();

  // 1 GET, 2 POST, 3 DELETE, 4 PATCH; any other code is refused with a
  // warning.
  void SetMethod(int method);
  void SetUrl(const std::string& url);
  // The request body.
  void SetData(const std::string& data);
  // Appends the header line "name: value"; earlier lines stay, in order.
  void SetHeaders(const std::string& name, const std::string& value);

  int GetMethod() const;
  std::string GetUrl() const;
  std::string GetData() const;
  std::vector<std::string> GetHeaders() const;
  bool IsRunning() const;

 private:
  friend class Service;
  UrlRequest() = default;

  // Refuses, with a warning naming `what`, while the request runs. The
  // caller holds m_mutex.
  bool RefusedWhileRunning(const char* what) const;

  mutable std::mutex m_mutex;
  int m_method = k_defaultMethod;
  std::string m_url;
  std::string m_data;
  std::vector<std::string> m_headers;
  bool m_running = false;
  // Held only while running, so that an ended request keeps no file open.
  VF::FileHandle m_output;
  RequestListener m_listener;
};

// In the order the service stores them.
struct ConnectionSettings {
  int timeoutSeconds = 0;
  bool keepAlive = false;
  int retries = 0;
  int retryDelaySeconds = 0;
  std::string userAgent;
  bool verifyPeer = false;
  bool followRedirects = false;
};

class VOXMIRA_API Service {
 public:
  // What the service was asked to send, as it was when it was queued.
  struct RecordedRequest {
    int method = UrlRequest::k_defaultMethod;
    std::string url;
    std::vector<std::string> headers;  // "name: value", in the order set
    std::string data;
    bool toFile = false;        // an output file was given
    bool hasListener = false;   // somebody is told when it ends
    std::weak_ptr<UrlRequest> request;  // to end it from where it is not held
  };
  static constexpr std::size_t k_recordLimit = 256;

  static Service& GetInstance();

  void Init(int connections, const ConnectionSettings& settings);
  int GetConnections() const;
  ConnectionSettings GetSettings() const;

  // Queues `request`: an empty (invalid) `output` keeps the reply in memory,
  // an empty `listener` tells nobody when it ends. A null request, or one
  // that is already running, is refused with a warning.
  void AddRequest(const UrlRequestPtr& request, const VF::FileHandle& output, RequestListener listener);
  // Ends a running request: it can be changed and queued again, and its
  // listener, if any, is called on this thread. Returns false (and does
  // nothing) when the request is not running.
  bool FinishRequest(const UrlRequestPtr& request);

  // Oldest first; at most k_recordLimit, the older ones counted as dropped.
  std::vector<RecordedRequest> GetRecordedRequests() const;
  std::uint64_t GetDroppedRequestCount() const;
  void ClearRecordedRequests();

 private:
  Service() = default;

  mutable std::mutex m_mutex;
  int m_connections = 0;
  ConnectionSettings m_settings;
  BoundedRecord<RecordedRequest> m_record{k_recordLimit};
};

}  // namespace WebUtils
