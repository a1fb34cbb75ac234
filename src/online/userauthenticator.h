#pragma once
// Who is logged in at the maker's backend: the user's identity, the
// backend's user token and the two sets of temporary AWS credentials that
// every login hands out, and the account service's three operations.
//
// A remembered session lives in two places: the session file
// "UserAuth_1_8_0.bin" in the program-data folder holds the record with its
// secret texts (the user token and the AWS key ids, keys and session
// tokens) left empty, and the desktop's secret store holds those secrets
// under the session's e-mail. Nothing secret is written to a file or a log.
//
// Every network operation queues one request on the web service and blocks
// the calling thread until its finished callback has run (on a worker of
// the service). There is no lock: callers run one operation at a time and
// read the getters only while none runs. Never call an operation on a
// worker thread of the web service, which would then wait for itself.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "misc/vfexport.h"

class CSharpCallback;

namespace Json {
class Value;
}

class VOXMIRA_API UserAuthenticator {
 public:
  // One set of temporary AWS credentials.
  struct AWSCredentials {
    std::string awsTokenID;
    std::string awsTokenSecret;
    std::string awsTokenExpiration;
    std::string awsSessionToken;
    std::string awsRoleID;
    bool operator==(const AWSCredentials&) const = default;
  };

  struct UserCredentials {
    // 1 when constructed, 0 after a log-out; stored, never checked.
    std::int32_t version = 1;
    std::string email;
    // Not empty exactly when a user is logged in.
    std::string userToken;
    std::string userTokenExpiration;
    // For the instance services, and for storage.
    AWSCredentials ec2_ssm_creds;
    AWSCredentials dydb_s3_creds;
    std::string adminID;
    std::string firstName;
    std::string lastName;
    std::string role;
    bool rememberMe = false;
    bool operator==(const UserCredentials&) const = default;
  };

  struct LoginFields {
    std::string email;
    std::string password;
    bool rememberMe = false;
  };
  struct NewUserFields {
    std::string firstName;
    std::string lastName;
    std::string email;
    std::string password;
  };
  struct UpdatePasswordFields {
    std::string oldPassword;
    std::string newPassword;
  };

  enum Result : std::int32_t {
    SUCCESS = 0,
    // The user token has expired, or nobody is logged in.
    NO_SESSION = 1,
    // The server answered but refused.
    REJECTED = 2,
    EMAIL_INVALID = 3,
    EMAIL_TAKEN = 4,
    // No JSON answer: transport failure, an HTTP error without JSON, or an
    // unknown error code at account creation; also a request refused before
    // it was made (an empty or plain-http address setting).
    NO_ANSWER = 5,
  };

  // The session file's name in the program-data folder, and the settings
  // that hold the services' addresses.
  static constexpr const char* k_sessionFileName = "UserAuth_1_8_0.bin";
  static constexpr const char* k_backendSetting = "backendAddress";
  static constexpr const char* k_accountServiceSetting = "accountServiceAddress";

  // Reads a remembered session when one is there (a damaged file is moved
  // aside with a warning and the user starts logged out) and refreshes the
  // AWS credentials when either set has expired.
  UserAuthenticator();
  ~UserAuthenticator();
  UserAuthenticator(const UserAuthenticator&) = delete;
  UserAuthenticator& operator=(const UserAuthenticator&) = delete;

  // E-mail and password login; only to an https backend.
  std::int32_t LogIn(const LoginFields& fields);
  // Token login that replaces the whole session; on SUCCESS the login status
  // bar callback runs.
  std::int32_t LogInWithToken(const std::string& userToken, const std::string& userID);
  // Refresh of the AWS credentials with the kept user token: NO_SESSION (and
  // logged out) once the user token has expired.
  std::int32_t LogInWithToken();
  // Forgets the session, the session file and its stored secrets; always 0.
  std::int32_t LogOut();
  bool IsLoggedIn() const { return !m_session.userToken.empty(); }

  static std::int32_t CreateNewUser(const NewUserFields& fields);
  // Always 0, whatever the answer.
  static std::int32_t ResetPassword(const std::string& email);
  std::int32_t UpdatePassword(const UpdatePasswordFields& fields);

  // Replaces the admin id; stored at the next write of the session file.
  void SetAdminID(std::string adminID) { m_session.adminID = std::move(adminID); }
  // The host's object, not owned; null forgets it.
  void SetLoginStatusBarCallback(CSharpCallback* callback) { m_loginStatusBarCallback = callback; }

  // The part of the instance set's role id after its last ":".
  std::string GetUserID() const;
  std::string GetEmail() const { return m_session.email; }
  std::string GetFirstName() const { return m_session.firstName; }
  std::string GetLastName() const { return m_session.lastName; }
  std::string GetUserToken() const { return m_session.userToken; }
  std::string GetAdminID() const { return m_session.adminID; }
  std::string GetAwsTokenID() const { return m_session.ec2_ssm_creds.awsTokenID; }
  std::string GetAwsTokenSecret() const { return m_session.ec2_ssm_creds.awsTokenSecret; }
  std::string GetAwsTokenExpiration() const { return m_session.ec2_ssm_creds.awsTokenExpiration; }
  std::string GetAwsSessionToken() const { return m_session.ec2_ssm_creds.awsSessionToken; }
  std::string GetAwsRoleID() const { return m_session.ec2_ssm_creds.awsRoleID; }
  std::string GetAwsTokenID_DYDB_S3() const { return m_session.dydb_s3_creds.awsTokenID; }
  std::string GetAwsTokenSecret_DYDB_S3() const { return m_session.dydb_s3_creds.awsTokenSecret; }
  std::string GetAwsTokenExpiration_DYDB_S3() const { return m_session.dydb_s3_creds.awsTokenExpiration; }
  std::string GetAwsSessionToken_DYDB_S3() const { return m_session.dydb_s3_creds.awsSessionToken; }
  std::string GetAwsRoleID_DYDB_S3() const { return m_session.dydb_s3_creds.awsRoleID; }

  // Whether a "%d-%d-%dT%d:%d:%d" UTC time has come; text that does not
  // read as one has. `nowUtc` is seconds since 1970.
  static bool HasExpired(const std::string& when, std::int64_t nowUtc);
  static bool HasExpired(const std::string& when);
  // The login address's last segment: Base64 of "email:password" with "/"
  // as "_" and "+" as "-", the "=" padding kept.
  static std::string EncodeCredentials(const std::string& email, const std::string& password);

 private:
  // tests/support: a session in place without a backend or a secret store.
  friend class UserAuthenticatorProbe;
  std::int32_t RunLogin(const std::string& url, bool fullUpdate);
  void ApplyLoginReply(const Json::Value& reply, bool fullUpdate);
  void ResetSession();
  // After a login: writes the session (file and secrets) or forgets it.
  void KeepOrForget(std::int32_t result);

  UserCredentials m_session;
  CSharpCallback* m_loginStatusBarCallback = nullptr;
};
