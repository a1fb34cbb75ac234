#pragma once
// What the cloud handlers share: the credentials of the logged-in user's
// record, loaded into memory only (never logged, never written), the user
// id taken from the role id, and the calling procedure: a request whose
// credentials have expired ("ExpiredToken") costs one token login and one
// repeat, signed with the credentials that login brought; a final failure
// is one error line with the operation's prefix, then the place of the
// report.
//
// A handler without a client (before SetCredentials, after
// ClearCredentials) fails every operation in its usual way, with a line
// saying that nobody's credentials are set.
#include <functional>
#include <memory>
#include <source_location>
#include <string>

#include "misc/logging.h"
#include "online/userauthenticator.h"
#include "platform/aws/awsclient.h"
#include "platform/aws/awscredentials.h"

class AWSHandlerBase {
 public:
  explicit AWSHandlerBase(UserAuthenticator* authenticator) : m_userAuthenticator(authenticator) {}
  virtual ~AWSHandlerBase() = default;
  AWSHandlerBase(const AWSHandlerBase&) = delete;
  AWSHandlerBase& operator=(const AWSHandlerBase&) = delete;

  // Empties the credentials and the user id and lets the client go, so
  // that a log-out leaves nothing of the user's to act with.
  void ClearCredentials();

  const std::string& GetUserID() const { return m_userID; }
  UserAuthenticator* GetUserAuthenticator() const { return m_userAuthenticator; }

  // The role id's last piece after ":" (runs of ":" as one); the whole id
  // when it has none, "" when it ends with ":".
  static std::string UserIdOfRole(const std::string& roleId);

  // The configuration of a client of `region` whose address is the
  // setting `addressSetting`, trusting the HTTP layer's CA file.
  static Aws::Client::ClientConfiguration Configuration(const char* region, const char* addressSetting);

  // One error line, then the place of the report.
  static void ReportError(const std::string& line, const std::source_location& where);

 protected:
  // Loads the instance services' credentials and user id from the
  // authenticator.
  void LoadInstanceCredentials();
  // Makes the client of the current credentials.
  virtual void BuildClient() = 0;
  virtual void ReleaseClient() = 0;
  virtual bool HasClient() const = 0;

  // Sends through `send` with the expired-credentials rule; a failure is
  // reported as `prefix` + the error's message.
  template <typename Outcome>
  bool Call(const std::function<Outcome()>& send, const std::string& prefix, Outcome* result,
            const std::source_location& where) {
    if (!HasClient()) {
      ReportError(prefix + "no credentials are set (log in first)", where);
      return false;
    }
    Outcome outcome = send();
    if (!outcome.IsSuccess() && outcome.GetError().GetExceptionName() == "ExpiredToken" &&
        m_userAuthenticator != nullptr && m_userAuthenticator->LogInWithToken() == UserAuthenticator::SUCCESS) {
      // The login replaced the stored credentials: the repeat signs with
      // them.
      Reload();
      if (HasClient()) outcome = send();
    }
    if (!outcome.IsSuccess()) {
      ReportError(prefix + outcome.GetError().GetMessage(), where);
      return false;
    }
    if (result != nullptr) *result = std::move(outcome);
    return true;
  }

  // Loads the credentials again and rebuilds the client.
  virtual void Reload() {
    LoadInstanceCredentials();
    BuildClient();
  }

  UserAuthenticator* m_userAuthenticator;
  Aws::Auth::AWSCredentials m_credentials;
  std::string m_userID;
};
