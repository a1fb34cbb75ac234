#pragma once
// Test access to the authenticator's session, which only a login against
// the backend fills: the services that read who is logged in, and the
// cloud handlers' benchmark, are tried without a backend and without a
// secret store.
#include <string>

#include "online/userauthenticator.h"

class UserAuthenticatorProbe {
 public:
  explicit UserAuthenticatorProbe(UserAuthenticator& users) : m(users) {}

  // Logged in exactly when `token` is not empty.
  void SetSession(const std::string& token, const std::string& email) {
    m.m_session.userToken = token;
    m.m_session.email = email;
  }
  // Both records of cloud credentials, as a login would leave them.
  void SetCloudCredentials(const UserAuthenticator::AWSCredentials& instances,
                           const UserAuthenticator::AWSCredentials& storage) {
    m.m_session.ec2_ssm_creds = instances;
    m.m_session.dydb_s3_creds = storage;
  }

 private:
  UserAuthenticator& m;
};
