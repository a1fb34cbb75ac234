// One project upload through the dataset relay for compare_upload.py, which
// times it against `zip -0` of the same two files followed by `curl -T` to
// the same loopback storage in the same run:
//
//   upload_bench API VOLUME NAME    HandleUpload of the project NAME whose
//                                   volume file is VOLUME (NAME.vxm beside
//                                   it), the relay's server at API
//
// Prints "ok" and exits 0, or prints the link and exits 1 when the upload
// failed.
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "configsettings/configmanager.h"
#include "dataroost/dataroostrelay.h"
#include "misc/base64.h"
#include "online/webservice.h"
#include "support/testfiles.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: upload_bench API VOLUME NAME\n");
    return 1;
  }
  TestSupport::TempDir home;
  setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
  WebUtils::Service::GetInstance().Init(3, WebUtils::ConnectionSettings(5, 20));
  ConfigManager::SetStringVariable(DataRoostRelay::k_webAddressSetting, "http://roost.example.org");
  ConfigManager::SetStringVariable(DataRoostRelay::k_apiAddressSetting, argv[1]);
  DataRoostRelay relay;
  const std::string link = relay.HandleUpload("projects", argv[3], "", false, true, argv[2], "");
  const std::string failure = DataRoostRelay::k_failureText;
  const std::string encoded = Base64Encode(failure.data(), static_cast<unsigned int>(failure.size()));
  if (link.empty() || link.find(encoded) != std::string::npos) {
    std::fprintf(stderr, "the upload failed: %s\n", link.c_str());
    return 1;
  }
  std::printf("ok\n");
  return 0;
}
