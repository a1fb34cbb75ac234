// The login against a loopback backend over HTTPS (scripts/loopback_backend.py,
// which decodes the login segment with Python's base64), the remembered
// session read back by a struct parser of its layout (scripts/
// session_file.py) and by python3-secretstorage from a private GNOME
// Keyring. After every test no secret of it may appear in a log line, on
// standard output or error, or in a file under the test's home.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "csharp/csharpcallback.h"
#include "online/userauthenticator.h"
#include "online/webservice.h"
#include "support/childprocess.h"
#include "support/fdcapture.h"
#include "support/logcapture.h"
#include "support/loginbackend.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/watchdog.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::BackendRule;
using TestSupport::LoginBackend;
using Result = UserAuthenticator::Result;

// One home, keyring and backend for the whole program: the keyring must be
// on the bus before libsecret first looks for it, and the web service keeps
// the authority it was started with.
struct World {
  TestSupport::TempDir home;
  std::unique_ptr<TestSupport::TestKeyring> keyring;
  std::unique_ptr<LoginBackend> backend;
  std::unique_ptr<LoginBackend> plain;

  World() {
    setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
    keyring = std::make_unique<TestSupport::TestKeyring>(home.Path());
    backend = std::make_unique<LoginBackend>(true);
    plain = std::make_unique<LoginBackend>(false);
    WebUtils::ConnectionSettings settings(5, 20);
    settings.m_caFile = backend->CertificateFile().string();
    WebUtils::Service::GetInstance().Init(3, settings);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

fs::path SessionFile() { return TheWorld().home.Path() / ".local/state/Voxmira/UserAuth_1_8_0.bin"; }

using TestSupport::FdCapture;

std::string Hex(const std::string& text) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

// A login reply with every member, each distinct; `tag` tells replies apart.
Json::Value FullReply(const std::string& tag, const std::string& userExpiry = "2030-01-01T00:00:00Z",
                      const std::string& awsExpiry = "2030-01-01T00:00:00Z") {
  Json::Value reply(Json::objectValue);
  reply["user_token"] = "usertoken-" + tag + "-7Hq2";
  reply["user_token_expiration"] = userExpiry;
  reply["user_email"] = "ada-" + tag + "@example.org";
  reply["first_name"] = "Ada " + tag;
  reply["last_name"] = "Lovelace " + tag;
  reply["user_role"] = "teacher";
  reply["admin_id"] = "admin-" + tag;
  for (const std::string suffix : {"", "_dydb_s3"}) {
    reply["aws_key_id" + suffix] = "AKIDKEY" + tag + suffix;
    reply["aws_key_secret" + suffix] = "awssecret/" + tag + suffix + "+Zx";
    reply["aws_key_expiration" + suffix] = awsExpiry;
    reply["aws_session_token" + suffix] = "awssession-" + tag + suffix + "-Qw";
    reply["aws_role_id" + suffix] = "arn:aws:iam::12:role/u:user-" + tag + suffix;
  }
  return reply;
}

std::string Text(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

std::vector<std::string> SecretsOf(const Json::Value& reply) {
  std::vector<std::string> secrets = {reply["user_token"].asString()};
  for (const std::string suffix : {"", "_dydb_s3"}) {
    secrets.push_back(reply["aws_key_secret" + suffix].asString());
    secrets.push_back(reply["aws_session_token" + suffix].asString());
  }
  return secrets;
}

void ExpectEveryGetter(const UserAuthenticator& users, const Json::Value& reply) {
  EXPECT_EQ(users.GetUserToken(), reply["user_token"].asString());
  EXPECT_EQ(users.GetEmail(), reply["user_email"].asString());
  EXPECT_EQ(users.GetFirstName(), reply["first_name"].asString());
  EXPECT_EQ(users.GetLastName(), reply["last_name"].asString());
  EXPECT_EQ(users.GetAdminID(), reply["admin_id"].asString());
  EXPECT_EQ(users.GetAwsTokenID(), reply["aws_key_id"].asString());
  EXPECT_EQ(users.GetAwsTokenSecret(), reply["aws_key_secret"].asString());
  EXPECT_EQ(users.GetAwsTokenExpiration(), reply["aws_key_expiration"].asString());
  EXPECT_EQ(users.GetAwsSessionToken(), reply["aws_session_token"].asString());
  EXPECT_EQ(users.GetAwsRoleID(), reply["aws_role_id"].asString());
  EXPECT_EQ(users.GetAwsTokenID_DYDB_S3(), reply["aws_key_id_dydb_s3"].asString());
  EXPECT_EQ(users.GetAwsTokenSecret_DYDB_S3(), reply["aws_key_secret_dydb_s3"].asString());
  EXPECT_EQ(users.GetAwsTokenExpiration_DYDB_S3(), reply["aws_key_expiration_dydb_s3"].asString());
  EXPECT_EQ(users.GetAwsSessionToken_DYDB_S3(), reply["aws_session_token_dydb_s3"].asString());
  EXPECT_EQ(users.GetAwsRoleID_DYDB_S3(), reply["aws_role_id_dydb_s3"].asString());
}

// The session file as Python's struct reads it; null when it refused it.
Json::Value ParsedSessionFile(const fs::path& file) {
  TestSupport::ChildProgram reader(
      {VOXMIRA_PYTHON, TestSupport::OnlineScript("session_file.py"), "read", file.string()});
  const std::string line = reader.ReadLine(std::chrono::seconds(30));
  reader.WaitExit(std::chrono::seconds(10));
  return TestSupport::ParseJsonText(line);
}

void WriteSessionFile(const Json::Value& fields, const fs::path& file) {
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "fields.json", Text(fields));
  fs::create_directories(file.parent_path());
  TestSupport::ChildProgram writer({VOXMIRA_PYTHON, TestSupport::OnlineScript("session_file.py"), "write",
                                    (dir / "fields.json").string(), file.string()});
  ASSERT_TRUE(writer.WaitExit(std::chrono::seconds(30)).has_value());
}

class RecordingCallback : public CSharpCallback {
 public:
  void PerformVoidCallback() override { ++calls; }
  int calls = 0;
};

class Login : public ::testing::Test {
 protected:
  void SetUp() override {
    World& world = TheWorld();
    ASSERT_TRUE(world.keyring->Started()) << "no test keyring";
    ASSERT_TRUE(world.backend->Started() && world.plain->Started()) << "no loopback backend";
    m_settings.SetString(UserAuthenticator::k_backendSetting, world.backend->Origin());
    m_settings.SetString(UserAuthenticator::k_accountServiceSetting, world.backend->Origin() + "/accounts");
    world.backend->ClearRequests();
    world.plain->ClearRequests();
    m_log = std::make_unique<TestSupport::LogCapture>();
    m_out = std::make_unique<FdCapture>(1);
    m_err = std::make_unique<FdCapture>(2);
  }

  void TearDown() override {
    // A set-up that stopped early has failed the test already, and holds
    // no captures to look into.
    if (!m_out || !m_err || !m_log) return;
    const std::string out = m_out->Text();
    const std::string err = m_err->Text();
    const std::string log = m_log->Text();
    m_log.reset();
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    for (const std::string& secret : m_secrets) {
      EXPECT_EQ(log.find(secret), std::string::npos) << "a secret in the log";
      EXPECT_EQ(out.find(secret), std::string::npos) << "a secret on standard output";
      EXPECT_EQ(err.find(secret), std::string::npos) << "a secret on standard error";
    }
    const fs::path home = TheWorld().home.Path();
    for (auto entry = fs::recursive_directory_iterator(home); entry != fs::recursive_directory_iterator(); ++entry) {
      const fs::path relative = fs::relative(entry->path(), home);
      // The keyring's own encrypted files and its sockets.
      if (relative == ".local/share/keyrings" || relative == ".keyring-run") {
        entry.disable_recursion_pending();
        continue;
      }
      if (!entry->is_regular_file()) continue;
      const std::string bytes = TestSupport::ReadFileBytes(entry->path());
      for (const std::string& secret : m_secrets) {
        EXPECT_EQ(bytes.find(secret), std::string::npos) << "a secret in " << entry->path();
      }
    }
    // The next test starts with no remembered login.
    UserAuthenticator().LogOut();
  }

  // Secrets that must never show; the password given, and those of replies.
  void Watch(const std::vector<std::string>& secrets) { m_secrets.insert(m_secrets.end(), secrets.begin(), secrets.end()); }
  void Answer(const std::vector<BackendRule>& rules) { TheWorld().backend->SetRules(rules); }
  void AnswerLogins(const Json::Value& reply) {
    Watch(SecretsOf(reply));
    Answer({{"/login/", 200, "application/json", Text(reply)},
            {"/loginWithToken/", 200, "application/vnd.api+json", Text(reply)}});
  }
  std::vector<Json::Value> Requests() const { return TheWorld().backend->Requests(); }
  std::string Log() const { return m_log->Text(); }

  TestSupport::Watchdog m_watchdog{std::chrono::seconds(60), "a login test"};
  TestSupport::SettingsScope m_settings;
  std::unique_ptr<TestSupport::LogCapture> m_log;
  std::unique_ptr<FdCapture> m_out;
  std::unique_ptr<FdCapture> m_err;
  std::vector<std::string> m_secrets;
};

TEST_F(Login, TheCredentialsTravelAsBase64InThePathAndEveryReplyFieldIsTaken) {
  // ">>>" encodes to "Pj4+" and "???" to "Pz8/": both replaced characters
  // occur; the lengths leave two, one and no "=" of padding.
  struct Case {
    std::string email;
    std::string password;
  };
  const std::vector<Case> cases = {
      {"ada@example.org", "p>>>q???x"},
      {"b@example.org", "???>>>?"},
      {"bb@example.org", "???>>>?"},
      {"c.d+e@example.org", "pässwörd ?>/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.email);
    Watch({c.password});
    const Json::Value reply = FullReply("one");
    AnswerLogins(reply);
    TheWorld().backend->ClearRequests();
    UserAuthenticator users;
    ASSERT_EQ(users.LogIn({c.email, c.password, false}), Result::SUCCESS);
    ExpectEveryGetter(users, reply);
    EXPECT_TRUE(users.IsLoggedIn());
    const std::vector<Json::Value> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    const Json::Value& request = requests[0];
    EXPECT_EQ(request["method"].asString(), "POST");
    EXPECT_EQ(request["credentials"].asString(), c.email + ":" + c.password) << request["path"].asString();
    const std::string path = request["path"].asString();
    ASSERT_EQ(path.rfind("/login/", 0), 0u) << path;
    ASSERT_EQ(path.back(), '/');
    const std::string segment = path.substr(7, path.size() - 8);
    EXPECT_EQ(segment.find_first_of("+/"), std::string::npos) << segment;
    EXPECT_NE(segment.find_first_of("-_"), std::string::npos) << segment;
    const std::size_t words = c.email.size() + 1 + c.password.size();
    const std::size_t padding = (3 - words % 3) % 3;
    EXPECT_EQ(segment.size() - segment.find_last_not_of('='), padding + 1) << segment;
    EXPECT_EQ(LoginBackend::Header(request, "Accept"), std::optional<std::string>("application/vnd.api+json"));
    EXPECT_FALSE(LoginBackend::Header(request, "vxg-client-secret").has_value());
    EXPECT_FALSE(LoginBackend::Header(request, "token-authorization").has_value());
    EXPECT_EQ(LoginBackend::Body(request), "");
    EXPECT_FALSE(fs::exists(SessionFile()));
  }
}

TEST_F(Login, TheUserIdIsWhatFollowsTheRoleIdsLastColon) {
  struct Case {
    std::string role;
    std::string id;
  };
  for (const Case& c : std::vector<Case>{{"a:b:c", "c"}, {"plainrole", "plainrole"}, {"", ""}, {"ends:", ""}}) {
    Json::Value reply = FullReply("id");
    reply["aws_role_id"] = c.role;
    AnswerLogins(reply);
    UserAuthenticator users;
    ASSERT_EQ(users.LogIn({"id@example.org", "pw-id-1", false}), Result::SUCCESS);
    EXPECT_EQ(users.GetUserID(), c.id) << c.role;
  }
}

TEST_F(Login, RefusedRepliesGiveTheirResultKeepTheSessionAndDeleteTheFile) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  Json::Value numbers = FullReply("bad");
  numbers["aws_key_secret"] = 12345;
  Json::Value nested = FullReply("bad");
  nested["user_token"] = Json::Value(Json::arrayValue);
  nested["user_token"].append(Json::Value(Json::arrayValue));
  Json::Value noToken = FullReply("bad");
  noToken.removeMember("user_token");
  Json::Value emptyToken = FullReply("bad");
  emptyToken["user_token"] = "";
  Json::Value huge = FullReply("bad");
  huge["first_name"] = std::string(10u << 20, 'n');
  struct Case {
    const char* what;
    BackendRule rule;
    std::int32_t result;
  };
  const std::vector<Case> cases = {
      {"no token", {"/login/", 200, "application/json", Text(noToken)}, Result::REJECTED},
      {"an empty token", {"/login/", 200, "application/vnd.api+json", Text(emptyToken)}, Result::REJECTED},
      {"a JSON error reply", {"/login/", 401, "application/json", R"({"errors":[{"code":"BAD"}]})"}, Result::REJECTED},
      {"text, not JSON", {"/login/", 200, "text/plain", Text(FullReply("bad"))}, Result::NO_ANSWER},
      {"an HTML error", {"/login/", 500, "text/html", "<html>down</html>"}, Result::NO_ANSWER},
      {"a number for a text", {"/login/", 200, "application/json", Text(numbers)}, Result::NO_ANSWER},
      {"nested arrays", {"/login/", 200, "application/json", Text(nested)}, Result::NO_ANSWER},
      {"an array", {"/login/", 200, "application/json", "[1,2,3]"}, Result::NO_ANSWER},
      {"deep arrays", {"/login/", 200, "application/json", deep}, Result::NO_ANSWER},
      {"a 10 MiB text", {"/login/", 200, "application/json", Text(huge)}, Result::NO_ANSWER},
  };
  const Json::Value good = FullReply("good");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnswerLogins(good);
    UserAuthenticator users;
    ASSERT_EQ(users.LogIn({"good@example.org", "pw-good-1", true}), Result::SUCCESS);
    ASSERT_TRUE(fs::exists(SessionFile()));
    Answer({c.rule});
    Watch(SecretsOf(FullReply("bad")));
    EXPECT_EQ(users.LogIn({"other@example.org", "pw-bad-2", true}), c.result);
    EXPECT_FALSE(fs::exists(SessionFile()));
    EXPECT_EQ(TheWorld().keyring->Items().size(), 0u);
    // Nothing of the refused reply was taken; the attempt's e-mail was.
    EXPECT_EQ(users.GetUserToken(), good["user_token"].asString());
    EXPECT_EQ(users.GetAwsTokenSecret(), good["aws_key_secret"].asString());
    EXPECT_EQ(users.GetFirstName(), good["first_name"].asString());
    EXPECT_EQ(users.GetEmail(), "other@example.org");
  }
}

TEST_F(Login, ATokenLoginUsesItsAddressAndTellsTheStatusBarOnceOnSuccess) {
  const Json::Value reply = FullReply("tok");
  AnswerLogins(reply);
  Watch({"given-token-81"});
  RecordingCallback callback;
  UserAuthenticator users;
  users.SetLoginStatusBarCallback(&callback);
  ASSERT_EQ(users.LogInWithToken("given-token-81", "user-7"), Result::SUCCESS);
  EXPECT_EQ(callback.calls, 1);
  ExpectEveryGetter(users, reply);
  std::vector<Json::Value> requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"].asString(), "/loginWithToken/given-token-81/user-7/");
  EXPECT_EQ(requests[0]["method"].asString(), "POST");
  EXPECT_EQ(LoginBackend::Header(requests[0], "Accept"), std::optional<std::string>("application/vnd.api+json"));
  EXPECT_FALSE(LoginBackend::Header(requests[0], "vxg-client-secret").has_value());

  Answer({{"/loginWithToken/", 200, "application/json", R"({"user_token":""})"}});
  EXPECT_EQ(users.LogInWithToken("given-token-81", "user-7"), Result::REJECTED);
  EXPECT_EQ(callback.calls, 1);
  // A token or id that would change the address is sent as one segment.
  TheWorld().backend->ClearRequests();
  users.LogInWithToken("a/b?c", "../x");
  requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"].asString(), "/loginWithToken/a%2Fb%3Fc/..%2Fx/");
}

TEST_F(Login, AnEmailLoginGoesOnlyToAnHttpsBackend) {
  Watch({"pw-plain-33"});
  m_settings.SetString(UserAuthenticator::k_backendSetting, TheWorld().plain->Origin());
  UserAuthenticator users;
  EXPECT_EQ(users.LogIn({"p@example.org", "pw-plain-33", false}), Result::NO_ANSWER);
  EXPECT_EQ(TheWorld().plain->Requests().size(), 0u);
  EXPECT_EQ(m_log->Count("\"backendAddress\" is not an https address"), 1u) << Log();
  m_settings.SetString(UserAuthenticator::k_backendSetting, "");
  EXPECT_EQ(users.LogIn({"p@example.org", "pw-plain-33", false}), Result::NO_ANSWER);
  EXPECT_EQ(m_log->Count("\"backendAddress\" is empty"), 1u) << Log();
  EXPECT_FALSE(users.IsLoggedIn());
}

TEST_F(Login, ARememberedSessionKeepsItsSecretsInTheKeyringAndComesBack) {
  const Json::Value reply = FullReply("keep");
  AnswerLogins(reply);
  Watch({"pw-keep-44"});
  {
    UserAuthenticator users;
    ASSERT_EQ(users.LogIn({"keep@example.org", "pw-keep-44", true}), Result::SUCCESS);
  }
  struct stat info {};
  ASSERT_EQ(stat(SessionFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const Json::Value fields = ParsedSessionFile(SessionFile());
  ASSERT_TRUE(fields.isObject()) << "Python's struct parser refused the file";
  EXPECT_EQ(fields["version"].asInt(), 1);
  EXPECT_EQ(fields["email"].asString(), reply["user_email"].asString());
  EXPECT_EQ(fields["userTokenExpiration"].asString(), reply["user_token_expiration"].asString());
  EXPECT_EQ(fields["firstName"].asString(), reply["first_name"].asString());
  EXPECT_EQ(fields["lastName"].asString(), reply["last_name"].asString());
  EXPECT_EQ(fields["role"].asString(), reply["user_role"].asString());
  EXPECT_EQ(fields["adminID"].asString(), reply["admin_id"].asString());
  EXPECT_TRUE(fields["rememberMe"].asBool());
  for (const auto& [set, suffix] : {std::pair<std::string, std::string>{"ec2", ""}, {"s3", "_dydb_s3"}}) {
    EXPECT_EQ(fields[set + ".awsTokenExpiration"].asString(), reply["aws_key_expiration" + suffix].asString());
    EXPECT_EQ(fields[set + ".awsRoleID"].asString(), reply["aws_role_id" + suffix].asString());
    EXPECT_EQ(fields[set + ".awsTokenID"].asString(), "");
    EXPECT_EQ(fields[set + ".awsTokenSecret"].asString(), "");
    EXPECT_EQ(fields[set + ".awsSessionToken"].asString(), "");
  }
  EXPECT_EQ(fields["userToken"].asString(), "");

  const Json::Value items = TheWorld().keyring->Items();
  ASSERT_EQ(items.size(), 1u) << Text(items);
  EXPECT_EQ(items[0u]["attributes"]["account"].asString(), reply["user_email"].asString());
  const Json::Value stored = TestSupport::ParseJsonText(items[0u]["secret"].asString());
  EXPECT_EQ(stored["userToken"].asString(), reply["user_token"].asString());
  EXPECT_EQ(stored["ec2_ssm_creds"]["awsTokenSecret"].asString(), reply["aws_key_secret"].asString());
  EXPECT_EQ(stored["dydb_s3_creds"]["awsSessionToken"].asString(), reply["aws_session_token_dydb_s3"].asString());

  TheWorld().backend->ClearRequests();
  UserAuthenticator again;
  EXPECT_TRUE(again.IsLoggedIn());
  ExpectEveryGetter(again, reply);
  EXPECT_EQ(Requests().size(), 0u) << "the AWS keys had not expired: no refresh";

  EXPECT_EQ(again.LogOut(), 0);
  EXPECT_FALSE(again.IsLoggedIn());
  EXPECT_FALSE(fs::exists(SessionFile()));
  EXPECT_EQ(TheWorld().keyring->Items().size(), 0u);
}

TEST_F(Login, WithoutRememberMeNothingIsKept) {
  AnswerLogins(FullReply("forget"));
  Watch({"pw-forget-5"});
  UserAuthenticator users;
  ASSERT_EQ(users.LogIn({"f@example.org", "pw-forget-5", true}), Result::SUCCESS);
  ASSERT_TRUE(fs::exists(SessionFile()));
  ASSERT_EQ(users.LogIn({"f@example.org", "pw-forget-5", false}), Result::SUCCESS);
  EXPECT_FALSE(fs::exists(SessionFile()));
  EXPECT_EQ(TheWorld().keyring->Items().size(), 0u);
  EXPECT_FALSE(UserAuthenticator().IsLoggedIn());
}

TEST_F(Login, AnExpiredUserTokenEndsTheSessionAtTheRefresh) {
  // The AWS keys have expired too, so the new authenticator refreshes.
  AnswerLogins(FullReply("old", "2001-02-03T04:05:06Z", ""));
  {
    UserAuthenticator users;
    ASSERT_EQ(users.LogIn({"old@example.org", "pw-old-6", true}), Result::SUCCESS);
  }
  Watch({"pw-old-6"});
  ASSERT_TRUE(fs::exists(SessionFile()));
  TheWorld().backend->ClearRequests();
  UserAuthenticator users;
  EXPECT_FALSE(users.IsLoggedIn());
  EXPECT_EQ(users.GetEmail(), "");
  EXPECT_EQ(Requests().size(), 0u);
  EXPECT_FALSE(fs::exists(SessionFile()));
  EXPECT_EQ(TheWorld().keyring->Items().size(), 0u);
  EXPECT_EQ(users.LogInWithToken(), Result::NO_SESSION);
}

TEST_F(Login, AnEmptyAwsExpiryRefreshesOnceAtConstructionAndOnlyTheKeysChange) {
  const Json::Value first = FullReply("first", "2030-01-01T00:00:00Z", "");
  AnswerLogins(first);
  Watch({"pw-refresh-7"});
  {
    UserAuthenticator users;
    ASSERT_EQ(users.LogIn({"r@example.org", "pw-refresh-7", true}), Result::SUCCESS);
  }
  const Json::Value second = FullReply("second");
  AnswerLogins(second);
  TheWorld().backend->ClearRequests();
  UserAuthenticator users;
  const std::vector<Json::Value> requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"].asString(),
            "/loginWithToken/" + first["user_token"].asString() + "/user-first/");
  // Without full update the identity stays; the keys and admin id move.
  EXPECT_EQ(users.GetUserToken(), first["user_token"].asString());
  EXPECT_EQ(users.GetFirstName(), first["first_name"].asString());
  EXPECT_EQ(users.GetEmail(), first["user_email"].asString());
  EXPECT_EQ(users.GetAwsTokenSecret(), second["aws_key_secret"].asString());
  EXPECT_EQ(users.GetAwsSessionToken_DYDB_S3(), second["aws_session_token_dydb_s3"].asString());
  EXPECT_EQ(users.GetAdminID(), second["admin_id"].asString());
  // Remembered again with the new keys.
  const Json::Value items = TheWorld().keyring->Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(TestSupport::ParseJsonText(items[0u]["secret"].asString())["ec2_ssm_creds"]["awsTokenSecret"].asString(),
            second["aws_key_secret"].asString());
}

TEST(UserAuthenticatorExpiry, ATimeHasPassedFromItsSecondOnAndUnreadableTextHasAlways) {
  // 2030-01-01T00:00:00Z is 1893456000 s after 1970.
  const std::int64_t at = 1893456000;
  struct Case {
    std::string text;
    std::int64_t now;
    bool passed;
  };
  const std::vector<Case> cases = {
      {"2030-01-01T00:00:00Z", at - 1, false},
      {"2030-01-01T00:00:00Z", at, true},
      {"2030-01-01T00:00:00.999+05:00", at - 1, false},
      {"2030-1-1T0:0:0", at - 1, false},
      {"", 0, true},
      {"soon", 0, true},
      {"2030-01-01", 0, true},
      {"2001-02-03T04:05:06Z", 981173105, false},
      {"2001-02-03T04:05:06Z", 981173106, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UserAuthenticator::HasExpired(c.text, c.now), c.passed) << "\"" << c.text << "\" at " << c.now;
  }
}

TEST_F(Login, AnOlderFileWithSecretsHasThemMovedToTheKeyring) {
  Json::Value fields(Json::objectValue);
  fields["version"] = 1;
  fields["email"] = "older@example.org";
  fields["userToken"] = "older-user-token-55";
  fields["userTokenExpiration"] = "2030-01-01T00:00:00Z";
  for (const std::string set : {"ec2", "s3"}) {
    fields[set + ".awsTokenID"] = "AKIDOLDER" + set;
    fields[set + ".awsTokenSecret"] = "older-aws-secret-" + set;
    fields[set + ".awsTokenExpiration"] = "2030-01-01T00:00:00Z";
    fields[set + ".awsSessionToken"] = "older-session-" + set;
    fields[set + ".awsRoleID"] = "arn:role:u:older";
  }
  fields["firstName"] = "Old";
  fields["lastName"] = "Er";
  fields["role"] = "student";
  fields["adminID"] = "admin-old";
  fields["rememberMe"] = true;
  WriteSessionFile(fields, SessionFile());
  UserAuthenticator users;
  EXPECT_TRUE(users.IsLoggedIn());
  EXPECT_EQ(users.GetUserToken(), "older-user-token-55");
  EXPECT_EQ(users.GetAwsTokenSecret_DYDB_S3(), "older-aws-secret-s3");
  EXPECT_EQ(users.GetUserID(), "older");
  const Json::Value rewritten = ParsedSessionFile(SessionFile());
  ASSERT_TRUE(rewritten.isObject());
  EXPECT_EQ(rewritten["userToken"].asString(), "");
  EXPECT_EQ(rewritten["ec2.awsTokenSecret"].asString(), "");
  EXPECT_EQ(rewritten["s3.awsSessionToken"].asString(), "");
  EXPECT_EQ(rewritten["adminID"].asString(), "admin-old");
  const Json::Value items = TheWorld().keyring->Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0u]["attributes"]["account"].asString(), "older@example.org");
  Watch({"older-user-token-55", "older-aws-secret-ec2", "older-aws-secret-s3", "older-session-ec2"});
}

TEST_F(Login, ADamagedSessionFileIsMovedAsideAndNobodyIsLoggedIn) {
  AnswerLogins(FullReply("dmg"));
  {
    UserAuthenticator users;
    ASSERT_EQ(users.LogIn({"d@example.org", "pw-dmg-8", true}), Result::SUCCESS);
  }
  Watch({"pw-dmg-8"});
  const std::string whole = TestSupport::ReadFileBytes(SessionFile());
  const std::string cut = whole.substr(0, whole.size() / 2);
  TestSupport::WriteFileBytes(SessionFile(), cut);
  m_log->Clear();
  UserAuthenticator users;
  EXPECT_FALSE(users.IsLoggedIn());
  EXPECT_FALSE(fs::exists(SessionFile()));
  const fs::path aside = SessionFile().string() + ".damaged";
  EXPECT_EQ(TestSupport::ReadFileBytes(aside), cut);
  EXPECT_EQ(m_log->Count(SessionFile().string() + "\" is damaged"), 1u) << Log();
  fs::remove(aside);
}

TEST_F(Login, AccountCreationSendsItsBodyAndReadsTheErrorCodes) {
  struct Case {
    std::string reply;
    std::int32_t result;
  };
  const std::vector<Case> cases = {
      {R"({"data":{"id":"1"}})", Result::SUCCESS},
      {R"({"data":{"id":"1"},"errors":[]})", Result::SUCCESS},
      {R"({"errors":[{"code":"EMAIL_TAKEN"}]})", Result::EMAIL_TAKEN},
      {R"({"errors":[{"code":"EMAIL_INVALID"},{"code":"EMAIL_TAKEN"}]})", Result::EMAIL_INVALID},
      {R"({"errors":[{"code":"PASSWORD_WEAK"}]})", Result::NO_ANSWER},
      {R"({"errors":[{"code":7}]})", Result::NO_ANSWER},
      {R"({"errors":"EMAIL_TAKEN"})", Result::NO_ANSWER},
  };
  Watch({"new-pw-9"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Answer({{"/accounts/users/", 422, "application/vnd.api+json", c.reply}});
    TheWorld().backend->ClearRequests();
    EXPECT_EQ(UserAuthenticator::CreateNewUser({"Ada", "Lovelace", "new@example.org", "new-pw-9"}), c.result);
    const std::vector<Json::Value> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"].asString(), "/accounts/users/");
    EXPECT_EQ(requests[0]["method"].asString(), "POST");
    EXPECT_EQ(LoginBackend::Header(requests[0], "Accept"), std::optional<std::string>("application/vnd.api+json"));
    EXPECT_EQ(LoginBackend::Header(requests[0], "Content-Type"),
              std::optional<std::string>("application/vnd.api+json"));
    EXPECT_EQ(LoginBackend::Body(requests[0]),
              R"({"data":{"attributes":{"email":"new@example.org","firstName":"Ada","lastName":"Lovelace",)"
              R"("password":"new-pw-9"},"type":"users"}})"
              "\n");
  }
  Answer({{"/accounts/users/", 503, "text/html", "down"}});
  EXPECT_EQ(UserAuthenticator::CreateNewUser({"A", "B", "c@example.org", "new-pw-9"}), Result::NO_ANSWER);
}

TEST_F(Login, APasswordResetReturnsZeroWhateverTheAnswer) {
  for (const BackendRule& rule : std::vector<BackendRule>{{"/accounts/passwords/", 200, "application/json", "{}"},
                                                          {"/accounts/passwords/", 500, "text/html", "no"}}) {
    TheWorld().backend->ClearRequests();
    Answer({rule});
    EXPECT_EQ(UserAuthenticator::ResetPassword("reset@example.org"), 0);
    const std::vector<Json::Value> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"].asString(), "/accounts/passwords/");
    EXPECT_EQ(LoginBackend::Body(requests[0]), "{\"meta\":{\"deliver\":true,\"email\":\"reset@example.org\"}}\n");
  }
}

TEST_F(Login, APasswordChangeNeedsALoginAndCarriesTheBearerToken) {
  Watch({"old-pw-10", "new-pw-10"});
  UserAuthenticator users;
  Answer({{"/accounts/", 200, "application/json", "{\"meta\":{}}"}});
  EXPECT_EQ(users.UpdatePassword({"old-pw-10", "new-pw-10"}), Result::NO_SESSION);
  EXPECT_EQ(Requests().size(), 0u);

  const Json::Value reply = FullReply("pw");
  AnswerLogins(reply);
  ASSERT_EQ(users.LogIn({"pw@example.org", "old-pw-10", false}), Result::SUCCESS);
  struct Case {
    std::string body;
    std::int32_t result;
  };
  for (const Case& c : std::vector<Case>{{"{\"meta\":{}}", Result::SUCCESS},
                                         {"{\"errors\":[{\"code\":\"WRONG_PASSWORD\"}]}", Result::REJECTED}}) {
    Answer({{"/accounts/", 200, "application/json", c.body}});
    TheWorld().backend->ClearRequests();
    EXPECT_EQ(users.UpdatePassword({"old-pw-10", "new-pw-10"}), c.result);
    const std::vector<Json::Value> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"].asString(), "/accounts/users/" + reply["user_email"].asString() +
                                                  "/actions/update-password/");
    EXPECT_EQ(LoginBackend::Header(requests[0], "Authorization"),
              std::optional<std::string>("Bearer " + reply["user_token"].asString()));
    EXPECT_EQ(LoginBackend::Body(requests[0]),
              "{\"meta\":{\"newPassword\":\"new-pw-10\",\"oldPassword\":\"old-pw-10\"}}\n");
  }
}

TEST(UserAuthenticatorRecord, TheAdminIdIsEmptyUntilSet) {
  TestSupport::TempDir home;
  const char* before = std::getenv("VOXMIRA_HOME_ROOT");
  const std::string saved = before != nullptr ? before : "";
  setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
  UserAuthenticator authenticator;
  if (before != nullptr) {
    setenv("VOXMIRA_HOME_ROOT", saved.c_str(), 1);
  } else {
    unsetenv("VOXMIRA_HOME_ROOT");
  }
  EXPECT_EQ(authenticator.GetAdminID(), "");
  authenticator.SetAdminID("admin-42");
  EXPECT_EQ(authenticator.GetAdminID(), "admin-42");
  authenticator.SetAdminID("");
  EXPECT_EQ(authenticator.GetAdminID(), "");
}

}  // namespace
