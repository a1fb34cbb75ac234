#pragma once
// What the cloud handlers' tests share: the login reply that hands out the
// stand-in's keys, and a host callback that counts its calls from any
// thread (completed callbacks come from the transfer pool).
#include <json/value.h>

#include <atomic>
#include <string>

#include "csharp/csharpcallback.h"

namespace HandlerWorld {

class CountingCallback : public CSharpCallback {
 public:
  void PerformVoidCallback() override { ++performed; }
  void CancelCallback() override { ++cancelled; }
  std::atomic<int> performed{0};
  std::atomic<int> cancelled{0};
};

// The backend's login reply with these credentials for both records; the
// instance services' role gives the user id "u7", the storage's the
// prefix "P7".
inline Json::Value LoginReply(const std::string& keyId, const std::string& secret, const std::string& token) {
  Json::Value reply(Json::objectValue);
  reply["user_token"] = "usertoken-7Hq2";
  reply["user_token_expiration"] = "2030-01-01T00:00:00Z";
  reply["user_email"] = "ada@example.org";
  reply["first_name"] = "Ada";
  reply["last_name"] = "Lovelace";
  reply["user_role"] = "teacher";
  reply["admin_id"] = "admin-1";
  for (const std::string suffix : {"", "_dydb_s3"}) {
    reply["aws_key_id" + suffix] = keyId;
    reply["aws_key_secret" + suffix] = secret;
    reply["aws_key_expiration" + suffix] = "2030-01-01T00:00:00Z";
    reply["aws_session_token" + suffix] = token;
    reply["aws_role_id" + suffix] = suffix.empty() ? "arn:aws:iam::12:role/u:u7" : "arn:aws:iam::12:role/s::P7";
  }
  return reply;
}

}  // namespace HandlerWorld
