#include "online/userauthenticator.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include <json/value.h>
#include <json/writer.h>

#include "csharp/csharpcallback.h"
#include "misc/base64.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "online/usersessionfile.h"
#include "online/webservice.h"

namespace {

using Credentials = UserAuthenticator::UserCredentials;

// A login reply is a handful of short texts: a larger one is no login
// reply, and no text of it is kept.
constexpr std::uint64_t k_replyLimit = 1u << 20;
constexpr std::size_t k_longestText = 64u << 10;
constexpr const char* k_noStore = "cannot remember the login: no secret store is available";

struct Answer {
  std::atomic<bool> pending{true};
  Json::Value reply;
};

// Queues `request` and waits, in steps of 100 ms, for its finished callback;
// the reply's JSON (null when it had none).
Json::Value Exchange(const WebUtils::UrlRequestPtr& request) {
  auto answer = std::make_shared<Answer>();
  request->SetBodyLimit(k_replyLimit);
  request->SetFinishedCallback([answer](WebUtils::UrlResponsePtr response) {
    if (response) answer->reply = response->GetJson();
    answer->pending.store(false, std::memory_order_release);
  });
  WebUtils::Service::GetInstance().AddRequest(request);
  while (answer->pending.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return answer->reply;
}

WebUtils::UrlRequestPtr Post(const std::string& url, bool jsonBody) {
  WebUtils::UrlRequestPtr request = WebUtils::UrlRequest::Create();
  request->SetMethod(WebUtils::UrlRequest::POST);
  request->SetUrl(url);
  request->AddHeader("Accept", "application/vnd.api+json");
  if (jsonBody) request->AddHeader("Content-Type", "application/vnd.api+json");
  return request;
}

// Compact, members in byte order, one line feed at the end.
std::string Body(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value) + "\n";
}

// The address setting without one trailing "/"; nothing (with the layer's
// line naming the setting) when it is empty.
std::optional<std::string> Base(const char* setting) {
  std::optional<std::string> base = WebUtils::BaseAddress(setting);
  if (base && !base->empty() && base->back() == '/') base->pop_back();
  return base;
}

void Warn(const std::string& line) {
  Print(1, "%s", line.c_str());
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
}

// A login reply's texts, or why it is not one.
struct ReplyTexts {
  bool usable = false;
  std::string problem;
};

constexpr const char* k_replyKeys[] = {
    "user_token",       "user_token_expiration",      "user_email",         "first_name",
    "last_name",        "user_role",                  "admin_id",           "aws_key_id",
    "aws_key_secret",   "aws_key_expiration",         "aws_session_token",  "aws_role_id",
    "aws_key_id_dydb_s3", "aws_key_secret_dydb_s3",   "aws_key_expiration_dydb_s3",
    "aws_session_token_dydb_s3", "aws_role_id_dydb_s3",
};

ReplyTexts CheckReply(const Json::Value& reply) {
  ReplyTexts check;
  if (!reply.isObject()) {
    check.problem = "it is not a JSON object";
    return check;
  }
  for (const char* key : k_replyKeys) {
    if (!reply.isMember(key)) continue;
    const Json::Value& member = reply[key];
    if (!member.isString()) {
      check.problem = std::string("its member \"") + key + "\" is not a text";
      return check;
    }
    if (member.asString().size() > k_longestText) {
      check.problem = std::string("its member \"") + key + "\" is longer than " + std::to_string(k_longestText) +
                      " bytes";
      return check;
    }
  }
  check.usable = true;
  return check;
}

std::string Text(const Json::Value& reply, const char* key) {
  return reply.isMember(key) ? reply[key].asString() : std::string();
}

void TakeSet(const Json::Value& reply, UserAuthenticator::AWSCredentials& set, const std::string& suffix) {
  set.awsTokenID = Text(reply, ("aws_key_id" + suffix).c_str());
  set.awsTokenSecret = Text(reply, ("aws_key_secret" + suffix).c_str());
  set.awsTokenExpiration = Text(reply, ("aws_key_expiration" + suffix).c_str());
  set.awsSessionToken = Text(reply, ("aws_session_token" + suffix).c_str());
  set.awsRoleID = Text(reply, ("aws_role_id" + suffix).c_str());
}

// The first error's code of an account-service reply; nothing when it
// reports none, empty when it reports one without a readable code.
std::optional<std::string> ErrorCode(const Json::Value& reply) {
  if (!reply.isMember("errors")) return std::nullopt;
  const Json::Value& errors = reply["errors"];
  if (errors.isNull() || ((errors.isArray() || errors.isObject()) && errors.empty())) return std::nullopt;
  if (!errors.isArray()) return std::string();
  const Json::Value& first = errors[0u];
  if (!first.isObject() || !first["code"].isString()) return std::string();
  return first["code"].asString();
}

// Forgets what a remembered session left: the file, and the secrets of its
// e-mail and of `account`. Secrets are stored only beside a file, so
// without one the secret store is not asked at all.
void Forget(const std::string& account) {
  Credentials stored;
  std::string reason;
  const UserSessionFile::Found found = UserSessionFile::Read(&stored, &reason);
  if (found == UserSessionFile::Found::None) return;
  UserSessionFile::Delete();
  if (found == UserSessionFile::Found::Read && stored.email != account) UserSessionFile::ClearSecrets(stored.email);
  UserSessionFile::ClearSecrets(account);
}

}  // namespace

UserAuthenticator::UserAuthenticator() {
  ShellTrace::Add("UserAuthenticator");
  Credentials stored;
  std::string reason;
  const UserSessionFile::Found found = UserSessionFile::Read(&stored, &reason);
  if (found == UserSessionFile::Found::None) return;
  const std::string path = UserSessionFile::Path().string();
  if (found == UserSessionFile::Found::Damaged) {
    const std::filesystem::path aside = UserSessionFile::MoveAside();
    Warn("The session file \"" + path + "\" is damaged (" + reason + "): " +
         (aside.empty() ? std::string("removed") : "moved aside to \"" + aside.string() + "\"") +
         "; nobody is logged in");
    return;
  }
  if (UserSessionFile::HasSecrets(stored)) {
    // Written by an older build, secrets and all: they move to the store.
    m_session = stored;
    if (UserSessionFile::StoreSecrets(stored, &reason)) {
      if (!UserSessionFile::Write(UserSessionFile::WithoutSecrets(stored), &reason)) {
        Warn("Cannot rewrite the session file \"" + path + "\" without its secrets: " + reason);
      }
    } else {
      Warn(k_noStore);
    }
  } else {
    std::optional<std::string> secrets = UserSessionFile::LookUpSecrets(stored.email, &reason);
    Credentials filled = stored;
    if (!secrets || !UserSessionFile::UnpackSecrets(*secrets, &filled)) {
      Warn("The login remembered in \"" + path + "\" has no secrets in the secret store" +
           (reason.empty() ? std::string() : " (" + reason + ")") + ": nobody is logged in");
      return;
    }
    m_session = std::move(filled);
  }
  if (HasExpired(m_session.ec2_ssm_creds.awsTokenExpiration) ||
      HasExpired(m_session.dydb_s3_creds.awsTokenExpiration)) {
    LogInWithToken();
  }
}

UserAuthenticator::~UserAuthenticator() { ShellTrace::Add("~UserAuthenticator"); }

std::string UserAuthenticator::EncodeCredentials(const std::string& email, const std::string& password) {
  const std::string words = email + ":" + password;
  std::string encoded = Base64Encode(words.data(), static_cast<unsigned int>(words.size()));
  for (char& c : encoded) {
    if (c == '/') c = '_';
    if (c == '+') c = '-';
  }
  return encoded;
}

bool UserAuthenticator::HasExpired(const std::string& when, std::int64_t nowUtc) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (std::sscanf(when.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6) return true;
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  const std::time_t at = timegm(&parts);
  return nowUtc >= static_cast<std::int64_t>(at);
}

bool UserAuthenticator::HasExpired(const std::string& when) {
  return HasExpired(when, static_cast<std::int64_t>(std::time(nullptr)));
}

std::string UserAuthenticator::GetUserID() const {
  const std::string& role = m_session.ec2_ssm_creds.awsRoleID;
  const std::size_t colon = role.rfind(':');
  return colon == std::string::npos ? role : role.substr(colon + 1);
}

void UserAuthenticator::ResetSession() {
  m_session = UserCredentials();
  m_session.version = 0;
}

void UserAuthenticator::ApplyLoginReply(const Json::Value& reply, bool fullUpdate) {
  UserCredentials next = m_session;
  if (fullUpdate) {
    next.userToken = Text(reply, "user_token");
    next.userTokenExpiration = Text(reply, "user_token_expiration");
    next.firstName = Text(reply, "first_name");
    next.lastName = Text(reply, "last_name");
    next.role = Text(reply, "user_role");
    next.email = Text(reply, "user_email");
  }
  TakeSet(reply, next.ec2_ssm_creds, "");
  TakeSet(reply, next.dydb_s3_creds, "_dydb_s3");
  next.adminID = Text(reply, "admin_id");
  m_session = std::move(next);
}

std::int32_t UserAuthenticator::RunLogin(const std::string& url, bool fullUpdate) {
  const Json::Value reply = Exchange(Post(url, false));
  std::int32_t result = NO_ANSWER;
  // An empty value (no JSON, or an empty object or array) is no answer.
  if (!reply.empty()) {
    const ReplyTexts check = CheckReply(reply);
    if (!check.usable) {
      Warn("The backend's login reply is refused: " + check.problem);
    } else if (Text(reply, "user_token").empty()) {
      result = REJECTED;
    } else {
      ApplyLoginReply(reply, fullUpdate);
      result = SUCCESS;
    }
  }
  KeepOrForget(result);
  return result;
}

void UserAuthenticator::KeepOrForget(std::int32_t result) {
  if (result != SUCCESS || !m_session.rememberMe) {
    Forget(m_session.email);
    return;
  }
  std::string reason;
  Credentials stored;
  // A login under another e-mail leaves no secrets of the earlier one.
  if (UserSessionFile::Read(&stored, &reason) == UserSessionFile::Found::Read && stored.email != m_session.email) {
    UserSessionFile::ClearSecrets(stored.email);
  }
  if (!UserSessionFile::StoreSecrets(m_session, &reason)) {
    Warn(k_noStore);
    UserSessionFile::Delete();
    return;
  }
  if (!UserSessionFile::Write(UserSessionFile::WithoutSecrets(m_session), &reason)) {
    Warn("Cannot write the session file \"" + UserSessionFile::Path().string() + "\": " + reason +
         "; the login is not remembered");
    UserSessionFile::ClearSecrets(m_session.email);
  }
}

std::int32_t UserAuthenticator::LogIn(const LoginFields& fields) {
  m_session.email = fields.email;
  m_session.rememberMe = fields.rememberMe;
  const std::optional<std::string> base = Base(k_backendSetting);
  if (!base) return NO_ANSWER;
  // The e-mail and password travel in the address's path, as the backend
  // takes them: never over plain HTTP.
  if (base->rfind("https://", 0) != 0) {
    Print(2, "The setting \"%s\" is not an https address: the login is not sent", k_backendSetting);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return NO_ANSWER;
  }
  return RunLogin(WebUtils::JoinUrl(*base, "login", EncodeCredentials(fields.email, fields.password)), true);
}

std::int32_t UserAuthenticator::LogInWithToken(const std::string& userToken, const std::string& userID) {
  const std::optional<std::string> base = Base(k_backendSetting);
  if (!base) return NO_ANSWER;
  std::string token, id;
  WebUtils::UrlEncode(userToken, token);
  WebUtils::UrlEncode(userID, id);
  const std::int32_t result = RunLogin(WebUtils::JoinUrl(*base, "loginWithToken", token, id), true);
  if (result == SUCCESS && m_loginStatusBarCallback != nullptr) m_loginStatusBarCallback->PerformVoidCallback();
  return result;
}

std::int32_t UserAuthenticator::LogInWithToken() {
  if (HasExpired(m_session.userTokenExpiration)) {
    const std::string account = m_session.email;
    ResetSession();
    Forget(account);
    return NO_SESSION;
  }
  const std::optional<std::string> base = Base(k_backendSetting);
  if (!base) return NO_ANSWER;
  std::string token, id;
  WebUtils::UrlEncode(m_session.userToken, token);
  WebUtils::UrlEncode(GetUserID(), id);
  return RunLogin(WebUtils::JoinUrl(*base, "loginWithToken", token, id), false);
}

std::int32_t UserAuthenticator::LogOut() {
  const std::string account = m_session.email;
  ResetSession();
  Forget(account);
  return 0;
}

std::int32_t UserAuthenticator::CreateNewUser(const NewUserFields& fields) {
  const std::optional<std::string> base = Base(k_accountServiceSetting);
  if (!base) return NO_ANSWER;
  Json::Value body(Json::objectValue);
  body["data"]["type"] = "users";
  Json::Value& attributes = body["data"]["attributes"];
  attributes["email"] = fields.email;
  attributes["firstName"] = fields.firstName;
  attributes["lastName"] = fields.lastName;
  attributes["password"] = fields.password;
  WebUtils::UrlRequestPtr request = Post(*base + "/users/", true);
  request->SetData(Body(body));
  const Json::Value reply = Exchange(request);
  if (reply.empty() || !reply.isObject()) return NO_ANSWER;
  const std::optional<std::string> code = ErrorCode(reply);
  if (!code) return SUCCESS;
  if (*code == "EMAIL_INVALID") return EMAIL_INVALID;
  if (*code == "EMAIL_TAKEN") return EMAIL_TAKEN;
  return NO_ANSWER;
}

std::int32_t UserAuthenticator::ResetPassword(const std::string& email) {
  const std::optional<std::string> base = Base(k_accountServiceSetting);
  if (!base) return 0;
  Json::Value body(Json::objectValue);
  body["meta"]["deliver"] = true;
  body["meta"]["email"] = email;
  WebUtils::UrlRequestPtr request = Post(*base + "/passwords/", true);
  request->SetData(Body(body));
  Exchange(request);
  return 0;
}

std::int32_t UserAuthenticator::UpdatePassword(const UpdatePasswordFields& fields) {
  if (m_session.userToken.empty()) return NO_SESSION;
  const std::optional<std::string> base = Base(k_accountServiceSetting);
  if (!base) return NO_ANSWER;
  Json::Value body(Json::objectValue);
  body["meta"]["newPassword"] = fields.newPassword;
  body["meta"]["oldPassword"] = fields.oldPassword;
  WebUtils::UrlRequestPtr request = Post(*base + "/users/" + m_session.email + "/actions/update-password/", true);
  request->AddHeader("Authorization", "Bearer " + m_session.userToken);
  request->SetData(Body(body));
  const Json::Value reply = Exchange(request);
  if (reply.empty() || !reply.isObject()) return NO_ANSWER;
  return ErrorCode(reply) ? REJECTED : SUCCESS;
}
