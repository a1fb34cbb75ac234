#pragma once
// The key pair and session token that the cloud services sign requests
// with. The secret key and the token never leave this object except into a
// signature or the one header that carries the token; nothing here logs or
// prints them.
#include <string>
#include <utility>

namespace Aws {
namespace Auth {

class AWSCredentials {
 public:
  AWSCredentials() = default;
  AWSCredentials(std::string accessKeyId, std::string secretKey, std::string sessionToken = std::string())
      : m_accessKeyId(std::move(accessKeyId)),
        m_secretKey(std::move(secretKey)),
        m_sessionToken(std::move(sessionToken)) {}

  const std::string& GetAWSAccessKeyId() const { return m_accessKeyId; }
  const std::string& GetAWSSecretKey() const { return m_secretKey; }
  const std::string& GetSessionToken() const { return m_sessionToken; }
  // No key pair: nothing can be signed.
  bool IsEmpty() const { return m_accessKeyId.empty() || m_secretKey.empty(); }

 private:
  std::string m_accessKeyId;
  std::string m_secretKey;
  std::string m_sessionToken;
};

}  // namespace Auth
}  // namespace Aws
