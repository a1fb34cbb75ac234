#pragma once
// Test access to the authenticator's session, which only a login against
// the backend fills: the services that read who is logged in are tried
// without a backend and without a secret store.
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

 private:
  UserAuthenticator& m;
};
