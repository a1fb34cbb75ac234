#include "online/webservice.h"

#include <utility>

#include "misc/coretrace.h"
#include "misc/logging.h"

namespace WebUtils {

UrlRequestPtr UrlRequest::Create() {
  return UrlRequestPtr(new UrlRequest());
}

bool UrlRequest::RefusedWhileRunning(const char* what) const {
  if (!m_running) return false;
  Print(1, "The web request to \"%s\" is running: %s is refused until it ends", m_url.c_str(), what);
  return true;
}

void UrlRequest::SetMethod(int method) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (RefusedWhileRunning("SetMethod")) return;
  if (method < Get || method > Patch) {
    // Sending a code that names no method would go out as whatever the
    // transport makes of it; the request keeps the method it had.
    Print(1, "The web request to \"%s\": method %d is not 1 (GET), 2 (POST), 3 (DELETE) or 4 (PATCH); it stays %d",
          m_url.c_str(), method, m_method);
    return;
  }
  m_method = method;
}

void UrlRequest::SetUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (RefusedWhileRunning("SetUrl")) return;
  m_url = url;
}

void UrlRequest::SetData(const std::string& data) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (RefusedWhileRunning("SetData")) return;
  m_data = data;
}

void UrlRequest::SetHeaders(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (RefusedWhileRunning("SetHeaders")) return;
  m_headers.push_back(name + ": " + value);
}

int UrlRequest::GetMethod() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_method;
}

std::string UrlRequest::GetUrl() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_url;
}

std::string UrlRequest::GetData() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_data;
}

std::vector<std::string> UrlRequest::GetHeaders() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_headers;
}

bool UrlRequest::IsRunning() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_running;
}

Service& Service::GetInstance() {
  static Service service;
  return service;
}

void Service::Init(int connections, const ConnectionSettings& settings) {
  ShellTrace::AddFormat("WebUtils::Service::Init(%d,%s)", connections, settings.userAgent.c_str());
  std::lock_guard<std::mutex> lock(m_mutex);
  m_connections = connections;
  m_settings = settings;
}

int Service::GetConnections() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_connections;
}

ConnectionSettings Service::GetSettings() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_settings;
}

void Service::AddRequest(const UrlRequestPtr& request, const VF::FileHandle& output, RequestListener listener) {
  if (!request) {
    Print(1, "A null web request is not queued");
    return;
  }
  RecordedRequest recorded;
  {
    std::lock_guard<std::mutex> lock(request->m_mutex);
    if (request->m_running) {
      Print(1, "The web request to \"%s\" is already running: it is not queued again", request->m_url.c_str());
      return;
    }
    request->m_running = true;
    request->m_output = output;
    request->m_listener = std::move(listener);
    recorded.method = request->m_method;
    recorded.url = request->m_url;
    recorded.headers = request->m_headers;
    recorded.data = request->m_data;
    recorded.toFile = output.Valid();
    recorded.hasListener = static_cast<bool>(request->m_listener);
  }
  recorded.request = request;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_record.Add(std::move(recorded));
}

bool Service::FinishRequest(const UrlRequestPtr& request) {
  if (!request) return false;
  RequestListener listener;
  VF::FileHandle output;
  {
    std::lock_guard<std::mutex> lock(request->m_mutex);
    if (!request->m_running) return false;
    request->m_running = false;
    listener = std::move(request->m_listener);
    request->m_listener = nullptr;
    output = std::move(request->m_output);
    request->m_output = VF::FileHandle();
  }
  // Called unlocked: a listener may set the request up and queue it again.
  if (listener) listener(request);
  return true;
}

std::vector<Service::RecordedRequest> Service::GetRecordedRequests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_record.Entries();
}

std::uint64_t Service::GetDroppedRequestCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_record.Dropped();
}

void Service::ClearRecordedRequests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_record.Clear();
}

}  // namespace WebUtils
