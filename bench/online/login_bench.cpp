// Logins through the engine's authenticator for compare_login.py, which
// times them against curl posting the same requests to the same loopback
// backend in the same run:
//
//   login_bench ORIGIN CAFILE COUNT    COUNT e-mail logins, one after the
//                                      other, to the HTTPS backend ORIGIN
//                                      whose certificate is CAFILE
//
// Prints "<count> ok" and exits 0, or says what failed and exits 1.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "configsettings/configmanager.h"
#include "online/userauthenticator.h"
#include "online/webservice.h"
#include "support/testfiles.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: login_bench ORIGIN CAFILE COUNT\n");
    return 1;
  }
  TestSupport::TempDir home;
  setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
  WebUtils::ConnectionSettings settings(5, 20);
  settings.m_caFile = argv[2];
  WebUtils::Service::GetInstance().Init(3, settings);
  ConfigManager::SetStringVariable(UserAuthenticator::k_backendSetting, argv[1]);
  const int count = std::atoi(argv[3]);
  UserAuthenticator users;
  for (int i = 0; i < count; ++i) {
    const std::int32_t result = users.LogIn({"bench@example.org", "bench-password-" + std::to_string(i), false});
    if (result != UserAuthenticator::SUCCESS) {
      std::fprintf(stderr, "login %d answered %d\n", i, result);
      return 1;
    }
  }
  std::printf("%d ok\n", count);
  return 0;
}
