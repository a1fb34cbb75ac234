#pragma once
// What every client of the cloud provider's services shares: its
// configuration, the outcome of a call (a result, or the service's error
// name and message), and one signed HTTPS exchange over libcurl.
//
// The layer speaks only http and https, verifies the peer and its name,
// and trusts the authority file its caller names (the HTTP layer's CA
// file) besides the system's. Keys, tokens and signatures appear in no log
// line; an error names the service, the address's origin and the reason.
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "misc/vfexport.h"
#include "platform/aws/sigv4signer.h"

namespace Aws {
namespace Client {

struct ClientConfiguration {
  std::string region = "us-east-1";
  // "https://host[:port]" in place of the service's regional address.
  std::string endpointOverride;
  // An authority file trusted besides the system's (empty: the system's
  // alone).
  std::string caFile;
  // The connection, TLS included, as the engine's HTTP layer allows it.
  long connectTimeoutMs = 5000;
  // How long an exchange may go without a byte moving either way; a large
  // part on a slow link takes as long as it takes.
  long requestTimeoutMs = 3000;
};

class AWSError {
 public:
  AWSError() = default;
  AWSError(std::string exceptionName, std::string message, int responseCode = 0)
      : m_exceptionName(std::move(exceptionName)), m_message(std::move(message)), m_responseCode(responseCode) {}
  // The service's error code ("ExpiredToken", "InvalidInstanceID.Malformed"),
  // or ours for what never reached a service ("NetworkError",
  // "InvalidResponse", "MissingCredentials").
  const std::string& GetExceptionName() const { return m_exceptionName; }
  const std::string& GetMessage() const { return m_message; }
  // The HTTP status; 0 when there was no answer.
  int GetResponseCode() const { return m_responseCode; }

 private:
  std::string m_exceptionName;
  std::string m_message;
  int m_responseCode = 0;
};

template <typename Result>
class Outcome {
 public:
  Outcome(Result result) : m_value(std::move(result)) {}  // NOLINT: an outcome is made from either
  Outcome(AWSError error) : m_value(std::move(error)) {}  // NOLINT
  bool IsSuccess() const { return m_value.index() == 0; }
  const Result& GetResult() const { return std::get<0>(m_value); }
  const AWSError& GetError() const { return std::get<1>(m_value); }

 private:
  std::variant<Result, AWSError> m_value;
};

// An answer without content of its own.
struct NoResult {};

}  // namespace Client

namespace Http {

struct Reply {
  // 0 when no answer came (then `failure` says why).
  long status = 0;
  std::string body;
  Auth::HeaderList headers;
  std::string failure;
};

// The largest answer body a call keeps; more is a failed call.
constexpr std::size_t k_replyLimit = 64u << 20;

// The connections one client keeps open between its calls, as the
// provider's own clients keep theirs: a call takes an idle one (or opens
// one) and gives it back, so that a series of calls pays for one TLS
// handshake. Calls from several threads each take their own. At most
// k_idleLimit are kept idle; the rest are closed.
class VOXMIRA_API Connections {
 public:
  static constexpr std::size_t k_idleLimit = 8;
  Connections() = default;
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // A libcurl easy handle with no options set; null when libcurl has none.
  void* Take();
  // Back for the next call, its options cleared and its connection kept.
  void Give(void* handle);

 private:
  std::mutex m_mutex;  // guards m_idle
  std::vector<void*> m_idle;
};

// Signs `request` for `origin` ("https://host[:port]", whose host and port
// become the request's host) and sends it with `body`, over a connection
// of `connections` when given (else one of its own); the headers sent are
// exactly the request's and the signer's.
VOXMIRA_API Reply SendSigned(const Client::ClientConfiguration& configuration, const std::string& origin,
                             const Auth::SigV4Signer& signer, const Auth::AWSCredentials& credentials,
                             Auth::SigningRequest request, const std::string& body,
                             Connections* connections = nullptr);

// "https://host:port" of an address, or "" when it is neither http nor
// https or names no host.
VOXMIRA_API std::string OriginOf(const std::string& address);

}  // namespace Http
}  // namespace Aws
