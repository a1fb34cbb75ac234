#pragma once
// Signature Version 4 of the cloud provider's HTTP APIs: a request's
// canonical form, the string to sign and the signing key derived from the
// secret key, the date, the region and the service, as the provider's
// services recompute them. The signer adds the date, the session token
// and the authorisation headers (and, for the storage service, the
// payload's hash); it signs the request's own headers as given, so a
// caller sends exactly the headers it signed.
//
// Keys never reach a log line: only the access key id appears in the
// authorisation header's credential scope, as the protocol requires.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "misc/vfexport.h"
#include "platform/aws/awscredentials.h"

namespace Aws {
namespace Auth {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What of a request goes into its signature.
struct SigningRequest {
  std::string method;  // "GET", "POST", ...
  // The host header's value: the host, and ":port" when the address names
  // one.
  std::string host;
  // The path as it is sent, already percent-encoded ("/" for the query and
  // JSON services; "/bucket/key" with each key byte encoded for storage).
  std::string path = "/";
  // The query's parameters, not encoded; the signer encodes and sorts them
  // and the caller sends CanonicalQuery() of the same pairs.
  HeaderList query;
  // The headers sent besides those the signer adds (content type, range,
  // ...), names in any case.
  HeaderList headers;
  // HexSha256 of the body ("" gives the empty body's hash), or
  // "UNSIGNED-PAYLOAD".
  std::string payloadHash;
};

// Percent-encoding of the protocol: every byte but A-Z a-z 0-9 - _ . ~
// (and "/" when `keepSlash`) as "%XX" with upper-case hex digits.
VOXMIRA_API std::string UriEncode(std::string_view text, bool keepSlash);
// The lower-case hex SHA-256 of `bytes`.
VOXMIRA_API std::string HexSha256(std::string_view bytes);
// The query's pairs encoded, sorted by encoded name, then value, and joined
// ("a=1&b=x%20y").
VOXMIRA_API std::string CanonicalQuery(const HeaderList& query);
// "YYYYMMDDTHHMMSSZ" of a moment, in UTC.
VOXMIRA_API std::string AmzDate(std::time_t when);

class VOXMIRA_API SigV4Signer {
 public:
  // `service` as the credential scope names it ("ec2", "ssm", "s3");
  // `storageRules` for the storage service: its path is signed as sent,
  // not encoded a second time, and the payload hash goes in a header.
  SigV4Signer(std::string service, std::string region, bool storageRules);

  // The headers to send along with the request's own: "X-Amz-Date", the
  // session token's "X-Amz-Security-Token" when the credentials carry one,
  // "X-Amz-Content-SHA256" under the storage rules, and "Authorization".
  // Empty for empty credentials.
  HeaderList Sign(const SigningRequest& request, const AWSCredentials& credentials, std::time_t when) const;

  // The steps, for tests and for the reason line of a refused signature.
  std::string CanonicalRequest(const SigningRequest& request, const HeaderList& added) const;
  std::string StringToSign(const std::string& amzDate, const std::string& canonicalRequest) const;

  const std::string& GetService() const { return m_service; }
  const std::string& GetRegion() const { return m_region; }

 private:
  std::string m_service;
  std::string m_region;
  bool m_storageRules;
};

}  // namespace Auth
}  // namespace Aws
