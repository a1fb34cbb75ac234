// One signed exchange with a service of the cloud provider over libcurl.
#include "platform/aws/awsclient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <memory>

namespace Aws {
namespace Http {
namespace {

// Shared by the body and header callbacks of one transfer; tooLarge lets SendSigned tell its own
// stop from libcurl's other errors.
struct Received {
  Reply* reply = nullptr;
  bool tooLarge = false;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  const std::size_t bytes = size * count;
  if (received->reply->body.size() + bytes > k_replyLimit) {
    // Returning fewer bytes than offered makes libcurl end the transfer with an error. The test
    // comes before the append, so the body never exceeds k_replyLimit.
    received->tooLarge = true;
    return 0;
  }
  received->reply->body.append(data, bytes);
  return bytes;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  const std::size_t bytes = size * count;
  std::string line(data, bytes);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  // A new status line (after a redirect or "100 Continue") starts the
  // headers afresh.
  if (line.rfind("HTTP/", 0) == 0) {
    received->reply->headers.clear();
    return bytes;
  }
  // The blank line that ends the headers has no colon and is passed over. "ETag:  abc" is stored
  // as "ETag" and "abc"; a repeated name gets an entry each time.
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return bytes;
  std::string value = line.substr(colon + 1);
  const std::size_t start = value.find_first_not_of(" \t");
  value = start == std::string::npos ? std::string() : value.substr(start);
  received->reply->headers.emplace_back(line.substr(0, colon), value);
  return bytes;
}

// Back to the client's connections when it has them, else closed.
struct CurlDeleter {
  Connections* connections = nullptr;
  void operator()(CURL* curl) const {
    if (connections != nullptr)
      connections->Give(curl);
    else
      curl_easy_cleanup(curl);
  }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::string OriginOf(const std::string& address) {
  std::string lower = address;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::size_t start = 0;
  if (lower.rfind("https://", 0) == 0)
    start = 8;
  else if (lower.rfind("http://", 0) == 0)
    start = 7;
  else
    return "";
  const std::size_t end = address.find_first_of("/?#", start);
  const std::string host = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (host.empty() || host.find('@') != std::string::npos) return "";
  return lower.substr(0, start) + host;
}

// No lock is taken, so handles in use must be back, and no other thread may be calling, before
// destruction.
Connections::~Connections() {
  for (void* handle : m_idle) curl_easy_cleanup(static_cast<CURL*>(handle));
}

void* Connections::Take() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_idle.empty()) {
      // The handle given back last is taken first, as its connection is the likeliest to be still
      // open.
      void* handle = m_idle.back();
      m_idle.pop_back();
      return handle;
    }
  }
  return curl_easy_init();
}

void Connections::Give(void* handle) {
  if (handle == nullptr) return;
  // The options pointed at the finished call's buffers; the connection and
  // the TLS session stay.
  curl_easy_reset(static_cast<CURL*>(handle));
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_idle.size() < k_idleLimit) {
      m_idle.push_back(handle);
      return;
    }
  }
  curl_easy_cleanup(static_cast<CURL*>(handle));
}

Reply SendSigned(const Client::ClientConfiguration& configuration, const std::string& origin,
                 const Auth::SigV4Signer& signer, const Auth::AWSCredentials& credentials,
                 Auth::SigningRequest request, const std::string& body, Connections* connections) {
  Reply reply;
  const std::string base = OriginOf(origin);
  if (base.empty()) {
    reply.failure = "the address \"" + origin + "\" is not an http or https address of a host";
    return reply;
  }
  request.host = base.substr(base.find("://") + 3);
  if (request.payloadHash.empty()) request.payloadHash = Auth::HexSha256(body);
  const Auth::HeaderList added = signer.Sign(request, credentials, std::time(nullptr));
  if (added.empty()) {
    reply.failure = "no credentials to sign the request with";
    return reply;
  }

  // With a pool, the handle goes back to it on each return below, failed transfers included.
  std::unique_ptr<CURL, CurlDeleter> curl(static_cast<CURL*>(connections != nullptr ? connections->Take()
                                                                                : curl_easy_init()),
                                          CurlDeleter{connections});
  if (!curl) {
    reply.failure = "libcurl cannot start a transfer";
    return reply;
  }
  std::string url = base + request.path;
  const std::string query = Auth::CanonicalQuery(request.query);
  if (!query.empty()) url += "?" + query;

  // Exactly the signed headers go out: libcurl's own Accept, Expect and
  // form content type are taken off, and the host is ours.
  curl_slist* list = nullptr;
  const auto append = [&list](const std::string& line) {
    if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
  };
  append("Host: " + request.host);
  for (const auto& [name, value] : request.headers) append(name + ": " + value);
  for (const auto& [name, value] : added) append(name + ": " + value);
  append("Accept:");
  append("Expect:");
  // Names are compared in lower case, so "Content-Type" from the caller counts, and libcurl's
  // default is suppressed only when the caller gave none.
  bool typed = false;
  for (const auto& header : request.headers) {
    std::string lower = header.first;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    typed = typed || lower == "content-type";
  }
  if (!typed) append("Content-Type:");
  std::unique_ptr<curl_slist, ListDeleter> headers(list);

  Received received{&reply};
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!configuration.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, configuration.caFile.c_str());
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, configuration.connectTimeoutMs);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Not a limit on the whole call: libcurl gives up after this many seconds below one byte per
  // second. Milliseconds round up, so 1500 gives 2, and 0 gives the minimum of 1.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, std::max(1L, (configuration.requestTimeoutMs + 999) / 1000));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  // CUSTOMREQUEST changes only the method word; NOBODY is what stops libcurl from waiting for a
  // body after HEAD.
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "HEAD") curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  // An empty POST or PUT takes this branch too, so it is sent with a length of 0. libcurl does not
  // copy POSTFIELDS, so body must outlive the transfer; the explicit size lets it contain zero
  // bytes.
  if (!body.empty() || request.method == "POST" || request.method == "PUT") {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &received);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);

  const CURLcode code = curl_easy_perform(handle);
  // An HTTP error such as 404 is not a failure here: it comes back as a status with its body.
  // After a failed transfer the part received so far is cleared, so that it is not taken for an
  // answer.
  if (code != CURLE_OK) {
    reply.status = 0;
    reply.body.clear();
    reply.failure = received.tooLarge ? "the answer is larger than " + std::to_string(k_replyLimit >> 20) + " MiB"
                                      : std::string(errorText[0] ? errorText : curl_easy_strerror(code));
    return reply;
  }
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

}  // namespace Http
}  // namespace Aws
