// The login on a desktop without a Secret Service: the session bus named in
// DBUS_SESSION_BUS_ADDRESS does not exist. The login holds for the run,
// nothing is remembered, and one warning says why.
#include <stdlib.h>

#include <gtest/gtest.h>
#include <json/value.h>

#include <filesystem>
#include <string>

#include "online/userauthenticator.h"
#include "online/webservice.h"
#include "support/logcapture.h"
#include "support/loginbackend.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/watchdog.h"

namespace {

namespace fs = std::filesystem;

TEST(UserAuthenticatorWithoutSecretStore, TheLoginHoldsForTheRunAndIsNotRemembered) {
  // Declared first, so the time limit also covers starting the backend and cleaning up.
  TestSupport::Watchdog watchdog(std::chrono::seconds(60), "a login without a secret store");
  TestSupport::TempDir home;
  // Both variables are set before the web service and the authenticator exist, so neither the
  // user's own files nor a real session bus come into play.
  setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
  // The socket path lies in the new temporary folder and is never created, so connecting to the
  // bus must fail.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home / "no-bus").string()).c_str(), 1);
  TestSupport::LoginBackend backend(true);
  ASSERT_TRUE(backend.Started());
  WebUtils::ConnectionSettings settings(5, 20);
  // The web service has to trust the loopback backend's own certificate, or the HTTPS login would
  // fail.
  settings.m_caFile = backend.CertificateFile().string();
  WebUtils::Service::GetInstance().Init(2, settings);
  TestSupport::SettingsScope scope;
  scope.SetString(UserAuthenticator::k_backendSetting, backend.Origin());
  backend.SetRules({{"/login/", 200, "application/json",
                     R"({"user_token":"nostore-token-1","user_email":"n@example.org","aws_key_secret":"nostore-aws-2"})"}});
  TestSupport::LogCapture log;
  UserAuthenticator users;
  // The last field asks to be remembered; being unable to do so must not fail the login.
  ASSERT_EQ(users.LogIn({"n@example.org", "nostore-pw-3", true}), UserAuthenticator::SUCCESS);
  EXPECT_TRUE(users.IsLoggedIn());
  EXPECT_EQ(users.GetUserToken(), "nostore-token-1");
  EXPECT_EQ(log.Count("cannot remember the login: no secret store is available"), 1u) << log.Text();
  const fs::path file = home / ".local/state/Voxmira/UserAuth_1_8_0.bin";
  EXPECT_FALSE(fs::exists(file));
  // A second authenticator starts from what was stored, finds nothing and is logged out, while the
  // first still holds its session.
  EXPECT_FALSE(UserAuthenticator().IsLoggedIn());
  for (const char* secret : {"nostore-token-1", "nostore-aws-2", "nostore-pw-3"}) {
    EXPECT_EQ(log.Text().find(secret), std::string::npos);
  }
  users.LogOut();
}

}  // namespace
